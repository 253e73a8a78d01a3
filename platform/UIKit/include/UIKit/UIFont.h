#pragma once
// Fonts. The system font and the named fonts the app uses map to installed
// fonts of the same character, by family and weight: Inter (ultralight to
// black) for the system font, Helvetica Neue and Avenir; Liberation Sans for
// Helvetica and Arial (same metrics); League Spartan (extra light to black)
// for Futura and Josefin Sans (geometric); Liberation Mono and Serif. Text is
// laid out and drawn with Pango, measured exactly as wide as it is drawn at
// any scale.

#include <CoreGraphics/CGGeometry.h>

#include <memory>
#include <string>
#include <vector>

using UIFontWeight = CGFloat;
inline constexpr UIFontWeight UIFontWeightUltraLight = -0.8;
inline constexpr UIFontWeight UIFontWeightThin = -0.6;
inline constexpr UIFontWeight UIFontWeightLight = -0.4;
inline constexpr UIFontWeight UIFontWeightRegular = 0;
inline constexpr UIFontWeight UIFontWeightMedium = 0.23;
inline constexpr UIFontWeight UIFontWeightSemibold = 0.3;
inline constexpr UIFontWeight UIFontWeightBold = 0.4;
inline constexpr UIFontWeight UIFontWeightHeavy = 0.56;
inline constexpr UIFontWeight UIFontWeightBlack = 0.62;

using UIFontTextStyle = std::string;
extern const UIFontTextStyle UIFontTextStyleLargeTitle, UIFontTextStyleTitle1, UIFontTextStyleTitle2,
    UIFontTextStyleTitle3, UIFontTextStyleHeadline, UIFontTextStyleSubheadline, UIFontTextStyleBody,
    UIFontTextStyleCallout, UIFontTextStyleFootnote, UIFontTextStyleCaption1, UIFontTextStyleCaption2;

class UIFont;
using UIFontRef = std::shared_ptr<UIFont>;

class UIFont {
public:
    static UIFontRef systemFontOfSize(CGFloat size, UIFontWeight weight = UIFontWeightRegular);
    static UIFontRef boldSystemFontOfSize(CGFloat size);
    static UIFontRef italicSystemFontOfSize(CGFloat size);
    static UIFontRef monospacedDigitSystemFontOfSize(CGFloat size, UIFontWeight weight);
    static UIFontRef monospacedSystemFontOfSize(CGFloat size, UIFontWeight weight);
    /// nullptr for a name no installed font stands in for.
    static UIFontRef fontWithName(const std::string& name, CGFloat size);
    static UIFontRef preferredFontForTextStyle(const UIFontTextStyle& style);
    static CGFloat systemFontSize() { return 17; }
    static CGFloat labelFontSize() { return 17; }
    static CGFloat buttonFontSize() { return 18; }
    static std::vector<std::string> familyNames();

    const std::string& fontName() const { return name_; }
    const std::string& familyName() const { return family_; }
    CGFloat pointSize() const { return size_; }
    UIFontWeight weight() const { return weight_; }
    bool isItalic() const { return italic_; }
    UIFontRef fontWithSize(CGFloat size) const;
    CGFloat ascender() const;
    CGFloat descender() const;  // negative
    CGFloat lineHeight() const;
    CGFloat capHeight() const { return size_ * 0.7; }
    CGFloat xHeight() const { return size_ * 0.52; }
    bool operator==(const UIFont& o) const {
        return name_ == o.name_ && size_ == o.size_ && weight_ == o.weight_ && italic_ == o.italic_;
    }

    /// The installed family and weight that draw the font ("Inter 600" form).
    std::string pangoDescription() const;
    /// The installed family drawing this font.
    const std::string& installedFamily() const { return installed_; }

    UIFont(std::string name, std::string family, std::string installed, CGFloat size, UIFontWeight weight, bool italic,
           bool monospace = false)
        : name_(std::move(name)),
          family_(std::move(family)),
          installed_(std::move(installed)),
          size_(size),
          weight_(weight),
          italic_(italic),
          mono_(monospace) {}

private:
    std::string name_, family_, installed_;
    CGFloat size_;
    UIFontWeight weight_;
    bool italic_, mono_;
};
