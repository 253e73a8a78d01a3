/*
 * Runs a strip with two ends whose buttons can open to show child buttons on their right, pushing
 * the buttons behind them along. Parallel arrays are turned into a button with children, at most
 * one level of groups deep, and finalizeLayout places the result. A toggle enters through
 * updateStateForExpandableButton, which closes the animating_ gate and calls expandButton or
 * collapseButton; both reopen it before they return. Each of them also has to keep the expanded
 * flags, the content size, the group view's frame and childContentFrame_ in step, because widths
 * and touch areas are derived from these.
 */
#include "MQCircularButtonScrollViewExpandable.h"

#include "MQCircularButtonScrollViewButton.h"
#include "MQCircularButtonScrollViewExpandableButton.h"
#include "MQControlArt.h"

#include <Foundation/NSLog.h>
#include <QuartzCore/CAAnimation.h>
#include <QuartzCore/CALayer.h>
#include <UIKit/UIImage.h>
#include <UIKit/UIImageView.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <string>

namespace {

using Expandable = MQCircularButtonScrollViewExpandableButton;

// Null gives null. The width sums and the opening code use dynamic_cast instead, which accepts
// derived classes as well.
Expandable* asExpandable(MQCircularButtonScrollViewButton* b) {
    // Exactly an expandable button (not a kind of one), as the strip asks.
    return b && typeid(*b) == typeid(Expandable) ? static_cast<Expandable*>(b) : nullptr;
}

bool backgroundShowsImage(const Expandable& b) { return b.background() && b.background()->image(); }

// The block holds its own references, so view and image live until it has run. A null view is
// skipped; a null image clears the view.
void crossDissolve(const std::shared_ptr<UIImageView>& view, const std::shared_ptr<UIImage>& image, double duration) {
    if (!view) return;
    UIView::transitionWithView(view, duration, UIViewAnimationOptionTransitionCrossDissolve,
                               [view, image] { view->setImage(image); });
}

CAMediaTimingFunctionRef easeOut() { return CAMediaTimingFunction::functionWithName(kCAMediaTimingFunctionEaseOut); }

}  // namespace

std::shared_ptr<MQCircularButtonScrollViewExpandable> MQCircularButtonScrollViewExpandable::make(CGRect frame) {
    // sharedInit runs after construction because selfRef needs an owning shared_ptr, which does
    // not exist yet inside a constructor.
    auto strip = std::make_shared<MQCircularButtonScrollViewExpandable>(frame);
    strip->sharedInit();
    strip->setIsCircular(false);
    return strip;
}

// ------------------------------------------------------------------ building

MQCircularButtonScrollViewExpandable::ExpandableRef
MQCircularButtonScrollViewExpandable::addNewExpandableButtonWithButtons(const std::vector<ButtonRef>& children) {
    // The new button is not put into buttons_; the caller decides whether it becomes a top-level
    // button or a child of another one.
    auto button = Expandable::buttonWithType(0, selfRef());
    addNewExpandableButton(*button, children);
    if (!children.empty()) {
        // Until it gets a look of its own, the button borrows image, size and tag from its first
        // child.
        const auto& first = children.front();
        setStandardButtonImage(first->imageForState(UIControlStateNormal), first->frame().size, first->nameTag(),
                               *button);
    }
    auto background =
        std::make_shared<UIImageView>(button->imageView() ? button->imageView()->frame() : button->bounds());
    background->setContentMode(UIViewContentModeCenter);
    if (button->imageView())
        button->insertSubviewBelowSubview(background, button->imageView().get());
    else
        button->addSubview(background);
    button->setBackground(background);
    return button;
}

namespace {

/// How many elements the parallel arrays describe: the shortest array.
size_t elementCount(const MQExpandableButtonArrays& a) {
    // Four images with three tags give 3 elements, so no index runs past a shorter array. The
    // groups array is not counted: where it is too short, the element is a plain child.
    return std::min({a.images.size(), a.widths.size(), a.heights.size(), a.titles.size(), a.tags.size()});
}

void showBadge(MQCircularButtonScrollViewButton& button, const std::shared_ptr<UIImage>& badge) {
    if (!badge) return;
    button.badge()->setImage(badge);
    button.badge()->setHidden(false);
    // A visible badge narrows the space for the title, so the button has to be laid out again.
    button.setNeedsLayout();
}

}  // namespace

