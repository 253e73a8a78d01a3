#pragma once
// Process log: printf-style lines "Wemble[pid] message" on standard error.
// Nothing secret is ever passed here.

#include <cstdarg>

void NSLog(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void NSLogv(const char* fmt, va_list args) __attribute__((format(printf, 1, 0)));
