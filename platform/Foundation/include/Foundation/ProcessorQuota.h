#pragma once
// How much processor time a process may use: the processors of its affinity mask,
// and its control group's CPU quota where one is set. NSProcessInfo's
// activeProcessorCount() combines them; every worker pool sizes itself from that.
// The readers take the files' paths so that a test can hand in files of its own.

#include <string>

namespace processor_quota {

/// Processors' worth of time a cgroup v2 "cpu.max" file allows ("150000 100000" is 1.5);
/// 0 for no limit ("max ..."), an unreadable file or one that does not parse.
double fromCpuMax(const std::string& cpuMaxPath);

/// The same for a cgroup v1 pair "cpu.cfs_quota_us" / "cpu.cfs_period_us" (a quota of -1: no limit).
double fromCfs(const std::string& quotaPath, const std::string& periodPath);

/// The tightest quota on the way from the process's own group up to its hierarchy's root, found
/// through the mount table and the process's group list (v2's "cpu.max", v1's "cpu" controller); 0
/// where none is set.
double forProcess(const std::string& mountinfoPath = "/proc/self/mountinfo",
                  const std::string& cgroupPath = "/proc/self/cgroup");

/// Processors a process with `affinity` processors and `quota` processors' worth of time (0: none)
/// can keep busy: the quota rounded up, never more than the affinity allows, at least 1.
unsigned processorsFor(unsigned affinity, double quota);

/// Processors in the calling thread's affinity mask (at least 1).
unsigned affinityCount();

}  // namespace processor_quota
