/*
 * Records stroke samples with smoothed spacing and speed, and can thin them by triangle area.
 * addRawInputPoint feeds two moving averages from the gap to the previous sample, so samples must
 * arrive in time order, and it stores the averages on the new point. The reduction keeps weights
 * in a table keyed by point address, takes the lightest point from a heap and weighs its
 * neighbours again after each removal.
 */
#include "MQDrawingPathScreenInput.h"

#include "Heap.h"
#include "MQDrawingGeometry.h"

#include <Foundation/NSLog.h>

#include <cmath>
#include <unordered_map>

using namespace mqgeom;

MQDrawingPointRef MQDrawingPointScreenInput::copyPoint() const {
    auto p = copyAs<MQDrawingPointScreenInput>();
    p->distance = distance, p->rawVelocity = rawVelocity, p->easyVelocity = easyVelocity;
    p->triangleArea = triangleArea;
    return p;
}

void MQDrawingPointScreenInput::clone(const MQDrawingPoint& other) { MQDrawingPoint::clone(other); }

MQDrawingPathScreenInput::MQDrawingPathScreenInput() = default;

MQDrawingPointRef MQDrawingPathScreenInput::pathPointWithCGPoint(CGPoint p) {
    return std::make_shared<MQDrawingPointScreenInput>(p, self());
}

bool MQDrawingPathScreenInput::acceptsPoint(const MQDrawingPoint& point) const {
    return dynamic_cast<const MQDrawingPointScreenInput*>(&point) != nullptr;
}

MQDrawingPointScreenInputRef MQDrawingPathScreenInput::addRawInputPoint(CGPoint p, double timestamp) {
    // Measured before the new point is added, while points_.back() is still the previous sample.
    // The first sample feeds neither average.
    if (!points_.empty()) {
        double d = length(sub(points_.back()->position(), p));
        double v = d / (timestamp - lastTimestamp_);
        // Equal timestamps divide by zero; the infinity or NaN would spoil the moving average, so
        // it counts as zero speed.
        if (!std::isfinite(v)) v = 0;
        velocity_.addDatum(v);
        distance_.addDatum(d);
    }
    lastTimestamp_ = timestamp;
    auto pt = std::static_pointer_cast<MQDrawingPointScreenInput>(addCGPoint(p));
    pt->distance = distance_.movingAverage();
    pt->rawVelocity = velocity_.movingAverage();
    double q = 1 / pt->rawVelocity;
    if (std::isinf(q) || std::isnan(q)) q = 0;
    // An averaged speed of 16 gives 1/16, whose fourth root is 0.5, so easyVelocity is 0.5.
    // Positive speeds up to 1 end at 1 here and give 0.
    q = std::clamp(q, 0.0, 1.0);
    pt->easyVelocity = 1 - double(std::pow(float(q), 0.25f));
    return pt;
}

void MQDrawingPathScreenInput::reduceRawInputPathByAreaThreshold(double T, uint64_t M) {
    // Weights live in a table of their own: the points' pending offsets may
    // hold a transform that must survive the reduction.
    std::unordered_map<const MQDrawingPoint*, double> weight;
    auto weigh = [&](const MQDrawingPointRef& c) {
        int64_t i = indexOfPoint(c.get());
        // End points are weighed too, so pointAtIndex has to return a point one step beyond either
        // end.
        auto b = pointAtIndex(i - 1), a = pointAtIndex(i + 1);
        CGPoint C = c->position();
        weight[c.get()] = std::fabs(cross(sub(C, b->position()), sub(C, a->position())));
    };
    for (auto& p : points_) weigh(p);
    // The heap holds the points by identity.
    auto cmp = [&](MQDrawingPoint* const& x, MQDrawingPoint* const& y) {
        // The order is reversed so that the lightest point comes to the top.
        double wx = weight[x], wy = weight[y];
        if (wx < wy) return NSComparisonResult::OrderedDescending;
        if (wx > wy) return NSComparisonResult::OrderedAscending;
        return NSComparisonResult::OrderedSame;
    };
    auto heapRef = BinaryHeap<MQDrawingPoint*>::heapWithComparator(cmp, points_.size());
    auto& heap = *heapRef;
    for (auto& p : points_) heap.addObject(p.get());
    const size_t before = points_.size();
    if (heap.count() > M && T > kMinNormal) {
        double w = 0;
        do {
            MQDrawingPoint* top = heap.topObject();
            if (!top) break;
            w = weight[top];
            int64_t i = indexOfPoint(top);
            // The ends of an open path leave the heap but stay in points_.
            if (i < 0 || (!closed_ && (i == 0 || i + 1 == int64_t(points_.size())))) {
                heap.removeObject(top);
                continue;
            }
            if (w >= T) break;
            auto b = pointAtIndex(i - 1), a = pointAtIndex(i + 1);
            heap.removeObject(top);
            points_.erase(points_.begin() + i);
            // The heap orders by the weight table, so a neighbour must leave it before its weight
            // changes and return afterwards.
            for (auto& n : {b, a}) {
                if (n.get() == top) continue;
                heap.removeObject(n.get());
                weigh(n);
                heap.addObject(n.get());
            }
        } while (heap.count() > M && w < T);
    }
    NSLog("%s(%d): Point reduction: %ld -> %ld", "MQDrawingPathScreenInput", __LINE__, long(before),
          long(points_.size()));
}
