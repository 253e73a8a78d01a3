#pragma once
// One-dimensional interpolation of sampled values: MQInterpolation keeps samples sorted by
// x and finds the interval around a query point; MQInterpolationLinear and
// MQInterpolationMonotoneCubic (Fritsch–Carlson) evaluate curves through them.
// Samples are valid for lookups after finalizeData().

#include <cstdint>
#include <memory>
#include <vector>

#include "MQContainers.h"

#include <CoreGraphics/CGContext.h>

struct MQInterpolationDatum {
    double x = 0, y = 0, dx = 0, dy = 0, slope = 0;
};

class MQInterpolation {
public:
    virtual ~MQInterpolation() = default;

    std::shared_ptr<MQInterpolationDatum> addDataX(double x, double y);
    /// Sorts by x, then sets every sample's dx and dy to the next sample.
    virtual void finalizeData();
    void sortDataXAxis();
    void reset();
    /// Index of the interval [x_i, x_i+1] holding x, NSNotFound outside the samples.
    int64_t indexOfNearestLowerDataX(double x);
    virtual double YValueAtX(double x);
    /// n samples with x in 0..1 (first 0, last 1) and y in 0.25..0.75, from rand().
    void seedWithRandomData(int n);
    void seedWithMonotonicData();
    /// Plots the axes, the curve (sampled per column) and the samples into the rectangle,
    /// in the context's own coordinates; the context's state is restored afterwards.
    void debugPlotInContext(const CGContextRef& context, CGRect rect);

    const std::vector<std::shared_ptr<MQInterpolationDatum>>& data() const { return data_; }
    void setData(std::vector<std::shared_ptr<MQInterpolationDatum>> d) { data_ = std::move(d); }
    int64_t cachedLastXLower() const { return cachedLastXLower_; }

protected:
    std::vector<std::shared_ptr<MQInterpolationDatum>> data_;
    int64_t cachedLastXLower_ = NSNotFound;
};

class MQInterpolationLinear : public MQInterpolation {
public:
    double YValueAtX(double x) override;
};

class MQInterpolationMonotoneCubic : public MQInterpolation {
public:
    void finalizeData() override;
    double YValueAtX(double x) override;
    void freeArrays();
    const std::vector<double>& c1() const { return c1_; }
    const std::vector<double>& c2() const { return c2_; }
    const std::vector<double>& c3() const { return c3_; }

private:
    std::vector<double> c1_, c2_, c3_;
};

extern "C" int signum(int value);
