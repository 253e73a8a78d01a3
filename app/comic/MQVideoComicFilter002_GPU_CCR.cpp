#include "MQVideoComicFilter002_GPU_CCR.h"

#include <CoreImage/CIKernelDefinition.h>
#include <Foundation/MachineClones.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

using cik::Sample;
using cik::Sampler;
using cik::vec2;
using cik::vec4;

namespace {

inline vec4 neighbour(const cik::GeneralPixel& p, int k, int dx, int dy) {
    const vec2 d = p.destCoord();
    return p.sampler(k).pixel(int(cik::floor(d.x)) + dx, int(cik::floor(d.y)) + dy);
}

CIK_COLOR_KERNEL(comic002_assignPixelID, (Sample s, float w, float h), {
    const vec2 d = p.destCoord();
    return vec4(cik::mod(d.x, 50.0f) * 0.02f, cik::mod(d.y, 50.0f) * 0.02f, 0.0f, 1.0f);
})

CIK_GENERAL_KERNEL(comic002_convertSpaceDifferenceToDepth, (Sampler s), {
    const float c = neighbour(p, 0, 0, 0).x;
    return vec4(std::fabs(c - neighbour(p, 0, 1, 0).x), std::fabs(c - neighbour(p, 0, 0, 1).x),
                std::fabs(c - neighbour(p, 0, -1, 0).x), std::fabs(c - neighbour(p, 0, 0, -1).x));
})

CIK_GENERAL_KERNEL(comic002_propagatePixelID, (Sampler id, Sampler b), {
    vec4 L = neighbour(p, 0, 0, 0);
    const vec4 bd = neighbour(p, 1, 0, 0);
    const int offsets[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
    const float open[4] = {bd.x, bd.y, bd.z, bd.w};
    for (int i = 0; i < 4; ++i) {
        const vec4 n = neighbour(p, 0, offsets[i][0], offsets[i][1]);
        if (open[i] == 0.0f && L.x > n.x && L.y >= n.y) L = n;
    }
    return L;
})

CIK_GENERAL_KERNEL(comic002_propagatePixelID_OLD, (Sampler id, Sampler b), {
    vec4 L = neighbour(p, 0, 0, 0);
    const float here = neighbour(p, 1, 0, 0).x;
    const int offsets[4][2] = {{0, -1}, {0, 1}, {-1, 0}, {1, 0}};
    for (const auto& o : offsets) {
        const vec4 n = neighbour(p, 0, o[0], o[1]);
        if (neighbour(p, 1, o[0], o[1]).x == here && L.x > n.x && L.y >= n.y) L = n;
    }
    return L;
})

CIK_COLOR_KERNEL(comic002_seedPixelID, (Sample id, Sample oid), {
    return (oid.x < id.x && oid.y < id.y) ? vec4(1.0f, 0.0f, 0.0f, 1.0f) : vec4(0.0f, 0.0f, 0.0f, 1.0f);
})

CIK_GENERAL_KERNEL(comic002_convertSpaceToDepth, (Sampler s), {
    return vec4(neighbour(p, 0, 1, 0).x, neighbour(p, 0, 0, 1).x, neighbour(p, 0, -1, 0).x, neighbour(p, 0, 0, -1).x);
})

// ---- The ten passes in one tiled pass -------------------------------------------
//
// outputImage's labels come from assignPixelID, convertSpaceDifferenceToDepth and
// ten propagatePixelID passes; each pass of the general kernels writes a whole
// frame of float labels. This kernel gives the same bits from the two-tone image
// alone, a block at a time: the block grown by ten pixels (the reach of ten
// passes) gets its open/closed flags from the two-tone red, its labels from the
// pixel coordinates as ranks of the label values (a label is a pair of ranks, so
// comparing ranks compares the values), and the ten passes run on those small
// integers in two scratch planes, each pass over a ring one pixel narrower. Only
// the block itself is written, as label values again. Outside the image's extent a
// label is the transparent black the general passes read there.

constexpr int kPasses = 10;
struct IRectLite {
    int x, y, w, h;
};
constexpr int kBlock = 128;  // a block's largest side: its grown side has at most 148 ranks + 1
constexpr uint8_t kOpenRight = 1, kOpenUp = 2, kOpenLeft = 4, kOpenDown = 8;

/// The label value of a pixel centre coordinate, as comic002_assignPixelID computes it.
inline float labelValue(float centre) { return cik::mod(centre, 50.0f) * 0.02f; }

/// The values of one axis over [first, first + n) and 0 (the outside), sorted without
/// repeats, and each coordinate's rank among them; the rank of 0 in `outside`.
struct AxisRanks {
    std::vector<float> values;
    std::vector<uint8_t> rank;
    uint8_t outside = 0;

    void build(int first, int n) {
        values.assign(1, 0.0f);
        for (int i = 0; i < n; ++i) values.push_back(labelValue(float(first + i) + 0.5f));
        std::vector<float> own(values.begin() + 1, values.end());
        std::sort(values.begin(), values.end());
        values.erase(std::unique(values.begin(), values.end()), values.end());
        auto rankOf = [&](float v) {
            return uint8_t(std::lower_bound(values.begin(), values.end(), v) - values.begin());
        };
        rank.resize(size_t(n));
        for (int i = 0; i < n; ++i) rank[size_t(i)] = rankOf(own[size_t(i)]);
        outside = rankOf(0.0f);
    }
};

struct PassScratch {
    std::vector<float> red;     // two-tone red over the grown block, 0 outside the extent
    std::vector<uint8_t> open;  // kOpen… flags
    std::vector<uint16_t> a, b;
    AxisRanks xs, ys;
};

/// One pass over rows [y0, y1) and columns [x0, x1) of the grown block (width gw):
/// the general pass's comparisons, in its order, on (x rank << 8 | y rank) labels.
/// Integer work only: every copy gives the same labels.
WEMBLE_CLONES("avx2", "default")
void propagateRows(const uint16_t* __restrict from, uint16_t* __restrict to, const uint8_t* __restrict open, int gw,
                   int x0, int x1, int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
        const size_t row = size_t(y) * size_t(gw);
        for (int x = x0; x < x1; ++x) {
            const size_t i = row + size_t(x);
            const uint8_t o = open[i];
            uint16_t L = from[i];
            const uint16_t n[4] = {from[i + 1], from[i + size_t(gw)], from[i - 1], from[i - size_t(gw)]};
            const uint8_t bit[4] = {kOpenRight, kOpenUp, kOpenLeft, kOpenDown};
            for (int k = 0; k < 4; ++k) {
                const bool take = (o & bit[k]) && (L >> 8) > (n[k] >> 8) && (L & 0xFF) >= (n[k] & 0xFF);
                L = take ? n[k] : L;
            }
            to[i] = L;
        }
    }
}

/// The labels of `block` (inside `extent`) after the ten passes, into dst (RGBA rows).
void tenPassesBlock(const cik::SamplerView& twoTone, const IRectLite& extent, const IRectLite& block, float* dst,
                    size_t dstStride, PassScratch& s) {
    const int gx = block.x - kPasses, gy = block.y - kPasses;
    const int gw = block.w + 2 * kPasses, gh = block.h + 2 * kPasses;
    const size_t n = size_t(gw) * size_t(gh);
    s.xs.build(gx, gw);
    s.ys.build(gy, gh);
    // Red and the starting labels over the grown block: the extent's part of each row
    // (read in place), the outside label and 0 elsewhere.
    s.red.assign(n, 0.0f);
    s.a.resize(n);
    const uint16_t outsideLabel = uint16_t(s.xs.outside << 8 | s.ys.outside);
    const int ix0 = std::max(gx, extent.x) - gx, ix1 = std::min(gx + gw, extent.x + extent.w) - gx;
    const int rx0 = std::max(ix0, twoTone.x0 - gx), rx1 = std::min(ix1, twoTone.x0 + twoTone.w - gx);
    for (int j = 0; j < gh; ++j) {
        const int y = gy + j;
        uint16_t* labels = s.a.data() + size_t(j) * size_t(gw);
        std::fill(labels, labels + gw, outsideLabel);
        if (y < extent.y || y >= extent.y + extent.h) continue;
        const uint16_t yRank = s.ys.rank[size_t(j)];
        for (int i = ix0; i < ix1; ++i) labels[i] = uint16_t(s.xs.rank[size_t(i)] << 8 | yRank);
        if (rx0 >= rx1 || y < twoTone.y0 || y >= twoTone.y0 + twoTone.h) continue;
        const float* src = twoTone.data + size_t(y - twoTone.y0) * twoTone.stride + size_t(gx + rx0 - twoTone.x0) * 4;
        float* red = s.red.data() + size_t(j) * size_t(gw) + rx0;
        for (int i = 0; i < rx1 - rx0; ++i) red[i] = src[size_t(i) * 4];
    }
    s.b = s.a;
    // Open flags where the first pass reads them (one pixel in from the grown edge);
    // pixels outside the extent never change, whatever their flags.
    s.open.assign(n, 0);
    for (int j = 1; j + 1 < gh; ++j) {
        const float* red = s.red.data() + size_t(j) * size_t(gw);
        const float* up = red + gw;
        const float* down = red - gw;
        uint8_t* open = s.open.data() + size_t(j) * size_t(gw);
        for (int i = 1; i + 1 < gw; ++i) {
            const float c = red[i];
            open[i] = uint8_t(
                (std::fabs(c - red[i + 1]) == 0.0f ? kOpenRight : 0) | (std::fabs(c - up[i]) == 0.0f ? kOpenUp : 0) |
                (std::fabs(c - red[i - 1]) == 0.0f ? kOpenLeft : 0) | (std::fabs(c - down[i]) == 0.0f ? kOpenDown : 0));
        }
    }
    // Pass p updates the block grown by ten − p pixels, within the extent; outside the
    // extent both planes keep the outside label.
    const int ex0 = extent.x - gx, ex1 = extent.x + extent.w - gx;
    const int ey0 = extent.y - gy, ey1 = extent.y + extent.h - gy;
    uint16_t* from = s.a.data();
    uint16_t* to = s.b.data();
    for (int p = 1; p <= kPasses; ++p) {
        propagateRows(from, to, s.open.data(), gw, std::max(p, ex0), std::min(gw - p, ex1), std::max(p, ey0),
                      std::min(gh - p, ey1));
        std::swap(from, to);
    }
    for (int j = 0; j < block.h; ++j) {
        float* out = dst + size_t(j) * dstStride;
        const uint16_t* L = from + size_t(j + kPasses) * size_t(gw) + kPasses;
        for (int i = 0; i < block.w; ++i) {
            const int rx = L[i] >> 8, ry = L[i] & 0xFF;
            const bool real = rx != s.xs.outside;
            out[4 * i] = real ? s.xs.values[size_t(rx)] : 0.0f;
            out[4 * i + 1] = real ? s.ys.values[size_t(ry)] : 0.0f;
            out[4 * i + 2] = 0.0f;
            out[4 * i + 3] = real ? 1.0f : 0.0f;
        }
    }
}

/// Arguments: the two-tone image, then its extent's x, y, width and height.
void tenPassesSpan(const cik::GeneralSpan& span) {
    thread_local PassScratch scratch;
    const cik::KernelArgs& args = *span.args;
    const IRectLite extent{int(args.number(1)), int(args.number(2)), int(args.number(3)), int(args.number(4))};
    const int x0 = int(std::floor(span.x)), y0 = int(std::floor(span.y));
    for (int by = 0; by < span.rows; by += kBlock)
        for (int bx = 0; bx < span.count; bx += kBlock) {
            const IRectLite block{x0 + bx, y0 + by, std::min(kBlock, span.count - bx),
                                  std::min(kBlock, span.rows - by)};
            tenPassesBlock(span.samplers[0], extent, block, span.out + size_t(by) * span.outStride + size_t(bx) * 4,
                           span.outStride, scratch);
        }
}

const bool kTenPassesRegistered = [] {
    cik::KernelBody body;
    body.kind = cik::KernelKind::General;
    body.general = tenPassesSpan;
    return cik::registerKernelBody("comic002_propagatePixelIDTenPasses", std::move(body));
}();

CIImageRef applyGeneral(const cik::GeneralKernelDefinition& def, const std::vector<CIValue>& args,
                        std::vector<double> reach) {
    return imageops::applyGeneralKernel(def, args[0].image()->extent(), imageops::reachROI(std::move(reach)), args);
}

}  // namespace

