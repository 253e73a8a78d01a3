#pragma once
// The stages of a line drawing. Each stage is a function of its input images, the
// style's values and the frame's controls, and returns its images; no stage reads
// what another left behind. The filter's renderFrame is the one place that runs them
// in order, decides what is rendered into memory on the way (the smoothed picture,
// the placed fade mask, the lines the CPU cleans of specks) and at what sizes, and
// which passes are fused (linesInFrame's and accents' one pass, MQLineoMergePasses); a
// stage runs the passes it is told to:
//
//   compose        picture → the framed picture on its background, its fade mask and
//                  filter scale (the style's base resolution against the frame)
//   pictureHeldStill, heldStill  (frames of a sequence: a live camera's, a movie's or GIF's) the
//                  framed picture and the tone value held where they moved by no more than the
//                  camera's noise since the sequence's frame before (MQLineoStillHolds)
//   prepareSource  the framed picture → the prepared source (equalised, brightened,
//                  contrasted)
//   toneSource     the prepared source → what the tones are drawn from (the picture, or
//                  its largest channel) and the colour map of the tone mode
//   tones          the tone source → the tone value (a difference of two large blurs at
//                  half size) and its lower blur
//   lineSource     the prepared source → the line source (grey, textured, sharpened)
//   lines          the line source → the line value (a difference of two small blurs)
//   linesInFrame   the line value laid inside the fade mask on "no line"
//   removeSpecks   the lines with small light and dark regions removed
//   cleanedLines   linesInFrame and removeSpecks, drawn again stronger where the style's line
//                  floor finds the frame too soft to draw
//   accents        accent marks added to lines or to the merged drawing
//   toneLayer      the tone value → the style's tone layer (MQLineoStagesTones.cpp names
//                  each tone mode) and how it limits the merge's light/dark mask
//   finishTones    the tone layer faded and textured
//   merge          lines coloured and merged with the tone layer
//   paper          the paper texture laid over the drawing
//   transition     the drawing covered or revealed by white
//   finalComposite the drawing laid on the paper colour (unless merge already did), smoothed
//                  when asked
//
// Value images carry their value in red: 0 a dark line, 1 a light line, 0.5 no line.
// A MQLineoStages object holds what the stages keep from frame to frame (loaded
// textures, the colour map, work buffers); one frame at a time uses it.
#include "MQLineoKernels.h"
#include "MQLineoSettingsV3.h"
#include "MQLineoTexturePlacement.h"
#include "MQSpeckPass.h"

#include <CoreImage/CIImage.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class CIContext;
class CIFilter;
class MQConnectedComponentBuffer;

/// The frame's shape (`aspectRatio`).
enum MQLineoAspectRatio : int32_t {
    kMQLineoAspectRatioSquare = 1,     ///< the centred square of the frame
    kMQLineoAspectRatioFullFrame = 4,  ///< the whole frame
};

/// Transition types (`currentTransition`, `performTransition`); types above Cover play as Reveal.
enum MQLineoTransition : int32_t {
    kMQLineoTransitionNone = 0,    ///< the drawing as it is
    kMQLineoTransitionWhite = 1,   ///< a plain white frame (its duration does not matter)
    kMQLineoTransitionReveal = 2,  ///< the drawing revealed from white
    kMQLineoTransitionCover = 3,   ///< the drawing covered by white
};

/// What one sequence of frames (a live camera's, one movie's or GIF's) keeps from a frame to the
/// next: the framed picture and the tone value as pictureHeldStill and heldStill held them (and
/// the tone value as the frame made it), and (a movie's or GIF's) where its textures sit. Each sequence owns its own, so two never read each
/// other's frames; one frame at a time uses it.
struct MQLineoStillHolds {
    struct Held {
        std::array<std::shared_ptr<std::vector<uint8_t>>, 2> slots;  // the held image, alternating
        int current = 0;
        CIImageRef image;
        const void* sequence = nullptr;
    };
    Held tones, madeTones, picture;
    /// A movie's or GIF's own texture placements (a live filter lays its textures where the
    /// filter's placements say, which the live filters share).
    MQLineoSequenceTexturePlacements textures;
};

