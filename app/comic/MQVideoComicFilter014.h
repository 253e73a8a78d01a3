#pragma once
// Comic filter 014: the frame with blobs always from the maximum component, transparent levels
// of 8 steps (the style's delta is not read), no colour or outline mode and a single-channel merge.

#include "app/comic/MQComicSettingsFilter.h"
#include "app/pipeline/MQVideoAbstractFilterWrapper.h"

class MQVideoComicFilter014 : public MQComicSettingsFilter, public MQVideoAbstractFilterWrapperDelegate {
public:
    /// The filter with the style of the main bundle's settings file of that name.
    explicit MQVideoComicFilter014(const std::string& settingsFile);
    static std::shared_ptr<MQVideoComicFilter014> initWithSettingsFile(const std::string& settingsFile) {
        return std::make_shared<MQVideoComicFilter014>(settingsFile);
    }
    bool respondsToPreferedImageForExport() const override { return true; }
    /// The merged image of the last run; nullptr before the first run.
    CIImageRef preferedImageForExport() override { return outputImageBeforePostEffects(); }
};
