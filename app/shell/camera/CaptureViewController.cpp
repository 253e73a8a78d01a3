/*
 * Turns swipes and title taps into one index change: changeActiveMenuItem moves the marker,
 * switches the panel page, updates the about button, tells the delegate and stores the index. The
 * menu model and the panel child must exist before the view loads, because loadView reads the
 * titles and viewDidLoad picks up the child. Panel and delegate are held weakly, so they are
 * locked at each use and skipped once gone. Changes to the share button, thumbnail and saving
 * count are queued on the main queue, so shareButtonIsBusy and savingCountText see them only after
 * the queued block has run.
 */
#include "CaptureViewController.h"

#include "MQStringUtilities.h"
#include "MQLineoGlobals.h"
#include "PanelsViewController.h"
#include "StyleLabel.h"

#include <Dispatch/Dispatch.h>
#include <Foundation/NSLog.h>
#include <Foundation/NSString.h>
#include <QuartzCore/CALayer.h>
#include <UIKit/NSAttributedString.h>
#include <UIKit/NSLayoutConstraint.h>
#include <UIKit/UIButton.h>
#include <UIKit/UIColor.h>
#include <UIKit/UIDevice.h>
#include <UIKit/UIFont.h>
#include <UIKit/UIGestureRecognizer.h>
#include <UIKit/UIImage.h>
#include <UIKit/UIImageView.h>
#include <UIKit/UILabel.h>
#include <UIKit/UIActivityIndicatorView.h>
#include <UIKit/UIProgressView.h>

namespace {

constexpr CGFloat kMenuBarHeight = 40;

// Ties a to b with multiplier 1, so the constant is a signed offset in points: -8 on two trailing
// edges puts a's edge 8 pt inside b's.
NSLayoutConstraintRef constrain(const std::shared_ptr<UIView>& a, NSLayoutAttribute attrA,
                                const std::shared_ptr<UIView>& b, NSLayoutAttribute attrB, CGFloat constant = 0) {
    return NSLayoutConstraint::constraintWithItem(a, attrA, NSLayoutRelationEqual, b, attrB, 1, constant);
}

}  // namespace

// The order matters: awakeFromNib creates the model that loadView indexes, and the panels are
// added as a child before the view is first asked for. The child list keeps the panels alive after
// this returns, since menuPanelsVC_ is only a weak pointer.
std::shared_ptr<CaptureViewController> CaptureViewController::make() {
    auto menu = std::make_shared<CaptureViewController>();
    menu->awakeFromNib();
    auto panels = PanelsViewController::make();
    menu->addChildViewController(panels);
    return menu;
}

// Needs the controller to be owned by a shared_ptr already, as make() arranges; shared_from_this
// cannot work inside the constructor.
std::weak_ptr<CaptureViewController> CaptureViewController::weakSelf() {
    return std::static_pointer_cast<CaptureViewController>(shared_from_this());
}

void CaptureViewController::awakeFromNib() {
    UIViewController::awakeFromNib();
    menuModel_ = std::make_shared<MenuModel>();
}

