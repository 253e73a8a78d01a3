// MQPixelMap's per-sample arithmetic: statistics, sums of two maps, comparisons,
// thresholds, histogram operations (through vImage), range scaling, lookup
// tables, resampling and the automatic gamma correction.

#include "MQPixelMap.h"
#include "MQPixelMapInternal.h"

#include <Foundation/NSLog.h>

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace mqpixelmap;

namespace {

/// Over the first map's samples: byte i of each destination from byte i of the sources.
template <typename F>
void combine(const MQPixelMap& a, const MQPixelMap& b, MQPixelMap& destination, F f) {
    // The length comes from the first map alone, so the second map and the destination must hold
    // at least as many bytes. The destination may be one of the sources, because byte i is read
    // from both before it is written.
    const size_t n = a.byteCount();
    const uint8_t* pa = a.bitmapBuffer();
    const uint8_t* pb = b.bitmapBuffer();
    uint8_t* d = destination.bitmapBuffer();
    for (size_t i = 0; i < n; ++i) d[i] = f(pa[i], pb[i]);
}

}  // namespace

// The channel must be below channelCount. On an empty map the loop never runs, so min stays 255,
// max stays 0, and mean and deviation are 0/0, not a number. Null outputs are skipped.
void MQPixelMap::statistics(const MQPixelMap& map, uint64_t channel, double* min, double* max, double* mean,
                            double* standardDeviation) {
    double lo = 255, hi = 0, sum = 0, squares = 0;
    const size_t n = map.width() * map.height();
    const uint8_t* p = map.bitmapBuffer();
    for (size_t i = 0; i < n; ++i) {
        const double s = p[i * map.channelCount() + channel];
        lo = std::min(lo, s);
        hi = std::max(hi, s);
        sum += s;
        squares += s * s;
    }
    const double count = double(n);
    if (min) *min = lo;
    if (max) *max = hi;
    if (mean) *mean = sum / count;
    // Mean of the squares minus the square of the mean, over the whole population. Samples 0 and
    // 10 give 100/2 − 100/2/2 = 25, so the deviation is 5.
    if (standardDeviation) *standardDeviation = std::sqrt(squares / count - sum * sum / count / count);
}

MQPixelMap::Ref MQPixelMap::addWeighted(const MQPixelMap& s1, double alpha, const MQPixelMap& s2, double beta,
                                        double gamma) {
    Ref out = s1.sameSizeMap(s1.channelCount());
    addWeighted(s1, alpha, s2, beta, gamma, *out);
    return out;
}

void MQPixelMap::addWeighted(const MQPixelMap& s1, double alpha, const MQPixelMap& s2, double beta, double gamma,
                             MQPixelMap& destination) {
    // gamma is added after the weighted sum and before the single clamp, so intermediate values
    // may leave 0 … 255. With both weights 0.5 and gamma 10, samples 100 and 200 give 160.
    combine(s1, s2, destination,
            [=](uint8_t a, uint8_t b) { return clampedStore(std::fma(double(a), alpha, double(b) * beta) + gamma); });
}

void MQPixelMap::addImage(const MQPixelMap& a, const MQPixelMap& b, MQPixelMap& destination) {
    // The sum is formed as int so that it saturates: 200 + 100 stores 255, where byte arithmetic
    // would wrap to 44.
    combine(a, b, destination, [](uint8_t x, uint8_t y) { return uint8_t(std::min(255, int(x) + int(y))); });
}

void MQPixelMap::minImage(const MQPixelMap& a, const MQPixelMap& b, MQPixelMap& destination) {
    combine(a, b, destination, [](uint8_t x, uint8_t y) { return std::min(x, y); });
}

void MQPixelMap::maxImage(const MQPixelMap& a, const MQPixelMap& b, MQPixelMap& destination) {
    combine(a, b, destination, [](uint8_t x, uint8_t y) { return std::max(x, y); });
}

MQPixelMap::Ref MQPixelMap::compareVerticalImageA(const MQPixelMap& a, const MQPixelMap& b) {
    Ref out = a.sameSizeMap(a.channelCount());
    CGContextRef c = out->CGContext();
    if (!c) return out;
    const double W = a.size().width, H = a.size().height;
    // Half the narrower width, as a whole pixel: widths 101 and 200 split at 51. Left of it shows
    // a, the rest b. Both are drawn into a's full rectangle, so b is stretched to a's size.
    const double split = std::round(std::min(a.size().width, b.size().width) * 0.5);
    const CGRect all = CGRectMake(0, 0, W, H);
    // Clipping can only shrink the current clip region. Without the restore between the halves,
    // the second clip would intersect the first and b would not appear.
    CGContextSaveGState(c);
    CGContextClipToRect(c, CGRectMake(0, 0, split, H));
    CGContextDrawImage(c, all, a.CGImage());
    CGContextRestoreGState(c);
    CGContextSaveGState(c);
    CGContextClipToRect(c, CGRectMake(split, 0, W - split, H));
    CGContextDrawImage(c, all, b.CGImage());
    CGContextRestoreGState(c);
    return out;
}

