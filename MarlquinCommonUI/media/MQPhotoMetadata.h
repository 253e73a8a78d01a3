#pragma once
// The metadata a host wants written into an exported still: one ImageIO
// property dictionary per standard, each absent until set. Nothing is checked
// here; the dictionaries go to ImageIO as they are.

#include <Foundation/Plist.h>

#include <optional>

class MQPhotoMetadata {
public:
    std::optional<Plist> iptcDict;
    std::optional<Plist> exifDict;
    std::optional<Plist> tiffDict;
    std::optional<Plist> gpsDict;
};
