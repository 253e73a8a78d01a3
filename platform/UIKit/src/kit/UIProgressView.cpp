// The progress bar.

#include <UIKit/UIProgressView.h>

#include <UIKit/UIColor.h>
#include <UIKit/UIGraphics.h>

#include "ControlDrawing.h"

#include <algorithm>

UIProgressView::UIProgressView(UIProgressViewStyle) : UIView(CGRectMake(0, 0, 150, 4)) {}

void UIProgressView::setProgress(float p, bool) {
    // Clamping keeps the filled width in drawRect between nothing and the full track; 1.4, for
    // example, is stored as 1.
    progress_ = std::clamp(p, 0.0f, 1.0f);
    setNeedsDisplay();
}

void UIProgressView::drawRect(CGRect) {
    auto ctx = UIGraphicsGetCurrentContext();
    CGRect b = bounds();
    kit::fillRounded(ctx, b, b.size.height / 2, trackTint_ ? trackTint_ : UIColor::colorWithWhite(0.88, 1));
    // At progress 0.25 a bar 150 points wide fills 37.5 of them.
    kit::fillRounded(ctx, CGRectMake(0, 0, b.size.width * progress_, b.size.height), b.size.height / 2,
                     progressTint_ ? progressTint_ : tintColor());
}
