/*
 * Groups the pixels of a segmented image by their 32-bit word and keeps, for each distinct word, a
 * region listing linear pixel indices. updateRegions makes one pass over the segmentation, appends
 * each index to its region, then stores the image size and area statistics. Averages, masks and
 * fills all walk those lists through forEachPixel. The cached fills and the sort by value use the
 * average colour stored in each region, so readAverageColor has to run first. The region list and
 * the lookup table share the same region objects.
 */
#include "MarlquinRegionMap.h"

#include "MarlquinPixelMap.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

// ---- MarlquinRegionMapRegion ------------------------------------------------------------

std::shared_ptr<MarlquinRegionMapRegion> MarlquinRegionMapRegion::initWithColor(uint32_t color, int64_t identifier) {
    // The first chunk is added here because append writes into the last chunk without checking
    // that one exists, and area() counts on at least one: 0 + 256 * (1 - 1) = 0.
    auto region = std::make_shared<MarlquinRegionMapRegion>();
    region->uniqueColor_ = color;
    region->identifier_ = identifier;
    region->appendNewCoordinateBuffer();
    return region;
}

// Call this only when there is no chunk yet or the last one is full. area() counts every chunk but
// the last as 256 entries, so unused slots left behind would be taken for pixel 0.
void MarlquinRegionMapRegion::appendNewCoordinateBuffer() {
    coordinateBuffers_.emplace_back(size_t(kChunkEntries), 0);
    currentCoordinateBufferIndex_ = 0;
}

void MarlquinRegionMapRegion::append(int64_t index) {
    coordinateBuffers_.back()[size_t(currentCoordinateBufferIndex_++)] = index;
    // Starting the next chunk straight away keeps the write position below 256. After 300 appends
    // there are two chunks and the position is 44, so area() gives 44 + 256 * (2 - 1) = 300.
    if (currentCoordinateBufferIndex_ == kChunkEntries) appendNewCoordinateBuffer();
}

// Only the chunk number is checked. An unused slot in the last chunk also reads as 0, which is a
// valid pixel index too, so callers should keep i below area().
int64_t MarlquinRegionMapRegion::coordinateForIndex(int64_t i) const {
    if (i < 0 || size_t(i / kChunkEntries) >= coordinateBuffers_.size()) return 0;
    return coordinateBuffers_[size_t(i / kChunkEntries)][size_t(i % kChunkEntries)];
}

// Calls fn for each stored index in the order of appending. Indices at or beyond pixelCount are
// skipped, which keeps the callers' reads and writes inside a map with fewer pixels than the
// segmentation.
template <class Fn>
void MarlquinRegionMapRegion::forEachPixel(int64_t pixelCount, Fn&& fn) const {
    const int64_t n = area();
    for (int64_t i = 0; i < n; ++i) {
        const int64_t index = coordinateBuffers_[size_t(i / kChunkEntries)][size_t(i % kChunkEntries)];
        if (index >= 0 && index < pixelCount) fn(index);
    }
}

// n counts the pixels actually visited, not area(), so indices outside the map don't pull the mean
// down. Red values 10 and 11 give 21 / 2 = 10.
uint32_t MarlquinRegionMapRegion::averageColorForPixMap(const MarlquinPixelMap& map) const {
    uint64_t r = 0, g = 0, b = 0, n = 0;
    const uint8_t* px = map.pixelData();
    forEachPixel(map.width() * map.height(), [&](int64_t i) {
        r += px[i * 4 + 1];
        g += px[i * 4 + 2];
        b += px[i * 4 + 3];
        ++n;
    });
    if (n == 0) return 0;
    return MQFastColor(255, uint8_t(r / n), uint8_t(g / n), uint8_t(b / n));
}

// Does nothing until the image width has been set, which updateRegions does. With width 10 and
// widthStep 16, index 23 is row 2, column 3 and lands at byte 35.
void MarlquinRegionMapRegion::writeMaskToBuffer(uint8_t* buffer, int64_t widthStep, uint8_t maskValue) const {
    if (!buffer || imageWidth_ <= 0) return;
    forEachPixel(imageWidth_ * imageHeight_,
                 [&](int64_t i) { buffer[(i / imageWidth_) * widthStep + i % imageWidth_] = maskValue; });
}

void MarlquinRegionMapRegion::fillSurface(MarlquinPixelMap& map, uint32_t color) const {
    auto* words = reinterpret_cast<uint32_t*>(map.pixelData());
    forEachPixel(map.width() * map.height(), [&](int64_t i) { words[i] = color; });
}

