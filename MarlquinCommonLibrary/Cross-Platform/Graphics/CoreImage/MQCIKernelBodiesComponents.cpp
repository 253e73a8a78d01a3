// Bodies of the connected-component kernels: identifier maps, neighbour maps,
// flood and spread-back passes and the removal.
//
// A flood pass gives each pixel the largest identifier among itself and its
// equal cross neighbours, so after n passes a region whose every pixel lies
// within n steps of its largest identifier holds one identifier throughout.
// A spread-back pass marks a pixel "large" (identifier (1, 1, 1)) when any
// pixel up to two equal steps away holds another identifier or is marked
// large, and marks the others checked (alpha 0.5). The removal turns checked
// pixels to the other tone: they belong to regions the floods covered.

#include "MQCIKernelBodies.h"

#include <cmath>

using cik::ColorPixel;
using cik::GeneralPixel;
using cik::KernelArgs;
using cik::vec2;
using cik::vec4;

namespace mqck {
namespace {

constexpr int kLargeIdentifier = 4095 * 4096 + 4095;
constexpr int kCross[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};

vec4 encodeIdentifier(int x, int y) {
    x &= 4095, y &= 4095;
    return {float(x & 255) / 255.0f, float(y & 255) / 255.0f, float((x >> 8) | ((y >> 8) << 4)) / 255.0f, 1.0f};
}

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
    return vec4(own.x, own.y, own.z, 0.5f);
}

}  // namespace

void registerComponentKernels() {
    auto encode = [](const KernelArgs&) {
        return [](const GeneralPixel& p) {
            const vec2 d = p.destCoord();
            return encodeIdentifier(int(std::floor(d.x)), int(std::floor(d.y)));
        };
    };
    cik::registerGeneralKernel("encodePixelID_01", encode);
    cik::registerGeneralKernel("encodePixelID", encode);

    // (left, right, y - 1, y + 1): 1 where that neighbour lies inside the image
    // and has the pixel's red value.
    cik::registerGeneralKernel("encode_neighbor_equality_redChannel_cross", [](const KernelArgs&) {
        return [](const GeneralPixel& p) {
            const vec2 d = p.destCoord();
            const int x = int(std::floor(d.x)), y = int(std::floor(d.y));
            const auto& s = p.sampler(0);
            const cik::vec4 e = s.extent;
            const float c = s.pixel(x, y).x;
            vec4 out;
            for (int k = 0; k < 4; ++k) {
                const int nx = x + kCross[k][0], ny = y + kCross[k][1];
                const bool inside = nx >= e.x && ny >= e.y && nx < e.x + e.z && ny < e.y + e.w;
                out[k] = inside && s.pixel(nx, ny).x == c ? 1.0f : 0.0f;
            }
            return out;
        };
    });

    cik::registerGeneralKernel("floodFill_id_cross_01", [](const KernelArgs&) { return flood; });
    cik::registerGeneralKernel("floodFill_id_hi_lo_cross_01", [](const KernelArgs&) { return flood; });
    // (neighbours, identifiers, source, dark limit, light limit, pass): dark
    // pixels (red below one half) stop spreading after the dark limit's passes,
    // light ones after the light limit's.
    auto limitedFlood = [](const KernelArgs& a) {
        const float dark = a.f(3), light = a.f(4), pass = a.f(5);
        return [=](const GeneralPixel& p) {
            const bool isDark = p.sampleHere(2).x < 0.5f;
            if (pass >= (isDark ? dark : light)) return p.sampleHere(1);
            return flood(p);
        };
    };
    cik::registerGeneralKernel("floodFill_id_hi_lo_cross_02", limitedFlood);
    cik::registerGeneralKernel("MQCC_floodFill", limitedFlood);

    cik::registerGeneralKernel("unfloodFill_id_cross_01", [](const KernelArgs&) { return spreadBack; });
    cik::registerGeneralKernel("MQCC_unfloodFill", [](const KernelArgs&) { return spreadBack; });

    // (identifiers, source[, replacement colour]): checked pixels take the
    // replacement colour, or the other tone of a two-tone source.
    cik::registerColorKernel("remove_id_values_from_image", [](const KernelArgs& a) {
        const bool hasColor = a.count() > 2;
        const vec4 replacement = hasColor ? a.color(2) : vec4();
        return [=](const ColorPixel& p) {
            const vec4 id = p.sample(0), s = p.sample(1);
            if (id.w > 0.75f) return s;
            if (hasColor) return replacement;
            const float v = 1.0f - s.x;
            return vec4(v, v, v, s.w);
        };
    });
}

}  // namespace mqck
