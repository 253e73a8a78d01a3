#pragma once
// MQVideoLineoFilter019: the earliest line-art filter wrapper. One version-1
// style, fixed for the filter's life. Each frame (processCIImage) becomes dark
// and light lines from a difference of two blurs, cleaned of small specks on
// the CPU, merged over flat tones from a second difference of blurs, flattened
// into 8-bit pixels, tinted like paper and optionally enlarged two times.
// The steps are lineogen::v1's (shared with 020 to 022), and so are the kernel
// methods under this generation's names (lineogen::v1::Kernels).

#include "MQLineoGenerationV1Stages.h"
#include "app/rendering/MQLineoSettingsV1.h"
#include "app/pipeline/MQVideoAbstractFilterWrapper.h"

#include <CoreImage/CIContext.h>
#include <CoreImage/CIImageAccumulator.h>
#include <CoreImage/CIKernel.h>

#include <memory>
#include <string>

class MQVideoLineoFilter019 : public MQVideoAbstractFilterWrapper, public lineogen::v1::Kernels {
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
