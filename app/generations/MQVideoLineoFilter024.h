#pragma once
// MQVideoLineoFilter024: generation 023 with the lines made on the OpenCV hook:
// each frame given to processCVImage gets its line image there (the Core Image
// line extractor over a copy of the frame's bytes), and processCIImage merges
// each frame with the lines of that same frame. Frames are matched by a
// fingerprint of their middle row; a frame the OpenCV hook never saw gets its
// lines made on the spot.

#include "MQLineoLinesCV.h"
#include "MQVideoLineoFilter023.h"

#include <cstdint>
#include <deque>
#include <mutex>

class MQVideoLineoFilter024 : public MQVideoLineoFilter023 {
public:
    static constexpr size_t kPendingFrames = 4;

    MQVideoLineoFilter024();
    static std::shared_ptr<MQVideoLineoFilter024> make() { return std::make_shared<MQVideoLineoFilter024>(); }

    /// Makes the first style current when none is, makes this frame's lines (with a
    /// style) and feeds the tracker.
    IplImage* processCVImage(IplImage* image) override;
    /// nullptr for no frame; the frame unchanged without a style or before any OpenCV frame.
    CIImageRef processCIImage(const CIImageRef& image) override;
    /// The lines the OpenCV hook made of this frame (made now for a frame it did not see) merged
    /// over the tones.
    CIImageRef processPipelineLineoRender(const MQLineoComposition& composition,
                                          const MQLineoSettingsV1Ref& style) override;

    const std::shared_ptr<MQLineoLinesCV>& openCVLines() const { return openCVLines_; }
    const std::shared_ptr<MQLineoLinesCI>& coreImageLines() const { return coreImageLines_; }
    /// The lines of the newest frame given to the OpenCV hook.
    CIImageRef openCVLinesImage() const;

    /// Fingerprint of a frame's middle row (BGRA bytes), from its bytes or from its image.
    static uint64_t fingerprint(const IplImage* frame);
    static uint64_t fingerprint(const CIContext& context, const CIImageRef& frame);

private:
    struct Pending {
        uint64_t print;
        CGSize size;
        CIImageRef lines;
    };
    CIImageRef linesFor(const CIImageRef& frame, const MQLineoSettingsV1Ref& style);

    std::shared_ptr<MQLineoLinesCV> openCVLines_;
    std::shared_ptr<MQLineoLinesCI> coreImageLines_;
    std::shared_ptr<MQLineoLinesCI> lateLines_;  // for frames the OpenCV hook did not see
    std::shared_ptr<CIContext> context_;
    mutable std::mutex mutex_;
    std::deque<Pending> pending_;
};
