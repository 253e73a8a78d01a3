// Separable blurs whose cost per pixel does not depend on the radius.
//
// Gaussian: Young & van Vliet, "Recursive implementation of the Gaussian
// filter" (Signal Processing 44, 1995): a third-order causal pass and an
// anti-causal pass per axis, started from edge-replicating steady states.
// Small sigmas, where the recursive form is least accurate, use a direct
// separable kernel. Box: running sums.
//
// Both work over the output rect grown by the filter's reach. When the input
// is a clamped image and the output lies inside the clamp rect, the work is
// cut to the clamp rect: edge replication there is exact, so a large radius
// does not widen the region processed.
#include "Engine.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace ci {

namespace {

typedef float v4 __attribute__((vector_size(16)));

inline v4 load4(const float* p) {
    v4 v;
    std::memcpy(&v, p, 16);
    return v;
}
inline void store4(float* p, v4 v) { std::memcpy(p, &v, 16); }
inline v4 splat(float s) { return v4{s, s, s, s}; }

constexpr int kStrip = 64;  // pixels per vertical strip

class SeparableNode : public Node {
public:
    Kind kind() const override { return Kind::Whole; }
    IRect roi(size_t, const IRect& out) const override { return workRect(out); }
    bool readsMaterializedInputs() const override { return false; }

    IRect workRect(const IRect& out) const {
        IRect p = inset(out, -reach, -reach);
        const IRect a = inputs[0]->replicateArea();
        if (!a.empty() && intersect(out, a) == out) p = intersect(p, a);
        return p;
    }

    void evalWhole(EvalContext& ctx, Buffer& out) const override {
        const IRect p = workRect(out.rect);
        Buffer w = Buffer::allocate(p);
        forEachTile(p, [&](const IRect& t) { ctx.eval(inputs[0], t, w.at(t.x, t.y), w.stride); });
        parallelFor(size_t((p.h + 3) / 4), [&](size_t i) {
            const int y0 = int(i) * 4;
            horizontal(w, p.y + y0, std::min(4, p.h - y0));
        });
        const int strips = (out.rect.w + kStrip - 1) / kStrip;
        parallelFor(size_t(strips), [&](size_t i) {
            const int x0 = out.rect.x + int(i) * kStrip;
            vertical(w, out, x0, std::min(kStrip, out.rect.maxX() - x0));
        });
    }

    /// Filters rows y0 … y0+n-1 (n ≤ 4) of w in place.
    virtual void horizontal(Buffer& w, int y0, int n) const = 0;
    /// Filters columns [x0, x0+n) of w vertically into the rows of out.
    virtual void vertical(Buffer& w, Buffer& out, int x0, int n) const = 0;

    int reach = 0;
};

// Gaussian, recursive ---------------------------------------------------------

struct YvV {
    float B, b1, b2, b3;  // y[n] = B x[n] + b1 y[n-1] + b2 y[n-2] + b3 y[n-3]; B + b1 + b2 + b3 = 1
    explicit YvV(double sigma) {
        const double q = sigma >= 2.5 ? 0.98711 * sigma - 0.96330 : 3.97156 - 4.14554 * std::sqrt(1 - 0.26891 * sigma);
        const double q2 = q * q, q3 = q2 * q;
        const double b0 = 1.57825 + 2.44413 * q + 1.4281 * q2 + 0.422205 * q3;
        const double c1 = (2.44413 * q + 2.85619 * q2 + 1.26661 * q3) / b0;
        const double c2 = -(1.4281 * q2 + 1.26661 * q3) / b0;
        const double c3 = 0.422205 * q3 / b0;
        b1 = float(c1), b2 = float(c2), b3 = float(c3);
        B = 1.0f - (b1 + b2 + b3);  // unit gain in the arithmetic actually used
    }
};

class RecursiveGaussianNode : public SeparableNode {
public:
    explicit RecursiveGaussianNode(double sigma) : c(sigma) {}

