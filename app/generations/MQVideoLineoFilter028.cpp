// The schedule of MQVideoLineoFilter028 and what it draws its own way: the framing,
// the line source and blurs, the tones, the speck pass and the paper.
#include "MQVideoLineoFilter028.h"

#include "app/rendering/MQBundleResource.h"
#include "app/rendering/MQCIKernels.h"
#include "app/rendering/MQLineoImageSteps.h"
#include "app/rendering/MQLineoKernels.h"
#include "app/rendering/MQSpeckPass.h"

#include <CoreImage/CIFilter.h>
#include <Foundation/NSLog.h>

#include <algorithm>
#include <cmath>

using K = app::MQCIKernels;
using namespace lineo_steps;

namespace {

const char* const kFadeMask = "Textures/Fade-Lines-Mask-02.png";
const char* const kNoiseTile = "Textures/Noise-Tile-8px-01.png";

/// Modes drawn from the frame's colours (the others from its maximum component), with a colour map.
bool drawsFromColour(int32_t mode) {
    // The Flat modes are tested as a range, so their codes must stay in one run with no other
    // mode's code between Flat01 and Flat19.
    return mode == kMQLineoBlobThresholdModeColorRGB || mode == kMQLineoBlobThresholdModeSpot1 ||
           mode == kMQLineoBlobThresholdModeSpot2 || mode == kMQLineoBlobThresholdModeSpot3 ||
           (mode >= kMQLineoBlobThresholdModeFlat01 && mode <= kMQLineoBlobThresholdModeFlat19);
}

}  // namespace

MQLineoTexturePlacement& MQVideoLineoFilter028::paperPlacement() {
    // Built on the first call, and C++ makes sure that happens once even when two threads arrive
    // together. Filters keep its address, which stays valid while the program runs.
    static MQLineoTexturePlacement placement(0x028a);
    return placement;
}

MQLineoTexturePlacement& MQVideoLineoFilter028::blobsPlacement() {
    static MQLineoTexturePlacement placement(0x028b);
    return placement;
}

MQVideoLineoFilter028::MQVideoLineoFilter028(const IplImage* format, uint64_t frameRate, double maxTime)
    : MQVideoLineoFilterAbstract(format, frameRate, maxTime), spotColor_(std::make_unique<MQLineoSpotColorCV03>()) {
    // A new filter draws white until its owner asks for a transition.
    setCurrentTransition(kMQLineoTransitionWhite);
}

MQVideoLineoFilter028::~MQVideoLineoFilter028() = default;

void MQVideoLineoFilter028::setAspectRatio(MQLineoAspectRatio ratio) {
    // Set again, the full frame would animate back from the square.
    if (ratio == aspectRatio()) return;
    MQVideoLineoFilterAbstract::setAspectRatio(ratio);
}

// ---- the schedule ------------------------------------------------------------------------

// The steps in order. Rendered into memory on the way: the lines the CPU cleans of specks.
CIImageRef MQVideoLineoFilter028::renderFrame(const CIImageRef& image, const MQLineoSettingsV3& style) {
    const MQLineoComposition composition = processPipelineComposition(image, style, frameControls());
    const CIImageRef drawing = processPipelineLineoRender(composition, style);
    const CIImageRef out = drawing ? processPipelineFinalComposite(drawing, style) : nullptr;
    // Null is handed on as well, so a frame whose lines could not be read back does not leave the
    // previous frame's image in place.
    setOutputImageBeforePostEffects(out);
    return out;
}

// ---- the steps ---------------------------------------------------------------------------

