/*
 * Supplies media time and absolute time, either from the system clocks or from a manual clock that
 * moves only when told to. Both modes share one mutex-guarded state, with an atomic copy of the
 * mode flag so that system-clock reads skip the lock. Changes are made under the lock and
 * listeners are told after it is released. The thread's CPU time is also read here, independently
 * of the mode.
 */
#include "Foundation/ProcessClock.h"
#include "Foundation/ThreadCPUTime.h"

#include <atomic>
#include <ctime>
#include <chrono>
#include <map>
#include <mutex>
#include <vector>

namespace {

// Seconds between the Unix epoch and 2001-01-01 00:00:00 UTC.
constexpr double kReferenceDateOffset = 978307200.0;

struct ClockState {
    std::mutex mutex;
    bool manual = false;
    double manualMedia = 0;
    double manualAbsolute = 0;
    uint64_t nextToken = 1;
    std::map<uint64_t, ProcessClock::Listener> listeners;
};

ClockState& state() {
    // Built on first use, so it also works when called during static initialisation.
    static ClockState s;
    return s;
}

// Mirrors ClockState::manual and is stored while the mutex is held. Readers that see true check
// the locked flag again, since the mode may have changed in between.
std::atomic<bool> gManual{false};

void notifyListeners() {
    // Listeners run from a copy without the mutex, so they can read the clock or add and remove
    // listeners without deadlock. One removed meanwhile may still get this call.
    std::vector<ProcessClock::Listener> copy;
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        for (auto& [token, listener] : state().listeners) copy.push_back(listener);
    }
    for (auto& listener : copy) listener();
}

}  // namespace

double ProcessClock::mediaTime() {
    if (gManual.load(std::memory_order_acquire)) {
        std::lock_guard<std::mutex> lock(state().mutex);
        if (state().manual) return state().manualMedia;
    }
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

double ProcessClock::absoluteTime() {
    if (gManual.load(std::memory_order_acquire)) {
        std::lock_guard<std::mutex> lock(state().mutex);
        if (state().manual) return state().manualAbsolute;
    }
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count() - kReferenceDateOffset;
}

void ProcessClock::useManualClock(double mediaStart, double absoluteStart) {
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        state().manual = true;
        state().manualMedia = mediaStart;
        state().manualAbsolute = absoluteStart;
        gManual.store(true, std::memory_order_release);
    }
    notifyListeners();
}

void ProcessClock::useSystemClock() {
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        state().manual = false;
        gManual.store(false, std::memory_order_release);
    }
    notifyListeners();
}

bool ProcessClock::isManual() { return gManual.load(std::memory_order_acquire); }

bool ProcessClock::advance(double seconds) {
    // Written as a negation so that NaN is refused along with negative steps; zero passes and
    // still notifies.
    if (!(seconds >= 0)) return false;
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        if (!state().manual) return false;
        state().manualMedia += seconds;
        state().manualAbsolute += seconds;
    }
    notifyListeners();
    return true;
}

bool ProcessClock::advanceTo(double media) {
    double step;
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        if (!state().manual) return false;
        // With media time at 5, a target of 8 gives a step of 3, which advance() adds to both
        // times. An earlier target gives a negative step and returns false.
        step = media - state().manualMedia;
    }
    return advance(step);
}

uint64_t ProcessClock::addListener(Listener listener) {
    std::lock_guard<std::mutex> lock(state().mutex);
    // Tokens count up from 1, and the map calls listeners in that order.
    uint64_t token = state().nextToken++;
    state().listeners.emplace(token, std::move(listener));
    return token;
}

void ProcessClock::removeListener(uint64_t token) {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().listeners.erase(token);
}

double threadCPUTime() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}
