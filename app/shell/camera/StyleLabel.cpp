/*
 * Draws a label whose text is upper-cased and inset by 24 points on the left and right. The extra
 * 48 points in the intrinsic size pay for that inset, so the two numbers must change together.
 */
#include "StyleLabel.h"

#include <Foundation/NSString.h>
#include <QuartzCore/CALayer.h>

void StyleLabel::awakeFromNib() {
    UILabel::awakeFromNib();
    layer()->setCornerRadius(4);
    setClipsToBounds(true);
}

void StyleLabel::setText(const std::string& text) {
    UILabel::setText(NSStringUppercase(text));
    // Grows or shrinks about its centre to fit the new text.
    const CGRect f = frame();
    // With x 100 and width 100, a new width of 160 moves x to 70, so the centre stays at 150; the
    // height is kept.
    const CGFloat width = intrinsicContentSize().width;
    setFrame(CGRectMake(f.origin.x + (f.size.width - width) / 2, f.origin.y, width, f.size.height));
}

void StyleLabel::drawTextInRect(CGRect rect) {
    UILabel::drawTextInRect(CGRectMake(rect.origin.x + 24, rect.origin.y, rect.size.width - 48, rect.size.height));
}

CGSize StyleLabel::intrinsicContentSize() const {
    CGSize s = UILabel::intrinsicContentSize();
    return {s.width + 48, s.height + 48};
}
