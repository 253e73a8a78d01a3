#pragma once
// Threads as the rest of the system asks about them. The main thread is the
// process's initial thread (the one that ran main()), unless a program calls
// NSThread::markCurrentAsMain() before it runs the main run loop elsewhere.

#include <functional>
#include <string>

class NSThread {
public:
    static bool isMainThread();
    /// Makes the calling thread the main thread: the one that runs the main
    /// run loop and so the main queue.
    static void markCurrentAsMain();
    /// Runs the block on the main thread. Waiting from the main thread runs
    /// it at once; waiting from another thread blocks until the main run loop
    /// has run it; without waiting it runs on a later turn of the main loop.
    static void performOnMainThread(std::function<void()> block, bool waitUntilDone);
    /// Starts a new detached thread that runs the block.
    static void detachNewThreadWithBlock(std::function<void()> block);
    /// Name of the calling thread (empty unless set).
    static std::string currentName();
    static void setCurrentName(const std::string& name);
};
