// The stages around the two halves of the render: composition, the smoothed and
// prepared source, the transition and the final composite.
#include "MQLineoStages.h"

#include "MQBundleResource.h"
#include "MQCIKernels.h"
#include "MQConnectedComponentBuffer.h"
#include "MQLineoGlobals.h"
#include "MQLineoKernels.h"

#include <CoreImage/CIContext.h>
#include <CoreImage/CIFilter.h>
#include <CoreImage/CIImageAccumulator.h>

#include <cmath>

namespace {
using K = app::MQCIKernels;

CIColor ciColor(const UIColorRef& color) {
    CGFloat r = 0, g = 0, b = 0, a = 1;
    if (color) color->getRed(&r, &g, &b, &a);
    return CIColor(r, g, b, a);
}
}  // namespace

MQLineoStages::MQLineoStages(std::shared_ptr<CIContext> context) : ciContext_(std::move(context)) {}
MQLineoStages::~MQLineoStages() = default;

// Renders an image once into premultiplied pixels of `format` (8-bit or float
// RGBA) held by `slot` and returns an image reading them. The storage is
// reused when nothing else still holds it (an image handed out earlier keeps
// its own).
CIImageRef MQLineoStages::bake(const CIImageRef& image, std::shared_ptr<std::vector<uint8_t>>& slot, CIFormat format) {
    const CGRect e = CGRectIntegral(image->extent());
    if (CGRectIsEmpty(e) || CGRectIsInfinite(e)) return image;
    const size_t w = size_t(e.size.width), h = size_t(e.size.height);
    const size_t rowBytes = w * (format == kCIFormatRGBAf ? 16 : 4);
    if (!slot || slot.use_count() > 1 || slot->size() != rowBytes * h)
        slot = std::make_shared<std::vector<uint8_t>>(rowBytes * h);
    const auto& bytes = slot;
    ciContext_->render(image, bytes->data(), ptrdiff_t(rowBytes), e, format);
    return CIImage::imageWithBitmapDataNoCopy(bytes->data(), rowBytes, e.size, format,
                                              std::shared_ptr<const void>(bytes, bytes->data()))
        ->imageByApplyingTransform(CGAffineTransformMakeTranslation(e.origin.x, e.origin.y));
}

bool MQLineoStages::follows(const MQLineoStillHolds::Held& held, const CIImageRef& value, const void* sequence) {
    return held.image && sequence == held.sequence &&
           CGRectEqualToRect(held.image->extent(), CGRectIntegral(value->extent()));
}

CIImageRef MQLineoStages::keep(MQLineoStillHolds::Held& held, const CIImageRef& value, const void* sequence,
                               CIFormat format) {
    held.current = 1 - held.current;
    held.image = bake(value, held.slots[size_t(held.current)], format);
    held.sequence = sequence;
    return held.image;
}

CIImageRef MQLineoStages::hold(MQLineoStillHolds::Held& held, const CIImageRef& value, double band,
                               const void* sequence, CIFormat format) {
    return keep(held, follows(held, value, sequence) ? MQLineoKernels::heldValue(value, held.image, band) : value,
                sequence, format);
}

CIImageRef MQLineoStages::tiled(CIImageRef& cache, std::string& cachedName, const std::string& name) {
    if (!cache || cachedName != name) {
        cachedName = name;
        const CIImageRef texture = MQBundleImageNamed(name);
        cache = texture ? texture->imageByApplyingFilter("CIAffineTile",
                                                         {{kCIInputTransformKey, CGAffineTransformIdentity}})
                        : nullptr;
    }
    return cache;
}

// ---- compose -----------------------------------------------------------------------------

void MQLineoStages::releaseWorkBuffers() {
    fadeMaskPlaced_ = nullptr;
    for (auto& b : smoothed_) b.reset();
    specks_.release();
}

