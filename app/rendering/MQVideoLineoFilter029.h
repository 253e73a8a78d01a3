#pragma once
// MQVideoLineoFilter029: the renderer that turns a picture into a line drawing
// in the current style. Each frame is composed (fade mask, aspect frame,
// border), prepared (equalisation, brightness, contrast), split into lines (a
// difference of two small blurs, cleaned of specks on the CPU) and tones (a
// difference of two large blurs, turned into the style's fill), merged, laid on
// paper and, on the live instance, covered or revealed by a transition. The
// stages are MQLineoStages; renderFrame runs them in order (the schedule).
//
// The frame entry, the style list and the controls the app drives are
// MQVideoLineoFilterAbstract's. Threads: frames render on one thread per
// instance; the texture placements shared by all instances are thread-safe.
#include "Interpolation.h"
#include "MQLineoSettingsV3.h"
#include "MQLineoStages.h"
#include "MQVideoLineoFilterAbstract.h"

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CIContext;
class CIFilter;

class MQVideoLineoFilter029 : public MQVideoLineoFilterAbstract {
public:
    MQVideoLineoFilter029(const IplImage* format, uint64_t frameRate, double maxTime);
    ~MQVideoLineoFilter029() override;
    static std::shared_ptr<MQVideoLineoFilter029> initWithImageWithFormat(const IplImage* format, uint64_t frameRate,
                                                                          double maxTime) {
        return std::make_shared<MQVideoLineoFilter029>(format, frameRate, maxTime);
    }
    /// A filter for frames of the given size, 15 frames a second, no recording length.
    static std::shared_ptr<MQVideoLineoFilter029> makeForSize(CGSize size);

    // ---- inline kernels (the renderer's own; used by its stages) ----
    static CIImageRef maskInRange(const CIImageRef& image, double lower, double upper, double value);
    /// maskInRange(addWeightedValueImage(lower, upper, a, b, g), 0, 1, 0.5) in one pass.
    static CIImageRef lineValue(const CIImageRef& lower, const CIImageRef& upper, double a, double b, double g);
    /// mergeMultichannelLines(lines, lineValue(lower, upper, a, b, g)) in one pass.
    static CIImageRef mergeLineValue(const CIImageRef& lines, const CIImageRef& lower, const CIImageRef& upper,
                                     double a, double b, double g);
    /// lineValue laid atop the opaque colour `ground` (CISourceAtopCompositing) in one pass.
    static CIImageRef lineValueOnGround(const CIImageRef& lower, const CIImageRef& upper, double a, double b, double g,
                                        const CIColor& ground);
    /// A threshold of 0 (or less) makes everything above 0 transparent and leaves black at 0.
    static CIImageRef thresholdImageDkAndTransparent(const CIImageRef& image, double threshold, double maxValue);
    static CIImageRef copyImageRtoGB(const CIImageRef& image);
    static CIImageRef mergeMultichannelLines(const CIImageRef& lines, const CIImageRef& blobs);
    static CIImageRef mergeMultichannelLines(const CIImageRef& lines, const CIImageRef& blobs,
                                             const CIImageRef& lightDarkMask);
    /// mergeMultichannelLines(lines', blobs, mask) with lines' the red of `lines` as grey, the
    /// colour screened over it (CIScreenBlendMode with the colour as the source), in one pass.
    static CIImageRef mergeColouredLines(const CIImageRef& lines, const CIImageRef& blobs, const CIImageRef& mask,
                                         const CIColor& colour);
    /// mergeColouredLines laid on the paper colour by the blend `mode` (0 CIMultiplyBlendMode,
    /// 1 CIScreenBlendMode, 2 CIOverlayBlendMode, the drawing the source), in one pass.
    static CIImageRef mergeColouredLinesOnPaper(const CIImageRef& lines, const CIImageRef& blobs,
                                                const CIImageRef& mask, const CIColor& colour, const CIColor& paper,
                                                int mode);
    /// mergeColouredLines with the texture laid over it (CIOverlayBlendMode, the texture the
    /// source), then laid on the paper colour as mergeColouredLinesOnPaper lays it, in one pass.
    static CIImageRef mergeColouredLinesOnTexturedPaper(const CIImageRef& lines, const CIImageRef& blobs,
                                                        const CIImageRef& mask, const CIImageRef& texture,
                                                        const CIColor& colour, const CIColor& paper, int mode);
    /// mergeColouredLines, mergeColouredLinesOnPaper and mergeColouredLinesOnTexturedPaper over
    /// banded tones y (mergeMultichannelLines(thresholdValueImage(value, lower, upper), colour))
    /// as the tone layer, in one pass.
    static CIImageRef mergeColouredLinesOver(const CIImageRef& lines, const MQLineoBandedTones& y,
                                             const CIImageRef& mask, const CIColor& lineColour);
    static CIImageRef mergeColouredLinesOverOnPaper(const CIImageRef& lines, const MQLineoBandedTones& y,
                                                    const CIImageRef& mask, const CIColor& lineColour,
                                                    const CIColor& paper, int mode);
    static CIImageRef mergeColouredLinesOverOnTexturedPaper(const CIImageRef& lines, const MQLineoBandedTones& y,
                                                            const CIImageRef& mask, const CIImageRef& texture,
                                                            const CIColor& lineColour, const CIColor& paper, int mode);
    /// The Levels tone layer in one pass: the image darkened to transparent above `threshold`
    /// (maximum 0.5), quantised in `levels` levels, ranged by scale and shift, laid atop the
    /// ground colour, with the spot colour screened over it.
    static CIImageRef levelsOverGround(const CIImageRef& image, double threshold, double levels, double scale,
                                       double shift, const CIColor& ground, const CIColor& spot);
    /// The image's colour over the luminance of the image posterised in `levels` steps
    /// (CIColorBlendMode with the image as the source over CIColorPosterize of it), in one pass
    /// that reads the image once.
    static CIImageRef colourOverPosterized(const CIImageRef& image, double levels);
    /// The texture laid over grayscaleEnhanceLips(picture) (CIOverlayBlendMode, the texture the
    /// source) in one pass, over the picture's extent.
    static CIImageRef texturedLipsGrey(const CIImageRef& picture, const CIImageRef& texture);
    /// unsharpMaskWithSource(grayscaleEnhanceLips(picture), blurredGrey, intensity) in one pass.
    static CIImageRef unsharpLipsGrey(const CIImageRef& picture, const CIImageRef& blurredGrey, double intensity);
    static CIImageRef thresholdImageDk(const CIImageRef& image, double threshold, double maxValue);
    static CIImageRef thresholdImageDkAndOpaque(const CIImageRef& image, double threshold, double maxValue);
    static CIImageRef makeTransparent(const CIImageRef& image, const CIImageRef& usingMidRValue);
    static CIImageRef makeMidRValueTransparent(const CIImageRef& image);
    static CIImageRef copyImageRtoGBA(const CIImageRef& image);
    /// The picture sharpened by its luminance as CISharpenLuminance does (the blur of radius
    /// `radius` taken of the luminance alone).
    static CIImageRef sharpenLuminance(const CIImageRef& image, double sharpness, double radius = 1.69);

