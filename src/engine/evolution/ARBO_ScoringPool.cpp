#include "engine/evolution/ARBO_ScoringPool.hpp"

#include <chrono>

namespace {
// Spins until `ready` or for a tenth of a millisecond, whichever comes first: about what the
// system takes to wake a sleeping thread on a virtual machine.
template <typename Ready>
void waitAMoment(Ready ready) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(100);
    for (int spins = 0;; ++spins) {
        if (ready()) return;
        if (spins % 64 == 63 && std::chrono::steady_clock::now() >= until) return;
        ARBO_pauseBriefly();
    }
}
}  // namespace

ARBO_ScoringPool::ARBO_ScoringPool(int threads) {
    for (int i = 1; i < threads; ++i) workers_.emplace_back([this] { work(); });
}

ARBO_ScoringPool::~ARBO_ScoringPool() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    for (auto& worker : workers_) worker.join();
}

void ARBO_ScoringPool::drain() {
    for (std::size_t i = next_.fetch_add(1); i < count_; i = next_.fetch_add(1)) (*task_)(i);
}

void ARBO_ScoringPool::run(std::size_t n, const std::function<void(std::size_t)>& task) {
    run(n, task, [] {});
}

void ARBO_ScoringPool::run(std::size_t n, const std::function<void(std::size_t)>& task,
                           const std::function<void()>& alongside) {
    if (workers_.empty() || n < 2) {
        alongside();
        for (std::size_t i = 0; i < n; ++i) task(i);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        task_ = &task;
        count_ = n;
        next_.store(0);
        busy_ = static_cast<int>(workers_.size());
        ++round_;
    }
    wake_.notify_all();
    struct Join {  // the workers are waited for even when `alongside` throws
        ARBO_ScoringPool& pool;
        ~Join() {
            waitAMoment([this] { return pool.busy_.load(std::memory_order_acquire) == 0; });
            std::unique_lock<std::mutex> lock(pool.mutex_);
            pool.done_.wait(lock, [this] { return pool.busy_.load() == 0; });
            pool.task_ = nullptr;
        }
    } join{*this};
    alongside();
    drain();
}

void ARBO_ScoringPool::work() {
    std::uint64_t seen = 0;
    for (;;) {
        // A generation hands out several rounds a short while apart: a thread that went to sleep
        // between them would be woken late by the system each time.
        waitAMoment([&] { return round_.load(std::memory_order_acquire) != seen; });
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [&] { return stop_ || round_.load() != seen; });
            if (stop_) return;
            seen = round_.load();
        }
        drain();
        if (busy_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            const std::lock_guard<std::mutex> lock(mutex_);
            done_.notify_one();
        }
    }
}
