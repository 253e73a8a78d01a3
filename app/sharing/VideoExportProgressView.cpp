/*
 * Shows a clip's export as a titled bar that can turn striped and ends as a check mark or a cross,
 * and draws a separate pie indicator and a ringed cancel button.
 * VideoExportProgressView::changeState drives the bar. A finish is a chain of hand-overs: the bar
 * fades its stripes and calls its delegate, the view shrinks the bar and asks for the mark, and
 * the end of the mark's animation clears checkmarkAnimationInProgress_. While that flag is set
 * changeState does nothing, and stopAnimation_, set by resetView, breaks the chain between steps.
 * The pie and the button share no state with the bar and make their layers on their first drawing.
 */
#include "VideoExportProgressView.h"

#include "MQStringUtilities.h"
#include "SharingStyle.h"

#include <CoreGraphics/CGContext.h>
#include <CoreGraphics/CGPath.h>
#include <Foundation/NSLog.h>
#include <QuartzCore/CAShapeLayer.h>
#include <QuartzCore/CATransaction.h>
#include <UIKit/NSLayoutConstraint.h>
#include <UIKit/UIColor.h>
#include <UIKit/UIGraphics.h>
#include <UIKit/UIImage.h>
#include <UIKit/UILabel.h>

#include <cmath>

namespace {

constexpr double kBarHeight = 6;
// How far the stripes slide, in points, and also how far their overlay overhangs the bar's left
// edge. Both uses must stay equal, or the slide uncovers part of the bar. The slide jumps back by
// this distance on each repeat, so it looks continuous only with a pattern that repeats over it.
constexpr double kStripeShift = 13;

/// Forwards the end of a mark's animation to its bar.
class MarkDelegate : public CAAnimationDelegate {
public:
    explicit MarkDelegate(std::weak_ptr<VideoExportProgressBar> bar) : bar_(std::move(bar)) {}
    void animationDidStop(CAAnimation*, bool) override {
        if (auto bar = bar_.lock()) bar->markAnimationDidStop();
    }

private:
    // Weak because the bar owns this delegate through markDelegate_; a strong reference would be a
    // cycle that keeps both alive.
    std::weak_ptr<VideoExportProgressBar> bar_;
};

/// The striped overlay: the pattern picture repeated along the bar.
class StripesView : public UIView {
public:
    StripesView() : UIView(CGRectZero), pattern_(UIImage::imageNamed("indeterminateStateBarPattern")) {
        setBackgroundColor(UIColor::clearColor());
    }
    void drawRect(CGRect) override {
        if (!pattern_) return;
        const CGSize tile = pattern_->size();
        // A tile without width would never advance x, and the loop below would not end.
        if (tile.width <= 0) return;
        const CGSize s = bounds().size;
        // Tiles keep their own width and are stretched to the bar's height. The last one may run
        // past the right edge.
        for (double x = 0; x < s.width; x += tile.width) pattern_->drawInRect(CGRectMake(x, 0, tile.width, s.height));
    }

private:
    std::shared_ptr<UIImage> pattern_;
};

}  // namespace

// ---------------------------------------------------------------- bar

VideoExportProgressBar::VideoExportProgressBar(CGRect frame) : UIProgressView(UIProgressViewStyleDefault) {
    setFrame(frame);
    configureView();
}

