/*
 * Shows and closes tool panels as a chain. Each panel points weakly to the child it shows, and the
 * child holds its presenter strongly through owner. show moves the child to its start state and
 * fades it in; dismiss runs the fade back on the presenter, so a child closing itself goes through
 * its owner. show turns touches off in the presenter's view, and the end of dismiss turns them on
 * again.
 */
#include "MQEditorPanel.h"

#include <QuartzCore/CATransaction.h>
#include <UIKit/NSLayoutConstraint.h>
#include <UIKit/UIDevice.h>
#include <UIKit/UIView.h>

#include <algorithm>
#include <cmath>

MQEditorPanel::MQEditorPanel() = default;

MQEditorPanel::MQEditorPanel(const std::string& nibName) : UIViewController(nibName) {}

bool MQEditorPanel::needsShortControls() { return UIScreen::mainScreen()->bounds().size.height < 750; }

void MQEditorPanel::viewDidLoad() {
    UIViewController::viewDidLoad();
    view()->layer()->setCornerRadius(9.5);
    view()->layer()->setCornerCurve(kCACornerCurveContinuous);
}

void MQEditorPanel::viewDidLayoutSubviews() {
    UIViewController::viewDidLayoutSubviews();
    // The outlets may be null. On taller screens the margins keep the constants they already have.
    if (widthConstraint) widthConstraint->setConstant(idealWidth());
    if (needsShortControls()) {
        if (topMargin) topMargin->setConstant(15);
        if (bottomMargin) bottomMargin->setConstant(15);
    }
}

// For bounds of 400 by 300 at origin zero this is (200, 150). show and dismiss use it as a layer
// position, which is measured in the superview's coordinates.
CGPoint MQEditorPanel::center() {
    const CGRect b = view()->bounds();
    return CGPointMake((b.origin.x + b.size.width) * 0.5, (b.origin.y + b.size.height) * 0.5);
}

// Taking the shorter side gives the same width in both orientations: a 768 by 1024 iPad gives 768
// * 0.9 = 691.2, rounded to 691.
CGFloat MQEditorPanel::idealWidth() {
    const CGSize s = UIScreen::mainScreen()->bounds().size;
    const CGFloat shorter = std::min(s.width, s.height);
    const CGFloat factor = UIDevice::currentDevice()->userInterfaceIdiom() == UIUserInterfaceIdiomPad ? 0.9 : 1.0;
    return std::round(shorter * factor);
}

// Empty hooks for subclasses; didShow and didDismiss run when the fades end, just before the
// delegate hears of it.
void MQEditorPanel::didTapButton(UIButton*) {}
void MQEditorPanel::didShow() {}
void MQEditorPanel::didDismiss() {}
void MQEditorPanel::updateViewToModel() {}
void MQEditorPanel::updateModelToView() {}

void MQEditorPanel::push(const std::shared_ptr<MQEditorPanel>& panel, bool slide) { show(panel, slide, true); }

void MQEditorPanel::show(const std::shared_ptr<MQEditorPanel>& panel, bool slide, bool stack) {
    if (!panel) return;
    auto current = currentEditorPanel();
    if (current == panel) return;
    if (current) {
        if (stack) {
            // Each panel passes the request to its own child until one has none: with B open on A,
            // pushing C on A makes B show it, so C's owner is B.
            current->show(panel, slide, true);
            return;
        }
        // Must come before the new child is recorded, because dismiss clears currentEditorPanel_.
        dismiss(current, currentEditorPanelDidSlide);
    }
    currentEditorPanel_ = panel;
    currentEditorPanelDidSlide = slide;
    const CGPoint rest = panel->center();
    auto childView = panel->view();
    childView->layer()->setPosition(slide ? CGPointMake(rest.x, rest.y + 100) : rest);
    auto ownView = view();
    ownView->setUserInteractionEnabled(false);
    childView->setUserInteractionEnabled(false);
    childView->setAlpha(0);
    childView->setHidden(false);
    // sharedPanel needs this panel to be owned by a shared_ptr already.
    panel->owner = sharedPanel();
    std::weak_ptr<MQEditorPanel> weakSelf = sharedPanel();
    UIView::animateWithDuration(
        defaultTransitionSpeed, 0, UIViewAnimationOptions(0),
        [ownView, childView, slide, rest] {
            ownView->setAlpha(slide ? 0 : 1);
            childView->setAlpha(1);
            childView->layer()->setPosition(rest);
        },
        [weakSelf, panel](bool) {
            panel->view()->setUserInteractionEnabled(true);
            panel->didShow();
            if (auto self = weakSelf.lock())
                if (auto d = self->delegate()) d->editorPanelDidShow(panel.get());
        });
    if (auto d = delegate()) d->editorPanelWillShow(panel.get());
}

void MQEditorPanel::dismiss(const std::shared_ptr<MQEditorPanel>& panel, bool slide) {
    if (!panel) return;
    const CGPoint rest = panel->center();
    currentEditorPanel_.reset();
    auto ownView = view();
    auto childView = panel->view();
    ownView->setUserInteractionEnabled(false);
    // The start state of the fade: after a slide the presenter begins hidden and fades in,
    // otherwise it stays opaque throughout.
    ownView->setAlpha(slide ? 0 : 1);
    childView->setUserInteractionEnabled(false);
    std::weak_ptr<MQEditorPanel> weakSelf = sharedPanel();
    UIView::animateWithDuration(
        defaultTransitionSpeed, 0, UIViewAnimationOptions(0),
        [ownView, childView, slide, rest] {
            ownView->setAlpha(1);
            childView->setAlpha(0);
            childView->layer()->setPosition(slide ? CGPointMake(rest.x, rest.y + 100) : rest);
        },
        [weakSelf, panel, ownView, childView](bool) {
            ownView->setUserInteractionEnabled(true);
            childView->setHidden(true);
            panel->didDismiss();
            // Locked before the owner is reset, since that reference may be the last one keeping
            // the presenter alive.
            auto self = weakSelf.lock();
            panel->owner.reset();
            if (self)
                if (auto d = self->delegate()) d->editorPanelDidDismiss(panel.get());
        });
    if (auto d = delegate()) d->editorPanelWillDismiss(panel.get());
}

// Closes from the deepest panel upwards: each child first closes its own child, then asks its
// owner to dismiss it. A panel without an owner closes only its children.
void MQEditorPanel::dismiss(bool slide) {
    if (auto child = currentEditorPanel()) {
        CATransaction::begin();
        CATransaction::setDisableActions(true);
        child->dismiss(false);
        CATransaction::commit();
    }
    if (owner) owner->dismiss(sharedPanel(), slide);
}

// Unlike dismiss(slide), leaves this panel's own child as it is.
void MQEditorPanel::pop(bool slide) {
    if (owner) owner->dismiss(sharedPanel(), slide);
}
