#pragma once
#include <UIKit/NSAttributedString.h>
#include <UIKit/UIControl.h>
#include <UIKit/UIFont.h>

class UITextField;

enum UITextBorderStyle {
    UITextBorderStyleNone,
    UITextBorderStyleLine,
    UITextBorderStyleBezel,
    UITextBorderStyleRoundedRect
};
enum UIKeyboardType {
    UIKeyboardTypeDefault = 0,
    UIKeyboardTypeNumberPad = 4,
    UIKeyboardTypeEmailAddress = 7,
    UIKeyboardTypeDecimalPad = 8
};
enum UIReturnKeyType { UIReturnKeyDefault = 0, UIReturnKeyGo = 1, UIReturnKeyDone = 9 };
enum UITextFieldViewMode {
    UITextFieldViewModeNever,
    UITextFieldViewModeWhileEditing,
    UITextFieldViewModeUnlessEditing,
    UITextFieldViewModeAlways
};

class UITextFieldDelegate {
public:
    virtual ~UITextFieldDelegate() = default;
    virtual bool textFieldShouldBeginEditing(UITextField*) { return true; }
    virtual void textFieldDidBeginEditing(UITextField*) {}
    virtual bool textFieldShouldEndEditing(UITextField*) { return true; }
    virtual void textFieldDidEndEditing(UITextField*) {}
    virtual bool shouldChangeCharactersInRange(UITextField*, NSRange, const std::string&) { return true; }
    virtual bool textFieldShouldReturn(UITextField*) { return true; }
    virtual bool textFieldShouldClear(UITextField*) { return true; }
};

/// A one-line text field. Typing arrives through insertText and
/// deleteBackward (the host's keyboard, or tests), asks the delegate, and
/// sends EditingChanged.
class UITextField : public UIControl {
public:
    explicit UITextField(CGRect frame = CGRectZero);
    const std::string& text() const { return text_; }
    void setText(const std::string& t);
    const std::string& placeholder() const { return placeholder_; }
    void setPlaceholder(const std::string& p) {
        placeholder_ = p;
        setNeedsDisplay();
    }
    UIFontRef font() const { return font_; }
    void setFont(UIFontRef f) {
        font_ = f ? f : UIFont::systemFontOfSize(17);
        setNeedsDisplay();
    }
    std::shared_ptr<UIColor> textColor() const { return textColor_; }
    void setTextColor(std::shared_ptr<UIColor> c) {
        textColor_ = std::move(c);
        setNeedsDisplay();
    }
    NSTextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(NSTextAlignment a) {
        alignment_ = a;
        setNeedsDisplay();
    }
    UITextBorderStyle borderStyle() const { return border_; }
    void setBorderStyle(UITextBorderStyle b);
    UIKeyboardType keyboardType() const { return keyboard_; }
    void setKeyboardType(UIKeyboardType k) { keyboard_ = k; }
    UIReturnKeyType returnKeyType() const { return returnKey_; }
    void setReturnKeyType(UIReturnKeyType r) { returnKey_ = r; }
    bool isSecureTextEntry() const { return secure_; }
    void setSecureTextEntry(bool s) {
        secure_ = s;
        setNeedsDisplay();
    }
    UITextFieldViewMode clearButtonMode() const { return clearMode_; }
    void setClearButtonMode(UITextFieldViewMode m) { clearMode_ = m; }
    std::shared_ptr<UITextFieldDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<UITextFieldDelegate> d) { delegate_ = std::move(d); }
    bool isEditing() const { return editing_; }

    bool canBecomeFirstResponder() const override { return isEnabled(); }
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;
    /// Typing goes in at the caret (a tap puts it at the nearest place in the text), Backspace removes the
    /// character before it.
    void insertText(const std::string& text);
    void deleteBackward();
    /// Where the caret is, in UTF-16 units (a zero-length range).
    NSRange selectedRange() const;
    /// The return key: asks the delegate and sends EditingDidEndOnExit.
    void pressReturn();
    void endTrackingWithTouch(UITouch* touch, UIEvent* event) override;
    void drawRect(CGRect rect) override;
    CGSize intrinsicContentSize() const override;

private:
    bool change(NSRange range, const std::string& replacement);
    std::string text_, placeholder_;
    UIFontRef font_;
    std::shared_ptr<UIColor> textColor_;
    NSTextAlignment alignment_ = NSTextAlignmentNatural;
    UITextBorderStyle border_ = UITextBorderStyleNone;
    UIKeyboardType keyboard_ = UIKeyboardTypeDefault;
    UIReturnKeyType returnKey_ = UIReturnKeyDefault;
    UITextFieldViewMode clearMode_ = UITextFieldViewModeNever;
    bool secure_ = false, editing_ = false;
    size_t caret_ = 0;  // a byte offset into text_, at a character's start
    // Where the shown text's first character stood when last drawn, and how far a text wider than the field
    // is scrolled while it is edited (so that the caret stays in view).
    CGFloat textX_ = 0, scroll_ = 0;
    std::weak_ptr<UITextFieldDelegate> delegate_;
};
