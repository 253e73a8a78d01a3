#include "Foundation/NSProcessInfo.h"
#include "Foundation/ProcessClock.h"
#include "Foundation/ProcessorQuota.h"

#include <fstream>
#include <unistd.h>

extern char** environ;

NSProcessInfo& NSProcessInfo::processInfo() {
    static NSProcessInfo info;
    return info;
}

std::map<std::string, std::string> NSProcessInfo::environment() const {
    std::map<std::string, std::string> env;
    for (char** e = environ; e && *e; ++e) {
        std::string entry(*e);
        size_t eq = entry.find('=');
        if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    return env;
}

std::string NSProcessInfo::processName() const {
    std::ifstream comm("/proc/self/comm");
    std::string name;
    std::getline(comm, name);
    return name.empty() ? std::string("Wemble") : name;
}

int NSProcessInfo::processIdentifier() const { return static_cast<int>(::getpid()); }

uint64_t NSProcessInfo::physicalMemory() const {
    long pages = ::sysconf(_SC_PHYS_PAGES);
    long size = ::sysconf(_SC_PAGESIZE);
    return pages > 0 && size > 0 ? static_cast<uint64_t>(pages) * static_cast<uint64_t>(size) : 0;
}

unsigned NSProcessInfo::processorCount() const {
    long n = ::sysconf(_SC_NPROCESSORS_CONF);
    return n > 0 ? static_cast<unsigned>(n) : 1;
}

unsigned NSProcessInfo::activeProcessorCount() const {
    // The quota is read once: a program's group and its limit are set before it starts. The mask is
    // the calling thread's, read each time (a thread may be pinned after the process started).
    static const double quota = processor_quota::forProcess();
    return processor_quota::processorsFor(processor_quota::affinityCount(), quota);
}

double NSProcessInfo::systemUptime() const { return ProcessClock::mediaTime(); }

std::string NSProcessInfo::hostName() const {
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0) return "localhost";
    return name;
}
