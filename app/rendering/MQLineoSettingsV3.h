#pragma once
// MQLineoSettingsV3: one drawing style. 67 parameters come from property-list
// files (a base file, then overlays whose keys win); filterScale and filterIcon
// are set at run time. The live filter reads a style through its getters.
//
// Reading is lenient: unknown keys are ignored, numbers pass through single
// precision, unknown mode names read as 0, bad colour strings as opaque black.
// Numbers outside a key's valid range (validRange) are clamped into it, with
// one log line naming the key and the file.

#include <Foundation/Plist.h>
#include <UIKit/UIColor.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class UIImage;

// The 67 file keys in reading order, with what each means:
//   X(kind, name, SetterName, default, range, meaning)
// Kinds: NUM (double, read as float), BOOL, INT (64-bit), STR, COLOR, and
// MODE_<table> (32-bit number from a name table). A range R(lo, hi) is what the
// renderer can take: a number read from a file outside it is clamped into it (the
// defaults stand as they are); R_NONE for keys without one. Radii are in pixels at
// the base resolution; cycles count frames.
// clang-format off
#define MQ_LINEO_SETTINGS_KEYS(X) \
    X(STR, filterName, FilterName, "", R_NONE, \
      "the style's name, as the strip shows it") \
    X(NUM, filterVersion, FilterVersion, 1, R(0, 100), \
      "the version of the style's file") \
    X(NUM, filterBaseResolution, FilterBaseResolution, 640, R(320, 4096), \
      "the frame's shorter side, in pixels, that every radius is measured at") \
    X(STR, filterIconSourceFileName, FilterIconSourceFileName, "", R_NONE, \
      "the picture the style's icon is drawn from") \
    X(BOOL, noiseReductionEnabled, NoiseReductionEnabled, true, R_NONE, \
      "small light and dark regions are removed from the lines") \
    X(NUM, noiseReductionFactorLt, NoiseReductionFactorLt, 0, R(0, 32), \
      "the side of the largest light region removed, at the base resolution") \
    X(NUM, noiseReductionFactorDk, NoiseReductionFactorDk, 0, R(0, 32), \
      "the side of the largest dark region removed, at the base resolution") \
    X(NUM, noiseReductionPreEnhanceAlpha, NoiseReductionPreEnhanceAlpha, 0, R(0, 64), \
      "the blur radius the line source is sharpened against") \
    X(NUM, noiseReductionPreEnhanceBeta, NoiseReductionPreEnhanceBeta, 0, R(0, 16), \
      "how strongly the line source is sharpened") \
    X(NUM, preLowLightGamma, PreLowLightGamma, 0.75, R(0, 4), \
      "how much darker the tones are drawn in low light") \
    X(MODE_PRE_ENHANCE, highFreqPreEnhanceMode, HighFreqPreEnhanceMode, 1, R_NONE, \
      "how the line source is sharpened") \
    X(NUM, highFreqBlurRadiusLower, HighFreqBlurRadiusLower, 0, R(0, 128), \
      "the smaller line blur's radius") \
    X(NUM, highFreqBlurRadiusUpper, HighFreqBlurRadiusUpper, 0, R(0.05, 128), \
      "the larger line blur's radius (at least 0.75 pixels)") \
    X(NUM, highFreqUnsharpMaskStrength, HighFreqUnsharpMaskStrength, 0, R(0, 1000), \
      "the weight of the line blurs' difference: more, more lines") \
    X(NUM, highFreqUnsharpMaskGain, HighFreqUnsharpMaskGain, 0, R(-100, 100), \
      "added to the larger line blur's weight: below 0 darker lines") \
    X(NUM, lowFreqBlurRadiusLower, LowFreqBlurRadiusLower, 0, R(0, 128), \
      "the smaller tone blur's radius") \
    X(NUM, lowFreqBlurRadiusUpper, LowFreqBlurRadiusUpper, 0, R(0, 128), \
      "the larger tone blur's radius") \
    X(NUM, lowFreqUnsharpMaskStrength, LowFreqUnsharpMaskStrength, 0, R(0, 100), \
      "the weight of the tone blurs' difference") \
    X(NUM, lowFreqUnsharpMaskGain, LowFreqUnsharpMaskGain, 0, R(-100, 100), \
      "added to the larger tone blur's weight: the tones' brightness") \
    X(NUM, lowFreqMidValue, LowFreqMidValue, 0, R(-1, 1), \
      "added to the tone and accent values") \
    X(MODE_BLOB_THRESHOLD, blobThresholdMode, BlobThresholdMode, 0, R_NONE, \
      "the tone mode that turns the tone value into the fill") \
    X(NUM, blobThresholdModeAlpha, BlobThresholdModeAlpha, 0, R(-100, 100), \
      "the tone mode's first knob (MQLineoToneModeKnobs)") \
    X(NUM, blobThresholdModeBeta, BlobThresholdModeBeta, 0, R(-100, 100), \
      "the tone mode's second knob") \
    X(NUM, blobThresholdModeGamma, BlobThresholdModeGamma, 0, R(-100, 100), \
      "the tone mode's third knob; the accent marks' scale in modes with accents") \
    X(NUM, blobThresholdModeDelta, BlobThresholdModeDelta, 0, R(-100, 100), \
      "the tone mode's fourth knob; the accent marks' threshold in modes with accents") \
    X(NUM, blobThresholdModeEpsilon, BlobThresholdModeEpsilon, 0, R(-100, 100), \
      "the accent marks' shift in modes with accents") \
    X(NUM, blobThresholdModeZeta, BlobThresholdModeZeta, 0, R(-100, 100), \
      "not read by the renderer") \
    X(NUM, blobThresholdModeEta, BlobThresholdModeEta, 0, R(-100, 100), \
      "not read by the renderer") \
    X(NUM, blobThresholdModeTheta, BlobThresholdModeTheta, 0, R(-100, 100), \
      "not read by the renderer") \
    X(STR, blobThresholdModeString1, BlobThresholdModeString1, "", R_NONE, \
      "not read by the renderer") \
    X(COLOR, colorBlobsA, ColorBlobsA, UIColor::colorWithRed(0, 0, 0, 1), R_NONE, \
      "the spot colour screened over the tones of the Levels and Spot modes") \
    X(COLOR, colorBlobsB, ColorBlobsB, UIColor::colorWithRed(0, 0, 0, 1), R_NONE, \
      "not read by the renderer") \
    X(COLOR, colorBlobsC, ColorBlobsC, UIColor::colorWithRed(0, 0, 0, 1), R_NONE, \
      "not read by the renderer") \
    X(COLOR, colorBlobsGround, ColorBlobsGround, UIColor::colorWithRed(1, 1, 1, 1), R_NONE, \
      "the ground the Levels tones are laid on") \
    X(COLOR, colorLinesA, ColorLinesA, UIColor::colorWithRed(0, 0, 0, 1), R_NONE, \
      "the line colour") \
    X(COLOR, colorLinesB, ColorLinesB, UIColor::colorWithRed(0, 0, 0, 1), R_NONE, \
      "not read by the renderer") \
    X(COLOR, colorLinesC, ColorLinesC, UIColor::colorWithRed(0, 0, 0, 1), R_NONE, \
      "not read by the renderer") \
    X(COLOR, colorPaper, ColorPaper, UIColor::colorWithWhite(0.975, 1), R_NONE, \
      "the paper colour the drawing is laid on") \
    X(MODE_PAPER_COMPOSITE, paperCompositeMode, PaperCompositeMode, 0, R_NONE, \
      "how the drawing is laid on the paper colour") \
    X(COLOR, compositionBackgroundColor, CompositionBackgroundColor, UIColor::colorWithWhite(0.5, 1), R_NONE, \
      "the colour around and behind the picture in the frame") \
    X(BOOL, compositionUseFrame, CompositionUseFrame, true, R_NONE, \
      "the picture fades out at the frame's border") \
    X(NUM, weightedResultHighFrequencyStrength, WeightedResultHighFrequencyStrength, 0, R(-100, 100), \
      "not read by the renderer") \
    X(NUM, weightedResultLowFrequencyStrength, WeightedResultLowFrequencyStrength, 0, R(-100, 100), \
      "not read by the renderer") \
    X(NUM, weightedResultHighAndLowFrequencyStrength, WeightedResultHighAndLowFrequencyStrength, 0, R(-100, 100), \
      "not read by the renderer") \
    X(NUM, weightedResultThreshold, WeightedResultThreshold, 0, R(0.001, 1), \
      "the tone threshold T of the threshold tone modes (darker is ink)") \
    X(BOOL, weightedResultUpscale, WeightedResultUpscale, false, R_NONE, \
      "not read by the renderer") \
    X(BOOL, weightedResultAntiAlias, WeightedResultAntiAlias, false, R_NONE, \
      "not read by the renderer") \
    X(BOOL, linesAddBlobbyTexture, LinesAddBlobbyTexture, false, R_NONE, \
      "a texture is laid into the line source, so lines break up") \
    X(STR, linesAddBlobbyTextureName, LinesAddBlobbyTextureName, "", R_NONE, \
      "that texture") \
    X(INT, linesAddBlobbyTextureCycle, LinesAddBlobbyTextureCycle, 1, R(1, 100000), \
      "frames the line texture holds still before it moves") \
    X(NUM, linesAddBlobbyTextureScale, LinesAddBlobbyTextureScale, 1, R(0.01, 100), \
      "the line texture's scale") \
    X(BOOL, linesTrimBorder, LinesTrimBorder, true, R_NONE, \
      "the picture's edge pixels are repeated past a smaller drawing's border") \
    X(BOOL, postBlobsAddTexture, PostBlobsAddTexture, false, R_NONE, \
      "a texture is laid over the tones") \
    X(STR, postBlobsAddTextureName, PostBlobsAddTextureName, "Textures/Copic Cool Gray C5 on Strathmore Marker Paper_1200dpi TILE v01_25%.png", R_NONE, \
      "that texture") \
    X(INT, postBlobsAddTextureCycle, PostBlobsAddTextureCycle, 1, R(1, 100000), \
      "frames the tone texture holds still before it moves") \
    X(STR, postBlobsColorizeMapName, PostBlobsColorizeMapName, "", R_NONE, \
      "the colour map of the colour tone modes (empty: the mode's own)") \
    X(BOOL, postBlobsRemoveAlpha, PostBlobsRemoveAlpha, false, R_NONE, \
      "the tones' faded border becomes white or black") \
    X(MODE_REMOVE_ALPHA, postBlobsRemoveAlphaMode, PostBlobsRemoveAlphaMode, 0, R_NONE, \
      "which, and whether it fades or cuts") \
    X(BOOL, postPaperAddTexture, PostPaperAddTexture, false, R_NONE, \
      "a paper texture is laid over the drawing") \
    X(STR, postPaperAddTextureName, PostPaperAddTextureName, "", R_NONE, \
      "that texture") \
    X(INT, postPaperAddTextureCycle, PostPaperAddTextureCycle, 1, R(1, 100000), \
      "frames the paper texture holds still before it moves") \
    X(NUM, accentMarksStrength, AccentMarksStrength, 1, R(0, 100), \
      "the weight of the accent blurs' difference") \
    X(NUM, accentMarksGain, AccentMarksGain, 0, R(-100, 100), \
      "added to the larger accent blur's weight") \
    X(NUM, accentMarksRadiusLower, AccentMarksRadiusLower, 0, R(0, 128), \
      "the smaller accent blur's radius (0: the sharpening radius)") \
    X(NUM, accentMarksRadiusUpper, AccentMarksRadiusUpper, 0, R(0, 128), \
      "the larger accent blur's radius (0: the smaller tone blur)") \
    X(BOOL, accentMarks, AccentMarks, false, R_NONE, \
      "accent marks are drawn") \
    X(MODE_ACCENT_APPLY, accentMarksApplyMode, AccentMarksApplyMode, 0, R_NONE, \
      "whether accents go with the lines or over the merged drawing")
