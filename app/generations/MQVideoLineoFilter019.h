#pragma once
// MQVideoLineoFilter019: the earliest line-art filter wrapper. One version-1
// style, fixed for the filter's life. Each frame (processCIImage) becomes dark
// and light lines from a difference of two blurs, cleaned of small specks on
// the CPU, merged over flat tones from a second difference of blurs, flattened
// into 8-bit pixels, tinted like paper and optionally enlarged two times.
// The steps are lineogen::v1's (shared with 020 to 022); the kernel methods
// under this generation's names call the renderer's kernels and the shared image operations.

#include "MQLineoGenerationV1Stages.h"
#include "app/rendering/MQLineoSettingsV1.h"
#include "app/pipeline/MQVideoAbstractFilterWrapper.h"

#include <CoreImage/CIContext.h>
#include <CoreImage/CIImageAccumulator.h>
#include <CoreImage/CIKernel.h>

#include <memory>
#include <string>

class MQVideoLineoFilter019 : public MQVideoAbstractFilterWrapper {
public:
    /// The style from the main bundle's plist of that name (a missing file leaves the defaults).
    static std::shared_ptr<MQVideoLineoFilter019> initWithSettingsFile(const std::string& name);
    /// The filter over a style made elsewhere.
    explicit MQVideoLineoFilter019(MQLineoSettingsV1Ref settings);

    IplImage* processCVImage(IplImage* image) override { return image; }
    /// The drawing, or nullptr when the speck pass cannot make its image.
    CIImageRef processCIImage(const CIImageRef& image) override;
    /// The last flattened drawing, without paper tint or enlargement.
    CIImageRef preferedImageForExport() override { return outputImageBeforePostEffects_; }

    /// The style's line pass of a grey image at a filter scale (lineogen::v1::linePass).
    CIImageRef processLinesForImage(const CIImageRef& grey, double scale) const;
    /// The style's blob pass of an image at a filter scale (lineogen::v1::blobPass).
    CIImageRef processBlobsForImage(const CIImageRef& image, double scale) const;
    /// The filter scale of a frame: its height against the style's base resolution.
    double filterScaleFor(CGRect frame) const;

    // Kernel methods of generations 019 and 020.
    /// v = blobs.r + 2 lines.r − 1 as opaque grey.
    static CIImageRef mergeLines(const CIImageRef& lines, const CIImageRef& blobs);
    /// Per channel blobs + 2 lines − 1, opaque, not clamped.
    static CIImageRef mergeMultichannelLines(const CIImageRef& lines, const CIImageRef& blobs);
    /// Opaque grey `value` where lower < r < upper; the pixel elsewhere.
    static CIImageRef maskInRange(const CIImageRef& image, double lower, double upper, double value);
    /// Opaque white above t; rgb × m / t below (a threshold of 0 maps 0 to black).
    static CIImageRef thresholdImageDk(const CIImageRef& image, double t, double m);
    /// Transparent above t; rgb × m / t below (a threshold of 0 maps 0 to black).
    static CIImageRef thresholdImageDkAndTransparent(const CIImageRef& image, double t, double m);
    static CIImageRef copyImageRtoGB(const CIImageRef& image);
    static CIImageRef clampGrayscaleImage(const CIImageRef& image, double lo, double hi);

    /// The paper tint (1, 251/255, 244/255).
    static CIColor paperTint() { return CIColor(1.0, 251.0 / 255.0, 244.0 / 255.0, 1.0); }

    const MQLineoSettingsV1Ref& lineoSettings() const { return lineoSettings_; }

private:
    MQLineoSettingsV1Ref lineoSettings_;
    lineogen::SpeckBuffers speck_;
    std::shared_ptr<CIContext> ciContext_;
    CIImageRef outputImageBeforePostEffects_;
    std::shared_ptr<CIImageAccumulator> flatBuffer_;
};