/// The device's render switches as one frame reads them; the stages read none of them from
/// anywhere else.
struct MQLineoRenderSwitches {
    double captureHeight = 0;         ///< the camera's buffer height: larger frames draw wider lines (0: none)
    double detailReductionScale = 1;  ///< the speck pass's area limits are scaled by it
    double surfaceBlurQuality = 1;    ///< the smoothing radius is scaled by it
    bool gpuDetailReduction = false;  ///< specks removed by the GPU pass (no line floor measured then)
    bool realtimeAA = true;           ///< the final drawing may be smoothed (where the frame asks, useAA)
    /// The device's own (MQLineoGlobals), as a frame is drawn now.
    static MQLineoRenderSwitches device();
};

/// What a live filter's frame hands the next frames of the line floor (cleanedLines): the strength
/// it measured and for what. A filter owns its own; one frame at a time uses it.
struct MQLineoLineFloorCarry {
    /// What the strength was measured for: the frame's width and height, the floor, the
    /// lines' two weights, their two radii and their detail scale.
    using Measure = std::array<double, 8>;
    Measure measuredFor{};
    double boost = 1;         ///< the strength measured
    double boostedShare = 0;  ///< the share the line drawn with it covered
    int framesLeft = 0;       ///< frames still to be drawn with it
};

/// The filter's controls as one frame reads them.
struct MQLineoFrameControls {
    bool live = false;                                              ///< a live filter (not an export or a still)
    MQLineoAspectRatio aspectRatio = kMQLineoAspectRatioFullFrame;  ///< the frame's shape
    double aspect = 1;                 ///< the aspect frame now: 1 the full frame … 0 the square
    double scale = 1;                  ///< the drawing's scale inside the frame now
    double inverseCompositeScale = 1;  ///< 1 / the composite scale when the inverse is used, else 1
    bool useInverseCompositeScale = false, cropWhenCompositing = false, ignoreBorders = false;
    bool useEnhancement = false;      ///< local equalisation of the picture
    bool usePostEnhancement = false;  ///< the five factors below take part
    double brightness = 0, contrast = 0, detail = 0, shadows = 0, lineWeight = 0;
    double lowLight = 0;  ///< the low-light blend now, 0 … the device's factor
    bool useAA = false;   ///< smoothing of the final drawing
    /// Frame pixels per pixel of the picture's own source: 1 for a photo or a camera's frame, k for
    /// a clip enlarged k times on its way to the frame (its finest detail is k pixels wide).
    double sourceEnlargement = 1;
    /// Where the frame's still areas are held from the frame before (pictureHeldStill, heldStill):
    /// a live filter's own for its frames, a movie's or GIF's own for its frames drawn in order;
    /// none for a photo, drawn from its frame alone.
    std::shared_ptr<MQLineoStillHolds> stillHolds;
    /// Where the frame lays its textures when it is one of a movie's or GIF's frames: the
    /// sequence's own placements (in its stillHolds). None for a live frame or a photo, which lay
    /// them where the filter's placements say.
    MQLineoSequenceTexturePlacements* sequenceTextures = nullptr;
    /// The device's switches the frame is drawn with.
    MQLineoRenderSwitches switches = MQLineoRenderSwitches::device();
    /// Where the frame takes and leaves the line floor's strength (cleanedLines): the filter's own.
    /// None: the frame is measured, and nothing is carried.
    MQLineoLineFloorCarry* lineFloorCarry = nullptr;
};

/// compose: the framed picture and what the later stages measure it by.
struct MQLineoComposition {
    CIImageRef picture;   ///< on the style's background, cropped to where the picture is drawn
    CIImageRef fadeMask;  ///< the fade mask as placed on the picture
    double filterScale;   ///< frame size against the style's base resolution
    /// The output rect. The picture covers it, except when it is drawn smaller inside it (a
    /// composite scale below 1): the border around it is then plain (`onBorder`).
    CGRect output = CGRectNull;
};

/// lines: the line value and the blurs and weights it was made of.
struct MQLineoLines {
    CIImageRef value;                 ///< the line value image
    CIImageRef source;                ///< the line source the blurs were made of
    CIImageRef lowerBlur, upperBlur;  ///< the two blurs of the line source
    double lowerWeight, upperWeight;  ///< the value is clamp(lower·w + upper·w' + 0.5)
    double lowerRadius, upperRadius;  ///< the blurs' radii (after minimum and line weight)
    double detailScaleAdjust;         ///< how much larger the line work is than the style's measure
};