// clang-format on

// Property types of the kinds.
#define MQ_LINEO_TYPE_NUM double
#define MQ_LINEO_TYPE_BOOL bool
#define MQ_LINEO_TYPE_INT int64_t
#define MQ_LINEO_TYPE_STR std::string
#define MQ_LINEO_TYPE_COLOR UIColorRef
#define MQ_LINEO_TYPE_MODE_PRE_ENHANCE int32_t
#define MQ_LINEO_TYPE_MODE_BLOB_THRESHOLD int32_t
#define MQ_LINEO_TYPE_MODE_PAPER_COMPOSITE int32_t
#define MQ_LINEO_TYPE_MODE_REMOVE_ALPHA int32_t
#define MQ_LINEO_TYPE_MODE_ACCENT_APPLY int32_t

class MQLineoSettingsV3;
using MQLineoSettingsV3Ref = std::shared_ptr<MQLineoSettingsV3>;

class MQLineoSettingsV3 {
public:
    /// Every property at its default; filterScale 1, no icon.
    MQLineoSettingsV3();
    static MQLineoSettingsV3Ref make() { return std::make_shared<MQLineoSettingsV3>(); }
    /// Defaults, then the keys of the main bundle's plist of that name ("Settings/Default/Comics.plist";
    /// the extension may be left out). A missing file leaves the defaults.
    static MQLineoSettingsV3Ref initWithSettingsFile(const std::string& name);
    /// The path of a bundle plist named as above; "" when missing.
    static std::string pathForSettingsFile(const std::string& name);

