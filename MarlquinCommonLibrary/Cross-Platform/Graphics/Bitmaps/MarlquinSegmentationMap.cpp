/*
 * Feeds an input pixel map to ad_segment_image and keeps the result as the output map.
 * enforceUnique can then rewrite the output's words, and makeRegionMap groups its pixels by word,
 * so any recolouring belongs before it. The delegate is held weakly and locked for each
 * notification, which is then queued to the main thread.
 */
#include "MarlquinSegmentationMap.h"

#include "MQGraphSegmentation.h"
#include "MarlquinImageUtilities.h"
#include "MarlquinPixelMap.h"
#include "MarlquinRegionMap.h"

#include <Dispatch/Dispatch.h>
#include <Dispatch/NSOperation.h>

#include <unordered_set>

namespace {

// Turns the plain function callback back into a method call; context is the this pointer passed by
// segmentImage.
void forwardProgress(void* context, float progress) {
    static_cast<MarlquinSegmentationMap*>(context)->segmentProgress(progress);
}

}  // namespace

std::shared_ptr<MarlquinSegmentationMap> MarlquinSegmentationMap::initWithSigma(
    double sigma, double k, int64_t minSize, std::shared_ptr<MarlquinPixelMap> input,
    std::weak_ptr<MarlquinSegmentationMapDelegate> delegate) {
    // The constructor is private, so std::make_shared can't reach it. The object must be owned by
    // a shared pointer because segmentImage calls shared_from_this.
    auto map = std::shared_ptr<MarlquinSegmentationMap>(new MarlquinSegmentationMap());
    map->theSigma_ = sigma;
    map->theK_ = k;
    map->theMinSize_ = double(minSize);
    map->inputPixelMap_ = std::move(input);
    map->theDelegate_ = std::move(delegate);
    return map;
}

void MarlquinSegmentationMap::segmentImageSigma(double sigma, double k, int64_t minSize,
                                                std::shared_ptr<MarlquinPixelMap> input,
                                                std::weak_ptr<MarlquinSegmentationMapDelegate> delegate,
                                                const std::shared_ptr<NSOperationQueue>& queue) {
    if (!queue) return;
    auto map = initWithSigma(sigma, k, minSize, std::move(input), std::move(delegate));
    queue->addOperation(NSBlockOperation::blockOperationWithBlock([map] { map->segmentImage(); }));
}

MarlquinSegmentationMap::~MarlquinSegmentationMap() {
    // Anyone still holding the region map finds it without regions after this.
    if (regionMap_) regionMap_->debugClearRegionBuffers();
}

void MarlquinSegmentationMap::segmentImage() {
    if (!inputPixelMap_) return;
    auto output = MarlquinPixelMap::initWithSize(inputPixelMap_->size());
    if (!output) return;
    const int ok = ad_segment_image(inputPixelMap_->pixelData(), output->pixelData(), int(inputPixelMap_->width()),
                                    int(inputPixelMap_->height()), 4, 1, 2, 3, float(theSigma_), float(theK_), 0,
                                    int(theMinSize_), forwardProgress, this);
    if (!ok) return;
    // Stored only after success, so a failed run leaves the previous output in place.
    outputPixelMap_ = output;
    auto delegate = theDelegate_.lock();
    if (delegate && delegate->respondsToImageSegmented()) {
        // Capturing self and the locked delegate keeps both alive until the main queue has run the
        // block.
        auto self = shared_from_this();
        dispatch_async(dispatch_get_main_queue(), [delegate, self] { delegate->imageSegmented(self); });
    }
}

void MarlquinSegmentationMap::segmentProgress(float progress) {
    auto delegate = theDelegate_.lock();
    if (!delegate || !delegate->respondsToImageSegmentationProgress()) return;
    const double value = progress;
    dispatch_async(dispatch_get_main_queue(), [delegate, value] { delegate->imageSegmentationProgress(value); });
}

void MarlquinSegmentationMap::enforceUniqueRegions() { enforceUnique(false, 0); }

void MarlquinSegmentationMap::enforceUniqueRegionsIgnoringColor(uint32_t color) { enforceUnique(true, color); }

// Scans row by row and fills from each pixel whose word is not yet in used. A single row A A B A
// becomes 0, 0, 0x100, 0x200. New values have a zero low byte while segmented pixels carry alpha
// 255 there, so the two can't be confused.
void MarlquinSegmentationMap::enforceUnique(bool ignoring, uint32_t color) {
    if (!outputPixelMap_) return;
    MarlquinPixelMap& map = *outputPixelMap_;
    std::unordered_set<uint32_t> used;
    // Entering the ignored colour beforehand makes the scan pass over its pixels without using up
    // a number.
    if (ignoring) used.insert(color);
    uint32_t n = 0;
    for (int64_t y = 0; y < map.height(); ++y) {
        for (int64_t x = 0; x < map.width(); ++x) {
            if (used.count(map.fastColorForPixelX(x, y))) continue;
            const uint32_t value = n << 8;
            MarlquinImageUtilities::seedFill(map, x, y, value);
            used.insert(value);
            ++n;
        }
    }
}

// The old region map is emptied even for other holders. The new one reflects the output's words at
// this moment, so call this again after recolouring.
void MarlquinSegmentationMap::makeRegionMap() {
    if (regionMap_) regionMap_->debugClearRegionBuffers();
    regionMap_ = MarlquinRegionMap::initWithSourceImage(inputPixelMap_, outputPixelMap_);
}
