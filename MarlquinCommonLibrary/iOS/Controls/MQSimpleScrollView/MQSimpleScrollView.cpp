/*
 * Keeps one contents view centred and zoomable inside a scroll view and reports its movements to
 * two delegates. sharedInit makes the view its own scroll delegate and adds the tap gestures;
 * awakeFromNib then makes the contents view, without which the zoom limits and insets are left
 * alone. Each layout pass derives the limits from the view's bounds and the unscaled contents,
 * then the insets from the scaled frame. The redraw delegate hears when a movement begins, changes
 * something and ends. The image variant sizes the contents from its image and builds on the same
 * zoom logic.
 */
#include "MQSimpleScrollView.h"

#include "MarlquinImageUtilities.h"

#include <Dispatch/Dispatch.h>
#include <Dispatch/NSThread.h>
#include <Foundation/NSNotificationCenter.h>
#include <QuartzCore/CALayer.h>
#include <UIKit/UIColor.h>
#include <UIKit/UIDevice.h>
#include <UIKit/UIGestureRecognizer.h>
#include <UIKit/UIImage.h>
#include <UIKit/UIImageView.h>
#include <UIKit/UIView.h>

#include <algorithm>
#include <cmath>

std::shared_ptr<MQSimpleScrollView> MQSimpleScrollView::make(CGRect frame) {
    auto v = std::make_shared<MQSimpleScrollView>(frame);
    // sharedInit needs sharedView(), so it runs once a shared pointer owns the object, not in the
    // constructor. A view built by the constructor alone has no delegate or tap gestures.
    v->sharedInit();
    return v;
}

MQSimpleScrollView::MQSimpleScrollView(CGRect frame) : UIScrollView(frame) {}

MQSimpleScrollView::~MQSimpleScrollView() {
    if (observing_) NSNotificationCenter::defaultCenter().removeObserver(this);
}

void MQSimpleScrollView::sharedInit() {
    setDelegate(std::dynamic_pointer_cast<UIScrollViewDelegate>(sharedView()));
    // Automatic adjustment would add safe-area insets to the ones resetEdgeInsets computes and
    // push the contents off centre.
    setContentInsetAdjustmentBehavior(UIScrollViewContentInsetAdjustmentNever);
    setClipsToBounds(true);
    setShowsHorizontalScrollIndicator(false);
    setShowsVerticalScrollIndicator(false);
    setBouncesZoom(true);
    allowsZooming_ = true;
    // Only a preference: resetZoomValues goes higher when filling the view takes more.
    preferredMaximumZoom_ = UIDevice::currentDevice()->userInterfaceIdiom() == UIUserInterfaceIdiomPad ? 1.0 : 2.0;
    defaultAspectMode_ = 0;
    setMinimumZoomScale(1);
    aspectFillZoomScale_ = 1;
    setMaximumZoomScale(1);
    std::weak_ptr<UIView> weak = sharedView();
    // The view holds its recognizers, so their callbacks refer to it weakly.
    doubleTap_ = std::make_shared<UITapGestureRecognizer>([weak](UIGestureRecognizer* r) {
        if (auto v = weak.lock())
            static_cast<MQSimpleScrollView*>(v.get())->handleDoubleTap(static_cast<UITapGestureRecognizer*>(r));
    });
    doubleTap_->setNumberOfTapsRequired(2);
    addGestureRecognizer(doubleTap_);
    tap_ = std::make_shared<UITapGestureRecognizer>([weak](UIGestureRecognizer* r) {
        if (auto v = weak.lock())
            static_cast<MQSimpleScrollView*>(v.get())->handleTap(static_cast<UITapGestureRecognizer*>(r));
    });
    tap_->setNumberOfTapsRequired(1);
    // The single tap waits until a double tap is ruled out, so a double tap is not also reported
    // as a tap.
    tap_->requireGestureRecognizerToFail(doubleTap_);
    addGestureRecognizer(tap_);
}

