#pragma once
// A horizontal strip of image-and-title buttons that the user scrolls
// sideways. In its default circular mode the strip never ends: buttons are
// moved from one side to the other as they leave the visible area, so the
// sequence repeats endlessly. It can snap to a fixed interval when a drag
// ends (reporting the button at the snap position), step through tab stops,
// scroll a button into view, select and highlight buttons by tag or group,
// and play a one-time nudge that shows that it scrolls. When all buttons fit,
// it stops scrolling and centres them.
//
// Layout: every button lies in buttonGroupView at y = 0. With W the summed
// button width, a circular strip's group view is 3 W wide in the middle of a
// content area 100 W wide; the wrap steps keep the visible window inside it.
//
// Main thread only. The strip is its own scroll-view delegate.

#include "MarlquinCommonLibrary/Cross-Platform/General/MQContainers.h"

#include <UIKit/UIScrollView.h>

#include <memory>
#include <string>
#include <vector>

class MQCircularButtonScrollView;
class MQCircularButtonScrollViewButton;
class MQCircularButtonScrollViewMultistateButton;
class UIImage;
class UIImageView;

/// The strip's client. Every message is optional: the defaults veto nothing
/// and allow no selection.
class MQCircularButtonScrollViewDelegate {
public:
    virtual ~MQCircularButtonScrollViewDelegate() = default;
    /// YES swallows the touch-up that follows.
    virtual bool buttonTouchDown(MQCircularButtonScrollViewButton*, const std::string& /*tag*/,
                                 MQCircularButtonScrollView*) {
        return false;
    }
    virtual void buttonTouchUpWithin(MQCircularButtonScrollViewButton*, const std::string& /*tag*/,
                                     MQCircularButtonScrollView*) {}
    virtual void buttonSnappedIntoPosition(MQCircularButtonScrollViewButton*, const std::string& /*tag*/,
                                           MQCircularButtonScrollView*) {}
    /// Asked whenever a button is about to be selected.
    virtual bool buttonAllowsSelection(MQCircularButtonScrollViewButton*) { return false; }
};

class MQCircularButtonScrollView : public UIScrollView, public UIScrollViewDelegate {
public:
    using ButtonRef = std::shared_ptr<MQCircularButtonScrollViewButton>;

    static std::shared_ptr<MQCircularButtonScrollView> make(CGRect frame);
    explicit MQCircularButtonScrollView(CGRect frame = CGRectZero);
    ~MQCircularButtonScrollView() override;

    // ---- Properties ----
    std::shared_ptr<MQCircularButtonScrollViewDelegate> buttonDelegate() const { return delegate_.lock(); }
    void setButtonDelegate(std::weak_ptr<MQCircularButtonScrollViewDelegate> d) { delegate_ = std::move(d); }
    /// The top-level buttons in strip order.
    std::vector<ButtonRef>& buttons() { return buttons_; }
    const std::shared_ptr<UIView>& buttonGroupView() const { return group_; }
    bool isCircular() const { return circular_; }
    void setIsCircular(bool c) { circular_ = c; }
    bool doSnapToInterval() const { return snap_; }
    void setDoSnapToInterval(bool s) { snap_ = s; }
    /// Must be positive while snapping is on; otherwise snapping does nothing.
    long long snapToIntervalWidth() const { return snapWidth_; }
    void setSnapToIntervalWidth(long long w) { snapWidth_ = w; }
    std::vector<unsigned long long>& tabStops() { return tabStops_; }
    unsigned long long currentTabStop() const { return currentTabStop_; }
    void setCurrentTabStop(unsigned long long i) { currentTabStop_ = i; }
    CGSize buttonContentSize() const { return buttonContentSize_; }
    CGSize virtualContentSize() const { return virtualContentSize_; }
    CGPoint lastContentOffset() const { return lastContentOffset_; }
    bool doScrollEvent() const { return doScrollEvent_; }
    bool abortTouchUp() const { return abortTouchUp_; }
    bool hintAnimationHasBeenPlayed() const { return hintPlayed_; }
    bool hintAnimationWasCanceled() const { return hintCanceled_; }
    bool hintAnimationIsPlaying() const { return hintPlaying_; }
    std::shared_ptr<UIImageView> badge() const { return badge_; }
    void setBadge(std::shared_ptr<UIImageView> b) { badge_ = std::move(b); }
    int orientation() const { return orientation_; }
    void setOrientation(int o) { orientation_ = o; }
    /// The index last reported as snapped, shared by every strip (−1 at first).
    static long long lastSnappedIndex();
    static void setLastSnappedIndex(long long i);

