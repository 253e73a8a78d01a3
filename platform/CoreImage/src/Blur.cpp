// Separable blurs whose cost per pixel does not depend on the radius.
//
// Gaussian: the Young–van Vliet recursive filter (a third-order causal pass
// and an anti-causal pass per axis, started from edge-replicating steady
// states) with the 1998 pole placement, see YvV below. Sigmas under 2, where
// the recursive form is least accurate, use a direct separable kernel.
// Box: running sums.
//
// Both work over the output rect grown by the filter's reach. When the input
// is a clamped image and the output lies inside the clamp rect, the work is
// cut to the clamp rect: edge replication there is exact, so a large radius
// does not widen the region processed.
#include "Engine.h"

#include <algorithm>
#include <cmath>
#include <complex>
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

constexpr int kStrip = 32;  // pixels per vertical strip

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

/// Third-order recursive Gaussian: y[n] = B x[n] + b1 y[n-1] + b2 y[n-2] +
/// b3 y[n-3], run forwards then backwards. Poles from van Vliet, Young &
/// Verbeek, "Recursive Gaussian derivative filters" (ICPR 1998): the base
/// poles are scaled until the cascade's variance, 2 Σ d/(d − 1)², equals
/// sigma², which keeps large sigmas exact where the 1995 linear fit drifts.
struct YvV {
    double B, b1, b2, b3;
    explicit YvV(double sigma) {
        using C = std::complex<double>;
        const C base[3] = {C(1.41650, 1.00829), C(1.41650, -1.00829), C(1.86543, 0)};
        auto poles = [&](double q, C d[3]) {
            for (int i = 0; i < 3; ++i) d[i] = std::polar(std::pow(std::abs(base[i]), 1 / q), std::arg(base[i]) / q);
        };
        auto variance = [&](double q) {
            C d[3];
            poles(q, d);
            C v = 0;
            for (auto& di : d) v += 2.0 * di / ((di - 1.0) * (di - 1.0));
            return v.real();
        };
        double q = sigma / 2;
        for (int it = 0; it < 50; ++it) {
            const double f = variance(q) - sigma * sigma;
            const double h = q * 1e-6, df = (variance(q + h) - variance(q - h)) / (2 * h);
            if (df == 0) break;
            const double next = std::max(q - f / df, q / 4);
            if (std::fabs(next - q) < 1e-12 * q) break;
            q = next;
        }
        C d[3];
        poles(q, d);
        const C p1 = 1.0 / d[0], p2 = 1.0 / d[1], p3 = 1.0 / d[2];
        b1 = (p1 + p2 + p3).real();
        b2 = -(p1 * p2 + p1 * p3 + p2 * p3).real();
        b3 = (p1 * p2 * p3).real();
        B = 1.0 - (b1 + b2 + b3);

        // Backward start-up for a signal that stays constant (u) past its
        // end: the backward states are u + M (last three forward outputs − u),
        // the boundary treatment of Triggs & Sdika (IEEE TSP 2006). M is
        // found by running both passes over the decaying continuation of a
        // unit deviation in each of the three forward states.
        const int L = int(std::ceil(12 * sigma)) + 64;
        std::vector<double> fw(size_t(L) + 3), bw(size_t(L) + 3);
        for (int k = 0; k < 3; ++k) {
            std::fill(fw.begin(), fw.end(), 0.0);
            fw[size_t(2 - k)] = 1;  // fw[0..2] = w[N-3], w[N-2], w[N-1]
            for (int n = 3; n < L + 3; ++n)
                fw[size_t(n)] = b1 * fw[size_t(n - 1)] + b2 * fw[size_t(n - 2)] + b3 * fw[size_t(n - 3)];
            std::fill(bw.begin(), bw.end(), 0.0);
            for (int n = L - 1; n >= 3; --n) {
                const double y1 = bw[size_t(n + 1)], y2 = n + 2 < L ? bw[size_t(n + 2)] : 0,
                             y3 = n + 3 < L ? bw[size_t(n + 3)] : 0;
                bw[size_t(n)] = B * fw[size_t(n)] + b1 * y1 + b2 * y2 + b3 * y3;
            }
            for (int i = 0; i < 3; ++i) M[i][k] = bw[size_t(3 + i)];
        }
    }
    double M[3][3];
};

typedef double v4d __attribute__((vector_size(32)));

inline void widen(const float* p, v4d& v) { v = v4d{p[0], p[1], p[2], p[3]}; }
inline void narrow(float* p, v4d v) { p[0] = float(v[0]), p[1] = float(v[1]), p[2] = float(v[2]), p[3] = float(v[3]); }

