#pragma once
// Comic filter 012_ReduceNoise: comic filter 011_LowRes on the mean-value image; keeps the
// merged image, and its export image is that image doubled and anti-aliased.

#include "app/comic/MQComicSettingsFilter.h"
#include "app/pipeline/MQVideoAbstractFilterWrapper.h"

class MQVideoComicFilter012_ReduceNoise : public MQComicSettingsFilter, public MQVideoAbstractFilterWrapperDelegate {
public:
    /// The filter with the style of the main bundle's settings file of that name.
    explicit MQVideoComicFilter012_ReduceNoise(const std::string& settingsFile);
    static std::shared_ptr<MQVideoComicFilter012_ReduceNoise> initWithSettingsFile(const std::string& settingsFile) {
        return std::make_shared<MQVideoComicFilter012_ReduceNoise>(settingsFile);
    }
    bool respondsToPreferedImageForExport() const override { return true; }
    /// The merged image of the last run doubled and anti-aliased; nullptr before the first run.
    CIImageRef preferedImageForExport() override { return enlargedBeforePostEffects(); }
};
