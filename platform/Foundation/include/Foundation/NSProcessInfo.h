#pragma once
// Facts about the running process and machine.

#include <cstdint>
#include <map>
#include <string>

class NSProcessInfo {
public:
    static NSProcessInfo& processInfo();

    std::map<std::string, std::string> environment() const;
    std::string processName() const;
    int processIdentifier() const;
    /// Bytes of physical memory.
    uint64_t physicalMemory() const;
    unsigned processorCount() const;
    /// Processors this process can keep busy: its affinity mask and its group's quota (ProcessorQuota.h).
    unsigned activeProcessorCount() const;
    /// Seconds since the process clock's origin (the media time).
    double systemUptime() const;
    std::string hostName() const;
};
