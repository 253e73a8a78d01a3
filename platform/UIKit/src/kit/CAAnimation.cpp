/*
 * Turns a parent time into values on a layer. iterationTime() places the time within one pass of
 * the animation, progress() scales that to 0…1 and eases it, and the basic and keyframe applyTo()
 * interpolate a value and write it to the layer's key path. A group hands its own iteration time
 * to its children as their parent time. An empty optional along this path means the animation has
 * no effect at that moment, so the layer is left alone. Start and stop notifications are each
 * delivered at most once.
 */
#include <QuartzCore/CAAnimation.h>
#include <QuartzCore/CALayer.h>
#include <QuartzCore/CATransaction.h>

#include <Foundation/ProcessClock.h>

#include <algorithm>
#include <cmath>
#include <limits>

const std::string kCAFillModeRemoved = "removed";
const std::string kCAFillModeForwards = "forwards";
const std::string kCAFillModeBackwards = "backwards";
const std::string kCAFillModeBoth = "both";
const std::string kCAMediaTimingFunctionLinear = "linear";
const std::string kCAMediaTimingFunctionEaseIn = "easeIn";
const std::string kCAMediaTimingFunctionEaseOut = "easeOut";
const std::string kCAMediaTimingFunctionEaseInEaseOut = "easeInEaseOut";
const std::string kCAMediaTimingFunctionDefault = "default";
const std::string kCAAnimationLinear = "linear";
const std::string kCAAnimationDiscrete = "discrete";
const std::string kCAAnimationPaced = "paced";
const std::string kCATransitionFade = "fade";
const std::string kCATransitionMoveIn = "moveIn";
const std::string kCATransitionPush = "push";
const std::string kCATransitionReveal = "reveal";
const std::string kCATransitionFromRight = "fromRight";
const std::string kCATransitionFromLeft = "fromLeft";
const std::string kCATransitionFromTop = "fromTop";
const std::string kCATransitionFromBottom = "fromBottom";

double CACurrentMediaTime() { return ProcessClock::mediaTime(); }

// ---- timing functions ----

std::shared_ptr<CAMediaTimingFunction> CAMediaTimingFunction::functionWithName(const std::string& name) {
    if (name == kCAMediaTimingFunctionLinear) return std::make_shared<CAMediaTimingFunction>(0, 0, 1, 1);
    if (name == kCAMediaTimingFunctionEaseIn) return std::make_shared<CAMediaTimingFunction>(0.42, 0, 1, 1);
    if (name == kCAMediaTimingFunctionEaseOut) return std::make_shared<CAMediaTimingFunction>(0, 0, 0.58, 1);
    if (name == kCAMediaTimingFunctionEaseInEaseOut) return std::make_shared<CAMediaTimingFunction>(0.42, 0, 0.58, 1);
    if (name == kCAMediaTimingFunctionDefault) return std::make_shared<CAMediaTimingFunction>(0.25, 0.1, 0.25, 1);
    // An unknown name gives null; progress() treats a missing function as linear.
    return nullptr;
}

std::shared_ptr<CAMediaTimingFunction> CAMediaTimingFunction::functionWithControlPoints(float c1x, float c1y, float c2x,
                                                                                        float c2y) {
    return std::make_shared<CAMediaTimingFunction>(c1x, c1y, c2x, c2y);
}

void CAMediaTimingFunction::getControlPointAtIndex(int index, float values[2]) const {
    static const double none[2] = {0, 0};
    // The curve's fixed end points count as indices 0 and 3. Indices outside the range are
    // clamped, so -1 reads (0, 0) and 7 reads (1, 1).
    const double pts[4][2] = {{none[0], none[1]}, {c1x_, c1y_}, {c2x_, c2y_}, {1, 1}};
    int i = std::clamp(index, 0, 3);
    values[0] = float(pts[i][0]);
    values[1] = float(pts[i][1]);
}

// Eases x by finding the curve parameter t whose horizontal position is x, then returning the
// height there. With ease-in-ease-out, x = 0.5 is met at t = 0.5 at once and gives 0.5.
double CAMediaTimingFunction::evaluate(double x) const {
    x = std::clamp(x, 0.0, 1.0);
    auto bez = [](double t, double p1, double p2) {
        double u = 1 - t;
        return 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t;
    };
    // Solve bezX(t) = x by bisection (monotone for control x in 0…1).
    double lo = 0, hi = 1, t = x;
    // The cap bounds the work when the tolerance is not reached; by then the bracket has shrunk
    // far below it.
    for (int i = 0; i < 60; ++i) {
        double v = bez(t, c1x_, c2x_);
        if (std::fabs(v - x) < 1e-9) break;
        if (v < x)
            lo = t;
        else
            hi = t;
        t = (lo + hi) / 2;
    }
    return bez(t, c1y_, c2y_);
}

