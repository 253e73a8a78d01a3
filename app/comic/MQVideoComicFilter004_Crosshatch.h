#pragma once
// Crosshatch comic filter 004: comic filter 001 whose blobs become hatching.
// The blob image's horizontal slope is folded into a sawtooth, the sawtooth
// into bands, and the bands stand in for the blobs in the thresholded sum, so
// every slope of the picture turns into parallel stripes. No speck pass runs.
// The experimental value/normal conversions and band images are offered too.

#include "app/comic/MQComicParameterFilter.h"

class MQVideoComicFilter004_Crosshatch : public MQComicParameterFilter {
public:
    MQVideoComicFilter004_Crosshatch() : MQVideoComicFilter004_Crosshatch("MQVideoComicFilter004_Crosshatch") {}
    static std::shared_ptr<MQVideoComicFilter004_Crosshatch> make() {
        return std::make_shared<MQVideoComicFilter004_Crosshatch>();
    }
    CIImageRef outputImage() const override;

    /// red/green = 0.709 × (left − right, below − above) + 0.5 of the red channel; blue 0.
    CIImageRef convertValueToNormalMap(const CIImageRef& image) const;
    /// Grey 200 × mod(r, 0.05): a sawtooth in [0, 10).
    CIImageRef convertNormalMapToValue(const CIImageRef& image) const;
    CIImageRef convertNormalMapToValue_old(const CIImageRef& image) const;
    /// Grey |n.x| of the unit slope vector; 0 where the slope is flat.
    CIImageRef convertValueToNormalAngle(const CIImageRef& image) const;
    /// Grey 10 × mod(r, 0.1).
    CIImageRef bandImage(const CIImageRef& image) const;
    /// Grey 20 × mod(r, 0.1).
    CIImageRef bug_shadedGrid(const CIImageRef& image) const;
    /// Bands whose width grows with the value: grey fract(1 / max(r, 0.1)).
    CIImageRef bandImageByValue(const CIImageRef& image) const;

protected:
    explicit MQVideoComicFilter004_Crosshatch(std::string name) : MQComicParameterFilter(std::move(name)) {}
    /// The pixel map is made once, at the first frame's size (nothing reads it).
    void makePixelMapOnce(CGSize size) const {
        if (!pixelMapInput_) comic::ensurePixelMap(pixelMapInput_, size);
    }
};
