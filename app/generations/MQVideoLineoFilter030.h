#pragma once
// MQVideoLineoFilter030: the near twin of the live line filter (029) with
// halftone and comic looks. It runs the same stages (MQLineoStages) in its own
// schedule: the picture is framed and zoomed without the fade mask; the lines are
// drawn from the surface-blurred, faded, gamma-lifted and sharpened picture; the
// tones come from the unsmoothed picture and are coloured by the style's tone mode,
// where Halftone1 lays a turned dot screen and Illustration11 ranges its posterised
// levels and softens the lines by the style's own bounds; there is no removal of
// alpha, and accents go only on the merged drawing. The app's controls, the frame
// entry and the transitions are MQVideoLineoFilterAbstract's.
//
// Threads: frames render on one thread per instance. The texture placements are
// this class's own, shared by its instances (unless given others) and safe from
// several render threads.
#include "app/rendering/MQLineoKernels.h"
#include "app/rendering/MQLineoStages.h"
#include "app/rendering/MQLineoTexturePlacement.h"
#include "app/rendering/MQVideoLineoFilterAbstract.h"

#include <memory>
#include <string>

class CIContext;
class CIFilter;

class MQVideoLineoFilter030 : public MQVideoLineoFilterAbstract {
public:
    MQVideoLineoFilter030(const IplImage* format, uint64_t frameRate, double maxTime);
    ~MQVideoLineoFilter030() override;
    static std::shared_ptr<MQVideoLineoFilter030> initWithImageWithFormat(const IplImage* format, uint64_t frameRate,
                                                                          double maxTime) {
        return std::make_shared<MQVideoLineoFilter030>(format, frameRate, maxTime);
    }
    /// A filter for frames of the given size, 15 frames a second, no recording length.
    static std::shared_ptr<MQVideoLineoFilter030> makeForSize(CGSize size) {
        return makeFilterForSize<MQVideoLineoFilter030>(size);
    }

    /// Setting the ratio the filter already has changes nothing (the frame stays as it is).
    void setAspectRatio(MQLineoAspectRatio ratio) override;
    void releaseWorkBuffers() override;

    /// The grey line source kept inside the placed fade mask over the style's background colour.
    static CIImageRef applyFadeMask(const CIImageRef& image, const CIImageRef& fadeMask,
                                    const MQLineoSettingsV3& style);
    /// The picture's lip-enhancing grey through applyFadeMask and a gamma of 0.5, in one pass.
    static CIImageRef fadedLineGrey(const CIImageRef& picture, const CIImageRef& fadeMask,
                                    const MQLineoSettingsV3& style);

    CGSize workBufferSize() const { return stages_.workBufferSize(); }
    const std::shared_ptr<CIFilter>& colorize() const { return stages_.colorize(); }
    const std::string& colorizeColorMapName() const { return stages_.colorizeColorMapName(); }
    /// The halftone texture as last asked for (tiled), and its name.
    CIImageRef halftoneTexture() const { return halftone_; }
    const std::string& halftoneTextureName() const { return halftoneName_; }

    /// The placements of this class's textures that its instances share (by default): blobby
    /// line texture, blob texture, paper texture and halftone screen.
    static MQLineoTexturePlacement& linesPlacement();
    static MQLineoTexturePlacement& blobsPlacement();
    static MQLineoTexturePlacement& paperPlacement();
    static MQLineoTexturePlacement& halftonePlacement();
    /// Where this filter's line, blob and paper textures and its halftone screen sit; a movie's or
    /// GIF's frames lay theirs where the sequence's own placements say. Not while this filter
    /// renders.
    void setTexturePlacements(MQLineoTexturePlacements placements, MQLineoTexturePlacement& halftone) {
        placements_ = placements;
        halftonePlacement_ = &halftone;
    }

