/*
 * Turns touches on a slider into stop positions and delegate reports. A touch stores the starting
 * value, moves either snap to a stop or are left to UISlider, and the end of the touch compares
 * the value with the start to decide whether anything changed. The index of the last stop links
 * the thumb to the represented object sent with a report.
 */
#include "MQSlider.h"

#include <algorithm>
#include <cmath>

// Continuous dragging reaches didChangeValue through this action, so a slider built without make
// would not report it.
std::shared_ptr<MQSlider> MQSlider::make(CGRect frame) {
    auto slider = std::make_shared<MQSlider>(frame);
    MQSlider* raw = slider.get();
    slider->addTarget(
        raw, [raw](UIControl* sender) { raw->didChangeValue(sender); }, UIControlEventValueChanged);
    return slider;
}

long MQSlider::numberOfStops() const {
    return representedObjects_ ? long(representedObjects_->objects().size()) : numberOfStops_;
}

double MQSlider::touchPositionValue(const UITouch& touch) const {
    const CGRect track = trackRectForBounds(bounds());
    // A track without width would divide by zero below.
    if (track.size.width <= 0) return 0;
    // Measured from the track's left end.
    return std::clamp((touch.locationInView(this).x - track.origin.x) / track.size.width, 0.0, 1.0);
}

void MQSlider::touchesBegan(const UITouchSet& touches, UIEvent* event) {
    startValue_ = value();
    didTrack_ = false;
    UISlider::touchesBegan(touches, event);
}

void MQSlider::moveToPosition(double p) {
    const long n = numberOfStops();
    if (n >= 2) {
        const double s = 1.0 / double(n - 1);
        // Adding half a spacing before truncating picks the nearest stop. With 5 stops s is 0.25,
        // and p = 0.4 gives 0.525 / 0.25 = 2.1, so stop 2, at 0.5 on a range of 0 to 1.
        lastIndex_ = std::min(long((p + s * 0.5) / s), n - 1);
        const float range = maximumValue() - minimumValue();
        setValue(float(double(minimumValue()) + double(range) * s * double(lastIndex_)));
    } else {
        // One stop has no spacing: it sits at the minimum.
        lastIndex_ = 0;
        setValue(minimumValue());
    }
    // Setting a value from code sends no value-changed action, so the report is made by hand.
    didChangeValue(this);
}

void MQSlider::touchesMoved(const UITouchSet& touches, UIEvent* event) {
    // With stops the base class is bypassed, since its own dragging would place the thumb between
    // them.
    if (numberOfStops() >= 1 && !touches.empty() && touches.front()) {
        moveToPosition(touchPositionValue(*touches.front()));
        return;
    }
    lastIndex_ = 0;
    UISlider::touchesMoved(touches, event);
}

void MQSlider::touchesEnded(const UITouchSet& touches, UIEvent* event) {
    UISlider::touchesEnded(touches, event);
    inputEnded();
}

void MQSlider::touchesCancelled(const UITouchSet& touches, UIEvent* event) {
    UISlider::touchesCancelled(touches, event);
    inputEnded();
}

void MQSlider::endTrackingWithTouch(UITouch* touch, UIEvent* event) {
    if (numberOfStops() >= 1)
        UIControl::endTrackingWithTouch(touch, event);
    else
        UISlider::endTrackingWithTouch(touch, event);
}

MQObject MQSlider::reportedObject() const {
    if (!representedObjects_) return {};
    const auto& objects = representedObjects_->objects();
    // The list may have been replaced by a shorter one since the last move, so the index is
    // checked.
    if (lastIndex_ < 0 || size_t(lastIndex_) >= objects.size()) return {};
    return objects[size_t(lastIndex_)];
}

void MQSlider::didChangeValue(UIControl*) {
    // Moves within one stop leave the value unchanged and are reported once. Changes made outside
    // a touch are not reported here.
    if (!isTracking() || value() == lastContinuousValue_) return;
    lastContinuousValue_ = value();
    didTrack_ = true;
    if (auto d = controlViewDelegate()) d->controlDidTrack(this, double(value()), std::nullopt, reportedObject());
}

void MQSlider::inputEnded() {
    // A drag that returns to its starting value ends without a report, even if tracking was
    // reported on the way. Otherwise the end of tracking comes before the change.
    if (value() == startValue_) return;
    auto d = controlViewDelegate();
    if (!d) return;
    if (didTrack_) d->controlDidEndTrack(this, double(value()), std::nullopt, reportedObject());
    d->controlDidChange(this, double(value()), std::nullopt, reportedObject());
}