CIImageRef MQVideoComicFilter002_GPU_CCR::assignPixelID(const CIImageRef& image) const {
    if (!image) return nullptr;
    const CGRect e = image->extent();
    return comic002_assignPixelID(image, e.size.width, e.size.height);
}

CIImageRef MQVideoComicFilter002_GPU_CCR::convertSpaceDifferenceToDepth(const CIImageRef& image) const {
    if (!image) return nullptr;
    return applyGeneral(comic002_convertSpaceDifferenceToDepth, {image}, {1});
}

CIImageRef MQVideoComicFilter002_GPU_CCR::propagatePixelID(const CIImageRef& ids, const CIImageRef& boundary) const {
    if (!ids || !boundary) return nullptr;
    return applyGeneral(comic002_propagatePixelID, {ids, boundary}, {1, 0});
}

CIImageRef MQVideoComicFilter002_GPU_CCR::propagatePixelID_OLD(const CIImageRef& ids, const CIImageRef& map) const {
    if (!ids || !map) return nullptr;
    return applyGeneral(comic002_propagatePixelID_OLD, {ids, map}, {1, 1});
}

CIImageRef MQVideoComicFilter002_GPU_CCR::seedPixelID(const CIImageRef& ids, const CIImageRef& original) const {
    if (!ids || !original) return nullptr;
    return comic002_seedPixelID(ids, original);
}