// Needs menuModel_ with at least three titles. The frame is only a starting size; the constraints
// place the titles, the marker, the about button and the panel area relative to whatever size the
// root gets.
void CaptureViewController::loadView() {
    auto root = std::make_shared<UIView>(CGRectMake(0, 0, 375, 208));
    root->setBackgroundColor(UIColor::blackColor());
    setView(root);
    auto makeTitle = [&](const std::string& text) {
        auto label = std::make_shared<UILabel>(CGRectZero);
        label->setText(text);
        label->setTextColor(UIColor::whiteColor());
        label->setTextAlignment(NSTextAlignmentCenter);
        // A UILabel ignores touches by default, so without this the tap recognizers added in
        // viewDidLoad would never fire.
        label->setUserInteractionEnabled(true);
        label->setTranslatesAutoresizingMaskIntoConstraints(false);
        root->addSubview(label);
        return label;
    };
    captureLabel = makeTitle(menuModel_->menu[0]);
    styleLabel = makeTitle(menuModel_->menu[1]);
    libraryLabel = makeTitle(menuModel_->menu[2]);
    arrow = std::make_shared<UIImageView>(UIImage::imageNamed("Menu Triangle"));
    arrow->setTranslatesAutoresizingMaskIntoConstraints(false);
    root->addSubview(arrow);
    aboutButton = std::make_shared<UIButton>(CGRectZero);
    aboutButton->setImage(UIImage::imageNamed("About Icon"), UIControlStateNormal);
    aboutButton->setTranslatesAutoresizingMaskIntoConstraints(false);
    // Starts both hidden and fully transparent, the state from which showAboutButton fades it in.
    // The first page, capture, has no about button.
    aboutButton->setHidden(true);
    aboutButton->setAlpha(0);
    root->addSubview(aboutButton);
    captureView = std::make_shared<UIView>(CGRectZero);
    captureView->setTranslatesAutoresizingMaskIntoConstraints(false);
    root->addSubview(captureView);
    menuScrollView = MQSnappingScrollView::make(CGRectMake(0, 0, 375, kMenuBarHeight));
    menuScrollView->setHidden(true);
    root->addSubview(menuScrollView);

    // These four constraints are kept in members because viewDidLoad spreads the titles for the
    // screen size and animateTriangleSelectorTo later moves the marker by changing its constant.
    captureCenterX = constrain(captureLabel, NSLayoutAttributeCenterX, root, NSLayoutAttributeCenterX, -80);
    styleCenterX = constrain(styleLabel, NSLayoutAttributeCenterX, root, NSLayoutAttributeCenterX, 0);
    libraryCenterX = constrain(libraryLabel, NSLayoutAttributeCenterX, root, NSLayoutAttributeCenterX, 80);
    triangleArrowCenterX = constrain(arrow, NSLayoutAttributeCenterX, root, NSLayoutAttributeCenterX, -80);
    std::vector<NSLayoutConstraintRef> cs{captureCenterX, styleCenterX, libraryCenterX, triangleArrowCenterX,
                                          constrain(arrow, NSLayoutAttributeTop, root, NSLayoutAttributeTop, 30)};
    for (auto& label : {captureLabel, styleLabel, libraryLabel}) {
        // Puts the title centres at 40 / 2 - 2 = 18 pt from the top. The two constraints that
        // follow have no second item, so their constants are plain sizes: 100 by 24 pt.
        cs.push_back(constrain(label, NSLayoutAttributeCenterY, root, NSLayoutAttributeTop, kMenuBarHeight / 2 - 2));
        cs.push_back(NSLayoutConstraint::constraintWithItem(label, NSLayoutAttributeWidth, NSLayoutRelationEqual,
                                                            nullptr, NSLayoutAttributeNotAnAttribute, 1, 100));
        cs.push_back(NSLayoutConstraint::constraintWithItem(label, NSLayoutAttributeHeight, NSLayoutRelationEqual,
                                                            nullptr, NSLayoutAttributeNotAnAttribute, 1, 24));
    }
    cs.push_back(constrain(aboutButton, NSLayoutAttributeTrailing, root, NSLayoutAttributeTrailing, -8));
    cs.push_back(constrain(aboutButton, NSLayoutAttributeCenterY, root, NSLayoutAttributeTop, kMenuBarHeight / 2 - 2));
    cs.push_back(NSLayoutConstraint::constraintWithItem(aboutButton, NSLayoutAttributeWidth, NSLayoutRelationEqual,
                                                        nullptr, NSLayoutAttributeNotAnAttribute, 1, 36));
    cs.push_back(NSLayoutConstraint::constraintWithItem(aboutButton, NSLayoutAttributeHeight, NSLayoutRelationEqual,
                                                        nullptr, NSLayoutAttributeNotAnAttribute, 1, 36));
    // The panel area starts under the 40 pt menu bar and is pinned to the root's other three
    // edges, so it takes all the remaining height: 168 pt of the initial 208.
    cs.push_back(constrain(captureView, NSLayoutAttributeTop, root, NSLayoutAttributeTop, kMenuBarHeight));
    for (auto attr : {NSLayoutAttributeLeading, NSLayoutAttributeTrailing, NSLayoutAttributeBottom})
        cs.push_back(constrain(captureView, attr, root, attr));
    NSLayoutConstraint::activateConstraints(cs);
}

