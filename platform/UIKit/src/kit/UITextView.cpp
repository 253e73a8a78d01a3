// The text view: multi-line text in a scroll view, laid out by a label.

#include <UIKit/UITextView.h>

#include <UIKit/UIColor.h>
#include <UIKit/UILabel.h>

#include "KitText.h"

#include <algorithm>

UITextView::UITextView(CGRect frame)
    : UIScrollView(frame), font_(UIFont::systemFontOfSize(12)), textColor_(UIColor::blackColor()) {
    setBackgroundColor(UIColor::whiteColor());
    textLabel_ = std::make_shared<UILabel>();
    textLabel_->setNumberOfLines(0);
    textLabel_->setLineBreakMode(NSLineBreakByWordWrapping);
    addSubview(textLabel_);
    // The caret is a view of its own that layoutSubviews() places and shows; with interaction off
    // it does not take taps meant for the text.
    caretView_ = std::make_shared<UIView>();
    caretView_->setHidden(true);
    caretView_->setUserInteractionEnabled(false);
    addSubview(caretView_);
}

/// The text as its label lays it out: where and how wide, in what style.
struct UITextView::Layout {
    std::shared_ptr<NSAttributedString> text;
    CGPoint origin;
    CGFloat width;
    kit::TextStyle style;
};

// Caret placement and tap lookup both use this, and the label's frame is set from it, so the three
// agree. 5 points of padding lie on each side: with zero side insets and a width of 320, the text
// starts at 5 and is 310 wide.
UITextView::Layout UITextView::textLayout() const {
    kit::TextStyle style;
    style.lineBreakMode = NSLineBreakByWordWrapping;
    style.alignment = alignment_;
    style.defaultFont = font_;
    return {attributedText(), CGPointMake(textInset_.left + 5, textInset_.top),
            std::max(0.0, bounds().size.width - textInset_.left - textInset_.right - 10), style};
}

void UITextView::setText(const std::string& t) {
    text_ = t;
    caret_ = text_.size();
    // attributedText() prefers attributed_, so a leftover one would hide the new plain text.
    attributed_.reset();
    relayoutText();
}

std::shared_ptr<NSAttributedString> UITextView::attributedText() const {
    if (attributed_) return attributed_;
    return std::make_shared<NSAttributedString>(text_, NSTextAttributes::with(font_, textColor_));
}

void UITextView::setAttributedText(std::shared_ptr<NSAttributedString> t) {
    attributed_ = std::move(t);
    // Null empties the text. text_ mirrors the plain string because the caret and edits work on
    // its bytes.
    text_ = attributed_ ? attributed_->string() : std::string();
    caret_ = text_.size();
    relayoutText();
}

void UITextView::relayoutText() {
    textLabel_->setAttributedText(attributedText());
    textLabel_->setTextAlignment(alignment_);
    setNeedsLayout();
}

void UITextView::layoutSubviews() {
    UIScrollView::layoutSubviews();
    const Layout l = textLayout();
    // The very large height leaves the width as the only practical limit, so s.height is that of
    // the wrapped text.
    CGSize s = textLabel_->sizeThatFits({l.width, 1e6});
    // The label is laid out top-down: its frame height is the text's.
    textLabel_->setFrame(CGRectMake(l.origin.x, l.origin.y, l.width, s.height));
    setContentSize({bounds().size.width, s.height + textInset_.top + textInset_.bottom});
    // Focus changes reach the caret here, which is why they call setNeedsLayout().
    caretView_->setHidden(!isFirstResponder());
    if (isFirstResponder()) {
        const CGRect at = kit::caretRectAtIndex(*l.text, l.width, l.style, caret_);
        caretView_->setBackgroundColor(tintColor());
        // The 2 wide caret straddles the character boundary, except at the start of a line, where
        // it stays at 0.
        caretView_->setFrame(CGRectMake(l.origin.x + std::max(0.0, at.origin.x - 1), l.origin.y + at.origin.y, 2,
                                        std::max<CGFloat>(at.size.height, font_->lineHeight())));
    }
}

