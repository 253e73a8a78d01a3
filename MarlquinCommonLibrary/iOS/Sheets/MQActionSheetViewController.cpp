/*
 * Builds the sheet's card, stacks sections in it and brings it on and off the screen, as a sliding
 * panel in the application window on a phone or as popover content on a tablet. The views exist
 * only after loadView, so methods that may run early call view() first to force it. appendSection
 * places a section and resizes the card through updateSizeBasedOnContent, and both ways of showing
 * rely on that size, so sections go in before the sheet is shown. Closing through dismiss tells
 * the delegate, while the keyboard handlers only shift the phone card's centre.
 */
#include "MQActionSheetViewController.h"

#include "MQActionSheetSection.h"
#include "MQActionSheetToolbar.h"
#include "MQSheetSupport.h"

#include <Foundation/NSLog.h>
#include <Foundation/NSNotificationCenter.h>
#include <UIKit/UIApplication.h>
#include <UIKit/UIButton.h>
#include <UIKit/UIColor.h>
#include <UIKit/UIDevice.h>
#include <UIKit/UIFont.h>
#include <UIKit/UIGeometry.h>
#include <UIKit/UILabel.h>
#include <UIKit/UIWindow.h>

#include <cmath>

using mqsheets::isPad;

MQActionSheetViewController::MQActionSheetViewController() {
    // A popover brings its own border, so the tablet card needs no gap. On a phone 8 points stay
    // free at the sides and below, and the slide animations use the same value.
    edgeInset_ = isPad() ? 0 : 8;
    backgroundCoverAlpha_ = 0.4;
}

MQActionSheetViewController::~MQActionSheetViewController() {
    NSNotificationCenter::defaultCenter().removeObserver(this);
    // A host still switched off by showModalFromView would go on ignoring touches after the sheet
    // is gone.
    if (hostView_) hostView_->setUserInteractionEnabled(true);
}

void MQActionSheetViewController::addDropShadowToView(UIView* view) {
    if (!view) return;
    view->layer()->setShadowColor(UIColor::blackColor()->CGColor());
    view->layer()->setShadowOffset(CGSizeMake(0, 2));
    view->layer()->setShadowOpacity(0.05);
    view->layer()->setShadowRadius(2);
    // The shadow falls outside the view's bounds, so clipping would cut it off.
    view->setClipsToBounds(false);
}

// The sheet's views, as its interface lays them out: the card at the bottom of
// the view; in it the first toolbar with the title, the container of the
// sections, and the bottom margin holding the Cancel button.
void MQActionSheetViewController::loadView() {
    CGRect screen = UIScreen::mainScreen()->bounds();
    auto root = std::make_shared<UIView>(screen);
    setView(root);
    double w = isPad() ? 360 : screen.size.width;
    // 154 is the sum of the parts: 44 for the toolbar, 45 for the sections and 65 for the bottom
    // margin, itself 8 of gap and 57 of button.
    backingView_ = std::make_shared<UIView>(CGRectMake(0, screen.size.height - 154, w, 154));
    backingView_->setBackgroundColor(UIColor::colorWithWhite(0.96, 1));
    backingView_->setClipsToBounds(true);
    root->addSubview(backingView_);

    firstLevelToolbar_ = std::make_shared<MQActionSheetToolbar>(CGRectMake(0, 0, w, 44));
    firstLevelToolbar_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
    backingView_->addSubview(firstLevelToolbar_);
    actionSheetTitle_ = std::make_shared<UILabel>(CGRectMake(16, 0, w - 32, 44));
    actionSheetTitle_->setTextAlignment(NSTextAlignmentCenter);
    actionSheetTitle_->setFont(UIFont::boldSystemFontOfSize(17));
    actionSheetTitle_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
    firstLevelToolbar_->addSubview(actionSheetTitle_);

    parentGroupView_ = std::make_shared<UIView>(CGRectMake(0, 44, w, 45));
    parentGroupView_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    backingView_->addSubview(parentGroupView_);

    bottomMarginView_ = std::make_shared<UIView>(CGRectMake(0, 154 - 65, w, 65));
    // A fixed height with a flexible top margin keeps this strip on the card's lower edge, while
    // the section container takes up the growth when the card gets taller.
    bottomMarginView_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleTopMargin);
    backingView_->addSubview(bottomMarginView_);
    cancelButtonViewPadding_ = std::make_shared<UIView>(CGRectMake(0, 8, w, 57));
    cancelButtonViewPadding_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
    bottomMarginView_->addSubview(cancelButtonViewPadding_);
    cancelButton_ = UIButton::buttonWithType(UIButtonTypeSystem);
    cancelButton_->setFrame(CGRectMake(0, 0, w, 57));
    cancelButton_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
    cancelButton_->setTitle("Cancel", UIControlStateNormal);
    cancelButton_->setTitleFont(UIFont::boldSystemFontOfSize(20));
    cancelButton_->addTarget(
        this, [this](UIControl*) { tapCancel(); }, UIControlEventTouchUpInside);
    cancelButtonViewPadding_->addSubview(cancelButton_);
}

