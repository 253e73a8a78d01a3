/*
 * Lays a second image over the card's first and masks it so that it shows only to the right of the
 * split line. Scrolls and zooms wake a paused display link, whose ticks recompute the mask and the
 * splitter from what is on screen. The split fraction lives here: a user's move arrives from the
 * splitter through updateSplitter, which then tells the splitter to follow without reporting back.
 * Loading must come first, because the image view, mask, splitter and link are made there.
 */
#include "MQSimpleImageCardSplitScrollView.h"

#include "MQSimpleImageCardSplitterView.h"

#include <Dispatch/CADisplayLink.h>
#include <Dispatch/NSRunLoop.h>
#include <Foundation/ProcessClock.h>
#include <QuartzCore/CAShapeLayer.h>
#include <UIKit/UIImageView.h>

#include <algorithm>

std::shared_ptr<MQSimpleImageCardSplitScrollView> MQSimpleImageCardSplitScrollView::make(CGRect frame) {
    auto v = std::make_shared<MQSimpleImageCardSplitScrollView>(frame);
    v->sharedInit();
    return v;
}

MQSimpleImageCardSplitScrollView::~MQSimpleImageCardSplitScrollView() {
    if (displayLink_) displayLink_->invalidate();
    // The splitter holds a plain pointer to this card and may outlive it in the superview, so the
    // pointer is cleared here.
    if (auto s = splitterView_.lock()) s->detach();
}

void MQSimpleImageCardSplitScrollView::awakeFromNib() {
    MQSimpleImageCardScrollView::awakeFromNib();
    splitFraction_ = 0.5;
    rightImageView_ = std::make_shared<UIImageView>(bounds());
    rightImageView_->setContentMode(UIViewContentModeScaleAspectFill);
    rightImageView_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    contentsView()->addSubview(rightImageView_);
    rightMask_ = CAShapeLayer::layer();
    rightImageView_->layer()->setMask(rightMask_);
    auto splitter = MQSimpleImageCardSplitterView::make();
    splitterView_ = splitter;
    splitter->attachToSplitScrollView(this);
    std::weak_ptr<UIView> weak = sharedView();
    // The card owns the link, so the callback holds the card weakly; a strong reference would keep
    // both alive.
    displayLink_ = CADisplayLink::make([weak](CADisplayLink&) {
        if (auto v = weak.lock()) static_cast<MQSimpleImageCardSplitScrollView*>(v.get())->displayLinkUpdate();
    });
    displayLink_->setPaused(true);
    // The common modes let the link tick while the run loop is tracking a touch.
    displayLink_->addToRunLoop(NSRunLoop::currentRunLoop(), NSRunLoopCommonModes);
}

void MQSimpleImageCardSplitScrollView::setSplitFraction(double f) {
    splitFraction_ = f;
    updateSplitter(f);
}

std::shared_ptr<UIImage> MQSimpleImageCardSplitScrollView::rightImage() const {
    return rightImageView_ ? rightImageView_->image() : nullptr;
}

void MQSimpleImageCardSplitScrollView::setRightImage(const std::shared_ptr<UIImage>& image) {
    // Before loading there is no image view, and the image is dropped, not kept for later.
    if (rightImageView_) rightImageView_->setImage(image);
    updateSplitter(splitFraction_);
}

void MQSimpleImageCardSplitScrollView::updateSplitter(double fraction) {
    splitFraction_ = std::clamp(fraction, 0.0, 1.0);
    if (!contentsView() || !rightMask_) return;
    const double W = bounds().size.width;
    const CGSize c = contentsView()->bounds().size;
    double z = zoomScale(), ox = contentOffset().x;
    if (showsAnimatedContents() && c.width > 0) {
        auto contents = contentsView()->layer()->presentationLayer();
        // The zoom on screen is the presented width of the contents over their unscaled width: 300
        // points shown for contents 600 wide give 0.5.
        z = layer()->convertRectFromLayer(contents->bounds(), contents.get()).size.width / c.width;
        ox = layer()->presentationLayer()->bounds().origin.x;
    }
    if (z <= 0) return;
    const CGRect r = imageView()->convertRectFromView(
        CGRectMake(W * splitFraction_, 0, c.width * (1 - splitFraction_), c.height), this);
    // The line's place on screen becomes a place in the contents by adding the scroll offset and
    // undoing the zoom. With W 400, fraction 0.5, offset 100 and zoom 0.5, the mask starts at (200
    // + 100) / 0.5 = 600.
    rightMask_->setPath(
        CGPathCreateWithRect(CGRectMake((W * splitFraction_ + ox) / z, r.origin.y, r.size.width, c.height), nullptr));
    if (auto s = splitterView_.lock()) {
        s->updateForCurrentImageCount();
        s->updateSplitter(fraction, false);
        s->updateLabels();
        s->setNeedsDisplay();
    }
}

CGRect MQSimpleImageCardSplitScrollView::localContentRect() const {
    if (!contentsView()) return CGRectZero;
    if (showsAnimatedContents()) {
        auto contents = contentsView()->layer()->presentationLayer();
        auto own = layer()->presentationLayer();
        CGRect r = own->convertRectFromLayer(contents->bounds(), contents.get());
        // The converted rectangle still counts from the scrolled origin; taking that origin away
        // makes it relative to the card's visible corner.
        return CGRectOffset(r, -own->bounds().origin.x, -own->bounds().origin.y);
    }
    CGRect r = convertRectFromView(contentsView()->bounds(), contentsView().get());
    return CGRectOffset(r, -contentOffset().x, -contentOffset().y);
}

void MQSimpleImageCardSplitScrollView::startDisplayLink() {
    displayLinkStart_ = ProcessClock::absoluteTime();
    if (displayLink_) displayLink_->setPaused(false);
}

void MQSimpleImageCardSplitScrollView::displayLinkUpdate() {
    if (ProcessClock::absoluteTime() - displayLinkStart_ > 1.5 && displayLink_) displayLink_->setPaused(true);
    // This also runs on the tick that pauses the link, so the last update uses the final position.
    updateSplitter(splitFraction_);
}

void MQSimpleImageCardSplitScrollView::scrollViewDidScroll(UIScrollView* scrollView) {
    MQSimpleImageCardScrollView::scrollViewDidScroll(scrollView);
    startDisplayLink();
}

void MQSimpleImageCardSplitScrollView::scrollViewDidZoom(UIScrollView* scrollView) {
    MQSimpleImageCardScrollView::scrollViewDidZoom(scrollView);
    startDisplayLink();
}
