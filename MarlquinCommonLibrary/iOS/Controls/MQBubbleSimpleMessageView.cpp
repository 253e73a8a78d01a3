/*
 * Sizes, places and draws a message bubble whose text label and extra rows share one vertical
 * stack. Text passed to a show method is stored first; updateAtPoint then copies it to the label
 * through updateBounds if the two differ, chooses a centre and hands it to setCenter, which feeds
 * the layout constraints. The stored target, pointingAt_, links placement with drawing:
 * constructShapeLayer aims the arrow at it from wherever the bubble is on screen. Two clocks drive
 * the work, a 0.1 second timer that re-places the bubble beside a followed view and a display link
 * that redraws the outline while things move.
 */
#include "MQBubbleSimpleMessageView.h"

#include "MQDrawingGeometry.h"

#include "MQControlUtilities.h"

#include <Dispatch/CADisplayLink.h>
#include <Dispatch/NSRunLoop.h>
#include <Dispatch/NSTimer.h>
#include <Foundation/NSNotificationCenter.h>
#include <Foundation/ProcessClock.h>
#include <QuartzCore/CAShapeLayer.h>
#include <UIKit/NSAttributedString.h>
#include <UIKit/NSLayoutConstraint.h>
#include <UIKit/UIColor.h>
#include <UIKit/UIFont.h>
#include <UIKit/UIGestureRecognizer.h>
#include <UIKit/UILabel.h>
#include <UIKit/UIStackView.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

// Posting this asks live bubbles to hide; one that is being dragged, is not visible or has
// tapToDismiss_ off ignores it.
const std::string MQBubbleSimpleMessageViewHideNotification = "MQBubbleSimpleMessageView.Hide";

namespace {

/// v clamped into [lo, hi]; the middle of the span when it is empty.
double clampInto(double v, double lo, double hi) {
    // A bubble too big for its superview gives an empty span. In a superview 300 wide with insets
    // of 170 the span runs from 170 to 130, and the answer is 150, so the bubble is centred and
    // overhangs both sides equally.
    if (lo > hi) return (lo + hi) / 2;
    return std::min(std::max(v, lo), hi);
}

}  // namespace

std::shared_ptr<MQBubbleSimpleMessageView> MQBubbleSimpleMessageView::make() {
    // Setup can't move into the constructor: commonInit calls self(), and shared_from_this needs a
    // shared_ptr that already owns the object.
    auto bubble = std::make_shared<MQBubbleSimpleMessageView>();
    bubble->commonInit();
    return bubble;
}

std::shared_ptr<MQBubbleSimpleMessageView> MQBubbleSimpleMessageView::addBubbleMessageViewToView(
    const std::shared_ptr<UIView>& view) {
    auto bubble = make();
    if (!view) return bubble;
    view->addSubview(bubble);
    CGSize s = view->frame().size;
    // The cap is three quarters of the view's shorter side, but at most 512: a 400 × 800 view
    // gives 300, a 1000 × 1400 view gives 512. It is worked out once, from the frame the view has
    // now.
    auto width =
        bubble->widthAnchor()->constraintLessThanOrEqualToConstant(std::min(std::min(s.width, s.height) * 0.75, 512.0));
    bubble->addConstraint(width);
    // Both centre constraints are measured from the view's left and top, so their constants are
    // simply the centre's coordinates and setCenter can write them directly.
    auto horizontal = bubble->centerXAnchor()->constraintEqualToAnchor(view->leftAnchor());
    auto vertical = bubble->centerYAnchor()->constraintEqualToAnchor(view->topAnchor());
    view->addConstraint(horizontal);
    view->addConstraint(vertical);
    bubble->width_ = width;
    bubble->horizontal_ = horizontal;
    bubble->vertical_ = vertical;
    return bubble;
}

MQBubbleSimpleMessageView::MQBubbleSimpleMessageView() : MQBubbleViewBase(CGRectMake(0, 0, 100, 100)) {
    message_ = std::string();
}

MQBubbleSimpleMessageView::~MQBubbleSimpleMessageView() { hideObserver_.reset(); }

