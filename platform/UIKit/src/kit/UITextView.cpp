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

void UITextView::touchesEnded(const UITouchSet& touches, UIEvent* event) {
    if (editable_ && !isFirstResponder()) becomeFirstResponder();
    UIScrollView::touchesEnded(touches, event);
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
    size_t cut = kit::lastCharacterStart(text_);
    size_t len = NSStringLength(text_), lastLen = NSStringLength(text_.substr(cut));
    if (auto d = textDelegate())
        if (!d->shouldChangeTextInRange(this, {len - lastLen, lastLen}, "")) return;
    text_.erase(cut);
    attributed_.reset();
    relayoutText();
    if (auto d = textDelegate()) d->textViewDidChange(this);
}
