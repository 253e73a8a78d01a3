/*
 * Adds a trim range to the scrubber, with positions held as fractions of the track from 0 to 1 and
 * each trim handle's fraction also setting an edit time. setupViews makes the trimmer first,
 * because leftHandle and rightHandle go through that pointer and must not be called before it
 * exists. didMoveMarker picks what a drag moves when it begins, clampedHandlePosition limits a
 * handle, and setHandlePosition stores the fraction, shifts the constraint and informs the
 * delegate. setMarkerPosition then holds the marker between the handles.
 */
#include "MQTrimScrubber.h"

#include <AVFoundation/AVAsset.h>
#include <CoreGraphics/CGContext.h>
#include <UIKit/NSLayoutConstraint.h>
#include <UIKit/UIColor.h>
#include <UIKit/UIGraphics.h>

#include <algorithm>
#include <cmath>

using namespace MQScrubberConstants;

namespace {
// Returns the constraint it activates, so that a caller can store it in the same expression.
NSLayoutConstraintRef activate(NSLayoutConstraintRef c) {
    c->setActive(true);
    return c;
}
}  // namespace

// ---- Handles ---------------------------------------------------------------

MQScrubberTrimmerHandle::MQScrubberTrimmerHandle() {
    setOpaque(false);
    setClipsToBounds(false);
    setTranslatesAutoresizingMaskIntoConstraints(false);
}

// Draws a bracket: the outer side has corners rounded by R, and the inner side is cut back by R,
// leaving a lip N thick at the top and bottom. Coordinates are written for the left handle and
// passed through mx, so with x = 0 and w = 20 a point at 3 lands at 17 on the right handle.
void MQScrubberTrimmerHandle::drawRect(CGRect rect) {
    auto c = UIGraphicsGetCurrentContext();
    if (!c) return;
    const CGFloat R = scrubberCornerRadius, N = scrubberHandleWidth * 0.25;
    const CGFloat x = rect.origin.x, y = rect.origin.y, w = rect.size.width, h = rect.size.height;
    const CGFloat X = x + w, Y = y + h;
    // The right handle is the left one mirrored about its vertical centre line.
    auto mx = [&](CGFloat px) { return isRightHandle ? 2 * x + w - px : px; };
    auto move = [&](CGFloat px, CGFloat py) { CGContextMoveToPoint(c, mx(px), py); };
    auto line = [&](CGFloat px, CGFloat py) { CGContextAddLineToPoint(c, mx(px), py); };
    auto quad = [&](CGFloat cx, CGFloat cy, CGFloat px, CGFloat py) {
        CGContextAddQuadCurveToPoint(c, mx(cx), cy, mx(px), py);
    };
    CGContextBeginPath(c);
    move(x, Y - R);
    quad(x, Y, x + R, Y);
    line(X, Y);
    line(X + 2, Y - N);
    quad(X - R, Y - N, X - R, Y - R - N - 2);
    line(X - R, y + R + N + 2);
    quad(X - R, y + N, X + 2, y + N);
    line(X, y);
    line(x + R, y);
    quad(x, y, x, y + R);
    CGContextClosePath(c);
    CGContextSetFillColorWithColor(c, scrubberTrimColor()->CGColor());
    CGContextFillPath(c);
    // The grip.
    CGContextSetFillColorWithColor(c, UIColor::clearColor()->CGColor());
    CGContextSetStrokeColorWithColor(c, UIColor::blackColor()->CGColor());
    CGContextSetLineWidth(c, 3.5);
    CGContextSetLineCap(c, kCGLineCapRound);
    // The grip is centred on the full-height part of the tab, which is R narrower than the view.
    // Its middle point lies 3 points further out than its ends, so it points away from the kept
    // range on both handles.
    const CGFloat gx = (w - R) / 2;
    CGContextBeginPath(c);
    move(gx + 1.5, Y - 18);
    line(gx - 1.5, Y / 2);
    line(gx + 1.5, y + 18);
    CGContextStrokePath(c);
}

MQScrubberTrimmer::MQScrubberTrimmer()
    : UIView(CGRectZero),
      handles{std::make_shared<MQScrubberTrimmerHandle>(), std::make_shared<MQScrubberTrimmerHandle>()} {}

std::shared_ptr<MQScrubberTrimmer> MQScrubberTrimmer::make() {
    auto t = std::make_shared<MQScrubberTrimmer>();
    t->setupHandles();
    return t;
}

