// Histogram equalisation and contrast stretch: one lookup table per channel,
// built from that channel's histogram and applied in one pass.

#include "vImageInternal.h"

#include <array>
#include <cmath>
#include <cstring>

namespace {

using Table = std::array<uint8_t, 256>;
using Histogram = std::array<uint64_t, 256>;
using TableBuilder = Table (*)(const Histogram&, uint64_t count);

// Maps each value to itself, for channels that have to stay as they are.
Table identity() {
    Table t;
    for (int v = 0; v < 256; ++v) t[size_t(v)] = uint8_t(v);
    return t;
}

// Spreads values by their cumulative count, the lowest one present going to 0 and the highest to
// 255. For samples 10, 10, 20, 30, cdfMin is 2 and the scale 127.5, so 10 maps to 0, 20 to 128 and
// 30 to 255.
Table equalizationTable(const Histogram& h, uint64_t count) {
    uint64_t cdfMin = 0;
    for (uint64_t n : h)
        if (n) {
            cdfMin = n;
            break;
        }
    // Also catches an image without pixels (0 == 0), and keeps the division below from having a
    // zero divisor.
    if (count == cdfMin) return identity();  // one value only: nothing to spread
    Table t;
    uint64_t cdf = 0;
    const double scale = 255.0 / double(count - cdfMin);
    for (int v = 0; v < 256; ++v) {
        cdf += h[size_t(v)];
        // Values below the lowest one present have cdf 0; without the test the unsigned
        // subtraction would wrap around.
        double mapped = cdf < cdfMin ? 0.0 : double(cdf - cdfMin) * scale;
        t[size_t(v)] = uint8_t(std::lround(std::min(mapped, 255.0)));
    }
    return t;
}

Table stretchTable(const Histogram& h, uint64_t) {
    int lo = 0, hi = 255;
    while (lo < 256 && !h[size_t(lo)]) ++lo;
    while (hi >= 0 && !h[size_t(hi)]) --hi;
    // An empty histogram ends with lo = 256 and hi = −1, a flat one with lo == hi.
    if (lo >= hi) return identity();  // empty or flat
    Table t;
    const double scale = 255.0 / double(hi - lo);
    // With lo = 50 and hi = 101 the scale is 5, so 60 maps to 50; the clamp holds values outside
    // lo to hi at 0 or 255.
    for (int v = 0; v < 256; ++v) t[size_t(v)] = uint8_t(std::lround(std::clamp(double(v - lo) * scale, 0.0, 255.0)));
    return t;
}

vImage_Error remap(const vImage_Buffer* src, const vImage_Buffer* dest, size_t channels, size_t firstChannel,
                   TableBuilder build) {
    using namespace vimage;
    if (vImage_Error e = checkBuffer(src, channels)) return e;
    if (vImage_Error e = checkBuffer(dest, channels)) return e;
    if (src->width != dest->width || src->height != dest->height) return kvImageBufferSizeMismatch;

    // All tables are finished before the first write, which is what lets source and destination be
    // the same buffer. Channels below firstChannel are not counted and get the identity table.
    std::array<Histogram, 4> hist{};
    for (size_t y = 0; y < src->height; ++y) {
        const uint8_t* s = row(src, y);
        for (size_t x = 0; x < src->width; ++x)
            for (size_t c = firstChannel; c < channels; ++c) ++hist[c][s[x * channels + c]];
    }
    std::array<Table, 4> tables;
    for (size_t c = 0; c < channels; ++c)
        tables[c] = c < firstChannel ? identity() : build(hist[c], src->width * src->height);
    for (size_t y = 0; y < src->height; ++y) {
        const uint8_t* s = row(src, y);
        uint8_t* d = row(dest, y);
        for (size_t x = 0; x < src->width; ++x)
            for (size_t c = 0; c < channels; ++c) d[x * channels + c] = tables[c][s[x * channels + c]];
    }
    return kvImageNoError;
}

// Alpha is channel 0, so starting at 1 leaves it out.
size_t firstColourChannel(vImage_Flags flags) { return (flags & kvImageLeaveAlphaUnchanged) ? 1 : 0; }

}  // namespace

vImage_Error vImageEqualization_Planar8(const vImage_Buffer* src, const vImage_Buffer* dest, vImage_Flags) {
    return remap(src, dest, 1, 0, equalizationTable);
}

vImage_Error vImageEqualization_ARGB8888(const vImage_Buffer* src, const vImage_Buffer* dest, vImage_Flags flags) {
    return remap(src, dest, 4, firstColourChannel(flags), equalizationTable);
}

vImage_Error vImageContrastStretch_Planar8(const vImage_Buffer* src, const vImage_Buffer* dest, vImage_Flags) {
    return remap(src, dest, 1, 0, stretchTable);
}

vImage_Error vImageContrastStretch_ARGB8888(const vImage_Buffer* src, const vImage_Buffer* dest, vImage_Flags flags) {
    return remap(src, dest, 4, firstColourChannel(flags), stretchTable);
}
