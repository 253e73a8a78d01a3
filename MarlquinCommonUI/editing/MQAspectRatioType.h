#pragma once
// The twelve crop aspect ratios of an editor, with their titles, numeric
// ratios (width over height) and portrait, opposite and landscape forms.

#include <CoreGraphics/CGGeometry.h>

#include <optional>
#include <string>
#include <vector>

class MQAspectRatioType {
public:
    enum Value {
        original,
        aspect9to16,
        aspect16to9,
        aspect1to1,
        aspect5to4,
        aspect4to5,
        aspect4to3,
        aspect3to4,
        aspect2to1,
        aspect1to2,
        aspect235to100,
        aspect100to235,
    };
    constexpr MQAspectRatioType(Value v) : value_(v) {}
    constexpr operator Value() const { return value_; }

    /// The case's name.
    std::string rawValue() const;
    static std::optional<MQAspectRatioType> fromRawValue(const std::string& raw);
    std::string title() const;
    /// Width over height; 1 for `original`, whose proportions are the picture's own.
    CGFloat ratio() const;
    MQAspectRatioType portrait() const;
    MQAspectRatioType opposite() const;
    MQAspectRatioType landscape() const;
    /// The framework's text for `original`; the title for the others.
    std::string localizedTitle() const;
    /// The case of a title (or of the localised title of `original`); exact comparison.
    static std::optional<MQAspectRatioType> getTypeFrom(const std::string& title);
    static std::vector<MQAspectRatioType> allCases();
    static std::vector<MQAspectRatioType> allAvailableRatios() { return allCases(); }
    static std::vector<MQAspectRatioType> allPortrait();
    static std::vector<MQAspectRatioType> allLandscape();

private:
    Value value_;
};