    // Before the first sample the state is the first sample (the steady
    // state of a constant edge); the backward pass starts likewise from the
    // last forward output.
    void horizontal(Buffer& w, int y0, int n) const override {
        const int len = w.rect.w;
        const v4 B = splat(c.B), b1 = splat(c.b1), b2 = splat(c.b2), b3 = splat(c.b3);
        float* rows[4];
        v4 s1[4], s2[4], s3[4];
        for (int k = 0; k < 4; ++k) rows[k] = w.row(y0 + std::min(k, n - 1));
        for (int k = 0; k < 4; ++k) s1[k] = s2[k] = s3[k] = load4(rows[k]);
        // Four rows interleaved so their recurrences overlap in the pipeline.
        for (int x = 0; x < len; ++x) {
            for (int k = 0; k < 4; ++k) {
                float* p = rows[k] + 4 * x;
                v4 v = B * load4(p) + b1 * s1[k] + b2 * s2[k] + b3 * s3[k];
                s3[k] = s2[k], s2[k] = s1[k], s1[k] = v;
                if (k < n) store4(p, v);
            }
        }
        for (int k = 0; k < 4; ++k) s1[k] = s2[k] = s3[k] = load4(rows[k] + 4 * (len - 1));
        for (int x = len - 1; x >= 0; --x) {
            for (int k = 0; k < 4; ++k) {
                float* p = rows[k] + 4 * x;
                v4 v = B * load4(p) + b1 * s1[k] + b2 * s2[k] + b3 * s3[k];
                s3[k] = s2[k], s2[k] = s1[k], s1[k] = v;
                if (k < n) store4(p, v);
            }
        }
    }

    void vertical(Buffer& w, Buffer& out, int x0, int n) const override {
        const int h = w.rect.h, m = n * 4;
        const float B = c.B, b1 = c.b1, b2 = c.b2, b3 = c.b3;
        float* base = w.at(x0, w.rect.y);
        const size_t st = w.stride;
        auto row = [&](int i) { return base + size_t(i) * st; };
        // Row 0 is its own steady state, so rows before it read as row 0.
        for (int i = 1; i < h; ++i) {
            float* __restrict r = row(i);
            const float* a = row(i - 1);
            const float* b = row(std::max(i - 2, 0));
            const float* d = row(std::max(i - 3, 0));
            for (int j = 0; j < m; ++j) r[j] = B * r[j] + b1 * a[j] + b2 * b[j] + b3 * d[j];
        }
        for (int i = h - 2; i >= 0; --i) {
            float* __restrict r = row(i);
            const float* a = row(i + 1);
            const float* b = row(std::min(i + 2, h - 1));
            const float* d = row(std::min(i + 3, h - 1));
            for (int j = 0; j < m; ++j) r[j] = B * r[j] + b1 * a[j] + b2 * b[j] + b3 * d[j];
        }
        for (int y = out.rect.y; y < out.rect.maxY(); ++y)
            std::memcpy(out.at(x0, y), w.at(x0, y), size_t(m) * sizeof(float));
    }

    YvV c;
};

// Gaussian, direct ---------------------------------------------------------------

class DirectGaussianNode : public SeparableNode {
public:
    explicit DirectGaussianNode(double sigma) {
        const int r = std::max(1, int(std::ceil(3 * sigma)));
        k.resize(size_t(2 * r + 1));
        double sum = 0;
        for (int i = -r; i <= r; ++i) sum += k[size_t(i + r)] = float(std::exp(-0.5 * i * i / (sigma * sigma)));
        for (auto& v : k) v = float(v / sum);
        radius = r;
    }

    void horizontal(Buffer& w, int y0, int n) const override {
        const int len = w.rect.w;
        std::vector<v4> padded(size_t(len + 2 * radius));
        for (int row = 0; row < n; ++row) {
            float* p = w.row(y0 + row);
            for (int i = -radius; i < len + radius; ++i)
                padded[size_t(i + radius)] = load4(p + 4 * std::min(std::max(i, 0), len - 1));
            for (int x = 0; x < len; ++x) {
                v4 acc = splat(0);
                const v4* src = padded.data() + x;
                for (size_t j = 0; j < k.size(); ++j) acc += splat(k[j]) * src[j];
                store4(p + 4 * x, acc);
            }
        }
    }