    /// Applies the dictionary's known keys; absent keys keep their values (overlays).
    /// `source` names the file in the log line of a clamped value.
    void fromDictionary(const Plist& dictionary, const std::string& source = "");
    /// The valid range of a numeric key; {lo, hi} = {0, 0} and false for others.
    static bool validRange(const std::string& key, double& lo, double& hi);
    /// One key of the table: its name, range (when it has one) and meaning.
    struct Key {
        const char* name;
        bool hasRange;
        double lo, hi;
        const char* meaning;
    };
    /// The table's keys in reading order.
    static const std::vector<Key>& keys();
    /// What the generic knobs α … δ and the threshold T mean in a tone mode ("" where the
    /// mode does not read one).
    struct ToneModeKnobs {
        const char *alpha, *beta, *gamma, *delta, *threshold;
    };
    static ToneModeKnobs toneModeKnobs(int32_t blobThresholdMode);
    /// All 67 keys (colours in colorToString's form, modes by name).
    Plist toDictionary() const;
    /// Always false: styles are compared by name where it matters.
    bool isEqualToSettings(const MQLineoSettingsV3Ref&) const { return false; }

    /// "#RRGGBB", "#RRGGBBAA", or one to four numbers separated by ';' or ','
    /// (g; g,a; r,g,b; r,g,b,a).
    /// A malformed hex or an empty string gives opaque black.
    static UIColorRef colorFromString(const std::string& text);
    /// "%f;%f;%f;%f" of red, green, blue, alpha: the numbers form colorFromString reads.
    static std::string colorToString(const UIColorRef& color);

