/*
 * Holds an index into a list of plain strip buttons and has the owning strip draw this button as
 * the one at that index. A tap moves the index on, redraws, then hands the tap to the state button
 * now current; a name tag can also pick the index. Changing the index draws nothing by itself, so
 * updateStateWithAnimation has to follow it.
 */
#include "MQCircularButtonScrollViewMultistateButton.h"

#include "MQCircularButtonScrollView.h"

#include <UIKit/UIImageView.h>
#include <UIKit/UILabel.h>

std::shared_ptr<MQCircularButtonScrollViewMultistateButton> MQCircularButtonScrollViewMultistateButton::buttonWithType(
    long, const std::shared_ptr<MQCircularButtonScrollView>& owner) {
    auto b = makeButton<MQCircularButtonScrollViewMultistateButton>(owner);
    b->highlightedIndex_ = kAllStatesHighlighted;
    b->setHighlightIsVisible(true);
    return b;
}

void MQCircularButtonScrollViewMultistateButton::setHighlightedButtonIndex(unsigned long long i) {
    highlightedIndex_ = i;
    updateHighlightState();
}

void MQCircularButtonScrollViewMultistateButton::incrementState() {
    // Wraps at the end: with three states, 2 goes to 0. The empty case is split off because a
    // modulo by zero is undefined; the index then just counts up.
    currentState_ = states_.empty() ? currentState_ + 1 : (currentState_ + 1) % states_.size();
}

std::shared_ptr<MQCircularButtonScrollViewButton> MQCircularButtonScrollViewMultistateButton::buttonForCurrentState()
    const {
    // The setter takes any index, so one past the end gives nullptr here and callers have to
    // check.
    return currentState_ < states_.size() ? states_[currentState_] : nullptr;
}

long MQCircularButtonScrollViewMultistateButton::indexOfStateWithTag(const std::string& tag) const {
    for (size_t i = 0; i < states_.size(); ++i)
        if (states_[i]->nameTag() == tag) return long(i);
    return -1;
}

bool MQCircularButtonScrollViewMultistateButton::setStateToButtonWithNameTag(const std::string& tag) {
    long i = indexOfStateWithTag(tag);
    if (i < 0) return false;
    currentState_ = (unsigned long long)i;
    return true;
}

// The flag plays no part: a known tag makes its state current, an unknown one changes nothing.
void MQCircularButtonScrollViewMultistateButton::setIsSelectedForNameTag(bool, const std::string& tag) {
    if (setStateToButtonWithNameTag(tag)) updateStateWithAnimation(true);
}

MQCircularButtonScrollViewButton* MQCircularButtonScrollViewMultistateButton::isOrHasButtonWithNameTag(
    const std::string& tag) {
    return indexOfStateWithTag(tag) >= 0 ? this : nullptr;
}

void MQCircularButtonScrollViewMultistateButton::updateHighlightState() {
    // With highlightedIndex_ at 1, the highlight shows only while state 1 is current.
    setHighlightIsVisible(highlightedIndex_ == kAllStatesHighlighted || highlightedIndex_ == currentState_);
}

void MQCircularButtonScrollViewMultistateButton::updateStateWithAnimation(bool animated) {
    auto strip = owner();
    auto state = buttonForCurrentState();
    if (!strip || !state) return;
    strip->setStandardButtonImage(state->imageForState(UIControlStateNormal), frame().size, state->currentTitle(),
                                  state->nameTag(), *this);
    if (animated && background_) {
        // Weak references keep the transition from extending the life of the strip or the button;
        // if either is gone, the block does nothing.
        std::weak_ptr<MQCircularButtonScrollView> weakStrip = strip;
        auto self = std::static_pointer_cast<MQCircularButtonScrollViewMultistateButton>(selfRef());
        std::weak_ptr<MQCircularButtonScrollViewMultistateButton> weak = self;
        UIView::transitionWithView(background_, 0.1, UIViewAnimationOptionTransitionCrossDissolve, [weakStrip, weak] {
            auto s = weakStrip.lock();
            auto b = weak.lock();
            if (s && b) s->setMultistateButtonBackground(*b);
        });
    } else {
        strip->setMultistateButtonBackground(*this);
    }
}

void MQCircularButtonScrollViewMultistateButton::buttonTouchUpInside() {
    // Returning here also keeps the tap from reaching a state button.
    if (incrementsOnSecondTouch_ && !highlightIsVisible()) return;
    incrementState();
    updateStateWithAnimation(true);
    if (auto state = buttonForCurrentState()) state->buttonTouchUpInside();
}
