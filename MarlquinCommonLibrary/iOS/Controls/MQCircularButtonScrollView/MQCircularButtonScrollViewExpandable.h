#pragma once
// A button strip in which some buttons open: an expandable button's children
// slide out to its right and fade in when it is tapped and fade away when it
// is tapped again, while the buttons to its right slide along to make room and
// back. One opening or closing runs at a time; requests during one are
// ignored and the strip takes no touches meanwhile. The strip does not wrap.

#include "MQCircularButtonScrollView.h"

class MQCircularButtonScrollViewExpandableButton;

/// The parallel arrays an expandable button is built from. Element 0
/// describes the expandable button, elements 1 … n − 1 its children (n = the
/// shortest of the five arrays). A child whose entry in `groups` is set is a
/// nested expandable button: the group's own arrays describe it (element 0)
/// and its children, which are plain buttons.
struct MQExpandableButtonArrays {
    struct Group;
    std::vector<std::shared_ptr<UIImage>> images;
    std::vector<double> widths, heights;
    std::vector<std::string> titles, tags;
    /// Parallel to the others; empty or null entries are plain children.
    std::vector<std::shared_ptr<const Group>> groups;
};

struct MQExpandableButtonArrays::Group {
    std::string name;
    MQExpandableButtonArrays arrays;
};

class MQCircularButtonScrollViewExpandable : public MQCircularButtonScrollView {
public:
    using ExpandableRef = std::shared_ptr<MQCircularButtonScrollViewExpandableButton>;

    static std::shared_ptr<MQCircularButtonScrollViewExpandable> make(CGRect frame);
    explicit MQCircularButtonScrollViewExpandable(CGRect frame = CGRectZero) : MQCircularButtonScrollView(frame) {}

    bool isAnimating() const { return animating_; }
    MQCircularButtonScrollViewButton* expandingButton() const { return expandingButton_.get(); }
    CGRect childContentFrame() const { return childContentFrame_; }

    /// Builds an expandable button (element 0) over its children from the
    /// arrays and appends it to buttons(). Nested buttons are selectable, need
    /// their selection to close, take the group's name and show the stacked
    /// background; every child (nested ones and theirs too) shows the badge
    /// when one is given. `adjustChildInsets` has no effect.
    ExpandableRef addNewExpandableButtonWithImages(const MQExpandableButtonArrays& arrays, bool adjustChildInsets,
                                                   const std::shared_ptr<UIImage>& childBadge);
    /// The background behind a nested button: a stack of discs (the count is not used).
    static std::shared_ptr<UIImage> stackedButtonBackgroundImageForButtonWithNumberOfChildren(size_t count);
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
    /// Whether an expandable button holds a selected child: the strip does not track it (NO).
    bool expandableButtonHasSelectedChild(const MQCircularButtonScrollViewButton&) const { return false; }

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
    /// An expandable button over the arrays' children; a nested one's children are all plain.
    ExpandableRef makeExpandableButton(const MQExpandableButtonArrays& arrays, const std::shared_ptr<UIImage>& badge,
                                       bool nested);
    /// Element i's image, size (single precision), title and tag on the button.
    void giveStandardLook(const MQExpandableButtonArrays& arrays, size_t i, MQCircularButtonScrollViewButton& button);
    /// The width that decides whether the strip scrolls follows the open buttons.
    void followContentWidth();
    void finish(MQCircularButtonScrollViewButton* button);

    bool animating_ = false;
    ButtonRef expandingButton_;
    CGRect childContentFrame_ = CGRectZero;
};
