// The page dots: a tap on either half steps the current page.

#include <UIKit/UIPageControl.h>

#include <UIKit/UIColor.h>
#include <UIKit/UIGraphics.h>

#include "ControlDrawing.h"

// With a width of 100, a touch ending at x = 30 steps back and one at x = 50 steps forward. The
// event is sent only if setCurrentPage() really changed the page.
void UIPageControl::endTrackingWithTouch(UITouch* touch, UIEvent*) {
    CGPoint p = touch->locationInView(this);
    long before = current_;
    if (p.x < bounds().size.width / 2)
        setCurrentPage(current_ - 1);
    else
        setCurrentPage(current_ + 1);
    if (current_ != before) sendActionsForControlEvents(UIControlEventValueChanged);
}

// Dots are 7 points wide and 16 apart from centre to centre. A tint that was not set falls back to
// white, at 30% opacity for the other pages.
void UIPageControl::drawRect(CGRect) {
    if (pages_ <= 0 || (hidesForSingle_ && pages_ == 1)) return;
    auto ctx = UIGraphicsGetCurrentContext();
    CGRect b = bounds();
    CGFloat start = CGRectGetMidX(b) - double(pages_) * 8 + 4;
    for (long i = 0; i < pages_; ++i)
        kit::fillRounded(ctx, CGRectMake(start + double(i) * 16 - 3.5, CGRectGetMidY(b) - 3.5, 7, 7), 3.5,
                         i == current_ ? (currentTint_ ? currentTint_ : UIColor::whiteColor())
                                       : (tint_ ? tint_ : UIColor::colorWithWhite(1, 0.3)));
}
