/*
 * Gives each thread that asks for one a loop that fires timed sources, runs queued blocks and
 * tells observers about each phase. Other threads may schedule, enqueue or stop: those calls
 * change state under mutex_ and signal, which wakes the owner, the one thread checkOwner lets run
 * the loop. A turn fires due timers, then drains blocks; the longer runs repeat turns and sleep
 * when idle. Sources, blocks and observers are called with mutex_ released, so they can call back
 * into the loop. A waiting source sits in timers_ under (deadline, sequence), and keys_ maps its
 * id to that key.
 */
#include <Dispatch/NSRunLoop.h>

#include "DispatchInternal.h"

#include <Dispatch/NSThread.h>
#include <Dispatch/NSTimer.h>
#include <Foundation/NSException.h>
#include <Foundation/ProcessClock.h>

#include <chrono>
#include <cmath>
#include <vector>

#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Asks the kernel once per thread and keeps the answer, so later ownership checks make no system
// call.
uint64_t threadKey() {
    thread_local uint64_t key = static_cast<uint64_t>(syscall(SYS_gettid));
    return key;
}

// Keys of sources that are firing right now (not in the timer map).
constexpr double kFiring = -std::numeric_limits<double>::infinity();

}  // namespace

// Builds a loop in two steps, because the clock listener needs a weak_ptr and that exists only
// once a shared_ptr owns the loop.
struct RunLoopFactory {
    static std::shared_ptr<NSRunLoop> make(bool main) {
        std::shared_ptr<NSRunLoop> loop(new NSRunLoop(main));
        // The listener holds the loop weakly; a strong reference would keep the loop of a finished
        // thread alive and its destructor would never remove the listener.
        std::weak_ptr<NSRunLoop> weak = loop;
        loop->clockListener_ = ProcessClock::addListener([weak] {
            if (auto strong = weak.lock()) strong->wake();
        });
        // Only a secondary loop records its owner here. The main loop may be created from another
        // thread, so checkOwner asks NSThread instead.
        if (!main) loop->ownerThreadKey_ = threadKey();
        return loop;
    }
};

NSRunLoop::NSRunLoop(bool main) : main_(main) {}

NSRunLoop::~NSRunLoop() { ProcessClock::removeListener(clockListener_); }

std::shared_ptr<NSRunLoop> NSRunLoop::mainRunLoop() {
    // Never destroyed: worker threads may post to it during exit.
    static auto* loop = new std::shared_ptr<NSRunLoop>(RunLoopFactory::make(true));
    return *loop;
}

std::shared_ptr<NSRunLoop> NSRunLoop::currentRunLoop() {
    if (NSThread::isMainThread()) return mainRunLoop();
    // Created on the thread's first call and released when the thread ends, unless someone else
    // still holds a reference.
    thread_local std::shared_ptr<NSRunLoop> loop = RunLoopFactory::make(false);
    return loop;
}

void NSRunLoop::checkOwner() const {
    bool owner = main_ ? NSThread::isMainThread() : ownerThreadKey_ == threadKey();
    if (!owner) NSRaise(NSInternalInconsistencyException, "a run loop can only be run by its own thread");
}

void NSRunLoop::wake() {
    std::lock_guard<std::mutex> lock(mutex_);
    signalLocked();
}

// Needs mutex_ held. The counter lets sleepLocked tell a real wake from a spurious one, and
// interrupt covers a sleeper inside the event source, which cv_ cannot reach. Since interrupt runs
// under the lock, it must not call a method of this loop that takes mutex_.
void NSRunLoop::signalLocked() {
    ++wakeCount_;
    cv_.notify_all();
    if (eventSource_.interrupt) eventSource_.interrupt();
}

void NSRunLoop::setEventSource(EventSource source) {
    std::lock_guard<std::mutex> lock(mutex_);
    eventSource_ = std::move(source);
    // A sleeper waiting on cv_ wakes, so its next sleep goes through the new source.
    signalLocked();
}