MQPixelMap::Ref MQPixelMap::compareVerticalImageA(const MQPixelMap& a, const MQPixelMap& b, int64_t numberOfStrips) {
    Ref out = a.sameSizeMap(a.channelCount());
    CGContextRef c = out->CGContext();
    if (!c || numberOfStrips < 1) return out;
    const double W = a.size().width, H = a.size().height;
    const double s = std::round(std::min(a.size().width, b.size().width) / double(numberOfStrips));
    CGImageRef images[2] = {a.CGImage(), b.CGImage()};
    for (int64_t i = 0; i < numberOfStrips; ++i) {
        CGContextSaveGState(c);
        CGContextClipToRect(c, CGRectMake(s * double(i), 0, s, H));
        // Even strips show a and odd strips b. Each draw covers the full rectangle and the clip
        // selects the strip, so the two pictures stay aligned.
        CGContextDrawImage(c, CGRectMake(0, 0, W, H), images[i & 1]);
        CGContextRestoreGState(c);
    }
    return out;
}

namespace {

// The automatic gamma: stretch the measured gray range onto 0 … 255, then bend the
// tones by a curve chosen from the stretched mean. `version` 2 logs the mean line.
void autoGamma(MQPixelMap& map, double lighteningWeight, double darkeningWeight, double gain, int version) {
    // A one-channel map stands in for its own gray version without a copy. The resize below
    // returns a separate map, so stretching the small one leaves this one alone.
    MQPixelMap::Ref gray = map.channelCount() == 1 ? map.shared_from_this() : map.convertRGBToGrayscale();
    const double w = map.size().width, h = map.size().height;
    if (w < 1 || h < 1) return;
    // The smaller ratio fits the measuring copy into 480 × 480 with its proportions kept: 1920 ×
    // 960 gives 0.25, hence 480 × 240. Smaller maps are enlarged.
    const double s = std::min(480.0 / w, 480.0 / h);
    MQPixelMap::Ref small = gray->resizeTo(CGSizeMake(w * s, h * s), false);

    double lo = 0, hi = 0;
    MQPixelMap::statistics(*small, 0, &lo, &hi, nullptr, nullptr);
    // A flat measuring copy has no range to stretch: only the tone curve runs.
    if (hi > lo) {
        // Maps lo to 0 and hi to 255: for 50 and 200, k is 1.7 and the offset −85. Full-size
        // samples outside the measured range are clamped.
        const double k = 255.0 / (hi - lo);
        // The measuring copy gets the same stretch, so the mean taken next describes the stretched
        // tones.
        small->scaleRange(k, -lo * k, 0);
        if (map.channelCount() == 1)
            map.scaleRange(k, -lo * k, 0);
        else
            map.scaleRangeRGB(k, -lo * k);
    }

    double mean = 0, deviation = 0;
    MQPixelMap::statistics(*small, 0, nullptr, nullptr, &mean, &deviation);
    const double d = mean - 127.0;
    if (version == 2)
        LogDebug("%s(%d): Auto: Mean: %f, stdDv: %f, mean-kMidRange: %f", MQ_SOURCE_FILE_NAME, __LINE__, mean,
                 deviation, d);

    double B, A;
    if (d > 0) {
        const double c = d / 127.0;
        // A bright map gets B below 1, so the exponent 1/B exceeds 1 and darkens. Mean 190.5 gives
        // c = 0.5; with weight 0.5, B is 0.75. B stays positive only while c × darkeningWeight is
        // below 1.
        B = 1.0 - c * darkeningWeight;
        // A is the output level for black: gain 0.1 and c = 0.5 give 12.
        A = std::trunc(gain * 255.0 * c);
        LogDebug(version == 2 ? "%s(%d): Auto: theDarkeningWeight" : "%s(%d): theDarkeningWeight", MQ_SOURCE_FILE_NAME,
                 __LINE__);
    } else if (d < 0) {
        // A dark map gets B above 1 and an exponent below 1, which lightens: mean 63.5 with weight
        // 1 gives B = 1.5.
        B = 1.0 + (std::fabs(d) / 127.0) * lighteningWeight;
        A = 0;
        LogDebug(version == 2 ? "%s(%d): Auto: theLighteningWeight" : "%s(%d): theLighteningWeight",
                 MQ_SOURCE_FILE_NAME, __LINE__);
    } else {
        return;  // exactly mid-range, or not a number
    }
    // Reached with a zero weight. The stretch above remains, but the curve is skipped, and gain
    // with it.
    if (B == 1.0) return;

    uint8_t table[256];
    for (int i = 0; i < 256; ++i) {
        // p runs from 0 to 1 and is then squeezed into A … 255, so input 0 becomes A while the top
        // end stays near white.
        const float p = std::pow(float(i / 255.0), float(1.0 / B));
        table[i] = clampedStore(std::trunc(A + 255.0 * (double(p) * ((255.0 - A) / 255.0))));
    }
    map.remapRangeUsingLUT(table);
}

}  // namespace