std::shared_ptr<MQBubbleSimpleMessageView> MQBubbleSimpleMessageView::self() {
    return std::static_pointer_cast<MQBubbleSimpleMessageView>(shared_from_this());
}

void MQBubbleSimpleMessageView::commonInit() {
    setAlpha(0);
    setMultipleTouchEnabled(false);
    fill_ = UIColor::colorWithHue(0, 0, 0.95, 1);
    // Otherwise UIKit would turn the frame into constraints of its own, which would fight the
    // width and centre constraints.
    setTranslatesAutoresizingMaskIntoConstraints(false);

    shapeLayer_ = CAShapeLayer::layer();
    shapeLayer_->setFillColor(UIColor::clearColor()->CGColor());
    layer()->addSublayer(shapeLayer_);

    stack_ = std::make_shared<UIStackView>();
    stack_->setAxis(UILayoutConstraintAxisVertical);
    stack_->setDistribution(UIStackViewDistributionFill);
    // Keeps the inset the edge constraints below are built with, so updateBounds measures with
    // that figure and not with a border_ changed later.
    stackInset_ = border_;
    stack_->setSpacing(border_);
    stack_->setTranslatesAutoresizingMaskIntoConstraints(false);
    addSubview(stack_);
    NSLayoutConstraint::activateConstraints({
        leadingAnchor()->constraintEqualToAnchor(stack_->leadingAnchor(), -border_),
        topAnchor()->constraintEqualToAnchor(stack_->topAnchor(), -border_),
        trailingAnchor()->constraintEqualToAnchor(stack_->trailingAnchor(), border_),
        bottomAnchor()->constraintEqualToAnchor(stack_->bottomAnchor(), border_),
    });

    label_ = std::make_shared<UILabel>();
    label_->setFont(UIFont::fontWithName("Futura-Medium", 16));
    label_->setTextColor(UIColor::colorWithHue(0, 0, 0.2, 1));
    label_->setNumberOfLines(20);
    stack_->addArrangedSubview(label_);
    layoutIfNeeded();

    // The view owns its recognizers and they own these blocks, so a strong pointer here would form
    // a cycle and keep the bubble alive for good.
    std::weak_ptr<MQBubbleSimpleMessageView> weak = self();
    addGestureRecognizer(std::make_shared<UITapGestureRecognizer>([weak](UIGestureRecognizer* r) {
        if (auto s = weak.lock()) s->tapMe(r);
    }));
    addGestureRecognizer(std::make_shared<UIPanGestureRecognizer>([weak](UIGestureRecognizer* r) {
        if (auto s = weak.lock()) s->dragMe(r);
    }));
    hideObserver_ = NSNotificationCenter::defaultCenter().addObserverForName(MQBubbleSimpleMessageViewHideNotification,
                                                                             nullptr, [weak](const NSNotification&) {
                                                                                 if (auto s = weak.lock())
                                                                                     s->didRecieveNotification();
                                                                             });
}

// ---------------------------------------------------------------- content

void MQBubbleSimpleMessageView::setBorder(double border) {
    border_ = border;
    setMessage(message_);
    updateBounds();
}

