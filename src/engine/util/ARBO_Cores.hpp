#pragma once
// The processor cores this process may run on: those of its affinity mask (taskset, a batch
// system's cgroup), which may be fewer than the machine has; and how many of them other
// processes leave idle.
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

// The threads a default run takes: the usable cores that other processes left idle over the
// last stretch of at least a tenth of a second (on Linux, the busy share of each of those cores
// in /proc/stat, less this process's own time), at least 1. A thread on a core another process
// keeps busy only waits for it, so the default never loses to one thread. Until a stretch has
// been measured (the first call starts one) it is 1; the first stretch is shorter
// (firstStretchMilliseconds); elsewhere than Linux, usableCores().
unsigned idleCores();

// The first stretch on `cores` cores: 10 ms a core, from 30 ms to 100 ms. A core's share is
// exact where it was busy or idle throughout, whatever /proc/stat's steps of 10 ms; a core busy
// part of the stretch may be off by a step. So a short run breeds on the idle cores from its
// first tens of milliseconds on, and over many cores the stretch is long enough that the steps
// of the partly busy ones stay small.
unsigned firstStretchMilliseconds(unsigned cores);

// The rule itself: `cores` usable cores, `othersBusy` core-seconds that other processes spent
// on them during `seconds` of wall time. A core counts as idle while less than 0.7 of it is
// taken.
unsigned idleCoresOf(unsigned cores, double othersBusy, double seconds);

}  // namespace arbo
