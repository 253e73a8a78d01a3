#pragma once
// The small glyphs the stock controls draw: the back and disclosure
// chevrons, the checkmark and detail button of table rows, the text field's
// clear button and the system bar items, named as the platform's symbol
// images are: the symbol image where one exists, else a path of our own
// drawn at the screen scale.

#include <UIKit/UIGeometry.h>
#include <UIKit/UIImageSymbolConfiguration.h>

#include <memory>
#include <string>

class UIColor;
class UIImage;

namespace kit {

/// The symbol `name` ("chevron.backward", "chevron.forward", "checkmark",
/// "info.circle", "xmark.circle.fill", "square.and.arrow.up", "camera",
/// "trash", "plus", "xmark", "arrow.clockwise", "play.fill", "pause.fill",
/// "magnifyingglass", "arrow.uturn.backward", "arrow.uturn.forward",
/// "square.and.pencil", "bookmark") at `pointSize` and `weight`: the
/// platform's symbol image where it has one, else the toolkit's own glyph
/// drawn in a box about `pointSize` high. In `color`, or a template that the
/// showing view tints when color is nullptr; nullptr for an unknown name.
std::shared_ptr<UIImage> glyphImage(const std::string& name, CGFloat pointSize, UIImageSymbolWeight weight,
                                    const std::shared_ptr<UIColor>& color = nullptr);

/// The glyph a system bar item shows, or "" when it shows a word.
std::string glyphNameForSystemItem(int systemItem);

}  // namespace kit
