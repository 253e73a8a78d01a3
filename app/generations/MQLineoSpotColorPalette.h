#pragma once
// MQLineoSpotColorPalette: what the two spot-colour palettes share. A palette
// of at most three colours and two 16 × 16 × 16 colour-cube tables (RGBA
// floats, red fastest):
//  - spot to channel: colours near palette colour 0, 1, 2 become pure red,
//    green, blue; everything else white;
//  - channel to spot: pure red, green, blue become the palette colours; every
//    other entry white.
// Until a palette is computed or set, both tables are those of the empty
// palette (all white). The cube filters take a copy of a table, so an image
// made through them keeps its colours when the palette changes later.
// Subclasses compute the palette (processCVImage) and say what "near" means.

#include <CoreImage/CIFilter.h>
#include <CoreImage/CIImage.h>
#include <Foundation/NSData.h>
#include <UIKit/UIColor.h>

#include <memory>
#include <vector>

struct _IplImage;
typedef struct _IplImage IplImage;

class MQLineoSpotColorPalette {
public:
    static constexpr int kCubeDimension = 16;
    static constexpr size_t kCubeEntries = size_t(kCubeDimension) * kCubeDimension * kCubeDimension;
    static constexpr uint64_t kColorCubeDataSize = kCubeEntries * 4 * sizeof(float);

    virtual ~MQLineoSpotColorPalette() = default;

    /// Computes a palette of three colours from an 8-bit BGRA frame (only read) and
    /// rebuilds both tables; returns the frame.
    virtual IplImage* processCVImage(IplImage* frame) = 0;

    void mapSpotColorsToRGBChannels();
    void mapRGBColorsToSpotColors();
    std::shared_ptr<CIFilter> spotToRGBColorCube() const;
    std::shared_ptr<CIFilter> RGB2SpotColorCube() const;
    CIImageRef spot2RGB(const CIImageRef& image) const;
    CIImageRef RGB2Spot(const CIImageRef& image) const;
    CIImageRef createSpotColors(const CIImageRef& image) const;

    const std::vector<UIColorRef>& spotColors() const { return spotColors_; }
    /// Sets the palette (at most three RGB colours take part) and rebuilds both tables.
    void setSpotColors(std::vector<UIColorRef> colors);
    const float* spot2RGBColorCubeData() const { return spot2RGB_.data(); }
    const float* RGB2SpotColorCubeData() const { return rgb2Spot_.data(); }
    uint64_t colorCubeDataSize() const { return kColorCubeDataSize; }

    double filteredSaturationMin() const { return filteredSaturationMin_; }
    void setFilteredSaturationMin(double v) { filteredSaturationMin_ = v; }
    double filteredSaturationMax() const { return filteredSaturationMax_; }
    void setFilteredSaturationMax(double v) { filteredSaturationMax_ = v; }
    double filteredValueMin() const { return filteredValueMin_; }
    void setFilteredValueMin(double v) { filteredValueMin_ = v; }
    double filteredValueMax() const { return filteredValueMax_; }
    void setFilteredValueMax(double v) { filteredValueMax_ = v; }

protected:
    MQLineoSpotColorPalette();
    /// Whether the table colour (r, g, b) with hue h (degrees) is near palette
    /// colour (cr, cg, cb) with hue ch.
    virtual bool isNear(double r, double g, double b, double h, double cr, double cg, double cb, double ch) const = 0;
    void rebuildTables();

    std::vector<UIColorRef> spotColors_;
    double filteredSaturationMin_ = 0, filteredSaturationMax_ = 0, filteredValueMin_ = 0, filteredValueMax_ = 0;

private:
    std::vector<float> spot2RGB_, rgb2Spot_;
    NSData spot2RGBData_, rgb2SpotData_;  // the tables as the cube filters take them
};