// ---- CAAnimation ----

std::any CAAnimation::valueForKey(const std::string& key) const {
    auto it = values_.find(key);
    return it == values_.end() ? std::any() : it->second;
}

namespace {
// Active length in the animation's own time, before speed is applied. A positive repeatDuration
// overrides the count, and a count of zero or less means one pass. Duration 2 with autoreverse and
// count 3 gives 2 × 2 × 3 = 12, which activeDuration() turns into 6 at speed 2.
double localActiveDuration(const CAAnimation& a) {
    double d = a.effectiveDuration();
    double iter = d * (a.autoreverses() ? 2 : 1);
    if (a.repeatDuration() > 0) return a.repeatDuration();
    float rc = a.repeatCount();
    if (std::isinf(rc) || rc >= std::numeric_limits<float>::max()) return std::numeric_limits<double>::infinity();
    return iter * (rc > 0 ? rc : 1);
}
}  // namespace

double CAAnimation::activeDuration() const {
    // At speed 0 local time stands still, so the end is never reached; this also avoids dividing
    // by zero.
    if (speed_ == 0) return std::numeric_limits<double>::infinity();
    return localActiveDuration(*this) / std::fabs(speed_);
}

// Position within the forward pass, from 0 to the duration, or nothing when the time lies outside
// the active span and the fill mode does not cover that side.
std::optional<double> CAAnimation::iterationTime(double parentTime) const {
    double d = effectiveDuration();
    double iterDur = d * (autoreverses_ ? 2 : 1);
    double localActive = localActiveDuration(*this);
    // With begin 10, speed 2 and offset 0.5, parent time 11 becomes local time 2.5.
    double local = (parentTime - beginTime_) * speed_ + timeOffset_;
    bool fillsBackwards = fillMode_ == kCAFillModeBackwards || fillMode_ == kCAFillModeBoth;
    bool fillsForwards = fillMode_ == kCAFillModeForwards || fillMode_ == kCAFillModeBoth;
    double r;
    if (local < 0) {
        if (!fillsBackwards) return std::nullopt;
        r = 0;
    } else if (local >= localActive) {
        if (!fillsForwards) return std::nullopt;
        r = std::fmod(localActive, iterDur);
        // After a whole number of passes the remainder is 0, which would jump back to the start;
        // the full pass length holds the end instead. With autoreverse the next step folds that to
        // 0, as the last pass did end at the start.
        if (r == 0) r = iterDur;
    } else {
        r = std::fmod(local, iterDur);
    }
    // Folds the return half back: with duration 2, a position of 3 in the 4-long round trip reads
    // as 1.
    if (autoreverses_ && r > d) r = iterDur - r;
    return std::clamp(r, 0.0, d);
}

std::optional<double> CAAnimation::progress(double parentTime) const {
    auto t = iterationTime(parentTime);
    if (!t) return std::nullopt;
    double p = *t / effectiveDuration();
    return timingFunction_ ? timingFunction_->evaluate(p) : p;
}

// A plain animation changes nothing; the basic, keyframe and group classes supply their own
// version.
void CAAnimation::applyTo(CALayer&, double) const {}

void CAAnimation::notifyDidStart() {
    if (started_) return;
    started_ = true;
    if (delegate_) delegate_->animationDidStart(this);
    if (didStart_) didStart_(this);
}

void CAAnimation::notifyDidStop(bool finished) {
    if (stopped_) return;
    stopped_ = true;
    // Keeps a late notifyDidStart() from reporting a start after the stop.
    started_ = true;
    auto self = shared_from_this();  // the callbacks may drop the last owner
    if (delegate_) delegate_->animationDidStop(this, finished);
    if (didStop_) didStop_(this, finished);
    CATransaction::animationStopped(this);
}

// ---- property animations ----

std::shared_ptr<CAPropertyAnimation> CAPropertyAnimation::animationWithKeyPath(const std::string& keyPath) {
    auto a = std::make_shared<CAPropertyAnimation>();
    a->setKeyPath(keyPath);
    return a;
}

std::shared_ptr<CABasicAnimation> CABasicAnimation::animationWithKeyPath(const std::string& keyPath) {
    auto a = std::make_shared<CABasicAnimation>();
    a->setKeyPath(keyPath);
    return a;
}

namespace {
bool has(const CAValue& v) { return !std::holds_alternative<std::monostate>(v); }
}  // namespace

