#pragma once
// Threads that make and score the children of a population (ARBO_breed), started once and kept
// for its lifetime: starting threads every generation costs more than a small generation. They
// run tasks only, and are handed no generator.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// A moment's wait in a spin loop, easy on the core and on its twin.
inline void ARBO_pauseBriefly() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

class ARBO_ScoringPool {
public:
    // `threads` in all, the calling thread among them.
    explicit ARBO_ScoringPool(int threads);
    ARBO_ScoringPool(const ARBO_ScoringPool&) = delete;
    ARBO_ScoringPool& operator=(const ARBO_ScoringPool&) = delete;
    ~ARBO_ScoringPool();

    int threads() const { return static_cast<int>(workers_.size()) + 1; }
    // Calls task(i) once for every i below n, spread over the threads as they come free, and
    // returns when all calls have returned. Tasks must not depend on one another.
    void run(std::size_t n, const std::function<void(std::size_t)>& task);
    // The same, while the calling thread first runs `alongside` (which may make what tasks wait
    // for) and only then takes tasks itself. Tasks must not throw; when `alongside` throws, it
    // must first release every task that waits for it.
    void run(std::size_t n, const std::function<void(std::size_t)>& task, const std::function<void()>& alongside);

private:
    void work();
    void drain();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::vector<std::thread> workers_;
    const std::function<void(std::size_t)>* task_ = nullptr;
    std::size_t count_ = 0;
    std::atomic<std::size_t> next_{0};
    // Written under the mutex; read without it by threads that wait a moment before sleeping,
    // on lines of their own: the tasks' counter above changes with every task.
    alignas(64) std::atomic<std::uint64_t> round_{0};
    alignas(64) std::atomic<int> busy_{0};
    bool stop_ = false;
};
