/*
 * Draws a frame in three steps that processCIImage chains: composition on a grey canvas, lines
 * over tones, and the drawing on paper. The composition hands on the picture together with the
 * filter scale, which sizes the later blurs and the speck pass. A style must be current before
 * anything is drawn, and processCVImage selects the first one when there is none. The palette and
 * the speck pass are held by the instance and used by every drawn frame.
 */
#include "MQVideoLineoFilter027.h"

#include "app/rendering/MQBundleResource.h"
#include "app/rendering/MQCIKernels.h"
#include "app/rendering/MQImageOperations.h"
#include "app/rendering/MQLineoImageSteps.h"

#include <algorithm>
#include <cmath>

using K = app::MQCIKernels;

MQVideoLineoFilter027::MQVideoLineoFilter027() : spotColor_(std::make_unique<MQLineoSpotColorCV03>()) {}
MQVideoLineoFilter027::~MQVideoLineoFilter027() = default;

IplImage* MQVideoLineoFilter027::processCVImage(IplImage* image) {
    if (!currentLineoSettings()) selectFilterIndex(0);
    return image;
}

CIImageRef MQVideoLineoFilter027::processCIImage(const CIImageRef& image) {
    const MQLineoSettingsV2Ref style = currentLineoSettings();  // the frame's, whatever the list does
    if (!style || !image) return image;
    const CIImageRef drawing = processPipelineLineoRender(processPipelineComposition(image, *style), *style);
    // A failed drawing stores nullptr too, so the kept image never belongs to an earlier frame
    // than the returned one.
    outputImageBeforePostEffects_ = drawing ? processPipelineFinalComposite(drawing) : nullptr;
    return outputImageBeforePostEffects_;
}

// ---- the steps ---------------------------------------------------------------------------

MQLineoComposition MQVideoLineoFilter027::processPipelineComposition(const CIImageRef& frame,
                                                                     const MQLineoSettingsV2& style) const {
    const CGSize size = frame->extent().size;
    CIImageRef masked = frame, fadeMask;
    if (const CIImageRef mask = MQBundleImageNamed(lineogen::kFadeMaskName)) {
        const CGSize maskSize = mask->extent().size;
        // The scales below divide by this size. Without a usable mask the frame stays whole and
        // fadeMask stays null.
        if (maskSize.width > 0 && maskSize.height > 0) {
            fadeMask = mask->imageByApplyingTransform(
                CGAffineTransformMakeScale(size.width / maskSize.width, size.height / maskSize.height));
            masked = lineo_steps::blend("CISourceInCompositing", frame, fadeMask);
        }
    }
    const CGRect e = masked->extent();
    const double side = std::max(e.size.width, e.size.height);
    // The square takes the longer side, so nothing is cut off: a 640 by 480 frame gets a 640 by
    // 640 canvas and is moved up by (640 - 480) / 2 = 80. Truncation keeps the move at whole
    // pixels.
    const CGRect canvas = aspectRatio() == kAspectRatioSquare ? CGRectMake(0, 0, side, side) : e;
    const CIImageRef moved = masked->imageByApplyingTransform(CGAffineTransformMakeTranslation(
        std::trunc((canvas.size.width - size.width) / 2), std::trunc((canvas.size.height - size.height) / 2)));
    // The grey has no bounds of its own, so the crop is what gives the picture a finite extent. It
    // also fills the areas the mask faded out.
    const CIImageRef picture = moved->imageByCompositingOverImage(CIImage::imageWithColor(CIColor(0.5, 0.5, 0.5, 1)))
                                   ->imageByCroppingToRect(canvas);
    // The picture covers its canvas exactly.
    return {picture, fadeMask, std::min(canvas.size.width, canvas.size.height) / style.filterBaseResolution()};
}

CIImageRef MQVideoLineoFilter027::tones(const CIImageRef& blobs, const MQLineoSettingsV2& style) const {
    const double threshold = style.weightedResultThreshold();
    switch (style.blobThresholdMode()) {
    case kMQLineoBlobThresholdModeV2Levels:
    case kMQLineoBlobThresholdModeV2SmoothLevels: return lineogen::v2::levelTones(blobs, style);
    case kMQLineoBlobThresholdModeV2ColorRGB: return lineogen::colorTones(blobs, threshold);
    // No threshold is taken here: this mode already used it in eraseLightColors, before the blobs
    // were blurred.
    case kMQLineoBlobThresholdModeV2Spot1: return spotColor_->RGB2Spot(K::minChannelSpotColor(blobs));
    default: return K::thresholdValueImage(blobs, threshold);
    }
}

CIImageRef MQVideoLineoFilter027::processPipelineLineoRender(const MQLineoComposition& composition,
                                                             const MQLineoSettingsV2& style) {
    const CIImageRef& picture = composition.picture;
    const double scale = composition.filterScale;
    const int32_t mode = style.blobThresholdMode();
    CIImageRef lines = processPipelineLineoRender_LinesForImage(
        lineogen::v2::preEnhance(K::grayscaleEnhanceLips(picture), style, scale), style, scale);
    // Specks are judged on the finished line value, after both blurs. A null result ends the
    // render before any tones are built.
    lines = lineogen::v2::withoutSpecks(lines, style, scale, specks_);
    if (!lines) return nullptr;
    const bool fromColour = mode == kMQLineoBlobThresholdModeV2ColorRGB || lineogen::v2::isSpot(mode);
    CIImageRef blobSource = fromColour ? picture : imageops::maximumComponent(picture);
    if (lineogen::v2::isSpot(mode))
        blobSource = spotColor_->spot2RGB(lineo_steps::eraseLightColors(blobSource, style.weightedResultThreshold()));
    const CIImageRef blobs = processPipelineLineoRender_BlobsForImage(blobSource, style, scale);
    // Only the tones get the paper texture; the lines are merged over it afterwards.
    return mergeMultichannelLines(lines, lineogen::onPaperTexture(tones(blobs, style)));
}

CIImageRef MQVideoLineoFilter027::processPipelineFinalComposite(const CIImageRef& drawing) {
    return lineogen::onPaperGrey(drawing);
}
