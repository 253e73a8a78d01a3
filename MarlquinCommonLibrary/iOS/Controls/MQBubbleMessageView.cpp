/*
 * Shows a text bubble with an arrow towards a point, and places it so that it avoids the
 * superview's edges and an avoidance rectangle. updateAtPoint is the centre of it: it refits the
 * label if the text changed, computes a centre, has the arrow chosen for that centre and moves the
 * bubble. constructShapeLayer redraws the outline from the current state, and a display link
 * repeats it while the arrow grows or shrinks. Following a view feeds updateAtPoint from a timer
 * and from layout. Bubbles have to come from make(), since the setup needs a shared_ptr to the
 * bubble.
 */
#include "MQBubbleMessageView.h"

#include "MQControlUtilities.h"

#include <Dispatch/CADisplayLink.h>
#include <Dispatch/NSRunLoop.h>
#include <Dispatch/NSTimer.h>
#include <Foundation/ProcessClock.h>
#include <QuartzCore/CAShapeLayer.h>
#include <UIKit/NSAttributedString.h>
#include <UIKit/UIColor.h>
#include <UIKit/UIFont.h>
#include <UIKit/UIGestureRecognizer.h>
#include <UIKit/UILabel.h>

#include <algorithm>
#include <cmath>

namespace {

// Key under which a delayed hide is scheduled and cancelled; both sides must use the same one.
constexpr const char* kHideSelector = "hide:";

bool sameAttributed(const std::shared_ptr<NSAttributedString>& a, const std::shared_ptr<NSAttributedString>& b) {
    // With a null on either side, the two are equal just when both are null.
    if (!a || !b) return a == b;
    return *a == *b;
}

}  // namespace

std::shared_ptr<MQBubbleMessageView> MQBubbleMessageView::make() {
    auto bubble = std::make_shared<MQBubbleMessageView>();
    // Can't run in the constructor, because self() needs a shared_ptr that already owns the
    // object.
    bubble->commonInit();
    return bubble;
}

std::shared_ptr<MQBubbleMessageView> MQBubbleMessageView::addBubbleMessageViewToView(
    const std::shared_ptr<UIView>& view) {
    auto bubble = make();
    // Text wraps at half the view's width; without a view the default limit stays.
    bubble->setMaxWidth(view ? view->frame().size.width / 2 : bubble->maxWidth());
    bubble->setMessageBackgroundColor(UIColor::colorWithHue(0, 0, 0.95, 1));
    bubble->label()->setTextColor(UIColor::colorWithHue(0, 0, 0.2, 1));
    bubble->label()->setFont(UIFont::fontWithName("Futura-Medium", 16));
    bubble->setShowsArrow(true);
    if (view) view->addSubview(bubble);
    return bubble;
}

MQBubbleMessageView::MQBubbleMessageView() : MQBubbleViewBase(CGRectMake(0, 0, 200, 200)) {}

// A hide still pending is withdrawn, since it was scheduled with this object as its target.
MQBubbleMessageView::~MQBubbleMessageView() { cancelPreviousPerformRequestsWithTarget(this, kHideSelector); }

std::shared_ptr<MQBubbleMessageView> MQBubbleMessageView::self() {
    return std::static_pointer_cast<MQBubbleMessageView>(shared_from_this());
}

