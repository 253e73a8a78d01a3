#pragma once
// A slider that can snap to evenly spaced stops, carries the objects the
// stops stand for, and reports tracking, the end of tracking and a change to a
// control-view delegate. With stops the thumb moves only from stop to stop.

#include "MQControlViewDelegate.h"

#include <UIKit/UISlider.h>

#include <memory>

class MQSlider : public UISlider {
public:
    static std::shared_ptr<MQSlider> make(CGRect frame);
    explicit MQSlider(CGRect frame = CGRectZero) : UISlider(frame) {}

    /// The count of the represented objects when there are any; 0 = continuous.
    long numberOfStops() const;
    void setNumberOfStops(long n) { numberOfStops_ = n; }
    const std::shared_ptr<MQMapScalarToObjectArray>& representedObjects() const { return representedObjects_; }
    void setRepresentedObjects(std::shared_ptr<MQMapScalarToObjectArray> r) { representedObjects_ = std::move(r); }
    std::shared_ptr<MQControlViewDelegate> controlViewDelegate() const { return delegate_.lock(); }
    void setControlViewDelegate(std::weak_ptr<MQControlViewDelegate> d) { delegate_ = std::move(d); }
    /// The stop chosen last (0 for a continuous slider).
    long lastIndexValue() const { return lastIndex_; }

    /// Where the touch lies along the track, 0 … 1.
    double touchPositionValue(const UITouch& touch) const;
    void touchesBegan(const UITouchSet& touches, UIEvent* event) override;
    void touchesMoved(const UITouchSet& touches, UIEvent* event) override;
    void touchesEnded(const UITouchSet& touches, UIEvent* event) override;
    void touchesCancelled(const UITouchSet& touches, UIEvent* event) override;
    void didChangeValue(UIControl* sender);
    void inputEnded();
    /// Moves to the stop nearest the position p (0 … 1) as a drag there would.
    void moveToPosition(double p);

private:
    MQObject reportedObject() const;

    long numberOfStops_ = 0;
    std::shared_ptr<MQMapScalarToObjectArray> representedObjects_;
    std::weak_ptr<MQControlViewDelegate> delegate_;
    float startValue_ = 0, lastContinuousValue_ = 0;
    long lastIndex_ = 0;
    bool didTrack_ = false;
};
