#pragma once
// Process log: printf-style lines "Wemble[pid] message" on standard error.
// Nothing secret is ever passed here.
//
// Lines carry a level. NSLog writes at the warning level; LogInfo and
// LogDebug write progress and diagnostic chatter, shown only when the level
// allows it. By default warnings and errors show; WEMBLE_LOG=error, warning,
// info or debug (or WEMBLE_VERBOSE=1, the same as debug) sets it from the
// environment, and setLogLevel from the program (its --verbose option).

#include <cstdarg>

enum class LogLevel { Error = 0, Warning = 1, Info = 2, Debug = 3 };

void NSLog(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void NSLogv(const char* fmt, va_list args) __attribute__((format(printf, 1, 0)));

/// A line at `level`, written only when the log level takes it.
void LogAt(LogLevel level, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void LogInfo(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void LogDebug(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

/// The most detailed level written (read from the environment on first use).
LogLevel logLevel();
void setLogLevel(LogLevel level);
bool logEnabled(LogLevel level);
/// Reads WEMBLE_LOG and WEMBLE_VERBOSE again (for tests and after a change).
void resetLogLevelFromEnvironment();
