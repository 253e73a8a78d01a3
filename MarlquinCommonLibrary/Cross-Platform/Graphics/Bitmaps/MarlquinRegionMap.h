#pragma once
// MarlquinRegionMap: the regions of a segmented pixel map (every pixel's 32-bit word
// names its region), each listing its pixel indices, with area statistics, sorting and
// fills of new pixel maps with per-region colours. Used from one thread at a time.

#include <CoreGraphics/CGGeometry.h>

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

class MarlquinPixelMap;

class MarlquinRegionMapRegion {
public:
    static constexpr int64_t kChunkEntries = 256;

    static std::shared_ptr<MarlquinRegionMapRegion> initWithColor(uint32_t color, int64_t identifier);

    void appendNewCoordinateBuffer();
    /// Stores a pixel index; a full chunk is followed at once by a new empty one.
    void append(int64_t index);
    /// Entry i mod 256 of chunk i / 256; 0 past the stored chunks.
    int64_t coordinateForIndex(int64_t i) const;
    int64_t area() const {
        return currentCoordinateBufferIndex_ + kChunkEntries * (int64_t(coordinateBuffers_.size()) - 1);
    }

    /// Truncated means of R, G, B of the map's pixels at the region's indices, packed with
    /// alpha 255; 0 for an empty region.
    uint32_t averageColorForPixMap(const MarlquinPixelMap& map) const;
    /// Writes maskValue at row * widthStep + column for every pixel of the region.
    void writeMaskToBuffer(uint8_t* buffer, int64_t widthStep, uint8_t maskValue) const;
    void fillSurface(MarlquinPixelMap& map, uint32_t color) const;
    void fillSurfaceNoAlpha(MarlquinPixelMap& map, uint32_t color) const;
    void fillSurfaceOnlyAlpha(MarlquinPixelMap& map, uint32_t color) const;

    uint32_t uniqueColor() const { return uniqueColor_; }
    int64_t identifier() const { return identifier_; }
    double alpha() const { return alpha_; }
    void setAlpha(double a) { alpha_ = a; }
    uint32_t regionParentColor() const { return regionParentColor_; }
    void setRegionParentColor(uint32_t c) { regionParentColor_ = c; }
    uint32_t regionAverageColor() const { return regionAverageColor_; }
    void setRegionAverageColor(uint32_t c) { regionAverageColor_ = c; }
    double areaFractionOfWhole() const { return areaFractionOfWhole_; }
    void setAreaFractionOfWhole(double f) { areaFractionOfWhole_ = f; }
    CGRect bounds() const { return bounds_; }
    void setBounds(CGRect r) { bounds_ = r; }
    int64_t imageWidth() const { return imageWidth_; }
    void setImageWidth(int64_t w) { imageWidth_ = w; }
    int64_t imageHeight() const { return imageHeight_; }
    void setImageHeight(int64_t h) { imageHeight_ = h; }
    std::vector<std::weak_ptr<MarlquinRegionMapRegion>>& neighbor() { return neighbor_; }
    int64_t neighborUbound() const { return int64_t(neighbor_.size()) - 1; }
    int64_t regionLevel() const { return regionLevel_; }
    void setRegionLevel(int64_t l) { regionLevel_ = l; }
    size_t coordinateBufferCount() const { return coordinateBuffers_.size(); }

private:
    template <class Fn>
    void forEachPixel(int64_t pixelCount, Fn&& fn) const;

    std::vector<std::vector<int64_t>> coordinateBuffers_;
    int64_t currentCoordinateBufferIndex_ = 0;
    uint32_t uniqueColor_ = 0;
    int64_t identifier_ = 0;
    double alpha_ = 1.0;
    uint32_t regionParentColor_ = 0;
    uint32_t regionAverageColor_ = 0;
    double areaFractionOfWhole_ = 0;
    CGRect bounds_{};
    int64_t imageWidth_ = 0;
    int64_t imageHeight_ = 0;
    std::vector<std::weak_ptr<MarlquinRegionMapRegion>> neighbor_;
    int64_t regionLevel_ = 0;
};

using MarlquinRegionMapRegionRef = std::shared_ptr<MarlquinRegionMapRegion>;

class MarlquinRegionMap {
public:
    static std::shared_ptr<MarlquinRegionMap> initWithSourceImage(std::shared_ptr<MarlquinPixelMap> source,
                                                                  std::shared_ptr<MarlquinPixelMap> segmented);

    /// Rebuilds the regions from the segmentation (regions in order of first appearance).
    void updateRegions();
    void updateRegionsStatistics();
    MarlquinRegionMapRegionRef regionForFastColor(uint32_t color) const;

    /// Sets every region's average colour from the map (the source when null).
    void readAverageColor(const MarlquinPixelMap* map);
    std::shared_ptr<MarlquinPixelMap> fillWithAverageColor(const MarlquinPixelMap* map);
    std::shared_ptr<MarlquinPixelMap> fillWithAverageColorCached() const;
    /// Fill a map of the segmentation's size in place; a map of another size is a
    /// caller's error (std::invalid_argument).
    void fillWithAverageColorNoAlphaCached(MarlquinPixelMap& map) const;
    void fillWithAverageColorOnlyAlphaCached(MarlquinPixelMap& map) const;
    /// Each region gets R = rand() % 255, G = rand() % 255, B = rand() % 255, alpha 255.
    std::shared_ptr<MarlquinPixelMap> fillWithRandomColor() const;
    std::shared_ptr<MarlquinPixelMap> fillWithUniqueColor() const;
    void setRegionAverageColorAlpha(double a);
    void sortByAreaDescending(bool descending);
    void sortByValueDescending(bool descending);
    void debugClearRegionBuffers();

    /// The source's size; the segmentation's when there is no source.
    int64_t width() const;
    int64_t height() const;
    int64_t regionCount() const { return int64_t(regions_.size()); }
    const std::vector<MarlquinRegionMapRegionRef>& regions() const { return regions_; }
    const std::shared_ptr<MarlquinPixelMap>& source() const { return source_; }
    const std::shared_ptr<MarlquinPixelMap>& segmentation() const { return segmentation_; }
    int64_t identifier() const { return identifier_; }
    void setIdentifier(int64_t i) { identifier_ = i; }
    double regionMinArea() const { return regionMinArea_; }
    double regionMaxArea() const { return regionMaxArea_; }
    double regionMeanArea() const { return regionMeanArea_; }
    double regionMeanAreaFraction() const { return regionMeanAreaFraction_; }

private:
    std::shared_ptr<MarlquinPixelMap> newSegmentationSizedMap() const;
    void requireSegmentationSize(const MarlquinPixelMap& map) const;

    std::shared_ptr<MarlquinPixelMap> source_;
    std::shared_ptr<MarlquinPixelMap> segmentation_;
    std::vector<MarlquinRegionMapRegionRef> regions_;
    std::unordered_map<uint32_t, MarlquinRegionMapRegionRef> regionLookup_;
    int64_t identifier_ = 0;
    double regionMinArea_ = 0, regionMaxArea_ = 0, regionMeanArea_ = 0, regionMeanAreaFraction_ = 0;
};