/// The recursions keep their state in double precision: for large sigmas the
/// poles sit close to 1 and single-precision state would drift. Outputs are
/// stored as float (rounding them is not amplified by the anti-causal pass).
/// Rows of one block of up to four rows, in place. Before the first sample
/// the state is the first sample (the steady state of a constant edge); the
/// backward pass starts from YvV::M. Built for AVX2 where the machine has it.
__attribute__((target_clones("avx2", "default"))) void recursiveRows(const YvV& c, float* const* rows, int len, int n) {
    const v4d B = {c.B, c.B, c.B, c.B}, b1 = {c.b1, c.b1, c.b1, c.b1}, b2 = {c.b2, c.b2, c.b2, c.b2},
              b3 = {c.b3, c.b3, c.b3, c.b3};
    v4d s1[4], s2[4], s3[4], last[4];
    for (int k = 0; k < 4; ++k) widen(rows[k] + 4 * (len - 1), last[k]);
    for (int k = 0; k < 4; ++k) widen(rows[k], s1[k]), s2[k] = s3[k] = s1[k];
    // Four rows interleaved so their recurrences overlap in the pipeline.
    for (int x = 0; x < len; ++x) {
        for (int k = 0; k < 4; ++k) {
            float* p = rows[k] + 4 * x;
            v4d in;
            widen(p, in);
            const v4d v = B * in + b1 * s1[k] + b2 * s2[k] + b3 * s3[k];
            s3[k] = s2[k], s2[k] = s1[k], s1[k] = v;
            if (k < n) narrow(p, v);
        }
    }
    for (int k = 0; k < 4; ++k) {
        v4d e[3];
        for (int i = 0; i < 3; ++i) widen(rows[k] + 4 * std::max(len - 1 - i, 0), e[i]), e[i] -= last[k];
        s1[k] = last[k] + c.M[0][0] * e[0] + c.M[0][1] * e[1] + c.M[0][2] * e[2];
        s2[k] = last[k] + c.M[1][0] * e[0] + c.M[1][1] * e[1] + c.M[1][2] * e[2];
        s3[k] = last[k] + c.M[2][0] * e[0] + c.M[2][1] * e[1] + c.M[2][2] * e[2];
    }
    for (int x = len - 1; x >= 0; --x) {
        for (int k = 0; k < 4; ++k) {
            float* p = rows[k] + 4 * x;
            v4d in;
            widen(p, in);
            const v4d v = B * in + b1 * s1[k] + b2 * s2[k] + b3 * s3[k];
            s3[k] = s2[k], s2[k] = s1[k], s1[k] = v;
            if (k < n) narrow(p, v);
        }
    }
}

/// Columns [0, m) floats of rows base[0 … h), in place, then the backward
/// pass writes rows [outFirst, outFirst + outRows) to `out`.
__attribute__((target_clones("avx2", "default"))) void recursiveColumns(const YvV& c, float* base, size_t st, int h,
                                                                        int m, float* out, size_t outStride,
                                                                        int outFirst, int outRows) {
    const double B = c.B, b1 = c.b1, b2 = c.b2, b3 = c.b3;
    auto row = [&](int i) { return base + size_t(i) * st; };
    double s1[kStrip * 4], s2[kStrip * 4], s3[kStrip * 4], last[kStrip * 4];
    for (int j = 0; j < m; ++j) last[j] = row(h - 1)[j];
    for (int j = 0; j < m; ++j) s1[j] = s2[j] = s3[j] = row(0)[j];
    for (int i = 0; i < h; ++i) {
        float* __restrict r = row(i);
        for (int j = 0; j < m; ++j) {
            const double v = B * r[j] + b1 * s1[j] + b2 * s2[j] + b3 * s3[j];
            s3[j] = s2[j], s2[j] = s1[j], s1[j] = v;
            r[j] = float(v);
        }
    }
    {
        const float* r1 = row(h - 1);
        const float* r2 = row(std::max(h - 2, 0));
        const float* r3 = row(std::max(h - 3, 0));
        for (int j = 0; j < m; ++j) {
            const double u = last[j], e0 = r1[j] - u, e1 = r2[j] - u, e2 = r3[j] - u;
            s1[j] = u + c.M[0][0] * e0 + c.M[0][1] * e1 + c.M[0][2] * e2;
            s2[j] = u + c.M[1][0] * e0 + c.M[1][1] * e1 + c.M[1][2] * e2;
            s3[j] = u + c.M[2][0] * e0 + c.M[2][1] * e1 + c.M[2][2] * e2;
        }
    }
    for (int i = h - 1; i >= 0; --i) {
        const float* __restrict r = row(i);
        for (int j = 0; j < m; ++j) {
            const double v = B * r[j] + b1 * s1[j] + b2 * s2[j] + b3 * s3[j];
            s3[j] = s2[j], s2[j] = s1[j], s1[j] = v;
        }
        if (i >= outFirst && i < outFirst + outRows) {
            float* __restrict o = out + size_t(i - outFirst) * outStride;
            for (int j = 0; j < m; ++j) o[j] = float(s1[j]);
        }
    }
}

class RecursiveGaussianNode : public SeparableNode {
public:
    explicit RecursiveGaussianNode(double sigma) : c(sigma) {}

    void horizontal(Buffer& w, int y0, int n) const override {
        float* rows[4];
        for (int k = 0; k < 4; ++k) rows[k] = w.row(y0 + std::min(k, n - 1));
        recursiveRows(c, rows, w.rect.w, n);
    }

    void vertical(Buffer& w, Buffer& out, int x0, int n) const override {
        recursiveColumns(c, w.at(x0, w.rect.y), w.stride, w.rect.h, n * 4, out.at(x0, out.rect.y), out.stride,
                         out.rect.y - w.rect.y, out.rect.h);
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
    if (sigma < 2) {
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
