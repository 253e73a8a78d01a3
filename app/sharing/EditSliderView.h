#pragma once
// EditSliderView: the stepped slider of the sharing screen's drawer. It turns
// the system slider's value 0…1 into whole steps, reports each new step once
// through a block, lets the finger take the thumb anywhere and drag it from
// where it took hold, and settles the thumb in the middle of its step when the
// finger lifts. MQTickMarkView draws the dot that marks the middle of the
// scale. Both come from the nib "EditSliderView" (`registerNib`). Main thread only.

#include <UIKit/UIView.h>

#include <cstdint>
#include <functional>
#include <memory>

class UILabel;
class UISlider;
class UILongPressGestureRecognizer;
class UIGestureRecognizer;

class MQTickMarkView : public UIView {
public:
    explicit MQTickMarkView(CGRect frame);
    uint64_t count() const { return count_; }
    void setCount(uint64_t c) { count_ = c; }
    /// A dot 4 points across in the tint colour at the view's middle.
    void drawRect(CGRect rect) override;

private:
    uint64_t count_ = 0;
};

class EditSliderView : public UIView {
public:
    static constexpr uint64_t kUnset = ~uint64_t(0);
    using ValueChangedBlock = std::function<void(EditSliderView* sender, uint64_t step)>;

    /// Registers the nib "EditSliderView" (once per process).
    static void registerNib();
    explicit EditSliderView(CGRect frame);

    void setValueChangedBlock(ValueChangedBlock block) { valueChangedBlock_ = std::move(block); }
    void setValueDidChangeBlock(ValueChangedBlock block) { setValueChangedBlock(std::move(block)); }
    /// No block, the slider at 0.5, the last step unset.
    void reset();
    uint64_t rangeCount() const { return rangeCount_; }
    void setRangeCount(uint64_t n) { rangeCount_ = n; }
    /// The step of the slider's present value: round((v - 0.5/n) × n), at least 0.
    uint64_t valueAsInteger() const;
    /// The step last reported, else the present one (then stored).
    uint64_t lastValue();
    void valueChanged();
    /// Settles the thumb: 0 below half a step, else the middle of the last step.
    void editingDidEnd();
    void tapAndSlide(UIGestureRecognizer* recognizer);
    void awakeFromNib() override;

    // Outlets.
    std::shared_ptr<UISlider> slider;
    std::shared_ptr<UILabel> label, labelZero, labelPlus, labelMinus, labelValue;
    std::shared_ptr<MQTickMarkView> tickMarkView;

private:
    uint64_t rangeCount_ = 21;
    uint64_t lastValue_ = kUnset;
    ValueChangedBlock valueChangedBlock_;
    std::shared_ptr<UILongPressGestureRecognizer> press_;
};