MQLineoComposition MQLineoStages::compose(const CIImageRef& input, const MQLineoSettingsV3& style,
                                          const MQLineoFrameControls& controls, bool maskedOnBackground) {
    CIImageRef picture = input;
    const CGRect extent = picture->extent();
    const double w = extent.size.width, h = extent.size.height;
    const double a = controls.aspect, sc = controls.scale;
    const double m = std::min(w, h);
    const double fw = m + (w - m) * a, fh = m + (h - m) * a;
    const double ox = (w - m) * (1 - a) / 2, oy = (h - m) * (1 - a) / 2;
    double tx = ox, ty = oy;
    CGRect frameRect = CGRectMake(ox, oy, fw, fh);
    if (!controls.live) {
        // A still or movie holds the frame it shows: the whole picture when the frame is full,
        // else the centred part the frame covers (also when the full-frame ratio was set again,
        // which turns its frame to the square).
        if (controls.aspectRatio == kMQLineoAspectRatioFullFrame && a >= 1) {
            frameRect = extent;
            tx = ty = 0;
        } else if (controls.aspectRatio == kMQLineoAspectRatioSquare ||
                   controls.aspectRatio == kMQLineoAspectRatioFullFrame) {
            picture = picture->imageByCroppingToRect(CGRectMake(ox, oy, fw, fh));
        }
    }
    const std::string maskName = (style.compositionUseFrame() && !controls.ignoreBorders)
                                     ? "Textures/Fade-Lines-Mask-02.png"
                                     : "Textures/Fade-Lines-Mask-00.png";
    if (!fadeMask_ || lastFadeMaskName_ != maskName) {
        lastFadeMaskName_ = maskName;
        fadeMask_ = MQBundleImageNamed(maskName);
        fadeMaskPlaced_ = nullptr;
    }
    CIImageRef masked, fadeMask;
    if (fadeMask_) {
        const CGSize ms = fadeMask_->extent().size;
        const CGAffineTransform placement = CGAffineTransformConcat(
            CGAffineTransformMakeScale(fw / ms.width, fh / ms.height), CGAffineTransformMakeTranslation(tx, ty));
        // Resampled once per placement rather than on every frame.
        if (!fadeMaskPlaced_ || !CGAffineTransformEqualToTransform(placement, fadeMaskPlacement_)) {
            fadeMaskPlacement_ = placement;
            // Resampled with its edge pixels repeated outward and cut to the frame: the frame's
            // edge pixels read the mask's own edge, not the mask blended with the transparent
            // outside (which would fade the picture's outermost pixels into the background).
            fadeMaskPlaced_ =
                fadeMask_->imageByClampingToExtent()->imageByApplyingTransform(placement)->imageByCroppingToRect(
                    CGRectApplyAffineTransform(fadeMask_->extent(), placement));
            const CGRect pe = fadeMaskPlaced_->extent();
            // Kept in floats, so the mask reads exactly as if resampled every frame, and in the
            // engine's own row order, so that the renders read its rows where they lie.
            if (pe.origin.x == std::floor(pe.origin.x) && pe.origin.y == std::floor(pe.origin.y) &&
                pe.size.width == std::floor(pe.size.width) && pe.size.height == std::floor(pe.size.height))
                if (auto kept = CIImageAccumulator::imageAccumulatorWithExtent(pe, kCIFormatRGBAf)) {
                    kept->setImage(fadeMaskPlaced_);
                    fadeMaskPlaced_ = kept->image();
                }
        }
        fadeMask = fadeMaskPlaced_;
        masked = maskedOnBackground
                     ? picture->imageByApplyingFilter("CISourceInCompositing", {{kCIInputBackgroundImageKey, fadeMask}})
                     : picture;
    } else {
        // Without the mask resource the whole frame counts as inside the mask.
        fadeMask = CIImage::imageWithColor(CIColor(1, 1, 1, 1))->imageByCroppingToRect(CGRectMake(tx, ty, fw, fh));
        masked = picture;
    }
    const CIImageRef background = CIImage::imageWithColor(ciColor(style.compositionBackgroundColor()));
    const CGAffineTransform M = CGAffineTransformConcat(
        CGAffineTransformMakeScale(sc, sc),
        CGAffineTransformMakeTranslation(std::trunc((w - w * sc) / 2), std::trunc((h - h * sc) / 2)));
    // A picture shrunk inside the output (a composite scale below 1) is drawn whole at its size.
    // With a frame, the fade mask takes it into the background at its edges, and the background
    // fills the rest of the output, which the drawing then shows as it shows the frame's border.
    // Without one, the picture's edge pixels repeated outwards are the drawing's context at its
    // edges (so no line is drawn along them), and only the picture's own rect is drawn: the border
    // around it stays plain (onBorder). Never are the repeated pixels part of the drawing.
    const bool shrunk = sc < 1 && !controls.useInverseCompositeScale;
    const bool framed = style.compositionUseFrame() && !controls.ignoreBorders;
    masked = style.linesTrimBorder() && !(shrunk && framed)
                 ? masked->imageByApplyingFilter("CIAffineClamp", {{kCIInputTransformKey, M}})
                 : masked->imageByApplyingTransform(M);
    const CIImageRef onBackground = maskedOnBackground ? masked->imageByCompositingOverImage(background) : masked;

    CGRect out;
    if (controls.cropWhenCompositing && !controls.useInverseCompositeScale)
        out = CGRectMake((w - sc * fw) / 2, (h - sc * fh) / 2, sc * fw, sc * fh);
    else if (controls.cropWhenCompositing || !controls.live)
        out = frameRect;
    else
        out = extent;
    CGRect drawn = out;
    if (shrunk && !framed) {
        // Where the picture lies, in whole pixels inside it.
        const CGRect placed = CGRectIntersection(out, CGRectApplyAffineTransform(frameRect, M));
        const double x0 = std::ceil(CGRectGetMinX(placed) - 1e-6), y0 = std::ceil(CGRectGetMinY(placed) - 1e-6);
        const double x1 = std::floor(CGRectGetMaxX(placed) + 1e-6), y1 = std::floor(CGRectGetMaxY(placed) + 1e-6);
        if (!CGRectIsNull(placed) && x1 - x0 >= 2 && y1 - y0 >= 2) drawn = CGRectMake(x0, y0, x1 - x0, y1 - y0);
    }
    return {onBackground->imageByCroppingToRect(drawn), fadeMask->imageByApplyingTransform(M),
            controls.inverseCompositeScale * m / style.filterBaseResolution(), out};
}