// Called with the lock held and returns with it held again; the result says whether anything
// signalled during the sleep. deadline is media time in seconds, realLimit a steady-clock point,
// and the earlier one ends the wait.
bool NSRunLoop::sleepLocked(std::unique_lock<std::mutex>& lock, double deadline,
                            std::chrono::steady_clock::time_point realLimit) {
    using namespace std::chrono;
    uint64_t seen = wakeCount_;
    auto until = realLimit;
    // On the manual clock a deadline says nothing about real time, so it is left out and the clock
    // listener does the waking. An infinite deadline is left out because it cannot be converted to
    // a time_point.
    if (!ProcessClock::isManual() && !std::isinf(deadline)) {
        until = std::min(until,
                         steady_clock::time_point(duration_cast<steady_clock::duration>(duration<double>(deadline))));
    }
    bool forever = until == steady_clock::time_point::max();
    if (eventSource_.waitForEvents) {
        // Copied while locked, because setEventSource may replace the member during the unlocked
        // wait.
        auto waitForEvents = eventSource_.waitForEvents;
        double timeout =
            forever ? dispatch_detail::kForever : std::max(0.0, duration<double>(until - steady_clock::now()).count());
        lock.unlock();
        waitForEvents(timeout);
        lock.lock();
    } else {
        auto woken = [&] { return wakeCount_ != seen || stopRequested_; };
        if (forever) {
            cv_.wait(lock, woken);
        } else {
            cv_.wait_until(lock, until, woken);
        }
    }
    return wakeCount_ != seen;
}

// Files the source under (deadline, seq), so equal deadlines fire in the order they were
// scheduled. The returned seq stays the id for the source's whole life, even when a repeat gives
// it a new key.
uint64_t NSRunLoop::schedule(double deadline, FireFunction fire, const void* target, std::string selector) {
    std::lock_guard<std::mutex> lock(mutex_);
    uint64_t seq = nextSeq_++;
    Key key{deadline, seq};
    timers_.emplace(key, Entry{seq, std::move(fire), target, std::move(selector)});
    keys_.emplace(seq, key);
    signalLocked();
    return seq;
}

void NSRunLoop::unschedule(uint64_t id) {
    Entry removed;  // released after the lock: its captures may call back in
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = keys_.find(id);
        if (it == keys_.end()) return;
        // A firing source has already left timers_. Erasing its key is enough: fireDueTimers finds
        // the key gone afterwards and does not put the source back.
        if (it->second.first != kFiring) {
            auto entry = timers_.find(it->second);
            removed = std::move(entry->second);
            timers_.erase(entry);
        }
        keys_.erase(it);
    }
}

// A null selector matches every selector of the target, while a null target matches nothing. A
// source that is firing is not in timers_ and so is not touched.
void NSRunLoop::unscheduleTarget(const void* target, const std::string* selector) {
    std::vector<Entry> removed;
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = timers_.begin(); it != timers_.end();) {
        if (it->second.target == target && target && (!selector || it->second.selector == *selector)) {
            keys_.erase(it->second.id);
            removed.push_back(std::move(it->second));
            it = timers_.erase(it);
        } else {
            ++it;
        }
    }
    // `removed` is destroyed after the lock is released (declared first).
}

// The swapped-out containers are declared before the lock and so destroyed after its release,
// which lets destructors of captured objects call back into the loop.
void NSRunLoop::removeAllPendingWork() {
    std::map<Key, Entry> timers;
    std::deque<std::function<void()>> blocks;
    std::lock_guard<std::mutex> lock(mutex_);
    timers.swap(timers_);
    blocks.swap(blocks_);
    // Sources firing right now keep their key so they can finish cleanly.
    for (auto it = keys_.begin(); it != keys_.end();) {
        it = it->second.first == kFiring ? std::next(it) : keys_.erase(it);
    }
}

void NSRunLoop::enqueueMainQueueBlock(std::function<void()> block) {
    std::lock_guard<std::mutex> lock(mutex_);
    blocks_.push_back(std::move(block));
    signalLocked();
}

void NSRunLoop::performBlock(std::function<void()> block) {
    if (!block) return;
    enqueueMainQueueBlock(std::move(block));
}

void NSRunLoop::addTimer(const std::shared_ptr<NSTimer>& timer, const NSRunLoopMode&) {
    if (timer) timer->attach(shared_from_this());
}

// Gives the earliest deadline, which may already have passed, or nullopt when no source waits. A
// source that is firing does not count.
std::optional<double> NSRunLoop::nextDeadline() const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (timers_.empty()) return std::nullopt;
    return timers_.begin()->first.first;
}

