#pragma once
// Comic filter 015_Scratchy: 015_ReduceNoise keeping the lighter of the grey image and its wide
// blur (thin dark strokes weaken), with plain anti-aliasing.

#include "app/comic/MQComicSettingsFilter.h"
#include "app/pipeline/MQVideoAbstractFilterWrapper.h"

class MQVideoComicFilter015_Scratchy : public MQComicSettingsFilter, public MQVideoAbstractFilterWrapperDelegate {
public:
    /// The filter with the style of the main bundle's settings file of that name.
    explicit MQVideoComicFilter015_Scratchy(const std::string& settingsFile);
    static std::shared_ptr<MQVideoComicFilter015_Scratchy> initWithSettingsFile(const std::string& settingsFile) {
        return std::make_shared<MQVideoComicFilter015_Scratchy>(settingsFile);
    }
    bool respondsToPreferedImageForExport() const override { return true; }
    /// The merged image of the last run doubled and anti-aliased; nullptr before the first run.
    CIImageRef preferedImageForExport() override { return enlargedBeforePostEffects(); }
    bool respondsToPreprocessRawCapture() const override { return true; }
    /// The image as it is; the size is not used.
    CIImageRef preprocessRawCaptureCIImage(const CIImageRef& image, CGSize) override { return image; }
};
