#pragma once
// MQVideoLineoFilter029: the renderer that turns a picture into a line drawing
// in the current style. Each frame is composed (fade mask, aspect frame,
// border), prepared (equalisation, brightness, contrast), split into lines (a
// difference of two small blurs, cleaned of specks on the CPU) and tones (a
// difference of two large blurs, turned into the style's fill), merged, laid on
// paper and, on the live instance, covered or revealed by a transition. The
// stages are MQLineoStages; the schedule's steps (processPipelineComposition,
// processPipelineLineoRender and its parts, processPipelineFinalComposite) run
// them on what they are given and return what they make; renderFrame runs the
// steps in order and decides which passes are fused.
//
// The frame entry, the style list and the controls the app drives are
// MQVideoLineoFilterAbstract's. Threads: frames render on one thread per
// instance; the texture placements (shared by all instances unless given
// others) are thread-safe.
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
    static std::shared_ptr<MQVideoLineoFilter029> makeForSize(CGSize size) {
        return makeFilterForSize<MQVideoLineoFilter029>(size);
    }

    /// Size of the CPU work buffers (width rounded up to 16).
    CGSize workBufferSize() const { return stages_.workBufferSize(); }
    const std::shared_ptr<CIFilter>& colorize() const { return stages_.colorize(); }
    const std::string& colorizeColorMapName() const { return stages_.colorizeColorMapName(); }
    /// Where this filter's line, blob and paper textures sit (by default the placements all
    /// live filters share); a movie's or GIF's frames lay theirs where the sequence's own say.
    /// Not while this filter renders.
    void setTexturePlacements(MQLineoTexturePlacements placements) { placements_ = placements; }

    // ---- the schedule's steps (renderFrame runs them in order; each returns what it made) ----
    // (the tone, accent-mark and transition steps, alike in every generation, are
    // MQVideoLineoFilterAbstract's)
    /// The picture framed on the style's background, its placed fade mask and the filter
    /// scale; the picture smoothed when the surface blur is on.
    MQLineoComposition processPipelineComposition(const CIImageRef& image, const MQLineoSettingsV3& style,
                                                  const MQLineoFrameControls& controls);
    /// The drawing of a composed frame: lines and tones of the prepared picture merged, with
    /// accent marks, paper texture and transition. `onPaper`: nothing but the paper texture
    /// comes between the merge and the final composite, so the merge lays the drawing on the
    /// paper texture and colour in its own pass (the schedule decides). nullptr when the lines
    /// cannot be read back.
    CIImageRef processPipelineLineoRender(const MQLineoComposition& composition, const MQLineoSettingsV3& style,
                                          const MQLineoFrameControls& controls, bool onPaper);
    /// The line value of the prepared source (its line source through two small blurs), with
    /// the blurs, radii and weights it was made of.
    MQLineoLines processPipelineLineoRender_LinesForImage(const CIImageRef& source, const MQLineoSettingsV3& style,
                                                          const MQLineoFrameControls& controls, double filterScale);
    /// The drawing on the paper colour (unless the render laid it there: `onPaper`), smoothed
    /// when asked, over the plain border of the output rect.
    CIImageRef processPipelineFinalComposite(const CIImageRef& drawing, const MQLineoComposition& composition,
                                             const MQLineoSettingsV3& style, const MQLineoFrameControls& controls,
                                             bool onPaper);

    /// Drops the work buffers and placed images kept from frame to frame (made again, at the size
    /// needed, by the next frame). Not while this filter renders: its owner orders the two.
    void releaseWorkBuffers() override;

private:
    /// The schedule: runs the steps on one frame in the style.
    CIImageRef renderFrame(const CIImageRef& image, const MQLineoSettingsV3& style) override;
    /// Where the frame lays its textures: a sequence's own placements, else this filter's.
    MQLineoTexturePlacements placementsFor(const MQLineoFrameControls& controls) const {
        return controls.sequenceTextures ? controls.sequenceTextures->placements() : placements_;
    }

    // touched only by the rendering thread
    std::shared_ptr<CIContext> ciContext_;
    MQLineoStages stages_;
    MQLineoTexturePlacements placements_ = MQLineoTexturePlacements::shared();
};
