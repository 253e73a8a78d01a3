#include "Foundation/NSLog.h"
#include "Foundation/NSException.h"

#include <cstdio>
#include <string>
#include <unistd.h>

void NSLogv(const char* fmt, va_list args) {
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    std::string message(n > 0 ? static_cast<size_t>(n) : 0, '\0');
    if (n > 0) std::vsnprintf(message.data(), message.size() + 1, fmt, args);
    // One write per line so lines from several threads do not interleave.
    std::string line = "Wemble[" + std::to_string(getpid()) + "] " + message;
    if (line.empty() || line.back() != '\n') line.push_back('\n');
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

void NSLog(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    NSLogv(fmt, args);
    va_end(args);
}

void NSRaise(const std::string& name, const std::string& reason) { throw NSException(name, reason); }