void MQCircularButtonScrollViewExpandable::giveStandardLook(const MQExpandableButtonArrays& a, size_t i,
                                                            MQCircularButtonScrollViewButton& button) {
    // Sizes are single-precision numbers. The round trip goes through memory:
    // GCC 12 at -O2 and above drops a plain double → float → double here.
    volatile float width = static_cast<float>(a.widths[i]), height = static_cast<float>(a.heights[i]);
    const CGSize size = CGSizeMake(width, height);
    setStandardButtonImage(a.images[i], size, a.tags[i], button);
    setStandardButtonImage(a.images[i], size, a.titles[i], a.tags[i], button);
}

// Element 0 describes the button itself and the elements from 1 on its children: arrays of 4 give
// one button with 3 children. An element with a group becomes an expandable child built from the
// group's own arrays by a recursive call. That call passes nested as true, so groups inside a
// group are ignored and their elements become plain children.
MQCircularButtonScrollViewExpandable::ExpandableRef MQCircularButtonScrollViewExpandable::makeExpandableButton(
    const MQExpandableButtonArrays& a, const std::shared_ptr<UIImage>& badge, bool nested) {
    const size_t n = elementCount(a);
    std::vector<ButtonRef> children;
    for (size_t i = 1; i < n; ++i) {
        const auto group = i < a.groups.size() ? a.groups[i] : nullptr;
        ButtonRef child;
        if (group && !nested) {
            auto inner = makeExpandableButton(group->arrays, badge, true);
            inner->setIsSelectable(true);
            // Makes collapseButton refuse to close this inner button while it is not selected.
            inner->setCollapseRequiresSelection(true);
            inner->setGroupName(group->name);
            // The list has to be filled before setExpandableButtonBackground runs, which clears
            // the background when the list is empty.
            inner->setBackgroundImages(
                {stackedButtonBackgroundImageForButtonWithNumberOfChildren(inner->buttonCount())});
            setExpandableButtonBackground(*inner);
            child = inner;
        } else {
            child = MQCircularButtonScrollViewButton::buttonWithType(0, selfRef());
            giveStandardLook(a, i, *child);
        }
        showBadge(*child, badge);
        children.push_back(child);
    }
    auto button = addNewExpandableButtonWithButtons(children);
    // Replaces the look borrowed from the first child. With no elements at all there is no entry 0
    // to read.
    if (n > 0) giveStandardLook(a, 0, *button);
    return button;
}

MQCircularButtonScrollViewExpandable::ExpandableRef
MQCircularButtonScrollViewExpandable::addNewExpandableButtonWithImages(const MQExpandableButtonArrays& arrays, bool,
                                                                       const std::shared_ptr<UIImage>& childBadge) {
    auto button = makeExpandableButton(arrays, childBadge, false);
    // Inner buttons are built by makeExpandableButton directly and so stay out of buttons_; they
    // are reached through their parent. The unnamed flag has no effect.
    buttons_.push_back(button);
    return button;
}

std::shared_ptr<UIImage>
MQCircularButtonScrollViewExpandable::stackedButtonBackgroundImageForButtonWithNumberOfChildren(size_t) {
    // The number of children is ignored: each count gets the same image.
    return MQControlArt::imageNamed("Multistate Background Two 06 - Meridian.png");
}

void MQCircularButtonScrollViewExpandable::addNewExpandableButton(Expandable& button,
                                                                  const std::vector<ButtonRef>& children) {
    button.setChildButtons(children);
}

void MQCircularButtonScrollViewExpandable::insertButton(const ButtonRef& button, size_t atIndex) {
    // An index past the end appends: index 9 in a strip of 3 buttons inserts at 3.
    buttons_.insert(buttons_.begin() + long(std::min(atIndex, buttons_.size())), button);
}

// The base class has a non-virtual method of this name that returns the top-level buttons alone,
// so a call through a base pointer or reference gets that shorter list. This one adds each
// button's selfAndChildren in strip order.
std::vector<MQCircularButtonScrollView::ButtonRef> MQCircularButtonScrollViewExpandable::allButtons() const {
    std::vector<ButtonRef> all;
    for (auto& b : buttons_) {
        auto family = b->selfAndChildren();
        all.insert(all.end(), family.begin(), family.end());
    }
    return all;
}

