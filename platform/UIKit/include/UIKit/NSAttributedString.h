#pragma once
// Attributed text: a string with runs of attributes (font, colours, kerning,
// paragraph style with line height and alignment, underline). Ranges count
// UTF-16 code units, as on the platform.

#include <Foundation/NSObjCRuntime.h>
#include <Foundation/NSRange.h>
#include <CoreGraphics/CGGeometry.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class UIFont;
class UIColor;

// NSRange and NSMakeRange: the one Foundation definition.

enum NSTextAlignment {
    NSTextAlignmentLeft = 0,
    NSTextAlignmentCenter = 1,
    NSTextAlignmentRight = 2,
    NSTextAlignmentJustified = 3,
    NSTextAlignmentNatural = 4,
};

enum NSLineBreakMode {
    NSLineBreakByWordWrapping = 0,
    NSLineBreakByCharWrapping,
    NSLineBreakByClipping,
    NSLineBreakByTruncatingHead,
    NSLineBreakByTruncatingTail,
    NSLineBreakByTruncatingMiddle,
};

enum NSUnderlineStyle {
    NSUnderlineStyleNone = 0,
    NSUnderlineStyleSingle = 1,
    NSUnderlineStyleThick = 2,
    NSUnderlineStyleDouble = 9
};

class NSParagraphStyle {
public:
    static std::shared_ptr<NSParagraphStyle> defaultParagraphStyle() { return std::make_shared<NSParagraphStyle>(); }
    NSTextAlignment alignment = NSTextAlignmentNatural;
    NSLineBreakMode lineBreakMode = NSLineBreakByWordWrapping;
    CGFloat lineSpacing = 0;
    CGFloat paragraphSpacing = 0;
    CGFloat minimumLineHeight = 0;
    CGFloat maximumLineHeight = 0;
    CGFloat lineHeightMultiple = 0;
    CGFloat firstLineHeadIndent = 0, headIndent = 0;
};
using NSMutableParagraphStyle = NSParagraphStyle;

/// The attributes of a run (the platform's attribute dictionary; unset
/// members mean "not present").
struct NSTextAttributes {
    std::shared_ptr<UIFont> font;
    std::shared_ptr<UIColor> foregroundColor;
    std::shared_ptr<UIColor> backgroundColor;
    std::optional<CGFloat> kern;
    std::shared_ptr<NSParagraphStyle> paragraphStyle;
    std::optional<int> underlineStyle;
    std::shared_ptr<UIColor> strokeColor;
    std::optional<CGFloat> strokeWidth;
    std::optional<CGFloat> baselineOffset;
    /// Copies every member that `other` sets.
    void merge(const NSTextAttributes& other);
    static NSTextAttributes with(std::shared_ptr<UIFont> font, std::shared_ptr<UIColor> color = nullptr) {
        NSTextAttributes a;
        a.font = std::move(font);
        a.foregroundColor = std::move(color);
        return a;
    }
};

/// UTF-16 length of a UTF-8 string.
size_t NSStringLength(const std::string& utf8);

class NSAttributedString {
public:
    struct Run {
        NSRange range;
        NSTextAttributes attributes;
    };
    NSAttributedString() = default;
    explicit NSAttributedString(std::string text, NSTextAttributes attributes = {});
    const std::string& string() const { return text_; }
    size_t length() const { return length_; }
    const std::vector<Run>& runs() const { return runs_; }
    NSTextAttributes attributesAtIndex(size_t index, NSRange* effectiveRange = nullptr) const;
    std::shared_ptr<NSAttributedString> attributedSubstringFromRange(NSRange range) const;
    /// The size of the text laid out in one line, or wrapped to `size.width`.
    CGSize size() const;
    CGRect boundingRectWithSize(CGSize size) const;
    bool operator==(const NSAttributedString& o) const { return text_ == o.text_ && length_ == o.length_; }

protected:
    std::string text_;
    size_t length_ = 0;
    std::vector<Run> runs_;
};
using NSAttributedStringRef = std::shared_ptr<NSAttributedString>;

class NSMutableAttributedString : public NSAttributedString {
public:
    using NSAttributedString::NSAttributedString;
    explicit NSMutableAttributedString(const NSAttributedString& s) : NSAttributedString(s) {}
    /// Adds (merges) attributes over a range; out-of-range parts are clipped.
    void addAttributes(const NSTextAttributes& attributes, NSRange range);
    void setAttributes(const NSTextAttributes& attributes, NSRange range);
    void appendAttributedString(const NSAttributedString& other);
    void appendString(const std::string& text, const NSTextAttributes& attributes = {});
    void replaceCharactersInRange(NSRange range, const std::string& text);

private:
    void apply(const NSTextAttributes& attributes, NSRange range, bool replace);
};

/// NSString's measuring and drawing with attributes.
CGSize NSStringSizeWithAttributes(const std::string& text, const NSTextAttributes& attributes);
CGRect NSStringBoundingRectWithSize(const std::string& text, CGSize size, const NSTextAttributes& attributes);
/// Draws into UIGraphicsGetCurrentContext().
void NSStringDrawInRect(const std::string& text, CGRect rect, const NSTextAttributes& attributes);
void NSStringDrawAtPoint(const std::string& text, CGPoint point, const NSTextAttributes& attributes);
void NSAttributedStringDrawInRect(const NSAttributedString& text, CGRect rect);
