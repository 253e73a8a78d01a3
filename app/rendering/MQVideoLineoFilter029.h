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
