#pragma once
// Crosshatch lookup-table comic filter 006: its output is a UV-patch image of
// the blob image (red repeats the value in four bands, green the slope
// direction in four bands), ready to index a tiled shading texture, which it
// loads from the bundle and keeps.

#include "app/comic/MQVideoComicFilter005_Crosshatch.h"

class MQVideoComicFilter006_Crosshatch_LUT : public MQVideoComicFilter005_Crosshatch {
public:
    static constexpr const char* kShadeTextureName =
        "Textures/Grids/dw_uv_1024_uv_8x8_32x32_dark_checker_by_dapplewick-d7870cr-2.png";

    MQVideoComicFilter006_Crosshatch_LUT() : MQVideoComicFilter005_Crosshatch("MQVideoComicFilter006_Crosshatch_LUT") {}
    static std::shared_ptr<MQVideoComicFilter006_Crosshatch_LUT> make() {
        return std::make_shared<MQVideoComicFilter006_Crosshatch_LUT>();
    }
    CIImageRef outputImage() const override;

    /// red = 4 × mod(value, 0.25), green = 4 × mod(direction, 0.25) with direction
    /// 0.5 × n.y + 0.5 of the unit slope at the radius (0.5 where flat); blue 0.
    CIImageRef convertValueToUVPatches(const CIImageRef& image, double amplitude, double radius) const;
    /// red, green of the normal image; blue 10 × mod(blue, 0.1); the texture is not sampled.
    CIImageRef convertNormalMapToTextureLookup(const CIImageRef& image, const CIImageRef& textureImage) const;

    /// The tiled grid texture: loaded by the first outputImage, nullptr while it cannot be.
    const CIImageRef& shadeTexture01() const { return shadeTexture01_; }
    void setShadeTexture01(CIImageRef texture) { shadeTexture01_ = std::move(texture); }

private:
    mutable CIImageRef shadeTexture01_;
};
