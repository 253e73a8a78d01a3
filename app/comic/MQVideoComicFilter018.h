#pragma once
// Comic filter 018, the fullest version-1 comic filter: lines from the mean value, pre-enhanced
// by mode, cleaned of small specks on the CPU; blobs in black and white, colour (mode 2, from the
// input in colour), transparent levels or outline; a per-channel merge, optionally doubled and
// anti-aliased. Its export image is the merged image before those post-effects.

#include "app/comic/MQComicSettingsFilter.h"
#include "app/pipeline/MQVideoAbstractFilterWrapper.h"

class MQVideoComicFilter018 : public MQComicSettingsFilter, public MQVideoAbstractFilterWrapperDelegate {
public:
    /// The filter with the style of the main bundle's settings file of that name.
    explicit MQVideoComicFilter018(const std::string& settingsFile);
    static std::shared_ptr<MQVideoComicFilter018> initWithSettingsFile(const std::string& settingsFile) {
        return std::make_shared<MQVideoComicFilter018>(settingsFile);
    }
    bool respondsToPreferedImageForExport() const override { return true; }
    /// The merged image of the last run; nullptr before the first run.
    CIImageRef preferedImageForExport() override { return outputImageBeforePostEffects(); }
};
