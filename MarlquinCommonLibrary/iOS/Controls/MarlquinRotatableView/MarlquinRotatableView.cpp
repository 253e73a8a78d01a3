/*
 * Builds a turning view around a scroll view around the zoomed contents, and keeps rotation, zoom
 * limits and centring in step with the device and the image. A timer polls the orientation; a
 * change forces a layout pass, in which layoutSubviews applies the turn and records it in
 * lastOrientation_ and lastFrame_, so that an unchanged pass ends early. Content and zoom changes
 * reach the views through onMain, which queues them: a step queued from inside another runs after
 * it, in the order queued. Views come from make, since the constructor alone leaves the tree
 * empty.
 */
#include "MarlquinRotatableView.h"

#include <Dispatch/Dispatch.h>
#include <Dispatch/NSThread.h>
#include <Dispatch/NSTimer.h>
#include <Foundation/NSLog.h>
#include <QuartzCore/CALayer.h>
#include <QuartzCore/CATransaction.h>
#include <UIKit/UIDevice.h>
#include <UIKit/UIGestureRecognizer.h>
#include <UIKit/UIImage.h>
#include <UIKit/UIImageView.h>

#include <algorithm>
#include <cmath>

// The prefix is joined to fmt by literal concatenation, so fmt must be a string literal.
#define MQ_ROTATABLE_LOG(fmt, ...) NSLog("%s(%d): " fmt, "MarlquinRotatableView", __LINE__, ##__VA_ARGS__)

// Two steps, because buildTree calls sharedView(), which needs the view to be owned by a
// shared_ptr already; inside the constructor it is not.
std::shared_ptr<MarlquinRotatableView> MarlquinRotatableView::make(CGRect frame) {
    auto view = std::make_shared<MarlquinRotatableView>(frame);
    view->buildTree();
    return view;
}

// The run loop keeps a repeating timer going until it is invalidated. The end call balances the
// begin call in buildTree, and the flag skips it for a view whose tree was never built.
MarlquinRotatableView::~MarlquinRotatableView() {
    if (orientationTimer_) orientationTimer_->invalidate();
    if (generatingNotifications_) UIDevice::currentDevice()->endGeneratingDeviceOrientationNotifications();
}

void MarlquinRotatableView::buildTree() {
    const CGRect b = bounds();
    rotationView_ = UIView::make(b);
    rotationView_->setClipsToBounds(false);
    rotationView_->setUserInteractionEnabled(true);
    addSubview(rotationView_);
    scrollView_ = std::make_shared<UIScrollView>(b);
    scrollView_->setClipsToBounds(false);
    // The scroll view follows the size of rotationView_, so layoutSubviews resizes just the outer
    // view.
    scrollView_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    scrollView_->setDelegate(std::dynamic_pointer_cast<UIScrollViewDelegate>(sharedView()));
    scrollView_->setMinimumZoomScale(0.5);
    scrollView_->setMaximumZoomScale(1.0);
    scrollView_->setShowsHorizontalScrollIndicator(false);
    scrollView_->setShowsVerticalScrollIndicator(false);
    rotationView_->addSubview(scrollView_);
    contentsView_ = UIView::make(CGRectMake(0, 0, 10, 10));
    scrollView_->addSubview(contentsView_);
    // Needs the delegate and contentsView_ in place, because the scroll view scales whatever
    // viewForZoomingInScrollView returns.
    scrollView_->setZoomScale(scrollView_->minimumZoomScale());
    imageContents_ = std::make_shared<UIImageView>(contentsView_->bounds());
    imageContents_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    contentsView_->addSubview(imageContents_);

    // The view owns the recognizers and the timer, so their callbacks hold it weakly; a strong
    // capture would form a cycle and the destructor would never run.
    std::weak_ptr<UIView> weak = sharedView();
    auto self = [weak]() -> MarlquinRotatableView* {
        auto v = weak.lock();
        return v ? static_cast<MarlquinRotatableView*>(v.get()) : nullptr;
    };
    doubleTap_ = std::make_shared<UITapGestureRecognizer>([self](UIGestureRecognizer* r) {
        if (auto s = self()) s->doubleTap(static_cast<UITapGestureRecognizer*>(r));
    });
    doubleTap_->setNumberOfTapsRequired(2);
    doubleTap_->setNumberOfTouchesRequired(1);
    scrollView_->addGestureRecognizer(doubleTap_);
    singleTap_ = std::make_shared<UITapGestureRecognizer>([self](UIGestureRecognizer* r) {
        if (auto s = self()) s->singleTap(static_cast<UITapGestureRecognizer*>(r));
    });
    // A single tap is reported only once the double tap has failed, so a double tap does not also
    // reach the delegate as a tap.
    singleTap_->requireGestureRecognizerToFail(doubleTap_);
    scrollView_->addGestureRecognizer(singleTap_);
    orientationTimer_ = NSTimer::scheduledTimerWithTimeInterval(0.25, true, [self](NSTimer&) {
        if (auto s = self()) s->updateOrientation();
    });
    // UIDevice reports a current orientation only while these notifications are being generated,
    // and the polling relies on it.
    UIDevice::currentDevice()->beginGeneratingDeviceOrientationNotifications();
    generatingNotifications_ = true;
    setFancyLook();
    MQ_ROTATABLE_LOG("zoom: %f", scrollView_->zoomScale());
}