void MQBubbleMessageView::commonInit() {
    // The bubble starts out invisible; updateAtPoint takes alpha 0 as the sign to place it without
    // animation.
    setAlpha(0);
    setMultipleTouchEnabled(false);

    shapeView_ = UIView::make(CGRectMake(0, 0, 200, 200));
    shapeView_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    // Touches are left to the bubble itself, which carries the gesture recognizers.
    shapeView_->setUserInteractionEnabled(false);
    shapeLayer_ = CAShapeLayer::layer();
    shapeLayer_->setFillColor(UIColor::clearColor()->CGColor());
    shapeView_->layer()->addSublayer(shapeLayer_);
    addSubview(shapeView_);

    label_ = std::make_shared<UILabel>(CGRectMake(0, 0, 200, 200));
    label_->setNumberOfLines(20);
    label_->setTextColor(UIColor::whiteColor());
    label_->setFont(UIFont::fontWithName("Futura-Medium", 16));
    // Added after the shape view, so the text is drawn above the outline.
    addSubview(label_);

    // The bubble owns its recognizers, so their blocks hold it weakly to avoid a cycle.
    std::weak_ptr<MQBubbleMessageView> weak = self();
    auto tap = std::make_shared<UITapGestureRecognizer>([weak](UIGestureRecognizer* r) {
        if (auto s = weak.lock()) s->tapMe(r);
    });
    auto pan = std::make_shared<UIPanGestureRecognizer>([weak](UIGestureRecognizer* r) {
        if (auto s = weak.lock()) s->dragMe(r);
    });
    addGestureRecognizer(tap);
    addGestureRecognizer(pan);
}

// ---------------------------------------------------------------- text

bool MQBubbleMessageView::hasText() const { return attributedMessage_ || (message_ && !message_->empty()); }

void MQBubbleMessageView::updateLabel() {
    const double b = border_;
    // Measure on a copy, so the visible label never changes size meanwhile.
    UILabel copy(CGRectMake(0, 0, std::max(0.0, maxWidth_ - 2 * b), 10000));
    copy.setFont(label_->font());
    copy.setTextColor(label_->textColor());
    copy.setNumberOfLines(label_->numberOfLines());
    if (attributedMessage_)
        copy.setAttributedText(attributedMessage_);
    else
        copy.setText(message_.value_or(""));
    // The height of 10000 leaves the text practically free to grow; the line limit copied above is
    // what bounds it.
    CGSize fitted = copy.sizeThatFits(CGSizeMake(std::max(0.0, maxWidth_ - 2 * b), 10000));
    // A turned label contributes its turned extent.
    CGRect turned = CGRectApplyAffineTransform(CGRectMake(0, 0, fitted.width, fitted.height), label_->transform());
    // Rounding to a millionth removes the noise of a rotation, so 100.00000000000001 becomes 100
    // and the frame does not creep.
    CGFloat cw = std::round(turned.size.width * 1e6) / 1e6, ch = std::round(turned.size.height * 1e6) / 1e6;

    CGRect old = frame();
    CGRect labelFrame = label_->frame();
    // Moves the origin by half the change in size, so the text stays centred where it was: a label
    // that shrinks from 100 to 60 shifts the origin right by 20.
    setFrame(CGRectMake(old.origin.x + (labelFrame.size.width - cw) / 2,
                        old.origin.y + (labelFrame.size.height - ch) / 2, cw + 2 * b, ch + 2 * b));
    // The bounds take the unturned size and the centre uses the turned one, because setting the
    // frame of a transformed view is undefined.
    label_->setBounds(CGRectMake(0, 0, fitted.width, fitted.height));
    label_->setCenter(CGPointMake(b + cw / 2, b + ch / 2));
    if (attributedMessage_)
        label_->setAttributedText(attributedMessage_);
    else
        label_->setText(message_.value_or(""));
    constructShapeLayer();
}

void MQBubbleMessageView::updateMessage(const std::string& message, bool animated) {
    // The same text again causes neither layout nor movement.
    if (message_ && *message_ == message) return;
    setMessage(message);
    if (animated) {
        std::weak_ptr<MQBubbleMessageView> weak = self();
        UIView::animateWithDuration(0.05, 0, UIViewAnimationOptionCurveLinear, [weak] {
            if (auto s = weak.lock()) {
                s->updateLabel();
                // With no view to follow this returns without moving the bubble.
                s->followView(s->viewToFollow_);
            }
        });
    } else {
        bool previous = disableImplicitAnimations_;
        // Keeps updateAtPoint from animating the move and startAnimation from starting the display
        // link. The earlier value is put back afterwards, so a caller that had already turned
        // animations off keeps them off.
        disableImplicitAnimations_ = true;
        updateLabel();
        followView(viewToFollow_, 0, false);
        setDisableImplicitAnimations(previous);
    }
}