void CaptureViewController::viewDidLoad() {
    UIViewController::viewDidLoad();
    if (!childViewControllers().empty())
        menuPanelsVC_ = std::dynamic_pointer_cast<PanelsViewController>(childViewControllers().front());
    // The panel's view is sized by its autoresizing mask rather than by constraints, so it follows
    // captureView when layout gives that its real size. didMoveToParentViewController completes
    // the containment begun by addChildViewController in make().
    if (auto panels = menuPanelsVC()) {
        auto pv = panels->view();
        pv->setFrame(captureView->bounds());
        pv->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
        captureView->addSubview(pv);
        panels->didMoveToParentViewController(this);
    }
    const bool plus = UIDevice::currentDevice()->userInterfaceIdiom() == UIUserInterfaceIdiomPhone &&
                      UIScreen::mainScreen()->bounds().size.height == MQLineoGlobals::kLargePhoneScreenHeight;
    const CGFloat h = view()->bounds().size.height;
    // Distance of the outer titles from the centre, and the caption size. On the large phone the
    // titles sit at -100, 0 and 100 with 14 pt text.
    CGFloat offset = 80, size = 12;
    if (plus)
        offset = 100, size = 14;
    else if (h == MQLineoGlobals::kStandardPhoneScreenHeight)
        offset = 90;
    captureCenterX->setConstant(-offset);
    styleCenterX->setConstant(0);
    libraryCenterX->setConstant(offset);
    for (auto& label : {captureLabel, styleLabel, libraryLabel}) {
        // Kerned, upper-cased captions in the bold face.
        label->setFont(UIFont::fontWithName("JosefinSans-Bold", size));
        updateAttributedText(*label, [](NSMutableAttributedString& text) {
            MQStringUtilities::applyAppropriateKerningToString(text);
            MQStringUtilities::uppercaseAttributedText(text);
        });
    }
    // The handlers below are kept by objects that this controller owns, so capturing it strongly
    // would form a cycle and it would never be freed.
    auto weak = weakSelf();
    auto left = std::make_shared<UISwipeGestureRecognizer>([weak](UIGestureRecognizer*) {
        if (auto m = weak.lock()) m->swipeLeft();
    });
    left->setDirection(UISwipeGestureRecognizerDirectionLeft);
    view()->addGestureRecognizer(left);
    auto right = std::make_shared<UISwipeGestureRecognizer>([weak](UIGestureRecognizer*) {
        if (auto m = weak.lock()) m->swipeRight();
    });
    right->setDirection(UISwipeGestureRecognizerDirectionRight);
    view()->addGestureRecognizer(right);
    auto tapTitle = [weak](const std::shared_ptr<UILabel>& label, long index) {
        label->addGestureRecognizer(std::make_shared<UITapGestureRecognizer>([weak, index](UIGestureRecognizer*) {
            if (auto m = weak.lock()) m->changeActiveMenuItem(index);
        }));
    };
    tapTitle(captureLabel, 0);
    tapTitle(styleLabel, 1);
    tapTitle(libraryLabel, 2);
    aboutButton->addTarget(
        this,
        [weak](UIControl*) {
            if (auto m = weak.lock()) m->showAbout();
        },
        UIControlEventTouchUpInside);
    // The marker was laid out for an offset of 80; with 100 it would otherwise stand 20 pt to the
    // right of the capture title.
    triangleArrowCenterX->setConstant(captureCenterX->constant());
}

// The delegate is usable only once the owner has set it, after make(), so the style label and the
// panel's delegate are fetched here. A delegate set while the view is on screen reaches the panel
// at the next appearance.
void CaptureViewController::viewWillAppear(bool animated) {
    UIViewController::viewWillAppear(animated);
    auto d = delegate();
    stylesLabel = d ? d->labelForStylesName() : nullptr;
    if (auto panels = menuPanelsVC()) panels->setDelegate(delegate_);
}

// Swiping left goes to the next title on the right. No check is needed at the ends, as
// changeActiveMenuItem drops an index out of range.
void CaptureViewController::swipeLeft() {
    LogDebug("Left");
    changeActiveMenuItem(menuModel_->activeMenuItem + 1);
}

void CaptureViewController::swipeRight() {
    LogDebug("Right");
    changeActiveMenuItem(menuModel_->activeMenuItem - 1);
}

void CaptureViewController::showAbout() {
    if (auto d = delegate()) d->didPressAboutButton();
}

// Any index other than 0 or 1 yields the library title, so callers that need a range check must
// make it first.
static std::shared_ptr<UILabel> titleFor(CaptureViewController& menu, long index) {
    return index == 0 ? menu.captureLabel : index == 1 ? menu.styleLabel : menu.libraryLabel;
}

