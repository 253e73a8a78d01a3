#pragma once
// Interpolation: moves one number from `from` to `to` over `duration` seconds of
// absolute time along one of eleven easing curves (linear, sine, quadratic,
// cubic, quartic, quintic, exponential, circular, back, elastic, bounce), each
// eased in (0), out (1) or in-out (any other value). A new object counts as
// finished until reset() starts a motion at the process clock's current time.

#include <CoreGraphics/CGColor.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

class Interpolation {
public:
    using TimeFunction = std::function<double(double)>;
    /// The curves, by their numbers.
    enum Curve : int64_t {
        kLinear = 0,
        kSine = 1,
        kQuadratic = 2,
        kCubic = 3,
        kQuartic = 4,
        kQuintic = 5,
        kExponential = 6,
        kCircular = 7,
        kBack = 8,
        kElastic = 9,
        kBounce = 10,
    };
    /// Where a curve eases; any number other than 0 and 1 eases both ends.
    enum Easing : int64_t { kEaseIn = 0, kEaseOut = 1, kEaseInOut = 2 };

    Interpolation(int64_t type, int64_t easing, double from, double to, double duration);
    static std::shared_ptr<Interpolation> make(int64_t type, int64_t easing, double from, double to, double duration) {
        return std::make_shared<Interpolation>(type, easing, from, to, duration);
    }

    /// The curve of a type and easing; a type outside 0-10 gives the linear curve.
    static TimeFunction interpolationFuncForType(int64_t type, int64_t easing);

    /// from + f(u)·(to − from), u the clamped progress at absolute time t; `to` while inactive.
    /// A duration of 0 (or less) counts as already complete.
    double interpolateWithTime(double t);
    bool isDone() const { return lastTime_ >= startTime_ + duration_; }
    /// Starts the motion now (ProcessClock::absoluteTime()).
    void reset();
    /// a + v·(b − a), v the interpolated value at lastTime.
    double interpolateFromValue(double a, double b);
    /// Blend of two colours by the interpolated value at lastTime (grey colours expand to RGB).
    CGColorRef interpolateFromColor(const CGColorRef& p, const CGColorRef& q);

    double startTime() const { return startTime_; }
    void setStartTime(double v) { startTime_ = v; }
    double duration() const { return duration_; }
    void setDuration(double v) { duration_ = v; }
    double from() const { return from_; }
    void setFrom(double v) { from_ = v; }
    double to() const { return to_; }
    void setTo(double v) { to_ = v; }
    double isActive() const { return isActive_; }
    void setIsActive(double v) { isActive_ = v; }
    double lastTime() const { return lastTime_; }
    void setLastTime(double v) { lastTime_ = v; }
    TimeFunction timeFunc() const;
    void setTimeFunc(TimeFunction f);

private:
    double startTime_ = 0;
    double duration_;
    double from_;
    double to_;
    double isActive_ = 1;
    double lastTime_ = 100000;
    mutable std::mutex funcMutex_;
    TimeFunction timeFunc_;
};
