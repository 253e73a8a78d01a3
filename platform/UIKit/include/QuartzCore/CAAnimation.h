#pragma once
// Layer animations: basic (from/to/by), keyframe, group and transition. An
// animation added to a layer is copied; its values are read against the
// process clock whenever the presentation layer is asked for, so a test that
// advances the manual clock sees the value at that moment.

#include <QuartzCore/CAMediaTiming.h>
#include <QuartzCore/CAValue.h>

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class CALayer;
class CAAnimation;

class CAAnimationDelegate {
public:
    virtual ~CAAnimationDelegate() = default;
    virtual void animationDidStart(CAAnimation*) {}
    virtual void animationDidStop(CAAnimation*, bool /*finished*/) {}
};

class CAAnimation : public CAMediaTiming, public std::enable_shared_from_this<CAAnimation> {
public:
    static std::shared_ptr<CAAnimation> animation() { return std::make_shared<CAAnimation>(); }
    virtual std::shared_ptr<CAAnimation> copy() const { return std::make_shared<CAAnimation>(*this); }

    CAMediaTimingFunctionRef timingFunction() const { return timingFunction_; }
    void setTimingFunction(CAMediaTimingFunctionRef f) { timingFunction_ = std::move(f); }
    bool isRemovedOnCompletion() const { return removedOnCompletion_; }
    void setRemovedOnCompletion(bool r) { removedOnCompletion_ = r; }
    /// The delegate is retained by the animation, as on the platform.
    std::shared_ptr<CAAnimationDelegate> delegate() const { return delegate_; }
    void setDelegate(std::shared_ptr<CAAnimationDelegate> d) { delegate_ = std::move(d); }
    /// Block forms of the delegate calls (used by view animation blocks).
    void setDidStartHandler(std::function<void(CAAnimation*)> h) { didStart_ = std::move(h); }
    void setDidStopHandler(std::function<void(CAAnimation*, bool)> h) { didStop_ = std::move(h); }

    /// Key-value storage for values a caller attaches (e.g. a "name").
    void setValue(std::any value, const std::string& key) { values_[key] = std::move(value); }
    std::any valueForKey(const std::string& key) const;

    // --- timing evaluation (used by layers and the compositor) ---
    /// The duration used for timing: 0 means 0.25 s.
    double effectiveDuration() const { return duration_ > 0 ? duration_ : 0.25; }
    /// Total active time in the parent's time (inf when repeating forever).
    double activeDuration() const;
    /// The time within one iteration (0…effectiveDuration) at parent time t,
    /// or nothing when the animation has no effect then (not started without
    /// a backwards fill, or over without a forwards fill).
    std::optional<double> iterationTime(double parentTime) const;
    /// Eased progress 0…1 at parent time t.
    std::optional<double> progress(double parentTime) const;
    /// The parent time at which the animation stops being active.
    double endTime() const { return beginTime_ + activeDuration(); }

    /// Applies the animated value to a presentation layer. `parentTime` is in
    /// the animation's parent's time base.
    virtual void applyTo(CALayer& presentation, double parentTime) const;

    // Engine hooks.
    void notifyDidStart();
    void notifyDidStop(bool finished);
    bool hasStarted() const { return started_; }

protected:
    CAMediaTimingFunctionRef timingFunction_;
    bool removedOnCompletion_ = true;
    std::shared_ptr<CAAnimationDelegate> delegate_;
    std::function<void(CAAnimation*)> didStart_;
    std::function<void(CAAnimation*, bool)> didStop_;
    std::map<std::string, std::any> values_;
    bool started_ = false, stopped_ = false;
};
using CAAnimationRef = std::shared_ptr<CAAnimation>;

class CAPropertyAnimation : public CAAnimation {
public:
    static std::shared_ptr<CAPropertyAnimation> animationWithKeyPath(const std::string& keyPath);
    std::shared_ptr<CAAnimation> copy() const override { return std::make_shared<CAPropertyAnimation>(*this); }
    const std::string& keyPath() const { return keyPath_; }
    void setKeyPath(const std::string& k) { keyPath_ = k; }
    bool isAdditive() const { return additive_; }
    void setAdditive(bool a) { additive_ = a; }
    bool isCumulative() const { return cumulative_; }
    void setCumulative(bool c) { cumulative_ = c; }

protected:
    std::string keyPath_;
    bool additive_ = false, cumulative_ = false;
};