void MQSimpleScrollView::awakeFromNib() {
    UIScrollView::awakeFromNib();
    if (!contentsView_) {
        contentsView_ = UIView::make(bounds());
        contentsView_->setBackgroundColor(UIColor::clearColor());
        addSubview(contentsView_);
    }
    if (!observing_) {
        observing_ = true;
        std::weak_ptr<UIView> weak = sharedView();
        NSNotificationCenter::defaultCenter().addObserver(
            std::weak_ptr<const void>(std::static_pointer_cast<const void>(sharedView())),
            UIDeviceOrientationDidChangeNotification, nullptr, [weak](const NSNotification&) {
                if (auto v = weak.lock()) {
                    // The handler only sets a mark; the zoom is corrected in layoutSubviews, where
                    // the limits are recomputed from the current bounds.
                    static_cast<MQSimpleScrollView*>(v.get())->orientationChanged_ = true;
                    v->setNeedsLayout();
                }
            });
    }
}

// ------------------------------------------------------------------ properties

void MQSimpleScrollView::setLiveView(std::shared_ptr<UIView> view) {
    std::weak_ptr<UIView> weak = sharedView();
    if (auto old = liveView_) {
        // Views may be changed only on the main thread. From another thread the removal is queued
        // ahead of the insertion below, so the old view leaves before the new one enters.
        if (NSThread::isMainThread())
            old->removeFromSuperview();
        else
            dispatch_async(dispatch_get_main_queue(), [old] { old->removeFromSuperview(); });
    }
    if (!view) return;
    dispatch_async(dispatch_get_main_queue(), [weak, view] {
        auto self = weak.lock();
        if (!self) return;
        auto me = static_cast<MQSimpleScrollView*>(self.get());
        // The new view takes effect only when this block runs, even if the setter was called on
        // the main thread.
        me->liveView_ = view;
        view->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
        if (me->contentsView_) {
            view->setFrame(me->contentsView_->bounds());
            me->contentsView_->addSubview(view);
        }
    });
}

void MQSimpleScrollView::setUserInteractionEnabledLater(bool enabled) {
    std::weak_ptr<UIView> weak = sharedView();
    // Takes effect in a later turn of the main queue, and is dropped if the view has gone by then.
    dispatch_async(dispatch_get_main_queue(), [weak, enabled] {
        if (auto v = weak.lock()) v->setUserInteractionEnabled(enabled);
    });
}

void MQSimpleScrollView::setZoomLimitsEnabled(bool enabled) {
    // Pinch and double tap are switched together; the single tap keeps working, so taps are still
    // reported.
    if (pinchGestureRecognizer()) pinchGestureRecognizer()->setEnabled(enabled);
    if (doubleTap_) doubleTap_->setEnabled(enabled);
}

void MQSimpleScrollView::setAllowsZooming(bool allows) {
    allowsZooming_ = allows;
    // Returns to the default zoom as the gestures go off, since the user could not leave a
    // magnified picture afterwards.
    if (!allows) zoomToDefaultAspectMode(true);
    setZoomLimitsEnabled(allows);
}

void MQSimpleScrollView::setDoNotAllowZooming(bool freeze) {
    doNotAllowZooming_ = freeze;
    if (freeze) {
        // The limits must be saved before both are set to the current scale, which leaves a pinch
        // no range. Unfreezing restores these saved values, so it presumes an earlier freeze.
        savedMinimumZoom_ = minimumZoomScale();
        savedMaximumZoom_ = maximumZoomScale();
        setMinimumZoomScale(zoomScale());
        setMaximumZoomScale(zoomScale());
    } else {
        setMinimumZoomScale(savedMinimumZoom_);
        setMaximumZoomScale(savedMaximumZoom_);
    }
}

// ------------------------------------------------------------------ zoom values

void MQSimpleScrollView::resetZoomValues() {
    if (!contentsView_) return;
    // The contents' bounds are used because their frame already includes the current zoom.
    const CGSize b = bounds().size, c = contentsView_->bounds().size;
    if (c.width <= 0 || c.height <= 0) return;
    const double a = b.width / c.width, h = b.height / c.height;
    // A 400 by 800 view with contents 1000 by 1000 gives a minimum of 0.4 and a fill scale of 0.8;
    // with a preferred maximum of 2 the upper limit is 2.
    setMinimumZoomScale(std::min(a, h));
    aspectFillZoomScale_ = std::max(a, h);
    setMaximumZoomScale(std::max(preferredMaximumZoom_, aspectFillZoomScale_));
}

