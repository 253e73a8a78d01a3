/*
 * Lays out items in an inner view and shifts that view against the outer scroll offset, so that
 * the row moves in steps while the finger moves smoothly. The outer view is its own scroll
 * delegate: a drag runs through scrollViewDidScroll, which picks the nearest index and places the
 * inner view, and ends in snapToNearestItemByScrollView, which settles both on whole items. The
 * index, the last scrolled index and the first-snap flag are shared by these steps. Items and
 * their width must be set before finalizeLayout is called.
 */
#include "MQSnappingScrollView.h"

#include <UIKit/UIGestureRecognizer.h>
#include <UIKit/UIWindow.h>

#include <algorithm>
#include <cmath>

std::shared_ptr<MQSnappingScrollView> MQSnappingScrollView::make(CGRect frame) {
    auto view = std::make_shared<MQSnappingScrollView>(frame);
    // The delegate is set here and not in the constructor, because shared_from_this works only
    // once a shared_ptr owns the view.
    view->setDelegate(std::static_pointer_cast<MQSnappingScrollView>(view->shared_from_this()));
    return view;
}

MQSnappingScrollView::MQSnappingScrollView(CGRect frame) : UIScrollView(frame) {
    itemsView_ = std::make_shared<UIScrollView>(frame);
    itemsView_->setShowsHorizontalScrollIndicator(false);
    itemsView_->setShowsVerticalScrollIndicator(false);
    itemsView_->setScrollEnabled(false);
    setShowsHorizontalScrollIndicator(false);
    setShowsVerticalScrollIndicator(false);
    addSubview(itemsView_);
}

std::shared_ptr<UIView> MQSnappingScrollView::itemAtIndex(long index) const {
    return index >= 0 && index < itemCount() ? items_[size_t(index)] : nullptr;
}

void MQSnappingScrollView::finalizeLayout() {
    // Iterates over a copy, since removing a subview changes the list being walked. This also lets
    // finalizeLayout run again after items were added.
    for (auto& sub : std::vector<std::shared_ptr<UIView>>(itemsView_->subviews())) sub->removeFromSuperview();
    const CGFloat h = frame().size.height;
    itemsView_->setFrame(CGRectMake(centeringOffset(), 0, (double(itemCount()) + 2.5) * itemWidth_, h));
    for (long i = 0; i < itemCount(); ++i) {
        auto& item = items_[size_t(i)];
        item->setUserInteractionEnabled(true);
        auto container = std::make_shared<UIView>(CGRectMake(itemWidth_ * double(i), 0, itemWidth_, h));
        container->setUserInteractionEnabled(true);
        itemsView_->addSubview(container);
        container->addSubview(item);
        item->setCenter(CGPointMake(itemWidth_ / 2, h / 2));
        std::weak_ptr<UIView> weakSelf = std::static_pointer_cast<UIView>(shared_from_this());
        container->addGestureRecognizer(std::make_shared<UITapGestureRecognizer>([weakSelf](UIGestureRecognizer* tap) {
            if (auto self = std::static_pointer_cast<MQSnappingScrollView>(weakSelf.lock()))
                self->tapItemInScrollView(tap);
        }));
    }
    // The extra 2.5 widths are room to scroll the last item to the centre. Four items of 100 give
    // 650; the last one needs offset 300, which a view up to 350 wide can reach.
    setContentSize(CGSizeMake((double(itemCount()) + 2.5) * itemWidth_, h));
    setContentOffset(CGPointMake(itemWidth_ * double(currentIndex_), 0));
}

void MQSnappingScrollView::tellNewIndex(long index) {
    auto d = snappingDelegate();
    if (d && d->respondsToDidScrollToNewIndex()) d->snappingScrollViewDidScrollToNewIndex(this, index);
}

void MQSnappingScrollView::setContentOffset(CGPoint offset) {
    if (!window()) return;
    UIScrollView::setContentOffset(offset);
}

void MQSnappingScrollView::setContentOffset(CGPoint offset, bool animated) {
    if (!window()) return;
    UIScrollView::setContentOffset(offset, animated);
}

void MQSnappingScrollView::snapToIndex(long n, bool) {
    if (!hasGeometry()) return;
    n = std::clamp<long>(n, 0, itemCount() - 1);
    // A tenth of a second per item travelled: from index 1 to 4 takes 0.3 s. The unnamed bool
    // parameter has no influence on this.
    const double duration = double(float(std::labs(currentIndex_ - n)) * 0.1f);
    UIView::animateWithDuration(
        duration, 0, UIViewAnimationOptionBeginFromCurrentState | UIViewAnimationOptionCurveEaseInOut, [this, n] {
            setContentOffset(CGPointMake(itemWidth_ * double(n), 0));
            setAlpha(1);
        });
    // If the new offset has already been reported through scrollViewDidScroll, currentIndex_
    // equals n here and the delegate is not told twice.
    if (currentIndex_ != n) tellNewIndex(n);
    currentIndex_ = n;
}

