/*
 * Draws the share-method icon cell and the four-button format row, and takes the sharing screen on
 * and off the navigation stack with a short fade. The segues only push and pop; the fade comes
 * from animationControllerForOperation, which makes a ShareFadeAnimator when the screen pushed or
 * popped is a SharingViewController. The format row reports taps to a weakly held delegate and
 * must be made through initWithFrame, because its buttons are created after construction.
 */
#include "SharingCollectionViewCell.h"

#include "SharingViewController.h"

#include <Foundation/NSLog.h>
#include <UIKit/NSLayoutConstraint.h>
#include <UIKit/UIColor.h>
#include <UIKit/UIImage.h>
#include <UIKit/UIImageView.h>

// ---------------------------------------------------------------- cell

SharingCollectionViewCell::SharingCollectionViewCell(CGRect frame) : UICollectionViewCell(frame) {
    icon_ = std::make_shared<UIImageView>(contentView()->bounds());
    icon_->setContentMode(UIViewContentModeScaleAspectFit);
    // Otherwise the autoresizing mask would add constraints that compete with the four anchors
    // below.
    icon_->setTranslatesAutoresizingMaskIntoConstraints(false);
    contentView()->addSubview(icon_);
    NSLayoutConstraint::activateConstraints({
        icon_->leadingAnchor()->constraintEqualToAnchor(contentView()->leadingAnchor()),
        icon_->trailingAnchor()->constraintEqualToAnchor(contentView()->trailingAnchor()),
        icon_->topAnchor()->constraintEqualToAnchor(contentView()->topAnchor()),
        icon_->bottomAnchor()->constraintEqualToAnchor(contentView()->bottomAnchor()),
    });
}

void SharingCollectionViewCell::imageNamedForIcon(const std::string& baseName) {
    icon_->setImage(UIImage::imageNamed(baseName + " Icon M"));
}

void SharingCollectionViewCell::changeCellState(bool highlighted) { icon_->setAlpha(highlighted ? 0.2 : 1.0); }

// ---------------------------------------------------------------- fade

void ShareFadeAnimator::animateTransition(UIViewControllerContextTransitioning* context) {
    if (!context) return;
    auto from = context->viewForKey(UITransitionContextFromViewKey);
    auto to = context->viewForKey(UITransitionContextToViewKey);
    UIView* container = context->containerView();
    const int64_t op = operation_;
    // The pushed view must be transparent before the animation block runs, so that setting its
    // alpha to 1 there is a change to animate. A pop needs no such step, as the leaving view fades
    // from its present alpha.
    if (op == UINavigationControllerOperationPush && to) to->setAlpha(0);
    // UIKit keeps the transition open until completeTransition is called, so the completion block
    // calls it even when there was no container and nothing moved.
    UIView::animateWithDuration(
        transitionDuration(context),
        [=] {
            if (!container) return;
            if (op == UINavigationControllerOperationPush) {
                // The view added last lies on top, so the new screen fades in over the old one.
                if (from) container->addSubview(from);
                if (to) {
                    container->addSubview(to);
                    to->setAlpha(1);
                }
            } else if (op == UINavigationControllerOperationPop) {
                // Here the screen below goes in first, and the leaving one fades out above it.
                if (to) container->addSubview(to);
                if (from) {
                    container->addSubview(from);
                    from->setAlpha(0);
                }
            }
        },
        [context](bool) { context->completeTransition(true); });
}

UIAnimatedTransitioningRef ShareFadeAnimator::animationControllerForOperation(UINavigationControllerOperation operation,
                                                                              UIViewController* from,
                                                                              UIViewController* to) {
    // A push is judged by the arriving controller and a pop by the leaving one. A different screen
    // pushed over the sharing screen, or popped back to it, therefore gets no fade.
    if (operation == UINavigationControllerOperationPush && dynamic_cast<SharingViewController*>(to))
        return std::make_shared<ShareFadeAnimator>(operation);
    if (operation == UINavigationControllerOperationPop && dynamic_cast<SharingViewController*>(from))
        return std::make_shared<ShareFadeAnimator>(operation);
    return nullptr;
}

// ---------------------------------------------------------------- segues