// Fits the bubble to its rows: the widest row by the sum of the heights, plus the inset all round.
// With an inset and spacing of 8, a label of 120.3 × 19 above a view of 80 × 30 gives a stack of
// 121 × 57 and a bubble of 137 × 73.
void MQBubbleSimpleMessageView::updateBounds() {
    if (attributedMessage_)
        label_->setAttributedText(attributedMessage_);
    else
        label_->setText(message_.value_or(""));
    // The stack's size at the widest the bubble may be, plus the border.
    double maxWidth = DBL_MAX;
    // The width limit comes from the constraint if there is one, then from the superview; with
    // neither, the text may run as wide as it likes.
    if (auto w = width_.lock())
        maxWidth = w->constant();
    else if (superview())
        maxWidth = superview()->bounds().size.width;
    double inner = std::max(0.0, maxWidth - 2 * stackInset_);
    double width = 0, height = 0;
    const auto& rows = stack_->arrangedSubviews();
    for (size_t i = 0; i < rows.size(); ++i) {
        CGSize s = rows[i]->sizeThatFits(CGSizeMake(inner, DBL_MAX));
        CGSize intrinsic = rows[i]->intrinsicContentSize();
        // Views other than the label keep their natural size. UIKit reports -1 for a missing
        // intrinsic width, and then the sizeThatFits answer stands.
        if (rows[i] != label_ && intrinsic.width >= 0) s = intrinsic;
        // A row counts with the box it fills once turned: a 120 × 20 label at a right angle takes
        // 20 × 120.
        CGRect turned = CGRectApplyAffineTransform(CGRectMake(0, 0, s.width, s.height), rows[i]->transform());
        width = std::max(width, std::min(inner, turned.size.width));
        height += turned.size.height + (i ? stack_->spacing() : 0);
    }
    width = std::ceil(width), height = std::ceil(height);
    stack_->setBounds(CGRectMake(0, 0, width, height));
    fittedSize_ = CGSizeMake(width + 2 * stackInset_, height + 2 * stackInset_);
    invalidateIntrinsicContentSize();
    setBounds(CGRectMake(0, 0, fittedSize_.width, fittedSize_.height));
    // This overwrites the bubble's position, so the centre has to be set again afterwards.
    // updateAtPoint therefore calls updateBounds before it computes and sets the centre.
    if (auto h = horizontal_.lock()) h->setConstant(100);
    if (auto v = vertical_.lock()) v->setConstant(100);
    layoutIfNeeded();
    constructShapeLayer();
}

// The copy carries the label's look, frame and transform but no text, and it is not added to the
// stack; both are left to the caller.
std::shared_ptr<UILabel> MQBubbleSimpleMessageView::cloneMessageLabel() const {
    auto copy = std::make_shared<UILabel>(label_->frame());
    copy->setFont(label_->font());
    copy->setTextColor(label_->textColor());
    copy->setNumberOfLines(label_->numberOfLines());
    copy->setTextAlignment(label_->textAlignment());
    copy->setTransform(label_->transform());
    return copy;
}

void MQBubbleSimpleMessageView::clearStackView() {
    // Iterates over a copy, because removing a row changes the stack's own list.
    auto rows = stack_->arrangedSubviews();
    for (auto& row : rows) {
        if (row == label_) continue;
        stack_->removeArrangedSubview(row);
        // Taking a view off the arranged list leaves it a subview of the stack, so it must be
        // removed from there as well.
        row->removeFromSuperview();
    }
}

void MQBubbleSimpleMessageView::updateMessage(const std::string& message, bool animated) {
    if (message_ && *message_ == message) return;
    setMessage(message);
    if (animated) {
        std::weak_ptr<MQBubbleSimpleMessageView> weak = self();
        // Resizing and re-placing share one animation block, so the bubble grows and moves
        // together.
        UIView::animateWithDuration(0.1, 0, UIViewAnimationOptionCurveLinear, [weak] {
            if (auto s = weak.lock()) {
                s->updateBounds();
                s->followView(s->viewToFollow());
            }
        });
    } else {
        // With the flag on, startAnimation returns at once, so no display link is started for this
        // change. The earlier value is put back in case the caller had already set it.
        bool previous = disableImplicitAnimations_;
        setDisableImplicitAnimations(true);
        updateBounds();
        followView(viewToFollow(), 0, false);
        setDisableImplicitAnimations(previous);
    }
}

// ---------------------------------------------------------------- drawing

