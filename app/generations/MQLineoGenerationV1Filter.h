#pragma once
// MQLineoGenerationV1Filter: what the single-style generations 019 to 022 share:
// one version-1 style, fixed for the filter's life; the speck buffers and the
// context the line art renders its lines through; the export image; a frame
// given to the OpenCV hook passes unchanged. Each generation writes its own
// frame schedule (processCIImage) from its line and blob steps and the shared
// stages of lineogen::v1.

#include "MQLineoGenerationV1Stages.h"
#include "app/pipeline/MQVideoAbstractFilterWrapper.h"
#include "app/rendering/MQLineoSettingsV1.h"

#include <memory>
#include <string>

class MQLineoGenerationV1Filter : public MQVideoAbstractFilterWrapper {
public:
    /// The filter of generation `Filter` over the style from the main bundle's plist of that name
    /// (a missing file leaves the defaults).
    template <class Filter>
    static std::shared_ptr<Filter> makeWithSettingsFile(const std::string& name) {
        return std::make_shared<Filter>(MQLineoSettingsV1::initWithSettingsFile(name));
    }
    /// The filter over a style made elsewhere (the defaults for none).
    explicit MQLineoGenerationV1Filter(MQLineoSettingsV1Ref settings);

    IplImage* processCVImage(IplImage* image) override { return image; }
    /// The last drawing before the paper tint (and, in 019, the enlargement).
    CIImageRef preferedImageForExport() override { return outputImageBeforePostEffects_; }
    const MQLineoSettingsV1Ref& lineoSettings() const { return lineoSettings_; }

protected:
    /// The lines through the speck pass when the style asks for it (lineogen::v1::cleanLines), in
    /// this filter's speck buffers; nullptr when the pass cannot make its image.
    CIImageRef cleanLines(const CIImageRef& lines, double scale);

    CIImageRef outputImageBeforePostEffects_;

private:
    MQLineoSettingsV1Ref lineoSettings_;
    MQLineoDetailReduction specks_;
};