void MQBubbleMessageView::setBorder(double border) {
    border_ = border;
    setMessage(message_);
    CGSize l = label_->frame().size;
    // This puts the bubble at the origin; the next updateAtPoint gives it a proper centre again.
    setFrame(CGRectMake(0, 0, l.width + 2 * border, l.height + 2 * border));
    label_->setFrame(CGRectMake(border, border, l.width, l.height));
}

// ---------------------------------------------------------------- outline

void MQBubbleMessageView::constructShapeLayer() {
    if (!hasText()) {
        // Without text there is no outline at all, not even an empty box.
        MQPerformWithoutLayerActions([&] { shapeLayer_->setPath(nullptr); });
        return;
    }
    const double W = frame().size.width, H = frame().size.height;
    const double b = border_, s = pointerSize_;
    // Goes from 0 to 1 in the 0.1 s after a change of direction. After 0.03 s an arrow of size 10
    // is 3 long, or still 7 long if it is shrinking.
    double g = std::min((ProcessClock::mediaTime() - directionChangeTime_) / 0.1, 1.0);
    double growing = showsArrow_ ? g : 0, retracting = showsArrow_ ? 1 - g : 0;
    double length[4] = {0, 0, 0, 0};
    if (direction_ >= 0 && direction_ < 4) length[direction_] = growing * s;
    // The old arrow shrinks just when the new direction is None; on a change from one side to
    // another it vanishes at once and the new one grows.
    if (direction_ == None && previousDirection_ >= 0 && previousDirection_ < 4)
        length[previousDirection_] = retracting * s;
    const double fv = fractionVertical_, fh = fractionHorizontal_;

    // Each edge always includes its three arrow points. A length of 0 puts the tip flat on the
    // edge, so edges without an arrow need no special case.
    auto path = CGPathCreateMutable();
    CGPathMoveToPoint(path, nullptr, 0, b);
    CGPathAddQuadCurveToPoint(path, nullptr, 0, 0, b, 0);
    // Top edge, left to right.
    double tipX = b + (W - 2 * b) * fh;
    // The base slides along with the tip, which keeps it out of the rounded corners. With W 200, b
    // 10, s 12 and fh 0.25 the tip is at 10 + 180 * 0.25 = 55 and the base runs from 52 to 64; at
    // fh 0 it lies wholly to the right of the tip.
    CGPathAddLineToPoint(path, nullptr, tipX - s * fh, 0);
    CGPathAddLineToPoint(path, nullptr, tipX, -length[Top]);
    CGPathAddLineToPoint(path, nullptr, tipX + s * (1 - fh), 0);
    CGPathAddLineToPoint(path, nullptr, W - b, 0);
    CGPathAddQuadCurveToPoint(path, nullptr, W, 0, W, b);
    // Right edge, downwards.
    double tipY = b + (H - 2 * b) * fv;
    CGPathAddLineToPoint(path, nullptr, W, tipY - s * fv);
    CGPathAddLineToPoint(path, nullptr, W + length[Right], tipY);
    CGPathAddLineToPoint(path, nullptr, W, tipY + s * (1 - fv));
    CGPathAddLineToPoint(path, nullptr, W, H - b);
    CGPathAddQuadCurveToPoint(path, nullptr, W, H, W - b, H);
    // Bottom edge, right to left: its base grows with the pointer.
    double L = length[Bottom];
    CGPathAddLineToPoint(path, nullptr, tipX + L * (1 - fh), H);
    CGPathAddLineToPoint(path, nullptr, tipX, H + L);
    CGPathAddLineToPoint(path, nullptr, tipX - L * fh, H);
    CGPathAddLineToPoint(path, nullptr, b, H);
    CGPathAddQuadCurveToPoint(path, nullptr, 0, H, 0, H - b);
    // Left edge, upwards.
    CGPathAddLineToPoint(path, nullptr, 0, tipY + s * (1 - fv));
    CGPathAddLineToPoint(path, nullptr, -length[Left], tipY);
    CGPathAddLineToPoint(path, nullptr, 0, tipY - s * fv);
    CGPathAddLineToPoint(path, nullptr, 0, b);
    CGPathCloseSubpath(path);
    MQPerformWithoutLayerActions([&] { shapeLayer_->setPath(path); });
}

