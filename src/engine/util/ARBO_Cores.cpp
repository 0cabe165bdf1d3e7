#include "engine/util/ARBO_Cores.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <utility>
#include <vector>

namespace arbo {

unsigned idleCoresOf(unsigned cores, double othersBusy, double seconds) {
    if (cores == 0) return 1;
    if (!(seconds > 0.0)) return cores;
    const double taken = std::clamp(othersBusy / seconds, 0.0, static_cast<double>(cores));
    const double idle = static_cast<double>(cores) - taken + 0.3;
    return std::clamp(static_cast<unsigned>(std::floor(idle)), 1u, cores);
}

unsigned firstStretchMilliseconds(unsigned cores) { return std::clamp(10u * cores, 30u, 100u); }

#if defined(__linux__)
namespace {

struct Sample {
    std::chrono::steady_clock::time_point at;
    // Per usable core, in the order /proc/stat lists them: busy jiffies and all jiffies counted.
    std::vector<std::pair<unsigned long long, unsigned long long>> counts;
    double own = 0.0;  // this process's processor seconds
    cpu_set_t cores;
    bool valid = false;
};

// The jiffies of the cores in `set`: busy ones (user, nice, system, irq, softirq, steal) and
// all of them (with idle and iowait), or false.
bool readJiffies(const cpu_set_t& set, std::vector<std::pair<unsigned long long, unsigned long long>>& counts) {
    std::FILE* file = std::fopen("/proc/stat", "r");
    if (file == nullptr) return false;
    counts.clear();
    char line[512];
    while (std::fgets(line, sizeof line, file) != nullptr) {
        int cpu = -1;
        unsigned long long user = 0, nice = 0, system = 0, idle = 0, iowait = 0, irq = 0, softirq = 0, steal = 0;
        if (std::sscanf(line, "cpu%d %llu %llu %llu %llu %llu %llu %llu %llu", &cpu, &user, &nice, &system, &idle,
                        &iowait, &irq, &softirq, &steal) < 8)
            continue;
        if (cpu < 0 || cpu >= CPU_SETSIZE || !CPU_ISSET(cpu, &set)) continue;
        const unsigned long long busy = user + nice + system + irq + softirq + steal;
        counts.emplace_back(busy, busy + idle + iowait);
    }
    std::fclose(file);
    return !counts.empty();
}

// The cores' busy time over the stretch from `last` to `next` in core-seconds: each core's busy
// share of the jiffies it counted, times the stretch. A core counts in steps of 10 ms, busy and
// idle alike, so the share of a core kept busy (or left idle) throughout is exact whatever the
// steps; a busy total in jiffies would be off by up to a step per core.
double busySeconds(const Sample& last, const Sample& next, double seconds) {
    double shares = 0.0;
    for (std::size_t i = 0; i < next.counts.size() && i < last.counts.size(); ++i) {
        const unsigned long long busy = next.counts[i].first - last.counts[i].first;
        const unsigned long long all = next.counts[i].second - last.counts[i].second;
        if (all != 0) shares += std::min(1.0, static_cast<double>(busy) / static_cast<double>(all));
    }
    return shares * seconds;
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
    s.valid = readJiffies(s.cores, s.counts);
    return s;
}

}  // namespace

unsigned idleCores() {
    static std::mutex lock;
    static Sample last;
    static unsigned answer = 1;
    static bool measured = false;  // a stretch has been: the next ones last a tenth of a second
    const std::lock_guard<std::mutex> hold(lock);
    const auto now = std::chrono::steady_clock::now();
    const auto stretch = std::chrono::milliseconds(
        measured ? 100u : firstStretchMilliseconds(static_cast<unsigned>(CPU_COUNT(&last.cores))));
    if (last.valid && now - last.at < stretch) return answer;
    Sample next = sampleNow();
    if (!next.valid) {
        answer = usableCores();
        last = std::move(next);
        return answer;
    }
    const unsigned cores = static_cast<unsigned>(CPU_COUNT(&next.cores));
    if (last.valid && CPU_EQUAL(&last.cores, &next.cores)) {
        const double seconds = std::chrono::duration<double>(next.at - last.at).count();
        const double busy = busySeconds(last, next, seconds);
        answer = idleCoresOf(cores, std::max(0.0, busy - (next.own - last.own)), seconds);
        measured = true;
    } else {
        answer = 1;  // nothing measured yet over these cores
    }
    last = std::move(next);
    return answer;
}
#else
unsigned idleCores() { return usableCores(); }
#endif

}  // namespace arbo
