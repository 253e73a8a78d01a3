// The slider: a track filled up to the value and a thumb dragged along it.

#include <UIKit/UISlider.h>

#include <UIKit/UIColor.h>
#include <UIKit/UIGraphics.h>
#include <UIKit/UIImage.h>

#include "ControlDrawing.h"

#include <algorithm>

UISlider::UISlider(CGRect frame) : UIControl(frame) {}

// Clamps before comparing, so a value beyond an end that is already reached changes nothing.
// std::clamp needs low <= high, hence the std::max on the upper bound. No action is sent from
// here; ValueChanged comes from the tracking methods.
void UISlider::setValue(float v, bool) {
    float clamped = std::clamp(v, min_, std::max(min_, max_));
    if (clamped == value_) return;
    value_ = clamped;
    setNeedsDisplay();
}

// A minimum above the maximum pulls the maximum up with it, then the value is clamped again. With
// a range 0 to 1 and value 0.5, a minimum of 2 gives the range 2 to 2 and value 2.
void UISlider::setMinimumValue(float v) {
    min_ = v;
    if (max_ < min_) max_ = min_;
    setValue(value_);
}

void UISlider::setMaximumValue(float v) {
    max_ = v;
    if (min_ > max_) min_ = max_;
    setValue(value_);
}

void UISlider::setThumbImage(std::shared_ptr<UIImage> image, UIControlState) {
    thumbImage_ = std::move(image);
    setNeedsDisplay();
}

std::shared_ptr<UIImage> UISlider::thumbImageForState(UIControlState) const { return thumbImage_; }

CGRect UISlider::trackRectForBounds(CGRect b) const {
    return CGRectMake(b.origin.x + 2, CGRectGetMidY(b) - 2, std::max(0.0, b.size.width - 4), 4);
}

// The thumb's left edge runs from the left end of the bounds to their right end less the thumb's
// width; the -2 and +4 undo the track's inset. In bounds 200 wide the track is 196 and a 28-point
// thumb travels 172, so half way is x = 86.
CGRect UISlider::thumbRectForBounds(CGRect, CGRect track, float value) const {
    CGSize t = thumbImage_ ? thumbImage_->size() : CGSize{28, 28};
    // An empty range would divide by zero; the thumb then rests at the left end.
    double f = max_ > min_ ? (value - min_) / (max_ - min_) : 0;
    CGFloat x = track.origin.x - 2 + f * (track.size.width + 4 - t.width);
    return CGRectMake(x, CGRectGetMidY(track) - t.height / 2, t.width, t.height);
}

// The inverse of thumbRectForBounds. With 172 points of travel, a finger at 100 that grabbed the
// thumb 14 points in gives 86 / 172 = 0.5. Positions past either end are clamped to the end
// values.
float UISlider::valueAt(CGPoint p) const {
    CGRect track = trackRectForBounds(bounds());
    CGSize t = thumbRectForBounds(bounds(), track, value_).size;
    double usable = track.size.width + 4 - t.width;
    double f = usable > 0 ? (p.x - grab_ - (track.origin.x - 2)) / usable : 0;
    return float(min_ + std::clamp(f, 0.0, 1.0) * (max_ - min_));
}

bool UISlider::beginTrackingWithTouch(UITouch* touch, UIEvent*) {
    CGPoint p = touch->locationInView(this);
    CGRect thumb = thumbRectForBounds(bounds(), trackRectForBounds(bounds()), value_);
    // The thumb can be grabbed from 10 points around it. A touch elsewhere on the track is
    // refused, so the value does not jump to it.
    if (!CGRectContainsPoint(CGRectInset(thumb, -10, -10), p)) return false;
    // valueAt measures from the thumb's left edge: keep the finger's offset.
    grab_ = p.x - thumb.origin.x;
    changed_ = false;
    return true;
}

bool UISlider::continueTrackingWithTouch(UITouch* touch, UIEvent*) {
    float v = valueAt(touch->locationInView(this));
    if (v != value_) {
        setValue(v);
        changed_ = true;
        if (continuous_) sendActionsForControlEvents(UIControlEventValueChanged);
    }
    return true;
}

void UISlider::endTrackingWithTouch(UITouch* touch, UIEvent* event) {
    // The lift position counts as one last move. A slider that is not continuous then reports
    // once, provided some move of this drag changed the value.
    continueTrackingWithTouch(touch, event);
    if (!continuous_ && changed_) sendActionsForControlEvents(UIControlEventValueChanged);
}

void UISlider::drawRect(CGRect) {
    auto ctx = UIGraphicsGetCurrentContext();
    CGRect track = trackRectForBounds(bounds());
    CGRect thumb = thumbRectForBounds(bounds(), track, value_);
    // The two track colours meet under the middle of the thumb.
    CGFloat split = CGRectGetMidX(thumb);
    kit::fillRounded(ctx, CGRectMake(split, track.origin.y, CGRectGetMaxX(track) - split, track.size.height), 2,
                     maxTint_ ? maxTint_ : UIColor::colorWithWhite(0.85, 1));
    kit::fillRounded(ctx, CGRectMake(track.origin.x, track.origin.y, split - track.origin.x, track.size.height), 2,
                     minTint_ ? minTint_ : tintColor());
    if (thumbImage_) thumbImage_->drawInRect(thumb);
    kit::placeThumb(*layer(), thumbLayer_, thumbImage_ ? CGRectZero : thumb, thumbTint_);
}
