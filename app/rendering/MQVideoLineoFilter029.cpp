// Set-up and the schedule of the stages of the line-drawing filter (the frame
// entry, controls and transitions are MQVideoLineoFilterAbstract's).
#include "MQVideoLineoFilter029.h"

#include "MQLineoGlobals.h"

#include <CoreImage/CIContext.h>
#include <CoreImage/CIFilter.h>

#include <opencv2/core/core_c.h>

MQVideoLineoFilter029::MQVideoLineoFilter029(const IplImage* format, uint64_t frameRate, double maxTime)
    : MQVideoLineoFilterAbstract(format, frameRate, maxTime),
      ciContext_(CIContext::contextWithOptions({})),
      stages_(ciContext_) {}

MQVideoLineoFilter029::~MQVideoLineoFilter029() = default;

std::shared_ptr<MQVideoLineoFilter029> MQVideoLineoFilter029::makeForSize(CGSize size) {
    IplImage* header = cvCreateImageHeader(cvSize(int(size.width), int(size.height)), IPL_DEPTH_8U, 4);
    auto filter = initWithImageWithFormat(header, 15, 0);
    cvReleaseImageHeader(&header);
    return filter;
}

// ---- frames ------------------------------------------------------------------------------

void MQVideoLineoFilter029::releaseWorkBuffers() {
    stages_.releaseWorkBuffers();
    fadeMaskScaled_ = highFreqUpperBlur_ = lowFreqLowerBlur_ = nullptr;
    MQVideoLineoFilterAbstract::releaseWorkBuffers();
}

// ---- the schedule ------------------------------------------------------------------------

// The stages in order, each given what it reads. What is rendered into memory on the way is
// decided here: the smoothed picture (read by both halves), the placed fade mask (in compose)
// and the lines the CPU cleans of specks.
CIImageRef MQVideoLineoFilter029::renderFrame(const CIImageRef& image, const MQLineoSettingsV3& style) {
    const MQLineoFrameControls controls = frameControls();
    const MQLineoComposition composition = stages_.compose(image, style, controls);
    const double fs = composition.filterScale;
    setFilterScale(fs);
    fadeMaskScaled_ = composition.fadeMask;
    CIImageRef picture = composition.picture;
    if (MQLineoGlobals::UseSurfaceBlur()) picture = stages_.smooth(picture, fs);

    const CIImageRef source = MQLineoStages::prepareSource(picture, controls, fs);
    const CGRect frame = source->extent();
    const CIImageRef toneSource = stages_.toneSource(source, style);
    const MQLineoTones tones = MQLineoStages::tones(toneSource, style, controls, fs);
    lowFreqLowerBlur_ = tones.lowerBlur;

    const MQLineoLines lines = MQLineoStages::lines(stages_.lineSource(source, style, fs), style, controls, fs);
    setDetailReductionScaleAdjust(lines.detailScaleAdjust);
    lastLowerLineRadius_ = lines.lowerRadius;
    lastUpperLineRadius_ = lines.upperRadius;
    highFreqUpperBlur_ = lines.upperBlur;
    CIImageRef drawnLines = MQLineoStages::linesInFrame(lines, frame, composition.fadeMask);
    if (style.noiseReductionEnabled()) {
        drawnLines = stages_.removeSpecks(drawnLines, frame, style, controls, fs, lines.detailScaleAdjust);
        if (!drawnLines) return nullptr;
    }
    if (style.accentMarksApplyMode() == kMQLineoAccentApplyModeWithLines)
        drawnLines = MQLineoStages::accents(toneSource, drawnLines, style, fs, tones.lowerBlur);

    const CIImageRef toneValue = MQLineoStages::lowLightTones(tones.value, style, controls.lowLight);
    const MQLineoToneLayer layer = stages_.toneLayer(toneValue, source, toneSource, tones, style, controls, fs);
    const CIImageRef finished = stages_.finishTones(layer.image, frame, composition.fadeMask, style, fs);
    // With nothing between the merge and the final composite but the paper texture (no accents on
    // the merged drawing, no transition), the merge lays the drawing on the paper texture and the
    // paper colour itself.
    const bool onPaper = style.accentMarksApplyMode() != kMQLineoAccentApplyModeWithBlobs &&
                         currentTransition() == kMQLineoTransitionNone;
    // A tone layer the finishing left as it was is computed from its parts in the merge's pass.
    const MQLineoToneParts parts = finished == layer.image ? layer.parts : MQLineoToneParts{};
    CIImageRef drawing =
        onPaper ? MQLineoStages::mergeOnTexturedPaper(drawnLines, tones.value, finished, layer.maskRange, style,
                                                      stages_.placedPaperTexture(frame, style, fs), frame, parts)
                : MQLineoStages::merge(drawnLines, tones.value, finished, layer.maskRange, style, false, parts);
    if (!onPaper) {
        if (style.accentMarksApplyMode() == kMQLineoAccentApplyModeWithBlobs)
            drawing = MQLineoStages::accents(toneSource, drawing, style, fs, tones.lowerBlur);
        drawing = stages_.paper(drawing, frame, style, fs);
        drawing = transitionStep(drawing, tones.lowerBlur);
    }

    const CIImageRef out =
        MQLineoStages::onBorder(stages_.finalComposite(drawing, style, controls.useAA, onPaper), composition, style);
    setOutputImageBeforePostEffects(out);
    return out;
}
