#include <UIKit/UITextField.h>
#include <UIKit/UIColor.h>
#include <UIKit/UIGraphics.h>
#include <UIKit/UILabel.h>
#include <CoreGraphics/CGContextCairo.h>

#include "KitGlyphs.h"
#include "KitText.h"

#include <UIKit/UIImage.h>

#include <algorithm>

namespace {
// The byte offset of the last UTF-8 character of s.
size_t lastCharacterStart(const std::string& s) {
    size_t i = s.size();
    while (i > 0) {
        --i;
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) break;
    }
    return i;
}
}  // namespace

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
    size_t lastLen = NSStringLength(text_.substr(lastCharacterStart(text_)));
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
    if (shown.empty()) return;
    NSAttributedString s(shown,
                         NSTextAttributes::with(font_, placeholder ? UIColor::colorWithWhite(0.7, 1) : textColor_));
    kit::TextStyle style;
    style.numberOfLines = 1;
    style.alignment = alignment_;
    CGSize size = kit::measureText(s, b.size.width, style);
    cairo_t* cr = CGContextBeginCairoDrawing(ctx);
    kit::drawText(cr, s, CGRectMake(b.origin.x, (bounds().size.height - size.height) / 2, b.size.width, size.height),
                  style);
    CGContextEndCairoDrawing(ctx);
}

// ---- text view ----

UITextView::UITextView(CGRect frame)
    : UIScrollView(frame), font_(UIFont::systemFontOfSize(12)), textColor_(UIColor::blackColor()) {
    setBackgroundColor(UIColor::whiteColor());
    textLabel_ = std::make_shared<UILabel>();
    textLabel_->setNumberOfLines(0);
    textLabel_->setLineBreakMode(NSLineBreakByWordWrapping);
    addSubview(textLabel_);
}

void UITextView::setText(const std::string& t) {
    text_ = t;
    attributed_.reset();
    relayoutText();
}

std::shared_ptr<NSAttributedString> UITextView::attributedText() const {
    if (attributed_) return attributed_;
    return std::make_shared<NSAttributedString>(text_, NSTextAttributes::with(font_, textColor_));
}

void UITextView::setAttributedText(std::shared_ptr<NSAttributedString> t) {
    attributed_ = std::move(t);
    text_ = attributed_ ? attributed_->string() : std::string();
    relayoutText();
}

void UITextView::relayoutText() {
    textLabel_->setAttributedText(attributedText());
    textLabel_->setTextAlignment(alignment_);
    setNeedsLayout();
}

void UITextView::layoutSubviews() {
    UIScrollView::layoutSubviews();
    CGFloat width = std::max(0.0, bounds().size.width - textInset_.left - textInset_.right - 10);
    CGSize s = textLabel_->sizeThatFits({width, 1e6});
    // The label is laid out top-down: its frame height is the text's.
    textLabel_->setFrame(CGRectMake(textInset_.left + 5, textInset_.top, width, s.height));
    setContentSize({bounds().size.width, s.height + textInset_.top + textInset_.bottom});
}

CGSize UITextView::sizeThatFits(CGSize size) const {
    CGFloat width = std::max(0.0, size.width - textInset_.left - textInset_.right - 10);
    CGSize s = textLabel_->sizeThatFits({width, 1e6});
    return {size.width, s.height + textInset_.top + textInset_.bottom};
}

bool UITextView::becomeFirstResponder() {
    if (auto d = textDelegate())
        if (!d->textViewShouldBeginEditing(this)) return false;
    if (!UIResponder::becomeFirstResponder()) return false;
    if (auto d = textDelegate()) d->textViewDidBeginEditing(this);
    return true;
}

bool UITextView::resignFirstResponder() {
    bool was = isFirstResponder();
    if (!UIResponder::resignFirstResponder()) return false;
    if (was)
        if (auto d = textDelegate()) d->textViewDidEndEditing(this);
    return true;
}

void UITextView::insertText(const std::string& text) {
    if (!editable_) return;
    size_t len = NSStringLength(text_);
    if (auto d = textDelegate())
        if (!d->shouldChangeTextInRange(this, {len, 0}, text)) return;
    text_ += text;
    attributed_.reset();
    relayoutText();
    if (auto d = textDelegate()) d->textViewDidChange(this);
}

void UITextView::deleteBackward() {
    if (!editable_ || text_.empty()) return;
    size_t cut = lastCharacterStart(text_);
    size_t len = NSStringLength(text_), lastLen = NSStringLength(text_.substr(cut));
    if (auto d = textDelegate())
        if (!d->shouldChangeTextInRange(this, {len - lastLen, lastLen}, "")) return;
    text_.erase(cut);
    attributed_.reset();
    relayoutText();
    if (auto d = textDelegate()) d->textViewDidChange(this);
}