// Compares text, against group name and name tag alike, and looks at top-level buttons alone; the
// first match wins.
Expandable* MQCircularButtonScrollViewExpandable::findExpandableButtonWithTag(const std::string& tag) const {
    for (auto& b : buttons_)
        if (auto e = asExpandable(b.get()); e && (e->groupName() == tag || e->nameTag() == tag)) return e;
    return nullptr;
}

void MQCircularButtonScrollViewExpandable::setExpandableButtonBackground(Expandable& button) {
    if (!button.background()) return;
    // A closed button shows the first image of its list, an open one keeps what it has, and an
    // empty list clears the view.
    if (button.backgroundImages().empty())
        button.background()->setImage(nullptr);
    else if (button.isExpanded())
        button.background()->setImage(button.background()->image());
    else
        button.background()->setImage(button.backgroundImages().front());
}

// ------------------------------------------------------------------ layout

void MQCircularButtonScrollViewExpandable::finalizeLayout() {
    // The base layout has to come first: opening a button starts from its placed frame and shifts
    // the buttons to its right. Buttons already marked as open are then opened again without
    // animation, so that their children get their places.
    MQCircularButtonScrollView::finalizeLayout();
    for (auto& b : buttons_)
        if (auto e = asExpandable(b.get()); e && e->isExpanded()) expandButton(*e, false);
    setContentSize(currentContentSize());
    auto blank = UIImage::imageNamed("Blank.png");
    // The application's own image wins; the control art is the fallback. If neither exists, the
    // strip gets no tiles.
    if (!blank) blank = MQControlArt::imageNamed("Blank.png");
    if (blank) addBackgroundImages({blank, blank, blank});
    childContentFrame_ = group_->frame();
    setContentOffset(CGPointMake(0, 0));
}

CGSize MQCircularButtonScrollViewExpandable::currentContentSize() const {
    double w = 0;
    for (auto& b : buttons_) w += currentContentSizeForChildrenInButton(*b);
    return CGSizeMake(w, frame().size.height);
}

// Adds up a button and, while it is open, its children at any depth. An open button 100 wide with
// two closed children of 80 counts 260; once closed it counts 100.
double MQCircularButtonScrollViewExpandable::currentContentSizeForChildrenInButton(
    const MQCircularButtonScrollViewButton& button) const {
    double w = button.frame().size.width;
    if (auto e = dynamic_cast<const Expandable*>(&button); e && e->isExpanded())
        for (auto& c : const_cast<Expandable*>(e)->childButtons()) w += currentContentSizeForChildrenInButton(*c);
    return w;
}

// Tells how far the strip is pulled past either end, from 0 to 1. The first 10 points do not count
// and 150 more give the full value. At offset −85 the result is 75 / 150 = 0.5; on the right, a
// strip 320 wide with content 1000 wide reaches the same 0.5 at offset 765.
double MQCircularButtonScrollViewExpandable::computeBeyondEndStretchFraction() const {
    const double o = contentOffset().x;
    double f = 0;
    if (o < -10)
        f = std::fabs(o + 10) / 150;
    else if (double past = frame().size.width + o - contentSize().width - 10; past > 0)
        f = past / 150;
    f = std::min(f, 1.0);
    NSLog("%s(%d): Scroll: %f", "MQCircularButtonScrollViewExpandable", __LINE__, f);
    return f;
}

// Gives the pull in points, with no dead zone: negative past the left end, positive past the right
// one, 0 in between.
double MQCircularButtonScrollViewExpandable::computeBeyondEndStretchAbsolute() const {
    const double o = contentOffset().x;
    if (o < 0) return o;
    if (double past = frame().size.width + o - contentSize().width; past > 0) return past;
    return 0;
}

void MQCircularButtonScrollViewExpandable::scrollToLeftAlignButton(MQCircularButtonScrollViewButton& button,
                                                                   bool animated) {
    const double x = button.frame().origin.x;
    const double y = contentOffset().y;
    // The block holds the strip weakly, so a pending animation neither keeps it alive nor touches
    // it once it is gone.
    std::weak_ptr<UIView> weak = sharedView();
    UIView::animateWithDuration(animated ? 0.3 : 0, [weak, x, y] {
        if (auto v = weak.lock()) static_cast<UIScrollView*>(v.get())->setContentOffset(CGPointMake(x, y));
    });
}

