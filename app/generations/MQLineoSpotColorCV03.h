#pragma once
// MQLineoSpotColorCV03: a palette of at most two dominant "spot" colours of a
// frame (k-means over a hue-saturation-value histogram of a 128 × 128 copy),
// and the two 16³ colour cubes made from it:
//   spot to channel: channel j of a pixel is 0 where its colour is near palette
//     colour j (saturation and value at least the filtered minima, hue within 10°
//     around the circle), 1 elsewhere;
//   channel to spot: pure red, green and blue become palette colours 0, 1 and 2,
//     everything else white.
// Before any palette is computed (and for an empty palette) both cubes make
// every pixel white. Each cube filter copies its table, so an image made from
// one is not changed by a later palette. One owner, one thread.

#include <CoreImage/CIImage.h>
#include <UIKit/UIColor.h>

#include <memory>
#include <vector>

class CIFilter;
struct _IplImage;
typedef struct _IplImage IplImage;

class MQLineoSpotColorCV03 {
public:
    static constexpr int kCubeDimension = 16;
    static constexpr int kWorkSide = 128;  // the frame is squeezed to this square
    static constexpr int kHueBins = 18, kSaturationBins = 2, kValueBins = 1;

    MQLineoSpotColorCV03();
    ~MQLineoSpotColorCV03();
    MQLineoSpotColorCV03(const MQLineoSpotColorCV03&) = delete;
    MQLineoSpotColorCV03& operator=(const MQLineoSpotColorCV03&) = delete;

    /// A new palette from the 8-bit BGRA frame, and both cubes rebuilt. Returns the frame untouched;
    /// a frame that is not 8-bit BGRA changes nothing.
    IplImage* processCVImage(IplImage* image);
    /// The palette becomes the clusters of the colours: up to two colours as they are, more
    /// clustered into two by k-means (seeded, so the same colours give the same palette).
    void kMeansClusterHistogram(const std::vector<UIColorRef>& colors);
    /// The spot-to-channel table from the palette.
    void mapSpotColorsToRGBChannels();
    /// The channel-to-spot table from the palette.
    void mapRGBColorsToSpotColors();

    /// New "CIColorCube" filters over copies of the tables.
    std::shared_ptr<CIFilter> spotToRGBColorCube() const;
    std::shared_ptr<CIFilter> RGB2SpotColorCube() const;
    CIImageRef spot2RGB(const CIImageRef& image) const;
    CIImageRef RGB2Spot(const CIImageRef& image) const;
    CIImageRef createSpotColors(const CIImageRef& image) const;

    const std::vector<UIColorRef>& spotColors() const { return spotColors_; }
    /// At most three colours take part in the tables (one channel each).
    void setSpotColors(std::vector<UIColorRef> colors) { spotColors_ = std::move(colors); }
    /// The candidate colours of the last frame, before clustering (tests, tools).
    const std::vector<UIColorRef>& lastCandidates() const { return candidates_; }

    /// Entry (r, g, b) of a table: four floats at index r + 16 g + 256 b.
    const std::vector<float>& spot2RGBColorCubeData() const { return spot2RGB_; }
    const std::vector<float>& RGB2SpotColorCubeData() const { return rgb2Spot_; }
    /// How many times a frame of another size remade the frame-sized scratch image.
    int scratchImagesMade() const { return scratchImagesMade_; }

    double filteredSaturationMin() const { return filteredSaturationMin_; }
    double filteredSaturationMax() const { return filteredSaturationMax_; }
    double filteredValueMin() const { return filteredValueMin_; }
    double filteredValueMax() const { return filteredValueMax_; }
    void setFilteredSaturationMin(double v) { filteredSaturationMin_ = v; }
    void setFilteredSaturationMax(double v) { filteredSaturationMax_ = v; }
    void setFilteredValueMin(double v) { filteredValueMin_ = v; }
    void setFilteredValueMax(double v) { filteredValueMax_ = v; }

private:
    struct Work;
    std::unique_ptr<Work> work_;
    std::vector<UIColorRef> spotColors_, candidates_;
    std::vector<float> spot2RGB_, rgb2Spot_;
    std::shared_ptr<CIFilter> spot2RGBFilter_, rgb2SpotFilter_;  // made when a table changes
    int scratchImagesMade_ = 0;
    double filteredSaturationMin_ = 0.25, filteredSaturationMax_ = 1.0;
    double filteredValueMin_ = 0.25, filteredValueMax_ = 1.0;
};
