#pragma once
// Comic filter 007: three tones. The lines image itself is cleaned as a
// zero-crossing image (dark line, no line, light line); the blobs are
// thresholded on their own and lifted to 0.65 (dark areas) and 1.0; the lines
// are laid over them: v = blobs + 2 × lines − 1, not clamped.

#include "app/comic/MQComicParameterFilter.h"

class MQVideoComicFilter007 : public MQComicParameterFilter {
public:
    MQVideoComicFilter007() : MQComicParameterFilter("MQVideoComicFilter007") {}
    static std::shared_ptr<MQVideoComicFilter007> make() { return std::make_shared<MQVideoComicFilter007>(); }
    CIImageRef outputImage() const override;

    /// rgb × sScale + sShift, alpha kept.
    CIImageRef scaleRange(const CIImageRef& image, double sourceScale, double sourceShift) const {
        return app::MQCIKernels::scaleRange(image, sourceScale, sourceShift);
    }
    /// v = blobs.r + 2 × lines.r − 1, opaque grey, over the lines' extent.
    CIImageRef mergeLines(const CIImageRef& lines, const CIImageRef& blobs) const {
        return imageops::mergeLines(lines, blobs);
    }
};