void MQActionSheetViewController::viewDidLoad() {
    UIViewController::viewDidLoad();
    if (isPad()) {
        // A tap outside closes a popover, so Cancel is hidden and the bottom margin shrinks from
        // 65 to 20. The card starts at 154 - 65 = 89 until sections arrive. This branch returns
        // before the keyboard observers are registered, so the handlers below serve the phone
        // layout.
        cancelButton_->setHidden(true);
        cancelButtonViewPadding_->setHidden(true);
        bottomMargin_ = 20;
        CGRect card = backingView_->frame();
        double w = card.size.width, h = card.size.height - 65;
        view()->setFrame(CGRectMake(0, 0, w, h));
        backingView_->setFrame(CGRectMake(0, 0, w, h));
        backingView_->setBackgroundColor(UIColor::blackColor());
        backingView_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
        firstLevelToolbar_->setTranslucent(false);
        return;
    }
    CGRect screen = UIScreen::mainScreen()->bounds();
    view()->setFrame(CGRectMake(0, 0, screen.size.width, screen.size.height));
    CGRect card = backingView_->frame();
    backingView_->setFrame(
        CGRectMake(card.origin.x + edgeInset_, card.origin.y, screen.size.width - 2 * edgeInset_, 89));
    bottomMargin_ = 65;
    // The sections start under the toolbar whatever the card's first height.
    CGRect cardNow = backingView_->frame();
    // At the starting height of 89 the room left for sections is 89 - 44 - 65 = -20, which the
    // clamp turns into 0.
    parentGroupView_->setFrame(
        CGRectMake(0, 44, cardNow.size.width, std::max(0.0, cardNow.size.height - 44 - double(bottomMargin_))));
    bottomMarginView_->setFrame(
        CGRectMake(0, cardNow.size.height - double(bottomMargin_), cardNow.size.width, double(bottomMargin_)));
    // The centre receives a weak pointer and the handlers capture a bare this, so registering them
    // does not make them owners of the sheet.
    std::weak_ptr<UIViewController> weak = sharedController();
    auto& center = NSNotificationCenter::defaultCenter();
    center.addObserver(weak, UIKeyboardWillShowNotification, nullptr,
                       [this](const NSNotification& n) { keyboardWillShow(n); });
    center.addObserver(weak, UIKeyboardWillHideNotification, nullptr,
                       [this](const NSNotification& n) { keyboardWillHide(n); });
}

// A section's own origin.y counts as the gap above it, measured from the truncated lower edge of
// the section before. If the last one sits at 10 with height 44.5, its edge of 54.5 becomes 54,
// and a new section with origin.y 8 lands at 62. A null section is ignored.
void MQActionSheetViewController::appendSection(const std::shared_ptr<MQActionSheetSection>& section) {
    if (!section) return;
    view();  // the interface is loaded before sections go in
    double y = 0;
    if (!groupings_.empty()) {
        CGRect last = groupings_.back()->frame();
        y = std::trunc(last.origin.y + last.size.height);
    }
    CGRect f = section->frame();
    section->setFrame(CGRectMake(0, y + f.origin.y, view()->bounds().size.width, f.size.height));
    parentGroupView_->addSubview(section);
    groupings_.push_back(section);
    updateSizeBasedOnContent();
}

// Only the last section is measured, so groupings_ must stay in top-to-bottom order. A lone
// section gets its top gap repeated below it: on a phone, at y 10 with height 100, the card
// becomes 44 + 10 + 100 + 65 + 10 = 229. Without sections nothing changes, and backingViewFrame_,
// the source of the popover's size, is not filled.
void MQActionSheetViewController::updateSizeBasedOnContent() {
    if (groupings_.empty()) return;
    CGRect previous = backingView_->frame();
    CGRect last = groupings_.back()->frame();
    double height = parentGroupView_->frame().origin.y + last.origin.y + last.size.height + double(bottomMargin_);
    if (groupings_.size() == 1) height += std::trunc(last.origin.y);
    // On a phone this top position is provisional, since showModalFromView sets the centre again.
    backingView_->setFrame(CGRectMake(previous.origin.x, edgeInset_, previous.size.width, height));
    backingViewFrame_ = backingView_->frame();
    NSLog("%s(%d): %s", "MQActionSheetViewController", __LINE__, NSStringFromCGRect(previous).c_str());
}

