#pragma once
// Crosshatch comic filter 005: its output is the blob image's slope map as a
// normal map (red and green the slopes across 8 pixels, blue the blob value).
// It carries a toolbox of value-image operations (slope intensity, flat-area
// maps, slope-driven quantisation, band images with a slice count). Counts
// that would divide by zero (one level, no slices) give 0.

#include "app/comic/MQVideoComicFilter004_Crosshatch.h"

class MQVideoComicFilter005_Crosshatch : public MQVideoComicFilter004_Crosshatch {
public:
    MQVideoComicFilter005_Crosshatch() : MQVideoComicFilter005_Crosshatch("MQVideoComicFilter005_Crosshatch") {}
    static std::shared_ptr<MQVideoComicFilter005_Crosshatch> make() {
        return std::make_shared<MQVideoComicFilter005_Crosshatch>();
    }
    CIImageRef outputImage() const override;

    /// Grey |r|.
    CIImageRef convertNormalMapToValue(const CIImageRef& image) const;
    using MQVideoComicFilter004_Crosshatch::convertValueToNormalMap;
    /// Slopes at ±1 pixel times the amplitude; blue 0.
    CIImageRef convertValueToNormalMap(const CIImageRef& image, double amplitude) const;
    /// Slopes at ±radius (interpolated between pixels) times the amplitude; blue the value.
    CIImageRef convertValueToNormalMap(const CIImageRef& image, double amplitude, double radius) const;
    /// max − min of the centre, its left and its lower neighbour.
    CIImageRef convertValueToSlopeIntensityMap(const CIImageRef& image) const;
    /// max − min of the centre and its four neighbours at the radius.
    CIImageRef convertValueToSlopeIntensityMap(const CIImageRef& image, double radius) const;
    /// 1 where the centre equals its left and lower neighbours exactly, else 0.
    CIImageRef convertValueToEdgyMap(const CIImageRef& image) const;
    /// As above, and only where their range is below the threshold.
    CIImageRef convertValueToEdgyMap(const CIImageRef& image, double threshold) const;
    /// floor(r × levels) / levels (0 for no levels).
    CIImageRef quantizeValueImage(const CIImageRef& image, double levels) const;
    /// n = minLevels + (1 − slope) × (maxLevels − minLevels); floor(r × n) / (n − 1) (0 where n = 1).
    CIImageRef quantizeValueImage(const CIImageRef& image, double minLevels, double maxLevels,
                                  const CIImageRef& slopeIntensityMap) const;
    /// n = levels × (1 − slope); floor(r × n) / n (0 where n = 0).
    CIImageRef quantizeValueImage_very_interesting(const CIImageRef& image, double levels,
                                                   const CIImageRef& slopeIntensityMap) const;
    using MQVideoComicFilter004_Crosshatch::bandImage;
    /// mod(r, 1/slices) × slices (0 for no slices).
    CIImageRef bandImage(const CIImageRef& image, double slices) const;

protected:
    explicit MQVideoComicFilter005_Crosshatch(std::string name) : MQVideoComicFilter004_Crosshatch(std::move(name)) {}
};