    /// The 67 file keys in reading order.
    static const std::vector<std::string>& keyNames();

#define MQ_LINEO_DECLARE(kind, name, Setter, ...)                \
    const MQ_LINEO_TYPE_##kind& name() const { return name##_; } \
    void set##Setter(MQ_LINEO_TYPE_##kind value) { name##_ = std::move(value); }
    MQ_LINEO_SETTINGS_KEYS(MQ_LINEO_DECLARE)
#undef MQ_LINEO_DECLARE

    double filterScale() const { return filterScale_; }
    void setFilterScale(double v) { filterScale_ = v; }
    const std::shared_ptr<UIImage>& filterIcon() const { return filterIcon_; }
    void setFilterIcon(std::shared_ptr<UIImage> icon) { filterIcon_ = std::move(icon); }

    // Mode tables: name → number, number → name, numbers in order.
    using StringsToValues = std::map<std::string, int32_t>;
    using ValuesToStrings = std::map<int32_t, std::string>;
    static const StringsToValues& kMQLineoBlobThresholdModeStringsToValues();
    static const ValuesToStrings& kMQLineoBlobThresholdModeValuesToStrings();
    static const std::vector<int32_t>& kMQLineoBlobThresholdModeValues();
    static const StringsToValues& kMQLineoPreEnhanceModeStringsToValues();
    static const ValuesToStrings& kMQLineoPreEnhanceModeValuesToStrings();
    static const std::vector<int32_t>& kMQLineoPreEnhanceModeValues();
    static const StringsToValues& kMQLineoAccentApplyModeStringsToValues();
    static const ValuesToStrings& kMQLineoAccentApplyModeValuesToStrings();
    static const std::vector<int32_t>& kMQLineoAccentApplyModeValues();
    static const StringsToValues& kMQLineoPaperCompositeModeStringsToValues();
    static const ValuesToStrings& kMQLineoPaperCompositeModeValuesToStrings();
    static const std::vector<int32_t>& kMQLineoPaperCompositeModeValues();
    static const StringsToValues& kMQLineoPostBlobsRemoveAlphaModeStringsToValues();
    static const ValuesToStrings& kMQLineoPostBlobsRemoveAlphaModeValuesToStrings();
    static const std::vector<int32_t>& kMQLineoPostBlobsRemoveAlphaModeValues();

private:
#define MQ_LINEO_MEMBER(kind, name, Setter, def, ...) MQ_LINEO_TYPE_##kind name##_ = def;
    MQ_LINEO_SETTINGS_KEYS(MQ_LINEO_MEMBER)
#undef MQ_LINEO_MEMBER
    double filterScale_ = 1;
    std::shared_ptr<UIImage> filterIcon_;
};