    // ---- Adding buttons (nothing is placed until finalizeLayout) ----
    ButtonRef addNewButtonWithImage(const std::shared_ptr<UIImage>& image, const std::string& tag);
    ButtonRef addNewButtonWithImage(const std::shared_ptr<UIImage>& image, CGSize size, const std::string& tag);
    ButtonRef addNewButtonWithImage(const std::shared_ptr<UIImage>& image, CGSize size, const std::string& title,
                                    const std::string& tag);
    ButtonRef addNewButtonWithImage(const std::shared_ptr<UIImage>& image, CGSize size, const std::string& title,
                                    const std::string& tag, const std::string& group);
    void setStandardButtonImage(const std::shared_ptr<UIImage>& image, CGSize size, const std::string& tag,
                                MQCircularButtonScrollViewButton& button);
    void setStandardButtonImage(const std::shared_ptr<UIImage>& image, CGSize size, const std::string& title,
                                const std::string& tag, MQCircularButtonScrollViewButton& button);
    /// A multistate button over copies of the buttons (not appended to buttons()).
    std::shared_ptr<MQCircularButtonScrollViewMultistateButton> addNewMultistateButtonWithButtons(
        const std::vector<ButtonRef>& buttons);
    std::shared_ptr<MQCircularButtonScrollViewMultistateButton> addNewMultistateButtonWithImages(
        const std::vector<std::shared_ptr<UIImage>>& images, CGSize size, const std::vector<std::string>& titles,
        const std::vector<std::string>& tags);
    void setMultistateButtonBackground(MQCircularButtonScrollViewMultistateButton& button);
    /// A hook for strips whose buttons expand; nothing here.
    virtual void updateStateForExpandableButton(MQCircularButtonScrollViewButton* button, bool animated);
    /// Three images (first, middle, last): one tile behind each button.
    void addBackgroundImages(const std::vector<std::shared_ptr<UIImage>>& images);
    void replaceButtonImages(const std::vector<std::shared_ptr<UIImage>>& images);

    // ---- Layout ----
    virtual void finalizeLayout();
    void layoutSubviews() override;
    void centerLayout();

    // ---- Navigation ----
    void scrollToNextTabStop() { scrollToNextTabStop(true); }
    void scrollToNextTabStop(bool centre);
    void scrollToButtonIndex(unsigned long long index, bool animated);
    void scrollButtonAtIndex(unsigned long long index, bool intoViewWithAnimation);
    /// Alignment 0: leading edge; 2: the start; other: centred.
    void scrollToButton(MQCircularButtonScrollViewButton* button, int aligned, long offset, bool animated);
    void scrollToButtonWithNameTag(const std::string& tag, bool animated) {
        scrollToButtonWithNameTag(tag, 0, animated);
    }
    /// The offset has no effect: the button lands with its leading edge 5 points in.
    void scrollToButtonWithNameTag(const std::string& tag, long offset, bool animated);
    bool buttonAtIndexIsVisible(unsigned long long index) const;
    long long buttonIndexAtSnapCenter() const;
    void snapToNearestInterval();
    /// (x of the button in the group as a number, the button) for each visible
    /// button, sorted by x.
    std::vector<MQPairRef> visibleButtons() const;

    // ---- Hint ----
    void playHintAnimation();
    void stopHintAnimation();

    // ---- Tags, selection, highlight ----
    void selectButtonWithTagString(const std::string& tag);
    MQCircularButtonScrollViewButton* firstButtonMatchingNameTag(const std::string& tag);
    std::vector<ButtonRef> buttonsMatchingNameTags(const std::vector<std::string>& tags) const;
    /// The first top-level multistate button whose group name is this very
    /// string object (identity, not text).
    MQCircularButtonScrollViewMultistateButton* findMultistateButtonWithTag(const std::string& groupName) const;
    std::vector<ButtonRef> allButtons() const { return buttons_; }
    void setSelected(bool selected);
    void setSelectedOnButtonsMatchingGroupTag(bool selected, const std::string& group);
    void setSelectedOnButtonsMatchingNameTag(bool selected, const std::string& tag);
    void unselectAllButtonsMatchGroupTag(const std::string& group);
    void unselectButtonOnButtonsMatchingGroupTag(const std::vector<ButtonRef>& buttons, const std::string& group);
    void setHighlightIsVisible(bool visible);
    void setHighlightIsVisibleOnButtonsMatchingNameTag(bool visible, const std::string& tag);
    void setHighlightIsVisibleOnButtonsMatchingGroupTag(bool visible, const std::string& group);

    // ---- Touches ----
    void buttonTouchDown(MQCircularButtonScrollViewButton* button);
    void buttonTouchUpInside(MQCircularButtonScrollViewButton* button);
    /// A touch that lands in the strip stops the hint.
    UIView* hitTest(CGPoint point, UIEvent* event) override;

    // ---- Scroll-view delegate (the strip is its own) ----
    void scrollViewDidScroll(UIScrollView* scrollView) override;
    void scrollViewWillEndDragging(UIScrollView* scrollView, CGPoint velocity, CGPoint* target) override;
    void scrollViewDidEndDragging(UIScrollView* scrollView, bool willDecelerate) override;

protected:
    void sharedInit();
    std::shared_ptr<MQCircularButtonScrollView> selfRef() {
        return std::static_pointer_cast<MQCircularButtonScrollView>(shared_from_this());
    }
    /// The snap margin: half of what is left of the width after whole intervals.
    double snapMargin() const;
    double clampOffsetX(double t) const;

    std::weak_ptr<MQCircularButtonScrollViewDelegate> delegate_;
    std::vector<ButtonRef> buttons_;
    std::shared_ptr<UIView> group_;
    bool circular_ = true, snap_ = false;
    long long snapWidth_ = 0;
    std::vector<unsigned long long> tabStops_;
    unsigned long long currentTabStop_ = 0;
    CGSize buttonContentSize_{0, 0}, virtualContentSize_{0, 0};
    CGPoint lastContentOffset_{0, 0};
    bool doScrollEvent_ = false, abortTouchUp_ = false;
    bool hintPlayed_ = false, hintCanceled_ = false, hintPlaying_ = false;
    std::shared_ptr<UIImageView> badge_;
    int orientation_ = 0;
};
