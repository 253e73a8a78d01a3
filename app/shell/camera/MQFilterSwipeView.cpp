/*
 * Uses a scroll view that takes no touches as the store of the selected position. A swipe becomes
 * scrollToIndex, which sets the offset; scrollViewDidScroll turns that offset into scrolledIndex_
 * and tells the delegate. The content spans three runs of the items and the offset is brought back
 * to the middle run, so the selection wraps round at both ends. Instances must come from make(),
 * as the constructor alone leaves scrollView_ null.
 */
#include "MQFilterSwipeView.h"

#include <Foundation/NSException.h>
#include <UIKit/UIDevice.h>
#include <UIKit/UIGestureRecognizer.h>

#include <cmath>

void MQFilterSwipeView::init() {
    NSRaise(NSInvalidArgumentException, std::string("-[MQFilterSwipeView init]") + " not implemented");
}

std::shared_ptr<MQFilterSwipeView> MQFilterSwipeView::make(CGRect frame) {
    auto view = std::make_shared<MQFilterSwipeView>(frame);
    view->sharedSetup();
    return view;
}

MQFilterSwipeView::MQFilterSwipeView(CGRect frame) : UIView(frame) {}

// Stops the observer first, then balances the begin call made in sharedSetup.
MQFilterSwipeView::~MQFilterSwipeView() {
    orientationToken_.reset();
    auto* device = UIDevice::currentDevice();
    if (device->isGeneratingDeviceOrientationNotifications()) device->endGeneratingDeviceOrientationNotifications();
}

// Kept out of the constructor because shared_from_this works only once a shared_ptr owns the view.
void MQFilterSwipeView::sharedSetup() {
    scrollView_ = std::make_shared<UIScrollView>(CGRectZero);
    scrollView_->setShowsHorizontalScrollIndicator(false);
    scrollView_->setShowsVerticalScrollIndicator(false);
    addSubview(scrollView_);
    auto self = std::static_pointer_cast<MQFilterSwipeView>(shared_from_this());
    scrollView_->setDelegate(std::static_pointer_cast<UIScrollViewDelegate>(self));
    UIDevice::currentDevice()->beginGeneratingDeviceOrientationNotifications();
    std::weak_ptr<MQFilterSwipeView> weak = self;
    orientationToken_ = NSNotificationCenter::defaultCenter().addObserverForName(
        UIDeviceOrientationDidChangeNotification, nullptr, [weak](const NSNotification&) {
            if (auto s = weak.lock()) s->deviceDidRotate();
        });
    updateOrientation();
    // One recognizer per direction, because swipe() compares the recognizer's direction for
    // equality and a combined mask would match none of its cases.
    for (unsigned direction : {UISwipeGestureRecognizerDirectionLeft, UISwipeGestureRecognizerDirectionRight,
                               UISwipeGestureRecognizerDirectionUp, UISwipeGestureRecognizerDirectionDown}) {
        auto recognizer = std::make_shared<UISwipeGestureRecognizer>([weak](UIGestureRecognizer* r) {
            if (auto s = weak.lock()) s->swipe(r);
        });
        recognizer->setDirection(direction);
        addGestureRecognizer(recognizer);
    }
    // Touches then fall through to this view, where the swipe recognizers are, instead of dragging
    // the content.
    scrollView_->setUserInteractionEnabled(false);
}

// Face up, face down and unknown are skipped, so a phone laid flat keeps its last portrait or
// landscape reading.
void MQFilterSwipeView::updateOrientation() {
    const UIDeviceOrientation o = UIDevice::currentDevice()->orientation();
    if (UIDeviceOrientationIsValidInterfaceOrientation(o)) deviceOrientation_ = o;
}

unsigned long MQFilterSwipeView::itemCount() const {
    auto d = datasource();
    return d ? d->numberOfItemsinFilterSwipeView(const_cast<MQFilterSwipeView*>(this)) : 0;
}

double MQFilterSwipeView::itemWidth() const {
    auto d = datasource();
    return d ? d->widthOfItemInFilterSwipeView(const_cast<MQFilterSwipeView*>(this)) : 0;
}