// ---------------------------------------------------------------- pointer

int MQBubbleMessageView::pointerDirectionForCenter(CGPoint c) {
    const double W = frame().size.width, H = frame().size.height, b = border_;
    const CGPoint P = pointingAt_;
    CGRect r = CGRectMake(c.x - W / 2, c.y - H / 2, W, H);
    // A bubble that covers its own point needs no arrow.
    if (CGRectContainsPoint(r, P)) return None;
    // The point is level with the straight part of a side edge. With centre y 100, H 60 and b 10
    // that is 80 to 120, and a point at 90 gives (90 - 70 - 10) / 40 = 0.25. The strict
    // comparisons also ensure that H - 2 * b is above 0.
    if (c.y - H / 2 + b < P.y && P.y < c.y + H / 2 - b) {
        fractionVertical_ = (P.y - (c.y - H / 2) - b) / (H - 2 * b);
        return P.x >= c.x ? Right : Left;
    }
    if (c.x - W / 2 + b < P.x && P.x < c.x + W / 2 - b) {
        fractionHorizontal_ = (P.x - (c.x - W / 2) - b) / (W - 2 * b);
        return P.y < c.y ? Top : Bottom;
    }
    // Points off a corner get no arrow. The fractions keep their last values, so a shrinking arrow
    // stays where it was.
    return None;
}

void MQBubbleMessageView::updatePointer(int d) {
    if (d == direction_) return;
    // Saved before direction_ is overwritten, together with the time, as constructShapeLayer works
    // out the shrinking arrow from both.
    previousDirection_ = direction_;
    directionChangeTime_ = ProcessClock::mediaTime();
    direction_ = d;
    constructShapeLayer();
    startAnimation();
}

void MQBubbleMessageView::startAnimation() {
    // One display link at a time is enough, since each tick redraws from the current state.
    if (disableImplicitAnimations_ || displayLink_) return;
    animationStart_ = ProcessClock::mediaTime();
    std::weak_ptr<MQBubbleMessageView> weak = self();
    displayLink_ = CADisplayLink::make([weak](CADisplayLink&) {
        auto s = weak.lock();
        if (!s) return;
        s->constructShapeLayer();
        // One second is well beyond the 0.1 s the arrow takes; after that the link stops and costs
        // nothing more.
        if (ProcessClock::mediaTime() - s->animationStart_ > 1.0) s->stopAnimation();
    });
    displayLink_->addToRunLoop(NSRunLoop::mainRunLoop());
}

// ---------------------------------------------------------------- placement