void MQBubbleSimpleMessageView::constructShapeLayer() {
    // Nothing to show: no text and no arranged view besides the label.
    const auto& rows = stack_->arrangedSubviews();
    bool onlyLabel = rows.empty() || (rows.size() == 1 && rows.front() == label_);
    if ((!message_ || message_->empty()) && !attributedMessage_ && onlyLabel) {
        MQPerformWithoutLayerActions([&] { shapeLayer_->setPath(nullptr); });
        return;
    }
    // The arrow's growth, from 0 to 1 in the 0.1 seconds after the direction last changed: 0.05
    // seconds in, it is half size.
    double t = showsArrow_ ? std::min((ProcessClock::mediaTime() - directionChangeTime_) / 0.1, 1.0) : 0;
    CGRect F = frame();
    // During an animation the model frame already holds the final place. The presentation layer
    // holds what is on screen, and the arrow has to be aimed from there.
    if (!dragInProgress_ && layer()->hasAnimations()) F = layer()->presentationLayer()->frame();
    const double b = border_, w = F.size.width, h = F.size.height;
    CGPoint p = CGPointMake(pointingAt_.x - F.origin.x, pointingAt_.y - F.origin.y);

    auto path = CGPathCreateMutable();
    // The arrow: from the nearest point of the inner box towards the target.
    CGPoint c = closestPointFromPointToRect(p.x, p.y, b, b, w - 2 * b, h - 2 * b);
    CGPoint d = CGPointMake(p.x - c.x, p.y - c.y);
    // The tiny lower bound prevents 0 / 0 when the target lies inside the inner box. The direction
    // is then zero and the arrow collapses to a point hidden in the box.
    double L = std::max(double(std::sqrt(float(d.x) * float(d.x) + float(d.y) * float(d.y))), 2.2250738585072014e-308);
    CGPoint u = CGPointMake(d.x / L, d.y / L);
    double s = b * t;
    // For a 100 × 60 box with border 10 and a target at (50, -20), c is (50, 10) and u is (0, -1).
    // Fully grown, the tip is at (50, -10), one border outside the edge, and the base runs from
    // (60, 10) to (40, 10).
    CGPathMoveToPoint(path, nullptr, c.x + 2 * s * u.x, c.y + 2 * s * u.y);
    CGPathAddLineToPoint(path, nullptr, c.x - s * u.y, c.y + s * u.x);
    CGPathAddLineToPoint(path, nullptr, c.x + s * u.y, c.y - s * u.x);
    CGPathCloseSubpath(path);
    // The box.
    CGPathMoveToPoint(path, nullptr, 0, b);
    // The border doubles as the corner size. The box is traced in the same sense as the arrow;
    // with opposite senses the default non-zero fill rule would leave a hole where they overlap.
    CGPathAddQuadCurveToPoint(path, nullptr, 0, 0, b, 0);
    CGPathAddLineToPoint(path, nullptr, w - b, 0);
    CGPathAddQuadCurveToPoint(path, nullptr, w, 0, w, b);
    CGPathAddLineToPoint(path, nullptr, w, h - b);
    CGPathAddQuadCurveToPoint(path, nullptr, w, h, w - b, h);
    CGPathAddLineToPoint(path, nullptr, b, h);
    CGPathAddQuadCurveToPoint(path, nullptr, 0, h, 0, h - b);
    CGPathAddLineToPoint(path, nullptr, 0, b);
    CGPathCloseSubpath(path);
    MQPerformWithoutLayerActions([&] { shapeLayer_->setPath(path); });
}

void MQBubbleSimpleMessageView::startAnimation() {
    if (disableImplicitAnimations_) return;
    // Stamped before the check below, so a call made while the link is running extends its life:
    // it stops one second after the latest request.
    lastAnimationRequest_ = ProcessClock::mediaTime();
    if (displayLink_) return;
    std::weak_ptr<MQBubbleSimpleMessageView> weak = self();
    displayLink_ = CADisplayLink::make([weak](CADisplayLink&) {
        auto s = weak.lock();
        if (!s) return;
        s->constructShapeLayer();
        if (ProcessClock::mediaTime() - s->lastAnimationRequest_ > 1.0) s->stopAnimation();
    });
    displayLink_->addToRunLoop(NSRunLoop::mainRunLoop());
}

// ---------------------------------------------------------------- placement

void MQBubbleSimpleMessageView::setCenter(CGPoint c) {
    UIView::setCenter(c);
    // The constraints must agree with the new centre, or the next layout pass would pull the
    // bubble back to the old one.
    if (auto h = horizontal_.lock()) h->setConstant(c.x);
    if (auto v = vertical_.lock()) v->setConstant(c.y);
}

