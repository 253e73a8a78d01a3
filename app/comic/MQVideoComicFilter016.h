#pragma once
// Comic filter 016: the frame whose pre-enhancement has no bilateral-only mode (mode 2 leaves
// the grey image as it is).

#include "app/comic/MQComicSettingsFilter.h"
#include "app/pipeline/MQVideoAbstractFilterWrapper.h"

class MQVideoComicFilter016 : public MQComicSettingsFilter, public MQVideoAbstractFilterWrapperDelegate {
public:
    /// The filter with the style of the main bundle's settings file of that name.
    explicit MQVideoComicFilter016(const std::string& settingsFile);
    static std::shared_ptr<MQVideoComicFilter016> initWithSettingsFile(const std::string& settingsFile) {
        return std::make_shared<MQVideoComicFilter016>(settingsFile);
    }
    bool respondsToPreferedImageForExport() const override { return true; }
    /// The merged image of the last run; nullptr before the first run.
    CIImageRef preferedImageForExport() override { return outputImageBeforePostEffects(); }
};
