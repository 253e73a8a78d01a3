/*
 * Works out how many processors the process may use, from its CPU affinity and its cgroup quota. A
 * quota is a number of processors, possibly fractional, and 0 means that no limit was found.
 * forProcess() locates the cgroup mounts, turns the process's groups into folders, and keeps the
 * smallest quota between each folder and its mount point. processorsFor() then combines that quota
 * with an affinity count such as the one from affinityCount().
 */
#include "Foundation/ProcessorQuota.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <sstream>
#include <vector>

namespace processor_quota {

namespace {

std::vector<std::string> words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

// Empty text gives no items at all. forProcess() relies on this to recognise a "0::/group" line by
// its empty controller list.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> out;
    std::string item;
    std::istringstream in(text);
    while (std::getline(in, item, separator)) out.push_back(item);
    return out;
}

bool contains(const std::vector<std::string>& items, const std::string& item) {
    return std::find(items.begin(), items.end(), item) != items.end();
}

// A positive whole number, or -1 where the text is not one.
long long number(const std::string& text) {
    // Eighteen digits fit in a long long, so stoll() cannot overflow. A quota of "-1" fails the
    // digit test and ends as 0, no limit, in ratio().
    if (text.empty() || text.size() > 18 ||
        !std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c) != 0; }))
        return -1;
    return std::stoll(text);
}

double ratio(long long quota, long long period) { return quota > 0 && period > 0 ? double(quota) / double(period) : 0; }

// The mount table writes a space, tab, newline or backslash in a path as a three-digit octal escape.
std::string unescape(const std::string& path) {
    std::string out;
    for (size_t i = 0; i < path.size(); ++i) {
        if (path[i] == '\\' && i + 3 < path.size() && std::isdigit(path[i + 1]) && std::isdigit(path[i + 2]) &&
            std::isdigit(path[i + 3])) {
            // "\040" becomes 0 * 64 + 4 * 8 + 0 = 32, a space.
            out += char((path[i + 1] - '0') * 64 + (path[i + 2] - '0') * 8 + (path[i + 3] - '0'));
            i += 3;
        } else {
            out += path[i];
        }
    }
    return out;
}

// An empty mountPoint means that no such mount has been found.
struct Hierarchy {
    std::string mountPoint;
    std::string root;  // the group the mount shows at its mount point
};

// The group `group` of a hierarchy mounted at `h` as a folder, or "" where the mount does not show it.
std::string folderOf(const Hierarchy& h, const std::string& group) {
    std::string rel;
    if (h.root == "/") {
        rel = group;
    } else if (group.compare(0, h.root.size(), h.root) == 0 &&
               (group.size() == h.root.size() || group[h.root.size()] == '/')) {
        // With root "/a/b" mounted at "/m", group "/a/b/c" becomes "/m/c". The '/' test above
        // keeps "/a/bc" from matching that root.
        rel = group.substr(h.root.size());
    } else {
        return "";
    }
    while (!rel.empty() && rel.back() == '/') rel.pop_back();
    return h.mountPoint + rel;
}

// The tightest of `quotaIn(folder)` from `folder` up to the mount point.
template <class QuotaIn>
double tightestUpTo(std::string folder, const std::string& mountPoint, const QuotaIn& quotaIn) {
    // Zero stands for no limit so far, so it must not win the minimum. Parent folders count
    // because a group is also held to the limits of its ancestors.
    double tightest = 0;
    for (;;) {
        const double q = quotaIn(folder);
        if (q > 0 && (tightest == 0 || q < tightest)) tightest = q;
        if (folder.size() <= mountPoint.size()) break;
        const size_t slash = folder.rfind('/');
        if (slash == std::string::npos || slash < mountPoint.size()) {
            folder = mountPoint;
        } else {
            // Drops the last path component: "/m/a/b" is followed by "/m/a" and then "/m", where
            // the loop stops.
            folder.resize(std::max(slash, mountPoint.size()));
        }
    }
    return tightest;
}

}  // namespace

