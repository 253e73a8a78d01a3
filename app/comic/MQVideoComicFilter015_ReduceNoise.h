#pragma once
// Comic filter 015_ReduceNoise: the frame whose grey image keeps the darker of itself and a wide
// blur of itself before the lines (dark areas spread, small light details go), with levels of
// 8 steps, a single-channel merge and lightening anti-aliasing; its export image is the merged
// image doubled and anti-aliased.

#include "app/comic/MQComicSettingsFilter.h"
#include "app/pipeline/MQVideoAbstractFilterWrapper.h"

class MQVideoComicFilter015_ReduceNoise : public MQComicSettingsFilter, public MQVideoAbstractFilterWrapperDelegate {
public:
    /// The filter with the style of the main bundle's settings file of that name.
    explicit MQVideoComicFilter015_ReduceNoise(const std::string& settingsFile);
    static std::shared_ptr<MQVideoComicFilter015_ReduceNoise> initWithSettingsFile(const std::string& settingsFile) {
        return std::make_shared<MQVideoComicFilter015_ReduceNoise>(settingsFile);
    }
    bool respondsToPreferedImageForExport() const override { return true; }
    /// The merged image of the last run doubled and anti-aliased; nullptr before the first run.
    CIImageRef preferedImageForExport() override { return enlargedBeforePostEffects(); }
    bool respondsToPreprocessRawCapture() const override { return true; }
    /// The image as it is; the size is not used.
    CIImageRef preprocessRawCaptureCIImage(const CIImageRef& image, CGSize) override { return image; }

protected:
    /// A member of the 015 family under its own name, drawing with `variant` (a change of
    /// reduceNoiseVariant()).
    MQVideoComicFilter015_ReduceNoise(std::string name, const std::string& settingsFile, Variant variant);
    /// What 015_ReduceNoise draws with: the unsharp amount not scaled, the blobs from the grey
    /// image, the darker of it and its wide blur, levels of 8 steps and a single-channel merge.
    static Variant reduceNoiseVariant();
};
