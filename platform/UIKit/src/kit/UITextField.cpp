#include <UIKit/UITextField.h>
#include <UIKit/UIColor.h>
#include <UIKit/UIGraphics.h>
#include <UIKit/UILabel.h>
#include <CoreGraphics/CGContextCairo.h>

#include "KitGlyphs.h"
#include "KitText.h"

#include <UIKit/UIImage.h>

#include <algorithm>

UITextField::UITextField(CGRect frame)
    : UIControl(frame), font_(UIFont::systemFontOfSize(17)), textColor_(UIColor::blackColor()) {}

void UITextField::setText(const std::string& t) {
    text_ = t;
    setNeedsDisplay();
}

void UITextField::setBorderStyle(UITextBorderStyle b) {
    border_ = b;
    if (b == UITextBorderStyleRoundedRect) {
        layer()->setCornerRadius(5);
        layer()->setBorderWidth(0.5);
        layer()->setBorderColor(UIColor::colorWithWhite(0.8, 1)->CGColor());
        if (!backgroundColor()) setBackgroundColor(UIColor::whiteColor());
    } else if (b == UITextBorderStyleLine || b == UITextBorderStyleBezel) {
        layer()->setBorderWidth(1);
        layer()->setBorderColor(UIColor::blackColor()->CGColor());
    } else {
        layer()->setBorderWidth(0);
    }
}

bool UITextField::becomeFirstResponder() {
    if (editing_) return true;
    if (auto d = delegate())
        if (!d->textFieldShouldBeginEditing(this)) return false;
    if (!UIResponder::becomeFirstResponder()) return false;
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

bool UITextField::change(NSRange range, const std::string& replacement) {
    if (auto d = delegate())
        if (!d->shouldChangeCharactersInRange(this, range, replacement)) return false;
    NSMutableAttributedString s(text_);
    s.replaceCharactersInRange(range, replacement);
    text_ = s.string();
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
    size_t len = NSStringLength(text_);
    change({len, 0}, text);
}

void UITextField::deleteBackward() {
    if (!isEnabled() || text_.empty()) return;
    size_t len = NSStringLength(text_);
    size_t lastLen = NSStringLength(text_.substr(kit::lastCharacterStart(text_)));
    change({len - lastLen, lastLen}, "");
}

void UITextField::pressReturn() {
    auto d = delegate();
    if (d && !d->textFieldShouldReturn(this)) return;
    sendActionsForControlEvents(UIControlEventEditingDidEndOnExit);
}

namespace {
// The clear button: a grey circled cross at the right end of the field,
// shown by the clear-button mode while there is text.
bool showsClearButton(const UITextField& f) {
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
    return CGRectMake(CGRectGetMaxX(b) - 7 - 17, CGRectGetMidY(b) - 8.5, 17, 17);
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
    std::string shown = placeholder ? placeholder_ : text_;
    if (!placeholder && secure_) {
        std::string dots;
        for (size_t i = 0; i < NSStringLength(text_); ++i) dots += "\u2022";
        shown = dots;
    }
    CGRect b = CGRectInset(bounds(), 7, 0);
    if (showsClearButton(*this)) {
        CGRect clear = clearButtonRect(*this);
        if (auto glyph = kit::glyphImage("xmark.circle.fill", 17, UIImageSymbolWeightRegular,
                                         UIColor::colorWithWhite(0.78, 1))) {
            CGSize g = glyph->size();
            double k = std::min(clear.size.width / std::max(g.width, 1.0), clear.size.height / std::max(g.height, 1.0));
            glyph->drawInRect(CGRectMake(CGRectGetMidX(clear) - g.width * k / 2,
                                         CGRectGetMidY(clear) - g.height * k / 2, g.width * k, g.height * k));
        }
        b.size.width = std::max(0.0, clear.origin.x - 6 - b.origin.x);
    }
    kit::TextStyle style;
    style.numberOfLines = 1;
    style.alignment = alignment_;
    const CGFloat lineHeight = font_ ? font_->lineHeight() : 20;
    CGFloat textWidth = 0;
    if (!shown.empty()) {
        NSAttributedString s(shown,
                             NSTextAttributes::with(font_, placeholder ? UIColor::colorWithWhite(0.7, 1) : textColor_));
        CGSize size = kit::measureText(s, b.size.width, style);
        cairo_t* cr = CGContextBeginCairoDrawing(ctx);
        kit::drawText(
            cr, s, CGRectMake(b.origin.x, (bounds().size.height - size.height) / 2, b.size.width, size.height), style);
        CGContextEndCairoDrawing(ctx);
        if (!placeholder) textWidth = std::min(b.size.width, kit::measureText(s, 0, style).width);
    }
    if (!editing_) return;
    // The caret: where typing goes (always the end of the text).
    CGFloat x = alignment_ == NSTextAlignmentCenter  ? b.origin.x + (b.size.width + textWidth) / 2
                : alignment_ == NSTextAlignmentRight ? CGRectGetMaxX(b)
                                                     : b.origin.x + textWidth;
    x = std::min(x + 1, CGRectGetMaxX(b) - 1);
    CGContextSetFillColorWithColor(ctx, tintColor()->CGColor());
    CGContextFillRect(ctx, CGRectMake(x, (bounds().size.height - lineHeight) / 2, 2, lineHeight));
}