// Needs sharedSetup to have run. The offset w is the start of the middle run, so the selection
// goes back to item 0.
void MQFilterSwipeView::setDatasource(std::weak_ptr<MQFilterSwipeViewDatasource> d) {
    datasource_ = std::move(d);
    const double w = double(itemCount()) * itemWidth();
    scrollView_->setContentSize(CGSizeMake(3 * w, 3 * w));
    scrollView_->setContentOffset(CGPointMake(w, w));
}

void MQFilterSwipeView::layoutSubviews() {
    UIView::layoutSubviews();
    // Repeated passes with the same frame leave the offset alone; a new frame restores it to the
    // selected item in the middle run.
    if (CGRectEqualToRect(frame(), lastFrame_)) return;
    const double item = itemWidth(), w = double(itemCount()) * item;
    scrollView_->setFrame(frame());
    scrollView_->setContentSize(CGSizeMake(3 * w, 3 * w));
    const double at = w + item * double(scrolledIndex_);
    scrollView_->setContentOffset(CGPointMake(at, at));
    lastFrame_ = frame();
}

// In landscape, up and down act as next and previous, so the delegate hears of other swipes only
// when the device is not in landscape.
void MQFilterSwipeView::swipe(UIGestureRecognizer* recognizer) {
    auto* swipe = dynamic_cast<UISwipeGestureRecognizer*>(recognizer);
    if (!swipe) return;
    const bool landscape = UIDeviceOrientationIsLandscape(UIDeviceOrientation(deviceOrientation_));
    const unsigned direction = swipe->direction();
    const long index = long(scrolledIndex_);
    if (direction == UISwipeGestureRecognizerDirectionLeft ||
        (landscape && direction == UISwipeGestureRecognizerDirectionUp)) {
        scrollToIndex(index + 1, true, false);
    } else if (direction == UISwipeGestureRecognizerDirectionRight ||
               (landscape && direction == UISwipeGestureRecognizerDirectionDown)) {
        scrollToIndex(index - 1, true, false);
    } else if (auto d = delegate()) {
        d->filterSwipeViewDidOtherSwipe(this, direction);
    }
}

void MQFilterSwipeView::scrollToIndex(long a, bool shouldCenter, bool animation) {
    if (scrollEventInProgress_) return;
    const long n = long(itemCount());
    if (n <= 0) return;
    // C++ % keeps the sign, hence the second step: with 5 items, -1 gives (-1 + 5) % 5 = 4, the
    // last one.
    const long k = ((a % n) + n) % n;
    const double item = itemWidth();
    // While set, this flag lets scrollViewDidScroll tell the delegate and blocks a nested
    // scrollToIndex from that callback. The extra half item below aims at the item's middle, so
    // rounding cannot land on a neighbour.
    scrollEventInProgress_ = shouldCenter;
    scrollView_->setContentOffset(CGPointMake(item * double(k) + item * 0.5, 0), animation);
    scrollEventInProgress_ = false;
}

void MQFilterSwipeView::scrollViewDidScroll(UIScrollView*) {
    const double item = itemWidth(), w = double(itemCount()) * item;
    if (w <= 0 || item <= 0) return;
    double c = scrollView_->contentOffset().x;
    if (auto pan = scrollView_->panGestureRecognizer()) {
        const CGPoint t = pan->translationInView(scrollView_.get());
        if (std::fabs(t.x) < std::fabs(t.y)) {
            const bool landscape = UIDeviceOrientationIsLandscape(UIDeviceOrientation(deviceOrientation_));
            c = landscape ? scrollView_->contentOffset().y : item * double(scrolledIndex_);
        }
    }
    // With 5 items of 100 pt, w is 500: an offset of 450 gives item 4 and is moved to 950.
    double f = std::fmod(c, w);
    if (f < 0) f += w;
    const auto l = static_cast<unsigned long>(f / item);
    if (l == scrolledIndex_) return;
    // Must be stored before the offset is set, because that calls this method again; the nested
    // call then finds the same index and returns.
    scrolledIndex_ = l;
    scrollView_->setContentOffset(CGPointMake(f + w, f + w));
    if (scrollEventInProgress_)
        if (auto d = delegate()) d->filterSwipeViewIndexDidChangeTo(this, l);
}
