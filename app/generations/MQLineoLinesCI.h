#pragma once
// MQLineoLinesCI: the line image of a frame computed with Core Image: the grey
// mean, an optional unsharp pre-enhancement, the amplified difference of a finer
// and a coarser blur around 127/255, values strictly inside the style's band set
// to 0.5 (no line), and, with noise reduction on, small specks removed on the
// CPU (the speck pass of the other generations, MQLineoDetailReduction). The
// result lies over the frame; an image handed out keeps its pixels through
// later calls.

#include "MQLineoDetailReduction.h"
#include "app/rendering/MQLineoSettingsV1.h"

#include <CoreImage/CIImage.h>

#include <memory>

class MQLineoLinesCI {
public:
    static std::shared_ptr<MQLineoLinesCI> make() { return std::make_shared<MQLineoLinesCI>(); }

    /// The line image of the frame, at the scale of its shorter side over the style's base
    /// resolution; nullptr without settings or when the cleaned bytes cannot become an image.
    CIImageRef createLines(const CIImageRef& frame, const MQLineoSettingsV1Ref& settings);
    /// The line pass of a grey image at a filter scale, without speck removal (linePass).
    static CIImageRef processPipelineLineoRender_LinesForImage(const CIImageRef& grey,
                                                               const MQLineoSettingsV1& settings, double scale) {
        return linePass(grey, settings, scale);
    }
    /// The line pass at a filter scale: clamp(first × k − second × k + gain/255 + 127/255)
    /// of the two blurs, values strictly inside the style's band set to 0.5, alpha kept.
    static CIImageRef linePass(const CIImageRef& grey, const MQLineoSettingsV1& settings, double scale);
    static CIImageRef maskInRange(const CIImageRef& image, double lower, double upper, double value);
    static CIImageRef copyImageRtoGB(const CIImageRef& image);
    /// The size of the speck pass's last buffer (width rounded up to 16).
    CGSize speckBufferSize() const { return specks_.bufferSize(); }

private:
    MQLineoDetailReduction specks_;
};
