/*
 * Turns a moment in time into a value on the way from one number to another, shaped by an easing
 * function from the table below. The constructor looks the function up once; interpolateWithTime
 * clamps progress to 0 to 1, applies the function and scales the result. While active it also
 * records the time it was given, and the value and colour blends take their weight from that
 * record, so call it first for each frame.
 */
#include "Interpolation.h"

#include <Foundation/ProcessClock.h>

#include <algorithm>
#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;

// The sine, cosine, square-root and power steps run in single precision.
double fsin(double x) { return double(std::sin(float(x))); }
double fcos(double x) { return double(std::cos(float(x))); }
double fsqrt(double x) { return double(std::sqrt(float(x))); }
double fexp2(double x) { return double(std::exp2(float(x))); }

// Dips below zero before it rises: at u = 0.5 it gives 0.125 - 0.5 = -0.375, so a motion can leave
// its from-to range.
double backIn(double u) { return u * u * u - u * fsin(u * kPi); }

// Four parabolas that meet at height 1, at u = 4/11, 8/11 and 0.9, so the curve has no jumps; the
// second drops to 0.7 at u = 6/11.
double bounceOut(double u) {
    if (u < 4.0 / 11.0) return 7.5625 * u * u;
    if (u < 8.0 / 11.0) return 9.075 * u * u - 9.9 * u + 3.4;
    if (u < 0.9) return 12.066481994459833 * u * u - 19.63545706371191 * u + 8.898060941828255;
    return 10.8 * u * u - 20.52 * u + 10.72;
}

using Curve = double (*)(double);
struct Curves {
    Curve in, out, inOut;
};

// Indexed by the Curve number, so the rows must stay in that enum's order. Inputs belong in 0 to
// 1: above 1 the circular ease-in would take the root of a negative number.
const Curves kCurves[11] = {
    {[](double u) { return u; }, [](double u) { return u; }, [](double u) { return u; }},
    {[](double u) { return fsin((u - 1) * kPi / 2) + 1; }, [](double u) { return fsin(u * kPi / 2); },
     [](double u) { return (1 - fcos(u * kPi)) / 2; }},
    {[](double u) { return u * u; }, [](double u) { return u * (2 - u); },
     [](double u) { return u < 0.5 ? 2 * u * u : (4 - 2 * u) * u - 1; }},
    {[](double u) { return u * u * u; }, [](double u) { return std::pow(u - 1, 3) + 1; },
     [](double u) { return u < 0.5 ? 4 * u * u * u : 0.5 * std::pow(2 * u - 2, 3) + 1; }},
    {[](double u) { return std::pow(u, 4); }, [](double u) { return 1 - std::pow(u - 1, 4); },
     [](double u) { return u < 0.5 ? 8 * std::pow(u, 4) : 1 - 8 * std::pow(u - 1, 4); }},
    {[](double u) { return std::pow(u, 5); }, [](double u) { return std::pow(u - 1, 5) + 1; },
     [](double u) { return u < 0.5 ? 16 * std::pow(u, 5) : 0.5 * std::pow(2 * u - 2, 5) + 1; }},
    {[](double u) { return u == 0 ? 0.0 : fexp2(10 * u - 10); },
     [](double u) { return u == 1 ? 1.0 : 1 - fexp2(-10 * u); },
     [](double u) {
         // The ends are returned exactly; the formula would give 0.5 * 2^-10, about 0.0005, at u =
         // 0.
         if (u == 0 || u == 1) return u;
         return u < 0.5 ? 0.5 * fexp2(20 * u - 10) : 1 - 0.5 * fexp2(10 - 20 * u);
     }},
    {[](double u) { return 1 - fsqrt(1 - u * u); }, [](double u) { return fsqrt((2 - u) * u); },
     [](double u) { return u < 0.5 ? (1 - fsqrt(1 - 4 * u * u)) / 2 : (fsqrt((3 - 2 * u) * (2 * u - 1)) + 1) / 2; }},
    {backIn, [](double u) { return 1 - backIn(1 - u); },
     [](double u) { return u < 0.5 ? 0.5 * backIn(2 * u) : 1 - 0.5 * backIn(2 - 2 * u); }},
    {[](double u) { return fsin(6.5 * kPi * u) * fexp2(10 * u - 10); },
     [](double u) { return fsin(-6.5 * kPi * (u + 1)) * fexp2(-10 * u) + 1; },
     [](double u) {
         return u < 0.5 ? 0.5 * fsin(13 * kPi * u) * fexp2(20 * u - 10)
                        : 0.5 * (fsin(-13 * kPi * u) * fexp2(10 - 20 * u) + 2);
     }},
    {[](double u) { return 1 - bounceOut(1 - u); }, bounceOut,
     [](double u) { return u < 0.5 ? 0.5 * (1 - bounceOut(1 - 2 * u)) : 0.5 * bounceOut(2 * u - 1) + 0.5; }},
};

}  // namespace

Interpolation::Interpolation(int64_t type, int64_t easing, double from, double to, double duration)
    : duration_(duration), from_(from), to_(to), timeFunc_(interpolationFuncForType(type, easing)) {}

Interpolation::TimeFunction Interpolation::interpolationFuncForType(int64_t type, int64_t easing) {
    const Curves& c = kCurves[(type >= kLinear && type <= kBounce) ? type : kLinear];
    return easing == kEaseIn ? c.in : easing == kEaseOut ? c.out : c.inOut;
}

// Returns a copy made under the lock, so the curve runs unlocked and a concurrent setTimeFunc
// cannot replace it midway.
Interpolation::TimeFunction Interpolation::timeFunc() const {
    std::lock_guard<std::mutex> lock(funcMutex_);
    return timeFunc_;
}

void Interpolation::setTimeFunc(TimeFunction f) {
    std::lock_guard<std::mutex> lock(funcMutex_);
    timeFunc_ = std::move(f);
}

double Interpolation::interpolateWithTime(double t) {
    if (isActive_ == 0) return to_;
    lastTime_ = t;
    // With start 10, duration 2 and t = 10.5, u is 0.25; quadratic ease-in makes that 0.0625, so a
    // motion from 0 to 8 stands at 0.5.
    const double u = duration_ > 0 ? std::min(duration_, std::max(t - startTime_, 0.0)) / duration_ : 1.0;
    const TimeFunction f = timeFunc();
    return from_ + (f ? f(u) : u) * (to_ - from_);
}

void Interpolation::reset() {
    startTime_ = ProcessClock::absoluteTime();
    lastTime_ = startTime_;
}

double Interpolation::interpolateFromValue(double a, double b) {
    const double v = interpolateWithTime(lastTime_);
    return a + v * (b - a);
}

CGColorRef Interpolation::interpolateFromColor(const CGColorRef& p, const CGColorRef& q) {
    const double w = interpolateWithTime(lastTime_);
    const CGColorRGBA pc = CGColorGetRGBA(p);
    const CGColorRGBA qc = CGColorGetRGBA(q);
    // An overshooting curve can make w negative, hence the floor at 0: with w = -0.375, 0.2 and
    // 0.8 give 0.275 - 0.3 = -0.025, which becomes 0.
    auto mix = [w](double pv, double qv) { return std::max(qv * w + std::min(pv * (1 - w), 1.0), 0.0); };
    return CGColorCreateGenericRGB(mix(pc.r, qc.r), mix(pc.g, qc.g), mix(pc.b, qc.b), mix(pc.a, qc.a));
}