void VideoExportProgressBar::configureView() {
    setProgressTintColor(sharingstyle::accentColor());
    setTrackTintColor(UIColor::colorWithWhite(216 / 255.0, 1));
    layer()->setCornerRadius(3);
    // Besides rounding the ends, clipping hides the part of the stripes that overhangs the bar
    // while they slide.
    layer()->setMasksToBounds(true);
    setTranslatesAutoresizingMaskIntoConstraints(false);
    indeterminateIndicationView_ = std::make_shared<StripesView>();
    // With the anchor at the top left corner, the layer's position.x is its left edge, which is
    // what the slide in animateIndeterminateIndication moves.
    indeterminateIndicationView_->layer()->setAnchorPoint(CGPointMake(0, 0));
    indeterminateIndicationView_->setAlpha(0);
    checkMarkLayer_ = CAShapeLayer::layer();
    checkMarkLayer_->setLineWidth(1.7);
    checkMarkLayer_->setLineCap(kCALineCapRound);
    checkMarkLayer_->setLineJoin(kCALineJoinRound);
    checkMarkLayer_->setFillColor(UIColor::clearColor()->CGColor());
    checkMarkLayer_->setStrokeColor(UIColor::whiteColor()->CGColor());
    checkMarkLayer_->setHidden(true);
}

void VideoExportProgressBar::layoutSubviews() {
    UIProgressView::layoutSubviews();
    const CGSize s = bounds().size;
    // For a bar 200 points wide the overlay is 213 wide and starts at -13. Slid fully right it
    // covers 0 to 213, so the bar is covered at both ends of the slide.
    indeterminateIndicationView_->setFrame(CGRectMake(-kStripeShift, 0, s.width + kStripeShift, s.height));
    indeterminateIndicationView_->setNeedsDisplay();
}

// Fills the bar, fades the stripes in over it and starts the slide when the fade ends. The blocks
// hold the bar weakly, so a bar released in the meantime is simply skipped.
void VideoExportProgressBar::showIndeterminateStateAndAnimateBar() {
    setProgress(1.0f);
    addSubview(indeterminateIndicationView_);
    // The overlay gets its frame from layoutSubviews. Laying out now, before the animation block,
    // keeps that first change of frame out of the fade.
    setNeedsLayout();
    layoutIfNeeded();
    std::weak_ptr<VideoExportProgressBar> weak = std::static_pointer_cast<VideoExportProgressBar>(shared_from_this());
    UIView::animateWithDuration(
        0.2,
        [weak] {
            if (auto self = weak.lock()) self->indeterminateIndicationView_->setAlpha(0.7);
        },
        [weak](bool) {
            if (auto self = weak.lock()) self->animateIndeterminateIndication();
        });
}

void VideoExportProgressBar::animateIndeterminateIndication() {
    auto slide = CABasicAnimation::animationWithKeyPath("position.x");
    slide->setFromValue(CAValue(-kStripeShift));
    slide->setToValue(CAValue(0.0));
    slide->setDuration(0.8);
    // Repeats without end, so the slide stops only when the layer's animations are removed, as
    // both hide methods do.
    slide->setRepeatCount(HUGE_VALF);
    indeterminateIndicationView_->layer()->addAnimation(slide, "indeterminateStateAnimation");
}

// First step of the finish: fades the stripes out, takes them off and reports to the delegate,
// which goes on with the shrinking. The flag set here turns away a second call and stays set until
// the mark is drawn or hideCheckMark clears it.
void VideoExportProgressBar::hideIndeterminateStateAndAnimateFinishState() {
    if (checkmarkAnimationInProgress_) return;
    checkmarkAnimationInProgress_ = true;
    std::weak_ptr<VideoExportProgressBar> weak = std::static_pointer_cast<VideoExportProgressBar>(shared_from_this());
    UIView::animateWithDuration(
        0.2,
        [weak] {
            if (auto self = weak.lock()) self->indeterminateIndicationView_->setAlpha(0);
        },
        [weak](bool) {
            auto self = weak.lock();
            if (!self) return;
            self->indeterminateIndicationView_->layer()->removeAllAnimations();
            self->indeterminateIndicationView_->removeFromSuperview();
            if (auto d = self->delegate()) d->indeterminateStateBarHidden();
        });
}

// Takes the stripes off at once, with no fade and no word to the delegate, so no finish follows
// from it. resetView relies on this.
void VideoExportProgressBar::hideIndeterminateState() {
    indeterminateIndicationView_->setAlpha(0);
    indeterminateIndicationView_->layer()->removeAllAnimations();
    indeterminateIndicationView_->removeFromSuperview();
}