void MQBubbleMessageView::updateAtPoint(CGPoint q, bool force) {
    // requestedPoint undoes this offset.
    const CGPoint P = CGPointMake(q.x + pointerOffset_.x, q.y + pointerOffset_.y);
    pointingAt_ = P;
    isPointingAtPoint_ = true;
    // The text has to be fitted before the sizes are read below, because updateLabel changes the
    // frame.
    if ((message_ && *message_ != label_->text()) ||
        (attributedMessage_ && !sameAttributed(attributedMessage_, label_->attributedText())))
        updateLabel();

    const double W = frame().size.width, H = frame().size.height, b = border_, s = pointerSize_;
    // X and Y are the distances from the point to the bubble's centre that leave room for the
    // arrow and a gap of 5. F is the height a bubble above the point needs, and E the least
    // distance from a side edge. With W 100, H 40, s 10 and b 8 they are 65, 35, 55 and 58.
    const double X = W / 2 + s + 5, Y = H / 2 + s + 5, F = H + s + 5, E = W / 2 + b;
    CGSize superSize = superview() ? superview()->frame().size : CGSizeMake(0, 0);
    const double SW = superSize.width, SH = superSize.height;

    bool clash = false, beside = false;
    double ex = 0, ey = 0, dx = 0, dy = 0;
    // The bubble goes above the point if there is room, otherwise below.
    double v = P.y > F ? -Y : Y;

    // Keep clear of the avoidance rectangle.
    const CGRect R = avoidanceRectangle_;
    const double midX = CGRectGetMidX(R), midY = CGRectGetMidY(R), maxX = CGRectGetMaxX(R), maxY = CGRectGetMaxY(R);
    // The area tested is wider than the rectangle by half a bubble on each side and reaches F
    // below it, because a bubble above a point there would cover the rectangle.
    if (R.origin.x - W / 2 <= P.x && P.x <= maxX + W / 2 && R.origin.y < P.y && P.y < maxY + F) {
        clash = true;
        if (P.y <= midY) {
            v = -(b + H / 2), dx = 0;
        } else if (P.y < maxY + b) {
            v = Y, dx = 0;
        } else {
            // Aligns the bubble's top with the rectangle's bottom, beside the point: with maxY
            // 100, P.y 130 and H 40, v is -10, so the centre is at 120 and the top at 100.
            v = H / 2 - (P.y - maxY);
            dx = P.x <= midX ? X : -X;
            beside = true;
        }
        if (P.x > maxX) {
            if (P.x - maxX < b && !beside)
                v = 0, dx = X;
            else
                v = -(b + H / 2), dx = maxX + W / 2 - P.x;
        } else if (P.x < R.origin.x && !beside) {
            if (R.origin.x - P.x >= b)
                v = -(b + H / 2), dx = R.origin.x - W / 2 - P.x;
            else
                v = 0, dx = -X;
        }
        // A point inside the rectangle sends the bubble out sideways if the rectangle is narrower
        // than tall, and otherwise up or down.
        if (CGRectContainsPoint(R, P)) {
            if (R.size.width < R.size.height) {
                double target = P.x < midX ? midX - (W + s + 5) : midX + (W + s + 5);
                // dx is subtracted here because it is added again in C, so the sum lands on the
                // target unless an edge case below replaces dx.
                ex = target - P.x - dx;
                v = 0;
            } else {
                double target = P.y >= midY ? maxY + Y : R.origin.y - Y;
                ey = target - P.y - v;
                dx = 0;
            }
        }
    }

    // The pointer slides along the edge as the point crosses the screen.
    // (In a superview no wider or taller than two borders the pointer stays centred.)
    const double sideDy = SH > 2 * b ? (H - 2 * b) * (0.5 - (P.y - b) / (SH - 2 * b)) : 0;
    // The arrow's place along the bubble equals the point's place across the superview. With SW
    // 320, b 10, W 200 and P.x 85, the point is 0.25 of the way, the centre moves 180 * 0.25 = 45
    // to the right and the arrow fraction is (100 - 45 - 10) / 180 = 0.25.
    const double sideDx = SW > 2 * b ? (W - 2 * b) * (0.5 - (P.x - b) / (SW - 2 * b)) : 0;
    if (P.x < E) {
        clash = true;
        // Right at the edge the bubble goes beside the point; a little further in it stays above
        // or below and is pushed inwards, which leaves a margin of b.
        if (P.x < b)
            dx = X, dy = sideDy;
        else
            dx = E - P.x, dy = v;
    } else if (SW - P.x < E) {
        clash = true;
        if (SW - P.x < b)
            dx = -X, dy = sideDy;
        else
            dx = (SW - P.x) - E, dy = v;
    } else {
        dy = v;
    }
    // Tested last, so that near the top edge it replaces the offsets chosen for the sides and the
    // rectangle.
    if (P.y < F) {
        clash = true;
        if (P.y < b) {
            dx = sideDx, dy = Y;
        } else {
            dy = Y - P.y;
            // Goes to the side with more room, with the centre at height Y.
            dx = P.x <= SW / 2 ? X : -X;
        }
    }
    const CGPoint C = CGPointMake(P.x + ex + dx, P.y + ey + dy);
    // The arrow is settled for the final centre, before any move or animation towards it begins.
    repositionPointerForCenter(C);

    // An ordinary move follows the point directly. Entering or leaving a clash makes the bubble
    // jump, so those moves are animated below.
    if (!clash && !lastClash_ && !force) {
        setCenter(CGPointMake(P.x, P.y - Y));
    } else if (disableImplicitAnimations_ || alpha() == 0) {
        setCenter(C);
        constructShapeLayer();
    } else {
        std::weak_ptr<MQBubbleMessageView> weak = self();
        UIView::animateWithDuration(
            0.2, 0, UIViewAnimationOptionCurveEaseIn,
            [weak, C] {
                if (auto v = weak.lock()) v->setCenter(C);
            },
            [weak](bool) {
                // The outline is redrawn once the move is over.
                if (auto v = weak.lock()) v->constructShapeLayer();
            });
    }
    // Remembered so that the next call can tell when the bubble comes out of a clash.
    lastClash_ = clash;
    startAnimation();
}

