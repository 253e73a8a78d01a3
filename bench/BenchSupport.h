#pragma once
// What the benchmarks share: the processors a run may use, the processor time it spent (on a
// loaded machine the steadier measure of work than the clock, which also counts waits for a core),
// the clock's milliseconds, a median, the `name value unit` lines they print, and the reading of
// their `--name value` options.

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

namespace bench {

/// Runs this process (and the threads and children it starts later) on the first n of the
/// processors it was allowed when first asked, so that `taskset` chooses which; a later call may
/// widen the set again. Answers how many it got.
inline int useProcessors(int n) {
    static cpu_set_t allowed;
    static bool saved = false;
    if (!saved) {
        if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return 0;
        saved = true;
    }
    cpu_set_t set;
    CPU_ZERO(&set);
    int taken = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE && taken < n; ++cpu)
        if (CPU_ISSET(cpu, &allowed)) {
            CPU_SET(cpu, &set);
            ++taken;
        }
    sched_setaffinity(0, sizeof set, &set);
    return taken;
}

/// Processor time of the clock in milliseconds.
inline double cpuMs(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

/// The whole process's processor time (every thread's), in milliseconds.
inline double processCpuMs() { return cpuMs(CLOCK_PROCESS_CPUTIME_ID); }

/// The calling thread's processor time, in milliseconds.
inline double threadCpuMs() { return cpuMs(CLOCK_THREAD_CPUTIME_ID); }

/// Milliseconds of the steady clock since t0.
inline double msSince(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

/// The middle value (the mean of the two middle ones for an even count); 0 for none.
inline double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

/// Milliseconds `fn` takes: after one warm-up call, the middle of `runs` timed calls (the upper
/// of the two middle ones for an even count).
inline double medianMs(const std::function<void()>& fn, int runs) {
    fn();
    std::vector<double> t;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        fn();
        t.push_back(msSince(t0));
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

/// One figure as a `name value unit` line with three decimals, flushed at once so that a run cut
/// short keeps what it measured.
inline void print(const std::string& name, double value, const char* unit) {
    std::printf("%s %.3f %s\n", name.c_str(), value, unit);
    std::fflush(stdout);
}

/// The value of the option `flag` when argv[i] is that flag and a value follows it (i is moved
/// onto the value); nullptr otherwise.
inline const char* optionValue(int argc, char** argv, int& i, const char* flag) {
    if (i + 1 >= argc || std::strcmp(argv[i], flag) != 0) return nullptr;
    return argv[++i];
}

/// Reads a text option into `into`; whether argv[i] was that option.
inline bool textOption(int argc, char** argv, int& i, const char* flag, std::string& into) {
    const char* value = optionValue(argc, argv, i, flag);
    if (value) into = value;
    return value != nullptr;
}

/// Reads a count option (a whole number, at least 1) into `into`; whether argv[i] was that option.
inline bool countOption(int argc, char** argv, int& i, const char* flag, int& into) {
    const char* value = optionValue(argc, argv, i, flag);
    if (value) into = std::max(1, std::atoi(value));
    return value != nullptr;
}

}  // namespace bench
