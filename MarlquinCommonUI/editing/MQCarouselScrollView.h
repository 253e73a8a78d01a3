#pragma once
// An endless horizontal carousel: the item in the centre slot is the
// selection; items leaving one end move to the other while the user scrolls,
// a finished gesture snaps to the selected item, and each change gives a
// light tick and tells the delegate with the item's identifier. The pop-up
// variant fades the row behind a toggle view while closed and opens while
// the user scrolls or after a tap on the toggle.
//
// Layout (made by the host): `contentView` inside the carousel holds
// `contentStackView`, whose arranged views are the items.

#include "MarlquinCommonUI/helpers/MQHapticEngineHelper.h"

#include <UIKit/UIScrollView.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class MQCarouselScrollView;
class UIStackView;
class UITapGestureRecognizer;

class MQCarouselScrollViewDelegate {
public:
    virtual ~MQCarouselScrollViewDelegate() = default;
    virtual void didSelect(MQCarouselScrollView* carousel, UIView* view, const std::string& identifier,
                           bool gestureIsDone) = 0;
    virtual void willToggle(MQCarouselScrollView* carousel, bool visible) = 0;
    virtual void willRunContentAnimation(MQCarouselScrollView* carousel, bool visible, double delay, double duration,
                                         uint64_t options) = 0;
    virtual void willRunToggleButtonAnimation(MQCarouselScrollView* carousel, bool visible, double delay,
                                              double duration, uint64_t options) = 0;
    virtual void didTapEmptyScrollArea(MQCarouselScrollView* carousel, UIGestureRecognizer* tap) = 0;
};

class MQCarouselScrollView : public UIScrollView, public UIScrollViewDelegate {
public:
    /// A carousel as its nib makes it (indicators off, its own scroll delegate).
    static std::shared_ptr<MQCarouselScrollView> make(CGRect frame = CGRectZero);
    explicit MQCarouselScrollView(CGRect frame = CGRectZero);

    std::weak_ptr<UIView> contentView;
    std::weak_ptr<UIStackView> contentStackView;
    std::shared_ptr<MQCarouselScrollViewDelegate> carouselDelegate() const { return carouselDelegate_.lock(); }
    void setCarouselDelegate(std::weak_ptr<MQCarouselScrollViewDelegate> d) { carouselDelegate_ = std::move(d); }
    CGFloat snapWidth = 100;
    long centerIndex = 0;
    bool doAnimations = false;
    std::function<void(UIView*, bool)> highlightSelection;
    std::function<void(UIView*, bool)> unhighlightSelection;

    void awakeFromNib() override;
    virtual void stopInertialScrolling();
    virtual void prepareForUse();
    virtual void set(const std::vector<std::pair<std::shared_ptr<UIView>, std::string>>& items);
    /// The item in the centre slot; none without a stack or with no item there.
    virtual std::shared_ptr<UIView> selectedItem() const;
    virtual void select(const std::shared_ptr<UIView>& item, bool animated);
    virtual void select(const std::string& identifier, bool animated);
    virtual void didItemTap(UIGestureRecognizer* sender);

    void scrollViewWillBeginDragging(UIScrollView*) override;
    void scrollViewDidScroll(UIScrollView*) override;
    void scrollViewDidEndDragging(UIScrollView*, bool willDecelerate) override;
    void scrollViewDidEndDecelerating(UIScrollView*) override;
    void scrollViewDidEndScrollingAnimation(UIScrollView*) override;

    /// The haptic source, for hosts and tests that count ticks.
    MQHapticEngineHelper& hapticEngine() { return hapticEngine_; }
    int hapticTicks() const { return ticks_; }

protected:
    void updateSelection(bool gestureIsDone, bool allowHaptic);
    void tick();
    std::shared_ptr<UIView> lastSelectedItem_;

private:
    bool lastSelectedItemGestureIsDone_ = false;
    double lastChangeTime_ = 0;
    bool hapticEngineEnabled_ = true;
    std::map<const UIView*, std::string> viewToIdentifier_;
    std::map<std::string, std::weak_ptr<UIView>> identifierToView_;
    MQHapticEngineHelper hapticEngine_;
    int ticks_ = 0;
    std::weak_ptr<MQCarouselScrollViewDelegate> carouselDelegate_;
};

class MQPopUpCarouselScrollView : public MQCarouselScrollView {
public:
    static std::shared_ptr<MQPopUpCarouselScrollView> make(CGRect frame = CGRectZero);
    explicit MQPopUpCarouselScrollView(CGRect frame = CGRectZero);

    std::weak_ptr<UIView> toggleView;
    bool doKeepOpen = false;
    /// Open while the content view's alpha is at least 0.5.
    bool isOpen() const;

    void awakeFromNib() override;
    void prepareForUse() override;
    void didItemTap(UIGestureRecognizer* sender) override;
    virtual void toggle(bool visible);
    virtual void didTapToggle(UIGestureRecognizer* sender);

    void scrollViewWillBeginDragging(UIScrollView*) override;
    void scrollViewDidEndDragging(UIScrollView*, bool willDecelerate) override;
    void scrollViewDidEndDecelerating(UIScrollView*) override;

private:
    bool didToggleTap_ = false;
    std::shared_ptr<UITapGestureRecognizer> toggleTap_;
};
