/*
 * Decides which thread counts as main, hands blocks to it or to new threads, and keeps a name per
 * thread.
 */
#include <Dispatch/NSThread.h>

#include <Dispatch/Dispatch.h>
#include <Dispatch/NSRunLoop.h>

#include <atomic>
#include <thread>

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

std::atomic<pid_t> gMainThread{0};  // 0: the process's initial thread

pid_t currentThreadId() {
    thread_local pid_t id = static_cast<pid_t>(syscall(SYS_gettid));
    return id;
}

thread_local std::string tName;

}  // namespace

bool NSThread::isMainThread() {
    pid_t main = gMainThread.load(std::memory_order_acquire);
    // On Linux the initial thread's id equals the process id, so getpid serves until another
    // thread is marked.
    return currentThreadId() == (main ? main : getpid());
}

void NSThread::markCurrentAsMain() { gMainThread.store(currentThreadId(), std::memory_order_release); }

void NSThread::performOnMainThread(std::function<void()> block, bool waitUntilDone) {
    if (!block) return;
    if (!waitUntilDone) {
        NSRunLoop::mainRunLoop()->performBlock(std::move(block));
    } else if (isMainThread()) {
        // Waiting on the main queue from here would block the thread that drains it.
        block();
    } else {
        dispatch_sync(dispatch_get_main_queue(), block);
    }
}

void NSThread::detachNewThreadWithBlock(std::function<void()> block) {
    std::thread([block = std::move(block)] { block(); }).detach();
}

std::string NSThread::currentName() { return tName; }

void NSThread::setCurrentName(const std::string& name) {
    tName = name;
    // The system limit is 16 bytes including the terminator; tName keeps the full name.
    pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}