// Draws a mark by running strokeEnd from 0 to 1 along its path. With `check` set the built-in
// check mark is used and `strokes` is ignored; otherwise each pair is a separate line from its
// first point to its second. Coordinates are points in the bar's own bounds and suit the 20-point
// square that the finish leaves.
void VideoExportProgressBar::animateMark(const std::vector<std::pair<CGPoint, CGPoint>>& strokes, double duration,
                                         bool check) {
    auto path = CGPathCreateMutable();
    if (check) {
        CGPathMoveToPoint(path, nullptr, 5.33, 10.41);
        CGPathAddLineToPoint(path, nullptr, 8.32, 13.33);
        CGPathAddLineToPoint(path, nullptr, 14.66, 6.67);
    } else {
        for (const auto& [a, b] : strokes) {
            CGPathMoveToPoint(path, nullptr, a.x, a.y);
            CGPathAddLineToPoint(path, nullptr, b.x, b.y);
        }
    }
    checkMarkLayer_->setHidden(false);
    checkMarkLayer_->setPath(path);
    checkMarkLayer_->setFrame(bounds());
    // The layer is made once and reused for later marks, so it is added only when it is not in the
    // bar yet.
    if (checkMarkLayer_->superlayer() != layer().get()) layer()->addSublayer(checkMarkLayer_);
    auto draw = CABasicAnimation::animationWithKeyPath("strokeEnd");
    draw->setFromValue(CAValue(0.0));
    draw->setToValue(CAValue(1.0));
    draw->setDuration(duration);
    markDelegate_ =
        std::make_shared<MarkDelegate>(std::static_pointer_cast<VideoExportProgressBar>(shared_from_this()));
    draw->setDelegate(markDelegate_);
    checkMarkLayer_->addAnimation(draw, "checkMarkAnimation");
}

void VideoExportProgressBar::checkMarkAnimation() { animateMark({}, 0.2, true); }

void VideoExportProgressBar::crossMarkAnimation() {
    // The two diagonals are equally long and share one path, so they are drawn one after the
    // other, each taking about half of the 0.5 seconds.
    animateMark({{CGPointMake(6, 6), CGPointMake(14, 14)}, {CGPointMake(14, 6), CGPointMake(6, 14)}}, 0.5, false);
}

void VideoExportProgressBar::markAnimationDidStop() { checkmarkAnimationInProgress_ = false; }

void VideoExportProgressBar::hideCheckMark() {
    layer()->removeAllAnimations();
    checkMarkLayer_->removeAllAnimations();
    checkMarkLayer_->setHidden(true);
    // Cleared here too, because a finish broken off before its mark never reaches
    // markAnimationDidStop, and changeState would stay locked.
    checkmarkAnimationInProgress_ = false;
}

// ---------------------------------------------------------------- progress view

std::shared_ptr<VideoExportProgressView> VideoExportProgressView::initWithFrame(CGRect frame, double barWidth) {
    // Built in two steps because configureView needs shared_from_this, which does not work inside
    // the constructor. barWidth_ must be set before configureView, whose constraints read it.
    auto view = std::make_shared<VideoExportProgressView>(frame);
    view->barWidth_ = barWidth;
    view->configureView();
    return view;
}

VideoExportProgressView::VideoExportProgressView(CGRect frame) : UIView(frame) {}

void VideoExportProgressView::configureView() {
    if (built_) return;
    built_ = true;
    setTranslatesAutoresizingMaskIntoConstraints(false);
    title_ = std::make_shared<UILabel>(CGRectZero);
    title_->setFont(sharingstyle::fontNamed("JosefinSans-SemiBold", 12));
    title_->setTextColor(UIColor::colorWithWhite(128 / 255.0, 1));
    title_->setTranslatesAutoresizingMaskIntoConstraints(false);
    progressBar_ = std::make_shared<VideoExportProgressBar>(CGRectZero);
    progressBar_->setDelegate(std::static_pointer_cast<VideoExportProgressView>(shared_from_this()));
    addSubview(title_);
    addSubview(progressBar_);
    updateConstraints();
    changeState(StateProgress, std::nullopt, 0);
    setBackgroundColor(sharingstyle::panelColor());
}