// Alpha is the low byte of a word, so this mask keeps the map's alpha and takes the other three
// bytes from color: 0x11223380 filled with 0xAABBCCFF becomes 0xAABBCC80.
void MarlquinRegionMapRegion::fillSurfaceNoAlpha(MarlquinPixelMap& map, uint32_t color) const {
    auto* words = reinterpret_cast<uint32_t*>(map.pixelData());
    forEachPixel(map.width() * map.height(), [&](int64_t i) { words[i] = (words[i] & 0xFFu) | (color & ~0xFFu); });
}

// The counterpart of fillSurfaceNoAlpha: 0x11223380 filled with 0xAABBCCFF becomes 0x112233FF.
void MarlquinRegionMapRegion::fillSurfaceOnlyAlpha(MarlquinPixelMap& map, uint32_t color) const {
    auto* words = reinterpret_cast<uint32_t*>(map.pixelData());
    forEachPixel(map.width() * map.height(), [&](int64_t i) { words[i] = (words[i] & ~0xFFu) | (color & 0xFFu); });
}

// ---- MarlquinRegionMap ------------------------------------------------------------------

std::shared_ptr<MarlquinRegionMap> MarlquinRegionMap::initWithSourceImage(std::shared_ptr<MarlquinPixelMap> source,
                                                                          std::shared_ptr<MarlquinPixelMap> segmented) {
    auto map = std::make_shared<MarlquinRegionMap>();
    map->source_ = std::move(source);
    map->segmentation_ = std::move(segmented);
    map->updateRegions();
    return map;
}

int64_t MarlquinRegionMap::width() const {
    if (source_) return source_->width();
    return segmentation_ ? segmentation_->width() : 0;
}

int64_t MarlquinRegionMap::height() const {
    if (source_) return source_->height();
    return segmentation_ ? segmentation_->height() : 0;
}

// Builds new region objects, so average colours and other values set on the old ones are not
// carried over. Areas that don't touch but hold the same word end up in one region.
void MarlquinRegionMap::updateRegions() {
    regionLookup_.clear();
    regions_.clear();
    if (segmentation_) {
        const auto* words = reinterpret_cast<const uint32_t*>(segmentation_->pixelData());
        const int64_t n = segmentation_->width() * segmentation_->height();
        MarlquinRegionMapRegion* current = nullptr;
        uint32_t previous = 0;
        for (int64_t i = 0; i < n; ++i) {
            const uint32_t v = words[i];
            // The table is searched only where the word changes. For words A A B A that is at
            // pixels 0, 2 and 3, giving A the indices 0, 1, 3 and B the index 2. Testing current
            // as well lets a first pixel with word 0 open a region, since previous also starts at
            // 0.
            if (!current || v != previous) {
                auto& slot = regionLookup_[v];
                if (!slot) {
                    slot = MarlquinRegionMapRegion::initWithColor(v, identifier_);
                    regions_.push_back(slot);
                }
                // The raw pointer stays valid while regions_ and the table grow, because the
                // region itself is owned by shared pointers.
                current = slot.get();
                previous = v;
            }
            current->append(i);
        }
    }
    for (auto& region : regions_) {
        region->setImageWidth(width());
        region->setImageHeight(height());
    }
    updateRegionsStatistics();
}

// Needs complete regions and the image size. For 100 pixels split 70, 20 and 10, the mean area is
// 33.3, the mean fraction 0.333, the minimum 10 and the maximum 70. Without regions or pixels
// everything is set to 0, which avoids dividing by zero.
void MarlquinRegionMap::updateRegionsStatistics() {
    const double total = double(width()) * double(height());
    const double n = double(regionCount());
    if (n == 0 || total == 0) {
        regionMeanArea_ = regionMeanAreaFraction_ = regionMinArea_ = regionMaxArea_ = 0;
        for (auto& region : regions_) region->setAreaFractionOfWhole(0);
        return;
    }
    regionMeanArea_ = total / n;
    regionMeanAreaFraction_ = (total / n) / total;
    regionMinArea_ = total;
    regionMaxArea_ = 0;
    for (auto& region : regions_) {
        const double a = double(region->area());
        regionMinArea_ = std::min(regionMinArea_, a);
        regionMaxArea_ = std::max(regionMaxArea_, a);
        region->setAreaFractionOfWhole(a / total);
    }
}

// The key is the whole word, alpha included. Sorting regions_ does not affect this lookup.
MarlquinRegionMapRegionRef MarlquinRegionMap::regionForFastColor(uint32_t color) const {
    const auto it = regionLookup_.find(color);
    return it == regionLookup_.end() ? nullptr : it->second;
}

void MarlquinRegionMap::readAverageColor(const MarlquinPixelMap* map) {
    if (!map) map = source_.get();
    // With neither a map nor a source, the stored averages stay as they were.
    if (!map) return;
    for (auto& region : regions_) region->setRegionAverageColor(region->averageColorForPixMap(*map));
}