// Tests the frame the bubble would have at c, so it can be asked before the move. For a 100 × 60
// bubble at (200, 200) with border 10, a target at (300, 190) gives Right and (200, 100) gives
// Top. (300, 100) lies off a corner and gives None, as does a target inside the frame.
int MQBubbleSimpleMessageView::pointerDirectionForCenter(CGPoint c) {
    const CGSize size = frame().size;
    const CGRect R = CGRectMake(c.x - size.width / 2, c.y - size.height / 2, size.width, size.height);
    const CGPoint p = pointingAt_;
    const double b = border_;
    if (CGRectContainsPoint(R, p)) return None;
    if (CGRectGetMinY(R) + b < p.y && p.y < CGRectGetMaxY(R) - b) return p.x >= c.x ? Right : Left;
    if (CGRectGetMinX(R) + b < p.x && p.x < CGRectGetMaxX(R) - b) return p.y < c.y ? Top : Bottom;
    return None;
}

void MQBubbleSimpleMessageView::updatePointer(int d) {
    // Carrying on with an unchanged direction would reset the time stamp and make the arrow grow
    // afresh at each placement.
    if (d == direction_) return;
    directionChangeTime_ = ProcessClock::mediaTime();
    direction_ = d;
    constructShapeLayer();
    startAnimation();
}

// Puts the bubble on its preferred side of the target, flips it if it doesn't fit there, then
// clamps it into the superview. Take a 320 × 480 superview, a 100 × 60 bubble, border and pointer
// size 10, no offset and direction Top. A target at (20, 100) asks for (20, 140), and clamping
// moves that to (60, 140).
void MQBubbleSimpleMessageView::updateAtPoint(CGPoint target, bool) {
    pointingAt_ = target;
    isPointingAtPoint_ = true;
    // The sizes read below must belong to the current text, so a label that is out of date is
    // refitted first.
    if ((message_ && *message_ != label_->text()) ||
        (attributedMessage_ && !(label_->attributedText() && *attributedMessage_ == *label_->attributedText())))
        updateBounds();
    const CGRect S = superview() ? superview()->bounds() : CGRectZero;
    const double w = frame().size.width, h = frame().size.height;
    const double m = w / 2 + pointerSize_ + pointerOffset_, e = h / 2 + pointerSize_ + pointerOffset_;
    CGPoint c = target;
    switch (defaultDirection_) {
    case Left: c.x += m; break;
    case Right: c.x -= m; break;
    case Top: c.y += e; break;
    case Bottom: c.y -= e; break;
    default: break;
    }
    // Room for the arrow is kept along the axis it points on; across it, the border is enough.
    double insetX, insetY;
    if (defaultDirection_ == Top || defaultDirection_ == Bottom) {
        insetX = w / 2 + border_, insetY = e;
    } else {
        insetX = m, insetY = h / 2 + border_;
    }
    const double minX = CGRectGetMinX(S) + insetX, maxX = CGRectGetMaxX(S) - insetX;
    const double minY = CGRectGetMinY(S) + insetY, maxY = CGRectGetMaxY(S) - insetY;
    if (defaultDirection_ == Top || defaultDirection_ == Bottom) {
        // In the example above a target at (20, 420) would put the centre at y 460, past the limit
        // of 440, so the bubble flips above the target to 380.
        if (c.y < minY)
            c.y = target.y + e;
        else if (c.y > maxY)
            c.y = target.y - e;
    } else {
        if (c.x < minX)
            c.x = target.x + m;
        else if (c.x > maxX)
            c.x = target.x - m;
    }
    // Clamping comes last and wins over the flip: where neither side has room the bubble stays
    // inside and may cover its target.
    c.x = clampInto(c.x, minX, maxX);
    c.y = clampInto(c.y, minY, maxY);
    repositionPointerForCenter(c);
    setCenter(c);
    // The outline is in the bubble's own coordinates, so the arrow must be re-aimed while the
    // bubble travels.
    startAnimation();
}

// ---------------------------------------------------------------- show and hide

void MQBubbleSimpleMessageView::showMessage(const std::string& message, const std::shared_ptr<UIView>& superview,
                                            CGPoint atPoint, double withDelay, bool animated) {
    // The superview is dealt with before the text, since fitting falls back on the superview's
    // width when there is no width constraint.
    enterSuperviewForShowing(superview);
    setMessage(message);
    appearAtPoint(atPoint, withDelay, animated);
}