MQLineoComposition MQVideoLineoFilter028::processPipelineComposition(const CIImageRef& image,
                                                                     const MQLineoSettingsV3& style,
                                                                     const MQLineoFrameControls& controls) {
    const CGRect extent = image->extent();
    const double width = extent.size.width, height = extent.size.height;
    const double side = std::min(width, height), spareWidth = width - side, spareHeight = height - side;
    const double aspect = controls.aspect;
    // The aspect value slides the frame from the centred square at 0 to the full image at 1. For
    // 640 by 480 the spare width is 160: aspect 0 gives x 80 and width 480, aspect 0.5 gives x 40
    // and width 560, aspect 1 gives x 0 and width 640. The height stays 480 because there is no
    // spare height.
    CGRect rect = CGRectMake(spareWidth * (1 - aspect) / 2, spareHeight * (1 - aspect) / 2, side + spareWidth * aspect,
                             side + spareHeight * aspect);
    CGPoint offset = rect.origin;
    CIImageRef picture = image;
    // When cropping, the full-frame ratio takes the whole extent whatever the aspect value is,
    // while the square ratio cuts the picture to the rectangle just computed. With another ratio
    // the picture is not cut, but the rectangle still places the mask.
    if (controls.cropWhenCompositing) {
        if (controls.aspectRatio == kMQLineoAspectRatioFullFrame) {
            rect = extent;
            offset = CGPointMake(0, 0);
        } else if (controls.aspectRatio == kMQLineoAspectRatioSquare) {
            picture = image->imageByCroppingToRect(rect);
        }
    }
    // Without its mask texture the picture is kept whole.
    const CIImageRef maskTexture = MQBundleImageNamed(kFadeMask);
    CIImageRef masked = picture;
    CIImageRef fadeMask;
    if (maskTexture && maskTexture->extent().size.width > 0 && maskTexture->extent().size.height > 0) {
        const CGSize textureSize = maskTexture->extent().size;
        // The matrix scales first and then moves, so the offset is in picture pixels. The mask
        // therefore covers exactly the framed rectangle, and source-in leaves the picture
        // transparent beyond it, where the background will show.
        fadeMask = maskTexture->imageByApplyingTransform(CGAffineTransformMake(
            rect.size.width / textureSize.width, 0, 0, rect.size.height / textureSize.height, offset.x, offset.y));
        masked = picture->imageByApplyingFilter("CISourceInCompositing", {{kCIInputBackgroundImageKey, fadeMask}});
    }
    const CIImageRef background = CIImage::imageWithColor(ciColorOf(style.compositionBackgroundColor()));
    const double scale = controls.scale;
    // Shrinks about the centre: at width 640 and scale 0.75 the picture is 480 wide and moves
    // right by 80. The offsets are cut to whole pixels.
    const CGAffineTransform zoom = CGAffineTransformMake(scale, 0, 0, scale, std::trunc((width - width * scale) / 2),
                                                         std::trunc((height - height * scale) / 2));
    const CIImageRef zoomed = masked->imageByApplyingTransform(zoom)->imageByCompositingOverImage(background);
    // The mask has to follow the picture, because the blob layer may be cut by it again after this
    // zoom.
    if (fadeMask) fadeMask = fadeMask->imageByApplyingTransform(zoom);
    // Without cropping the result keeps the input's extent. With it, the crop is either the
    // unscaled rectangle, or that rectangle scaled and centred: a 480 square in a 640 by 480 image
    // at scale 0.75 becomes 360 by 360 at (140, 60). Some crop is needed, since the plain
    // background has no bounds.
    CGRect crop = extent;
    if (controls.cropWhenCompositing)
        crop = controls.useInverseCompositeScale
                   ? rect
                   : CGRectMake((width - scale * rect.size.width) / 2, (height - scale * rect.size.height) / 2,
                                scale * rect.size.width, scale * rect.size.height);
    // Blur radii follow the shorter side of the incoming image, not the cropped result: a side of
    // 960 with a base resolution of 480 and an inverse scale of 1 gives 2.
    return {zoomed->imageByCroppingToRect(crop), fadeMask,
            controls.inverseCompositeScale * side / style.filterBaseResolution()};
}