// ---------------------------------------------------------------- show and hide

void MQBubbleMessageView::showMessage(const std::string& message, const std::shared_ptr<UIView>& superview,
                                      CGPoint atPoint, double forDuration, double withDelay, bool animated) {
    enterSuperviewForShowing(superview);
    hideAfterDelay_ = forDuration;
    setMessage(message);
    appearAtPoint(atPoint, withDelay, animated);
}

void MQBubbleMessageView::showMessageFollowingView(const std::string& message, const std::shared_ptr<UIView>& superview,
                                                   const std::shared_ptr<UIView>& followView, double forDuration,
                                                   double withDelay, bool animated) {
    enterSuperviewForShowing(superview);
    hideAfterDelay_ = forDuration;
    setMessage(message);
    // this-> is needed because the parameter has the same name as the method.
    this->followView(followView, withDelay, animated);
}

// The start time from which hideAfterMinimumDisplayTime counts.
void MQBubbleMessageView::bubbleDidShow() { shownAt_ = ProcessClock::absoluteTime(); }

void MQBubbleMessageView::bubbleDidHide() {
    if (auto d = delegate()) d->bubbleMessageViewDidHide(this);
}

void MQBubbleMessageView::hideAfterMinimumDisplayTime(float minimum, bool animated) {
    // Replaces an earlier pending hide, so just the latest request counts.
    cancelPreviousPerformRequestsWithTarget(this, kHideSelector);
    double shownFor = std::max(0.0, ProcessClock::absoluteTime() - shownAt_);
    std::weak_ptr<MQBubbleMessageView> weak = self();
    performAfterDelay(
        this, kHideSelector,
        [weak, animated] {
            if (auto s = weak.lock()) s->hide(animated);
        },
        std::max(shownFor, double(minimum)));
}

// ---------------------------------------------------------------- following

void MQBubbleMessageView::setViewToFollow(std::shared_ptr<UIView> view) {
    viewToFollow_ = std::move(view);
    // A repeating timer goes on firing until it is invalidated, so the old one is ended before
    // another is made.
    if (followTimer_) {
        followTimer_->invalidate();
        followTimer_.reset();
    }
    if (viewToFollow_) {
        // The timer must not keep the bubble alive. The followed view, by contrast, is held
        // strongly until another view or null is set.
        std::weak_ptr<MQBubbleMessageView> weak = self();
        followTimer_ = NSTimer::scheduledTimerWithTimeInterval(0.1, true, [weak](NSTimer&) {
            if (auto s = weak.lock()) s->updateFollowView();
        });
    }
}