    void vertical(Buffer& w, Buffer& out, int x0, int n) const override {
        const int m = n * 4;
        const IRect& p = w.rect;
        for (int y = out.rect.y; y < out.rect.maxY(); ++y) {
            float* __restrict dst = out.at(x0, y);
            std::fill(dst, dst + m, 0.0f);
            for (int j = -radius; j <= radius; ++j) {
                const int sy = std::min(std::max(y + j, p.y), p.maxY() - 1);
                const float* src = w.at(x0, sy);
                const float kj = k[size_t(j + radius)];
                for (int i = 0; i < m; ++i) dst[i] += kj * src[i];
            }
        }
    }

    std::vector<float> k;
    int radius = 0;
};

// Box -----------------------------------------------------------------------

class BoxBlurNode : public SeparableNode {
public:
    void horizontal(Buffer& w, int y0, int n) const override {
        const int len = w.rect.w, r = reach;
        const float inv = 1.0f / float(2 * r + 1);
        std::vector<v4> src(static_cast<size_t>(len));
        for (int row = 0; row < n; ++row) {
            float* p = w.row(y0 + row);
            for (int x = 0; x < len; ++x) src[size_t(x)] = load4(p + 4 * x);
            auto at = [&](int i) { return src[size_t(std::min(std::max(i, 0), len - 1))]; };
            v4 sum = splat(0);
            for (int i = -r; i <= r; ++i) sum += at(i);
            for (int x = 0; x < len; ++x) {
                store4(p + 4 * x, sum * splat(inv));
                sum += at(x + r + 1) - at(x - r);
            }
        }
    }

    void vertical(Buffer& w, Buffer& out, int x0, int n) const override {
        const int m = n * 4, r = reach;
        const IRect& p = w.rect;
        const float inv = 1.0f / float(2 * r + 1);
        auto src = [&](int y) { return w.at(x0, std::min(std::max(y, p.y), p.maxY() - 1)); };
        std::vector<float> sum(size_t(m), 0.0f);
        const int y0 = out.rect.y;
        for (int i = -r; i <= r; ++i) {
            const float* s = src(y0 + i);
            for (int j = 0; j < m; ++j) sum[size_t(j)] += s[j];
        }
        for (int y = y0; y < out.rect.maxY(); ++y) {
            float* dst = out.at(x0, y);
            for (int j = 0; j < m; ++j) dst[j] = sum[size_t(j)] * inv;
            const float* add = src(y + r + 1);
            const float* sub = src(y - r);
            for (int j = 0; j < m; ++j) sum[size_t(j)] += add[j] - sub[j];
        }
    }
};

CGRect grow(CGRect e, double by) { return isInfiniteRect(e) ? e : CGRectInset(e, -by, -by); }

}  // namespace

NodeRef makeGaussianBlur(const NodeRef& input, double sigma) {
    if (!(sigma > 0) || CGRectIsEmpty(input->extent) || CGRectIsNull(input->extent)) return input;
    std::shared_ptr<SeparableNode> n;
    if (sigma < 4) {
        auto d = std::make_shared<DirectGaussianNode>(sigma);
        d->reach = d->radius;
        n = d;
    } else {
        n = std::make_shared<RecursiveGaussianNode>(sigma);
        n->reach = int(std::ceil(5 * sigma));
    }
    n->inputs = {input};
    n->extent = grow(input->extent, std::ceil(3 * sigma));
    return n;
}

NodeRef makeBoxBlur(const NodeRef& input, int radius) {
    if (radius <= 0 || CGRectIsEmpty(input->extent) || CGRectIsNull(input->extent)) return input;
    auto n = std::make_shared<BoxBlurNode>();
    n->reach = radius;
    n->inputs = {input};
    n->extent = grow(input->extent, radius);
    return n;
}

}  // namespace ci