CIImageRef MQVideoLineoFilter028::processPipelineLineoRender(const MQLineoComposition& composition,
                                                             const MQLineoSettingsV3& style) {
    const CIImageRef& picture = composition.picture;
    const double fs = composition.filterScale;
    const int32_t mode = style.blobThresholdMode();
    CIImageRef toneSource = drawsFromColour(mode) ? picture : maxComponent(picture);
    // Must come before the blob layer is coloured, which reads colorize_. Other modes may leave an
    // older map in place, as they do not use it.
    if (drawsFromColour(mode)) updateColorMap(style);
    // The tones come before the lines because their lower blur is also needed by the accent marks
    // and the transition.
    const MQLineoTones tones = processPipelineLineoRender_BlobsForImage(toneSource, style, fs);

    const MQLineoLines lines =
        processPipelineLineoRender_LinesForImage(lineSource(picture, style, fs, noiseTileDrift_), style, fs);
    CIImageRef drawnLines = lines.value;
    if (style.noiseReductionEnabled()) {
        // Light and dark specks have their own minimum areas, both derived from the filter scale.
        // The pass can fail to read the lines back, so its result is tested before the accent step
        // uses it.
        drawnLines = specks_.removeSpecks(drawnLines, speck::minimumArea(style.noiseReductionFactorLt(), fs),
                                          speck::minimumArea(style.noiseReductionFactorDk(), fs));
        if (!drawnLines) return nullptr;
        if (style.accentMarksApplyMode() == kMQLineoAccentApplyModeWithLines)
            drawnLines = processPipelineLineoRender_ApplyAccentMarksWithSource(toneSource, drawnLines, style, fs,
                                                                               tones.lowerBlur);
    }
    // The spot modes' accents on the drawing read the tone source in the palette's colours.
    if (mode == kMQLineoBlobThresholdModeSpot1 || mode == kMQLineoBlobThresholdModeSpot3)
        toneSource = spotColor_->spot2RGB(eraseLightColors(toneSource, style.weightedResultThreshold()));

    const CIImageRef layer =
        processPipelineLineoRender_ColorizeBlobs(tones.value, picture, tones, composition.fadeMask, style, fs);
    // The lines in their colour merged by their own light/dark mask. Without the speck pass the
    // unreduced lines are their own mask: the same three levels.
    CIImageRef drawing =
        MQLineoKernels::mergeColouredLines(drawnLines, layer, drawnLines, ciColorOf(style.colorLinesA()));
    // These accents go on after the merge, so they mark lines and blobs together, whereas the
    // other mode marks the lines alone.
    if (style.accentMarksApplyMode() == kMQLineoAccentApplyModeWithBlobs)
        drawing =
            processPipelineLineoRender_ApplyAccentMarksWithSource(toneSource, drawing, style, fs, tones.lowerBlur);
    // Laid over the merged drawing and before the transition, so the transition works on the
    // textured result.
    if (style.postPaperAddTexture())
        drawing = placedTextureOver(drawing, picture->extent(), style.postPaperAddTextureName(),
                                    style.postPaperAddTextureCycle(), *paperPlacement_);
    if (currentTransition() == kMQLineoTransitionCover) NSLog("out");
    return processPipelineLineoRender_TransitionForImage(drawing, tones.lowerBlur);
}

CIImageRef MQVideoLineoFilter028::lineSource(const CIImageRef& picture, const MQLineoSettingsV3& style,
                                             double filterScale, float& noiseTileDrift) {
    CIImageRef grey = K::meanValue(picture);
    if (style.linesAddBlobbyTexture()) {
        if (const CIImageRef noise = MQBundleImageNamed(kNoiseTile)) {
            // The position is read before it advances, so successive frames place the tile at (0,
            // 0), (3, 1.5), (6, 3). A missing tile leaves the drift where it was.
            const float drift = noiseTileDrift;
            noiseTileDrift += 3;
            grey =
                overlay(tiled(noise)->imageByApplyingTransform(CGAffineTransformMakeTranslation(drift, drift * 0.5f)),
                        grey)
                    ->imageByCroppingToRect(picture->extent());
        }
    }
    // The radius grows with the filter scale so that sharpening looks alike at different frame
    // sizes; the intensity is a plain strength and is not scaled.
    const double radius = style.noiseReductionPreEnhanceAlpha() * filterScale,
                 intensity = style.noiseReductionPreEnhanceBeta();
    if (style.highFreqPreEnhanceMode() == kMQLineoPreEnhanceModeUnsharpMask)
        return grey->imageByApplyingFilter("CIUnsharpMask",
                                           {{kCIInputRadiusKey, radius}, {kCIInputIntensityKey, intensity}});
    if (style.highFreqPreEnhanceMode() == kMQLineoPreEnhanceModeUnsharpMaskManual)
        return K::unsharpMaskWithSource(grey, K::blurImage(grey, radius), intensity);
    return grey;
}