void MQCircularButtonScrollViewExpandable::scrollToCenterAlignButton(MQCircularButtonScrollViewButton& button,
                                                                     bool animated) {
    // Puts the button's middle at the strip's middle: a button from 400 to 500 in a strip 320 wide
    // gives offset 450 − 160 = 290.
    const double x = CGRectGetMidX(button.frame()) - frame().size.width / 2;
    const double y = contentOffset().y;
    std::weak_ptr<UIView> weak = sharedView();
    UIView::animateWithDuration(animated ? 0.3 : 0, [weak, x, y] {
        if (auto v = weak.lock()) static_cast<UIScrollView*>(v.get())->setContentOffset(CGPointMake(x, y));
    });
}

// ------------------------------------------------------------------ geometry

CGRect MQCircularButtonScrollViewExpandable::frameForButton(const MQCircularButtonScrollViewButton& button,
                                                            double offset) const {
    return CGRectOffset(button.bounds(), offset, 0);
}

// Lists what has to shift when the button changes width: the buttons in the group view that start
// to its right and are not of its own family. Children of closed buttons drop out through the
// superview test.
std::vector<MQCircularButtonScrollView::ButtonRef> MQCircularButtonScrollViewExpandable::buttonsToMoveAfter(
    const MQCircularButtonScrollViewButton& button) const {
    auto family = const_cast<MQCircularButtonScrollViewButton&>(button).selfAndChildren();
    std::vector<ButtonRef> after;
    for (auto& b : allButtons()) {
        if (b->superview() != group_.get() || b->frame().origin.x <= button.frame().origin.x) continue;
        if (std::find(family.begin(), family.end(), b) != family.end()) continue;
        after.push_back(b);
    }
    // Callers place these one after another from left to right, so they need them by position, not
    // in the family order of allButtons.
    std::stable_sort(after.begin(), after.end(),
                     [](const ButtonRef& a, const ButtonRef& b) { return a->frame().origin.x < b->frame().origin.x; });
    return after;
}

// Lists the open descendants depth first, each child directly followed by its own, which is the
// order in which moveButton lays them out. A closed button gives an empty list, so this has to be
// asked before the expanded flag is cleared.
std::vector<MQCircularButtonScrollView::ButtonRef>
MQCircularButtonScrollViewExpandable::buttonsToCollpaseInExpandedButton(
    const MQCircularButtonScrollViewButton& button) const {
    std::vector<ButtonRef> list;
    auto e = dynamic_cast<const Expandable*>(&button);
    if (!e || !e->isExpanded()) return list;
    for (auto& c : const_cast<Expandable*>(e)->childButtons()) {
        list.push_back(c);
        auto more = buttonsToCollpaseInExpandedButton(*c);
        list.insert(list.end(), more.begin(), more.end());
    }
    return list;
}

// Places the button's left edge at x, lays its open children behind it and returns the right edge
// as the next free x. At x 100, a button 80 wide returns 180; with one open child of 60 it returns
// 240. When animated, expandOnly picks a plain slide, otherwise the button also fades in; children
// get the fade in either case.
double MQCircularButtonScrollViewExpandable::moveButton(MQCircularButtonScrollViewButton& button, double x,
                                                        bool animated, bool expandOnly) {
    if (!animated) {
        CGRect f = button.frame();
        button.setFrame(CGRectMake(x, f.origin.y, f.size.width, f.size.height));
    } else if (expandOnly) {
        addTranslationAnimationToButton(button, x, 0.25);
    } else {
        addExpandingAnimationToButton(button, x, 0.25);
    }
    double result = x + button.frame().size.width;
    if (auto e = dynamic_cast<Expandable*>(&button); e && e->isExpanded())
        for (auto& c : e->childButtons()) result = moveButton(*c, result, animated, false);
    return result;
}

// ------------------------------------------------------------------ animations