// Queues even when called on the main thread, so the work has not run yet when the caller goes on.
// The weak reference drops the work if the view is gone by then.
void MarlquinRotatableView::onMain(std::function<void(MarlquinRotatableView&)> work) {
    std::weak_ptr<UIView> weak = sharedView();
    dispatch_async(dispatch_get_main_queue(), [weak, work = std::move(work)] {
        if (auto v = weak.lock()) work(*static_cast<MarlquinRotatableView*>(v.get()));
    });
}

// ------------------------------------------------------------------ content

void MarlquinRotatableView::setImageContentsImage(const std::shared_ptr<UIImage>& image) {
    if (!NSThread::isMainThread()) MQ_ROTATABLE_LOG("back thread");
    onMain([image](MarlquinRotatableView& v) {
        v.imageContents_->setImage(image);
        if (!image) {
            // With an empty size the contents shrink to nothing, while adjustZoomBoundaries
            // returns early and leaves the zoom limits as they were.
            v.setImageContentsSize(CGSizeZero);
        } else if (image->size().width != v.imageSize_.width || image->size().height != v.imageSize_.height) {
            v.setImageContentsSize(image->size());
        }
    });
}

// Fades to the new picture without touching imageSize_, the content size or the zoom.
void MarlquinRotatableView::setImageContentsImage(const std::shared_ptr<UIImage>& image, double duration) {
    onMain([image, duration](MarlquinRotatableView& v) {
        auto view = v.imageContents_;
        UIView::transitionWithView(view, duration, UIViewAnimationOptionTransitionCrossDissolve,
                                   [view, image] { view->setImage(image); });
        CATransaction::flush();
    });
}

void MarlquinRotatableView::setImageContentsSize(CGSize size) {
    imageSize_ = size;
    adjustContentSizeResetZoom(true, false);
}

// Frame and content size are set at zoom 1 with an identity transform, because zooming works by a
// transform on contentsView_, and a frame set under a scaled transform would give the wrong
// bounds.
void MarlquinRotatableView::adjustContentSizeResetZoom(bool reset, bool animated) {
    onMain([reset, animated](MarlquinRotatableView& v) {
        v.lastZoomScale_ = v.scrollView_->zoomScale();
        const double savedMinimum = v.scrollView_->minimumZoomScale();
        // A small image can leave a minimum above 1: 100x100 in a 320x480 view gives 3.2. Scale 1
        // would then be out of reach, so the minimum is lowered first.
        v.scrollView_->setMinimumZoomScale(std::min(savedMinimum, 1.0));
        v.scrollView_->setZoomScale(1, false);
        v.contentsView_->setTransform(CGAffineTransformIdentity);
        v.contentsView_->setFrame(CGRectMake(0, 0, v.imageSize_.width, v.imageSize_.height));
        v.scrollView_->setContentSize(v.imageSize_);
        v.centerImageContents();
        v.adjustZoomBoundaries();
        // The reset is queued behind the block adjustZoomBoundaries has just queued, so it reads
        // the new minimum. The old scale is put back at once, before the new limits apply.
        if (reset)
            v.resetZoomAnimated(animated);
        else
            v.scrollView_->setZoomScale(v.lastZoomScale_, false);
    });
}

