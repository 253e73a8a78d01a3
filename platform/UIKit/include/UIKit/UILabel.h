/*
 * Holds a label's text and styling and turns changes to them into redraws or new measurements. The
 * setters defined inline store their value and then ask for a redraw, except the one for the
 * preferred width, which reports a changed intrinsic size instead. The measuring methods are
 * const, so they work from the stored state without altering its members, and subclasses can
 * replace the text rectangle and the text drawing separately.
 */
#pragma once

#include <UIKit/NSAttributedString.h>
#include <UIKit/UIFont.h>
#include <UIKit/UIView.h>

/// A label: plain or attributed text drawn with Pango, vertically centred.
class UILabel : public UIView {
public:
    explicit UILabel(CGRect frame = CGRectZero);
    const std::string& text() const { return text_; }
    void setText(const std::string& t);
    /// The attributed text: the set one, or one built from text and the
    /// label's font, colour and alignment.
    std::shared_ptr<NSAttributedString> attributedText() const;
    void setAttributedText(std::shared_ptr<NSAttributedString> t);
    UIFontRef font() const { return font_; }
    void setFont(UIFontRef f);
    std::shared_ptr<UIColor> textColor() const { return textColor_; }
    void setTextColor(std::shared_ptr<UIColor> c);
    std::shared_ptr<UIColor> highlightedTextColor() const { return highlightedColor_; }
    // Null is accepted, so whoever reads this colour must allow for it. The redraw is requested
    // even if the label is not highlighted now.
    void setHighlightedTextColor(std::shared_ptr<UIColor> c) {
        highlightedColor_ = std::move(c);
        setNeedsDisplay();
    }
    NSTextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(NSTextAlignment a) {
        alignment_ = a;
        setNeedsDisplay();
    }
    long numberOfLines() const { return lines_; }
    void setNumberOfLines(long n);
    NSLineBreakMode lineBreakMode() const { return breakMode_; }
    void setLineBreakMode(NSLineBreakMode m) {
        breakMode_ = m;
        setNeedsDisplay();
    }
    bool adjustsFontSizeToFitWidth() const { return adjusts_; }
    void setAdjustsFontSizeToFitWidth(bool a) {
        adjusts_ = a;
        setNeedsDisplay();
    }
    CGFloat minimumScaleFactor() const { return minScale_; }
    // The factor is stored as given: nothing here clamps it, so its users have to cope with the
    // initial 0 and with values outside 0 to 1.
    void setMinimumScaleFactor(CGFloat s) {
        minScale_ = s;
        setNeedsDisplay();
    }
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool h) {
        highlighted_ = h;
        setNeedsDisplay();
    }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool e) {
        enabled_ = e;
        setNeedsDisplay();
    }
    CGFloat preferredMaxLayoutWidth() const { return preferredMaxWidth_; }
    // This width is an input to measuring, so layout has to ask for the intrinsic size again; a
    // redraw alone would keep the old size.
    void setPreferredMaxLayoutWidth(CGFloat w) {
        preferredMaxWidth_ = w;
        invalidateIntrinsicContentSize();
    }
    std::shared_ptr<UIColor> shadowColor() const { return shadowColor_; }
    void setShadowColor(std::shared_ptr<UIColor> c) {
        shadowColor_ = std::move(c);
        setNeedsDisplay();
    }
    CGSize shadowOffset() const { return shadowOffset_; }
    void setShadowOffset(CGSize s) {
        shadowOffset_ = s;
        setNeedsDisplay();
    }

    CGSize intrinsicContentSize() const override;
    CGSize sizeThatFits(CGSize size) const override;
    virtual CGRect textRectForBounds(CGRect bounds, long numberOfLines) const;
    /// Draws the text in rect (vertically centred).
    virtual void drawTextInRect(CGRect rect);
    void drawRect(CGRect rect) override;

private:
    std::string text_;
    std::shared_ptr<NSAttributedString> attributed_;
    UIFontRef font_;
    std::shared_ptr<UIColor> textColor_, highlightedColor_, shadowColor_;
    NSTextAlignment alignment_ = NSTextAlignmentNatural;
    long lines_ = 1;
    NSLineBreakMode breakMode_ = NSLineBreakByTruncatingTail;
    bool adjusts_ = false, highlighted_ = false, enabled_ = true;
    CGFloat minScale_ = 0, preferredMaxWidth_ = 0;
    // UIKit's y axis grows downwards, so -1 places the shadow one point above the text.
    CGSize shadowOffset_{0, -1};
};
using UILabelRef = std::shared_ptr<UILabel>;