/// tones: the tone value at full size and the lower of its two blurs.
struct MQLineoTones {
    CIImageRef value;      ///< the tone value over the tone source's extent
    CIImageRef lowerBlur;  ///< the lower blur at full size (read by modes, accents and transitions)
};

/// toneLayer: a tone mode's layer, and the range some modes clamp the merge's mask to.

/// What a tone layer is made of, for the modes whose layer the merge can compute in its own
/// pass.
struct MQLineoToneParts {
    std::optional<MQLineoBandedTones> bands;
};

/// The passes a schedule fuses in the merge (merge, mergeOnTexturedPaper). Each fused pass
/// draws what its steps draw, where the images allow it (the condition with each).
struct MQLineoMergePasses {
    /// Colouring and merging the lines in one pass: the tone value covers the lines
    /// (MQLineoStages::covers).
    bool onePass = false;
    /// merge: the drawing laid on the paper colour as well, in that one pass when there is one.
    bool onPaper = false;
    /// mergeOnTexturedPaper: the paper texture and colour in the merge's one pass as well: the
    /// lines are the frame exactly.
    bool paperInPass = false;
    /// In the one pass, the tone layer computed from these parts: their value covers the lines
    /// and the layer is as they make it.
    MQLineoToneParts toneParts;
};

struct MQLineoToneLayer {
    MQLineoToneLayer(CIImageRef layer) : image(std::move(layer)) {}  // a layer that leaves the mask alone
    MQLineoToneLayer(CIImageRef layer, double maskMin, double maskMax)
        : image(std::move(layer)), maskRange(std::pair(maskMin, maskMax)) {}
    /// A layer made of `parts`, which the merge may compute in its own pass.
    MQLineoToneLayer(CIImageRef layer, MQLineoToneParts parts) : image(std::move(layer)), parts(std::move(parts)) {}
    CIImageRef image;
    std::optional<std::pair<double, double>> maskRange;
    MQLineoToneParts parts;
};

class MQLineoStages {
public:
    explicit MQLineoStages(std::shared_ptr<CIContext> context);
    ~MQLineoStages();

    /// With `maskedOnBackground` false the picture is framed and zoomed as it is: the fade mask
    /// and the background are left to later stages.
    MQLineoComposition compose(const CIImageRef& input, const MQLineoSettingsV3& style,
                               const MQLineoFrameControls& controls, bool maskedOnBackground = true);
    /// The drawing over the plain border of its output rect, when the picture was drawn smaller
    /// than the output; the drawing as it is otherwise.
    static CIImageRef onBorder(const CIImageRef& drawing, const MQLineoComposition& composition,
                               const MQLineoSettingsV3& style);
    /// The picture through the edge-preserving surface blur, rendered into memory once (the radius
    /// scaled by the switches' surface blur quality).
    CIImageRef smooth(const CIImageRef& picture, double filterScale, const MQLineoRenderSwitches& switches);
    /// The same with the blur's radius given (made again only when its whole part changes).
    CIImageRef smoothWithRadius(const CIImageRef& picture, double radius);
    static CIImageRef prepareSource(const CIImageRef& picture, const MQLineoFrameControls& controls,
                                    double filterScale);

