#pragma once
// Timing shared by animations: begin time, duration, speed, offset, repeats,
// autoreverse and fill mode, read against the process clock.

#include <memory>
#include <string>

/// The process's media time in seconds (the process clock).
double CACurrentMediaTime();

extern const std::string kCAFillModeRemoved;
extern const std::string kCAFillModeForwards;
extern const std::string kCAFillModeBackwards;
extern const std::string kCAFillModeBoth;

extern const std::string kCAMediaTimingFunctionLinear;
extern const std::string kCAMediaTimingFunctionEaseIn;
extern const std::string kCAMediaTimingFunctionEaseOut;
extern const std::string kCAMediaTimingFunctionEaseInEaseOut;
extern const std::string kCAMediaTimingFunctionDefault;

/// A cubic Bézier from (0,0) to (1,1) with two control points.
class CAMediaTimingFunction {
public:
    /// nullptr for an unknown name.
    static std::shared_ptr<CAMediaTimingFunction> functionWithName(const std::string& name);
    static std::shared_ptr<CAMediaTimingFunction> functionWithControlPoints(float c1x, float c1y, float c2x, float c2y);
    CAMediaTimingFunction(double c1x, double c1y, double c2x, double c2y)
        : c1x_(c1x), c1y_(c1y), c2x_(c2x), c2y_(c2y) {}
    /// The eased progress for linear progress t (clamped to 0…1).
    double evaluate(double t) const;
    void getControlPointAtIndex(int index, float values[2]) const;

private:
    double c1x_, c1y_, c2x_, c2y_;
};
using CAMediaTimingFunctionRef = std::shared_ptr<CAMediaTimingFunction>;

/// The timing properties animations share.
class CAMediaTiming {
public:
    virtual ~CAMediaTiming() = default;
    double beginTime() const { return beginTime_; }
    void setBeginTime(double t) { beginTime_ = t; }
    double duration() const { return duration_; }
    void setDuration(double d) { duration_ = d; }
    float speed() const { return speed_; }
    void setSpeed(float s) { speed_ = s; }
    double timeOffset() const { return timeOffset_; }
    void setTimeOffset(double t) { timeOffset_ = t; }
    float repeatCount() const { return repeatCount_; }
    void setRepeatCount(float n) { repeatCount_ = n; }
    double repeatDuration() const { return repeatDuration_; }
    void setRepeatDuration(double d) { repeatDuration_ = d; }
    bool autoreverses() const { return autoreverses_; }
    void setAutoreverses(bool a) { autoreverses_ = a; }
    const std::string& fillMode() const { return fillMode_; }
    void setFillMode(const std::string& m) { fillMode_ = m; }

protected:
    double beginTime_ = 0, duration_ = 0, timeOffset_ = 0, repeatDuration_ = 0;
    float speed_ = 1, repeatCount_ = 0;
    bool autoreverses_ = false;
    std::string fillMode_ = kCAFillModeRemoved;
};
