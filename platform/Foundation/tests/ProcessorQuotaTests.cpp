/*
 * Checks how CPU quotas from cgroup files become a processor count. The tests begin with the
 * parsers for single quota files, go on to the rounding rule that joins a quota with an affinity,
 * then to the search through mount table and group list, and end with the live process.
 * Throughout, a quota of 0 means that no limit applies, so a file that is absent or makes no sense
 * leaves the affinity count in charge.
 */
#include "TempDir.h"

#include <Foundation/NSProcessInfo.h>
#include <Foundation/ProcessorQuota.h>

#include <gtest/gtest.h>

#include <sched.h>

#include <thread>
#include <vector>

namespace {

TEST(ProcessorQuota, QuotaFilesReadAsProcessorsOfTime) {
    TempDir dir;
    // The value is quota divided by period, so 150000 over 100000 gives 1.5. The word max, an
    // empty or unparsable text, a negative or zero quota and a zero period all give 0, and the
    // trailing newline is optional.
    struct Case {
        const char* cpuMax;
        double processors;
    } cases[] = {
        {"max 100000\n", 0},     {"150000 100000\n", 1.5}, {"200000 100000", 2},
        {"50000 100000\n", 0.5}, {"400000 200000\n", 2},   {"", 0},
        {"garbage\n", 0},        {"-1 100000\n", 0},       {"150000 0\n", 0},
        {"150000 x\n", 0},       {"0 100000\n", 0},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(processor_quota::fromCpuMax(dir.write("cpu.max", c.cpuMax)), c.processors) << c.cpuMax;
    }
    EXPECT_EQ(processor_quota::fromCpuMax(dir / "missing"), 0);

    struct CfsCase {
        const char* quota;
        const char* period;
        double processors;
    } cfs[] = {{"-1\n", "100000\n", 0},       {"200000\n", "100000\n", 2}, {"150000", "50000", 3},
               {"25000\n", "100000\n", 0.25}, {"200000\n", "0\n", 0},      {"", "100000\n", 0}};
    // Here quota and period come from two files, and -1 takes the place of max as the mark for no
    // limit. The ratio alone counts: 150000 over 50000 gives 3.
    for (const CfsCase& c : cfs) {
        EXPECT_DOUBLE_EQ(processor_quota::fromCfs(dir.write("q", c.quota), dir.write("p", c.period)), c.processors)
            << c.quota << " / " << c.period;
    }
    // The file p still exists from the loop above, so only the quota file is absent here.
    EXPECT_EQ(processor_quota::fromCfs(dir / "missing", dir / "p"), 0);
}

TEST(ProcessorQuota, TheQuotaRoundsUpAndNeverRaisesTheAffinity) {
    // A fractional quota rounds up, the affinity caps the result, and the result is at least 1.
    // With affinity 8, a quota of 1.5 gives 2, 0.25 gives 1 and 7.01 gives 8; with affinity 2, a
    // quota of 4 stays at 2. An affinity of 0 without a quota still gives 1.
    struct Case {
        unsigned affinity;
        double quota;
        unsigned processors;
    } cases[] = {{8, 0, 8}, {8, 1.5, 2}, {8, 2, 2}, {2, 4, 2}, {8, 0.25, 1}, {0, 0, 1}, {1, 16, 1}, {8, 7.01, 8}};
    for (const Case& c : cases) {
        EXPECT_EQ(processor_quota::processorsFor(c.affinity, c.quota), c.processors) << c.affinity << " " << c.quota;
    }
}

// A hierarchy mounted in a temporary folder, found through a mount table and a group list of the
// test's own: the tightest quota from the process's group up to the mount counts.
TEST(ProcessorQuota, TheTightestQuotaOnTheWayToTheRootCounts) {
    TempDir dir;
    const std::string v2 = dir.str() + "/unified";
    // In a mountinfo row the fourth field is the group shown at the mount and the fifth is the
    // mount point. The ext4 row is there to be passed over.
    const std::string mountinfo = dir.write("mountinfo",
                                            "22 1 8:1 / / rw - ext4 /dev/root rw\n"
                                            "30 22 0:26 / " +
                                                v2 + " rw,nosuid - cgroup2 cgroup2 rw\n");
    const std::string groups = dir.write("cgroup", "0::/app.slice/wemble\n");
    EXPECT_EQ(processor_quota::forProcess(mountinfo, groups), 0) << "no quota files at all";

    dir.write("unified/cpu.max", "max 100000\n");  // the root's, as a kernel might show it
    // The three levels now read as no limit, 3 and no limit, so a group without a quota of its own
    // must take on its parent's.
    dir.write("unified/app.slice/cpu.max", "300000 100000\n");
    dir.write("unified/app.slice/wemble/cpu.max", "max 100000\n");
    EXPECT_DOUBLE_EQ(processor_quota::forProcess(mountinfo, groups), 3) << "the parent's limit holds";
    dir.write("unified/app.slice/wemble/cpu.max", "150000 100000\n");
    EXPECT_DOUBLE_EQ(processor_quota::forProcess(mountinfo, groups), 1.5) << "the group's own, tighter";

    // Inside a container: the mount shows the container's group at its mount point.
    const std::string inside =
        dir.write("mountinfo-inside", "40 22 0:30 /docker/abc " + v2 + "/app.slice/wemble rw - cgroup2 cgroup2 rw\n");
    // The mount's root equals the process's group, so nothing of the group path is left to append
    // and the search starts at the mount point itself, where cpu.max still holds 150000 over
    // 100000.
    EXPECT_DOUBLE_EQ(processor_quota::forProcess(inside, dir.write("cgroup-inside", "0::/docker/abc\n")), 1.5);
    EXPECT_EQ(processor_quota::forProcess(inside, dir.write("cgroup-other", "0::/docker/other\n")), 0)
        << "a group the mount does not show";

    // Version 1: the hierarchy with the "cpu" controller, in a folder whose name holds a space.
    const std::string mountinfo1 =
        dir.write("mountinfo1", "31 22 0:27 / " + dir.str() + "/memory rw - cgroup cgroup rw,memory\n" +
                                    "32 22 0:28 / " + dir.str() + "/cpu\\040acct rw - cgroup cgroup rw,cpu,cpuacct\n");
    // The controller list picks the hierarchy, and the memory line comes first to show that order
    // does not decide. The mount table writes the space in the folder name as \040, which must be
    // decoded before the path can be opened.
    const std::string groups1 = dir.write("cgroup1", "5:memory:/box\n4:cpu,cpuacct:/box\n");
    dir.write("memory/box/cpu.cfs_quota_us", "100000\n");  // not the cpu hierarchy: ignored
    dir.write("memory/box/cpu.cfs_period_us", "100000\n");
    dir.write("cpu acct/box/cpu.cfs_quota_us", "-1\n");
    dir.write("cpu acct/box/cpu.cfs_period_us", "100000\n");
    // Reading the memory hierarchy by mistake would give 1 here, not 0.
    EXPECT_EQ(processor_quota::forProcess(mountinfo1, groups1), 0);
    dir.write("cpu acct/box/cpu.cfs_quota_us", "250000\n");
    EXPECT_DOUBLE_EQ(processor_quota::forProcess(mountinfo1, groups1), 2.5);

    EXPECT_EQ(processor_quota::forProcess(dir / "none", dir / "none"), 0) << "no mount table";
}

// A thread pinned to fewer processors is told fewer: the count follows the affinity mask, not the machine.
TEST(ProcessorQuota, TheActiveCountFollowsTheAffinityMask) {
    cpu_set_t all;
    // A pid of 0 means the calling thread, so this is the mask the test itself runs under, which
    // may be smaller than the machine.
    ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
    std::vector<int> allowed;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &all)) allowed.push_back(cpu);
    ASSERT_FALSE(allowed.empty());
    // The machine running the test may have a quota of its own, so the expected counts below are
    // worked out with it instead of assuming none.
    const double quota = processor_quota::forProcess();
    EXPECT_EQ(NSProcessInfo::processInfo().activeProcessorCount(),
              processor_quota::processorsFor(unsigned(allowed.size()), quota));

    for (size_t pinned : {size_t(1), size_t(2)}) {
        if (pinned > allowed.size()) continue;
        unsigned seen = 0, affinity = 0;
        // The mask is set on a short-lived thread, because pinning the test's own thread would
        // carry over into later tests. If the call fails, both counts stay 0 and the checks after
        // the join fail.
        std::thread([&] {
            cpu_set_t set;
            CPU_ZERO(&set);
            for (size_t i = 0; i < pinned; ++i) CPU_SET(allowed[i], &set);
            if (::sched_setaffinity(0, sizeof set, &set) != 0) return;
            affinity = processor_quota::affinityCount();
            seen = NSProcessInfo::processInfo().activeProcessorCount();
        }).join();
        EXPECT_EQ(affinity, pinned);
        EXPECT_EQ(seen, processor_quota::processorsFor(unsigned(pinned), quota)) << pinned << " processors";
    }
}

}  // namespace
