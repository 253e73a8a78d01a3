#pragma once
// Comic filter 008: an early member of the version-1 comic filters. Lines and blobs come from
// the maximum-component image (lines from its unsharp mask), the scale is the height ÷ 750,
// blobs are levelled (8 steps between 0.65 and 1) or thresholded at the style's threshold,
// the merge is single-channel, and the output keeps the input's size.

#include "app/comic/MQComicSettingsFilter.h"

class MQVideoComicFilter008 : public MQComicSettingsFilter {
public:
    /// The filter with the style of the main bundle's settings file of that name.
    explicit MQVideoComicFilter008(const std::string& settingsFile);
    static std::shared_ptr<MQVideoComicFilter008> initWithSettingsFile(const std::string& settingsFile) {
        return std::make_shared<MQVideoComicFilter008>(settingsFile);
    }
};
