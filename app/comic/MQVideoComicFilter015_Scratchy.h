#pragma once
// Comic filter 015_Scratchy: 015_ReduceNoise keeping the lighter of the grey image and its wide
// blur (thin dark strokes weaken), with plain anti-aliasing.

#include "app/comic/MQVideoComicFilter015_ReduceNoise.h"

class MQVideoComicFilter015_Scratchy : public MQVideoComicFilter015_ReduceNoise {
public:
    /// The filter with the style of the main bundle's settings file of that name.
    explicit MQVideoComicFilter015_Scratchy(const std::string& settingsFile);
    static std::shared_ptr<MQVideoComicFilter015_Scratchy> initWithSettingsFile(const std::string& settingsFile) {
        return std::make_shared<MQVideoComicFilter015_Scratchy>(settingsFile);
    }
};