CIImageRef MQLineoStages::onBorder(const CIImageRef& drawing, const MQLineoComposition& composition,
                                   const MQLineoSettingsV3& style) {
    const CGRect out = composition.output;
    if (!drawing || CGRectIsNull(out) || CGRectContainsRect(drawing->extent(), out)) return drawing;
    // The border: the style's background on its paper, as the drawing lays a plain stretch of it.
    const CIImageRef background =
        CIImage::imageWithColor(ciColor(style.compositionBackgroundColor()))->imageByCroppingToRect(out);
    return drawing->imageByCompositingOverImage(layOnPaper(background, style))->imageByCroppingToRect(out);
}

MQLineoRenderSwitches MQLineoRenderSwitches::device() {
    MQLineoRenderSwitches s;
    s.captureHeight = MQLineoGlobals::CaptureBufferSize().height;
    s.detailReductionScale = MQLineoGlobals::DetailReductionScaleFactor();
    s.surfaceBlurQuality = MQLineoGlobals::SurfaceBlurQualityFactor();
    s.gpuDetailReduction = MQLineoGlobals::UseGPUDetailReduction();
    s.realtimeAA = MQLineoGlobals::UseRealtimeAA();
    return s;
}

// ---- the source --------------------------------------------------------------------------

// The smallest smoothing radius blurred on the reduced grid.
constexpr double kReducedSmoothingRadius = 6;

// The smoothed frame feeds both halves of the render, and the line half is read
// back to the CPU before the final render: rendering it once into bytes keeps
// the costly edge-preserving blur from running twice per frame.
CIImageRef MQLineoStages::smooth(const CIImageRef& picture, double filterScale, const MQLineoRenderSwitches& switches) {
    return smoothWithRadius(picture, std::round(3 * filterScale) * switches.surfaceBlurQuality);
}

CIImageRef MQLineoStages::smoothWithRadius(const CIImageRef& picture, double radius) {
    if (!bilateral_ || std::trunc(bilateralRadius_) != std::trunc(radius)) {
        bilateral_ = CIFilter::filterWithName(kWMSurfaceBlurFilterName);
        if (bilateral_) {
            bilateral_->setValue(radius, kCIInputRadiusKey);
            bilateral_->setValue(10, "inputThreshold");
            // A wide window is blurred on the grid of half the resolution (the same footprint,
            // every pixel still counted, edges kept in place): about a tenth of the work.
            bilateral_->setValue(radius >= kReducedSmoothingRadius ? 1 : 0, "inputReducedGrid");
        }
        bilateralRadius_ = radius;
    }
    if (!bilateral_) return picture;
    bilateral_->setValue(picture, kCIInputImageKey);
    const CIImageRef out = bilateral_->outputImage();
    if (!out) return picture;
    currentSmoothedIndex_ = 1 - currentSmoothedIndex_;
    return bake(out, smoothed_[size_t(currentSmoothedIndex_)], kCIFormatRGBA8);
}