MQLineoLines MQVideoLineoFilter028::processPipelineLineoRender_LinesForImage(const CIImageRef& lineSource,
                                                                             const MQLineoSettingsV3& style,
                                                                             double filterScale) {
    MQLineoLines lines;
    lines.source = lineSource;
    lines.lowerRadius = style.highFreqBlurRadiusLower() * filterScale;
    lines.upperRadius = std::max(style.highFreqBlurRadiusUpper() * filterScale, 0.0);
    // A lower radius of 0 or less means the source itself, unblurred. The upper radius is raised
    // to at least 0 and is blurred in either case.
    lines.lowerBlur = lines.lowerRadius <= 0 ? lineSource : K::blurImage(lineSource, lines.lowerRadius);
    lines.upperBlur = K::blurImage(lineSource, lines.upperRadius);
    // The two weights add up to the gain: strength 20 and gain 1 give 20 and -19. Where both blurs
    // are equal, the weighted sum is just the gain times their value, so only differences between
    // the blurs are amplified by the strength.
    lines.lowerWeight = style.highFreqUnsharpMaskStrength();
    lines.upperWeight = style.highFreqUnsharpMaskGain() - style.highFreqUnsharpMaskStrength();
    lines.detailScaleAdjust = 1;
    lines.value =
        MQLineoKernels::lineValue(lines.lowerBlur, lines.upperBlur, lines.lowerWeight, lines.upperWeight, 0.5);
    return lines;
}

MQLineoTones MQVideoLineoFilter028::processPipelineLineoRender_BlobsForImage(const CIImageRef& toneSource,
                                                                             const MQLineoSettingsV3& style,
                                                                             double filterScale) {
    const CGSize size = toneSource->extent().size;
    // Radii are cut to whole numbers, so 2.9 becomes 2 and anything between 0 and 1 becomes 0.
    const double lowerRadius = std::trunc(style.lowFreqBlurRadiusLower() * filterScale);
    // The cap is applied before the cut: with a shorter side of 480 it is about 403.4, giving at
    // most 403. The lower radius has no such cap.
    const double upperRadius = std::trunc(
        std::min(style.lowFreqBlurRadiusUpper() * filterScale, std::min(size.width, size.height) * 0.8403361344537815));
    const CIImageRef upperBlur = K::blurImage(toneSource, upperRadius);
    const CIImageRef lowerBlur = K::blurImage(toneSource, lowerRadius);
    // Weighted like the lines, with weights that sum to the gain, but around the style's own
    // middle value. The lower blur is returned as well because later steps reuse it.
    return {
        K::addWeighted(lowerBlur, upperBlur, style.lowFreqUnsharpMaskStrength(),
                       style.lowFreqUnsharpMaskGain() - style.lowFreqUnsharpMaskStrength(), style.lowFreqMidValue()),
        lowerBlur};
}

CIImageRef MQVideoLineoFilter028::processPipelineFinalComposite(const CIImageRef& drawing,
                                                                const MQLineoSettingsV3& style) {
    CIColor paper = ciColorOf(style.colorPaper());
    // A previous style means a style change is running, and its paper colour is the starting point
    // of the blend. Without one the current paper is used as it is.
    if (const MQLineoSettingsV3Ref previous = previousLineoSettings()) {
        const CGColorRef blended = filterChangeInterpolation()->interpolateFromColor(previous->colorPaper()->CGColor(),
                                                                                     style.colorPaper()->CGColor());
        paper = ciColorOf(UIColor::colorWithCGColor(blended));
    }
    // The plain colour is cropped to the drawing, or the result would have no bounds. Multiplying
    // shows the paper where the drawing is white and keeps black lines black.
    return multiplyOnto(drawing, CIImage::imageWithColor(paper)->imageByCroppingToRect(drawing->extent()));
}

void MQVideoLineoFilter028::updateColorMap(const MQLineoSettingsV3& style) {
    // A map named by the style wins over the default of its mode.
    std::string name = style.postBlobsColorizeMapName();
    if (name.empty()) name = defaultFlatColourMap(style.blobThresholdMode());
    if (name.empty()) {
        colorize_ = nullptr;
        // Clearing the name along with the map makes a later request for the same map load it
        // again instead of stopping at the comparison below.
        colorizeColorMapName_.clear();
        return;
    }
    // Runs for each frame drawn from colour, so the map is loaded only when its name changes. The
    // name is stored before the load: a map that fails is not tried again on every frame.
    if (colorizeColorMapName_ == name) return;
    // A map that cannot be loaded is no map: the modes pass their colours unmapped.
    colorizeColorMapName_ = name;
    colorize_ = colorCubeNamed(name);
}
