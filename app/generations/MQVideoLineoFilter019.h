#pragma once
// MQVideoLineoFilter019: the earliest line-art filter wrapper. One version-1
// style, fixed for the filter's life. Each frame (processCIImage) becomes dark
// and light lines from a difference of two blurs, cleaned of small specks on
// the CPU, merged over flat tones from a second difference of blurs, flattened
// into 8-bit pixels, tinted like paper and optionally enlarged two times.
// The style, the line art and the export image are MQLineoGenerationV1Filter's
// (shared with 020 to 022), the kernel methods under this generation's names
// lineogen::v1::Kernels.

#include "MQLineoGenerationV1Filter.h"

#include <CoreImage/CIImageAccumulator.h>

#include <memory>
#include <string>

class MQVideoLineoFilter019 : public MQLineoGenerationV1Filter, public lineogen::v1::Kernels {
public:
    /// The style from the main bundle's plist of that name (a missing file leaves the defaults).
    static std::shared_ptr<MQVideoLineoFilter019> initWithSettingsFile(const std::string& name) {
        return makeWithSettingsFile<MQVideoLineoFilter019>(name);
    }
    /// The filter over a style made elsewhere.
    using MQLineoGenerationV1Filter::MQLineoGenerationV1Filter;

    /// The drawing, or nullptr when the speck pass cannot make its image. The export image
    /// (preferedImageForExport) is the flattened drawing, without paper tint or enlargement.
    CIImageRef processCIImage(const CIImageRef& image) override;

    /// The style's line pass of a grey image at a filter scale (lineogen::v1::linePass).
    CIImageRef processLinesForImage(const CIImageRef& grey, double scale) const;
    /// The style's blob pass of an image at a filter scale (lineogen::v1::blobPass).
    CIImageRef processBlobsForImage(const CIImageRef& image, double scale) const;
    /// The filter scale of a frame: its height against the style's base resolution.
    double filterScaleFor(CGRect frame) const;

    /// The paper tint (1, 251/255, 244/255).
    static CIColor paperTint() { return CIColor(1.0, 251.0 / 255.0, 244.0 / 255.0, 1.0); }

private:
    std::shared_ptr<CIImageAccumulator> flatBuffer_;
};
