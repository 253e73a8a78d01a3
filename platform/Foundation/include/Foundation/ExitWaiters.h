#pragma once
// Work a library started on a thread of its own that must be over before the process exits:
// exit runs the libraries' own clean-up (the text shaper frees its language list, for one),
// which would free what that work still reads.

#include <functional>

/// Adds a waiter: `wait` blocks until the library's work is over.
void WembleAddExitWaiter(std::function<void()> wait);
/// Calls every waiter added, in the order added. A program's main calls it as its last step
/// (UIApplicationMain and the test binaries' main do).
void WembleFinishBeforeExit();