namespace {

/// Moves the button's layer so the button's left edge is at `offset`, under the animation `animation` makes
/// for the move from the layer's x to the new one (added as `key`), at the opacity given (if any).
void moveButtonLayer(UIView& button, double offset, const std::string& key, std::optional<float> opacity,
                     const std::function<CAAnimationRef(double fromX, double toX)>& animation) {
    auto layer = button.layer();
    const CGPoint p = layer->position();
    // A layer's position is its centre, hence the half width: a left edge at 200 and a width of 80
    // give 240.
    const double X = offset + button.frame().size.width / 2;
    // The animation is made first, while p still holds the old place. The layer then gets its
    // final values, so it stays there when the animation ends and is removed.
    auto made = animation(p.x, X);
    if (opacity) layer->setOpacity(*opacity);
    layer->setPosition(CGPointMake(X, p.y));
    layer->addAnimation(made, key);
}

/// The move and the fade together over `duration`, easing out.
CAAnimationRef moveAndFade(const CAAnimationRef& move, const CAAnimationRef& fade, double duration) {
    auto group = std::make_shared<CAAnimationGroup>();
    group->setAnimations({move, fade});
    group->setDuration(duration);
    group->setTimingFunction(easeOut());
    return group;
}

}  // namespace

void MQCircularButtonScrollViewExpandable::addTranslationAnimationToButton(UIView& button, double offset,
                                                                           double duration) {
    moveButtonLayer(button, offset, "translate_x", std::nullopt, [duration](double fromX, double toX) {
        auto move = CAKeyframeAnimation::animationWithKeyPath("position.x");
        move->setValues({CAValue(fromX), CAValue(toX)});
        // The slide takes a third of the time given: expandButton passes 0.3, so the buttons
        // behind make room within 0.1 seconds.
        move->setDuration(duration / 3);
        move->setTimingFunction(easeOut());
        return move;
    });
}

void MQCircularButtonScrollViewExpandable::addExpandingAnimationToButton(UIView& button, double offset,
                                                                         double duration) {
    moveButtonLayer(button, offset, "expand", 1.0f, [duration](double fromX, double toX) {
        auto move = CAKeyframeAnimation::animationWithKeyPath("position.x");
        // Six evenly spaced keys hold the button for the first fifth, move it during the second
        // and leave it in place for the rest, so most of the fade happens at the final position.
        move->setValues({CAValue(fromX), CAValue(fromX), CAValue(toX), CAValue(toX), CAValue(toX), CAValue(toX)});
        move->setDuration(duration);
        auto fade = CABasicAnimation::animationWithKeyPath("opacity");
        fade->setFromValue(CAValue(0.0));
        fade->setToValue(CAValue(1.0));
        fade->setBeginTime(0.1);
        fade->setDuration(std::max(0.0, duration - 0.1));
        // The layer's own opacity is already 1, so without this fill the button would show fully
        // for the 0.1 seconds before the fade begins.
        fade->setFillMode(kCAFillModeBoth);
        return moveAndFade(move, fade, duration);
    });
}

void MQCircularButtonScrollViewExpandable::addCollapsingAnimationToButton(UIView& button, double offset,
                                                                          double duration) {
    // The opacity of 0 stays on the layer after the fade. expandButton sets it anew, so a closed
    // child becomes visible again on the next opening.
    moveButtonLayer(button, offset, "collapse", 0.0f, [duration](double fromX, double toX) {
        auto move = CABasicAnimation::animationWithKeyPath("position.x");
        move->setFromValue(CAValue(fromX));
        move->setToValue(CAValue(toX));
        move->setDuration(duration);
        auto fade = CABasicAnimation::animationWithKeyPath("opacity");
        fade->setFromValue(CAValue(1.0));
        fade->setToValue(CAValue(0.0));
        fade->setDuration(duration);
        return moveAndFade(move, fade, duration);
    });
}

// ------------------------------------------------------------------ opening and closing

void MQCircularButtonScrollViewExpandable::updateStateForExpandableButton(MQCircularButtonScrollViewButton* button,
                                                                          bool animated) {
    updateStateForExpandableButton(button, false, animated);
}