    // ---- the last frame's values (the stages hand them on; these getters are for tests and callers) ----
    CIImageRef fadeMaskScaled() const { return fadeMaskScaled_; }
    CIImageRef lowFreqLowerBlur() const { return lowFreqLowerBlur_; }
    CIImageRef highFreqUpperBlur() const { return highFreqUpperBlur_; }
    /// Radius of the upper line blur of the last frame (after the minimum and line weight).
    double lastUpperLineRadius() const { return lastUpperLineRadius_; }
    double lastLowerLineRadius() const { return lastLowerLineRadius_; }
    /// Size of the CPU work buffers (width rounded up to 16).
    CGSize workBufferSize() const { return stages_.workBufferSize(); }
    const std::shared_ptr<CIFilter>& colorize() const { return stages_.colorize(); }
    const std::string& colorizeColorMapName() const { return stages_.colorizeColorMapName(); }

    /// Drops the work buffers and placed images kept from frame to frame (made again, at the size
    /// needed, by the next frame). Not while this filter renders: its owner orders the two.
    void releaseWorkBuffers() override;

    /// A bundle image by resource name ("Textures/…png"), decoded once per process; nullptr when missing.
    static CIImageRef imageNamed(const std::string& name);

private:
    /// The schedule: runs the stages on one frame in the style.
    CIImageRef renderFrame(const CIImageRef& image, const MQLineoSettingsV3& style) override;

    // touched only by the rendering thread
    std::shared_ptr<CIContext> ciContext_;
    MQLineoStages stages_;
    // the last frame's, for the getters
    CIImageRef fadeMaskScaled_, highFreqUpperBlur_, lowFreqLowerBlur_;
    double lastUpperLineRadius_ = 0, lastLowerLineRadius_ = 0;
};
