/*
 * Replaces the stages of generation 025 that choose what lines and blobs are computed from and how
 * blob values become tones. blobSource and tones branch on the same style mode and must agree:
 * under Spot1 the picture goes through spot2RGB on the way in and RGB2Spot on the way out, both
 * with the same palette object.
 */
#include "MQVideoLineoFilter026.h"

#include "app/rendering/MQImageOperations.h"
#include "app/rendering/MQCIKernels.h"

MQVideoLineoFilter026::MQVideoLineoFilter026() : MQVideoLineoFilter025(false) {
    spotColor_ = MQLineoSpotColorCV01::make();
}

IplImage* MQVideoLineoFilter026::processCVImage(IplImage* image) {
    takeFirstIfNone();
    return image;
}

CIImageRef MQVideoLineoFilter026::lineSource(const CIImageRef& picture) {
    return app::MQCIKernels::grayscaleEnhanceLips(picture);
}

CIImageRef MQVideoLineoFilter026::blobSource(const CIImageRef& picture, const MQLineoSettingsV2& s) {
    const int32_t mode = s.blobThresholdMode();
    if (lineogen::v2::isSpot(mode)) return spotColor_->spot2RGB(picture);
    // ColorRGB keeps the separate channels because its tones are made per colour; the remaining
    // modes need a single value.
    return mode == kMQLineoBlobThresholdModeV2ColorRGB ? picture : imageops::maximumComponent(picture);
}

CIImageRef MQVideoLineoFilter026::tones(const CIImageRef& blobs, const MQLineoSettingsV2& s) {
    // A null blob image is passed on before any kernel is called with it.
    if (!blobs) return nullptr;
    switch (s.blobThresholdMode()) {
    case kMQLineoBlobThresholdModeV2Levels:
    case kMQLineoBlobThresholdModeV2SmoothLevels:
    case kMQLineoBlobThresholdModeV2ColorRGB: return MQVideoLineoFilter025::tones(blobs, s);
    case kMQLineoBlobThresholdModeV2Spot1:
        return spotColor_->RGB2Spot(app::MQCIKernels::thresholdMultichannelImage(blobs, s.weightedResultThreshold()));
    default: return app::MQCIKernels::thresholdValueImage(blobs, s.weightedResultThreshold());
    }
}