double fromCpuMax(const std::string& cpuMaxPath) {
    std::ifstream in(cpuMaxPath);
    std::string line;
    if (!std::getline(in, line)) return 0;
    const auto w = words(line);
    if (w.empty() || w[0] == "max") return 0;
    // "150000 100000" gives 1.5 processors. A missing period falls back to 100000, the kernel's
    // default.
    return ratio(number(w[0]), w.size() > 1 ? number(w[1]) : 100000);
}

double fromCfs(const std::string& quotaPath, const std::string& periodPath) {
    std::ifstream q(quotaPath), p(periodPath);
    std::string quota, period;
    if (!(q >> quota) || !(p >> period)) return 0;
    return ratio(number(quota), number(period));
}

double forProcess(const std::string& mountinfoPath, const std::string& cgroupPath) {
    Hierarchy v2, v1;
    std::ifstream mounts(mountinfoPath);
    for (std::string line; std::getline(mounts, line);) {
        const auto w = words(line);
        // The number of optional fields before "-" varies, so the type and options are located
        // from the dash, while root and mount point sit at fixed places before it.
        const auto dash = std::find(w.begin(), w.end(), "-");
        if (w.size() < 5 || dash == w.end() || dash + 1 == w.end()) continue;
        const std::string& type = *(dash + 1);
        const Hierarchy h{unescape(w[4]), unescape(w[3])};
        // The first matching mount of each kind wins. For version 1 the options are split at
        // commas, so "cpuset" or "cpuacct" does not pass for "cpu".
        if (type == "cgroup2" && v2.mountPoint.empty()) {
            v2 = h;
        } else if (type == "cgroup" && v1.mountPoint.empty() && dash + 3 < w.end() &&
                   contains(split(*(dash + 3), ','), "cpu")) {
            v1 = h;
        }
    }

    double tightest = 0;
    const auto take = [&](double q) {
        if (q > 0 && (tightest == 0 || q < tightest)) tightest = q;
    };
    std::ifstream groups(cgroupPath);
    for (std::string line; std::getline(groups, line);) {
        // "hierarchy:controllers:group"; the group may itself hold ':'.
        const size_t first = line.find(':');
        // The npos check is needed because npos + 1 wraps to 0 and would restart the search at the
        // beginning of the line.
        const size_t second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos) continue;
        const std::string hierarchy = line.substr(0, first);
        const auto controllers = split(line.substr(first + 1, second - first - 1), ',');
        const std::string group = line.substr(second + 1);
        // Both versions can be mounted together, so either kind of line may contribute and take()
        // keeps the smaller limit.
        if (hierarchy == "0" && controllers.empty() && !v2.mountPoint.empty()) {
            const std::string folder = folderOf(v2, group);
            if (!folder.empty())
                take(tightestUpTo(folder, v2.mountPoint,
                                  [](const std::string& f) { return fromCpuMax(f + "/cpu.max"); }));
        } else if (contains(controllers, "cpu") && !v1.mountPoint.empty()) {
            const std::string folder = folderOf(v1, group);
            if (!folder.empty())
                take(tightestUpTo(folder, v1.mountPoint, [](const std::string& f) {
                    return fromCfs(f + "/cpu.cfs_quota_us", f + "/cpu.cfs_period_us");
                }));
        }
    }
    return tightest;
}

unsigned processorsFor(unsigned affinity, double quota) {
    unsigned n = std::max(1u, affinity);
    // Rounds up, so affinity 8 with quota 2.5 gives 3 and quota 0.25 gives 1. The small
    // subtraction keeps floating-point noise just above 2 from becoming 3.
    if (quota > 0) n = std::min<unsigned>(n, unsigned(std::max(1.0, std::ceil(quota - 1e-9))));
    return n;
}

unsigned affinityCount() {
    cpu_set_t set;
    // Pid 0 means the calling thread. If the call fails, the count of online processors is used,
    // and 1 if that is unavailable too.
    if (::sched_getaffinity(0, sizeof set, &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0) return unsigned(n);
    }
    const long n = ::sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? unsigned(n) : 1;
}

}  // namespace processor_quota
