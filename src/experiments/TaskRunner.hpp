#pragma once
// The one loop that runs independent tasks on workers, for task streams and studies alike.
#include <cstddef>
#include <functional>

namespace arbo::experiments {

// Calls runOne(0) ... runOne(count - 1), each once, on `workers` threads (oneTBB, or a plain pool
// of std::threads in builds without it), in index order as far as the workers allow. A call that
// throws stops the ones not yet started; once the running ones have ended, the first exception
// is thrown again here.
void runInParallel(std::size_t count, int workers, const std::function<void(std::size_t)>& runOne);

}  // namespace arbo::experiments