// Ignores the active index too, so tapping the current title neither animates nor calls the
// delegate. The model is written last: a delegate that asks for currentPanelIndex() during
// didChangePanel still gets the previous page.
void CaptureViewController::changeActiveMenuItem(long index) {
    if (index < 0 || index > menuModel_->maxItemIndex || index == menuModel_->activeMenuItem) return;
    animateTriangleSelectorTo(titleFor(*this, index));
    if (auto panels = menuPanelsVC()) panels->selectMenuItemAtIndex(index, menuModel_->maxItemIndex);
    panelChangedToPanelWithIndex(index);
    menuModel_->activeMenuItem = index;
}

// Unlike changeActiveMenuItem, this neither checks the index nor tells the delegate nor touches
// the about button, and it applies even to the page already active. The caller must pass a valid
// index.
void CaptureViewController::selectPanelItemAtIndex(long index) {
    menuModel_->activeMenuItem = index;
    if (auto panels = menuPanelsVC()) panels->selectMenuItemAtIndex(index, menuModel_->maxItemIndex);
    animateTriangleSelectorTo(titleFor(*this, index));
}

// Also reached from the snapping scroll view's callback, which does not go through
// changeActiveMenuItem and so leaves activeMenuItem as it is. Pages 1 and 2 show the about button;
// page 0 fades it out, unless it is already hidden.
void CaptureViewController::panelChangedToPanelWithIndex(long index) {
    if (index == 1 || index == 2)
        showAboutButton();
    else if (!aboutButton->isHidden())
        hideAboutButton();
    if (auto d = delegate()) d->didChangePanel(index);
}

void CaptureViewController::animateTriangleSelectorTo(const std::shared_ptr<UILabel>& label) {
    if (!label) return;
    // The titles' offsets from the centre are their constraints' constants.
    const CGFloat target = label == captureLabel ? captureCenterX->constant()
                           : label == styleLabel ? styleCenterX->constant()
                                                 : libraryCenterX->constant();
    // Changing the constant alone moves nothing until the next layout pass. Forcing that pass
    // inside the animation block is what makes the marker slide.
    triangleArrowCenterX->setConstant(target);
    auto root = view();
    UIView::animateWithDuration(0.2, [root] { root->layoutIfNeeded(); });
}

// Unhides before the fade, because a hidden view shows no alpha animation. The button ends at an
// alpha of 0.2, not fully opaque.
void CaptureViewController::showAboutButton() {
    aboutButton->setHidden(false);
    auto button = aboutButton;
    UIView::animateWithDuration(0.2, [button] { button->setAlpha(0.2); });
}

// Hiding waits for the completion block; set at once, it would cut the fade off.
void CaptureViewController::hideAboutButton() {
    auto button = aboutButton;
    UIView::animateWithDuration(
        0.2, [button] { button->setAlpha(0); }, [button](bool) { button->setHidden(true); });
}

// The spinner's visibility is the only record of the busy state, so code that shows or hides
// shareActivity also changes this answer.
bool CaptureViewController::shareButtonIsBusy() const {
    auto panels = menuPanelsVC();
    return panels && panels->shareActivity && !panels->shareActivity->isHidden();
}

// Enabled shows the button at full alpha, with the spinner over it or not as busy says. Disabled
// and busy hides the button and leaves just the spinner; disabled and idle shows it dimmed at 0.4.
void CaptureViewController::setEnabledOfShareButton(bool enabled, bool busy, std::shared_ptr<UIImage> image) {
    auto weak = weakSelf();
    dispatch_async(dispatch_get_main_queue(), [weak, enabled, busy, image] {
        auto menu = weak.lock();
        auto panels = menu ? menu->menuPanelsVC() : nullptr;
        if (!panels) return;
        auto& button = panels->shareButton;
        button->setEnabled(enabled);
        if (enabled) {
            button->setAlpha(1);
            button->setHidden(false);
        } else {
            button->setHidden(true);
        }
        if (busy) {
            panels->shareActivity->setHidden(false);
            panels->shareActivity->startAnimating();
        } else {
            // Undoes the hiding done above for a disabled button: without the spinner there would
            // be nothing left in its place.
            if (!enabled) {
                button->setHidden(false);
                button->setAlpha(0.4);
            }
            panels->shareActivity->stopAnimating();
            panels->shareActivity->setHidden(true);
        }
        if (image) {
            panels->recentCaptureContainerView->setHidden(false);
            panels->recentCaptureImageView->setImage(image);
        }
    });
}