// The mode tables: X(name, number), the name being the part after the table's prefix
// ("kMQLineoBlobThresholdMode" + "Flat07" is 16). Styles name modes; the renderer
// branches on the enumerators below, both made from these lists.
// clang-format off
#define MQ_LINEO_BLOB_THRESHOLD_MODES(X) \
    X(BW, 0) X(Levels, 1) X(SmoothLevels, 2) X(Halftone1, 3) X(ColorRGB, 4) X(ColorCMY, 5) X(Outline, 6) \
    X(Spot1, 7) X(Spot2, 8) X(Spot3, 9) \
    X(Flat01, 10) X(Flat02, 11) X(Flat03, 12) X(Flat04, 13) X(Flat05, 14) X(Flat06, 15) X(Flat07, 16) \
    X(Flat08, 17) X(Flat09, 18) X(Flat10, 19) X(Flat11, 20) X(Flat12, 21) X(Flat13, 22) X(Flat14, 23) \
    X(Flat15, 24) X(Flat16, 25) X(Flat17, 26) X(Flat18, 27) X(Flat19, 28) \
    X(Illustration01, 29) X(Illustration02, 30) X(Illustration03, 31) X(Illustration04, 32) X(Illustration05, 33) \
    X(Illustration06, 34) X(Illustration07, 35) X(Illustration08, 36) X(Illustration09, 37) X(Illustration10, 38) \
    X(Illustration11, 39) X(Illustration12, 40) X(Illustration13, 41) X(Illustration14, 42) X(Illustration15, 43) \
    X(Illustration16, 44) X(Illustration17, 45) X(Illustration18, 46) X(Illustration19, 47) X(Illustration20, 48) \
    X(Comics01, 49) X(Comics02, 50) X(Comics03, 51) X(Comics04, 52) X(Comics05, 53) X(Comics06, 54) X(Comics07, 55) \
    X(Comics08, 56) X(Comics09, 57) X(Comics10, 58) X(Comics11, 59) X(Comics12, 60) X(Comics13, 61) X(Comics14, 62) \
    X(Comics15, 63) X(Comics16, 64) X(Comics17, 65) X(Comics18, 66) X(Comics19, 67) X(Comics20, 68) \
    X(RAW, 69)
