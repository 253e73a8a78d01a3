/*
 * Answers questions about crop ratios from one constant table indexed by enum value: the accessors
 * read a field of their row, while the two lookups from text walk the cases in enum order and
 * compare strings exactly. Text that matches no case gives an empty optional. Only the text for
 * `original` goes through the framework bundle.
 */
#include "MQAspectRatioType.h"

#include "MQStringHelper.h"
#include "MQFrameworkBundle.h"

namespace {

struct Row {
    const char* raw;
    const char* title;
    CGFloat ratio;
    MQAspectRatioType::Value portrait, opposite, landscape;
};

using T = MQAspectRatioType;
// Rows must stand in the order of MQAspectRatioType::Value, because `row` uses the value as the
// index; two swapped rows would still compile but return each other's data. For 9:16 `opposite` is
// the landscape form, for 16:9 the portrait form.
const Row kRows[] = {
    {"original", "Original", 1.0, T::original, T::original, T::original},
    {"aspect9to16", "9:16", 0.5625, T::aspect9to16, T::aspect16to9, T::aspect16to9},
    {"aspect16to9", "16:9", 16.0 / 9.0, T::aspect9to16, T::aspect9to16, T::aspect16to9},
    {"aspect1to1", "1:1", 1.0, T::aspect1to1, T::aspect1to1, T::aspect1to1},
    {"aspect5to4", "5:4", 1.25, T::aspect4to5, T::aspect4to5, T::aspect5to4},
    {"aspect4to5", "4:5", 0.8, T::aspect4to5, T::aspect5to4, T::aspect5to4},
    {"aspect4to3", "4:3", 4.0 / 3.0, T::aspect3to4, T::aspect3to4, T::aspect4to3},
    {"aspect3to4", "3:4", 0.75, T::aspect3to4, T::aspect4to3, T::aspect4to3},
    {"aspect2to1", "2:1", 2.0, T::aspect1to2, T::aspect1to2, T::aspect2to1},
    {"aspect1to2", "1:2", 0.5, T::aspect1to2, T::aspect2to1, T::aspect2to1},
    {"aspect235to100", "2.35:1", 2.35, T::aspect100to235, T::aspect100to235, T::aspect235to100},
    {"aspect100to235", "1:2.35", 1.0 / 2.35, T::aspect100to235, T::aspect235to100, T::aspect235to100},
};

// There is no range check, so the value has to be one of the enumerators.
const Row& row(MQAspectRatioType t) { return kRows[int(MQAspectRatioType::Value(t))]; }

}  // namespace

std::string MQAspectRatioType::rawValue() const { return row(*this).raw; }

std::optional<MQAspectRatioType> MQAspectRatioType::fromRawValue(const std::string& raw) {
    for (MQAspectRatioType t : allCases())
        if (t.rawValue() == raw) return t;
    return std::nullopt;
}

std::string MQAspectRatioType::title() const { return row(*this).title; }
CGFloat MQAspectRatioType::ratio() const { return row(*this).ratio; }
MQAspectRatioType MQAspectRatioType::portrait() const { return row(*this).portrait; }
MQAspectRatioType MQAspectRatioType::opposite() const { return row(*this).opposite; }
MQAspectRatioType MQAspectRatioType::landscape() const { return row(*this).landscape; }

std::string MQAspectRatioType::localizedTitle() const {
    if (value_ == original)
        return MQString::localized("Editor_Crop_Aspect_Ratio_Original", MQFrameworkBundle::bundle());
    return title();
}

std::optional<MQAspectRatioType> MQAspectRatioType::getTypeFrom(const std::string& title) {
    // Both spellings are accepted, so the results of title() and localizedTitle() each convert
    // back to `original`.
    if (title == "Original" || title == MQAspectRatioType(original).localizedTitle())
        return MQAspectRatioType(original);
    for (MQAspectRatioType t : allCases())
        if (t != original && t.title() == title) return t;
    return std::nullopt;
}

std::vector<MQAspectRatioType> MQAspectRatioType::allCases() {
    std::vector<MQAspectRatioType> all;
    // The last enumerator is the limit. A case added after aspect100to235 must move it, or both
    // text lookups would miss that case.
    for (int i = 0; i <= int(aspect100to235); ++i) all.emplace_back(Value(i));
    return all;
}

std::vector<MQAspectRatioType> MQAspectRatioType::allPortrait() {
    // Holds the cases that are their own portrait() form, in step with allLandscape(): index 3 is
    // 4:5 here and 5:4 there.
    return {original, aspect9to16, aspect1to1, aspect4to5, aspect3to4, aspect1to2, aspect100to235};
}

std::vector<MQAspectRatioType> MQAspectRatioType::allLandscape() {
    return {original, aspect16to9, aspect1to1, aspect5to4, aspect4to3, aspect2to1, aspect235to100};
}