// Picks the two end values from whichever of from, to and by are set, letting the layer's current
// value stand in for a missing end. When from and to are both set, by is ignored. By 10 with to 50
// runs from 40 to 50.
CAValue CABasicAnimation::valueAt(double p, const CAValue& current) const {
    CAValue from, to;
    if (has(from_) && has(to_)) {
        from = from_;
        to = to_;
    } else if (has(from_) && has(by_)) {
        from = from_;
        to = CAValueAdd(from_, by_);
    } else if (has(by_) && has(to_)) {
        from = CAValueSubtract(to_, by_);
        to = to_;
    } else if (has(from_)) {
        from = from_;
        to = current;
    } else if (has(to_)) {
        from = current;
        to = to_;
    } else if (has(by_)) {
        from = current;
        to = CAValueAdd(current, by_);
    } else {
        return current;
    }
    return CAValueInterpolate(from, to, p);
}

void CABasicAnimation::applyTo(CALayer& layer, double parentTime) const {
    auto p = progress(parentTime);
    if (!p || keyPath_.empty()) return;
    CAValue current = layer.valueForKeyPath(keyPath_);
    // An additive animation passes an empty current value, because the layer's value is added to
    // the result afterwards and must not count twice: an interpolated 5 over a layer value of 100
    // writes 105.
    CAValue v = valueAt(*p, additive_ ? CAValue() : current);
    if (additive_) v = CAValueAdd(current, v);
    if (has(v)) layer.setValueForKeyPath(v, keyPath_);
}

std::shared_ptr<CAKeyframeAnimation> CAKeyframeAnimation::animationWithKeyPath(const std::string& keyPath) {
    auto a = std::make_shared<CAKeyframeAnimation>();
    a->setKeyPath(keyPath);
    return a;
}

// A path, when set, replaces the values list. No values gives an empty result, which applyTo()
// does not write, and a single value holds throughout.
CAValue CAKeyframeAnimation::valueAt(double p) const {
    std::vector<CAValue> vals = values_;
    if (path_) {
        vals.clear();
        for (auto& e : path_->elements()) {
            int n = e.type == kCGPathElementAddCurveToPoint       ? 3
                    : e.type == kCGPathElementAddQuadCurveToPoint ? 2
                    : e.type == kCGPathElementCloseSubpath        ? 0
                                                                  : 1;
            // Takes the element's last point, where the segment ends; curve control points do not
            // become keyframes, and closing a subpath adds none.
            if (n) vals.push_back(e.points[n - 1]);
        }
    }
    if (vals.empty()) return {};
    if (vals.size() == 1) return vals[0];
    size_t n = vals.size();
    std::vector<double> times = keyTimes_;
    // Key times that do not match the values one to one are replaced by even spacing: five values
    // get 0, 0.25, 0.5, 0.75 and 1. At least two values remain here, so n - 1 is not zero.
    if (times.size() != n) {
        times.resize(n);
        for (size_t i = 0; i < n; ++i) times[i] = double(i) / double(n - 1);
    }
    // Holds each value until the next key time: with three evenly spaced values, p = 0.6 shows the
    // second, and the third appears only at p = 1.
    if (calculationMode_ == kCAAnimationDiscrete) {
        size_t i = 0;
        while (i + 1 < n && p >= times[i + 1]) ++i;
        return vals[i];
    }
    if (p <= times.front()) return vals.front();
    if (p >= times.back()) return vals.back();
    // Stops at the second-to-last value at the latest, so that i + 1 below stays in range.
    size_t i = 0;
    while (i + 2 < n && p >= times[i + 1]) ++i;
    double span = times[i + 1] - times[i];
    double local = span > 0 ? (p - times[i]) / span : 1;
    // Eases within this segment, on top of any easing progress() applied to the whole. Segments
    // beyond the end of the list stay linear.
    if (i < timingFunctions_.size() && timingFunctions_[i]) local = timingFunctions_[i]->evaluate(local);
    return CAValueInterpolate(vals[i], vals[i + 1], local);
}

void CAKeyframeAnimation::applyTo(CALayer& layer, double parentTime) const {
    auto p = progress(parentTime);
    if (!p || keyPath_.empty()) return;
    CAValue v = valueAt(*p);
    if (!has(v)) return;
    if (additive_) v = CAValueAdd(layer.valueForKeyPath(keyPath_), v);
    layer.setValueForKeyPath(v, keyPath_);
}

std::shared_ptr<CAAnimation> CAAnimationGroup::copy() const {
    // The copy constructor shares the child animations, so the loop gives the group its own
    // copies.
    auto g = std::make_shared<CAAnimationGroup>(*this);
    for (auto& a : g->animations_)
        if (a) a = a->copy();
    return g;
}

// Children's begin times count from the start of the group's pass: a child beginning at 1 in a
// group that began at 10 starts at 11 at normal speed. Using iterationTime() rather than
// progress() leaves the group's timing function out. Children apply in order, so a later one on
// the same key path reads what an earlier one wrote.
void CAAnimationGroup::applyTo(CALayer& layer, double parentTime) const {
    auto t = iterationTime(parentTime);
    if (!t) return;
    for (auto& a : animations_)
        if (a) a->applyTo(layer, *t);
}