void MQCircularButtonScrollViewExpandable::updateStateForExpandableButton(MQCircularButtonScrollViewButton* button,
                                                                          bool dontAutoScroll, bool animated) {
    auto e = dynamic_cast<Expandable*>(button);
    // A request made while another is being handled is dropped, as is one for a button that cannot
    // expand. From here on, each path has to clear animating_ and turn touches back on, or the
    // strip would stay dead.
    if (animating_ || !e) return;
    animating_ = true;
    setUserInteractionEnabled(false);
    if (e->isExpanded())
        collapseButton(*e, dontAutoScroll, animated);
    else
        expandButton(*e, animated);
}

void MQCircularButtonScrollViewExpandable::followContentWidth() {
    // The strip scrolls while its buttons, open ones with their children,
    // are wider than it is (see MQCircularButtonScrollView::layoutSubviews).
    buttonContentSize_.width = currentContentSize().width;
    setNeedsLayout();
}

void MQCircularButtonScrollViewExpandable::finish(MQCircularButtonScrollViewButton* button) {
    animating_ = false;
    setUserInteractionEnabled(true);
    if (button) button->updateHighlightState();
}

// Opens B in a fixed order: raise the flag, widen B, note the buttons behind it, insert and place
// the children, shift the noted buttons, then adapt content and group view. With B at 0, 100 wide
// and with padding 10, two children of 80 land at 110 and 190 and the next button at 270.
void MQCircularButtonScrollViewExpandable::expandButton(Expandable& B, bool A) {
    const double t = A ? 0.1 : 0, T = A ? 0.3 : 0;
    B.setExpanding(true);
    // Raised before any measuring, because currentContentSize counts the children of open buttons
    // alone.
    B.setExpandedFlag(true);
    B.updateHighlightState();
    Expandable* raw = &B;
    UIView::animateWithDuration(t, 0, UIViewAnimationOptionCurveEaseOut, [raw] {
        CGRect f = raw->frame();
        raw->setFrame(
            CGRectMake(f.origin.x, f.origin.y, f.size.width + raw->additionalPaddingWhenExpanded(), f.size.height));
        raw->layoutIfNeeded();
    });
    if (B.expandedImage() && B.imageView()) crossDissolve(B.imageView(), B.expandedImage(), t * 0.5);
    // Noted before the children enter the group view, so the list holds the buttons that were
    // behind B until now.
    const auto toMove = buttonsToMoveAfter(B);
    if (backgroundShowsImage(B)) crossDissolve(B.background(), B.background()->image(), A ? 0.2 : 0);
    for (auto& c : B.childButtons()) {
        // Children start behind B at its left edge, unseen when animated; the expanding animation
        // in moveButton brings them to full opacity.
        c->layer()->setOpacity(A ? 0 : 1);
        group_->insertSubviewBelowSubview(c, &B);
        CGRect f = c->frame();
        c->setFrame(CGRectMake(B.frame().origin.x, f.origin.y, f.size.width, f.size.height));
    }
    double x = CGRectGetMaxX(B.frame());
    for (auto& c : B.childButtons()) {
        x = moveButton(*c, x, A, false);
        auto ce = dynamic_cast<Expandable*>(c.get());
        // An inner button that is not selected but has a selected child is opened as well, so that
        // the selection can be seen.
        if (ce && !c->isSelected() && Expandable::isSelectedOrChildSelected(*c))
            for (auto& grand : ce->childButtons())
                if (grand->isSelected()) {
                    // The inner call ends in finish, which clears animating_; restoring it keeps
                    // the gate shut until the outer opening is done.
                    const bool wasAnimating = animating_;
                    expandButton(*ce, A);
                    animating_ = wasAnimating;
                    x += ce->width();
                }
    }
    for (auto& m : toMove) {
        // Cut to whole points, so fractions do not add up along the strip: 270.6 becomes 270.
        // Visible children of other open buttons have entries of their own, so each step adds a
        // single button's width.
        const double target = std::trunc(x);
        addTranslationAnimationToButton(*m, target, T);
        x = target + m->frame().size.width;
    }
    // The content and the group view take in the children, so the strip
    // scrolls to them and they take touches; the closing gives the width back.
    std::weak_ptr<UIView> weak = sharedView();
    UIView::animateWithDuration(T, [weak] {
        if (auto v = weak.lock()) {
            auto strip = static_cast<MQCircularButtonScrollViewExpandable*>(v.get());
            strip->setContentSize(strip->currentContentSize());
        }
    });
    const CGRect g = group_->frame();
    group_->setFrame(
        CGRectMake(g.origin.x, g.origin.y, std::max(g.size.width, currentContentSize().width), g.size.height));
    childContentFrame_.size.width = group_->frame().size.width;
    followContentWidth();
    // Scrolls when B's right edge lies beyond 95 % of the visible right edge's x. At offset 0 and
    // width 320 the limit is 304; at offset 680 it is 950.
    if (A && CGRectGetMaxX(B.frame()) > 0.95 * (contentOffset().x + frame().size.width))
        scrollToCenterAlignButton(B, true);
    // Matches top-level buttons alone, so opening an inner button leaves expandingButton_ as it
    // was.
    for (auto& b : buttons_)
        if (b.get() == &B) expandingButton_ = b;
    finish(&B);
}

