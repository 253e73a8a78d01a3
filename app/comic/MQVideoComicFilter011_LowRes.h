#pragma once
// Comic filter 011_LowRes: comic filter 008 with the style's base resolution, pre-enhancement
// by mode (1 sharpens the lines' source, 2 softens the blobs' source), truncated line radii and
// doubling and plain anti-aliasing on request.

#include "app/comic/MQComicSettingsFilter.h"

class MQVideoComicFilter011_LowRes : public MQComicSettingsFilter {
public:
    /// The filter with the style of the main bundle's settings file of that name.
    explicit MQVideoComicFilter011_LowRes(const std::string& settingsFile);
    static std::shared_ptr<MQVideoComicFilter011_LowRes> initWithSettingsFile(const std::string& settingsFile) {
        return std::make_shared<MQVideoComicFilter011_LowRes>(settingsFile);
    }
};