CIImageRef MQVideoComicFilter002_GPU_CCR::convertSpaceToDepth(const CIImageRef& image) const {
    if (!image) return nullptr;
    return applyGeneral(comic002_convertSpaceToDepth, {image}, {1});
}

CIImageRef MQVideoComicFilter002_GPU_CCR::propagatePixelIDTenPasses(const CIImageRef& twoTone) const {
    if (!twoTone || !kTenPassesRegistered) return nullptr;
    const CGRect e = twoTone->extent();
    // Whole pixels, and coordinates whose label values single precision gives exactly.
    constexpr double kLimit = 1 << 20;
    const double x = e.origin.x, y = e.origin.y, w = e.size.width, h = e.size.height;
    if (x != std::floor(x) || y != std::floor(y) || w != std::floor(w) || h != std::floor(h)) return nullptr;
    if (!(x >= -kLimit && y >= -kLimit && x + w <= kLimit && y + h <= kLimit && w >= 1 && h >= 1)) return nullptr;
    // The text names the span body registered above; that body has no per-pixel form.
    static const auto kernel = CIKernel::kernelWithString(
        "kernel vec4 comic002_propagatePixelIDTenPasses(sampler twoTone, float x, float y, "
        "float w, float h)");
    if (!kernel) return nullptr;
    return kernel->applyWithExtent(e, imageops::reachROI({double(kPasses)}), {twoTone, x, y, w, h});
}

CIImageRef MQVideoComicFilter002_GPU_CCR::outputImage() const {
    Stages st;
    if (!buildStages(st)) return nullptr;
    speck::ensurePixelMap(pixelMapInput_, st.input->extent().size);
    if (!doNoiseReduction()) return st.twoTone;
    const CGRect e = st.twoTone->extent();
    if (!idBuffer_ || idBuffer_->extent().size.width != e.size.width ||
        idBuffer_->extent().size.height != e.size.height) {
        idBuffer_ = CIImage::imageWithColor(CIColor(0, 0, 0, 1))->imageByCroppingToRect(e);
        idBuffer_ = assignPixelID(idBuffer_);
        ownIdBuffer_ = true;
    }
    if (ownIdBuffer_) {
        if (CIImageRef labels = propagatePixelIDTenPasses(st.twoTone)) return labels;
    }
    const CIImageRef boundary = convertSpaceDifferenceToDepth(st.twoTone);
    CIImageRef labels = idBuffer_;
    for (int pass = 0; pass < 10 && labels; ++pass) labels = propagatePixelID(labels, boundary);
    return labels;
}
