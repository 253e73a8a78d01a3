#pragma once
// Comic filter 002: comic filter 001 up to the two-tone image, whose connected
// regions are then labelled by Core Image kernels alone. With noise reduction
// on, the output is the label image after ten propagation passes: red and
// green hold a label, (x mod 50, y mod 50) × 0.02 of the pixel it started at.
// A label never crosses a boundary of the two-tone image and travels at most
// ten pixels a frame. Without noise reduction the output is 001's two-tone image.

#include "app/comic/MQComicParameterFilter.h"

class MQVideoComicFilter002_GPU_CCR : public MQComicParameterFilter {
public:
    MQVideoComicFilter002_GPU_CCR() : MQComicParameterFilter("MQVideoComicFilter002_GPU_CCR") {}
    static std::shared_ptr<MQVideoComicFilter002_GPU_CCR> make() {
        return std::make_shared<MQVideoComicFilter002_GPU_CCR>();
    }
    CIImageRef outputImage() const override;

    /// The initial labels over the image's extent (the image is not sampled).
    CIImageRef assignPixelID(const CIImageRef& image) const;
    /// |c − neighbour| towards (x+1, y), (x, y+1), (x−1, y), (x, y−1) in r, g, b, a.
    CIImageRef convertSpaceDifferenceToDepth(const CIImageRef& image) const;
    /// One pass: takes a smaller label of a neighbour with no boundary in between.
    CIImageRef propagatePixelID(const CIImageRef& ids, const CIImageRef& boundaryDiffBuffer) const;
    /// assignPixelID over the image's extent, convertSpaceDifferenceToDepth of the image
    /// and ten propagatePixelID passes, with the same bits, in one tiled pass over
    /// integer labels; nullptr when the extent is not whole pixels within ±2^20
    /// (the general passes then serve). outputImage uses it while the id buffer is
    /// the filter's own.
    CIImageRef propagatePixelIDTenPasses(const CIImageRef& twoTone) const;
    /// The older pass: compares the two-tone values of the pixel and its neighbours.
    CIImageRef propagatePixelID_OLD(const CIImageRef& ids, const CIImageRef& boundaryMap) const;
    /// Opaque red where the original label is smaller in both channels, else black.
    CIImageRef seedPixelID(const CIImageRef& ids, const CIImageRef& originalIDBuffer) const;
    /// The red of the four neighbours in r, g, b, a.
    CIImageRef convertSpaceToDepth(const CIImageRef& image) const;

    const CIImageRef& idBuffer() const { return idBuffer_; }
    void setIdBuffer(CIImageRef ids) {
        idBuffer_ = std::move(ids);
        ownIdBuffer_ = false;
    }

private:
    mutable CIImageRef idBuffer_;
    mutable bool ownIdBuffer_ = false;  // idBuffer_ is assignPixelID's, made by outputImage
};