void MQBubbleSimpleMessageView::showMessageFollowingView(const std::string& message,
                                                         const std::shared_ptr<UIView>& superview,
                                                         const std::shared_ptr<UIView>& followView, double withDelay,
                                                         bool animated) {
    enterSuperviewForShowing(superview);
    setMessage(message);
    // The parameter hides the method of the same name, hence the explicit this.
    this->followView(followView, withDelay, animated);
}

void MQBubbleSimpleMessageView::bubbleDidHide() {
    if (auto d = delegate()) d->bubbleMessageViewDidHide(this);
}

// ---------------------------------------------------------------- following

void MQBubbleSimpleMessageView::setViewToFollow(const std::shared_ptr<UIView>& view) {
    viewToFollow_ = view;
    // The old timer goes first, so that two never poll at once; a null view just ends the
    // following.
    if (followTimer_) {
        followTimer_->invalidate();
        followTimer_.reset();
    }
    if (!view) return;
    std::weak_ptr<MQBubbleSimpleMessageView> weak = self();
    followTimer_ = NSTimer::scheduledTimerWithTimeInterval(0.1, true, [weak](NSTimer&) {
        auto s = weak.lock();
        // Ticks are skipped during a drag, or the bubble would be pulled from under the finger.
        if (s && !s->dragInProgress_) s->updateFollowView();
    });
}

void MQBubbleSimpleMessageView::updateFollowView() { followView(viewToFollow(), 0, false); }

// Fades in only if the bubble isn't visible yet; otherwise it is just moved.
void MQBubbleSimpleMessageView::followView(const std::shared_ptr<UIView>& view) { followView(view, 0, !isVisible()); }

void MQBubbleSimpleMessageView::followView(const std::shared_ptr<UIView>& v, double delay, bool fadeIn) {
    // Once the bubble has hidden itself, the timer's ticks must not bring it back.
    if (didAutoHide_) return;
    if (v != viewToFollow()) {
        setViewToFollow(v);
        if (isHidden()) appearAtPoint(CGPointMake(0, 0), delay);
    }
    if (!v) return;
    // The frame is in the coordinates of the followed view's own parent and must be converted to
    // the bubble's. A 40 × 20 view at (10, 10) in a container at (100, 200) gives the target (130,
    // 220).
    CGRect r = v->superview() ? v->superview()->convertRectToView(v->frame(), superview()) : v->frame();
    CGPoint target = CGPointMake(CGRectGetMidX(r), CGRectGetMidY(r));
    if (fadeIn)
        appearAtPoint(target, delay);
    else
        updateAtPoint(target, true);
}

// ---------------------------------------------------------------- gestures

void MQBubbleSimpleMessageView::tapMe(UIGestureRecognizer*) {
    // The action runs before any hiding, and also when tapping doesn't dismiss the bubble.
    if (tapAction_) tapAction_(this);
    if (tapToDismiss_) {
        hadInteraction_ = true;
        hide(true);
    }
}

void MQBubbleSimpleMessageView::dragMe(UIGestureRecognizer* recognizer) {
    if (!draggable_ || !recognizer) return;
    followDrag(recognizer);
}

void MQBubbleSimpleMessageView::bubbleDidMoveByDrag() {
    // The target stays put while the bubble moves, so the arrow has to be redrawn to keep pointing
    // at it.
    constructShapeLayer();
    if (auto d = delegate()) d->bubbleMessageViewDidMove(this);
}

// A drag leaves pointingAt_ as it was, so placing the bubble for that point again takes it home.
void MQBubbleSimpleMessageView::snapBack() { updateAtPoint(pointingAt_, false); }

void MQBubbleSimpleMessageView::didRecieveNotification() {
    // Unlike a tap, this leaves hadInteraction_ alone and doesn't run the tap action.
    if (!dragInProgress_ && tapToDismiss_ && isVisible()) hide(true);
}

// ---------------------------------------------------------------- rotation

bool MQBubbleSimpleMessageView::delegatePlacedTurnedBubble() {
    auto d = delegate();
    // Without a delegate the answer is false, the same as from a delegate that left the placing to
    // the bubble.
    return d && d->bubbleMessageViewDidRotate(this);
}
