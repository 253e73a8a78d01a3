#pragma once
// Colours and fonts shared by the sharing screen's views.

#include <UIKit/UIColor.h>
#include <UIKit/UIFont.h>

#include <string>

namespace sharingstyle {

/// The accent orange of the progress views and marks.
inline UIColorRef accentColor() { return UIColor::colorWithRed(232 / 255.0, 87 / 255.0, 36 / 255.0, 1); }
/// The dark grey of the panels' text and edges.
inline UIColorRef darkColor() { return UIColor::colorWithRed(41 / 255.0, 43 / 255.0, 47 / 255.0, 1); }
/// The near-white of panels and drawers.
inline UIColorRef panelColor() { return UIColor::colorWithWhite(248 / 255.0, 1); }

/// The named typeface, or the system font of its weight where it is not installed.
inline UIFontRef fontNamed(const std::string& name, double size) {
    if (auto font = UIFont::fontWithName(name, size)) return font;
    const bool bold = name.find("Bold") != std::string::npos;
    const bool semi = name.find("SemiBold") != std::string::npos;
    return UIFont::systemFontOfSize(size, semi ? UIFontWeightSemibold : bold ? UIFontWeightBold : UIFontWeightRegular);
}

}  // namespace sharingstyle
