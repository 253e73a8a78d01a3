/*
 * Triangulates points by inserting them one at a time into a growing mesh. While points are being
 * inserted, the index list and circleList_ run in parallel: the three numbers at offset t in one
 * describe the triangle at offset t in the other. Anything that appends to or splices one list
 * there must do the same to the other, because circleContains looks circles up by triangle offset.
 * The edges of the removed triangles pass through a scratch list, whose unpaired edges become the
 * new triangles.
 */
#include "Delaunay.h"

#include "NSMutableArrayExtension.h"

namespace {

// Circles this small belong to degenerate slivers: never opened.
constexpr float kSmallestOpenedRadius2 = 0.005f;

}  // namespace

// The comparison is strict, so a point exactly on the circle counts as outside, and NaN or
// infinite circles give false. An offset past the end of the list also gives false.
bool Delaunay::circleContains(int64_t offset, CGPoint point) const {
    const size_t at = size_t(offset);
    if (at + 2 >= circleList_.size()) return false;
    const double cx = float(circleList_[at]), cy = float(circleList_[at + 1]), r2 = float(circleList_[at + 2]);
    const double dx = cx - point.x, dy = cy - point.y;
    return dx * dx + dy * dy < r2;
}

// Solves the two perpendicular bisector equations for the centre. For (0,0), (2,0), (0,2): E = 4,
// F = 4, G = 8, so the centre is (1,1) and the squared radius 2.
void Delaunay::computeCircle(const std::vector<CGPoint>& points, int64_t id0, int64_t id1, int64_t id2) {
    const double x0 = points[size_t(id0)].x, y0 = points[size_t(id0)].y;
    const double x1 = points[size_t(id1)].x, y1 = points[size_t(id1)].y;
    const double x2 = points[size_t(id2)].x, y2 = points[size_t(id2)].y;
    const double A = x1 - x0, B = y1 - y0, C = x2 - x0, D = y2 - y0;
    const double E = A * (x0 + x1) + B * (y0 + y1);
    const double F = C * (x0 + x2) + D * (y0 + y2);
    const double G = 2.0 * (A * (y2 - y1) - B * (x2 - x1));
    // Collinear points give G = 0: an infinite or NaN circle that contains nothing.
    const double cx = (D * E - B * F) / G;
    const double cy = (A * F - C * E) / G;
    const double r2 = (cx - x0) * (cx - x0) + (cy - y0) * (cy - y0);
    circleList_.push_back(cx);
    circleList_.push_back(cy);
    circleList_.push_back(r2);
}

Delaunay::IndicesRef Delaunay::compute(std::vector<CGPoint>& points) {
    namespace ext = NSMutableArrayExtension;
    const int64_t n = int64_t(points.size());
    if (n < 3) return nullptr;

    // These corners take indices n to n + 2. A point outside every current circle opens nothing
    // and ends up in no triangle.
    ext::push(points, CGPointMake(0, -10000));
    ext::push(points, CGPointMake(10000, 10000));
    ext::push(points, CGPointMake(-10000, 10000));

    indices_ = std::make_shared<Indices>(Indices{n, n + 1, n + 2});
    Indices& indices = *indices_;
    circleList_.clear();
    computeCircle(points, n, n + 1, n + 2);

    Indices edges;
    for (int64_t i = 0; i < n; ++i) {
        const CGPoint p = points[size_t(i)];
        // The cavity: every triangle whose circle holds the point.
        for (int64_t t = 0; t < int64_t(indices.size());) {
            const bool open = float(circleList_[size_t(t) + 2]) > kSmallestOpenedRadius2 && circleContains(t, p);
            if (!open) {
                t += 3;
                continue;
            }
            const int64_t a = indices[size_t(t)], b = indices[size_t(t) + 1], c = indices[size_t(t) + 2];
            edges.insert(edges.end(), {a, b, b, c, c, a});
            // t stays put, since the next triangle slides into this offset.
            ext::splice(indices, t, 3);
            ext::splice(circleList_, t, 3);
        }
        // Edges shared by two removed triangles are inside the cavity: drop both copies.
        for (int64_t j = 0; j < int64_t(edges.size()); j += 2) {
            for (int64_t k = j + 2; k < int64_t(edges.size()); k += 2) {
                // Neighbouring triangles may list their common edge in opposite directions, so
                // both orders are compared.
                const bool same =
                    (edges[size_t(j)] == edges[size_t(k)] && edges[size_t(j + 1)] == edges[size_t(k + 1)]) ||
                    (edges[size_t(j + 1)] == edges[size_t(k)] && edges[size_t(j)] == edges[size_t(k + 1)]);
                if (!same) continue;
                // The later pair goes first; removing j first would shift k.
                ext::splice(edges, k, 2);
                ext::splice(edges, j, 2);
                // The outer increment then lands on the edge that slid into j's place. From j = 0
                // this gives -2, so the inner loop must stop before indexing with it.
                j -= 2;
                k -= 2;
                if (j < 0) break;
            }
        }
        // Fan the boundary from the new point.
        for (size_t e = 0; e + 1 < edges.size(); e += 2) {
            const int64_t a = edges[e], b = edges[e + 1];
            indices.insert(indices.end(), {a, b, i});
            computeCircle(points, a, b, i);
        }
        edges.clear();
    }

    for (int64_t t = 0; t < int64_t(indices.size());) {
        const int64_t a = indices[size_t(t)], b = indices[size_t(t) + 1], c = indices[size_t(t) + 2];
        if (a >= n || b >= n || c >= n)
            ext::splice(indices, t, 3);
        else
            t += 3;
    }
    ext::pop(points);
    ext::pop(points);
    ext::pop(points);
    return indices_;
}

// Indices outside vertices are skipped, while the count passed on is the full length of the index
// list.
void Delaunay::render(const std::vector<CGPoint>& vertices, const Indices& indices, const DrawBlock& block) {
    if (!block) return;
    std::vector<CGPoint> triangles;
    triangles.reserve(indices.size());
    for (const int64_t i : indices)
        if (i >= 0 && size_t(i) < vertices.size()) triangles.push_back(vertices[size_t(i)]);
    block(triangles, indices.size());
}