void MQSimpleScrollView::resetEdgeInsets() {
    if (!contentsView_) return;
    const CGSize b = bounds().size, f = contentsView_->frame().size;
    // Half the spare space goes to each side. Contents shown at 400 by 400 in a view 400 by 800
    // get 200 above and below; contents larger than the view get zero, not a negative inset.
    const double horizontal = std::max(b.width - f.width, 0.0) / 2;
    const double vertical = std::max(b.height - f.height, 0.0) / 2;
    UIEdgeInsets insets{vertical, horizontal, vertical, horizontal};
    setContentInset(insets);
    setScrollIndicatorInsets(insets);
}

void MQSimpleScrollView::resizeContentsView(CGSize size) {
    if (!contentsView_) return;
    contentsView_->setBounds(CGRectMake(0, 0, size.width, size.height));
    CGRect f = contentsView_->frame();
    // Changing the bounds resizes the view about its centre and moves its origin, so the frame is
    // put back at zero with its scaled size unchanged.
    contentsView_->setFrame(CGRectMake(0, 0, f.size.width, f.size.height));
    resetZoomValues();
}

void MQSimpleScrollView::layoutSubviews() {
    UIScrollView::layoutSubviews();
    // Read before the limits change, so that a picture fully zoomed out before a rotation can be
    // recognised. With an old minimum of 0.4, a new one of 0.8 and a zoom of 0.4, it is zoomed out
    // again to 0.8.
    const double oldMinimum = minimumZoomScale();
    resetZoomValues();
    resetEdgeInsets();
    if (orientationChanged_) {
        orientationChanged_ = false;
        if (zoomScale() <= oldMinimum || zoomScale() <= minimumZoomScale()) zoomOut(true);
    }
}

void MQSimpleScrollView::zoomIn(bool animated) { setZoomScale(maximumZoomScale(), animated); }
void MQSimpleScrollView::zoomOut(bool animated) { setZoomScale(minimumZoomScale(), animated); }
void MQSimpleScrollView::zoomToAspectFit(bool animated) { setZoomScale(minimumZoomScale(), animated); }
void MQSimpleScrollView::zoomToAspectFill(bool animated) { setZoomScale(aspectFillZoomScale_, animated); }
void MQSimpleScrollView::zoomToDefaultAspectMode(bool animated) {
    if (defaultAspectMode_ == 1)
        zoomToAspectFill(animated);
    else
        zoomToAspectFit(animated);
}

// These tests compare exactly. They hold when the zoom was set from the same limit; a pinch that
// stops just short of it matches none of them.
bool MQSimpleScrollView::isZoomedIn() const { return zoomScale() == maximumZoomScale(); }
bool MQSimpleScrollView::isZoomedOut() const { return zoomScale() == minimumZoomScale(); }
bool MQSimpleScrollView::isZoomedToAspectFit() const { return zoomScale() == minimumZoomScale(); }
bool MQSimpleScrollView::isZoomedToAspectFill() const { return zoomScale() == aspectFillZoomScale_; }
bool MQSimpleScrollView::isZoomedToDefaultAspectMode() const {
    return defaultAspectMode_ == 1 ? isZoomedToAspectFill() : isZoomedToAspectFit();
}

void MQSimpleScrollView::toggleZoom(bool animated) {
    const double d = std::fabs(aspectFillZoomScale_ - minimumZoomScale());
    // When fit and fill nearly coincide, a step between them would hardly show, so the toggle goes
    // only between the smallest and largest zoom.
    if (d < 0.01) {
        if (isZoomedIn())
            zoomOut(animated);
        else if (isZoomedOut())
            zoomIn(animated);
        else
            zoomToDefaultAspectMode(animated);
        return;
    }
    // The cycle runs from fit to fill to maximum and back to fit. The maximum is tested first
    // because it can equal the fill scale, and the toggle would otherwise zoom to where it already
    // is.
    if (isZoomedIn())
        zoomToAspectFit(animated);
    else if (isZoomedToAspectFit())
        zoomToAspectFill(animated);
    else if (isZoomedToAspectFill())
        zoomIn(animated);
    else
        zoomToDefaultAspectMode(animated);
}

