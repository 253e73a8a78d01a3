/*
 * Draws and edits a single line of text, with optional masking, placeholder, border and clear
 * button. caret_ is a byte offset into text_, while the delegate gets UTF-16 ranges, so edits
 * convert between the two. Typing and deletion pass through change(), which asks the delegate,
 * replaces the text and sends the editing-changed event; setText() does neither the asking nor the
 * sending. drawRect() stores the text's left edge in textX_, and endTrackingWithTouch() uses it to
 * turn a tap into a caret position.
 */
#include <UIKit/UITextField.h>
#include <UIKit/UIColor.h>
#include <UIKit/UIGraphics.h>
#include <UIKit/UILabel.h>
#include <CoreGraphics/CGContextCairo.h>

#include "KitGlyphs.h"
#include "KitText.h"

#include <UIKit/UIImage.h>

#include <algorithm>

#include <cairo.h>

UITextField::UITextField(CGRect frame)
    : UIControl(frame), font_(UIFont::systemFontOfSize(17)), textColor_(UIColor::blackColor()) {}

void UITextField::setText(const std::string& t) {
    text_ = t;
    caret_ = text_.size();
    setNeedsDisplay();
}

// The length is always 0, as the field holds a caret and no span. For "éa" with the caret after é,
// caret_ is 2 bytes and the location is 1.
NSRange UITextField::selectedRange() const { return {NSStringLength(text_.substr(0, caret_)), 0}; }

void UITextField::setBorderStyle(UITextBorderStyle b) {
    border_ = b;
    if (b == UITextBorderStyleRoundedRect) {
        layer()->setCornerRadius(5);
        layer()->setBorderWidth(0.5);
        layer()->setBorderColor(UIColor::colorWithWhite(0.8, 1)->CGColor());
        // A background that was set earlier is kept.
        if (!backgroundColor()) setBackgroundColor(UIColor::whiteColor());
    } else if (b == UITextBorderStyleLine || b == UITextBorderStyleBezel) {
        layer()->setBorderWidth(1);
        layer()->setBorderColor(UIColor::blackColor()->CGColor());
    } else {
        layer()->setBorderWidth(0);
    }
}

bool UITextField::becomeFirstResponder() {
    // While already editing, the delegate and the event handlers are not told a second time.
    if (editing_) return true;
    if (auto d = delegate())
        if (!d->textFieldShouldBeginEditing(this)) return false;
    if (!UIResponder::becomeFirstResponder()) return false;
    // Changes before the callbacks, which therefore run with the field already in its editing
    // state.
    editing_ = true;
    setNeedsDisplay();
    if (auto d = delegate()) d->textFieldDidBeginEditing(this);
    sendActionsForControlEvents(UIControlEventEditingDidBegin);
    return true;
}

bool UITextField::resignFirstResponder() {
    if (!editing_) return UIResponder::resignFirstResponder();
    if (auto d = delegate())
        if (!d->textFieldShouldEndEditing(this)) return false;
    UIResponder::resignFirstResponder();
    editing_ = false;
    setNeedsDisplay();
    if (auto d = delegate()) d->textFieldDidEndEditing(this);
    sendActionsForControlEvents(UIControlEventEditingDidEnd);
    return true;
}

// The range is in UTF-16 units. Returns false, with the text untouched, when the delegate refuses;
// callers place the caret only on true.
bool UITextField::change(NSRange range, const std::string& replacement) {
    if (auto d = delegate())
        if (!d->shouldChangeCharactersInRange(this, range, replacement)) return false;
    NSMutableAttributedString s(text_);
    s.replaceCharactersInRange(range, replacement);
    text_ = s.string();
    caret_ = std::min(caret_, text_.size());
    setNeedsDisplay();
    sendActionsForControlEvents(UIControlEventEditingChanged);
    return true;
}

void UITextField::insertText(const std::string& text) {
    if (!isEnabled()) return;
    if (text == "\n") {
        pressReturn();
        return;
    }
    caret_ = std::min(caret_, text_.size());
    // Kept aside because change() may alter caret_. Inserting "é" at byte 1 of "ab" passes the
    // range {1, 0} and leaves the caret at 1 + 2 = 3.
    const size_t at = caret_;
    if (change({NSStringLength(text_.substr(0, at)), 0}, text)) caret_ = at + text.size();
}

void UITextField::deleteBackward() {
    caret_ = std::min(caret_, text_.size());
    if (!isEnabled() || caret_ == 0) return;
    const std::string before = text_.substr(0, caret_);
    // The range must cover a whole character, not one byte. For "aé" with the caret at 3, a cut at
    // 1 gives the range {1, 1} and the caret ends at 1.
    const size_t cut = kit::lastCharacterStart(before);
    if (change({NSStringLength(text_.substr(0, cut)), NSStringLength(before.substr(cut))}, "")) caret_ = cut;
}

