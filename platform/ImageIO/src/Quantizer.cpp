// Palette reduction for GIF: exact when the image has few enough colours,
// otherwise median cut over a 5-bit-per-channel histogram, then each pixel
// takes its nearest palette colour (no dithering, so results are repeatable).

#include "Codecs.h"

#include <algorithm>
#include <array>
#include <unordered_map>

namespace imageio {

namespace {

// The sums keep the full 8-bit channel values, so a palette entry averaged from them is not
// limited to the histogram's 5-bit steps.
struct Bucket {
    uint32_t key;  // 15-bit colour
    uint64_t count, r, g, b;
};

struct Box {
    std::vector<Bucket> buckets;
    uint64_t population() const {
        uint64_t n = 0;
        for (const auto& b : buckets) n += b.count;
        return n;
    }
    // Axis 0 is red (shift 10), 1 is green (shift 5) and 2 is blue (shift 0), matching the key
    // built in quantize.
    int channel(const Bucket& b, int axis) const { return (b.key >> (10 - 5 * axis)) & 31; }
    // Longest axis and its extent.
    std::pair<int, int> longest() const {
        // Starting the extent at -1 lets a box with a single bucket report 0. On a tie the earlier
        // axis stays.
        int best = 0, extent = -1;
        for (int axis = 0; axis < 3; ++axis) {
            int lo = 31, hi = 0;
            for (const auto& b : buckets) {
                lo = std::min(lo, channel(b, axis));
                hi = std::max(hi, channel(b, axis));
            }
            if (hi - lo > extent) extent = hi - lo, best = axis;
        }
        return {best, extent};
    }
};

}  // namespace

Quantized quantize(const Raster& raster, int maxColors) {
    Quantized q;
    const size_t n = raster.width * raster.height;
    // Index 0 doubles as the transparent entry when there is one, so the loops below can simply
    // skip pixels with alpha under 128.
    q.indices.assign(n, 0);
    bool anyTransparent = false;
    for (size_t i = 0; i < n; ++i) anyTransparent |= raster.rgba[i * 4 + 3] < 128;
    // Transparency takes one slot: with 256 colours asked for, 255 remain for opaque pixels, at
    // indices 1 to 255, so an index fits in a byte.
    int colors = std::clamp(maxColors, 2, 256) - (anyTransparent ? 1 : 0);
    int base = anyTransparent ? 1 : 0;
    if (anyTransparent) {
        q.transparentIndex = 0;
        q.palette = {0, 0, 0};
    }

    // Exact palette when the distinct colours fit.
    std::unordered_map<uint32_t, uint8_t> exact;
    bool fits = true;
    for (size_t i = 0; i < n && fits; ++i) {
        const uint8_t* p = &raster.rgba[i * 4];
        if (p[3] < 128) continue;
        uint32_t key = (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
        if (exact.count(key)) continue;
        if (int(exact.size()) >= colors)
            fits = false;
        else
            exact.emplace(key, uint8_t(base + exact.size()));
    }
    if (fits) {
        // Growing the palette keeps the transparent entry already at its front. Indices were given
        // in order of first appearance, so the map's own iteration order does not affect the
        // result.
        q.palette.resize(size_t(base + exact.size()) * 3);
        for (const auto& [key, index] : exact) {
            q.palette[index * 3] = uint8_t(key >> 16);
            q.palette[index * 3 + 1] = uint8_t(key >> 8);
            q.palette[index * 3 + 2] = uint8_t(key);
        }
        for (size_t i = 0; i < n; ++i) {
            const uint8_t* p = &raster.rgba[i * 4];
            if (p[3] < 128) continue;
            q.indices[i] = exact[(uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2]];
        }
        return q;
    }

    // Median cut.
    std::vector<Bucket> histogram(32768);
    for (uint32_t k = 0; k < 32768; ++k) histogram[k] = {k, 0, 0, 0, 0};
    for (size_t i = 0; i < n; ++i) {
        const uint8_t* p = &raster.rgba[i * 4];
        if (p[3] < 128) continue;
        uint32_t key = (uint32_t(p[0] >> 3) << 10) | (uint32_t(p[1] >> 3) << 5) | (p[2] >> 3);
        auto& b = histogram[key];
        ++b.count;
        b.r += p[0], b.g += p[1], b.b += p[2];
    }
    std::vector<Box> boxes(1);
    for (const auto& b : histogram)
        if (b.count) boxes[0].buckets.push_back(b);
    while (int(boxes.size()) < colors) {
        // Split the box with the widest extent weighted by population.
        int pick = -1;
        uint64_t bestScore = 0;
        for (size_t i = 0; i < boxes.size(); ++i) {
            // A box with one bucket cannot be divided. When no other kind is left, pick stays -1
            // and the palette ends up smaller than allowed.
            if (boxes[i].buckets.size() < 2) continue;
            auto [axis, extent] = boxes[i].longest();
            (void)axis;
            uint64_t score = uint64_t(extent + 1) * boxes[i].population();
            if (score > bestScore) bestScore = score, pick = int(i);
        }
        if (pick < 0) break;
        // This reference is valid only until the push_back below, which may move the boxes.
        Box& box = boxes[size_t(pick)];
        int axis = box.longest().first;
        std::sort(box.buckets.begin(), box.buckets.end(),
                  [&](const Bucket& a, const Bucket& b) { return box.channel(a, axis) < box.channel(b, axis); });
        // The cut falls at the median pixel, not the median bucket: counts 5, 1, 1 give half = 3,
        // reached after the first bucket. The loop stops one short of the end, so both parts keep
        // at least one bucket.
        uint64_t half = box.population() / 2, running = 0;
        size_t cut = 1;
        for (size_t i = 0; i + 1 < box.buckets.size(); ++i) {
            running += box.buckets[i].count;
            cut = i + 1;
            if (running >= half) break;
        }
        Box other;
        // The upper part has to be copied before the resize discards it.
        other.buckets.assign(box.buckets.begin() + long(cut), box.buckets.end());
        box.buckets.resize(cut);
        boxes.push_back(std::move(other));
    }
    for (const auto& box : boxes) {
        uint64_t count = 0, r = 0, g = 0, b = 0;
        for (const auto& bucket : box.buckets) count += bucket.count, r += bucket.r, g += bucket.g, b += bucket.b;
        count = std::max<uint64_t>(count, 1);
        q.palette.insert(q.palette.end(), {uint8_t(r / count), uint8_t(g / count), uint8_t(b / count)});
    }
    // Remembers the answer for each distinct colour, so the search through the palette runs once
    // per colour and not once per pixel.
    std::unordered_map<uint32_t, uint8_t> nearest;
    const int entries = int(q.palette.size() / 3);
    for (size_t i = 0; i < n; ++i) {
        const uint8_t* p = &raster.rgba[i * 4];
        if (p[3] < 128) continue;
        uint32_t key = (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
        auto it = nearest.find(key);
        if (it == nearest.end()) {
            int best = base;
            long bestDist = -1;
            // Starts at base so that an opaque pixel is never given the transparent entry, even if
            // it is black. The strict comparison keeps the lowest index on a tie.
            for (int e = base; e < entries; ++e) {
                long dr = long(p[0]) - q.palette[e * 3], dg = long(p[1]) - q.palette[e * 3 + 1],
                     db = long(p[2]) - q.palette[e * 3 + 2];
                long d = dr * dr + dg * dg + db * db;
                if (bestDist < 0 || d < bestDist) bestDist = d, best = e;
            }
            it = nearest.emplace(key, uint8_t(best)).first;
        }
        q.indices[i] = it->second;
    }
    return q;
}

}  // namespace imageio
