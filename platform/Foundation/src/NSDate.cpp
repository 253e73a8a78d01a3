/*
 * Sets a default-constructed date from the absolute time of ProcessClock.
 */
#include "Foundation/NSDate.h"
#include "Foundation/ProcessClock.h"

NSDate::NSDate() : t_(ProcessClock::absoluteTime()) {}