// Closes B and all its open descendants, then lets the buttons behind slide into the freed space.
// D also moves the scroll offset back by the freed width, and A turns the animation on.
void MQCircularButtonScrollViewExpandable::collapseButton(Expandable& B, bool D, bool A) {
    const double t = A ? 0.1 : 0, T = A ? 0.3 : 0;
    // The early way out has to open the gate itself, since updateStateForExpandableButton has
    // already shut it. The highlight is left alone because nothing changed.
    if (!B.isSelected() && B.collapseRequiresSelection()) {
        animating_ = false;
        setUserInteractionEnabled(true);
        return;
    }
    Expandable* raw = &B;
    UIView::animateWithDuration(t, 0, UIViewAnimationOptionCurveEaseIn, [raw] {
        CGRect f = raw->frame();
        raw->setFrame(
            CGRectMake(f.origin.x, f.origin.y, f.size.width - raw->additionalPaddingWhenExpanded(), f.size.height));
        raw->layoutIfNeeded();
    });
    if (B.collapsedImage() && B.imageView()) crossDissolve(B.imageView(), B.collapsedImage(), t * 0.5);
    // Collected before the flag falls, because a closed button reports no children to collapse.
    const auto L = buttonsToCollpaseInExpandedButton(B);
    B.setExpandedFlag(false);
    if (backgroundShowsImage(B) && !B.backgroundImages().empty())
        crossDissolve(B.background(), B.backgroundImages().front(), t);
    const double W = B.width();
    double x = CGRectGetMaxX(B.frame());
    for (auto& c : L) {
        if (auto ce = asExpandable(c.get())) {
            // Descendants are closed too, so the next opening of B starts with closed inner
            // buttons.
            ce->setExpandedFlag(false);
            if (backgroundShowsImage(*ce) && !ce->backgroundImages().empty())
                crossDissolve(ce->background(), ce->backgroundImages().front(), T);
        }
        addCollapsingAnimationToButton(*c, x, T);
        x += c->frame().size.width;
    }
    if (D) setContentOffset(CGPointMake(contentOffset().x - std::trunc(W), contentOffset().y));
    // Starts again at B's edge, now without the padding: the buttons behind take the place of the
    // children instead of following them.
    x = CGRectGetMaxX(B.frame());
    for (auto& m : buttonsToMoveAfter(B)) {
        // The collapsing buttons are still in the group view at this point, so they are left out
        // by hand.
        if (std::find(L.begin(), L.end(), m) != L.end()) continue;
        addTranslationAnimationToButton(*m, x, T);
        x += m->frame().size.width;
    }
    // Read before the animation block, which replaces the content size it is based on.
    const double newWidth = contentSize().width - std::trunc(W);
    std::weak_ptr<UIView> weak = sharedView();
    UIView::animateWithDuration(T, [weak] {
        if (auto v = weak.lock()) {
            auto strip = static_cast<MQCircularButtonScrollViewExpandable*>(v.get());
            strip->setContentSize(strip->currentContentSize());
        }
    });
    childContentFrame_.size.width = newWidth;
    group_->setFrame(CGRectMake(0, 0, newWidth, contentSize().height));
    // Leaving the group view is what makes buttonsToMoveAfter pass over these buttons until the
    // next opening inserts them again. L still holds them, so none is destroyed during the loop.
    for (auto& c : L) c->removeFromSuperview();
    followContentWidth();
    finish(&B);
}
