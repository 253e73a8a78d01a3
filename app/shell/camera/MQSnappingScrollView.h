#pragma once
// MQSnappingScrollView: a horizontal row of equally wide items that always
// comes to rest with one item centred. While the finger drags, the row moves
// in a ratchet: the centred item stays put until the nearest item changes,
// then the row jumps one item in 0.1 s. A row without items, or with items of
// no width, has no index to snap to and stays where it is.
#include <UIKit/UIScrollView.h>

#include <memory>
#include <vector>

class MQSnappingScrollView;
class UITapGestureRecognizer;

class MQSnappingScrollViewDelegate {
public:
    virtual ~MQSnappingScrollViewDelegate() = default;
    virtual bool respondsToDidScrollToFractionalIndex() const { return false; }
    virtual void snappingScrollViewDidScrollToFractionalIndex(MQSnappingScrollView*, double) {}
    virtual bool respondsToDidScrollToNewIndex() const { return false; }
    virtual void snappingScrollViewDidScrollToNewIndex(MQSnappingScrollView*, long) {}
};

class MQSnappingScrollView : public UIScrollView, public UIScrollViewDelegate {
public:
    static std::shared_ptr<MQSnappingScrollView> make(CGRect frame);
    explicit MQSnappingScrollView(CGRect frame);

    void addItem(const std::shared_ptr<UIView>& item) { items_.push_back(item); }
    void finalizeLayout();
    long itemCount() const { return long(items_.size()); }
    std::shared_ptr<UIView> itemAtIndex(long index) const;
    double contentWidth() const { return double(itemCount()) * itemWidth_; }
    double contentBorderWidth() const { return frame().size.width * 0.5; }
    double centeringOffset() const { return frame().size.width * 0.5 - itemWidth_ * 0.5; }

    void snapToIndex(long index, bool animated);
    void snapToNextIndex(long index);
    void snapToNearestItemByIndex(long index);
    void snapToNearestItemByScrollView(UIScrollView* scrollView, bool finalValue);
    void tapItemInScrollView(UIGestureRecognizer* tap);

    /// Ignored while the view is in no window.
    void setContentOffset(CGPoint offset);
    void setContentOffset(CGPoint offset, bool animated);
    bool gestureRecognizerShouldBegin(UIGestureRecognizer* recognizer) override;

    // UIScrollViewDelegate (the view is its own).
    void scrollViewDidScroll(UIScrollView*) override;
    void scrollViewWillBeginDragging(UIScrollView*) override;
    void scrollViewWillBeginDecelerating(UIScrollView*) override;
    void scrollViewDidEndDragging(UIScrollView*, bool willDecelerate) override;
    void scrollViewDidEndDecelerating(UIScrollView*) override;
    UIView* viewForZoomingInScrollView(UIScrollView*) override { return itemsView_.get(); }

    const std::vector<std::shared_ptr<UIView>>& items() const { return items_; }
    const std::shared_ptr<UIScrollView>& itemsView() const { return itemsView_; }
    bool useDecelaration() const { return useDecelaration_; }
    void setUseDecelaration(bool v) { useDecelaration_ = v; }
    double itemWidth() const { return itemWidth_; }
    void setItemWidth(double w) { itemWidth_ = w; }
    std::shared_ptr<MQSnappingScrollViewDelegate> snappingDelegate() const { return snappingDelegate_.lock(); }
    void setSnappingDelegate(std::weak_ptr<MQSnappingScrollViewDelegate> d) { snappingDelegate_ = std::move(d); }
    long currentIndex() const { return currentIndex_; }
    void setCurrentIndex(long i) { currentIndex_ = i; }
    long lastScrollIndex() const { return lastScrollIndex_; }
    bool didFirstWheelSnap() const { return didFirstWheelSnap_; }

private:
    /// Whether index arithmetic is possible (items of some width).
    bool hasGeometry() const { return itemCount() > 0 && itemWidth_ > 0; }
    void tellNewIndex(long index);

    long lastScrollIndex_ = 0;
    bool didFirstWheelSnap_ = false;
    bool useDecelaration_ = true;
    double itemWidth_ = 0;
    std::weak_ptr<MQSnappingScrollViewDelegate> snappingDelegate_;
    long currentIndex_ = 0;
    std::vector<std::shared_ptr<UIView>> items_;
    std::shared_ptr<UIScrollView> itemsView_;
};