    /// With `modeMapForMissing` false a colour map missing from the bundle leaves the tones unmapped.
    CIImageRef toneSource(const CIImageRef& source, const MQLineoSettingsV3& style, bool modeMapForMissing = true);
    /// `steadied`, when given, is applied to the tone value at the half size it is made at (the
    /// frame's ring of half pixels), before it is brought to full size.
    static MQLineoTones tones(const CIImageRef& toneSource, const MQLineoSettingsV3& style,
                              const MQLineoFrameControls& controls, double filterScale,
                              const std::function<CIImageRef(const CIImageRef&)>& steadied = {});
    /// The tone value (at the half size `tones` makes it, `filterScale` the frame's) held where
    /// the picture it is made of stayed still, rendered into `holds` for the next frame of the same
    /// `sequence` (the frames under one style). The tone value is made of a picture held still
    /// through the camera's noise (pictureHeldStill), so it moves from one frame to the next only
    /// about what moved. Where it moved by more than a quarter of the style's tone noise floor
    /// since the frame before, dilated by the reach of the upper tone blur (three of its radii), it
    /// is taken as it is: a moving subject and its whole surround are drawn as a photo of the frame
    /// draws them, leaving no trail. Elsewhere the value held is kept, unless the value has drifted
    /// from it by more than four noise floors (a change too slow for any frame to show): the blurs'
    /// slow spread never crawls over a still plain area. The first frame of a sequence, or one of
    /// another size, is the value as it is.
    CIImageRef heldStill(MQLineoStillHolds& holds, const CIImageRef& toneValue, const MQLineoSettingsV3& style,
                         double filterScale, const void* sequence);
    /// How far the tone value may move before a still area takes it up: the camera's noise as it
    /// reaches the tone value through the style's two tone blurs.
    static double toneNoiseFloor(const MQLineoSettingsV3& style);
    /// The framed picture held as heldStill holds the tones, where no channel moved by more than
    /// the camera's noise: the lines and the colour maps read by the tone modes keep still too.
    CIImageRef pictureHeldStill(MQLineoStillHolds& holds, const CIImageRef& picture, const void* sequence);
    /// The tone value darkened and contrasted in low light.
    static CIImageRef lowLightTones(const CIImageRef& tones, const MQLineoSettingsV3& style, double lowLight);
    /// The style's tone mode on the tone value, at the tone threshold `toneThreshold` gives for the
    /// strength `lineBoost` the frame's lines were drawn with (cleanedLines).
    MQLineoToneLayer toneLayer(const CIImageRef& toneValue, const CIImageRef& source, const CIImageRef& toneSource,
                               const MQLineoTones& tones, const MQLineoSettingsV3& style,
                               const MQLineoFrameControls& controls, double filterScale, double lineBoost = 1) const;
    /// The tone threshold a frame is drawn with: the style's (weightedResultThreshold), moved
    /// toward its soft threshold (weightedResultSoftThreshold, when it has one) as far as the line
    /// floor strengthened the frame's lines, by (lineBoost − 1) ÷ (kMaxLineBoost − 1): all the way
    /// at the floor's full strength. A soft frame (a smooth subject on a plain ground) draws its
    /// shaded side as shade, not as paper; a busy frame, whose lines are not strengthened
    /// (lineBoost 1), keeps the style's threshold.
    static double toneThreshold(const MQLineoSettingsV3& style, double lineBoost);
    /// `blobsPlacement`: where the blob texture sits (advanced once per call).
    CIImageRef finishTones(const CIImageRef& layer, const CGRect& frame, const CIImageRef& fadeMask,
                           const MQLineoSettingsV3& style, double filterScale, MQLineoTexturePlacement& blobsPlacement);
    /// The style's blob texture laid over the tone layer (finishTones' last step).
    CIImageRef blobTexture(const CIImageRef& layer, const CGRect& frame, const MQLineoSettingsV3& style,
                           double filterScale, MQLineoTexturePlacement& placement);

