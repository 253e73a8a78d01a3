#pragma once
// Display links: a callback on a run loop once per display frame. Frames lie
// on a grid of the display's refresh period on the ProcessClock's media time
// (60 Hz unless set otherwise); preferredFramesPerSecond picks every n-th
// frame. A link that falls behind fires once and resumes at the next frame.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

class NSRunLoop;

class CADisplayLink : public std::enable_shared_from_this<CADisplayLink> {
public:
    using Callback = std::function<void(CADisplayLink&)>;

    static std::shared_ptr<CADisplayLink> make(Callback callback);

    /// Starts firing on the run loop (which keeps the link until invalidate).
    /// A link runs on one run loop at a time.
    void addToRunLoop(const std::shared_ptr<NSRunLoop>& runLoop, const std::string& mode = "kCFRunLoopCommonModes");
    void removeFromRunLoop(const std::shared_ptr<NSRunLoop>& runLoop,
                           const std::string& mode = "kCFRunLoopCommonModes");
    /// Removes the link from its run loop for good and releases the callback.
    void invalidate();

    /// 0 (the default) means the display's rate.
    int preferredFramesPerSecond() const { return preferredFramesPerSecond_.load(); }
    void setPreferredFramesPerSecond(int fps);
    bool isPaused() const { return paused_.load(); }
    void setPaused(bool paused);

    /// Media time of the frame that last fired.
    double timestamp() const;
    /// The display's refresh period.
    double duration() const;
    /// Media time of the next frame the link will fire for.
    double targetTimestamp() const;

    /// The display's refresh rate, process-wide (60 by default).
    static int maximumFramesPerSecond();
    static void setMaximumFramesPerSecond(int fps);

    explicit CADisplayLink(Callback callback);

private:
    double frameInterval() const;
    double nextFrameAfter(double time) const;
    std::optional<double> fireFromRunLoop();
    void scheduleLocked();
    void unscheduleLocked();

    mutable std::mutex mutex_;
    Callback callback_;
    std::atomic<int> preferredFramesPerSecond_{0};
    std::atomic<bool> paused_{false};
    bool valid_ = true;
    std::weak_ptr<NSRunLoop> runLoop_;
    uint64_t scheduleId_ = 0;
    double timestamp_ = 0;
    double targetTimestamp_ = 0;
};
