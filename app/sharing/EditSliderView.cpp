/*
 * Drives the slider from a press recogniser attached in awakeFromNib. tapAndSlide turns the
 * finger's x into a slider value and sends the value-changed action; the target set up in the nib
 * then calls valueChanged, which reduces the value to a step and runs the block if that step is
 * new. When the press ends, editingDidEnd brings the thumb to rest, using the step kept in
 * lastValue_.
 */
#include "EditSliderView.h"

#include "SharingStyle.h"

#include <CoreGraphics/CGColor.h>
#include <CoreGraphics/CGContext.h>
#include <Foundation/NSLog.h>
#include <UIKit/NSLayoutConstraint.h>
#include <UIKit/UIGestureRecognizer.h>
#include <UIKit/UIGraphics.h>
#include <UIKit/UILabel.h>
#include <UIKit/UINib.h>
#include <UIKit/UISlider.h>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace {
// Where the finger took hold of the thumb, from the thumb's centre (process-wide, as one slider is shown at a time).
double grabOffset = 0;
}  // namespace

// ---------------------------------------------------------------- tick dot

MQTickMarkView::MQTickMarkView(CGRect frame) : UIView(frame) { setBackgroundColor(UIColor::clearColor()); }

void MQTickMarkView::drawRect(CGRect) {
    auto ctx = UIGraphicsGetCurrentContext();
    auto tint = tintColor();
    if (!ctx || !tint) return;
    const CGColorRef c = tint->CGColor();
    // Four or more components are taken as red, green, blue and alpha, two or three as grey and
    // alpha; with fewer nothing is drawn.
    const size_t n = CGColorGetNumberOfComponents(c);
    const CGFloat* v = CGColorGetComponents(c);
    if (n >= 4)
        CGContextSetRGBFillColor(ctx, v[0], v[1], v[2], v[3]);
    else if (n >= 2)
        CGContextSetRGBFillColor(ctx, v[0], v[0], v[0], v[1]);
    else
        return;
    const CGRect f = frame();
    CGContextFillEllipseInRect(ctx, CGRectMake(f.size.width / 2 - 2, f.size.height / 2 - 2, 4, 4));
    CGContextFlush(ctx);
}

// ---------------------------------------------------------------- slider

EditSliderView::EditSliderView(CGRect frame) : UIView(frame) {}

void EditSliderView::registerNib() {
    static std::once_flag once;
    std::call_once(once, [] {
        UINib::registerNib("EditSliderView", [](UIResponder*) -> std::vector<std::shared_ptr<UIResponder>> {
            using sharingstyle::darkColor;
            auto view = std::make_shared<EditSliderView>(CGRectMake(0, 0, 375, 80));
            view->setBackgroundColor(sharingstyle::panelColor());
            auto makeLabel = [&](NSTextAlignment alignment) {
                auto l = std::make_shared<UILabel>(CGRectZero);
                l->setTextColor(darkColor());
                l->setTextAlignment(alignment);
                // Without this, constraints derived from the zero frame would clash with those
                // activated below.
                l->setTranslatesAutoresizingMaskIntoConstraints(false);
                view->addSubview(l);
                return l;
            };
            view->label = makeLabel(NSTextAlignmentLeft);
            view->labelZero = makeLabel(NSTextAlignmentRight);
            view->labelValue = makeLabel(NSTextAlignmentCenter);
            view->labelMinus = makeLabel(NSTextAlignmentCenter);
            view->labelMinus->setText("\xE2\x80\x93");  // en dash
            view->labelPlus = makeLabel(NSTextAlignmentCenter);
            view->labelPlus->setText("+");
            view->tickMarkView = std::make_shared<MQTickMarkView>(CGRectZero);
            view->tickMarkView->setTintColor(darkColor());
            view->tickMarkView->setTranslatesAutoresizingMaskIntoConstraints(false);
            view->addSubview(view->tickMarkView);
            view->slider = std::make_shared<UISlider>(CGRectZero);
            // The step arithmetic divides a span of 0 to 1 into rangeCount_ equal parts, so other
            // limits would break it.
            view->slider->setMinimumValue(0);
            view->slider->setMaximumValue(1);
            view->slider->setMinimumTrackTintColor(sharingstyle::accentColor());
            view->slider->setTranslatesAutoresizingMaskIntoConstraints(false);
            view->addSubview(view->slider);
            // The view owns the slider, which holds this handler; a shared pointer here would form
            // a cycle and keep the view alive.
            std::weak_ptr<EditSliderView> weak = view;
            view->slider->addTarget(
                view.get(),
                [weak](UIControl*) {
                    if (auto v = weak.lock()) v->valueChanged();
                },
                UIControlEventValueChanged);
            auto& s = view->slider;
            // The subviews must already be added, as a constraint needs a common ancestor. At a
            // width of 375 the slider runs from 12 + 20 + 4 = 36 to 339.
            NSLayoutConstraint::activateConstraints({
                view->label->leadingAnchor()->constraintEqualToAnchor(view->leadingAnchor(), 20),
                view->label->topAnchor()->constraintEqualToAnchor(view->topAnchor(), 10),
                view->labelZero->trailingAnchor()->constraintEqualToAnchor(view->trailingAnchor(), -20),
                view->labelZero->topAnchor()->constraintEqualToAnchor(view->topAnchor(), 10),
                view->labelValue->centerXAnchor()->constraintEqualToAnchor(view->centerXAnchor()),
                view->labelValue->topAnchor()->constraintEqualToAnchor(view->topAnchor(), 10),
                view->labelMinus->leadingAnchor()->constraintEqualToAnchor(view->leadingAnchor(), 12),
                view->labelMinus->widthAnchor()->constraintEqualToConstant(20),
                view->labelMinus->centerYAnchor()->constraintEqualToAnchor(s->centerYAnchor()),
                view->labelPlus->trailingAnchor()->constraintEqualToAnchor(view->trailingAnchor(), -12),
                view->labelPlus->widthAnchor()->constraintEqualToConstant(20),
                view->labelPlus->centerYAnchor()->constraintEqualToAnchor(s->centerYAnchor()),
                s->leadingAnchor()->constraintEqualToAnchor(view->labelMinus->trailingAnchor(), 4),
                s->trailingAnchor()->constraintEqualToAnchor(view->labelPlus->leadingAnchor(), -4),
                s->topAnchor()->constraintEqualToAnchor(view->label->bottomAnchor(), 8),
                s->heightAnchor()->constraintEqualToConstant(30),
                view->tickMarkView->centerXAnchor()->constraintEqualToAnchor(s->centerXAnchor()),
                view->tickMarkView->topAnchor()->constraintEqualToAnchor(s->bottomAnchor(), 0),
                view->tickMarkView->widthAnchor()->constraintEqualToConstant(8),
                view->tickMarkView->heightAnchor()->constraintEqualToConstant(8),
            });
            return {view};
        });
    });
}