// clang-format on
#define MQ_LINEO_PRE_ENHANCE_MODES(X) \
    X(None, 0) X(UnsharpMask, 1) X(UnsharpMaskManual, 2) X(BilateralBlur, 3) X(Hybrid, 4) X(Default, 5)
#define MQ_LINEO_ACCENT_APPLY_MODES(X) X(WithLines, 0) X(WithBlobs, 1) X(Custom, 2)
#define MQ_LINEO_PAPER_COMPOSITE_MODES(X) X(Multiply, 0) X(Screen, 1) X(Overlay, 2)
#define MQ_LINEO_REMOVE_ALPHA_MODES(X) X(FadeWhite, 0) X(HardWhite, 1) X(FadeBlack, 2) X(HardBlack, 3)

#define MQ_LINEO_ENUMERATOR(prefix, name, value) prefix##name = value,
#define MQ_LINEO_BLOB_THRESHOLD_ENUMERATOR(name, value) MQ_LINEO_ENUMERATOR(kMQLineoBlobThresholdMode, name, value)
#define MQ_LINEO_PRE_ENHANCE_ENUMERATOR(name, value) MQ_LINEO_ENUMERATOR(kMQLineoPreEnhanceMode, name, value)
#define MQ_LINEO_ACCENT_APPLY_ENUMERATOR(name, value) MQ_LINEO_ENUMERATOR(kMQLineoAccentApplyMode, name, value)
#define MQ_LINEO_PAPER_COMPOSITE_ENUMERATOR(name, value) MQ_LINEO_ENUMERATOR(kMQLineoPaperCompositeMode, name, value)
#define MQ_LINEO_REMOVE_ALPHA_ENUMERATOR(name, value) MQ_LINEO_ENUMERATOR(kMQLineoPostBlobsRemoveAlphaMode, name, value)
enum MQLineoBlobThresholdMode : int32_t { MQ_LINEO_BLOB_THRESHOLD_MODES(MQ_LINEO_BLOB_THRESHOLD_ENUMERATOR) };
enum MQLineoPreEnhanceMode : int32_t { MQ_LINEO_PRE_ENHANCE_MODES(MQ_LINEO_PRE_ENHANCE_ENUMERATOR) };
enum MQLineoAccentApplyMode : int32_t { MQ_LINEO_ACCENT_APPLY_MODES(MQ_LINEO_ACCENT_APPLY_ENUMERATOR) };
enum MQLineoPaperCompositeMode : int32_t { MQ_LINEO_PAPER_COMPOSITE_MODES(MQ_LINEO_PAPER_COMPOSITE_ENUMERATOR) };
enum MQLineoPostBlobsRemoveAlphaMode : int32_t { MQ_LINEO_REMOVE_ALPHA_MODES(MQ_LINEO_REMOVE_ALPHA_ENUMERATOR) };
#undef MQ_LINEO_BLOB_THRESHOLD_ENUMERATOR
#undef MQ_LINEO_PRE_ENHANCE_ENUMERATOR
#undef MQ_LINEO_ACCENT_APPLY_ENUMERATOR
#undef MQ_LINEO_PAPER_COMPOSITE_ENUMERATOR
#undef MQ_LINEO_REMOVE_ALPHA_ENUMERATOR
#undef MQ_LINEO_ENUMERATOR
