/*
 * Measures and draws a label's text, held either as a plain string with the label's font and
 * colour or as an attributed string. Setting one form replaces the other, and attributedText gives
 * the rest of the code a single form to work on. Sizing and drawing both go through it and
 * styleOf, so they use the same line count, break mode and alignment. Setters that can change the
 * size also invalidate the intrinsic size.
 */
#include <UIKit/UILabel.h>
#include <UIKit/UIColor.h>
#include <UIKit/UIGraphics.h>
#include <CoreGraphics/CGContextCairo.h>

#include "KitText.h"

#include <cmath>

UILabel::UILabel(CGRect frame) : UIView(frame), font_(UIFont::systemFontOfSize(17)), textColor_(UIColor::blackColor()) {
    setUserInteractionEnabled(false);
    setContentMode(UIViewContentModeRedraw);
}

void UILabel::setText(const std::string& t) {
    text_ = t;
    attributed_.reset();
    setNeedsDisplay();
    invalidateIntrinsicContentSize();
}

std::shared_ptr<NSAttributedString> UILabel::attributedText() const {
    if (attributed_) return attributed_;
    // Null stands for no text; the measuring methods then return zero sizes and drawing does
    // nothing.
    if (text_.empty()) return nullptr;
    NSTextAttributes a;
    a.font = font_;
    a.foregroundColor = textColor_;
    return std::make_shared<NSAttributedString>(text_, a);
}

void UILabel::setAttributedText(std::shared_ptr<NSAttributedString> t) {
    attributed_ = std::move(t);
    text_ = attributed_ ? attributed_->string() : std::string();
    setNeedsDisplay();
    invalidateIntrinsicContentSize();
}

void UILabel::setFont(UIFontRef f) {
    font_ = f ? f : UIFont::systemFontOfSize(17);
    setNeedsDisplay();
    invalidateIntrinsicContentSize();
}

void UILabel::setTextColor(std::shared_ptr<UIColor> c) {
    textColor_ = c ? c : UIColor::blackColor();
    setNeedsDisplay();
}

void UILabel::setNumberOfLines(long n) {
    // Negative counts are stored as 0.
    lines_ = n < 0 ? 0 : n;
    setNeedsDisplay();
    invalidateIntrinsicContentSize();
}

namespace {
kit::TextStyle styleOf(const UILabel& l, UIFontRef font) {
    kit::TextStyle s;
    s.numberOfLines = int(l.numberOfLines());
    s.lineBreakMode = l.lineBreakMode();
    s.alignment = l.textAlignment();
    s.defaultFont = font;
    auto color = l.isHighlighted() && l.highlightedTextColor() ? l.highlightedTextColor() : l.textColor();
    s.defaultColor = l.isEnabled() ? color : UIColor::colorWithWhite(0.56, 1);
    return s;
}
}  // namespace

CGSize UILabel::sizeThatFits(CGSize size) const {
    auto text = attributedText();
    if (!text) return CGSizeZero;
    // A single line is measured with width 0, which gives its full length whatever the proposed
    // width; other line counts wrap to the given width.
    CGFloat width = lines_ == 1 ? 0 : size.width;
    return kit::measureText(*text, width, styleOf(*this, font_));
}

CGSize UILabel::intrinsicContentSize() const {
    auto text = attributedText();
    if (!text) return CGSizeZero;
    // Without a preferred width the current bounds decide where the text wraps, so the height
    // depends on the last layout.
    CGFloat width = lines_ == 1 ? 0 : (preferredMaxWidth_ > 0 ? preferredMaxWidth_ : bounds().size.width);
    return kit::measureText(*text, width, styleOf(*this, font_));
}

CGRect UILabel::textRectForBounds(CGRect b, long numberOfLines) const {
    auto text = attributedText();
    if (!text) return {b.origin, {0, 0}};
    kit::TextStyle s = styleOf(*this, font_);
    s.numberOfLines = int(numberOfLines);
    CGSize size = kit::measureText(*text, b.size.width, s);
    size.height = std::min(size.height, b.size.height);
    // Keeps the full width, so alignment still has room to act, and centres the height: text 20
    // high in bounds 44 high starts 12 below the top.
    return CGRectMake(b.origin.x, b.origin.y + (b.size.height - size.height) / 2, b.size.width, size.height);
}

void UILabel::drawTextInRect(CGRect rect) {
    auto text = attributedText();
    if (!text) return;
    CGContextRef ctx = UIGraphicsGetCurrentContext();
    if (!ctx) return;
    UIFontRef font = font_;
    kit::TextStyle s = styleOf(*this, font);
    // Shrinking covers plain single lines; attributed text keeps the fonts of its own runs.
    if (adjusts_ && lines_ == 1 && !attributed_) {
        // Shrink the font until the line fits, down to the minimum scale.
        CGFloat minSize = font->pointSize() * (minScale_ > 0 ? minScale_ : 0.5);
        while (font->pointSize() > minSize &&
               kit::measureText(NSAttributedString(text_, NSTextAttributes::with(font, textColor_)), 0, s).width >
                   rect.size.width) {
            // Steps down by half a point and clamps the last step to the minimum. At 17 points
            // with a scale of 0.7 the limit is 11.9, so 12 is followed by 11.9 and the loop ends
            // even if the line is still too wide.
            font = font->fontWithSize(std::max(minSize, font->pointSize() - 0.5));
            s.defaultFont = font;
            NSTextAttributes a;
            a.font = font;
            a.foregroundColor = textColor_;
            text = std::make_shared<NSAttributedString>(text_, a);
        }
    }
    CGSize size = kit::measureText(*text, rect.size.width, s);
    CGFloat h = std::min(size.height, rect.size.height);
    // Rounding the offset down keeps the vertical shift whole: 45 minus 20 gives 12, not 12.5.
    CGRect r = CGRectMake(rect.origin.x, rect.origin.y + std::floor((rect.size.height - h) / 2), rect.size.width, h);
    cairo_t* cr = CGContextBeginCairoDrawing(ctx);
    if (!cr) return;
    // Drawn first so that it lies under the text, and rebuilt from the bare string so that the
    // runs' own colours do not show in it.
    if (shadowColor_) {
        kit::TextStyle shadow = s;
        shadow.defaultColor = shadowColor_;
        kit::drawText(cr, NSAttributedString(text->string(), NSTextAttributes::with(font, shadowColor_)),
                      CGRectOffset(r, shadowOffset_.width, shadowOffset_.height), shadow);
    }
    kit::drawText(cr, *text, r, s);
    CGContextEndCairoDrawing(ctx);
}

void UILabel::drawRect(CGRect) { drawTextInRect(bounds()); }