    /// `linesPlacement`: where the line texture sits (advanced once per call).
    CIImageRef lineSource(const CIImageRef& source, const MQLineoSettingsV3& style, double filterScale,
                          MQLineoTexturePlacement& linesPlacement);
    /// The darkest brightness whose differences a style with a line reference
    /// (highFreqLineReference) counts relative to its own light: darker areas count as this.
    static constexpr double kRelativeLineFloor = 0.1;
    /// The line value of the line source: a difference of two small blurs. A style with a line
    /// reference r measures it on the source's logarithm (MQLineoKernels::relativeGrey), so a
    /// difference counts r ÷ its area's brightness times (brightness at least kRelativeLineFloor):
    /// a dim or dark area's detail (brick, cobbles on an overcast street) is drawn as a lit area's
    /// of the same contrast would be, and a difference at brightness r keeps the style's strength.
    static MQLineoLines lines(const CIImageRef& lineSource, const MQLineoSettingsV3& style,
                              const MQLineoFrameControls& controls, double filterScale);
    /// The lines inside the fade mask, on "no line" over the frame.
    /// `onePass`: both blurs, the value and its ground made together (where linesFillFrame).
    static CIImageRef linesInFrame(const MQLineoLines& lines, const CGRect& frame, const CIImageRef& fadeMask,
                                   bool onePass);
    /// Whether the line value is the frame exactly and the fade mask's rect covers it: where
    /// linesInFrame may make the lines in one pass.
    static bool linesFillFrame(const MQLineoLines& lines, const CGRect& frame, const CIImageRef& fadeMask);
    /// Small light and dark regions of the lines removed; nullptr when the lines cannot be read back.
    CIImageRef removeSpecks(const CIImageRef& lines, const CGRect& frame, const MQLineoSettingsV3& style,
                            const MQLineoFrameControls& controls, double filterScale, double detailScaleAdjust);
    /// The most a line floor strengthens a frame's line difference.
    static constexpr double kMaxLineBoost = 5;
    /// A live filter's frames drawn with the line floor's strength measured on the first of them
    /// (cleanedLines), unless the picture changes under it first.
    static constexpr int kLiveFramesPerLineFloorMeasure = 8;
    /// The lines inside the fade mask (linesInFrame), cleaned of specks when the style asks for it
    /// (removeSpecks). A style with a line floor (highFreqLineFloor) whose cleaned dark line
    /// covers less of the frame than the floor — a smooth, soft picture such as an orange on a
    /// plain ground, whose outline is too gradual for the small blurs' difference — is drawn once
    /// more with its line difference strengthened by floor ÷ share (at most kMaxLineBoost), so a
    /// soft outline reaches the line's threshold; a busy picture, already over the floor, keeps
    /// its lines as they are. The floor is measured on the CPU speck pass only. Null when the
    /// lines cannot be read back.
    ///
    /// A live filter's frames follow one another and their strength with them: a frame the floor
    /// strengthened hands its strength to the next kLiveFramesPerLineFloorMeasure − 1 frames, each
    /// drawn once with it, and the frame after them is measured again. A frame whose strengthened
    /// line covers more than twice the share the measured frame's did, or less than half of it
    /// (a busy scene came into view, or the subject left), has the next frame measured. A frame
    /// over the floor is measured as it is drawn, so the next one is measured too.
    ///
    /// `lineBoost`, when given, is set to the strength the lines were drawn with (1 when the floor
    /// left them as they are, the carried strength on a frame drawn with it), which the frame's
    /// tone threshold follows (toneThreshold).
    CIImageRef cleanedLines(const MQLineoLines& lines, const CGRect& frame, const CIImageRef& fadeMask,
                            const MQLineoSettingsV3& style, const MQLineoFrameControls& controls, double filterScale,
                            double* lineBoost = nullptr);
    /// The style's accent marks, drawn from the tone source, merged into `target`. `onePass`: the
    /// accent value made and merged in one pass (where the tone source covers the target).
    static CIImageRef accents(const CIImageRef& toneSource, const CIImageRef& target, const MQLineoSettingsV3& style,
                              double filterScale, const CIImageRef& toneLowerBlur, bool onePass);