class CABasicAnimation : public CAPropertyAnimation {
public:
    static std::shared_ptr<CABasicAnimation> animationWithKeyPath(const std::string& keyPath);
    std::shared_ptr<CAAnimation> copy() const override { return std::make_shared<CABasicAnimation>(*this); }
    const CAValue& fromValue() const { return from_; }
    void setFromValue(CAValue v) { from_ = std::move(v); }
    const CAValue& toValue() const { return to_; }
    void setToValue(CAValue v) { to_ = std::move(v); }
    const CAValue& byValue() const { return by_; }
    void setByValue(CAValue v) { by_ = std::move(v); }
    /// The value at eased progress p, given the layer's current value.
    CAValue valueAt(double p, const CAValue& current) const;
    void applyTo(CALayer& presentation, double parentTime) const override;

private:
    CAValue from_, to_, by_;
};

extern const std::string kCAAnimationLinear;
extern const std::string kCAAnimationDiscrete;
extern const std::string kCAAnimationPaced;

class CAKeyframeAnimation : public CAPropertyAnimation {
public:
    static std::shared_ptr<CAKeyframeAnimation> animationWithKeyPath(const std::string& keyPath);
    std::shared_ptr<CAAnimation> copy() const override { return std::make_shared<CAKeyframeAnimation>(*this); }
    const std::vector<CAValue>& values() const { return values_; }
    void setValues(std::vector<CAValue> v) { values_ = std::move(v); }
    /// Times 0…1 of the values; empty spaces them evenly.
    const std::vector<double>& keyTimes() const { return keyTimes_; }
    void setKeyTimes(std::vector<double> t) { keyTimes_ = std::move(t); }
    /// One per segment (values − 1), applied within each segment.
    void setTimingFunctions(std::vector<CAMediaTimingFunctionRef> f) { timingFunctions_ = std::move(f); }
    const std::string& calculationMode() const { return calculationMode_; }
    void setCalculationMode(const std::string& m) { calculationMode_ = m; }
    /// For point properties: the points are taken from the path's vertices.
    void setPath(CGPathRef path) { path_ = std::move(path); }
    CGPathRef path() const { return path_; }
    CAValue valueAt(double p) const;
    void applyTo(CALayer& presentation, double parentTime) const override;

private:
    std::vector<CAValue> values_;
    std::vector<double> keyTimes_;
    std::vector<CAMediaTimingFunctionRef> timingFunctions_;
    std::string calculationMode_ = kCAAnimationLinear;
    CGPathRef path_;
};

class CAAnimationGroup : public CAAnimation {
public:
    static std::shared_ptr<CAAnimationGroup> animation() { return std::make_shared<CAAnimationGroup>(); }
    std::shared_ptr<CAAnimation> copy() const override;
    const std::vector<CAAnimationRef>& animations() const { return animations_; }
    void setAnimations(std::vector<CAAnimationRef> a) { animations_ = std::move(a); }
    void applyTo(CALayer& presentation, double parentTime) const override;

private:
    std::vector<CAAnimationRef> animations_;
};

extern const std::string kCATransitionFade;
extern const std::string kCATransitionMoveIn;
extern const std::string kCATransitionPush;
extern const std::string kCATransitionReveal;
extern const std::string kCATransitionFromRight;
extern const std::string kCATransitionFromLeft;
extern const std::string kCATransitionFromTop;
extern const std::string kCATransitionFromBottom;

/// A transition between the layer's look before and after a change. The
/// layer's rendering is captured when the transition is added; the
/// compositor blends that snapshot with the live layer.
class CATransition : public CAAnimation {
public:
    static std::shared_ptr<CATransition> animation() { return std::make_shared<CATransition>(); }
    std::shared_ptr<CAAnimation> copy() const override { return std::make_shared<CATransition>(*this); }
    const std::string& type() const { return type_; }
    void setType(const std::string& t) { type_ = t; }
    const std::string& subtype() const { return subtype_; }
    void setSubtype(const std::string& s) { subtype_ = s; }
    void applyTo(CALayer&, double) const override {}
    /// The snapshot (compositor-owned, opaque here).
    std::shared_ptr<void> snapshot;

private:
    std::string type_ = kCATransitionFade, subtype_;
};
