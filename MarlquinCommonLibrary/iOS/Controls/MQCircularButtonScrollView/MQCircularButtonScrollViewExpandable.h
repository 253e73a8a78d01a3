#pragma once
// A button strip in which some buttons open: an expandable button's children
// slide out to its right and fade in when it is tapped and fade away when it
// is tapped again, while the buttons to its right slide along to make room and
// back. One opening or closing runs at a time; requests during one are
// ignored and the strip takes no touches meanwhile. The strip does not wrap.

#include "MQCircularButtonScrollView.h"

class MQCircularButtonScrollViewExpandableButton;

class MQCircularButtonScrollViewExpandable : public MQCircularButtonScrollView {
public:
    using ExpandableRef = std::shared_ptr<MQCircularButtonScrollViewExpandableButton>;

    static std::shared_ptr<MQCircularButtonScrollViewExpandable> make(CGRect frame);
    explicit MQCircularButtonScrollViewExpandable(CGRect frame = CGRectZero) : MQCircularButtonScrollView(frame) {}

    bool isAnimating() const { return animating_; }
    MQCircularButtonScrollViewButton* expandingButton() const { return expandingButton_.get(); }
    CGRect childContentFrame() const { return childContentFrame_; }

    /// A new expandable button over the children (image, size and tag of the
    /// first), with a background view behind its image; not yet in buttons().
    ExpandableRef addNewExpandableButtonWithButtons(const std::vector<ButtonRef>& children);
    void addNewExpandableButton(MQCircularButtonScrollViewExpandableButton& button,
                                const std::vector<ButtonRef>& children);
    void insertButton(const ButtonRef& button, size_t atIndex);
    /// Every button, each top-level one followed by its descendants, depth first.
    std::vector<ButtonRef> allButtons() const;
    MQCircularButtonScrollViewExpandableButton* findExpandableButtonWithTag(const std::string& tag) const;

    /// The base layout without wrapping; open buttons are opened again at once.
    void finalizeLayout() override;
    void updateStateForExpandableButton(MQCircularButtonScrollViewButton* button, bool animated) override;
    void updateStateForExpandableButton(MQCircularButtonScrollViewButton* button, bool dontAutoScrollWhenAutoCollapsing,
                                        bool animated);
    void expandButton(MQCircularButtonScrollViewExpandableButton& button, bool animated);
    void collapseButton(MQCircularButtonScrollViewExpandableButton& button, bool dontAutoScrollWhenAutoCollapsing,
                        bool animated);
    void setExpandableButtonBackground(MQCircularButtonScrollViewExpandableButton& button);
    void scrollToLeftAlignButton(MQCircularButtonScrollViewButton& button, bool withAnimation);
    void scrollToCenterAlignButton(MQCircularButtonScrollViewButton& button, bool withAnimation);
    CGSize currentContentSize() const;
    double currentContentSizeForChildrenInButton(const MQCircularButtonScrollViewButton& button) const;
    /// How far the content is dragged past an end, 0 … 1.
    double computeBeyondEndStretchFraction() const;
    double computeBeyondEndStretchAbsolute() const;

    // ---- Geometry ----
    CGRect frameForButton(const MQCircularButtonScrollViewButton& button, double withOffSet) const;
    /// Strip buttons right of the button (without it and its descendants), by x.
    std::vector<ButtonRef> buttonsToMoveAfter(const MQCircularButtonScrollViewButton& button) const;
    /// The open button's children and, for open children, theirs, depth first.
    std::vector<ButtonRef> buttonsToCollpaseInExpandedButton(const MQCircularButtonScrollViewButton& button) const;
    /// Moves the button (and an open one's children) to x; answers the x after them.
    double moveButton(MQCircularButtonScrollViewButton& button, double withXOffset, bool withAnimation,
                      bool withExpandOnly);

    // ---- Layer animations (target x of the button's left edge) ----
    static void addTranslationAnimationToButton(UIView& button, double offset, double duration);
    static void addExpandingAnimationToButton(UIView& button, double offset, double duration);
    static void addCollapsingAnimationToButton(UIView& button, double offset, double duration);

private:
    void finish(MQCircularButtonScrollViewButton* button);

    bool animating_ = false;
    ButtonRef expandingButton_;
    CGRect childContentFrame_ = CGRectZero;
};