void MQPixelMap::autoGammaV2(MQPixelMap& map, double lighteningWeight, double darkeningWeight, double gain) {
    autoGamma(map, lighteningWeight, darkeningWeight, gain, 2);
}

void MQPixelMap::autoGammaV1(MQPixelMap& map, double lighteningWeight, double darkeningWeight, double gain) {
    autoGamma(map, lighteningWeight, darkeningWeight, gain, 1);
}

void MQPixelMap::threshold(int64_t t) {
    const size_t n = byteCount();
    // Strictly above: with t = 127, 127 becomes 0 and 128 becomes 255. The 64-bit comparison lets
    // t lie outside the byte range; a negative t turns every byte to 255.
    for (size_t i = 0; i < n; ++i) buffer_[i] = int64_t(buffer_[i]) > t ? 255 : 0;
}

void MQPixelMap::invertChannel(uint64_t channel) {
    const size_t n = width() * height();
    for (size_t i = 0; i < n; ++i) {
        uint8_t& b = buffer_[i * channelCount_ + channel];
        // For a byte the complement equals 255 − b, so 30 becomes 225.
        b = uint8_t(~b);
    }
}

void MQPixelMap::equalize() {
    // The buffer describes this map's own bytes and serves as source and destination, so the work
    // is done in place. Channel counts other than 1 and 4 are left unchanged.
    vImage_Buffer b = vImageBufferOf(*this);
    if (channelCount_ == 4)
        vImageEqualization_ARGB8888(&b, &b, kvImageLeaveAlphaUnchanged);
    else if (channelCount_ == 1)
        vImageEqualization_Planar8(&b, &b, kvImageNoFlags);
}

void MQPixelMap::normalizeRange() {
    vImage_Buffer b = vImageBufferOf(*this);
    if (channelCount_ == 4)
        vImageContrastStretch_ARGB8888(&b, &b, kvImageLeaveAlphaUnchanged);
    else if (channelCount_ == 1)
        vImageContrastStretch_Planar8(&b, &b, kvImageNoFlags);
}

void MQPixelMap::scaleRange(double scale, double offset, uint64_t channel) {
    const size_t n = width() * height();
    for (size_t i = 0; i < n; ++i) {
        uint8_t& b = buffer_[i * channelCount_ + channel];
        // Scaled first, then offset, then clamped: with 1.5 and −20, 100 becomes 130, 10 becomes 0
        // and 200 becomes 255.
        b = clampedStore(double(b) * scale + offset);
    }
}

void MQPixelMap::scaleRangeRGB(double scale, double offset) {
    const size_t n = width() * height();
    // Needs a four-channel map, since the stride is fixed at 4. Byte 0 of each pixel, the alpha in
    // the ARGB order passed to vImage, is skipped.
    for (size_t i = 0; i < n; ++i)
        for (size_t c = 1; c < 4; ++c) {
            uint8_t& b = buffer_[i * 4 + c];
            b = clampedStore(double(b) * scale + offset);
        }
}

void MQPixelMap::remapRangeUsingLUT(const uint8_t* table) {
    const size_t n = byteCount();
    // The table needs 256 entries, one per byte value. Every byte is remapped, including byte 0 of
    // four-channel pixels, unlike in scaleRangeRGB.
    for (size_t i = 0; i < n; ++i) buffer_[i] = table[buffer_[i]];
}

MQPixelMap::Ref MQPixelMap::resizeTo(CGSize size, bool highQuality) const {
    Ref out = initWithSize(CGSizeMake(std::round(size.width), std::round(size.height)), channelCount_);
    if (!out) return nullptr;
    vImage_Buffer src = vImageBufferOf(*this), dst = vImageBufferOf(*out);
    // Edge extension repeats the border pixels where the filter reaches past the map, which keeps
    // a background colour from bleeding into the edges.
    const vImage_Flags flags = highQuality ? (kvImageHighQualityResampling | kvImageEdgeExtend) : kvImageEdgeExtend;
    if (channelCount_ == 4)
        vImageScale_ARGB8888(&src, &dst, nullptr, flags);
    else if (channelCount_ == 1)
        vImageScale_Planar8(&src, &dst, nullptr, flags);
    return out;
}

MQPixelMap::Ref MQPixelMap::resizeByScale(CGVector scale, bool highQuality) const {
    // The factors are independent, so proportions may change: 100 × 40 scaled by (0.5, 2) becomes
    // 50 × 80. resizeTo does the rounding.
    return resizeTo(CGSizeMake(size_.width * scale.dx, size_.height * scale.dy), highQuality);
}