bool NSRunLoop::isRunning() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return runDepth_ > 0;
}

void NSRunLoop::stop() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Without an active run the request is dropped; a flag left set would end the next run at
    // once.
    if (runDepth_ == 0) return;
    stopRequested_ = true;
    signalLocked();
}

// Fires what was due when the call began, one source at a time, and returns how many ran. The
// clock and nextSeq_ are both read once at the start, so a source that reschedules itself into the
// past cannot hold the turn forever.
size_t NSRunLoop::fireDueTimers() {
    size_t fired = 0;
    double now = ProcessClock::mediaTime() + dispatch_detail::kDueTolerance;
    uint64_t seqLimit;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        seqLimit = nextSeq_;
    }
    for (;;) {
        Entry entry;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            auto it = timers_.begin();
            // Sources scheduled during this turn wait for the next one.
            while (it != timers_.end() && it->first.first <= now && it->first.second >= seqLimit) ++it;
            if (it == timers_.end() || it->first.first > now) break;
            entry = std::move(it->second);
            // Marks the source as firing before the lock is released, so that unschedule does not
            // look for it in timers_.
            keys_[entry.id] = Key{kFiring, 0};
            timers_.erase(it);
        }
        std::optional<double> next;
        {
            // A source that throws is dropped, and the exception goes on to
            // the code that ran the loop.
            struct Cleanup {
                NSRunLoop* loop;
                uint64_t id;
                bool armed = true;
                ~Cleanup() {
                    if (!armed) return;
                    std::lock_guard<std::mutex> lock(loop->mutex_);
                    loop->keys_.erase(id);
                }
            } cleanup{this, entry.id};
            // Runs without the lock. The result is the next deadline, or nullopt when the source
            // is finished.
            next = entry.fire();
            cleanup.armed = false;
        }
        ++fired;
        std::lock_guard<std::mutex> lock(mutex_);
        auto key = keys_.find(entry.id);
        if (key == keys_.end()) continue;  // unscheduled while firing
        if (!next) {
            keys_.erase(key);
            continue;
        }
        // The key gets a fresh sequence number, at or above seqLimit, so a repeat waits for the
        // next turn even if it is due already. The id in keys_ stays the same.
        Key newKey{*next, nextSeq_++};
        key->second = newKey;
        timers_.emplace(newKey, std::move(entry));
    }
    return fired;
}

// Runs at most as many blocks as were queued at the start; blocks queued by those blocks wait for
// the next turn, so timers get their chance in between.
size_t NSRunLoop::drainBlocks() {
    size_t count;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        count = blocks_.size();
    }
    size_t ran = 0;
    for (; ran < count; ++ran) {
        std::function<void()> block;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // A block may have cleared the queue or run the loop itself, leaving fewer blocks than
            // were counted.
            if (blocks_.empty()) break;
            block = std::move(blocks_.front());
            blocks_.pop_front();
        }
        if (main_) {
            // Makes the main queue the current queue of this thread while the block runs.
            dispatch_detail::QueueFrame frame(dispatch_get_main_queue().get());
            block();
        } else {
            block();
        }
    }
    return ran;
}

uint64_t NSRunLoop::addObserver(unsigned activities, ActivityObserver observer) {
    std::lock_guard<std::mutex> lock(mutex_);
    uint64_t token = nextObserverToken_++;
    // The callback is shared so that notifyObservers can keep it alive while calling it without
    // the lock.
    observers_.emplace(token, Observer{activities, std::make_shared<ActivityObserver>(std::move(observer))});
    return token;
}

void NSRunLoop::removeObserver(uint64_t token) {
    // Declared before the lock, so the last reference to the callback is dropped after the unlock.
    std::shared_ptr<ActivityObserver> removed;
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = observers_.find(token);
    if (it == observers_.end()) return;
    removed = std::move(it->second.callback);
    observers_.erase(it);
}

// Collects the matching callbacks first and calls them unlocked, so an observer may add or remove
// observers. One removed during this pass can still be called once.
void NSRunLoop::notifyObservers(NSRunLoopActivity activity) {
    std::vector<std::shared_ptr<ActivityObserver>> callbacks;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto& [token, observer] : observers_) {
            if (observer.activities & activity) callbacks.push_back(observer.callback);
        }
    }
    for (auto& callback : callbacks) (*callback)(activity);
}

