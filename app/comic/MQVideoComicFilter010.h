#pragma once
// Comic filter 010: an edge measure of the blobs. The blobs image is shrunk by
// 1 ÷ (scale × lower blob radius), turned into a unit normal map, and each
// output pixel is |red| of that map read at the corresponding point: near 1.5
// where the blobs fall to the right, near 0.5 where they fall to the left or
// only vertically, 0.5 on flat ground. Grey, opaque, at the origin. A lower
// blob radius or scale that gives no finite positive shrink gives no image.

#include "app/comic/MQComicSettingsFilter.h"

class MQVideoComicFilter010 : public MQComicSettingsFilter {
public:
    explicit MQVideoComicFilter010(const std::string& settingsFile);
    static std::shared_ptr<MQVideoComicFilter010> initWithSettingsFile(const std::string& file) {
        return std::make_shared<MQVideoComicFilter010>(file);
    }
    CIImageRef outputImage() const override;

    /// Over the value map's extent moved to the origin: |n.red| of the normal map
    /// read at the point scaled by the maps' size ratio; grey, opaque.
    CIImageRef findEdgesWithValueMap(const CIImageRef& valueMap, const CIImageRef& normalMap) const;
    /// (value + normal) × 0.5 in all four channels.
    CIImageRef findEdgesWithValueMap_1(const CIImageRef& valueMap, const CIImageRef& normalMap) const;
    /// (normal.red, normal.green, value.red, 1).
    CIImageRef findEdgesWithValueMap_2(const CIImageRef& valueMap, const CIImageRef& normalMap) const;
};
