// Bodies of the connected-component kernels: identifier maps, neighbour maps,
// flood and spread-back passes and the removal.
//
// Identifier maps: red, green and blue hold the pixel's index in its image's
// extent (row by row, 24 bits, so every pixel of an image of up to 2^24 - 2
// pixels has its own, whatever its shape); the largest value (1, 1, 1) is the
// "large" marker, which no pixel index reaches. Alpha holds the state:
// 128 + 64 (dark pixel) + steps its identifier has travelled (at most 63)
// while unchecked, kLowAlpha once a spread-back pass has checked it.
//
// A flood pass gives each pixel the largest identifier among itself and its
// equal cross neighbours, so after n passes a region whose every pixel lies
// within n steps of its largest identifier holds one identifier throughout.
// The thresholded pass without a pass number lets an identifier travel at most
// the dark threshold's steps through dark pixels and the light threshold's
// through light ones. A spread-back pass marks a pixel "large" when any pixel
// up to two equal steps away holds another identifier or is marked large, and
// marks the others checked. The removal turns checked pixels to the other
// tone: they belong to regions the floods covered.

#include "MQCIKernelBodies.h"

#include <cmath>

namespace mqck {
namespace {

constexpr int kLargeIdentifier = 0xFFFFFF;
constexpr int kCross[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
constexpr int kUnchecked = 128, kDark = 64, kMaxSteps = 63;
constexpr float kLowAlpha = 32.0f / 255.0f;

vec4 encodeIdentifier(int index, bool dark) {
    return {float(index & 255) / 255.0f, float((index >> 8) & 255) / 255.0f, float((index >> 16) & 255) / 255.0f,
            float(kUnchecked + (dark ? kDark : 0)) / 255.0f};
}

int stateOf(const vec4& v) { return int(std::lround(v.w * 255.0f)); }
bool isDarkState(int state) { return state >= kUnchecked && (state & kDark); }
int stepsOf(int state) { return state >= kUnchecked ? (state & kMaxSteps) : 0; }

int identifierAt(const cik::SamplerView& s, int x, int y) {
    const vec4 v = s.pixel(x, y);
    return decodeIdentifier(v.x, v.y, v.z);
}

/// Whether the neighbour map at (x, y) says its k-th cross neighbour is equal.
bool equalTowards(const cik::SamplerView& neighbours, int x, int y, int k) { return neighbours.pixel(x, y)[k] > 0.5f; }

vec4 flood(const GeneralPixel& p) {
    const vec2 d = p.destCoord();
    const int x = int(std::floor(d.x)), y = int(std::floor(d.y));
    const auto& n = p.sampler(0);
    const auto& ids = p.sampler(1);
    vec4 best = ids.pixel(x, y);
    int bestId = decodeIdentifier(best.x, best.y, best.z);
    for (int k = 0; k < 4; ++k) {
        if (!equalTowards(n, x, y, k)) continue;
        const vec4 v = ids.pixel(x + kCross[k][0], y + kCross[k][1]);
        const int id = decodeIdentifier(v.x, v.y, v.z);
        if (id > bestId) bestId = id, best = v;
    }
    return best;
}

vec4 spreadBack(const GeneralPixel& p) {
    const vec2 d = p.destCoord();
    const int x = int(std::floor(d.x)), y = int(std::floor(d.y));
    const auto& n = p.sampler(0);
    const auto& ids = p.sampler(1);
    const vec4 own = ids.pixel(x, y);
    const int id = decodeIdentifier(own.x, own.y, own.z);
    const vec4 large(1, 1, 1, 1);
    if (id == kLargeIdentifier) return large;
    for (int k = 0; k < 4; ++k) {
        if (!equalTowards(n, x, y, k)) continue;
        const int x1 = x + kCross[k][0], y1 = y + kCross[k][1];
        if (identifierAt(ids, x1, y1) != id) return large;
        for (int j = 0; j < 4; ++j) {
            if (!equalTowards(n, x1, y1, j)) continue;
            if (identifierAt(ids, x1 + kCross[j][0], y1 + kCross[j][1]) != id) return large;
        }
    }
    return vec4(own.x, own.y, own.z, kLowAlpha);
}

/// One flood step that keeps count of the steps an identifier travelled and stops it at
/// the threshold of the pixel's tone.
vec4 thresholdedFlood(const GeneralPixel& p, float darkThreshold, float lightThreshold) {
    const vec2 d = p.destCoord();
    const int x = int(std::floor(d.x)), y = int(std::floor(d.y));
    const auto& n = p.sampler(0);
    const auto& ids = p.sampler(1);
    vec4 best = ids.pixel(x, y);
    const int state = stateOf(best);
    if (state < kUnchecked) return best;
    const bool dark = isDarkState(state);
    const float limit = dark ? darkThreshold : lightThreshold;
    int bestId = decodeIdentifier(best.x, best.y, best.z), bestSteps = stepsOf(state);
    for (int k = 0; k < 4; ++k) {
        if (!equalTowards(n, x, y, k)) continue;
        const vec4 v = ids.pixel(x + kCross[k][0], y + kCross[k][1]);
        const int id = decodeIdentifier(v.x, v.y, v.z);
        const int steps = std::min(kMaxSteps, stepsOf(stateOf(v)) + 1);
        if (id > bestId && float(stepsOf(stateOf(v)) + 1) <= limit) bestId = id, best = v, bestSteps = steps;
    }
    return vec4(best.x, best.y, best.z, float(kUnchecked + (dark ? kDark : 0) + bestSteps) / 255.0f);
}

// The pixel's index in the source's extent, and its tone.
vec4 identifierAt(const GeneralPixel& p, const cik::SamplerView& s) {
    const vec2 d = p.destCoord();
    const int x = int(std::floor(d.x)), y = int(std::floor(d.y));
    const int index = (y - int(s.extent.y)) * int(s.extent.z) + (x - int(s.extent.x));
    return encodeIdentifier(index, s.pixel(x, y).x < 0.5f);
}

/// (neighbours, identifiers, source, dark limit, light limit, pass): dark
/// pixels (red below one half) stop spreading after the dark limit's passes,
/// light ones after the light limit's.
vec4 limitedFlood(const GeneralPixel& p, float dark, float light, float pass) {
    const bool isDark = p.sampleHere(2).x < 0.5f;
    if (pass >= (isDark ? dark : light)) return p.sampleHere(1);
    return flood(p);
}

}  // namespace

CIK_GENERAL_KERNEL(encodePixelID_01, (Sampler source), { return identifierAt(p, source); })

// (left, right, y - 1, y + 1): 1 where that neighbour lies inside the image
// and has the pixel's red value.
CIK_GENERAL_KERNEL(encode_neighbor_equality_redChannel_cross, (Sampler source), {
    const vec2 d = p.destCoord();
    const int x = int(std::floor(d.x)), y = int(std::floor(d.y));
    const vec4 e = source.extent;
    const float c = source.pixel(x, y).x;
    vec4 out;
    for (int k = 0; k < 4; ++k) {
        const int nx = x + kCross[k][0], ny = y + kCross[k][1];
        const bool inside = nx >= e.x && ny >= e.y && nx < e.x + e.z && ny < e.y + e.w;
        out[k] = inside && source.pixel(nx, ny).x == c ? 1.0f : 0.0f;
    }
    return out;
})

CIK_GENERAL_KERNEL(floodFill_id_cross_01, (Sampler neighbours, Sampler ids), { return flood(p); })

CIK_GENERAL_KERNEL(floodFill_id_hi_lo_cross_01, (Sampler neighbours, Sampler ids, float dark, float light),
                   { return thresholdedFlood(p, dark, light); })

CIK_GENERAL_KERNEL(floodFill_id_hi_lo_cross_02,
                   (Sampler neighbours, Sampler ids, Sampler source, float dark, float light, float pass),
                   { return limitedFlood(p, dark, light, pass); })

CIK_GENERAL_KERNEL(unfloodFill_id_cross_01, (Sampler neighbours, Sampler ids), { return spreadBack(p); })

// (identifiers, source[, replacement colour]): checked pixels take the
// replacement colour, or the other tone of a two-tone source.
CIK_COLOR_KERNEL(remove_id_values_from_image, (Sample id, Sample s, Args a), {
    if (id.w >= 0.5f) return s;
    if (a.count() > 2) return a.color(2);
    const float v = 1.0f - s.x;
    return vec4(v, v, v, s.w);
})

std::vector<const cik::KernelDefinition*> kernelFileDefinitions() {
    return {&floodFill_id_cross_01, &floodFill_id_hi_lo_cross_01, &floodFill_id_hi_lo_cross_02};
}

namespace {
// The kernel library's names for the same passes.
CIK_GENERAL_KERNEL(encodePixelID, (Sampler source), { return identifierAt(p, source); })
CIK_GENERAL_KERNEL(MQCC_floodFill,
                   (Sampler neighbours, Sampler ids, Sampler source, float dark, float light, float pass),
                   { return limitedFlood(p, dark, light, pass); })
CIK_GENERAL_KERNEL(MQCC_unfloodFill, (Sampler neighbours, Sampler ids), { return spreadBack(p); })
}  // namespace

}  // namespace mqck