// Replaces the whole set of constraints on each pass, dropping the old ones first so that they
// cannot conflict with the new. The new ones start from the resting size: kBarHeight high and
// barWidth_ wide.
void VideoExportProgressView::updateConstraints() {
    NSLayoutConstraint::deactivateConstraints(constraints_);
    constraints_.clear();
    constraints_.push_back(title_->centerXAnchor()->constraintEqualToAnchor(centerXAnchor()));
    // The bar's centre lies 23 points below the title's and 23 above the bottom margin, which puts
    // the title's centre 46 points above that margin.
    constraints_.push_back(progressBar_->centerYAnchor()->constraintEqualToAnchor(title_->centerYAnchor(), 23));
    // A width of 0 means stretching between the side margins. There is then no width constraint,
    // so the finish and resetView change only the height.
    if (barWidth_ == 0) {
        for (auto& c : NSLayoutConstraint::constraintsWithVisualFormat("H:|-[progressBar]-|", 0, {},
                                                                       {{"progressBar", progressBar_}}))
            constraints_.push_back(c);
        barWidthConstraint_.reset();
    } else {
        constraints_.push_back(progressBar_->centerXAnchor()->constraintEqualToAnchor(centerXAnchor()));
        barWidthConstraint_ = progressBar_->widthAnchor()->constraintEqualToConstant(barWidth_);
        constraints_.push_back(barWidthConstraint_);
    }
    barHeightConstraint_ = progressBar_->heightAnchor()->constraintEqualToConstant(kBarHeight);
    constraints_.push_back(barHeightConstraint_);
    constraints_.push_back(
        progressBar_->centerYAnchor()->constraintEqualToAnchor(layoutMarginsGuide()->bottomAnchor(), -23));
    NSLayoutConstraint::activateConstraints(constraints_);
    UIView::updateConstraints();
}

void VideoExportProgressView::changeTitleText(const std::string& text) {
    title_->setText(MQStringUtilities::uppercase(text));
}

// Shows the view and sets the progress on every accepted call, but does a state's own work only
// when the state changes. Without a title the present text stays; the three finishing states put
// their own text over any title given.
void VideoExportProgressView::changeState(State state, const std::optional<std::string>& title, double progress) {
    // Calls during a finish are dropped, resets included, from the fading of the stripes until the
    // mark is drawn.
    if (progressBar_->checkmarkAnimationInProgress()) return;
    stopAnimation_ = false;
    setHidden(false);
    progressBar_->setProgress(float(progress));
    if (title) changeTitleText(*title);
    if (state != state_) {
        switch (state) {
        case StateIndeterminate: progressBar_->showIndeterminateStateAndAnimateBar(); break;
        case StateComplete:
        case StateCancelled:
        case StateFailed:
            title_->setText(MQStringUtilities::uppercase(
                MQLocalizedAppString(state == StateComplete    ? "sharing.export.complete"
                                     : state == StateCancelled ? "sharing.export.cancelled"
                                                               : "sharing.export.failed")));
            progressBar_->setProgress(1.0f);
            title_->setTextColor(sharingstyle::accentColor());
            state_ = state;  // the finish reads it
            progressBar_->hideIndeterminateStateAndAnimateFinishState();
            break;
        // After a finish, this state is what brings back the grey title, the resting size and a
        // bar without a mark, so it has to come before the view shows another export.
        case StateReset:
            title_->setTextColor(UIColor::colorWithWhite(128 / 255.0, 1));
            resetView();
            break;
        default: break;
        }
    }
    state_ = state;
}

