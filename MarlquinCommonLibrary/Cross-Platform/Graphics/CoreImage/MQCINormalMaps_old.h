/*
 * Offers static functions only, so there is no object to create and no order of calls to keep,
 * except that the two debug functions expect a map that has been through
 * encodeNormalMapMagnitudeInBlueChannel. The other functions either build a map from a value image
 * or average maps already made.
 */
#pragma once
// Normal maps at several scales with inline kernels, averaged into one map.

#include <CoreImage/CIImage.h>

class MQCINormalMaps_old {
public:
    // Gives the average, or nullptr when an input is missing; the same holds for the longer
    // overloads.
    static CIImageRef merge(const CIImageRef& a, const CIImageRef& b);
    static CIImageRef merge(const CIImageRef& a, const CIImageRef& b, const CIImageRef& c, const CIImageRef& d);
    static CIImageRef merge(const CIImageRef& a, const CIImageRef& b, const CIImageRef& c, const CIImageRef& d,
                            const CIImageRef& e);
    static CIImageRef merge(const CIImageRef& a, const CIImageRef& b, const CIImageRef& c, const CIImageRef& d,
                            const CIImageRef& e, const CIImageRef& f);
    static CIImageRef merge(const CIImageRef& a, const CIImageRef& b, const CIImageRef& c, const CIImageRef& d,
                            const CIImageRef& e, const CIImageRef& f, const CIImageRef& g, const CIImageRef& h);
    static CIImageRef blurImage(const CIImageRef& image, double radius);
    /// (R - L, B - T) * 0.70921985815603 * amplitude + 0.5 in red and green, alpha 1.
    static CIImageRef convertValueToNormalMap(const CIImageRef& image, double amplitude);
    // Keeps red and green, and writes the slope's length, scaled to 0 to 1, into blue.
    static CIImageRef encodeNormalMapMagnitudeInBlueChannel(const CIImageRef& image);
    static CIImageRef debugMagnitudeChannelToValueMap(const CIImageRef& image);
    static CIImageRef debugMagnitudeChannelToInvertedValueMap(const CIImageRef& image);

    // In these names the digit is the level count and the word the ratio between radii: Double 2,
    // Triple 3, Quad 4.
    static CIImageRef normalMap2Double(const CIImageRef& image);
    static CIImageRef normalMap6Double(const CIImageRef& image);
    static CIImageRef normalMap4Triple(const CIImageRef& image);
    static CIImageRef normalMap6Triple(const CIImageRef& image);
    static CIImageRef normalMap4Quad(const CIImageRef& image);
    static CIImageRef normalNormalMap4Quad(const CIImageRef& image);
    static CIImageRef normalMap5Quad(const CIImageRef& image);
    static CIImageRef normalMap6Quad(const CIImageRef& image);
    static CIImageRef normalMap8Quad(const CIImageRef& image);

    /// The pyramid: `levels` levels, radius 0.5 × ratio^level.
    static CIImageRef normalMapPyramid(const CIImageRef& image, int levels, double ratio, bool clampBlur,
                                       bool convertTwice);
};