void MQActionSheetViewController::showModalFromView(const std::shared_ptr<UIView>& host) {
    cleanup();
    view();
    double H = UIScreen::mainScreen()->bounds().size.height;
    double s = 0;
    UIWindow* window = mqsheets::applicationWindow();
    if (!isPad() && window && window->rootViewController())
        s = window->rootViewController()->view()->safeAreaInsets().bottom;
    CGSize size = backingView_->frame().size;
    // This centre puts the card's top edge exactly on the screen's lower edge, so the slide starts
    // out of sight.
    backingView_->setCenter(CGPointMake(edgeInset_ + size.width / 2, H + size.height / 2));
    hostView_ = host;
    // The sheet's view goes into the window and not into the host, so switching the host off does
    // not block the sheet itself.
    if (hostView_) hostView_->setUserInteractionEnabled(false);
    view()->setBackgroundColor(UIColor::colorWithWhite(0, 0));
    if (window) window->addSubview(view());
    double inset = edgeInset_;
    auto card = backingView_;
    auto root = view();
    double alpha = backgroundCoverAlpha_;
    UIView::animateWithDuration(0.25, [=] {
        // The card comes to rest above the safe area and the inset. With H 800, height 229, s 34
        // and inset 8 the centre is 643.5, which puts the lower edge at 758.
        card->setCenter(CGPointMake(inset + size.width / 2, H - size.height / 2 - s - inset));
        root->setBackgroundColor(UIColor::colorWithWhite(0, alpha));
    });
}

// Runs showModalFromView backwards. The host takes touches again at once, before the card has
// left, and the completion is called after the view is out of the window. keep holds the
// controller until then, as the caller may drop its last reference meanwhile. The delegate is not
// told here; dismiss does that.
void MQActionSheetViewController::dismissModalWithCompletion(std::function<void()> completion) {
    if (hostView_) hostView_->setUserInteractionEnabled(true);
    double H = UIScreen::mainScreen()->bounds().size.height;
    CGSize size = backingView_->frame().size;
    double inset = edgeInset_;
    auto card = backingView_;
    auto root = view();
    auto keep = sharedController();
    UIView::animateWithDuration(
        0.25,
        [=] {
            card->setCenter(CGPointMake(inset + size.width / 2, H + size.height / 2));
            root->setBackgroundColor(UIColor::colorWithWhite(0, 0));
        },
        [root, completion, keep](bool) {
            root->removeFromSuperview();
            if (completion) completion();
        });
}

void MQActionSheetViewController::showFromBarButtonItem(const std::shared_ptr<UIBarButtonItem>& item,
                                                        UIViewController* host) {
    if (isPad()) {
        showPopoverFromBarButtonItem(item);
    } else if (host) {
        showModalFromView(host->view());
        // The slide has only been started at this point, so viewDidAppear does not mean that the
        // card has arrived.
        viewWillAppear(true);
        viewDidAppear(true);
    }
}

// Works as a toggle: a call while the popover is visible closes it and returns false, otherwise a
// new one is presented and the result is true. The sizes come from backingViewFrame_, so sections
// must have been appended before.
bool MQActionSheetViewController::showPopoverFromBarButtonItem(const std::shared_ptr<UIBarButtonItem>& item) {
    if (isPopoverShowing()) {
        dismiss();
        return false;
    }
    cleanup();
    view();
    setPreferredContentSize(backingViewFrame_.size);
    popover_ = UIPopoverController::initWithContentViewController(sharedController());
    popover_->setDelegate(std::dynamic_pointer_cast<UIPopoverControllerDelegate>(sharedController()));
    popover_->setPopoverContentSize(backingViewFrame_.size);
    popover_->setBackgroundColor(bottomMarginView_->backgroundColor());
    fromButton_ = item;
    popover_->presentPopoverFromBarButtonItem(item, UIPopoverArrowDirectionAny, true);
    return true;
}

// popover_ stays set after the user closes the popover, so a non-null pointer alone does not mean
// it is on screen.
bool MQActionSheetViewController::isPopoverShowing() const { return popover_ && popover_->isPopoverVisible(); }

