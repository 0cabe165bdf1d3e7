/*
 * Spreads indexed calls over a oneTBB arena or a plain pool, wrapping each call in one guard that
 * shares a stop flag and the first exception among the workers.
 */
#include "experiments/TaskRunner.hpp"

#include "engine/util/ARBO_PlainPool.hpp"

#if ARBO_WITH_TBB
#include <tbb/blocked_range.h>
#include <tbb/info.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>
#endif

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace arbo::experiments {

void runInParallel(std::size_t count, int workers, const std::function<void(std::size_t)>& runOne) {
    std::mutex lock;
    std::exception_ptr first;
    std::atomic<bool> stop{false};
    const auto guarded = [&](std::size_t i) {
        // After a failure the remaining indices are still handed out, but return here without
        // running.
        if (stop.load()) return;
        try {
            runOne(i);
        } catch (...) {
            const std::lock_guard<std::mutex> hold(lock);
            // Failures of calls that were already running are dropped once one is held.
            if (!first) first = std::current_exception();
            stop = true;
        }
    };
#if ARBO_WITH_TBB
    tbb::task_arena arena(std::max(1, std::min(workers, tbb::info::default_concurrency())));  // more only warns, on few cores
    arena.execute([&] {
        // Grain size 1 with the simple partitioner gives one index per chunk, so a long task holds
        // back no others.
        tbb::parallel_for(
            tbb::blocked_range<std::size_t>(0, count, 1),
            [&](const tbb::blocked_range<std::size_t>& range) {
                for (std::size_t i = range.begin(); i != range.end(); ++i) guarded(i);
            },
            tbb::simple_partitioner());
    });
#else
    ARBO_runOnPlainPool(count, workers, guarded);
#endif
    if (first) std::rethrow_exception(first);
}

}  // namespace arbo::experiments
