#pragma once
// Text layout and drawing with Pango.

#include <UIKit/NSAttributedString.h>

typedef struct _cairo cairo_t;

namespace kit {

struct TextStyle {
    int numberOfLines = 0;  // 0 = unlimited
    NSLineBreakMode lineBreakMode = NSLineBreakByTruncatingTail;
    NSTextAlignment alignment = NSTextAlignmentNatural;
    std::shared_ptr<UIColor> defaultColor;
    std::shared_ptr<UIFont> defaultFont;
};

/// The size of the laid-out text; maxWidth <= 0 means no wrapping.
CGSize measureText(const NSAttributedString& text, CGFloat maxWidth, const TextStyle& style);
/// Draws the text in rect (top-aligned, wrapped to rect's width).
void drawText(cairo_t* cr, const NSAttributedString& text, CGRect rect, const TextStyle& style);
/// The UTF-8 byte offset in text of the place nearest `point`, the text laid out as drawText lays
/// it out at `width` with its top-left at (0, 0): a point above the first line is on the first
/// line, one below the last on the last, one beside a line at its start or end; a point on a
/// character's right half is after it.
size_t indexNearestPoint(const NSAttributedString& text, CGFloat width, const TextStyle& style, CGPoint point);
/// Where a caret before the UTF-8 byte offset `index` stands (zero width, a line high), the text
/// laid out as for indexNearestPoint.
CGRect caretRectAtIndex(const NSAttributedString& text, CGFloat width, const TextStyle& style, size_t index);
/// Starts, once per process, the text system's first-use set-up on a worker:
/// font configuration, font matching and the system font's faces, so that
/// the first text a window measures or draws does not pay for it on the main
/// thread. Returns at once; text may be measured and drawn meanwhile (one
/// thread at a time uses the text system, every thread the same fonts) and
/// measures the same. Later calls do nothing.
void warmUpText();
/// Blocks until the set-up warmUpText() started has finished (at once when
/// it was never started).
void waitForTextWarmUp();
/// The byte offset of the last UTF-8 character of s (0 for an empty string).
size_t lastCharacterStart(const std::string& s);

}  // namespace kit
