#pragma once
// The small glyphs the stock controls draw: the back and disclosure
// chevrons, the checkmark and detail button of table rows, the text field's
// clear button and the system bar items. Each is a path drawn at the screen
// scale in one colour, named as the platform's symbol images name them, so
// that a control can take the symbol image of the same name instead.

#include <UIKit/UIGeometry.h>

#include <memory>
#include <string>

class UIColor;
class UIImage;

namespace kit {

/// The glyph `name` ("chevron.backward", "chevron.forward", "checkmark",
/// "info.circle", "xmark.circle.fill", "square.and.arrow.up", "camera",
/// "trash", "plus", "xmark", "arrow.clockwise", "play.fill", "pause.fill",
/// "magnifyingglass", "arrow.uturn.backward", "arrow.uturn.forward",
/// "square.and.pencil", "bookmark") in a box of `size` points, stroked
/// `lineWidth` points wide in `color`, inside `padding` (room the image
/// keeps around the glyph, such as the gap between a chevron and its title);
/// nullptr for an unknown name.
std::shared_ptr<UIImage> glyphImage(const std::string& name, CGSize size, const std::shared_ptr<UIColor>& color,
                                    CGFloat lineWidth = 2, UIEdgeInsets padding = {});

/// The glyph a system bar item shows, or "" when it shows a word.
std::string glyphNameForSystemItem(int systemItem);

}  // namespace kit
