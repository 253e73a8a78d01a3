/*
 * Keeps one process-wide list of callbacks behind a mutex and runs them, in the order they were
 * added, when asked to finish before exit.
 */
#include "Foundation/ExitWaiters.h"

#include <mutex>
#include <utility>
#include <vector>

namespace {
struct ExitWaiters {
    std::mutex mutex;
    std::vector<std::function<void()>> waiters;
};
/// Never destroyed: a waiter may be added or called while static destruction runs.
ExitWaiters& exitWaiters() {
    static auto* waiters = new ExitWaiters;
    return *waiters;
}
}  // namespace

void WembleAddExitWaiter(std::function<void()> wait) {
    auto& w = exitWaiters();
    std::lock_guard<std::mutex> lock(w.mutex);
    w.waiters.push_back(std::move(wait));
}

void WembleFinishBeforeExit() {
    auto& w = exitWaiters();
    std::vector<std::function<void()>> waiters;
    {
        std::lock_guard<std::mutex> lock(w.mutex);
        // Copied under the lock but called without it, so that a waiter may itself add another
        // without deadlock.
        waiters = w.waiters;
    }
    for (const auto& wait : waiters) wait();
}
