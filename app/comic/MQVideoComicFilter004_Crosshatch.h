#pragma once
// Crosshatch comic filter 004: comic filter 001 whose blobs become hatching.
// The blob image's shaded areas are hatched by their tone (one layer of strokes,
// then a second and a third across it as the tone darkens, solid at the darkest),
// and the hatching stands in for the blobs in the thresholded sum with the lines,
// whose small specks are first made neutral (when doNoiseReduction is on). The experimental value/normal conversions and band images
// (the slope folded into a sawtooth and bands) are offered too.

#include "app/comic/MQComicParameterFilter.h"

#include <algorithm>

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

    /// The drawing from strokes (paper 1, strokes 0.1) and a lines image (neutral 0.5): with
    /// doNoiseReduction on, dark and light specks of the lines smaller than the speck limits
    /// turn neutral first; then strokes + lines − 0.5 (by the weighted-result strengths) is
    /// thresholded. Light lines cut strokes, dark lines cross paper. nullptr when the speck
    /// pass cannot make its image. Sets no filterScale: call after outputImage or buildStages.
    CIImageRef drawStrokes(const CIImageRef& strokes, const CIImageRef& lines) const;
    /// The distance between strokes at a filter scale: 5 pixels at 750 pixels high, never below 4.
    static double hatchPeriod(double filterScale) { return std::max(4.0, 5.0 * filterScale); }

protected:
    explicit MQVideoComicFilter004_Crosshatch(std::string name) : MQComicParameterFilter(std::move(name)) {}
    /// The pixel map is made once, at the first frame's size (nothing reads it).
    void makePixelMapOnce(CGSize size) const {
        if (!pixelMapInput_) speck::ensurePixelMap(pixelMapInput_, size);
    }

private:
    // The lines' speck pass, at the current frame's size.
    mutable MarlquinPixelMapRef linesMap_;
    mutable std::shared_ptr<MQConnectedComponentBuffer> linesComponents_;
};
