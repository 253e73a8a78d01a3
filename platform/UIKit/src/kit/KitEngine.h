#pragma once
// The heartbeat of the view system. Each tick (after every manual clock
// advance, every frame of the window host, and CATransaction::flush) fires
// the callbacks of animations that started or stopped, due UI timers (long
// press, multi-tap windows, scroll deceleration) and deferred completions.
// Ticks run only on the UI thread: the thread of the first window (or,
// before any window, the first thread that used the engine).

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class CALayer;

namespace kit {

class Engine {
public:
    static Engine& shared();
    /// A layer that holds animations; the engine keeps a weak reference.
    void watchLayer(const std::shared_ptr<CALayer>& layer);
    /// Runs `fn` at the first tick at or after mediaTime; returns an id.
    uint64_t scheduleTimer(double mediaTime, std::function<void()> fn);
    void cancelTimer(uint64_t id);
    /// Runs `fn` at the next tick.
    void defer(std::function<void()> fn);
    void tick();
    bool isUIThread() const;
    /// The thread that makes the first window is the UI thread, whoever
    /// used the engine before.
    void adoptCurrentThreadAsUI();
    /// Earliest pending deadline (timers, animation ends), or +inf.
    double nextDeadline() const;
    bool hasWork() const;

private:
    Engine();
    struct Timer {
        uint64_t id;
        double due;
        std::function<void()> fn;
    };
    std::vector<std::weak_ptr<CALayer>> layers_;
    std::vector<Timer> timers_;
    std::vector<std::function<void()>> deferred_;
    uint64_t nextId_ = 1;
    bool ticking_ = false;
};

}  // namespace kit