void VideoExportProgressView::resetView() {
    LogDebug("RESET EXPORT VIEW");
    // Steps of the finish that are still waiting in completion blocks check this and go no
    // further.
    stopAnimation_ = true;
    setHidden(true);
    if (barHeightConstraint_) barHeightConstraint_->setConstant(kBarHeight);
    progressBar_->hideIndeterminateState();
    if (barWidthConstraint_) barWidthConstraint_->setConstant(barWidth_);
    progressBar_->hideCheckMark();
}

void VideoExportProgressView::indeterminateStateBarHidden() { animateFinishState(); }

// Second part of the finish, entered from the bar once its stripes are gone. Each constant is
// changed first, and layoutIfNeeded inside the block is what makes the change animate. After the
// 0.2-second fade the steps take 0.4, 0.1 and 0.2 seconds, so the mark starts about 0.9 seconds
// after changeState.
void VideoExportProgressView::animateFinishState() {
    if (stopAnimation_) return;
    std::weak_ptr<VideoExportProgressView> weak = std::static_pointer_cast<VideoExportProgressView>(shared_from_this());
    // Width to a 20-point square, a bounce 22 → 20 high, then the mark.
    if (barWidthConstraint_) barWidthConstraint_->setConstant(20);
    UIView::animateWithDuration(
        0.4,
        [weak] {
            if (auto self = weak.lock()) self->layoutIfNeeded();
        },
        [weak](bool) {
            auto self = weak.lock();
            if (!self || self->stopAnimation_) return;
            self->barHeightConstraint_->setConstant(22);
            UIView::animateWithDuration(
                0.1,
                [weak] {
                    if (auto s = weak.lock()) s->layoutIfNeeded();
                },
                [weak](bool) {
                    auto self = weak.lock();
                    if (!self || self->stopAnimation_) return;
                    self->barHeightConstraint_->setConstant(20);
                    UIView::animateWithDuration(
                        0.2,
                        [weak] {
                            if (auto s = weak.lock()) s->layoutIfNeeded();
                        },
                        [weak](bool) {
                            auto self = weak.lock();
                            if (!self || self->stopAnimation_) return;
                            // Reads the state changeState stored before it started the finish;
                            // cancelled and failed both get the cross.
                            if (self->state_ == StateComplete)
                                self->progressBar_->checkMarkAnimation();
                            else
                                self->progressBar_->crossMarkAnimation();
                        });
                });
        });
}

// ---------------------------------------------------------------- pie

RoundProgressIndicator::RoundProgressIndicator(CGRect frame) : UIView(frame) {
    setBackgroundColor(UIColor::clearColor());
    setHidden(true);
}

std::shared_ptr<RoundProgressIndicator> RoundProgressIndicator::fromStoryboard(CGRect frame) {
    auto view = std::make_shared<RoundProgressIndicator>(frame);
    view->circleColor_ = sharingstyle::accentColor();
    return view;
}

void RoundProgressIndicator::drawRect(CGRect) {
    const CGSize s = bounds().size;
    auto ctx = UIGraphicsGetCurrentContext();
    if (ctx && circleColor_) {
        CGContextSetStrokeColorWithColor(ctx, circleColor_->CGColor());
        CGContextSetLineWidth(ctx, 1.5);
        // Insetting by half the line width keeps the whole 1.5-point stroke inside the bounds.
        CGContextStrokeEllipseInRect(ctx, CGRectMake(0.75, 0.75, s.width - 1.5, s.height - 1.5));
    }
    // One pie layer, made on the first drawing (later drawings keep it).
    if (!circleLayer_) {
        circleLayer_ = CAShapeLayer::layer();
        circleLayer_->setPath(
            CGPathCreateWithEllipseInRect(CGRectMake(s.width / 4, s.height / 4, s.width / 2, s.height / 2), nullptr));
        // The pie is a thick stroke, not a fill, so strokeEnd can cut it to a sector. In a
        // 20-point square the path has radius 5 and the line is 10 wide, covering radius 0 to 10:
        // a full disc at progress 1, a quarter at 0.25.
        circleLayer_->setLineWidth(s.width / 2);
        circleLayer_->setFillColor(UIColor::clearColor()->CGColor());
        circleLayer_->setStrokeColor(circleColor_ ? circleColor_->CGColor() : nullptr);
        circleLayer_->setFrame(bounds());
        CATransaction::begin();
        CATransaction::setDisableActions(true);
        // Progress set before the first drawing was only remembered in lastProgress_; it takes
        // effect here.
        circleLayer_->setStrokeEnd(lastProgress_);
        CATransaction::commit();
        layer()->addSublayer(circleLayer_);
        // An ellipse path starts at its rightmost point; a quarter turn back makes the pie start
        // at the top.
        layer()->setAffineTransform(CGAffineTransformMakeRotation(-M_PI / 2));
    }
}