// One pass of the loop. Callers that never announce a sleep themselves pass true to get the
// before-waiting notice after every turn; runLimited passes false and sends it only when idle.
size_t NSRunLoop::turn(bool endsBeforeWaiting) {
    notifyObservers(kNSRunLoopBeforeTimers);
    size_t ran = fireDueTimers();
    notifyObservers(kNSRunLoopBeforeSources);
    ran += drainBlocks();
    if (endsBeforeWaiting) notifyObservers(kNSRunLoopBeforeWaiting);
    return ran;
}

// Does not raise runDepth_, so on its own it does not count as running and stop() has no effect on
// it.
size_t NSRunLoop::runOnce() {
    checkOwner();
    notifyObservers(kNSRunLoopEntry);
    size_t ran = turn(true);
    notifyObservers(kNSRunLoopExit);
    return ran;
}

size_t NSRunLoop::runUntilIdle() {
    checkOwner();
    notifyObservers(kNSRunLoopEntry);
    size_t total = 0;
    for (;;) {
        size_t ran = turn(true);
        total += ran;
        // Only a turn that ran nothing ends the loop, since work may have queued more work.
        if (ran == 0) break;
    }
    notifyObservers(kNSRunLoopExit);
    return total;
}

// Moves the clock from deadline to deadline rather than in one jump, so each source sees its own
// time. From 0 with 10 seconds and a timer repeating every 3, the clock stops at 3, 6, 9 and then
// 10. Negative seconds count as zero.
size_t NSRunLoop::advanceClockAndRun(double seconds) {
    checkOwner();
    if (!ProcessClock::isManual()) {
        NSRaise(NSInternalInconsistencyException, "advanceClockAndRun needs the manual clock");
    }
    double target = ProcessClock::mediaTime() + std::max(0.0, seconds);
    size_t total = runUntilIdle();
    for (;;) {
        auto next = nextDeadline();
        if (!next || *next > target) break;
        // A deadline may already be in the past, and the clock must not be moved back to it.
        if (*next > ProcessClock::mediaTime()) ProcessClock::advanceTo(*next);
        total += runUntilIdle();
    }
    if (target > ProcessClock::mediaTime()) ProcessClock::advanceTo(target);
    return total + runUntilIdle();
}

// One active run of a loop: counted (stop() ends the innermost) and shown to
// observers as entry and exit.
struct NSRunLoop::ActiveRun {
    NSRunLoop& loop;
    explicit ActiveRun(NSRunLoop& l) : loop(l) {
        {
            std::lock_guard<std::mutex> lock(loop.mutex_);
            ++loop.runDepth_;
        }
        // Sent after the unlock, because notifyObservers takes mutex_ itself.
        loop.notifyObservers(kNSRunLoopEntry);
    }
    ~ActiveRun() {
        {
            std::lock_guard<std::mutex> lock(loop.mutex_);
            --loop.runDepth_;
        }
        loop.notifyObservers(kNSRunLoopExit);
    }
};

// Returns true when the media-time limit is reached and false when stopped. A limit that has
// already passed returns before any turn is run.
bool NSRunLoop::runLimited(double limit) {
    checkOwner();
    ActiveRun active(*this);
    bool idle = false;
    for (;;) {
        if (idle) {
            // Observers may queue work here, so readiness is worked out only afterwards, under the
            // lock.
            notifyObservers(kNSRunLoopBeforeWaiting);
        }
        std::unique_lock<std::mutex> lock(mutex_);
        if (idle) {
            // Sleep until new work, a stop, the next deadline or the limit.
            idle = false;
            double deadline = limit;
            if (!timers_.empty()) deadline = std::min(deadline, timers_.begin()->first.first);
            // A signal sent before this point would not end the sleep, as sleepLocked counts only
            // later ones; the state itself has to be checked under the lock.
            bool ready = stopRequested_ || !blocks_.empty() ||
                         ProcessClock::mediaTime() + dispatch_detail::kDueTolerance >= deadline;
            if (!ready) {
                sleepLocked(lock, deadline, std::chrono::steady_clock::time_point::max());
                lock.unlock();
                notifyObservers(kNSRunLoopAfterWaiting);
                lock.lock();
            }
        }
        if (stopRequested_) {
            // Clearing the flag makes one stop end one run: with nested runs the outer one goes
            // on.
            stopRequested_ = false;
            return false;
        }
        if (ProcessClock::mediaTime() + dispatch_detail::kDueTolerance >= limit) return true;
        lock.unlock();
        size_t ran = turn(false);
        lock.lock();
        // Catches a stop made by a timer, block or observer during the turn, before the loop can
        // go to sleep.
        if (stopRequested_) {
            stopRequested_ = false;
            return false;
        }
        double now = ProcessClock::mediaTime() + dispatch_detail::kDueTolerance;
        bool due = !timers_.empty() && timers_.begin()->first.first <= now;
        // Sources scheduled during this turn may be due already, so an empty turn alone does not
        // justify sleeping.
        idle = ran == 0 && blocks_.empty() && !due;
        if (now >= limit) return true;
    }
}

