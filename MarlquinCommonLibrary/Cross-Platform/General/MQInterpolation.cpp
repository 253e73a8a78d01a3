/*
 * Samples are collected, sorted by x and given differences to their right-hand neighbour; a query
 * then finds its interval and evaluates a curve there. Add samples first, call finalizeData(),
 * then query, and finalize again after changing a sample. Queries outside the samples, or with
 * fewer than two of them, give -1. Lookups write the cached interval index, so even a query
 * changes the object.
 */
#include "MQInterpolation.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

// The returned sample is shared with the list, so edits to it reach the curve. Its dx, dy and
// slope stay 0 until finalizeData().
std::shared_ptr<MQInterpolationDatum> MQInterpolation::addDataX(double x, double y) {
    auto d = std::make_shared<MQInterpolationDatum>();
    d->x = x;
    d->y = y;
    data_.push_back(d);
    return d;
}

void MQInterpolation::sortDataXAxis() {
    std::stable_sort(data_.begin(), data_.end(), [](const auto& a, const auto& b) { return a->x < b->x; });
}

// The last sample starts no interval, so its dx and dy are left as they were. Writing i + 1 < size
// avoids unsigned wrap on an empty list.
void MQInterpolation::finalizeData() {
    const bool sorted =
        std::is_sorted(data_.begin(), data_.end(), [](const auto& a, const auto& b) { return a->x < b->x; });
    if (!sorted) sortDataXAxis();
    for (size_t i = 0; i + 1 < data_.size(); ++i) {
        data_[i]->dx = data_[i + 1]->x - data_[i]->x;
        data_[i]->dy = data_[i + 1]->y - data_[i]->y;
    }
}

void MQInterpolation::reset() { data_.clear(); }

int64_t MQInterpolation::indexOfNearestLowerDataX(double x) {
    const auto n = int64_t(data_.size());
    // The negated comparisons also reject NaN, which fails both.
    if (n < 2 || !(x >= data_.front()->x) || !(x <= data_.back()->x)) {
        cachedLastXLower_ = NSNotFound;
        return NSNotFound;
    }
    // A walk along the data asks for the same interval again or the next one;
    // any other x is found by halving (the data are sorted by x).
    const int64_t b = cachedLastXLower_;
    // The index may date from a longer list, so it is checked against n before use.
    if (b != NSNotFound && b < n - 1 && data_[size_t(b)]->x <= x && x <= data_[size_t(b + 1)]->x) return b;
    int64_t i = 0;
    if (b != NSNotFound && b + 2 < n && data_[size_t(b + 1)]->x <= x && x < data_[size_t(b + 2)]->x)
        i = b + 2;
    else
        i = std::upper_bound(data_.begin(), data_.end(), x, [](double v, const auto& d) { return v < d->x; }) -
            data_.begin();
    // At the last sample's x the search ends past the list. For x values 0, 1, 2 and a query of 2,
    // i is 3, and the cap gives 1, the interval 1..2.
    cachedLastXLower_ = std::min(i - 1, n - 2);
    return cachedLastXLower_;
}

// The base class has no curve; -1 is also what the subclasses return when no interval is found.
double MQInterpolation::YValueAtX(double) { return -1; }

void MQInterpolation::seedWithRandomData(int n) {
    reset();
    for (int i = 0; i < n; ++i) {
        const double x = double(std::rand() % 1000) / 1000.0;
        const double r = 2.0 * double(std::rand() % 1000) / 1000.0 - 1.0;
        // Squares r but keeps its sign, which gathers values around the middle: r = -0.8 gives q =
        // -0.32 and y = 0.34.
        const double q = r < 0 ? -r * r / 2 : r * r / 2;
        addDataX(x, 0.5 + 0.5 * q);
    }
    if (!data_.empty()) {
        // The other x values lie in 0..0.999, so these two samples remain the ends after the
        // stable sort. A single sample ends up at x = 1.
        data_.front()->x = 0;
        data_.back()->x = 1;
    }
}

// Points on y = x * x; finalizeData() is still needed before a query.
void MQInterpolation::seedWithMonotonicData() {
    reset();
    for (auto [x, y] : {std::pair{0.0, 0.0}, {0.25, 0.0625}, {0.5, 0.25}, {0.75, 0.5625}, {1.0, 1.0}}) addDataX(x, y);
}

