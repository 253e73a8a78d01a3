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
    /// Typing goes in at the caret, and Backspace takes the character before it.
    void insertText(const std::string& text);
    void deleteBackward();
    /// The caret (an empty range; UTF-16 units): after a new text at its end, after a tap where
    /// the tap was.
    NSRange selectedRange() const;
    void setSelectedRange(NSRange range);
    /// A tap on an editable text view gives it the keyboard, with the caret at the place in the
    /// text nearest the tap (above the first line: on it; below the last: on that).
    void touchesEnded(const UITouchSet& touches, UIEvent* event) override;
    void layoutSubviews() override;
    CGSize sizeThatFits(CGSize size) const override;

private:
    void relayoutText();
    struct Layout;
    Layout textLayout() const;
    std::string text_;
    size_t caret_ = 0;  // a UTF-8 byte offset in text_, at a character's start
    std::shared_ptr<NSAttributedString> attributed_;
    UIFontRef font_;
    std::shared_ptr<UIColor> textColor_;
    NSTextAlignment alignment_ = NSTextAlignmentNatural;
    bool editable_ = true, selectable_ = true;
    UIEdgeInsets textInset_{8, 0, 8, 0};
    std::weak_ptr<UITextViewDelegate> delegate_;
    std::shared_ptr<class UILabel> textLabel_;
    std::shared_ptr<UIView> caretView_;
};
