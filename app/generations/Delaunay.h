#pragma once
// Delaunay: incremental Bowyer-Watson triangulation of 2-D points. A large
// super triangle is split point by point (every triangle whose circumcircle
// holds the new point is removed and the hole is fanned from the point), and
// the triangles touching the super triangle are dropped at the end. The result
// lists point indices, three per triangle.

#include <CoreGraphics/CGGeometry.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class Delaunay {
public:
    using Indices = std::vector<int64_t>;
    using IndicesRef = std::shared_ptr<Indices>;
    using DrawBlock = std::function<void(const std::vector<CGPoint>& triangleVertices, size_t indexCount)>;

    Delaunay() = default;

    /// Index triples of the triangulation, or nullptr for fewer than 3 points. The
    /// array is extended by the super triangle while this runs and restored before
    /// it returns. The returned list is this object's; the next compute starts a
    /// new one and leaves it alone.
    IndicesRef compute(std::vector<CGPoint>& points);

    /// Whether the point lies strictly inside the circumcircle stored for the
    /// triangle at `offset` of the index list.
    bool circleContains(int64_t offset, CGPoint point) const;
    /// Appends the circumcircle (centre x, centre y, squared radius) of three points.
    void computeCircle(const std::vector<CGPoint>& points, int64_t id0, int64_t id1, int64_t id2);
    /// Calls `block` once with the vertices of every triple, in order, and the index count.
    static void render(const std::vector<CGPoint>& vertices, const Indices& indices, const DrawBlock& block);

private:
    IndicesRef indices_;
    std::vector<double> circleList_;
};
