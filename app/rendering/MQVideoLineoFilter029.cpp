// Set-up and the schedule of the stages of the line-drawing filter (the frame
// entry, controls and transitions are MQVideoLineoFilterAbstract's).
#include "MQVideoLineoFilter029.h"

#include "MQLineoGlobals.h"

#include <CoreImage/CIContext.h>
#include <CoreImage/CIFilter.h>

MQVideoLineoFilter029::MQVideoLineoFilter029(const IplImage* format, uint64_t frameRate, double maxTime)
    : MQVideoLineoFilterAbstract(format, frameRate, maxTime),
      ciContext_(CIContext::contextWithOptions({})),
      stages_(ciContext_) {}

MQVideoLineoFilter029::~MQVideoLineoFilter029() = default;

// ---- frames ------------------------------------------------------------------------------

void MQVideoLineoFilter029::releaseWorkBuffers() {
    stages_.releaseWorkBuffers();
    MQVideoLineoFilterAbstract::releaseWorkBuffers();
}

// ---- the schedule ------------------------------------------------------------------------

// The steps in order, each given what it reads. The schedule decides what is fused: with
// nothing between the merge and the final composite but the paper texture (no accents on the
// merged drawing, no transition), the merge lays the drawing on the paper texture and the paper
// colour itself.
CIImageRef MQVideoLineoFilter029::renderFrame(const CIImageRef& image, const MQLineoSettingsV3& style) {
    const MQLineoFrameControls controls = frameControls();
    const MQLineoComposition composition = processPipelineComposition(image, style, controls);
    const bool onPaper = style.accentMarksApplyMode() != kMQLineoAccentApplyModeWithBlobs &&
                         currentTransition() == kMQLineoTransitionNone;
    const CIImageRef drawing = processPipelineLineoRender(composition, style, controls, onPaper);
    if (!drawing) return nullptr;
    const CIImageRef out = processPipelineFinalComposite(drawing, composition, style, controls, onPaper);
    setOutputImageBeforePostEffects(out);
    return out;
}

// ---- the steps ---------------------------------------------------------------------------

// The smoothed picture is rendered into memory here (both halves of the render read it), the
// placed fade mask in compose.
MQLineoComposition MQVideoLineoFilter029::processPipelineComposition(const CIImageRef& image,
                                                                     const MQLineoSettingsV3& style,
                                                                     const MQLineoFrameControls& controls) {
    MQLineoComposition composition = stages_.compose(image, style, controls);
    if (MQLineoGlobals::UseSurfaceBlur())
        composition.picture = stages_.smooth(composition.picture, composition.filterScale, controls.switches);
    return composition;
}

// The lines the CPU cleans of specks are rendered into memory on the way.
CIImageRef MQVideoLineoFilter029::processPipelineLineoRender(const MQLineoComposition& composition,
                                                             const MQLineoSettingsV3& style,
                                                             const MQLineoFrameControls& controls, bool onPaper) {
    const double fs = composition.filterScale;
    const MQLineoTexturePlacements placements = placementsFor(controls);
    MQLineoStillHolds* holds = controls.stillHolds.get();
    const CIImageRef picture =
        holds ? stages_.pictureHeldStill(*holds, composition.picture, &style) : composition.picture;
    const CIImageRef source = MQLineoStages::prepareSource(picture, controls, fs);
    const CGRect frame = source->extent();
    const CIImageRef toneSource = stages_.toneSource(source, style);
    // A live camera's frames, or a movie's drawn in order, follow one another: a still area keeps
    // its tones through the camera's noise. A photo is drawn from itself alone.
    const MQLineoTones tones =
        holds ? MQLineoStages::tones(
                    toneSource, style, controls, fs,
                    [&](const CIImageRef& value) { return stages_.heldStill(*holds, value, style, fs, &style); })
              : processPipelineLineoRender_BlobsForImage(toneSource, style, controls, fs);

    const MQLineoLines lines = processPipelineLineoRender_LinesForImage(source, style, controls, fs);
    // The tones follow the strength the line floor drew the lines with (a soft frame's shaded side).
    double lineBoost = 1;
    CIImageRef drawnLines = stages_.cleanedLines(lines, frame, composition.fadeMask, style, controls, fs, &lineBoost);
    if (!drawnLines) return nullptr;
    if (style.accentMarksApplyMode() == kMQLineoAccentApplyModeWithLines)
        drawnLines =
            processPipelineLineoRender_ApplyAccentMarksWithSource(toneSource, drawnLines, style, fs, tones.lowerBlur);

    const CIImageRef toneValue = MQLineoStages::lowLightTones(tones.value, style, controls.lowLight);
    const MQLineoToneLayer layer =
        stages_.toneLayer(toneValue, source, toneSource, tones, style, controls, fs, lineBoost);
    const CIImageRef finished =
        stages_.finishTones(layer.image, frame, composition.fadeMask, style, fs, *placements.blobs);
    // The merge in one pass where the tone value covers the lines; a tone layer the finishing
    // left as it was computed from its parts in that pass where their value covers the lines;
    // on paper, the paper texture and colour in the pass too where the lines are the frame.
    MQLineoMergePasses passes;
    passes.onePass = MQLineoStages::covers(tones.value, drawnLines);
    if (finished == layer.image && layer.parts.bands && MQLineoStages::covers(layer.parts.bands->value, drawnLines))
        passes.toneParts = layer.parts;
    if (onPaper) {
        passes.paperInPass = CGRectEqualToRect(drawnLines->extent(), frame);
        return MQLineoStages::mergeOnTexturedPaper(drawnLines, tones.value, finished, layer.maskRange, style,
                                                   stages_.placedPaperTexture(frame, style, fs, *placements.paper),
                                                   frame, passes);
    }
    CIImageRef drawing = MQLineoStages::merge(drawnLines, tones.value, finished, layer.maskRange, style, passes);
    if (style.accentMarksApplyMode() == kMQLineoAccentApplyModeWithBlobs)
        drawing =
            processPipelineLineoRender_ApplyAccentMarksWithSource(toneSource, drawing, style, fs, tones.lowerBlur);
    drawing = stages_.paper(drawing, frame, style, fs, *placements.paper);
    return processPipelineLineoRender_TransitionForImage(drawing, tones.lowerBlur);
}

MQLineoLines MQVideoLineoFilter029::processPipelineLineoRender_LinesForImage(const CIImageRef& source,
                                                                             const MQLineoSettingsV3& style,
                                                                             const MQLineoFrameControls& controls,
                                                                             double filterScale) {
    return MQLineoStages::lines(stages_.lineSource(source, style, filterScale, *placementsFor(controls).lines), style,
                                controls, filterScale);
}

CIImageRef MQVideoLineoFilter029::processPipelineFinalComposite(const CIImageRef& drawing,
                                                                const MQLineoComposition& composition,
                                                                const MQLineoSettingsV3& style,
                                                                const MQLineoFrameControls& controls, bool onPaper) {
    return MQLineoStages::onBorder(stages_.finalComposite(drawing, style, controls.useAA, controls.switches, onPaper),
                                   composition, style);
}
