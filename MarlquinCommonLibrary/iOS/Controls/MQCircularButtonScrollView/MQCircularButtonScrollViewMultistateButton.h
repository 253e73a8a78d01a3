#pragma once
// A strip button that steps through a list of states, one per tap; each
// state is a plain strip button lending its image, title, tag and a
// background. Its tap advances the state and passes the tap on to the state
// button now current, so the strip's delegate hears that state's tag.

#include "MQCircularButtonScrollViewButton.h"

#include <cstdint>
#include <limits>

class MQCircularButtonScrollViewMultistateButton : public MQCircularButtonScrollViewButton {
public:
    /// Every state shows the highlight.
    static constexpr unsigned long long kAllStatesHighlighted = std::numeric_limits<int64_t>::max();

    static std::shared_ptr<MQCircularButtonScrollViewMultistateButton> buttonWithType(
        long type, const std::shared_ptr<MQCircularButtonScrollView>& owner);
    using MQCircularButtonScrollViewButton::MQCircularButtonScrollViewButton;

    std::vector<std::shared_ptr<MQCircularButtonScrollViewButton>>& buttons() { return states_; }
    const std::shared_ptr<UIImageView>& background() const { return background_; }
    void setBackground(std::shared_ptr<UIImageView> b) { background_ = std::move(b); }
    const std::vector<std::shared_ptr<UIImage>>& backgroundImages() const { return backgroundImages_; }
    void setBackgroundImages(std::vector<std::shared_ptr<UIImage>> images) { backgroundImages_ = std::move(images); }
    unsigned long long currentState() const { return currentState_; }
    void setCurrentState(unsigned long long s) { currentState_ = s; }
    unsigned long long highlightedButtonIndex() const { return highlightedIndex_; }
    void setHighlightedButtonIndex(unsigned long long i);
    bool incrementsOnSecondTouch() const { return incrementsOnSecondTouch_; }
    void setIncrementsOnSecondTouch(bool b) { incrementsOnSecondTouch_ = b; }

    void incrementState();
    std::shared_ptr<MQCircularButtonScrollViewButton> buttonForCurrentState() const;
    bool setStateToButtonWithNameTag(const std::string& tag);
    /// Shows the current state's image, title and tag, and its background.
    void updateStateWithAnimation(bool animated);

    bool isSelected() const override { return true; }
    bool isSelfOrChildSelected() const override { return true; }
    void setIsSelected(bool) override {}
    void setIsSelectedForGroupName(bool, const std::string&) override {}
    void setIsSelectedForNameTag(bool selected, const std::string& tag) override;
    MQCircularButtonScrollViewButton* isOrHasButtonWithNameTag(const std::string& tag) override;
    void updateHighlightState() override;
    void buttonTouchUpInside() override;

private:
    long indexOfStateWithTag(const std::string& tag) const;

    std::vector<std::shared_ptr<MQCircularButtonScrollViewButton>> states_;
    std::shared_ptr<UIImageView> background_;
    std::vector<std::shared_ptr<UIImage>> backgroundImages_;
    unsigned long long currentState_ = 0, highlightedIndex_ = kAllStatesHighlighted;
    bool incrementsOnSecondTouch_ = false;
};