void MQInterpolation::debugPlotInContext(const CGContextRef& context, CGRect rect) {
    if (!context || data_.empty()) return;
    const double w = rect.size.width, h = rect.size.height;
    CGContextSaveGState(context);
    CGContextTranslateCTM(context, rect.origin.x, rect.origin.y);
    CGContextSetRGBStrokeColor(context, 0, 0, 0, 1);
    CGContextSetLineWidth(context, 2);
    CGContextMoveToPoint(context, 0, h);
    CGContextAddLineToPoint(context, 0, 0);
    CGContextAddLineToPoint(context, w, 0);
    CGContextStrokePath(context);

    CGContextSetRGBStrokeColor(context, 0, 0.5, 1, 1);
    CGContextSetLineWidth(context, 1);
    CGContextSetLineJoin(context, kCGLineJoinRound);
    CGContextMoveToPoint(context, w * data_[0]->x, h * data_[0]->y);
    for (size_t i = 1; i < data_.size(); ++i) {
        // Works in whole columns: at width 100, samples at 0.25 and 0.5 cover columns 25 to 49.
        // Dividing by w turns a column back into x.
        const auto start = int64_t(w * data_[i - 1]->x);
        const auto span = int64_t(w * (data_[i]->x - data_[i - 1]->x));
        for (int64_t j = start; j < start + span; ++j)
            CGContextAddLineToPoint(context, double(j), h * YValueAtX(double(j) / w));
    }
    CGContextAddLineToPoint(context, w * data_.back()->x, h * data_.back()->y);
    CGContextStrokePath(context);

    CGContextSetRGBFillColor(context, 1, 0, 0, 1);
    for (const auto& d : data_) CGContextFillEllipseInRect(context, CGRectMake(w * d->x - 3, h * d->y - 3, 6, 6));
    CGContextRestoreGState(context);
}

// Between (0.25, 0.0625) and (0.5, 0.25), x = 0.375 gives 0.0625 + 0.1875 * 0.125 / 0.25 =
// 0.15625.
double MQInterpolationLinear::YValueAtX(double x) {
    const int64_t i = indexOfNearestLowerDataX(x);
    if (i == NSNotFound) return -1;
    const auto& d = *data_[size_t(i)];
    if (d.dx == 0) return d.y;  // coincident samples: no interval to interpolate over
    return d.y + d.dy * (x - d.x) / d.dx;
}

void MQInterpolationMonotoneCubic::freeArrays() {
    c1_ = {};
    c2_ = {};
    c3_ = {};
}

// The base step must run first, as the slopes come from its dx and dy. The x values must be
// distinct because dx is a divisor. c1_ holds a tangent per sample; c2_ and c3_ hold a coefficient
// per interval.
void MQInterpolationMonotoneCubic::finalizeData() {
    MQInterpolation::finalizeData();
    freeArrays();
    const size_t n = data_.size();
    if (n < 2) return;
    for (size_t i = 0; i + 1 < n; ++i) data_[i]->slope = data_[i]->dy / data_[i]->dx;
    c1_.assign(n, 0);
    c2_.assign(n - 1, 0);
    c3_.assign(n - 1, 0);
    c1_[0] = data_[0]->slope;
    c1_[n - 1] = data_[n - 2]->slope;
    for (size_t i = 1; i + 1 < n; ++i) {
        const double m0 = data_[i - 1]->slope, m1 = data_[i]->slope;
        // A local extremum of the samples gets a flat tangent, which keeps the curve monotone.
        if ((m0 < 0 && m1 > 0) || (m0 > 0 && m1 < 0)) {
            c1_[i] = 0;
            continue;
        }
        const double dx0 = data_[i - 1]->dx, dx1 = data_[i]->dx;
        const double common = dx0 + dx1;
        // Weighted harmonic mean of the neighbouring slopes, which leans towards the flatter one:
        // slopes 0.25 and 0.75 with equal spacing give 0.375. A zero slope makes the divisor
        // infinite and the tangent 0.
        c1_[i] = 3 * common / ((common + dx1) / m0 + (common + dx0) / m1);
    }
    for (size_t i = 0; i + 1 < n; ++i) {
        const double inv = 1 / data_[i]->dx;
        // Chosen so that the cubic meets the next sample with that sample's tangent. With slope
        // 0.25, tangents 0.25 and 0.375 and dx 0.25, k is 0.125, c2 is -0.5 and c3 is 2; at d =
        // 0.25 the curve has risen by 0.0625, the interval's dy.
        const double k = c1_[i] + c1_[i + 1] - 2 * data_[i]->slope;
        c2_[i] = (data_[i]->slope - c1_[i] - k) * inv;
        c3_[i] = k * inv * inv;
    }
}

double MQInterpolationMonotoneCubic::YValueAtX(double x) {
    const int64_t i = indexOfNearestLowerDataX(x);
    // The size test covers queries made before finalizeData() or after freeArrays(), when no
    // coefficients exist.
    if (i == NSNotFound || size_t(i) >= c2_.size()) return -1;
    const double d = x - data_[size_t(i)]->x;
    return data_[size_t(i)]->y + c1_[size_t(i)] * d + c2_[size_t(i)] * d * d + c3_[size_t(i)] * d * d * d;
}

extern "C" int signum(int value) { return value < 0 ? -1 : (value > 0 ? 1 : 0); }