void MQSimpleScrollView::zoomToComfortableZoom(bool animated, double duration, double delay) {
    if (!contentsView_) return;
    const CGRect frame = this->frame();
    const CGRect f = MQAspectFit(contentsView_->frame().size, frame);
    // How much f must grow to cover the frame. For f 400 by 500 in a frame 400 by 800 it is 1.6,
    // so the picture is filled; from 2 upwards it is zoomed out. An empty f leaves it infinite and
    // also zooms out.
    double m = INFINITY;
    if (f.size.width > 0 && f.size.height > 0)
        m = std::max(frame.size.width / f.size.width, frame.size.height / f.size.height);
    std::weak_ptr<UIView> weak = sharedView();
    UIView::animateWithDuration(duration, delay, UIViewAnimationOptions(0), [weak, m, animated] {
        auto v = weak.lock();
        if (!v) return;
        auto me = static_cast<MQSimpleScrollView*>(v.get());
        if (m < 2)
            me->zoomToAspectFill(animated);
        else
            me->zoomOut(animated);
    });
}

// ------------------------------------------------------------------ scrolling and the visible region

void MQSimpleScrollView::scrollToRelativeRect(CGRect rect, UIView* inView, bool animated) {
    if (!inView) return;
    const CGRect r = convertRectFromView(rect, inView);
    if (!CGRectContainsPoint(frame(), CGPointMake(r.origin.x, contentOffset().y - r.origin.y)))
        scrollRectToVisible(r, animated);
}

void MQSimpleScrollView::scrollToRelativePoint(CGPoint point, UIView* inView, bool animated) {
    if (!inView) return;
    const CGPoint p = convertPointFromView(point, inView);
    // The 40-point square centred on the point brings it into view with 20 points of space around
    // it.
    if (!CGRectContainsPoint(frame(), p)) scrollRectToVisible(CGRectMake(p.x - 20, p.y - 20, 40, 40), animated);
}

CGRect MQSimpleScrollView::viewPort() const {
    if (!contentsView_) return CGRectZero;
    const CGRect f = frame();
    const CGPoint o = contentOffset();
    // Turns the offset from the top into a distance from the bottom: contents 1000 high on screen,
    // a view 400 high and an offset of 100 give 500. The conversion that follows takes the zoom
    // out again.
    const CGRect r =
        CGRectMake(o.x, contentsView_->frame().size.height - f.size.height - o.y, f.size.width, f.size.height);
    return contentsView_->convertRectFromView(r, this);
}

bool MQSimpleScrollView::showsAnimatedContents() const {
    // Drags and pinches change the real values directly, so only an animation without a finger
    // calls for the presentation layer.
    return !isDragging() && !isZooming() && contentsView_ && contentsView_->layer()->hasAnimations();
}

CGPoint MQSimpleScrollView::dynamicContentOffset() const {
    // During an animation the layer itself holds the end value, while its presentation layer holds
    // what is on screen.
    if (showsAnimatedContents()) return layer()->presentationLayer()->bounds().origin;
    return contentOffset();
}

CGSize MQSimpleScrollView::dynamicContentSize() const {
    if (showsAnimatedContents()) {
        auto presentation = contentsView_->layer()->presentationLayer();
        return layer()->convertRectFromLayer(presentation->bounds(), presentation.get()).size;
    }
    return contentSize();
}

// ------------------------------------------------------------------ events

void MQSimpleScrollView::handleTap(UITapGestureRecognizer* recognizer) {
    // The location is in the contents' own coordinates, so it does not depend on zoom or scroll
    // offset.
    if (auto d = simpleScrollViewDelegate())
        d->imageScrollViewDidReceiveTap(this, recognizer->locationInView(contentsView_.get()));
}

void MQSimpleScrollView::handleDoubleTap(UITapGestureRecognizer*) { toggleZoom(true); }

void MQSimpleScrollView::scrollViewDidScroll(UIScrollView*) {
    if (auto d = simpleScrollViewDelegate()) d->imageScrollViewDidZoomOrScroll(this);
    if (auto r = simpleScrollViewRedrawDelegate()) r->imageScrollViewNeedsRedraw(this);
}

void MQSimpleScrollView::scrollViewDidZoom(UIScrollView*) {
    // Below the minimum the zoom is bouncing, and the insets stay as they are until it is back in
    // range.
    if (zoomScale() >= minimumZoomScale()) resetEdgeInsets();
    if (auto d = simpleScrollViewDelegate()) d->imageScrollViewDidZoomOrScroll(this);
    // Sent last, so a redraw sees the new insets and whatever the other delegate changed.
    if (auto r = simpleScrollViewRedrawDelegate()) r->imageScrollViewNeedsRedraw(this);
}

