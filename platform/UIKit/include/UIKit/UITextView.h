#pragma once
#include <UIKit/NSAttributedString.h>
#include <UIKit/UIFont.h>
#include <UIKit/UIScrollView.h>

class UITextView;

class UITextViewDelegate : public UIScrollViewDelegate {
public:
    virtual bool textViewShouldBeginEditing(UITextView*) { return true; }
    virtual void textViewDidBeginEditing(UITextView*) {}
    virtual void textViewDidEndEditing(UITextView*) {}
    virtual bool shouldChangeTextInRange(UITextView*, NSRange, const std::string&) { return true; }
    virtual void textViewDidChange(UITextView*) {}
};

/// Multi-line text in a scroll view; editable or read-only.
class UITextView : public UIScrollView {
public:
    explicit UITextView(CGRect frame = CGRectZero);
    const std::string& text() const { return text_; }
    void setText(const std::string& t);
    std::shared_ptr<NSAttributedString> attributedText() const;
    void setAttributedText(std::shared_ptr<NSAttributedString> t);
    UIFontRef font() const { return font_; }
    void setFont(UIFontRef f) {
        font_ = f ? f : UIFont::systemFontOfSize(12);
        relayoutText();
    }
    std::shared_ptr<UIColor> textColor() const { return textColor_; }
    void setTextColor(std::shared_ptr<UIColor> c) {
        textColor_ = std::move(c);
        relayoutText();
    }
    NSTextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(NSTextAlignment a) {
        alignment_ = a;
        relayoutText();
    }
    bool isEditable() const { return editable_; }
    void setEditable(bool e) { editable_ = e; }
    bool isSelectable() const { return selectable_; }
    void setSelectable(bool s) { selectable_ = s; }
    UIEdgeInsets textContainerInset() const { return textInset_; }
    void setTextContainerInset(UIEdgeInsets i) {
        textInset_ = i;
        relayoutText();
    }
    std::shared_ptr<UITextViewDelegate> textDelegate() const { return delegate_.lock(); }
    void setTextDelegate(const std::shared_ptr<UITextViewDelegate>& d) {
        delegate_ = d;
        setDelegate(d);
    }
    bool canBecomeFirstResponder() const override { return editable_; }
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;
    void insertText(const std::string& text);
    void deleteBackward();
    /// A tap on an editable text view gives it the keyboard.
    void touchesEnded(const UITouchSet& touches, UIEvent* event) override;
    void layoutSubviews() override;
    CGSize sizeThatFits(CGSize size) const override;

private:
    void relayoutText();
    std::string text_;
    std::shared_ptr<NSAttributedString> attributed_;
    UIFontRef font_;
    std::shared_ptr<UIColor> textColor_;
    NSTextAlignment alignment_ = NSTextAlignmentNatural;
    bool editable_ = true, selectable_ = true;
    UIEdgeInsets textInset_{8, 0, 8, 0};
    std::weak_ptr<UITextViewDelegate> delegate_;
    std::shared_ptr<class UILabel> textLabel_;
};
