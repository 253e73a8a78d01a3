#pragma once
// The system symbol images: vector artwork of our own, drawn with Cairo as
// black shapes with alpha (they are template images, tinted where shown).
// Each symbol is designed in a box a few units wide and about one unit high;
// a unit is a fraction of the configuration's point size, larger or smaller
// with its scale, and the strokes thicken with its weight.

#include <CoreGraphics/CGImage.h>
#include <UIKit/UIImageSymbolConfiguration.h>

#include <string>
#include <vector>

namespace symbols {

/// Whether a symbol of that name exists.
bool hasSymbol(const std::string& name);
/// Every symbol name (aliases included), sorted.
std::vector<std::string> symbolNames();
/// The symbol drawn with the resolved configuration at `pixelsPerPoint`;
/// nullptr for an unknown name.
CGImageRef renderSymbol(const std::string& name, const UIImageSymbolConfiguration& configuration,
                        CGFloat pixelsPerPoint);

}  // namespace symbols