void MQSimpleScrollView::scrollViewWillBeginZooming(UIScrollView*, UIView*) {
    if (auto r = simpleScrollViewRedrawDelegate()) r->imageScrollViewBeginNeedsRedraw(this);
}

void MQSimpleScrollView::scrollViewWillBeginDragging(UIScrollView*) {
    if (auto r = simpleScrollViewRedrawDelegate()) r->imageScrollViewBeginNeedsRedraw(this);
}

void MQSimpleScrollView::scrollViewDidEndDecelerating(UIScrollView*) {
    if (auto r = simpleScrollViewRedrawDelegate()) r->imageScrollViewEndNeedsRedraw(this);
}

void MQSimpleScrollView::scrollViewDidEndScrollingAnimation(UIScrollView*) {
    if (auto r = simpleScrollViewRedrawDelegate()) r->imageScrollViewEndNeedsRedraw(this);
}

void MQSimpleScrollView::scrollViewDidEndZooming(UIScrollView*, UIView*, CGFloat) {
    auto d = simpleScrollViewDelegate();
    // Fit is tested first and wins when both limits are equal. A delegate that does not take the
    // fit message can then still get the zoomed-in one.
    if (d && isZoomedToAspectFit() && d->respondsToDidZoomToAspectFit())
        d->imageScrollViewDidZoomToAspectFit(this);
    else if (d && isZoomedIn())
        d->imageScrollViewDidZoomIn(this);
    if (auto r = simpleScrollViewRedrawDelegate()) r->imageScrollViewEndNeedsRedraw(this);
}

// ------------------------------------------------------------------ image variant

std::shared_ptr<MQSimpleImageScrollView> MQSimpleImageScrollView::make(CGRect frame) {
    auto v = std::make_shared<MQSimpleImageScrollView>(frame);
    v->sharedInit();
    return v;
}

void MQSimpleImageScrollView::awakeFromNib() {
    MQSimpleScrollView::awakeFromNib();
    imageView_ = std::make_shared<UIImageView>(bounds());
    imageView_->setContentMode(UIViewContentModeScaleAspectFill);
    // The image view resizes with the contents view, so setImage only has to size the contents.
    imageView_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    contentsView()->addSubview(imageView_);
    setShowsHorizontalScrollIndicator(false);
    setShowsVerticalScrollIndicator(false);
}

std::shared_ptr<UIImage> MQSimpleImageScrollView::image() const { return imageView_ ? imageView_->image() : nullptr; }

void MQSimpleImageScrollView::setImage(const std::shared_ptr<UIImage>& image, bool resetZoom) {
    if (imageView_) imageView_->setImage(image);
    // A null image clears the picture but leaves the contents size and zoom as they were.
    if (!image || !contentsView()) return;
    // The screen scale counts as 2 at most. At scale 3, k is 0.5 and an image of 3001 by 2000
    // gives contents 1500 by 1000, rounded down to whole points.
    const double k = 1 / std::min<double>(UIScreen::mainScreen()->scale(), 2);
    const CGSize s = image->size();
    contentsView()->setBounds(CGRectMake(0, 0, std::floor(s.width * k), std::floor(s.height * k)));
    const CGRect f = contentsView()->frame();
    contentsView()->setFrame(CGRectMake(0, 0, f.size.width, f.size.height));
    resetZoomValues();
    // Has to follow resetZoomValues, because it zooms to the limits just computed for the new
    // size.
    if (resetZoom) zoomToDefaultAspectMode(false);
}

void MQSimpleImageScrollView::setImageWithSmartZoom(const std::shared_ptr<UIImage>& image) {
    auto current = this->image();
    // The old image is compared before setImage replaces it. An image of equal size keeps the
    // user's zoom; a first image or another size goes to the default mode.
    bool sameSize = current && image && current->size().width == image->size().width &&
                    current->size().height == image->size().height;
    setImage(image, !sameSize);
}

void MQSimpleImageScrollView::toggleZoom(bool animated) {
    // Ignored while there is no image, which includes the time before loading.
    if (image()) MQSimpleScrollView::toggleZoom(animated);
}
