#pragma once
// Comic filter 013: the frame with blobs always from the maximum component, a fixed unsharp
// mask (2 × scale, 4 × scale) or bilateral blur by mode, the older levels (8 steps between
// 0.65 and 1), no outline, a single-channel merge and plain anti-aliasing; its export image is
// the merged image doubled and anti-aliased.

#include "app/comic/MQComicSettingsFilter.h"
#include "app/pipeline/MQVideoAbstractFilterWrapper.h"

class MQVideoComicFilter013 : public MQComicSettingsFilter, public MQVideoAbstractFilterWrapperDelegate {
public:
    /// The filter with the style of the main bundle's settings file of that name.
    explicit MQVideoComicFilter013(const std::string& settingsFile);
    static std::shared_ptr<MQVideoComicFilter013> initWithSettingsFile(const std::string& settingsFile) {
        return std::make_shared<MQVideoComicFilter013>(settingsFile);
    }
    bool respondsToPreferedImageForExport() const override { return true; }
    /// The merged image of the last run doubled and anti-aliased; nullptr before the first run.
    CIImageRef preferedImageForExport() override { return enlargedBeforePostEffects(); }
};