void MQSnappingScrollView::snapToNextIndex(long n) {
    // Takes an absolute index. Unlike snapToIndex, it ignores a value out of range instead of
    // clamping it.
    if (n < 0 || n >= itemCount() || n == currentIndex_) return;
    snapToIndex(n, true);
}

void MQSnappingScrollView::snapToNearestItemByIndex(long n) {
    if (n == currentIndex_ || !hasGeometry()) return;
    const long old = currentIndex_;
    currentIndex_ = n;
    const double duration = double(float(std::labs(old - n)) * 0.1f);
    UIView::animateWithDuration(duration, 0, UIViewAnimationOptionCurveEaseInOut, [this, n] {
        setContentOffset(CGPointMake(contentWidth() * double(n) / double(itemCount()), 0));
        setAlpha(1);
    });
    if (currentIndex_ != n) tellNewIndex(currentIndex_);
}

void MQSnappingScrollView::tapItemInScrollView(UIGestureRecognizer* tap) {
    if (!tap || !tap->view() || itemWidth_ <= 0) return;
    // Containers sit at index times width, so dividing gives the index back: an origin of 180 with
    // items 60 wide is item 3.
    snapToIndex(long(tap->view()->frame().origin.x / itemWidth_), true);
}

void MQSnappingScrollView::scrollViewDidScroll(UIScrollView*) {
    if (!hasGeometry()) return;
    const double f = contentOffset().x / itemWidth_;
    const long nearest = std::clamp<long>(long(f + 0.5), 0, itemCount() - 1);
    auto d = snappingDelegate();
    if (d && d->respondsToDidScrollToFractionalIndex()) d->snappingScrollViewDidScrollToFractionalIndex(this, f);
    if (nearest != lastScrollIndex_) didFirstWheelSnap_ = true;
    // After a drag begins, the row follows the finger freely until the nearest item changes for
    // the first time; the inner view is left alone until then, and also beyond either end.
    if (!(f < 0 || f > double(itemCount() - 1) || !didFirstWheelSnap_)) {
        // Cancels the scrolling since the nearest item's resting place. With items 60 wide, offset
        // 100 gives f = 1.67 and nearest = 2, so the inner view goes 20 left of its centred
        // position and item 2 appears exactly centred.
        const double x = itemWidth_ * (f - double(nearest)) + centeringOffset();
        if (nearest == lastScrollIndex_) {
            CGRect r = itemsView_->frame();
            r.origin.x = x;
            itemsView_->setFrame(r);
        } else {
            if (nearest != currentIndex_) tellNewIndex(nearest);
            currentIndex_ = nearest;
            auto items = itemsView_;
            UIView::animateWithDuration(0.1, 0, UIViewAnimationOptionBeginFromCurrentState, [items, x] {
                CGRect r = items->frame();
                r.origin.x = x;
                items->setFrame(r);
            });
        }
    }
    // Updated last, because the tests above compare with the previous call's value.
    lastScrollIndex_ = nearest;
}

void MQSnappingScrollView::scrollViewWillBeginDragging(UIScrollView*) { didFirstWheelSnap_ = false; }

void MQSnappingScrollView::scrollViewWillBeginDecelerating(UIScrollView*) {
    // Scrolling to the offset already reached stops the momentum.
    if (!useDecelaration_) setContentOffset(contentOffset(), true);
}

void MQSnappingScrollView::scrollViewDidEndDragging(UIScrollView* scrollView, bool willDecelerate) {
    // If the row will still decelerate, the inner view is not recentred yet;
    // scrollViewDidEndDecelerating does that with the final value.
    snapToNearestItemByScrollView(scrollView, !willDecelerate);
}

void MQSnappingScrollView::scrollViewDidEndDecelerating(UIScrollView* scrollView) {
    snapToNearestItemByScrollView(scrollView, true);
}

void MQSnappingScrollView::snapToNearestItemByScrollView(UIScrollView*, bool finalValue) {
    if (!hasGeometry()) return;
    const double width = contentWidth();
    // Offset 100 with four items 60 wide gives 100 * 4 / 240 + 0.5 = 2.17, so item 2, whose
    // resting offset is 120.
    const long c = std::clamp<long>(long(contentOffset().x * double(itemCount()) / width + 0.5), 0, itemCount() - 1);
    currentIndex_ = c;
    UIView::animateWithDuration(0.1, 0, 0, [this, c, width, finalValue] {
        setContentOffset(CGPointMake(width * double(c) / double(itemCount()), 0));
        if (finalValue) {
            CGRect r = itemsView_->frame();
            r.origin.x = centeringOffset();
            itemsView_->setFrame(r);
        }
    });
    if (currentIndex_ != c) tellNewIndex(c);
    currentIndex_ = c;
}

bool MQSnappingScrollView::gestureRecognizerShouldBegin(UIGestureRecognizer* recognizer) {
    if (auto* pan = dynamic_cast<UIPanGestureRecognizer*>(recognizer)) {
        const CGPoint v = pan->velocityInView(this);
        if (v.x == 0 && v.y == 0) return false;
    }
    return true;
}