void MarlquinRotatableView::adjustZoomBoundaries() {
    onMain([](MarlquinRotatableView& v) {
        const CGSize r = v.rotationView_->bounds().size;
        // Guards the divisions below against an empty image.
        if (v.imageSize_.width <= 0 || v.imageSize_.height <= 0) return;
        // The smaller ratio fits the whole image: 640x480 in 320x480 gives min(0.5, 1.0) = 0.5. It
        // is rounded to float, the precision doubleTap compares in.
        v.scrollView_->setMinimumZoomScale(
            double(float(std::min(r.width / v.imageSize_.width, r.height / v.imageSize_.height))));
        v.scrollView_->setMaximumZoomScale(1.0);
    });
}

void MarlquinRotatableView::resetZoomAnimated(bool animated) {
    onMain([animated](MarlquinRotatableView& v) {
        v.scrollView_->setZoomScale(v.scrollView_->minimumZoomScale(), animated);
    });
}

// Adds half of the spare room on an axis where the content is smaller than the scroll view:
// content 200 wide in 320 gives a margin of 60 and a centre at 160. Larger content gets no margin
// and starts at its origin, so all of it can be scrolled to.
void MarlquinRotatableView::centerImageContents() {
    const CGSize s = scrollView_->bounds().size, c = scrollView_->contentSize();
    const double h = s.width > c.width ? (s.width - c.width) / 2 : 0;
    const double v = s.height > c.height ? (s.height - c.height) / 2 : 0;
    contentsView_->setCenter(CGPointMake(c.width / 2 + h, c.height / 2 + v));
}

// Switching off interaction also silences the tap recognizers, since they are attached to the
// scroll view.
void MarlquinRotatableView::setAllowsScrolling(bool allows) {
    onMain([allows](MarlquinRotatableView& v) {
        v.allowsScrolling_ = allows;
        v.scrollView_->setUserInteractionEnabled(allows);
    });
}

void MarlquinRotatableView::setLiveUpdateContents(const std::shared_ptr<UIView>& view) {
    onMain([view](MarlquinRotatableView& v) {
        if (!view) return;
        if (v.liveUpdateContents_) v.liveUpdateContents_->removeFromSuperview();
        v.liveUpdateContents_ = view;
        view->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
        view->setFrame(v.contentsView_->bounds());
        v.contentsView_->addSubview(view);
    });
}

bool MarlquinRotatableView::isMaxZoomedIn() const {
    return scrollView_->zoomScale() == scrollView_->maximumZoomScale();
}
bool MarlquinRotatableView::isMaxZoomedOut() const {
    return scrollView_->zoomScale() == scrollView_->minimumZoomScale();
}

// ------------------------------------------------------------------ orientation

long MarlquinRotatableView::desiredOrientation() const {
    const long d = long(UIDevice::currentDevice()->orientation());
    if (d == 0 || d == 5 || d == 6) return lastOrientation_;
    return d;
}

void MarlquinRotatableView::updateOrientation() {
    onMain([](MarlquinRotatableView& v) {
        if (v.desiredOrientation() == v.lastOrientation_) return;
        auto self = v.sharedView();
        // Forcing the layout inside the animation block is what animates the turn; a layout left
        // for later would jump.
        UIView::animateWithDuration(0.3, 0, UIViewAnimationOptionBeginFromCurrentState, [self] {
            self->setNeedsLayout();
            self->layoutIfNeeded();
        });
    });
}

