#pragma once
// What the benchmarks share: the processors a run may use, and the processor time it spent (on a
// loaded machine the steadier measure of work than the clock, which also counts waits for a core).

#include <sched.h>

#include <ctime>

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

}  // namespace bench