void ShareViewControllerFadeSegue::perform() {
    UINavigationController* navigation =
        sourceViewController() ? sourceViewController()->navigationController() : nullptr;
    if (navigation)
        navigation->pushViewController(destination(), true);
    else
        UIStoryboardSegue::perform();
}

void ShareViewControllerDismissFadeSegue::perform() {
    LogDebug("UNWIND");
    // The destination is preferred; the source stands in when there is no destination or it has no
    // navigation controller. If neither has one, nothing is popped.
    UIViewController* target = destinationViewController() ? destinationViewController() : sourceViewController();
    UINavigationController* navigation = target ? target->navigationController() : nullptr;
    if (!navigation && sourceViewController()) navigation = sourceViewController()->navigationController();
    if (navigation) navigation->popViewControllerAnimated(true);
}

// ---------------------------------------------------------------- format selector

std::shared_ptr<FormatSelectorView> FormatSelectorView::initWithFrame(CGRect frame) {
    // build() calls shared_from_this, which needs a shared_ptr that already owns the view, so this
    // work cannot move into the constructor.
    auto view = std::make_shared<FormatSelectorView>(frame);
    view->build();
    return view;
}

FormatSelectorView::FormatSelectorView(CGRect frame) : UIView(frame) {}

void FormatSelectorView::build() {
    static const char* const titles[] = {"Photo", "Live Photo", "Video", "GIF"};
    // The view owns its buttons; a strong capture in their actions would form a cycle and keep the
    // view alive.
    std::weak_ptr<FormatSelectorView> weak = std::static_pointer_cast<FormatSelectorView>(shared_from_this());
    for (int i = 0; i < 4; ++i) {
        auto b = UIButton::buttonWithType(UIButtonTypeCustom);
        b->setTitle(titles[i], UIControlStateNormal);
        b->layer()->setBorderColor(UIColor::purpleColor()->CGColor());
        b->setTranslatesAutoresizingMaskIntoConstraints(false);
        // The tag is the format number that buttonTapped reads back, so the order of titles must
        // match the format codes.
        b->setTag(i);
        b->addTarget(
            this,
            [weak](UIControl* sender) {
                if (auto self = weak.lock()) self->buttonTapped(static_cast<UIButton*>(sender));
            },
            UIControlEventTouchUpInside);
        buttons_[i] = b;
    }
    const std::map<std::string, std::shared_ptr<UIView>> views = {{"buttonPhoto", buttons_[0]},
                                                                  {"buttonLivePhoto", buttons_[1]},
                                                                  {"buttonVideo", buttons_[2]},
                                                                  {"buttonGif", buttons_[3]}};
    // This order sets only the stacking. Positions from left to right come from the "H:" format
    // below.
    for (int i : {3, 0, 2, 1}) addSubview(buttons_[i]);
    std::vector<NSLayoutConstraintRef> all;
    for (const char* f : {"V:|-[buttonGif]-|", "V:|-[buttonPhoto]-|", "V:|-[buttonVideo]-|", "V:|-[buttonLivePhoto]-|",
                          "H:|-[buttonPhoto]-[buttonLivePhoto]-[buttonVideo]-[buttonGif]-|"})
        for (auto& c : NSLayoutConstraint::constraintsWithVisualFormat(f, 0, {}, views)) all.push_back(c);
    // Tying three widths to the GIF button makes four equal columns; the horizontal format alone
    // leaves the widths open.
    for (int i : {2, 0, 1})
        all.push_back(buttons_[i]->widthAnchor()->constraintEqualToAnchor(buttons_[3]->widthAnchor()));
    NSLayoutConstraint::activateConstraints(all);
}

void FormatSelectorView::buttonTapped(UIButton* sender) {
    // Every border is cleared first because setCurrentlySelected only adds one.
    for (auto& b : buttons_) b->layer()->setBorderWidth(0);
    if (sender) setCurrentlySelected(uint64_t(sender->tag()));
    if (auto d = delegate()) d->formatSelectorViewFormatSelected(this, currentlySelected_);
}

void FormatSelectorView::setCurrentlySelected(uint64_t format) {
    currentlySelected_ = format;
    // A format of 4 or more is stored but has no button to mark.
    if (format < 4) buttons_[format]->layer()->setBorderWidth(2);
}