// Changes neither text nor focus itself; ending the edit is left to the delegate or the event's
// handlers.
void UITextField::pressReturn() {
    auto d = delegate();
    if (d && !d->textFieldShouldReturn(this)) return;
    sendActionsForControlEvents(UIControlEventEditingDidEndOnExit);
}

namespace {
// The clear button: a grey circled cross at the right end of the field,
// shown by the clear-button mode while there is text.
bool showsClearButton(const UITextField& f) {
    // Drawing and touch handling both ask here, so the button reacts only while it is shown.
    if (f.text().empty()) return false;
    switch (f.clearButtonMode()) {
    case UITextFieldViewModeAlways: return true;
    case UITextFieldViewModeWhileEditing: return f.isEditing();
    case UITextFieldViewModeUnlessEditing: return !f.isEditing();
    default: return false;
    }
}
CGRect clearButtonRect(const UITextField& f) {
    CGRect b = f.bounds();
    // 17 by 17 points, 7 from the right edge and centred vertically: in a 200 by 34 field the
    // origin is (176, 8.5).
    return CGRectMake(CGRectGetMaxX(b) - 7 - 17, CGRectGetMidY(b) - 8.5, 17, 17);
}
}  // namespace

namespace {
// The text as the field shows it: a secure entry's characters as dots, one dot for each.
std::string shownText(const std::string& text, bool secure) {
    if (!secure) return text;
    std::string dots;
    for (size_t i = 0; i < NSStringLength(text); ++i) dots += "\u2022";
    return dots;
}
// The byte offset in `to` after as many characters as `from` has before `offset`.
size_t sameCharacterCount(const std::string& from, size_t offset, const std::string& to) {
    // Counts the bytes that start a UTF-8 character; continuation bytes, of the form 10xxxxxx, are
    // skipped.
    size_t characters = 0;
    for (size_t i = 0; i < offset && i < from.size(); ++i)
        if ((static_cast<unsigned char>(from[i]) & 0xC0) != 0x80) ++characters;
    // Stops at the start of the character that has that many before it, or at the end of the
    // string. From "aé" at offset 1 to two dots of 3 bytes each, the count is 1 and the result 3.
    size_t at = 0;
    for (; at < to.size(); ++at)
        if ((static_cast<unsigned char>(to[at]) & 0xC0) != 0x80 && characters-- == 0) break;
    return at;
}
// Measuring, caret placement, tap lookup and scrolled drawing share this style, so that their
// positions agree.
kit::TextStyle oneLine() {
    kit::TextStyle style;
    style.numberOfLines = 1;
    style.lineBreakMode = NSLineBreakByClipping;
    style.alignment = NSTextAlignmentLeft;
    return style;
}
}  // namespace

void UITextField::endTrackingWithTouch(UITouch* touch, UIEvent*) {
    if (touch && showsClearButton(*this) &&
        CGRectContainsPoint(CGRectInset(clearButtonRect(*this), -8, -8), touch->locationInView(this))) {
        auto d = delegate();
        if (!d || d->textFieldShouldClear(this)) {
            setText("");
            sendActionsForControlEvents(UIControlEventEditingChanged);
        }
    } else if (touch && !text_.empty()) {
        // The caret goes where the text was tapped, on the text as it was last drawn.
        const std::string shown = shownText(text_, secure_);
        const CGPoint p = touch->locationInView(this);
        // With a single line, only the x distance from the drawn start of the text matters, so y
        // is a fixed 1.
        const size_t at = kit::indexNearestPoint(NSAttributedString(shown, NSTextAttributes::with(font_)), 0, oneLine(),
                                                 CGPointMake(p.x - textX_, 1));
        // The tap was measured on the dots, whose byte lengths differ from the real text's, so a
        // secure field maps the index back.
        caret_ = secure_ ? sameCharacterCount(shown, at, text_) : at;
        setNeedsDisplay();
    }
    becomeFirstResponder();
}

CGSize UITextField::intrinsicContentSize() const {
    CGSize s = kit::measureText(NSAttributedString(text_.empty() ? placeholder_ : text_, NSTextAttributes::with(font_)),
                                0, {});
    return {s.width + 14, std::max(s.height + 8, 34.0)};
}