NSRange UITextView::selectedRange() const { return {NSStringLength(text_.substr(0, caret_)), 0}; }

// Only the location is used, since the view keeps a caret and no span. For "éa" and location 1,
// the walk steps over both bytes of é and stops at 2.
void UITextView::setSelectedRange(NSRange range) {
    // UTF-16 units to a byte offset at a character's start; past the end is the end.
    size_t at = 0;
    while (at < text_.size() && NSStringLength(text_.substr(0, at)) < range.location) {
        ++at;
        while (at < text_.size() && (static_cast<unsigned char>(text_[at]) & 0xC0) == 0x80) ++at;
    }
    caret_ = at;
    setNeedsLayout();
}

// Uses the same padding and insets as layoutSubviews(), so the height agrees with the content
// height at that width.
CGSize UITextView::sizeThatFits(CGSize size) const {
    CGFloat width = std::max(0.0, size.width - textInset_.left - textInset_.right - 10);
    CGSize s = textLabel_->sizeThatFits({width, 1e6});
    return {size.width, s.height + textInset_.top + textInset_.bottom};
}

bool UITextView::becomeFirstResponder() {
    if (auto d = textDelegate())
        if (!d->textViewShouldBeginEditing(this)) return false;
    if (!UIResponder::becomeFirstResponder()) return false;
    setNeedsLayout();
    if (auto d = textDelegate()) d->textViewDidBeginEditing(this);
    return true;
}

void UITextView::touchesEnded(const UITouchSet& touches, UIEvent* event) {
    if (editable_) {
        if (auto* touch = touches.anyObject()) {
            const Layout l = textLayout();
            const CGPoint p = touch->locationInView(this);
            // Set before focus is taken, so the delegate's begin callback already sees the tapped
            // position.
            caret_ = kit::indexNearestPoint(*l.text, l.width, l.style, CGPointMake(p.x - l.origin.x, p.y - l.origin.y));
            setNeedsLayout();
        }
        // becomeFirstResponder() asks the delegate on each call, so it is skipped while focus is
        // held.
        if (!isFirstResponder()) becomeFirstResponder();
    }
    UIScrollView::touchesEnded(touches, event);
}

bool UITextView::resignFirstResponder() {
    // Read first, as giving up focus can change the answer; the end callback is meant for a view
    // that had focus.
    bool was = isFirstResponder();
    if (!UIResponder::resignFirstResponder()) return false;
    setNeedsLayout();
    if (was)
        if (auto d = textDelegate()) d->textViewDidEndEditing(this);
    return true;
}

void UITextView::insertText(const std::string& text) {
    if (!editable_) return;
    // std::string::insert throws for a position past the end.
    caret_ = std::min(caret_, text_.size());
    if (auto d = textDelegate())
        if (!d->shouldChangeTextInRange(this, selectedRange(), text)) return;
    text_.insert(caret_, text);
    caret_ += text.size();
    attributed_.reset();
    relayoutText();
    if (auto d = textDelegate()) d->textViewDidChange(this);
}

void UITextView::deleteBackward() {
    caret_ = std::min(caret_, text_.size());
    if (!editable_ || caret_ == 0) return;
    const std::string before = text_.substr(0, caret_);
    size_t cut = kit::lastCharacterStart(before);
    // Both lengths are in UTF-16 units, while erase() below works in bytes. For "aé" with the
    // caret at 3 and a cut at 1, the delegate gets {1, 1} and two bytes go.
    size_t at = NSStringLength(text_.substr(0, cut)), lastLen = NSStringLength(before.substr(cut));
    if (auto d = textDelegate())
        if (!d->shouldChangeTextInRange(this, {at, lastLen}, "")) return;
    text_.erase(cut, caret_ - cut);
    caret_ = cut;
    attributed_.reset();
    relayoutText();
    if (auto d = textDelegate()) d->textViewDidChange(this);
}