    // ---- the schedule's steps (renderFrame runs them in order; each returns what it made) ----
    // (the tone, accent-mark and transition steps, alike in every generation, are
    // MQVideoLineoFilterAbstract's)
    /// The picture framed and zoomed (the fade mask is laid by the line source), its placed
    /// fade mask and the filter scale.
    MQLineoComposition processPipelineComposition(const CIImageRef& image, const MQLineoSettingsV3& style,
                                                  const MQLineoFrameControls& controls);
    /// The drawing of a composed frame: lines and coloured tones merged, with accent marks on the
    /// merged drawing, blob and paper textures and the transition. nullptr when the lines cannot
    /// be read back.
    CIImageRef processPipelineLineoRender(const MQLineoComposition& composition, const MQLineoSettingsV3& style,
                                          const MQLineoFrameControls& controls);
    /// The line value of the picture: its line source (lineSource) through two small blurs.
    MQLineoLines processPipelineLineoRender_LinesForImage(const CIImageRef& picture, const CIImageRef& fadeMask,
                                                          const MQLineoSettingsV3& style,
                                                          const MQLineoFrameControls& controls, double filterScale);
    /// What the tones are drawn from (the picture, or its largest channel), with the colour map of
    /// the tone mode made ready; a map missing from the bundle leaves the tones unmapped.
    CIImageRef processPipelineLineoRender_ColorizeInputImage(const CIImageRef& picture, const MQLineoSettingsV3& style);
    /// The style's tone mode on the tone value: Halftone1 and Illustration11 here, every other
    /// mode as 029 draws it (at the tone threshold of the strength `lineBoost` the line floor drew
    /// the frame's lines with).
    MQLineoToneLayer processPipelineLineoRender_ColorizeBlobs(const CIImageRef& toneValue, const CIImageRef& picture,
                                                              const CIImageRef& toneSource, const MQLineoTones& tones,
                                                              const MQLineoSettingsV3& style,
                                                              const MQLineoFrameControls& controls, double filterScale,
                                                              double lineBoost = 1);
    /// The drawing on the paper colour, smoothed when asked, over the plain border of the output
    /// rect.
    CIImageRef processPipelineFinalComposite(const CIImageRef& drawing, const MQLineoComposition& composition,
                                             const MQLineoSettingsV3& style, const MQLineoFrameControls& controls);

    // ---- the generation's kernels (MQLineoKernels), under the names this generation gives them ----
    static CIImageRef mergeMultichannelLines(const CIImageRef& lines, const CIImageRef& blobs) {
        return MQLineoKernels::mergeMultichannelLines(lines, blobs);
    }
    static CIImageRef mergeMultichannelLines(const CIImageRef& lines, const CIImageRef& blobs,
                                             const CIImageRef& lightDarkMask) {
        return MQLineoKernels::mergeMultichannelLines(lines, blobs, lightDarkMask);
    }
    static CIImageRef maskInRange(const CIImageRef& image, double lower, double upper, double value) {
        return MQLineoKernels::maskInRange(image, lower, upper, value);
    }
    static CIImageRef thresholdImageDk(const CIImageRef& image, double threshold, double maxValue) {
        return MQLineoKernels::thresholdImageDk(image, threshold, maxValue);
    }
    static CIImageRef thresholdImageDkAndTransparent(const CIImageRef& image, double threshold, double maxValue) {
        return MQLineoKernels::thresholdImageDkAndTransparent(image, threshold, maxValue);
    }
    static CIImageRef thresholdImageDkAndOpaque(const CIImageRef& image, double threshold, double maxValue) {
        return MQLineoKernels::thresholdImageDkAndOpaque(image, threshold, maxValue);
    }
    static CIImageRef makeTransparent(const CIImageRef& image, const CIImageRef& usingMidRValue) {
        return MQLineoKernels::makeTransparent(image, usingMidRValue);
    }
    static CIImageRef makeMidRValueTransparent(const CIImageRef& image) {
        return MQLineoKernels::makeMidRValueTransparent(image);
    }
    static CIImageRef copyImageRtoGB(const CIImageRef& image) { return MQLineoKernels::copyImageRtoGB(image); }
    static CIImageRef copyImageRtoGBA(const CIImageRef& image) { return MQLineoKernels::copyImageRtoGBA(image); }

private:
    CIImageRef renderFrame(const CIImageRef& image, const MQLineoSettingsV3& style) override;
    /// Past the end of the style list a frame is not drawn.
    CIImageRef frameOutsideStyleList(const CIImageRef&) override { return nullptr; }
    CIImageRef lineSource(const CIImageRef& source, const CIImageRef& fadeMask, const MQLineoSettingsV3& style,
                          double filterScale, MQLineoTexturePlacement& linesPlacement);
    CIImageRef halftone1(const CIImageRef& toneValue, const MQLineoSettingsV3& style,
                         MQLineoTexturePlacement& halftonePlacement);
    /// Where the frame lays its textures: a sequence's own placements, else this filter's.
    MQLineoTexturePlacements placementsFor(const MQLineoFrameControls& controls) const {
        return controls.sequenceTextures ? controls.sequenceTextures->placements() : placements_;
    }
    MQLineoTexturePlacement& halftonePlacementFor(const MQLineoFrameControls& controls) const {
        return controls.sequenceTextures ? controls.sequenceTextures->halftone : *halftonePlacement_;
    }
    MQLineoToneLayer illustration11(const CIImageRef& lowerBlur, const MQLineoSettingsV3& style,
                                    const MQLineoFrameControls& controls) const;

    std::shared_ptr<CIContext> ciContext_;
    MQLineoStages stages_;
    CIImageRef noise_, halftone_;
    std::string noiseName_, halftoneName_;
    MQLineoTexturePlacements placements_{&linesPlacement(), &blobsPlacement(), &paperPlacement()};
    MQLineoTexturePlacement* halftonePlacement_ = &halftonePlacement();
};