void UITextField::drawRect(CGRect) {
    auto ctx = UIGraphicsGetCurrentContext();
    bool placeholder = text_.empty();
    std::string shown = placeholder ? placeholder_ : shownText(text_, secure_);
    CGRect b = CGRectInset(bounds(), 7, 0);
    if (showsClearButton(*this)) {
        CGRect clear = clearButtonRect(*this);
        if (auto glyph = kit::glyphImage("xmark.circle.fill", 17, UIImageSymbolWeightRegular,
                                         UIColor::colorWithWhite(0.78, 1))) {
            CGSize g = glyph->size();
            // Scales to fit the button with the proportions kept: a 20 by 10 glyph gets 0.85 and
            // is drawn 17 by 8.5. The lower bound of 1 avoids a division by zero.
            double k = std::min(clear.size.width / std::max(g.width, 1.0), clear.size.height / std::max(g.height, 1.0));
            glyph->drawInRect(CGRectMake(CGRectGetMidX(clear) - g.width * k / 2,
                                         CGRectGetMidY(clear) - g.height * k / 2, g.width * k, g.height * k));
        }
        // The text area ends 6 points before the button: in a 200 wide field it keeps 176 - 6 - 7
        // = 163.
        b.size.width = std::max(0.0, clear.origin.x - 6 - b.origin.x);
    }
    const CGFloat lineHeight = font_ ? font_->lineHeight() : 20;
    const NSAttributedString s(
        shown, NSTextAttributes::with(font_, placeholder ? UIColor::colorWithWhite(0.7, 1) : textColor_));
    const CGFloat width = shown.empty() ? 0 : kit::measureText(s, 0, oneLine()).width;
    const CGFloat height = shown.empty() ? lineHeight : kit::measureText(s, 0, oneLine()).height;
    // Where the text starts: by its alignment while it fits; while it is edited and wider than the field,
    // scrolled just enough to keep the caret in view (not edited, it is cut short with an ellipsis).
    const size_t caretInShown = placeholder ? 0 : secure_ ? sameCharacterCount(text_, caret_, shown) : caret_;
    const CGFloat caretX = placeholder ? 0 : kit::caretRectAtIndex(s, 0, oneLine(), caretInShown).origin.x;
    const bool scrolls = editing_ && !placeholder && width > b.size.width;
    if (scrolls) {
        // 3 points stay free for the caret: 1 of offset and 2 of width.
        const CGFloat room = std::max(0.0, b.size.width - 3);
        // Moves only when the caret would leave the visible part. With 250 of text, a room of 183
        // and the caret at the end, scroll_ rises from 0 to 67.
        scroll_ = std::clamp(scroll_, caretX - room, caretX);
        // Takes back scroll left over after text was deleted, so no gap opens at the right.
        scroll_ = std::clamp(scroll_, 0.0, std::max(0.0, width - room));
        textX_ = b.origin.x - scroll_;
    } else {
        scroll_ = 0;
        const CGFloat shownWidth = std::min(width, b.size.width);
        textX_ = alignment_ == NSTextAlignmentCenter  ? b.origin.x + (b.size.width - shownWidth) / 2
                 : alignment_ == NSTextAlignmentRight ? CGRectGetMaxX(b) - shownWidth
                                                      : b.origin.x;
    }
    if (!shown.empty()) {
        cairo_t* cr = CGContextBeginCairoDrawing(ctx);
        const CGFloat y = (bounds().size.height - height) / 2;
        if (scrolls) {
            cairo_save(cr);
            // Without the clip, scrolled text would run into the margins and the clear button.
            cairo_rectangle(cr, b.origin.x, 0, b.size.width, bounds().size.height);
            cairo_clip(cr);
            kit::drawText(cr, s, CGRectMake(textX_, y, 0, height), oneLine());
            cairo_restore(cr);
        } else {
            kit::TextStyle style;
            style.numberOfLines = 1;
            style.alignment = alignment_;
            kit::drawText(cr, s, CGRectMake(b.origin.x, y, b.size.width, height), style);
        }
        CGContextEndCairoDrawing(ctx);
    }
    if (!editing_) return;
    // The caret: where typing goes (in an empty field where its alignment puts the text).
    CGFloat x = !placeholder                          ? textX_ + caretX
                : alignment_ == NSTextAlignmentCenter ? b.origin.x + b.size.width / 2
                : alignment_ == NSTextAlignmentRight  ? CGRectGetMaxX(b)
                                                      : b.origin.x;
    x = std::max(b.origin.x, std::min(x + 1, CGRectGetMaxX(b) - 1));
    CGContextSetFillColorWithColor(ctx, tintColor()->CGColor());
    CGContextFillRect(ctx, CGRectMake(x, (bounds().size.height - lineHeight) / 2, 2, lineHeight));
}