// The text is set even when the label is about to be hidden, so 0 writes "Saving 0 photos" and
// hides it; 1 has its own singular wording.
void CaptureViewController::setSavingCount(int photos) {
    auto weak = weakSelf();
    dispatch_async(dispatch_get_main_queue(), [weak, photos] {
        auto menu = weak.lock();
        auto panels = menu ? menu->menuPanelsVC() : nullptr;
        if (!panels || !panels->savingCount) return;
        panels->savingCount->setText(photos == 1 ? std::string("Saving 1 photo")
                                                 : "Saving " + std::to_string(photos) + " photos");
        panels->savingCount->setHidden(photos <= 0);
    });
}

// Tests the hidden flag first because a hidden label still holds its last text.
std::string CaptureViewController::savingCountText() const {
    auto panels = menuPanelsVC();
    if (!panels || !panels->savingCount || panels->savingCount->isHidden()) return "";
    return panels->savingCount->text();
}

// The main queue runs blocks in the order they were queued, so if a capture's thumbnail is queued
// after this one, the capture's image is what stays.
void CaptureViewController::showLibraryThumbnail(std::shared_ptr<UIImage> image) {
    auto weak = weakSelf();
    dispatch_async(dispatch_get_main_queue(), [weak, image] {
        auto menu = weak.lock();
        auto panels = menu ? menu->menuPanelsVC() : nullptr;
        if (!panels) return;
        panels->recentCaptureImageView->setImage(image);
        panels->recentCaptureContainerView->setHidden(image == nullptr);
    });
}

// Changes only the hidden flag. The alpha stays, so a button dimmed to 0.4 comes back dimmed, and
// the next setEnabledOfShareButton decides visibility anew.
void CaptureViewController::setVisibleOfShareButton(bool visible) {
    auto weak = weakSelf();
    dispatch_async(dispatch_get_main_queue(), [weak, visible] {
        auto menu = weak.lock();
        if (auto panels = menu ? menu->menuPanelsVC() : nullptr) panels->shareButton->setHidden(!visible);
    });
}

void CaptureViewController::centerScrollOfStyleViewAndSelectItemWithIndex(long index) {
    if (auto panels = menuPanelsVC()) panels->centerScrollOfStyleViewAndSelectItemWithIndex(index);
}

// Does nothing until viewWillAppear has fetched the label. A new name fades in over 0.2 s, stays
// for 0.4 s and fades out over 0.2 s, 0.8 s in all; the name already in the label is not flashed
// again.
void CaptureViewController::highlightStyleWithName(const std::string& name) {
    auto label = stylesLabel;
    if (!label) return;
    // The style badge keeps its names upper-cased and fits itself to each (its own setText).
    auto badge = std::dynamic_pointer_cast<StyleLabel>(label);
    // A badge holds "NOIR" after being given "Noir", so comparing the raw name would never match
    // and each call would flash it again.
    if (label->text() == (badge ? NSStringUppercase(name) : name)) return;
    label->layer()->removeAllAnimations();
    if (badge)
        badge->setText(name);
    else
        label->setText(name);
    UIView::animateWithDuration(
        0.2, 0, UIViewAnimationOptionBeginFromCurrentState, [label] { label->setAlpha(1); },
        [label](bool) {
            UIView::animateWithDuration(0.2, 0.4,
                                        UIViewAnimationOptionBeginFromCurrentState | UIViewAnimationOptionCurveLinear,
                                        [label] { label->setAlpha(0); });
        });
}

// Builds new labels on every call without removing earlier ones. The current index is set last,
// when the items and their width are in place.
void CaptureViewController::configureCaptureTypesScroll() {
    for (auto& title : menuModel_->menu) {
        auto label = std::make_shared<UILabel>(CGRectMake(0, 0, menuModel_->buttonWidth, kMenuBarHeight));
        label->setText(title);
        menuScrollView->addItem(label);
    }
    menuScrollView->setItemWidth(menuModel_->buttonWidth);
    menuScrollView->setUseDecelaration(false);
    menuScrollView->setCurrentIndex(menuModel_->activeMenuItem);
}

// A relative move: from index 1, an offset of -1 asks for index 0. The range is not checked here.
void CaptureViewController::scrollToMenuItemWithChangedIndexBy(long offset) {
    menuScrollView->snapToNextIndex(menuScrollView->currentIndex() + offset);
}