void MQActionSheetViewController::cleanup() { popover_.reset(); }

void MQActionSheetViewController::setCancelButtonName(const std::string& text) {
    // The button is created in loadView; without this call cancelButton_ could still be null.
    view();
    cancelButton_->setTitle(text, UIControlStateNormal);
}

void MQActionSheetViewController::tellDismissed() {
    auto d = delegate();
    if (d && d->respondsToActionSheetDidDismiss()) d->actionSheetDidDismiss(this);
}

// keep holds the sheet through the delegate call, in which the owner may let go of it. UIKit
// reports popoverControllerDidDismissPopover for a closing by the user and not for one made in
// code, so the delegate is told here. On a phone that happens while the card is still sliding out.
void MQActionSheetViewController::dismiss() {
    auto keep = sharedController();
    if (isPad()) {
        if (popover_) popover_->dismissPopoverAnimated(true);
    } else {
        dismissModal();
    }
    tellDismissed();
}

void MQActionSheetViewController::tapCancel() { dismiss(); }

// The delegate can veto by returning false, which leaves the sheet open. With no delegate, or one
// that does not respond to the confirmation, the sheet closes.
void MQActionSheetViewController::tapConfirm() {
    auto d = delegate();
    if (d && d->respondsToActionSheetDidConfirm() && !d->actionSheetDidConfirm(this)) return;
    dismiss();
}

void MQActionSheetViewController::popoverControllerDidDismissPopover(UIPopoverController*) { tellDismissed(); }

// Searches depth first below the given view and does not test that view itself. The result is a
// bare pointer owned by the view tree, so it must not be stored.
UIView* MQActionSheetViewController::findFirstResponderView(UIView* view) {
    if (!view) return nullptr;
    for (auto& sub : view->subviews()) {
        if (sub->isFirstResponder()) return sub.get();
        if (auto* found = findFirstResponderView(sub.get())) return found;
    }
    return nullptr;
}

void MQActionSheetViewController::keyboardWillShow(const NSNotification& note) {
    CGRect K = view()->convertRectFromView(CGRectFromString(note.userInfo[UIKeyboardFrameEndUserInfoKey].stringValue()),
                                           nullptr);
    double duration = note.userInfo[UIKeyboardAnimationDurationUserInfoKey].doubleValue();
    auto curve = UIViewAnimationOptions(note.userInfo[UIKeyboardAnimationCurveUserInfoKey].integerValue());
    UIView* responder = findFirstResponderView(backingView_.get());
    CGRect R = responder ? responder->convertRectToView(responder->bounds(), view().get()) : CGRectZero;
    auto card = backingView_;
    auto root = view();
    double margin = double(bottomMargin_);
    UIView::animateWithDuration(duration, 0, curve, [=] {
        CGRect panel = card->frame();
        if (responder) {
            CGRect status = UIApplication::sharedApplication()->statusBarFrame();
            double t = status.size.height;
            // Tries the card with its top just under the status bar. If the card's top is at 450
            // and the status bar is 20 high, a field at 500 would move up by 430 to 70. If it then
            // clears the keyboard, that position is taken.
            CGRect moved = CGRectOffset(R, 0, -(panel.origin.y - t));
            if (!CGRectIntersectsRect(moved, K)) {
                card->setCenter(CGPointMake(card->center().x, t + panel.size.height / 2));
                return;
            }
        }
        // Otherwise the card stands on the keyboard with its bottom margin hidden behind it. For a
        // view 800 high, a card of 300, a keyboard of 260 and a margin of 65, the centre is 455
        // and the lower edge 605, 65 below the keyboard's top at 540.
        card->setCenter(CGPointMake(card->center().x,
                                    CGRectGetMaxY(root->bounds()) - panel.size.height / 2 - K.size.height + margin));
    });
}

void MQActionSheetViewController::keyboardWillHide(const NSNotification& note) {
    double duration = note.userInfo[UIKeyboardAnimationDurationUserInfoKey].doubleValue();
    auto curve = UIViewAnimationOptions(note.userInfo[UIKeyboardAnimationCurveUserInfoKey].integerValue());
    auto card = backingView_;
    auto root = view();
    UIView::animateWithDuration(duration, 0, curve, [=] {
        // Sets the card's lower edge on the view's lower edge and leaves its horizontal place
        // alone.
        card->setCenter(CGPointMake(card->center().x, CGRectGetMaxY(root->bounds()) - card->frame().size.height / 2));
    });
}