namespace {
constexpr std::chrono::milliseconds kConditionRecheck{2};
}  // namespace

// realTimeLimit is in real seconds, whatever clock the loop uses. At least one turn runs and the
// condition is tested after it, even with a limit of zero. The condition is called without the
// lock and so may use the loop.
bool NSRunLoop::runUntilCondition(const std::function<bool()>& condition, double realTimeLimit) {
    checkOwner();
    using namespace std::chrono;
    auto giveUp = steady_clock::now() + duration_cast<steady_clock::duration>(duration<double>(realTimeLimit));
    ActiveRun active(*this);
    for (;;) {
        size_t ran = turn(true);
        if (condition()) return true;
        std::unique_lock<std::mutex> lock(mutex_);
        if (stopRequested_) {
            stopRequested_ = false;
            return false;
        }
        double now = ProcessClock::mediaTime() + dispatch_detail::kDueTolerance;
        bool due = !timers_.empty() && timers_.begin()->first.first <= now;
        if (ran > 0 || due || !blocks_.empty()) continue;
        double deadline = timers_.empty() ? dispatch_detail::kForever : timers_.begin()->first.first;
        // The condition may turn on work finished on another thread that delivers
        // nothing to this loop (a counter, a file): look again every few milliseconds
        // rather than sleeping until the limit.
        auto slice = std::min(giveUp, steady_clock::now() + kConditionRecheck);
        bool woken = sleepLocked(lock, deadline, slice);
        // A signal at the last moment still gets one more turn, so work that has just arrived can
        // make the condition true.
        if (!woken && steady_clock::now() >= giveUp) {
            lock.unlock();
            return condition();
        }
    }
}

void NSRunLoop::run() { runLimited(dispatch_detail::kForever); }

bool NSRunLoop::runUntil(double mediaTime) { return runLimited(mediaTime); }

bool NSRunLoop::runUntilDate(double absoluteTime) {
    // Moves the date onto the media clock by its distance from now: with media time 20 and
    // absolute time 1000, the date 1005 becomes 25.
    double limit = ProcessClock::mediaTime() + (absoluteTime - ProcessClock::absoluteTime());
    return runLimited(limit);
}

// ---------------------------------------------------------------------------

void performAfterDelay(const void* target, const std::string& selector, std::function<void()> block, double delay) {
    if (!block) return;
    double deadline = ProcessClock::mediaTime() + std::max(0.0, delay);
    NSRunLoop::currentRunLoop()->schedule(
        deadline,
        [block = std::move(block)]() -> std::optional<double> {
            block();
            // No next deadline means the source fires once.
            return std::nullopt;
        },
        target, selector);
}

void performAfterDelay(const void* target, std::function<void()> block, double delay) {
    performAfterDelay(target, std::string(), std::move(block), delay);
}

// Searches only the calling thread's loop, so it must be called on the thread that made the
// request.
void cancelPreviousPerformRequestsWithTarget(const void* target) {
    NSRunLoop::currentRunLoop()->unscheduleTarget(target, nullptr);
}

void cancelPreviousPerformRequestsWithTarget(const void* target, const std::string& selector) {
    NSRunLoop::currentRunLoop()->unscheduleTarget(target, &selector);
}