void MQScrubberTrimmer::setupHandles() {
    setTranslatesAutoresizingMaskIntoConstraints(false);
    for (auto& handle : handles) {
        // A handle must be in the view tree before constraints that tie it to the trimmer are
        // activated.
        addSubview(handle);
        activate(handle->widthAnchor()->constraintEqualToConstant(scrubberCornerRadius + scrubberHandleWidth));
        // Being 10 points taller and centred, a handle stands out 5 points above and below the
        // strip, which matches the height of the bars.
        activate(NSLayoutConstraint::constraintWithItem(handle, NSLayoutAttributeHeight, NSLayoutRelationEqual,
                                                        sharedView(), NSLayoutAttributeHeight, 1, 10));
        activate(handle->centerYAnchor()->constraintEqualToAnchor(centerYAnchor()));
    }
    // Both constraints are measured from the trimmer's left edge, so setHandlePosition can use one
    // formula for both handles. The left handle is placed by its right edge and the right handle
    // by its left edge.
    handles[0]->positionX = activate(handles[0]->rightAnchor()->constraintEqualToAnchor(leftAnchor(), 0));
    handles[1]->positionX = activate(handles[1]->leftAnchor()->constraintEqualToAnchor(leftAnchor(), 0));
    handles[1]->isRightHandle = true;
    // Both handles overlap the kept range by scrubberCornerRadius: the offset
    // is part of their placement (MQTrimScrubber::handleOffset) rather than a
    // layer transform, and the right handle draws itself mirrored, so the two
    // face each other.
}

// ---- Trim scrubber ---------------------------------------------------------

std::shared_ptr<MQTrimScrubber> MQTrimScrubber::make(CGRect frame) {
    auto s = std::make_shared<MQTrimScrubber>(frame);
    s->initFromNib();
    return s;
}

MQTrimScrubber::MQTrimScrubber(CGRect frame) : MQScrubber(frame) {}

void MQTrimScrubber::setupViews() {
    trimmer = MQScrubberTrimmer::make();
    setupSegment(segmentViews.front());
    setupTrimmer();
    setupMarker();
    // Runs last because it moves the marker and both handles, which must exist by then.
    reset();
}

void MQTrimScrubber::setupTrimmer() {
    addSubview(trimmer);
    activate(trimmer->heightAnchor()->constraintEqualToConstant(stripHeight));
    activate(trimmer->widthAnchor()->constraintEqualToAnchor(widthAnchor()));
    activate(trimmer->centerXAnchor()->constraintEqualToAnchor(centerXAnchor()));
    activate(trimmer->centerYAnchor()->constraintEqualToAnchor(centerYAnchor()));
    // The first pass makes the bar above the strip, the second the one below. Both are pinned to
    // the handles, so they stretch as the handles move.
    for (int top = 1; top >= 0; --top) {
        auto bar = std::make_shared<UIView>();
        bar->setTranslatesAutoresizingMaskIntoConstraints(false);
        bar->setBackgroundColor(scrubberTrimColor());
        trimmer->addSubview(bar);
        activate(bar->heightAnchor()->constraintEqualToConstant(5));
        if (top)
            activate(bar->bottomAnchor()->constraintEqualToAnchor(trimmer->topAnchor()));
        else
            activate(bar->topAnchor()->constraintEqualToAnchor(trimmer->bottomAnchor()));
        // 10 points inside the handles' outer edges as they would lie without their offset.
        activate(bar->leftAnchor()->constraintEqualToAnchor(leftHandle()->leftAnchor(), 10 - handleOffset));
        activate(bar->rightAnchor()->constraintEqualToAnchor(rightHandle()->rightAnchor(), handleOffset - 10));
    }
}

void MQTrimScrubber::setVideoAsset(std::shared_ptr<AVAsset> asset) {
    videoAsset_ = std::move(asset);
    if (videoAsset_) {
        startTime = kCMTimeZero;
        endTime = videoAsset_->duration();
        reset();
        reloadThumbnails();
    }
    // Set after reset, whose handle moves write these two fields as well. With a null asset the
    // earlier start and end times are kept and copied again.
    editStartTime = startTime;
    editEndTime = endTime;
}

// Handle constraints hold points, which depend on the view's width, so the stored fractions are
// applied again after a change of layout. The fractions stay the same, but the delegate is
// informed again.
void MQTrimScrubber::layoutDidChange() {
    MQScrubber::layoutDidChange();
    setHandlePosition(leftHandle().get(), leftHandle()->positionFraction, true, true);
    setHandlePosition(rightHandle().get(), rightHandle()->positionFraction, true, true);
}

void MQTrimScrubber::layoutSubviews() {
    MQScrubber::layoutSubviews();
    if (auto d = scrubberViewDelegate()) {
        d->scrubberDidUpdateLeftHandlePosition(this, leftHandle().get());
        d->scrubberDidUpdateRightHandlePosition(this, rightHandle().get());
    }
}

void MQTrimScrubber::reset() {
    if (auto d = scrubberViewDelegate()) d->scrubberWillInterruptPlayback(this);
    setMarkerPosition(CGFloat(0), false, true);
    // The handles return to the ends without telling the delegate, though setHandlePosition still
    // rewrites the edit times.
    if (trimmer) {
        setHandlePosition(rightHandle().get(), 1, false, false);
        setHandlePosition(leftHandle().get(), 0, false, false);
    }
    setNeedsLayout();
}