std::shared_ptr<MarlquinPixelMap> MarlquinRegionMap::newSegmentationSizedMap() const {
    if (!segmentation_) return nullptr;
    return MarlquinPixelMap::initWithSize(segmentation_->size());
}

// Regions store linear indices, so in a map of another width they would fall on the wrong rows.
// The check runs before any pixel is changed.
void MarlquinRegionMap::requireSegmentationSize(const MarlquinPixelMap& map) const {
    if (!segmentation_ || map.width() != segmentation_->width() || map.height() != segmentation_->height())
        throw std::invalid_argument("rgbS2.width == _segmentation.width && rgbS2.height == _segmentation.height");
}

std::shared_ptr<MarlquinPixelMap> MarlquinRegionMap::fillWithAverageColor(const MarlquinPixelMap* map) {
    readAverageColor(map);
    return fillWithAverageColorCached();
}

// A region whose average was never read still holds 0, so its pixels are filled with the word 0.
std::shared_ptr<MarlquinPixelMap> MarlquinRegionMap::fillWithAverageColorCached() const {
    auto out = newSegmentationSizedMap();
    if (out)
        for (const auto& region : regions_) region->fillSurface(*out, region->regionAverageColor());
    return out;
}

void MarlquinRegionMap::fillWithAverageColorNoAlphaCached(MarlquinPixelMap& map) const {
    requireSegmentationSize(map);
    for (const auto& region : regions_) region->fillSurfaceNoAlpha(map, region->regionAverageColor());
}

void MarlquinRegionMap::fillWithAverageColorOnlyAlphaCached(MarlquinPixelMap& map) const {
    requireSegmentationSize(map);
    for (const auto& region : regions_) region->fillSurfaceOnlyAlpha(map, region->regionAverageColor());
}

std::shared_ptr<MarlquinPixelMap> MarlquinRegionMap::fillWithRandomColor() const {
    auto out = newSegmentationSizedMap();
    if (!out) return out;
    for (const auto& region : regions_) {
        // Separate variables fix the order of the draws as red, green, blue; the order in which
        // call arguments are evaluated is unspecified.
        const int c = std::rand(), d = std::rand(), e = std::rand();
        region->fillSurface(*out, MQFastColor(255, uint8_t(c % 255), uint8_t(d % 255), uint8_t(e % 255)));
    }
    return out;
}

// Setting the low byte makes each region opaque even when its word has alpha 0, as the values
// written by MarlquinSegmentationMap::enforceUnique do: 0x00000300 is drawn as 0x000003FF.
std::shared_ptr<MarlquinPixelMap> MarlquinRegionMap::fillWithUniqueColor() const {
    auto out = newSegmentationSizedMap();
    if (out)
        for (const auto& region : regions_) region->fillSurface(*out, region->uniqueColor() | 0xFFu);
    return out;
}

void MarlquinRegionMap::setRegionAverageColorAlpha(double a) {
    // The product is truncated before clamping: 0.5 gives 127, 1.2 gives 306 and then 255, and
    // -0.1 gives -25 and then 0.
    const auto alpha = uint32_t(std::clamp<int64_t>(int64_t(a * 255.0), 0, 255));
    for (auto& region : regions_) region->setRegionAverageColor((region->regionAverageColor() & ~0xFFu) | alpha);
}

// Regions of equal area keep their relative order. Both directions use a strict comparison, which
// std::stable_sort requires.
void MarlquinRegionMap::sortByAreaDescending(bool descending) {
    std::stable_sort(regions_.begin(), regions_.end(), [descending](const auto& a, const auto& b) {
        return descending ? a->area() > b->area() : a->area() < b->area();
    });
}

// Orders by the sum of the stored red, green and blue, ignoring alpha. White gives 765 / 768,
// about 0.996. Before any average is read all values are 0 and the order does not change.
void MarlquinRegionMap::sortByValueDescending(bool descending) {
    const auto value = [](const MarlquinRegionMapRegionRef& r) {
        const uint32_t c = r->regionAverageColor();
        return float(((c >> 8) & 0xFF) + ((c >> 16) & 0xFF) + (c >> 24)) / 768.0f;
    };
    std::stable_sort(regions_.begin(), regions_.end(), [&](const auto& a, const auto& b) {
        return descending ? value(a) > value(b) : value(a) < value(b);
    });
}

// Drops this map's references only, so a region held elsewhere lives on. The statistics keep their
// last values, and updateRegions can rebuild from the segmentation.
void MarlquinRegionMap::debugClearRegionBuffers() {
    regionLookup_.clear();
    regions_.clear();
}
