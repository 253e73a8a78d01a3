#pragma once
// A strip button holding child buttons that unfold beside it in the strip.
// Opening and closing are asked of the owning strip (a strip whose buttons
// expand gives the request its meaning); the button keeps the state, the
// selection of its children and their tags.

#include "MQCircularButtonScrollViewButton.h"

#include <optional>
#include <string>

class MQCircularButtonScrollViewExpandableButton : public MQCircularButtonScrollViewButton {
public:
    static std::shared_ptr<MQCircularButtonScrollViewExpandableButton> buttonWithType(
        long type, const std::shared_ptr<MQCircularButtonScrollView>& owner);
    using MQCircularButtonScrollViewButton::MQCircularButtonScrollViewButton;

    std::vector<std::shared_ptr<MQCircularButtonScrollViewButton>>& childButtons() { return children_; }
    /// Sets the children and makes this button their parent.
    void setChildButtons(std::vector<std::shared_ptr<MQCircularButtonScrollViewButton>> children);
    bool isExpanded() const { return expanded_; }
    void setExpanded(bool expanded) { setExpanded(expanded, true); }
    void setExpanded(bool expanded, bool animated);
    void toggleExpanded() { toggleExpandedAnimated(true); }
    void toggleExpandedAnimated(bool animated);
    /// Marks the state only (the owning strip moves the children).
    void setExpandedFlag(bool expanded) { expanded_ = expanded; }
    /// Set the first time the button opens; never cleared.
    bool isExpanding() const { return expanding_; }
    void setExpanding(bool e) { expanding_ = e; }
    /// The view behind the button's image and the images it shows (element 0 closed).
    const std::shared_ptr<UIImageView>& background() const { return background_; }
    void setBackground(std::shared_ptr<UIImageView> v) { background_ = std::move(v); }
    const std::vector<std::shared_ptr<UIImage>>& backgroundImages() const { return backgroundImages_; }
    void setBackgroundImages(std::vector<std::shared_ptr<UIImage>> images) { backgroundImages_ = std::move(images); }
    const std::shared_ptr<UIImage>& expandedImage() const { return expandedImage_; }
    void setExpandedImage(std::shared_ptr<UIImage> i) { expandedImage_ = std::move(i); }
    const std::shared_ptr<UIImage>& collapsedImage() const { return collapsedImage_; }
    void setCollapsedImage(std::shared_ptr<UIImage> i) { collapsedImage_ = std::move(i); }
    /// Width added to the frame while open.
    double additionalPaddingWhenExpanded() const { return additionalPadding_; }
    void setAdditionalPaddingWhenExpanded(double p) { additionalPadding_ = p; }
    bool collapseRequiresSelection() const { return collapseRequiresSelection_; }
    void setCollapseRequiresSelection(bool b) { collapseRequiresSelection_ = b; }

    static bool isSelectedOrChildSelected(const MQCircularButtonScrollViewButton& button);
    bool isSelfOrChildSelected() const override { return isSelectedOrChildSelected(*this); }
    void setIsSelected(bool selected) override;
    void setIsSelectedForGroupName(bool selected, const std::string& group) override;
    void setIsSelectedForNameTag(bool selected, const std::string& tag) override;
    MQCircularButtonScrollViewButton* isOrHasButtonWithNameTag(const std::string& tag) override;
    std::vector<std::shared_ptr<MQCircularButtonScrollViewButton>> selfAndChildren() override;
    void updateHighlightState() override;
    void buttonTouchUpInside() override;
    /// The base layout; the background then takes the image view's frame.
    void layoutSubviews() override;
    /// The tag of the first button held down by a touch: this one, then each child followed
    /// (for a child that is exactly an expandable button) by its own children; none when no
    /// button is.
    std::optional<std::string> getTagForSelectedButton() const;
    size_t buttonCount() const { return children_.size() + 1; }
    /// The children's width: a running whole-number total (one child: its width).
    double width() const;

protected:
    void setUpSubviews() override;

private:
    bool anyDescendantSelected() const;

    std::vector<std::shared_ptr<MQCircularButtonScrollViewButton>> children_;
    bool expanded_ = false, collapseRequiresSelection_ = false, expanding_ = false;
    std::shared_ptr<UIImageView> background_;
    std::vector<std::shared_ptr<UIImage>> backgroundImages_;
    std::shared_ptr<UIImage> expandedImage_, collapsedImage_;
    double additionalPadding_ = 0;
};
