#pragma once
// The processor cores this process may run on: those of its affinity mask (taskset, a batch
// system's cgroup), which may be fewer than the machine has.
#include <thread>

#if defined(__linux__)
#include <sched.h>
#endif

namespace arbo {

inline unsigned usableCores() {
#if defined(__linux__)
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0) return static_cast<unsigned>(n);
    }
#endif
    const unsigned n = std::thread::hardware_concurrency();
    return n > 0 ? n : 1;
}

}  // namespace arbo