// Limits the marker to the trim range: with handles at 0.2 and 0.7, a request for 0.9 becomes 0.7.
// If the limited value is where the marker already stands, nothing moves and nothing is reported.
// Before the trimmer exists there is no range to apply.
void MQTrimScrubber::setMarkerPosition(CGFloat fraction, bool animated, bool informDelegate) {
    CGFloat f = fraction;
    if (trimmer) {
        if (f < leftHandle()->positionFraction) f = leftHandle()->positionFraction;
        if (f > rightHandle()->positionFraction) f = rightHandle()->positionFraction;
    }
    if (f == marker->positionFraction) return;
    MQScrubber::setMarkerPosition(f, animated, informDelegate);
}

// Applies the fraction as given; a drag passes it through clampedHandlePosition first. If
// trackInset were 10, a 320-point view would put fraction 0.5 at 300 * 0.5 + 10 = 160, before the
// inward shift.
void MQTrimScrubber::setHandlePosition(MQScrubberHandle* handle, CGFloat fraction, bool animated, bool informDelegate) {
    handle->positionFraction = fraction;
    if (handle->positionX) {
        // Inward means to the right for the left handle and to the left for the right one, hence
        // the opposite signs.
        const CGFloat inward = handle == leftHandle().get()    ? handleOffset
                               : handle == rightHandle().get() ? -handleOffset
                                                               : 0;
        handle->positionX->setConstant((frame().size.width - 2 * trackInset) * fraction + trackInset + inward);
    }
    const CMTime time = getCMTime(fraction);
    auto d = scrubberViewDelegate();
    if (handle == leftHandle().get()) {
        editStartTime = time;
        if (informDelegate && d) d->scrubberTimeStartDidChange(this, fraction, time);
    } else if (handle == rightHandle().get()) {
        editEndTime = time;
        if (informDelegate && d) d->scrubberTimeEndDidChange(this, fraction, time);
    }
    if (animated) {
        // The block holds the view weakly and does nothing if the view is gone. Laying out inside
        // it is what animates the new constraint constant.
        std::weak_ptr<UIView> weak = std::static_pointer_cast<UIView>(weak_from_this().lock());
        UIView::animateWithDuration(0.01, 0, UIViewAnimationOptionCurveEaseOut, [weak] {
            if (auto v = weak.lock()) v->layoutIfNeeded();
        });
    }
}

CGFloat MQTrimScrubber::clampedHandlePosition(MQScrubberHandle* handle, CGFloat fraction) const {
    if (!videoAsset_) return fraction;
    // One second as a fraction of the duration: for a 20-second asset it is 0.05, so with the
    // right handle at 0.5 the left one stops at 0.45. For an asset shorter than a second it
    // exceeds 1, and the limits below then hold the handles at 0 and 1.
    const CGFloat one = 1.0 / CMTimeGetSeconds(videoAsset_->duration());
    CGFloat f = fraction;
    if (handle == leftHandle().get())
        f = std::min(f, rightHandle()->positionFraction - one);
    else if (handle == rightHandle().get())
        f = std::max(f, leftHandle()->positionFraction + one);
    f = std::max(f, CGFloat(0));
    // Written as a negation so that a NaN fraction, which fails the comparison, also comes out as
    // 1.
    if (!(f < 1)) return 1;
    return f;
}

void MQTrimScrubber::didMoveMarker(UIGestureRecognizer* recognizer) {
    if (auto d = scrubberViewDelegate()) d->scrubberWillInterruptPlayback(this);
    dragState = recognizer->state();
    const CGFloat x = recognizer->locationInView(this).x;
    const CGFloat f = (x - trackInset) / (frame().size.width - 2 * trackInset);
    // The choice is made once and holds for the whole drag, even if the finger crosses another
    // item. With handles at 0.2 and 0.8, a touch at 0.1 takes the left handle, 0.5 the marker and
    // 0.9 the right handle.
    if (dragState == UIGestureRecognizerStateBegan) {
        dragBegan_ = true;
        if (f <= leftHandle()->positionFraction)
            dragItem = leftHandle().get();
        else if (f >= rightHandle()->positionFraction)
            dragItem = rightHandle().get();
        else
            dragItem = marker.get();
    }
    // A drag whose began never came does not move what the previous drag moved.
    if (!dragBegan_) return;
    if (dragItem == marker.get()) {
        // The scrubber's drag handling reports the end of a marker drag.
        touchedScrubber(recognizer);
    } else if (dragItem) {
        // Handle drags do not pass through touchedScrubber, so their end is reported here.
        if (dragState == UIGestureRecognizerStateEnded || dragState == UIGestureRecognizerStateCancelled) {
            const CMTime time = getCMTime(marker->positionFraction);
            if (auto d = scrubberViewDelegate()) d->scrubberMarkerDidEndScrubbing(this, marker->positionFraction, time);
        }
        auto* handle = static_cast<MQScrubberHandle*>(dragItem);
        const CGFloat c = clampedHandlePosition(handle, f);
        setHandlePosition(handle, c, true, true);
        // Must follow the handle's move, since the marker is limited by the handles' stored
        // fractions; in this order it travels with the dragged handle.
        setMarkerPosition(c, true, true);
    }
    if (dragState == UIGestureRecognizerStateEnded || dragState == UIGestureRecognizerStateCancelled)
        dragBegan_ = false;
}