    using MaskRange = std::optional<std::pair<double, double>>;
    /// The lines coloured and merged with the tone layer by their own light/dark mask (clamped to
    /// the tone layer's mask range), in the passes the schedule gives.
    static CIImageRef merge(const CIImageRef& lines, const CIImageRef& toneValue, const CIImageRef& layer,
                            const MaskRange& maskRange, const MQLineoSettingsV3& style,
                            const MQLineoMergePasses& passes = {});
    CIImageRef paper(const CIImageRef& drawing, const CGRect& frame, const MQLineoSettingsV3& style, double filterScale,
                     MQLineoTexturePlacement& placement);
    /// Whether the image's extent contains the other's.
    static bool covers(const CIImageRef& image, const CIImageRef& other) {
        return CGRectContainsRect(image->extent(), other->extent());
    }
    /// The style's paper texture placed for this frame, as paper lays it (the placement moves on
    /// once per call, as in paper); nullptr when the style has none or it is missing.
    CIImageRef placedPaperTexture(const CGRect& frame, const MQLineoSettingsV3& style, double filterScale,
                                  MQLineoTexturePlacement& placement);
    /// The placed paper texture laid over the drawing (overlay), within the frame.
    static CIImageRef paperOver(const CIImageRef& drawing, const CIImageRef& texture, const CGRect& frame);
    /// merge, then the placed paper texture laid over the drawing (paperOver), then the drawing
    /// laid on the paper colour (layOnPaper): in one pass when the passes say so (onePass and
    /// paperInPass), else step by step (the merge in the passes given). Without a texture, merge
    /// on the paper colour.
    static CIImageRef mergeOnTexturedPaper(const CIImageRef& lines, const CIImageRef& toneValue,
                                           const CIImageRef& layer, const MaskRange& maskRange,
                                           const MQLineoSettingsV3& style, const CIImageRef& texture,
                                           const CGRect& frame, const MQLineoMergePasses& passes);
    /// Covered by white where the tone blur is below `value` (Reveal and Cover); plain white for White.
    static CIImageRef transition(const CIImageRef& drawing, MQLineoTransition type, double value,
                                 const CIImageRef& toneLowerBlur);
    /// `onPaper`: the drawing already lies on the paper colour (merge with onPaper). The drawing is
    /// smoothed with `useAA` where the switches allow real-time smoothing.
    CIImageRef finalComposite(const CIImageRef& drawing, const MQLineoSettingsV3& style, bool useAA,
                              const MQLineoRenderSwitches& switches, bool onPaper = false);
    /// The drawing laid on the style's paper colour by its paper composite mode.
    static CIImageRef layOnPaper(const CIImageRef& drawing, const MQLineoSettingsV3& style);

    /// A bundle texture tiled over the plane, kept in `cache` and loaded again only when the
    /// name changes (nullptr when it is missing).
    static CIImageRef tiled(CIImageRef& cache, std::string& cachedName, const std::string& name);

    // What the stages keep, for the filter's getters.
    const std::shared_ptr<CIFilter>& colorize() const { return colorize_; }
    const std::string& colorizeColorMapName() const { return colorizeColorMapName_; }
    /// Size of the CPU work buffers (width rounded up to 16).
    CGSize workBufferSize() const { return specks_.size(); }
    /// Drops the buffers and placed images kept from frame to frame; the next frame makes them again.
    void releaseWorkBuffers();

private:
    /// Renders an image once into premultiplied pixels of `format` held by `slot`.
    CIImageRef bake(const CIImageRef& image, std::shared_ptr<std::vector<uint8_t>>& slot, CIFormat format);

    std::shared_ptr<CIContext> ciContext_;
    // compose
    CIImageRef fadeMask_;
    std::string lastFadeMaskName_;
    CIImageRef fadeMaskPlaced_;  // the fade mask as placed on the frame, rendered once per placement
    CGAffineTransform fadeMaskPlacement_{};
    // smooth
    std::shared_ptr<CIFilter> bilateral_;
    double bilateralRadius_ = -1;
    std::array<std::shared_ptr<std::vector<uint8_t>>, 2> smoothed_;  // the smoothed frame, alternating
    int currentSmoothedIndex_ = 0;
    // lineSource, finishTones, paper
    CIImageRef noise_, postTexture_, postPaperTexture_;
    std::string noiseName_, postTextureName_, postPaperTextureName_;
    // toneSource
    std::shared_ptr<CIFilter> colorize_;
    std::string colorizeColorMapName_;
    int colorizeSoftSteps_ = 0;  // how far the map's steps were softened (colorCubeFromBundle)
    /// `value`, held against `held` by `band` when it is of the same sequence and extent, rendered
    /// into `held` in `format`.
    CIImageRef hold(MQLineoStillHolds::Held& held, const CIImageRef& value, double band, const void* sequence,
                    CIFormat format);
    /// `value` rendered into `held` (its other slot) in `format`, as the sequence's.
    CIImageRef keep(MQLineoStillHolds::Held& held, const CIImageRef& value, const void* sequence, CIFormat format);
    /// Whether `held` holds an image of `sequence` with the extent of `value`.
    static bool follows(const MQLineoStillHolds::Held& held, const CIImageRef& value, const void* sequence);
    // removeSpecks
    speck::AlternatingBuffers specks_;
    // finalComposite
    std::shared_ptr<CIFilter> aa_;
};