CIImageRef MQLineoStages::pictureHeldStill(MQLineoStillHolds& holds, const CIImageRef& picture, const void* sequence) {
    // A camera's noise on a plain area as it shows in an 8-bit frame.
    constexpr double kPictureNoiseFloor = 3.0 / 255;
    return hold(holds.picture, picture, kPictureNoiseFloor, sequence, kCIFormatRGBA8);
}

CIImageRef MQLineoStages::prepareSource(const CIImageRef& picture, const MQLineoFrameControls& controls,
                                        double filterScale) {
    CIImageRef source = picture;
    if (controls.useEnhancement) {
        if (auto clahe = CIFilter::filterWithName(kWMCLAHEFilterName)) {
            clahe->setValue(source, kCIInputImageKey);
            clahe->setValue(CIVector({5.0, 5.0}), "inputTileGridSize");
            clahe->setValue(0.75, "inputClipLimit");
            if (auto out = clahe->outputImage()) source = out;
        }
    }
    if (controls.usePostEnhancement) {
        const CIImageRef original = source;
        const double b = controls.brightness, c = controls.contrast;
        if (b != 0) source = source->imageByApplyingFilter("CIGammaAdjust", {{"inputPower", 1 - 0.75 * b}});
        if (c != 0) {
            // A negative factor darkens with the inverted blur; the blur itself takes the size of the radius.
            CIImageRef blurred = K::blurImage(source, std::fabs(128 * c * filterScale));
            double f = 0.5;
            if (c < 0) {
                blurred = K::scaleRange(blurred, -1, 1);
                f = 0.25;
            }
            source = K::unsharpMaskWithSource(source, blurred, c * f);
        }
        if (b != 0 || c != 0)
            source = original->imageByApplyingFilter("CISaturationBlendMode", {{kCIInputBackgroundImageKey, source}});
    }
    return source;
}

// ---- transition and final composite ------------------------------------------------------

CIImageRef MQLineoStages::transition(const CIImageRef& drawing, MQLineoTransition type, double value,
                                     const CIImageRef& toneLowerBlur) {
    if (type == kMQLineoTransitionNone) return drawing;
    const CGRect e = drawing->extent();
    if (type == kMQLineoTransitionWhite) return CIImage::imageWithColor(CIColor(1, 1, 1, 1))->imageByCroppingToRect(e);
    const CIImageRef white = K::thresholdValueImage(toneLowerBlur, value);
    return white->imageByApplyingFilter("CIScreenBlendMode", {{kCIInputBackgroundImageKey, drawing}})
        ->imageByCroppingToRect(e);
}

CIImageRef MQLineoStages::layOnPaper(const CIImageRef& drawing, const MQLineoSettingsV3& style) {
    const CIImageRef paperColour =
        CIImage::imageWithColor(ciColor(style.colorPaper()))->imageByCroppingToRect(drawing->extent());
    const char* blend = style.paperCompositeMode() == kMQLineoPaperCompositeModeOverlay  ? "CIOverlayBlendMode"
                        : style.paperCompositeMode() == kMQLineoPaperCompositeModeScreen ? "CIScreenBlendMode"
                                                                                         : "CIMultiplyBlendMode";
    return drawing->imageByApplyingFilter(blend, {{kCIInputBackgroundImageKey, paperColour}});
}

CIImageRef MQLineoStages::finalComposite(const CIImageRef& drawing, const MQLineoSettingsV3& style, bool useAA,
                                         const MQLineoRenderSwitches& switches, bool onPaper) {
    CIImageRef out = onPaper ? drawing : layOnPaper(drawing, style);
    if (useAA && switches.realtimeAA) {
        if (!aa_) aa_ = CIFilter::filterWithName(kWMFXAAFilterName);
        if (aa_) {
            aa_->setValue(out, kCIInputImageKey);
            // The sharpening reads the smoothed picture twice (its luminance and its own
            // pixels): kept in one buffer, FXAA runs once per frame, and the pass that fills
            // that buffer writes the luminance plane the sharpening blurs beside it.
            if (auto smoothed = aa_->outputImage()) out = smoothed->imageByInsertingIntermediate();
        }
        if (auto sharp = MQLineoKernels::sharpenLuminance(out, 0.2)) out = sharp;
    }
    return out;
}