void RoundProgressIndicator::changeProgress(double p) {
    lastProgress_ = p;
    if (!circleLayer_) return;
    CATransaction::begin();
    // Turns off the implicit animation of strokeEnd, so the pie jumps to each value and does not
    // trail behind it.
    CATransaction::setDisableActions(true);
    circleLayer_->setStrokeEnd(p);
    CATransaction::commit();
}

// Fades the indicator in. Without `reset` it keeps its progress and stays as it is when that is
// above 0.95, for instance after hide(true), which sets it to 1. With `reset` it starts from an
// empty pie.
void RoundProgressIndicator::show(bool reset) {
    if (reset)
        changeProgress(0);
    else if (lastProgress_ > 0.95)
        return;
    setAlpha(0);
    setHidden(false);
    std::weak_ptr<UIView> weak = shared_from_this() ? std::static_pointer_cast<UIView>(shared_from_this()) : nullptr;
    UIView::animateWithDuration(0.2, [weak] {
        if (auto v = weak.lock()) v->setAlpha(1);
    });
}

void RoundProgressIndicator::hide(bool fill) {
    LogDebug("hide indicator");
    if (fill) changeProgress(1.0);
    std::weak_ptr<UIView> weak = std::static_pointer_cast<UIView>(shared_from_this());
    UIView::animateWithDuration(
        0.2,
        [weak] {
            if (auto v = weak.lock()) v->setAlpha(0);
        },
        [weak](bool finished) {
            // A show during the fade has made it visible again: it stays.
            if (auto v = weak.lock(); v && finished && v->alpha() == 0) v->setHidden(true);
        });
}

// ---------------------------------------------------------------- autosave cancel

AutosaveCancelButton::AutosaveCancelButton(CGRect frame) : UIButton(frame, UIButtonTypeCustom) {}

void AutosaveCancelButton::drawRect(CGRect rect) {
    UIButton::drawRect(rect);
    if (circleLayer_) return;  // one ring, made on the first drawing
    const CGSize s = bounds().size;
    circleLayer_ = CAShapeLayer::layer();
    // The circle is inset by 5 points and its line is 2 wide, so the ring covers the band from 4
    // to 6 points inside the edge.
    circleLayer_->setPath(CGPathCreateWithEllipseInRect(CGRectMake(5, 5, s.width - 10, s.height - 10), nullptr));
    circleLayer_->setLineWidth(2);
    circleLayer_->setStrokeColor(sharingstyle::accentColor()->CGColor());
    circleLayer_->setFillColor(UIColor::clearColor()->CGColor());
    circleLayer_->setFrame(bounds());
    layer()->addSublayer(circleLayer_);
}

void AutosaveCancelButton::setHighlighted(bool h) {
    UIButton::setHighlighted(h);
    // Before the first drawing there is no ring to recolour; drawRect then makes it in the accent
    // colour.
    if (circleLayer_)
        circleLayer_->setStrokeColor(h ? UIColor::colorWithRed(154 / 255.0, 62 / 255.0, 29 / 255.0, 1)->CGColor()
                                       : sharingstyle::accentColor()->CGColor());
}
