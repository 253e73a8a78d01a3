#pragma once
// MQLineoSettingsV3: one drawing style. 67 parameters come from property-list
// files (a base file, then overlays whose keys win): the version-3 column of
// MQLineoSettingsTable.h, read by the one reader of MQLineoSettingsFile.h.
// filterScale and filterIcon are set at run time. The live filter reads a style
// through its getters.
//
// Reading is lenient: unknown keys are ignored, numbers pass through single
// precision, texts take numbers as their text, unknown mode names read as 0, bad
// colour strings as opaque black and a colour that is not text leaves the colour
// as it was. Numbers outside a key's valid range (validRange) are clamped into it,
// with one log line naming the key and the file. A missing file is logged and
// leaves the defaults.

#include "MQLineoSettingsFile.h"

#include <Foundation/Plist.h>
#include <UIKit/UIColor.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

class UIImage;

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

class MQLineoSettingsV3;
using MQLineoSettingsV3Ref = std::shared_ptr<MQLineoSettingsV3>;

class MQLineoSettingsV3 : public lineo_settings::FileStyle<MQLineoSettingsV3> {
public:
    /// Every property at its default; filterScale 1, no icon.
    MQLineoSettingsV3() = default;
    /// The path of a bundle plist named as initWithSettingsFile takes it
    /// ("Settings/Default/Comics.plist"; the extension may be left out); "" when missing.
    static std::string pathForSettingsFile(const std::string& name);

    /// The 67 file keys: each key's name, range (when it has one) and meaning, in reading order.
    static std::span<const lineo_settings::Key<MQLineoSettingsV3>> keys();
    /// What the generic knobs α … δ and the threshold T mean in a tone mode ("" where the
    /// mode does not read one).
    struct ToneModeKnobs {
        const char *alpha, *beta, *gamma, *delta, *threshold;
    };
    static ToneModeKnobs toneModeKnobs(MQLineoBlobThresholdMode blobThresholdMode);

    /// "#RRGGBB", "#RRGGBBAA", or one to four numbers separated by ';' or ','
    /// (g; g,a; r,g,b; r,g,b,a).
    /// A malformed hex or an empty string gives opaque black.
    static UIColorRef colorFromString(const std::string& text);
    /// "%f;%f;%f;%f" of red, green, blue, alpha: the numbers form colorFromString reads.
    static std::string colorToString(const UIColorRef& color);

    static constexpr lineo_settings::ModeName kBlobModeNames[] = {
        MQ_LINEO_BLOB_THRESHOLD_MODES(MQ_LINEO_FILE_MODE_ROW)};
    static constexpr lineo_settings::ModeName kPreModeNames[] = {MQ_LINEO_PRE_ENHANCE_MODES(MQ_LINEO_FILE_MODE_ROW)};
    static constexpr int32_t kBlobModeUnknown = 0, kPreModeUnknown = 0;

    /// How this version reads and writes where it differs from the earlier ones: a text
    /// takes a number as its text, a colour that is not text is ignored, the tables of the
    /// paper, alpha and accent modes, and a mode code no table row has is written as a number.
    struct Kinds : lineo_settings::Kinds<MQLineoSettingsV3> {
        static std::string readSTR(const Plist& v) { return v.stringValue(); }
        static std::optional<UIColorRef> readCOLOR(const Plist& v);
        static int32_t readMODE_PAPER(const Plist& v);
        static int32_t readMODE_ALPHA(const Plist& v);
        static int32_t readMODE_ACCENT(const Plist& v);
        static std::optional<Plist> writeMODE_BLOB(int32_t v);
        static std::optional<Plist> writeMODE_PRE(int32_t v);
        static std::optional<Plist> writeMODE_PAPER(int32_t v);
        static std::optional<Plist> writeMODE_ALPHA(int32_t v);
        static std::optional<Plist> writeMODE_ACCENT(int32_t v);
    };

    MQ_LINEO_V3_KEYS(MQ_LINEO_FILE_ACCESSORS)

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
    MQ_LINEO_V3_KEYS(MQ_LINEO_FILE_MEMBER)
    std::shared_ptr<UIImage> filterIcon_;
};
