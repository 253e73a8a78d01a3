/*
 * Builds the two cube tables from spotColors_ and keeps each one twice, as floats to be read out
 * and as bytes for the filters. Both map methods refresh the floats first and the bytes last, and
 * the image and filter methods use the bytes alone. A subclass that writes spotColors_ itself has
 * to call rebuildTables() afterwards, while setSpotColors() does both. The subclass's isNear()
 * decides which table entries belong to a palette colour.
 */
#include "MQLineoSpotColorPalette.h"

#include "MarlquinCommonLibrary/Cross-Platform/General/MQColorFunctions.h"

#include <cstring>

namespace {

NSData bytesOf(const std::vector<float>& table) {
    const auto* p = reinterpret_cast<const uint8_t*>(table.data());
    return NSData(p, p + table.size() * sizeof(float));
}

// A null colour counts as white, as the starting values of 1 remain.
void rgbOf(const UIColorRef& c, double& r, double& g, double& b) {
    CGFloat cr = 1, cg = 1, cb = 1, ca = 1;
    if (c) c->getRed(&cr, &cg, &cb, &ca);
    r = cr, g = cg, b = cb;
}

}  // namespace

MQLineoSpotColorPalette::MQLineoSpotColorPalette()
    : spot2RGB_(kCubeEntries * 4, 1.0f), rgb2Spot_(kCubeEntries * 4, 1.0f) {
    // Both tables start as the empty palette's (white everywhere).
    spot2RGBData_ = bytesOf(spot2RGB_);
    rgb2SpotData_ = bytesOf(rgb2Spot_);
}

void MQLineoSpotColorPalette::setSpotColors(std::vector<UIColorRef> colors) {
    spotColors_ = std::move(colors);
    rebuildTables();
}

void MQLineoSpotColorPalette::rebuildTables() {
    mapSpotColorsToRGBChannels();
    mapRGBColorsToSpotColors();
}

void MQLineoSpotColorPalette::mapSpotColorsToRGBChannels() {
    const int n = int(std::min<size_t>(spotColors_.size(), 3));
    // Palette components and hues are worked out once here, ahead of the 4,096 entries that are
    // compared with them.
    double pr[3], pg[3], pb[3], ph[3];
    for (int j = 0; j < n; ++j) {
        rgbOf(spotColors_[size_t(j)], pr[j], pg[j], pb[j]);
        double s, v;
        RGBtoHSV(pr[j], pg[j], pb[j], &ph[j], &s, &v);
    }
    const int D = kCubeDimension;
    for (int b = 0; b < D; ++b)
        for (int g = 0; g < D; ++g)
            for (int r = 0; r < D; ++r) {
                float* e = &spot2RGB_[size_t(r + D * g + D * D * b) * 4];
                // The table is reused in place, so marks of the last palette must be wiped first.
                // Alpha is left at the 1 set by the constructor.
                e[0] = e[1] = e[2] = 1.0f;
                if (n == 0) continue;
                const double fr = float(r) * 0.06666667f, fg = float(g) * 0.06666667f, fb = float(b) * 0.06666667f;
                double h, s, v;
                RGBtoHSV(fr, fg, fb, &h, &s, &v);
                // Running from last to first lets the lowest index win: an entry near colours 2
                // and 0 is first made blue, then red.
                for (int j = n - 1; j >= 0; --j) {
                    if (!isNear(fr, fg, fb, h, pr[j], pg[j], pb[j], ph[j])) continue;
                    e[0] = j == 0 ? 1.0f : 0.0f;
                    e[1] = j == 1 ? 1.0f : 0.0f;
                    e[2] = j == 2 ? 1.0f : 0.0f;
                }
            }
    spot2RGBData_ = bytesOf(spot2RGB_);
}

void MQLineoSpotColorPalette::mapRGBColorsToSpotColors() {
    // Clears the colours of an earlier palette, which would stay behind if the new one is shorter.
    std::fill(rgb2Spot_.begin(), rgb2Spot_.end(), 1.0f);
    const int D = kCubeDimension;
    // Entries 15, 240 and 3,840: full red, full green and full blue.
    const size_t primaries[3] = {size_t(D - 1), size_t(D * (D - 1)), size_t(D * D * (D - 1))};
    for (size_t j = 0; j < std::min<size_t>(spotColors_.size(), 3); ++j) {
        double r, g, b;
        rgbOf(spotColors_[j], r, g, b);
        float* e = &rgb2Spot_[primaries[j] * 4];
        e[0] = float(r), e[1] = float(g), e[2] = float(b);
    }
    rgb2SpotData_ = bytesOf(rgb2Spot_);
}

namespace {

std::shared_ptr<CIFilter> cubeFilter(const NSData& data) {
    return CIFilter::filterWithName(
        "CIColorCube",
        {{"inputCubeDimension", double(MQLineoSpotColorPalette::kCubeDimension)}, {"inputCubeData", data}});
}

// A null image gives null, so createSpotColors() can chain two cubes without a check between them.
CIImageRef throughCube(const CIImageRef& image, const NSData& data) {
    if (!image) return nullptr;
    return image->imageByApplyingFilter(
        "CIColorCube",
        {{"inputCubeDimension", double(MQLineoSpotColorPalette::kCubeDimension)}, {"inputCubeData", data}});
}

}  // namespace

std::shared_ptr<CIFilter> MQLineoSpotColorPalette::spotToRGBColorCube() const { return cubeFilter(spot2RGBData_); }
std::shared_ptr<CIFilter> MQLineoSpotColorPalette::RGB2SpotColorCube() const { return cubeFilter(rgb2SpotData_); }
CIImageRef MQLineoSpotColorPalette::spot2RGB(const CIImageRef& image) const {
    return throughCube(image, spot2RGBData_);
}
CIImageRef MQLineoSpotColorPalette::RGB2Spot(const CIImageRef& image) const {
    return throughCube(image, rgb2SpotData_);
}
CIImageRef MQLineoSpotColorPalette::createSpotColors(const CIImageRef& image) const {
    return RGB2Spot(spot2RGB(image));
}