void EditSliderView::awakeFromNib() {
    UIView::awakeFromNib();
    if (!slider || press_) return;
    std::weak_ptr<EditSliderView> weak = std::static_pointer_cast<EditSliderView>(shared_from_this());
    press_ = std::make_shared<UILongPressGestureRecognizer>([weak](UIGestureRecognizer* g) {
        if (auto self = weak.lock()) self->tapAndSlide(g);
    });
    // Zero makes the press begin on touch-down, so a drag is followed without a hold first.
    press_->setMinimumPressDuration(0);
    slider->addGestureRecognizer(press_);
}

void EditSliderView::reset() {
    valueChangedBlock_ = nullptr;
    if (slider) slider->setValue(0.5f);
    // No real step equals kUnset, so the next valueChanged reports even an unchanged step.
    lastValue_ = kUnset;
}

uint64_t EditSliderView::valueAsInteger() const {
    const double v = slider ? double(slider->value()) : 0;
    const double n = double(rangeCount_);
    // With 21 steps, 0.5 gives (0.5 - 0.0238) × 21 = 10, and 0.3 gives 5.8, rounded to 6.
    const double s = std::round((v - 0.5 / n) * n);
    // A slider at 0 gives -0.5, rounded to -1, and a rangeCount_ of 0 gives NaN; both fail this
    // test and yield 0 without an undefined cast.
    return s > 0 ? uint64_t(s) : 0;
}

uint64_t EditSliderView::lastValue() {
    // Once stored here, the step counts as reported: a following valueChanged on it stays silent.
    if (lastValue_ == kUnset) lastValue_ = valueAsInteger();
    return lastValue_;
}

void EditSliderView::valueChanged() {
    const uint64_t step = valueAsInteger();
    if (step == lastValue_) return;
    // Stored before the block runs, so a block that reads lastValue gets the new step.
    lastValue_ = step;
    if (valueChangedBlock_) valueChangedBlock_(this, step);
}

void EditSliderView::editingDidEnd() {
    if (!slider || rangeCount_ == 0) return;
    const double q = 1.0 / double(rangeCount_);
    UIView::animateWithDuration(0.1, [this, q] {
        LogDebug("end value: %f", double(slider->value()));
        LogDebug("last value: %lu", (unsigned long)lastValue());
        LogDebug("step value: %f", q);
        // With 21 steps q is 0.0476: a thumb at 0.02 goes to the left end, while one at 0.03, also
        // step 0, goes to 0.0238.
        if (slider->value() < q / 2) {
            slider->setValue(0);
        } else {
            // The middle maps back to the same step: 6 settles at 6.5 / 21 = 0.3095, which
            // valueAsInteger turns into 6 again.
            const double settled = (double(lastValue()) + 0.5) * q;
            slider->setValue(float(settled));
            LogDebug("calculated value: %f", settled);
        }
    });
}

void EditSliderView::tapAndSlide(UIGestureRecognizer* g) {
    if (!slider || !g) return;
    const auto state = g->state();
    if (state == UIGestureRecognizerStateEnded || state == UIGestureRecognizerStateCancelled ||
        state == UIGestureRecognizerStateFailed) {
        editingDidEnd();
        return;
    }
    const double x = g->locationInView(slider.get()).x;
    const CGRect b = slider->bounds();
    const CGRect thumb = slider->thumbRectForBounds(b, slider->trackRectForBounds(b), slider->value());
    const double w = thumb.size.width, h = w / 2;
    if (state == UIGestureRecognizerStateBegan) {
        // A press alone leaves the value as it is, even off the thumb; later moves are relative to
        // this offset. A thumb 30 wide at 100, touched at 120, gives 120 - 100 - 15 = 5.
        grabOffset = x - thumb.origin.x - h;
        return;
    }
    const double lo = slider->minimumValue(), hi = slider->maximumValue();
    // Between the ends, x less the offset and half a thumb is the thumb's left edge, which travels
    // the slider's width less one thumb. With width 300, thumb 30 and offset 5, x = 155 gives 135
    // / 270 = 0.5.
    double value;
    if (x <= h)
        value = lo;
    else if (x >= bounds().size.width - h)
        value = hi;
    else
        value = (x - (h + grabOffset)) * (hi - lo) / (b.size.width - w) + lo;
    slider->setValue(float(std::clamp(value, lo, hi)));
    // Setting the value in code sends no action, so this call is what reaches valueChanged.
    if (state == UIGestureRecognizerStateChanged) slider->sendActionsForControlEvents(UIControlEventValueChanged);
}
