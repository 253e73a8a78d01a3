#pragma once
// The shared look vocabulary: a style record of optional values (and its
// object form), the framework's named colours, corner shapes, gradient anchor
// points, and two small conversions (a grey Core Image colour, an image
// orientation as an image-file orientation).

#include <CoreGraphics/CGGeometry.h>
#include <ImageIO/CGImageProperties.h>
#include <UIKit/UIFont.h>
#include <UIKit/UIImage.h>
#include <UIKit/UIImageSymbolConfiguration.h>

#include <any>
#include <memory>
#include <optional>

class UIColor;
class UIFont;
class CIColor;

/// A corner shape; the first two carry a radius in points.
class CornerType {
public:
    enum class Kind { cornerRadius, squircleRadius, circle, square, squircle };

    static CornerType cornerRadius(CGFloat r) { return CornerType(Kind::cornerRadius, r); }
    static CornerType squircleRadius(CGFloat r) { return CornerType(Kind::squircleRadius, r); }
    static CornerType circle() { return CornerType(Kind::circle); }
    static CornerType square() { return CornerType(Kind::square); }
    static CornerType squircle() { return CornerType(Kind::squircle); }

    Kind kind() const { return kind_; }
    CGFloat radius() const { return radius_; }
    bool operator==(const CornerType& o) const { return kind_ == o.kind_ && radius_ == o.radius_; }

private:
    explicit CornerType(Kind kind, CGFloat radius = 0) : kind_(kind), radius_(radius) {}
    Kind kind_;
    CGFloat radius_;
};

/// A style says only what it changes: every field is absent until set.
struct MQViewStyle {
    std::shared_ptr<UIColor> foregroundColor;
    std::shared_ptr<UIColor> foregroundColorDark;
    std::shared_ptr<UIColor> backgroundColor;
    /// Any object; callers use it only when it holds a colour.
    std::any backgroundColorDark;
    std::shared_ptr<UIColor> borderColor;
    std::optional<CGFloat> borderWidth;
    std::optional<UIImageSymbolWeight> imageWeight;
    std::optional<UIFontWeight> fontWeight;
    std::shared_ptr<UIFont> font;
    std::optional<CornerType> cornerType;
    std::optional<CGFloat> height;
    std::optional<CGFloat> width;
    std::optional<CGFloat> padding;
};

/// The object form for callers that cannot build a record: every value is an
/// object of any class; a reader takes one only when it has the field's type.
struct MQViewStyleObjC {
    std::any foregroundColor, foregroundColorDark, backgroundColor, backgroundColorDark, borderColor, borderWidth,
        imageWeight, fontWeight, font, cornerType, height, width, padding;

    /// The value when the object holds a T (colours as shared UIColor, numbers as CGFloat).
    template <typename T>
    static std::optional<T> value(const std::any& object) {
        if (const T* v = std::any_cast<T>(&object)) return *v;
        return std::nullopt;
    }
};

/// The framework's named colours from its bundle's asset catalogue, looked up
/// once; a missing name gives no colour.
struct MQColors {
    static std::shared_ptr<UIColor> brand();
    static std::shared_ptr<UIColor> settingsBG();
    struct Button {
        static std::shared_ptr<UIColor> transparency01();
    };
};

/// The eight anchor points of a linear gradient (raw values 0-7).
class MQGradientPointLocation {
public:
    enum Value { left = 0, top = 1, right = 2, bottom = 3, topLeft = 4, topRight = 5, bottomLeft = 6, bottomRight = 7 };

    constexpr MQGradientPointLocation(Value value) : value_(value) {}
    constexpr operator Value() const { return value_; }
    long rawValue() const { return long(value_); }
    static std::optional<MQGradientPointLocation> fromRawValue(long raw);
    /// The point of the unit square.
    CGPoint point() const;

private:
    Value value_;
};

/// A Core Image colour whose red, green and blue all equal white.
CIColor MQCIColorWithWhite(CGFloat white, CGFloat alpha);
/// An image orientation as the image-file (EXIF) orientation; up for any other value.
CGImagePropertyOrientation MQCGImagePropertyOrientation(UIImageOrientation orientation);
