#include "engine/util/ARBO_Cores.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <vector>

#if defined(__linux__)
#include <unistd.h>
#endif

namespace arbo {

unsigned idleCoresOf(unsigned cores, double othersBusy, double seconds) {
    if (cores == 0) return 1;
    if (!(seconds > 0.0)) return cores;
    const double taken = std::clamp(othersBusy / seconds, 0.0, static_cast<double>(cores));
    const double idle = static_cast<double>(cores) - taken + 0.3;
    return std::clamp(static_cast<unsigned>(std::floor(idle)), 1u, cores);
}

#if defined(__linux__)
namespace {

struct Sample {
    std::chrono::steady_clock::time_point at;
    unsigned long long busy = 0;  // jiffies of the usable cores, all processes
    double own = 0.0;             // this process's processor seconds
    cpu_set_t cores;
    bool valid = false;
};

// Busy jiffies of the cores in `set` (user, nice, system, irq, softirq, steal), or false.
bool busyJiffies(const cpu_set_t& set, unsigned long long& busy) {
    std::FILE* file = std::fopen("/proc/stat", "r");
    if (file == nullptr) return false;
    busy = 0;
    char line[512];
    bool any = false;
    while (std::fgets(line, sizeof line, file) != nullptr) {
        int cpu = -1;
        unsigned long long user = 0, nice = 0, system = 0, idle = 0, iowait = 0, irq = 0, softirq = 0, steal = 0;
        if (std::sscanf(line, "cpu%d %llu %llu %llu %llu %llu %llu %llu %llu", &cpu, &user, &nice, &system, &idle,
                        &iowait, &irq, &softirq, &steal) < 8)
            continue;
        if (cpu < 0 || cpu >= CPU_SETSIZE || !CPU_ISSET(cpu, &set)) continue;
        busy += user + nice + system + irq + softirq + steal;
        any = true;
    }
    std::fclose(file);
    return any;
}

double ownSeconds() {
    timespec t{};
    if (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t) != 0) return 0.0;
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

Sample sampleNow() {
    Sample s;
    s.at = std::chrono::steady_clock::now();
    CPU_ZERO(&s.cores);
    if (sched_getaffinity(0, sizeof s.cores, &s.cores) != 0) return s;
    s.own = ownSeconds();
    s.valid = busyJiffies(s.cores, s.busy);
    return s;
}

}  // namespace

unsigned idleCores() {
    static std::mutex lock;
    static Sample last;
    static unsigned answer = 1;
    const std::lock_guard<std::mutex> hold(lock);
    const auto now = std::chrono::steady_clock::now();
    if (last.valid && now - last.at < std::chrono::milliseconds(100)) return answer;
    const Sample next = sampleNow();
    if (!next.valid) {
        answer = usableCores();
        last = next;
        return answer;
    }
    const unsigned cores = static_cast<unsigned>(CPU_COUNT(&next.cores));
    if (last.valid && CPU_EQUAL(&last.cores, &next.cores)) {
        const double seconds = std::chrono::duration<double>(next.at - last.at).count();
        static const double hz = static_cast<double>(std::max(1L, sysconf(_SC_CLK_TCK)));
        const double busy = static_cast<double>(next.busy - last.busy) / hz;
        answer = idleCoresOf(cores, std::max(0.0, busy - (next.own - last.own)), seconds);
    } else {
        answer = 1;  // nothing measured yet over these cores
    }
    last = next;
    return answer;
}
#else
unsigned idleCores() { return usableCores(); }
#endif

}  // namespace arbo