void MQBubbleMessageView::updateFollowView() { followView(viewToFollow_, 0, false); }

void MQBubbleMessageView::followView(const std::shared_ptr<UIView>& v, double delay, bool fadeIn) {
    // Once the bubble has hidden itself, timer ticks and layout no longer move it.
    if (didAutoHide_) return;
    if (v != viewToFollow_) {
        setViewToFollow(v);
        if (isHidden()) appearAtPoint(CGPointMake(0, 0), delay);
    }
    if (!v) return;
    // A frame is in its superview's coordinates, so it is converted into those of the bubble's
    // superview before use.
    CGRect r = v->superview() ? v->superview()->convertRectToView(v->frame(), superview()) : v->frame();
    CGPoint point = CGPointMake(CGRectGetMidX(r), CGRectGetMidY(r) - 1);
    if (fadeIn)
        appearAtPoint(point, delay);
    else
        updateAtPoint(point, true);
}

void MQBubbleMessageView::layoutSubviews() {
    UIView::layoutSubviews();
    // Moves the bubble along with a layout change without waiting for the next timer tick.
    if (viewToFollow_) updateFollowView();
}

// ---------------------------------------------------------------- checkpoints

void MQBubbleMessageView::beginCheckPoint(const std::string& name) {
    current_ = name;
    // Beginning a checkpoint that was already passed marks it as not passed again.
    checkpoints_[name] = false;
}

void MQBubbleMessageView::passCheckpoint(const std::string& name) {
    lastPassed_ = name;
    // Passing some other checkpoint leaves the current one open; one that was never begun can be
    // passed too.
    if (current_ && *current_ == name) current_.reset();
    checkpoints_[name] = true;
}

void MQBubbleMessageView::resetCheckpoint(const std::string& name) {
    // Becomes an empty string, not an unset value, so it still reads as set.
    if (lastPassed_ && *lastPassed_ == name) lastPassed_ = std::string();
    checkpoints_[name] = false;
}

bool MQBubbleMessageView::didPassCheckpoint(const std::string& name) const {
    // Unknown names count as not passed; looking them up with find adds no entry.
    auto it = checkpoints_.find(name);
    return it != checkpoints_.end() && it->second;
}

// ---------------------------------------------------------------- gestures

void MQBubbleMessageView::tapMe(UIGestureRecognizer*) {
    // Runs before tapToDismiss_ is read, so the action can still change whether this tap dismisses
    // the bubble.
    if (tapAction_) tapAction_(this);
    if (tapToDismiss_) {
        hadInteraction_ = true;
        hide(true);
    }
}

void MQBubbleMessageView::dragMe(UIGestureRecognizer* recognizer) {
    if (!draggable_ || !recognizer) return;
    // Stops the follow timer first, as it would otherwise pull the bubble back within 0.1 s.
    setViewToFollow(nullptr);
    followDrag(recognizer);
}

void MQBubbleMessageView::bubbleDidMoveByDrag() {
    constructShapeLayer();
    if (auto d = delegate()) d->bubbleMessageViewDidMove(this);
}

// Goes back to the last requested point through the normal placement, so edges and the avoidance
// rectangle count again.
void MQBubbleMessageView::snapBack() { updateAtPoint(requestedPoint(), false); }

// ---------------------------------------------------------------- rotation

CGPoint MQBubbleMessageView::requestedPoint() const {
    // updateAtPoint adds the offset itself, so handing it pointingAt_ would add it twice. With
    // offset (0, -10), a request for (50, 100) points at (50, 90), and this gives (50, 100) back.
    return CGPointMake(pointingAt_.x - pointerOffset_.x, pointingAt_.y - pointerOffset_.y);
}

bool MQBubbleMessageView::delegatePlacedTurnedBubble() {
    auto d = delegate();
    // False without a delegate.
    return d && d->bubbleMessageViewDidRotate(this);
}
