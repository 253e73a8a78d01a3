/*
 * Formats printf-style messages and writes them to stderr, filtered by one process-wide level. The
 * level comes from the environment on first use and can be changed or re-read later. Each logging
 * call checks it before any formatting, then hands its arguments to a shared writer. A separate
 * helper throws an exception and logs nothing.
 */
#include "Foundation/NSLog.h"
#include "Foundation/NSException.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

LogLevel levelFromEnvironment() {
    // An unrecognised value is not an error: it falls through to the WEMBLE_VERBOSE test below, as
    // if unset.
    if (const char* v = std::getenv("WEMBLE_LOG")) {
        if (!std::strcmp(v, "error")) return LogLevel::Error;
        if (!std::strcmp(v, "warning")) return LogLevel::Warning;
        if (!std::strcmp(v, "info")) return LogLevel::Info;
        if (!std::strcmp(v, "debug")) return LogLevel::Debug;
    }
    const char* verbose = std::getenv("WEMBLE_VERBOSE");
    if (verbose && *verbose && std::strcmp(verbose, "0") != 0) return LogLevel::Debug;
    return LogLevel::Warning;
}

std::atomic<int>& levelStore() {
    static std::atomic<int> level{int(levelFromEnvironment())};
    return level;
}

void writeLine(const char* fmt, va_list args) {
    va_list copy;
    // The measuring pass uses up an argument list, so it works on a copy and leaves args for the
    // real pass.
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

}  // namespace

LogLevel logLevel() { return LogLevel(levelStore().load(std::memory_order_relaxed)); }
void setLogLevel(LogLevel level) { levelStore().store(int(level), std::memory_order_relaxed); }
// A message passes when its level's number is not above the stored one.
bool logEnabled(LogLevel level) { return int(level) <= levelStore().load(std::memory_order_relaxed); }
void resetLogLevelFromEnvironment() { setLogLevel(levelFromEnvironment()); }

void NSLogv(const char* fmt, va_list args) {
    // Plain NSLog output counts as a warning for filtering.
    if (logEnabled(LogLevel::Warning)) writeLine(fmt, args);
}

void NSLog(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    NSLogv(fmt, args);
    va_end(args);
}

// The variadic entry points differ only in their level.
#define WEMBLE_LOG_AT(level)        \
    if (!logEnabled(level)) return; \
    va_list args;                   \
    va_start(args, fmt);            \
    writeLine(fmt, args);           \
    va_end(args)

// The caller still evaluates the arguments; only formatting and writing are skipped when the level
// is off.
void LogAt(LogLevel level, const char* fmt, ...) { WEMBLE_LOG_AT(level); }
void LogInfo(const char* fmt, ...) { WEMBLE_LOG_AT(LogLevel::Info); }
void LogDebug(const char* fmt, ...) { WEMBLE_LOG_AT(LogLevel::Debug); }

void NSRaise(const std::string& name, const std::string& reason) { throw NSException(name, reason); }
