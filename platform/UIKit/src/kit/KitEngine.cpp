/*
 * Runs the view system's pending work from one place. Layers, timers and deferred functions queue
 * up in the shared Engine, and tick(), called by the ProcessClock listener the constructor adds,
 * works through them in that order. Ticks on other threads than the recorded UI thread return at
 * once, as do ticks made from inside a callback.
 */
#include "KitEngine.h"

#include <Foundation/ProcessClock.h>
#include <QuartzCore/CALayer.h>

#include <algorithm>
#include <limits>
#include <thread>

namespace kit {

namespace {
std::thread::id gUIThread;
bool gAdopted = false;
}  // namespace

Engine& Engine::shared() {
    static Engine* engine = new Engine();  // never destroyed: callbacks may run at exit
    return *engine;
}

Engine::Engine() {
    gUIThread = std::this_thread::get_id();
    ProcessClock::addListener([this] { tick(); });
}

bool Engine::isUIThread() const { return std::this_thread::get_id() == gUIThread; }

// Only the first call has an effect; later windows on other threads leave the UI thread as it is.
void Engine::adoptCurrentThreadAsUI() {
    if (gAdopted) return;
    gAdopted = true;
    gUIThread = std::this_thread::get_id();
}

void Engine::watchLayer(const std::shared_ptr<CALayer>& layer) {
    for (auto& w : layers_)
        if (w.lock() == layer) return;
    layers_.push_back(layer);
}

uint64_t Engine::scheduleTimer(double mediaTime, std::function<void()> fn) {
    uint64_t id = nextId_++;
    timers_.push_back({id, mediaTime, std::move(fn)});
    return id;
}

void Engine::cancelTimer(uint64_t id) {
    timers_.erase(std::remove_if(timers_.begin(), timers_.end(), [&](const Timer& t) { return t.id == id; }),
                  timers_.end());
}

void Engine::defer(std::function<void()> fn) { deferred_.push_back(std::move(fn)); }

bool Engine::hasWork() const { return !layers_.empty() || !timers_.empty() || !deferred_.empty(); }

// Deferred work gives 0, a time already past, so it counts as due at once. An animation counts by
// its begin time until it has started, then by its end time.
double Engine::nextDeadline() const {
    double next = std::numeric_limits<double>::infinity();
    for (auto& t : timers_) next = std::min(next, t.due);
    if (!deferred_.empty()) next = 0;
    for (auto& w : layers_)
        if (auto l = w.lock())
            for (auto& key : l->animationKeys())
                if (auto a = l->animationForKey(key)) {
                    next = std::min(next, a->hasStarted() ? a->endTime() : a->beginTime());
                }
    return next;
}

void Engine::tick() {
    if (ticking_ || !isUIThread()) return;
    ticking_ = true;
    // Callbacks may queue more work that is already due, so rounds repeat until one runs no timer
    // or deferred function. The limit of 16 keeps work that requeues itself from holding the tick
    // forever.
    for (int round = 0; round < 16; ++round) {
        bool did = false;
        double now = ProcessClock::mediaTime();
        // Iterates over a copy, because an animation callback may call watchLayer and grow layers_
        // during the loop.
        auto layers = layers_;
        for (auto& w : layers)
            if (auto l = w.lock()) l->updateAnimations(now);
        layers_.erase(std::remove_if(layers_.begin(), layers_.end(),
                                     [](const std::weak_ptr<CALayer>& w) {
                                         auto l = w.lock();
                                         return !l || !l->hasAnimations();
                                     }),
                      layers_.end());
        // Due timers leave timers_ before any of them runs, so a callback can schedule or cancel
        // without disturbing this loop.
        std::vector<Timer> due;
        for (auto it = timers_.begin(); it != timers_.end();) {
            if (it->due <= now) {
                due.push_back(std::move(*it));
                it = timers_.erase(it);
            } else {
                ++it;
            }
        }
        // Earliest first; timers with equal times keep the order they were scheduled in.
        std::stable_sort(due.begin(), due.end(), [](const Timer& a, const Timer& b) { return a.due < b.due; });
        for (auto& t : due) {
            t.fn();
            did = true;
        }
        // Functions deferred while these run land in the emptied list and wait for the next round.
        auto deferred = std::move(deferred_);
        deferred_.clear();
        for (auto& fn : deferred) {
            fn();
            did = true;
        }
        if (!did) break;
    }
    ticking_ = false;
}

}  // namespace kit
