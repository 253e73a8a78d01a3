// The on/off switch: a rounded track and a round thumb.

#include <UIKit/UISwitch.h>

#include <UIKit/UIColor.h>
#include <UIKit/UIGraphics.h>

#include "ControlDrawing.h"

// Takes just the origin from the frame. The size is fixed at 51 by 31, which drawRect relies on.
UISwitch::UISwitch(CGRect frame) : UIControl(CGRectMake(frame.origin.x, frame.origin.y, 51, 31)) {}

void UISwitch::setOn(bool on, bool) {
    if (on == on_) return;
    on_ = on;
    setNeedsDisplay();
}

// Flips when the finger lifts within kTouchSlop of the bounds; further out, nothing changes. setOn
// sends no action, so it is sent here.
void UISwitch::endTrackingWithTouch(UITouch* touch, UIEvent*) {
    if (!CGRectContainsPoint(CGRectInset(bounds(), -kTouchSlop, -kTouchSlop), touch->locationInView(this))) return;
    setOn(!on_, true);
    sendActionsForControlEvents(UIControlEventValueChanged);
}

void UISwitch::drawRect(CGRect) {
    auto ctx = UIGraphicsGetCurrentContext();
    CGRect b = CGRectMake(0, 0, 51, 31);
    kit::fillRounded(ctx, b, 15.5,
                     on_ ? (onTint_ ? onTint_ : UIColor::systemGreenColor()) : UIColor::colorWithWhite(0.9, 1));
    // On, the thumb ends at 22 + 27 = 49, leaving the same 2-point margin as off.
    kit::placeThumb(*layer(), thumb_, CGRectMake(on_ ? 22 : 2, 2, 27, 27), thumbTint_);
}