void MarlquinRotatableView::layoutSubviews() {
    UIView::layoutSubviews();
    // A layout pass may come before buildTree has made the tree.
    if (!rotationView_) return;
    const long d = desiredOrientation();
    if (d == lastOrientation_ && CGRectEqualToRect(frame(), lastFrame_)) return;
    const CGRect b = bounds();
    double angle = 0;
    CGRect rotationFrame = b;
    const bool pad = UIDevice::currentDevice()->userInterfaceIdiom() == UIUserInterfaceIdiomPad;
    // On a pad the content is never turned, whatever the device orientation.
    if (d == 1 || pad) {
        angle = 0;
    } else if (d == 2) {
        angle = M_PI;
    } else if (d == 3 || d == 4) {
        angle = d == 3 ? M_PI / 2 : -M_PI / 2;
        // Width and height swap for a quarter turn: bounds of 320x480 give a 480x320 frame, which
        // covers 320x480 again once rotated about the centre set below.
        rotationFrame = CGRectMake(0, 0, b.size.height, b.size.width);
    } else {
        // No known orientation yet: nothing is recorded, so a later pass tries again.
        return;
    }
    // The old rotation has to go first, as a frame is not meaningful on a rotated layer.
    rotationView_->layer()->setTransform(CATransform3DIdentity);
    rotationView_->setFrame(rotationFrame);
    const CGSize c = scrollView_->contentSize(), s = scrollView_->bounds().size;
    // Refits after a turn, or when the content is smaller than the scroll view both ways;
    // otherwise a mere frame change keeps the user's zoom. Must be read before lastOrientation_ is
    // updated.
    const bool refit = d != lastOrientation_ || (c.height < s.height && c.width < s.width);
    const CGRect rb = rotationView_->bounds(), rf = rotationView_->frame();
    MQ_ROTATABLE_LOG("RotationView bounds %.0f,%.0f+%.0fx%.0f // frame %.0f,%.0f+%.0fx%.0f", rb.origin.x, rb.origin.y,
                     rb.size.width, rb.size.height, rf.origin.x, rf.origin.y, rf.size.width, rf.size.height);
    // Both calls are queued and run after this pass. The limits come from the bounds of
    // rotationView_, which the rotation set below does not alter.
    adjustZoomBoundaries();
    if (refit) resetZoomAnimated(false);
    rotationView_->layer()->setTransform(CATransform3DMakeRotation(angle, 0, 0, 1));
    rotationView_->setCenter(CGPointMake(b.size.width / 2, b.size.height / 2));
    centerImageContents();
    if (liveUpdateContents_) liveUpdateContents_->setBounds(contentsView_->bounds());
    lastOrientation_ = d;
    lastFrame_ = frame();
}

// ------------------------------------------------------------------ touches and zoom

void MarlquinRotatableView::doubleTap(UITapGestureRecognizer*) {
    MQ_ROTATABLE_LOG("Touch!");
    const float z = float(scrollView_->zoomScale());
    const float minimum = float(scrollView_->minimumZoomScale()), maximum = float(scrollView_->maximumZoomScale());
    float target;
    // Between the limits the nearer one wins: with 0.5 and 1.0 the middle is 0.75, so 0.8 goes to
    // 1.0 and 0.6 to 0.5.
    if (z == minimum)
        target = maximum;
    else if (z == maximum)
        target = minimum;
    else
        target = z > minimum + (maximum - minimum) / 2 ? maximum : minimum;
    scrollView_->setZoomScale(double(target), true);
    MQ_ROTATABLE_LOG("New zoom: %f", double(target));
}

void MarlquinRotatableView::singleTap(UITapGestureRecognizer* recognizer) {
    if (delegate_) delegate_->viewDidReceiveTap(this, recognizer);
}

void MarlquinRotatableView::scrollViewDidEndZooming(UIScrollView*, UIView*, CGFloat scale) {
    if (!delegate_) return;
    // The minimum is tested first, so when both limits are equal the delegate hears of a zoom out.
    if (scale == scrollView_->minimumZoomScale())
        delegate_->viewDidMaxZoomOut(this);
    else if (scale == scrollView_->maximumZoomScale())
        delegate_->viewDidMaxZoomIn(this);
    else
        delegate_->viewDidOtherZoom(this, float(scale));
}
