/*
 * Runs a controller's life: it loads the view on demand, moves through the appearance states,
 * contains children, and presents and dismisses other controllers in the window. Presenting and
 * dismissing each start an appearance transition and leave its end to a finishing block, run at
 * once or after the animation. For a sheet, two static maps keyed by controller remember the
 * dimming view and the look of the screen behind until dismissal undoes both. The presentation
 * controllers compute the frames that presenting and the sheet's drag handler use. Parent,
 * presenter and view-to-controller links are plain pointers, cleared on removal or destruction.
 */
#include <UIKit/UIViewController.h>
#include <QuartzCore/CALayer.h>
#include <UIKit/UIColor.h>
#include <UIKit/UIDevice.h>
#include <UIKit/UIGestureRecognizer.h>
#include <UIKit/UINavigationController.h>
#include <UIKit/UINib.h>
#include <UIKit/UIStoryboard.h>
#include <UIKit/UIWindow.h>

#include "KitBridge.h"
#include "KitEngine.h"

#include <Foundation/NSException.h>
#include <Foundation/NSLog.h>

#include <algorithm>
#include <cstdlib>
#include <cxxabi.h>
#include <map>
#include <typeinfo>

UIViewController::UIViewController() = default;
UIViewController::UIViewController(const std::string& nibName) : nibName_(nibName) {}

UIViewController::~UIViewController() {
    // The view, the children and the presented controller may outlive this one, so their pointers
    // back are cleared. A view that another controller has since taken over is left alone.
    if (view_ && view_->viewController() == this) view_->setViewController(nullptr);
    for (auto& c : children_) c->setParentInternal(nullptr);
    if (presented_) presented_->setPresenting(nullptr);
}

const std::shared_ptr<UIView>& UIViewController::view() {
    // The flag stops a loadView that calls view() from starting over; that inner call gets
    // whatever view_ holds, possibly null. viewDidLoad runs after the flag is cleared and may use
    // view() freely.
    if (!view_ && !loadingView_) {
        loadingView_ = true;
        loadView();
        // An overridden loadView may set no view, in which case an empty one the size of the
        // screen is used.
        if (!view_) setView(std::make_shared<UIView>(UIScreen::mainScreen()->bounds()));
        loadingView_ = false;
        viewDidLoad();
    }
    return view_;
}

namespace {
UIEdgeInsets addInsets(UIEdgeInsets a, UIEdgeInsets b) {
    return {a.top + b.top, a.left + b.left, a.bottom + b.bottom, a.right + b.right};
}
}  // namespace

void UIViewController::setView(std::shared_ptr<UIView> v) {
    // The old view is released only if it still names this controller.
    if (view_ && view_->viewController() == this) view_->setViewController(nullptr);
    view_ = std::move(v);
    if (view_) {
        view_->setViewController(this);
        // A view set later must still receive insets that were given before it existed; the
        // controller's own and its container's are added together.
        view_->setLocalSafeAreaInsets(addInsets(additionalSafeArea_, containerSafeArea_));
    }
}

void UIViewController::loadView() {
    if (!nibName_.empty()) {
        if (auto nib = UINib::nibWithNibName(nibName_)) {
            auto objects = nib->instantiateWithOwner(this);
            // Instantiating the nib with this owner may already have set the view. If not, the
            // first view among its objects is taken.
            if (!view_)
                for (auto& o : objects)
                    if (auto v = std::dynamic_pointer_cast<UIView>(o)) {
                        setView(v);
                        break;
                    }
        } else {
            NSLog("UIViewController: no nib named %s; using an empty view", nibName_.c_str());
        }
    }
    // Reached without a nib name, when the nib was not found, or when it held no view.
    if (!view_) {
        auto v = std::make_shared<UIView>(UIScreen::mainScreen()->bounds());
        v->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
        setView(v);
    }
}

// First half of a transition, to be closed by endAppearanceTransition. A repeat in the same
// direction is ignored, so the "will" callbacks are not sent twice, while a change of direction
// midway is accepted.
void UIViewController::beginAppearanceTransition(bool appearing, bool animated) {
    if (appearing) {
        if (appearance_ == Appearance::Appeared || appearance_ == Appearance::Appearing) return;
        // Loads the view, so that viewDidLoad comes before viewWillAppear.
        view();
        appearance_ = Appearance::Appearing;
        viewWillAppear(animated);
    } else {
        if (appearance_ == Appearance::Disappeared || appearance_ == Appearance::Disappearing) return;
        appearance_ = Appearance::Disappearing;
        viewWillDisappear(animated);
    }
    // A copy is walked because callbacks may add or remove children. Children follow if their view
    // is loaded and lies inside this one; asking isViewLoaded first avoids loading a view for this
    // check.
    auto children = children_;
    for (auto& c : children)
        if (c->isViewLoaded() && c->view()->isDescendantOfView(view_.get()))
            c->beginAppearanceTransition(appearing, animated);
}

namespace {
/// How the log names a controller: its title, else its class.
std::string logName(const UIViewController& controller) {
    if (!controller.title().empty()) return controller.title();
    const char* mangled = typeid(controller).name();
    int status = 0;
    char* readable = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    // If demangling fails, the raw type name is used.
    std::string name = status == 0 && readable ? readable : mangled;
    std::free(readable);
    return name;
}
}  // namespace

void UIViewController::endAppearanceTransition() {
    bool animated = false;
    // Each screen, alert and sheet says when it has come fully into view and when it has gone (at the
    // info level): whoever drives the program from outside acts on what is shown, not after a guessed time.
    if (appearance_ == Appearance::Appearing) {
        appearance_ = Appearance::Appeared;
        // Layout is finished before viewDidAppear, which can then rely on the geometry.
        if (view_) view_->layoutIfNeeded();
        viewDidAppear(animated);
        if (logEnabled(LogLevel::Info)) LogInfo("Shown: %s", logName(*this).c_str());
    } else if (appearance_ == Appearance::Disappearing) {
        appearance_ = Appearance::Disappeared;
        viewDidDisappear(animated);
        if (logEnabled(LogLevel::Info)) LogInfo("Hidden: %s", logName(*this).c_str());
    } else {
        // With no transition open there is nothing to end, so a second call has no effect.
        return;
    }
    auto children = children_;
    // Children whose transition was never begun return at once through the same check.
    for (auto& c : children) c->endAppearanceTransition();
}

void UIViewController::viewDidMoveToWindow(bool inWindow) {
    if (inWindow) {
        // Covers a child whose view enters the window after its parent has appeared: both halves
        // run at once. While the parent is still appearing, its own transition takes the child
        // along.
        if (!isAppearingOrAppeared() && parent_ && parent_->isAppeared()) {
            beginAppearanceTransition(true, false);
            endAppearanceTransition();
        }
    } else if (appearance_ == Appearance::Appeared) {
        beginAppearanceTransition(false, false);
        endAppearanceTransition();
    }
}

void UIViewController::setTitle(const std::string& t) {
    title_ = t;
    // An item created later takes the title in navigationItem(), so nothing is lost when there is
    // none yet.
    if (navigationItem_) navigationItem_->setTitle(t);
}

std::shared_ptr<UINavigationItem> UIViewController::navigationItem() {
    if (!navigationItem_) navigationItem_ = std::make_shared<UINavigationItem>(title_);
    return navigationItem_;
}

void UIViewController::setOverrideUserInterfaceStyle(UIUserInterfaceStyle s) {
    auto previous = traitCollection();
    overrideStyle_ = s;
    if (view_) view_->setOverrideUserInterfaceStyle(view_->overrideUserInterfaceStyle());
    if (traitCollection() != previous) traitCollectionDidChange(previous);
}

UITraitCollection UIViewController::traitCollection() const {
    // Reading the traits does not load the view. Before it exists, just the device and this
    // controller's override count, not the parent's.
    if (view_) return view_->traitCollection();
    UITraitCollection t = kit::deviceTraits();
    if (overrideStyle_ != UIUserInterfaceStyleUnspecified) t.userInterfaceStyle = overrideStyle_;
    return t;
}

void UIViewController::setAdditionalSafeAreaInsets(UIEdgeInsets i) {
    additionalSafeArea_ = i;
    if (view_) view_->setLocalSafeAreaInsets(addInsets(additionalSafeArea_, containerSafeArea_));
    viewSafeAreaInsetsDidChange();
}

void UIViewController::setContainerSafeAreaInsets(UIEdgeInsets i) {
    // Equal insets return early, which spares the view and its subviews a needless layout.
    if (i == containerSafeArea_) return;
    containerSafeArea_ = i;
    if (view_) view_->setLocalSafeAreaInsets(addInsets(additionalSafeArea_, containerSafeArea_));
    viewSafeAreaInsetsDidChange();
}

// ---- containment ----

void UIViewController::addChildViewController(const std::shared_ptr<UIViewController>& child) {
    if (!child || child.get() == this) return;
    if (child->parent_ == this) return;
    // A child has one parent at a time, so it leaves the former one first.
    // didMoveToParentViewController is not called here and remains the caller's step once the
    // child's view is in place.
    if (child->parent_) child->removeFromParentViewController();
    child->willMoveToParentViewController(this);
    children_.push_back(child);
    child->parent_ = this;
}

void UIViewController::removeFromParentViewController() {
    if (!parent_) return;
    // The parent's list may hold the last reference, so this one keeps the controller alive to the
    // end of the method.
    auto keep = sharedController();
    auto& siblings = parent_->children_;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), keep), siblings.end());
    parent_ = nullptr;
    didMoveToParentViewController(nullptr);
}

UINavigationController* UIViewController::navigationController() const {
    // The search starts at the parent, so a navigation controller does not find itself.
    for (UIViewController* p = parent_; p; p = p->parent_)
        if (auto* nav = dynamic_cast<UINavigationController*>(p)) return nav;
    return nullptr;
}

UIResponder* UIViewController::nextResponder() const {
    // The chain goes on to the view's superview, then to the parent, and finally to the presenter.
    if (view_ && view_->superview()) return view_->superview();
    if (parent_) return parent_;
    return presenting_;
}

// ---- presentation ----

UIModalPresentationStyle UIViewController::effectivePresentationStyle() {
    // The style actually used, after adapting to the device; Automatic counts as a page sheet.
    UIModalPresentationStyle s = presentationStyle_;
    if (s == UIModalPresentationAutomatic) s = UIModalPresentationPageSheet;
    bool phone = UIDevice::profile().idiom == UIUserInterfaceIdiomPhone;
    if (phone && (s == UIModalPresentationPopover || s == UIModalPresentationFormSheet)) {
        auto pc = presentationController();
        UIModalPresentationStyle adapted = UIModalPresentationAutomatic;
        // The delegate's answer has three meanings: None keeps the style as declared, Automatic
        // leaves the choice to the defaults, and anything else is used as given. By default a
        // popover on a phone becomes full screen and a form sheet becomes a page sheet.
        if (auto d = pc->delegate())
            adapted = d->adaptivePresentationStyleForPresentationController(pc.get(), kit::deviceTraits());
        if (adapted == UIModalPresentationNone) return s;
        if (adapted != UIModalPresentationAutomatic) return adapted;
        return s == UIModalPresentationPopover ? UIModalPresentationFullScreen : UIModalPresentationPageSheet;
    }
    return s;
}

std::shared_ptr<UIPresentationController> UIViewController::presentationController() {
    // Created on first use and kept, so a delegate or detents set before presenting are still
    // there afterwards. The class follows the declared style, not the adapted one: a popover shown
    // full screen on a phone keeps its popover controller.
    if (!presentationController_) {
        auto s = presentationStyle_ == UIModalPresentationAutomatic ? UIModalPresentationPageSheet : presentationStyle_;
        if (s == UIModalPresentationPopover)
            presentationController_ = std::make_shared<UIPopoverPresentationController>(this);
        else if (s == UIModalPresentationPageSheet || s == UIModalPresentationFormSheet)
            presentationController_ = std::make_shared<UISheetPresentationController>(this);
        else
            presentationController_ = std::make_shared<UIPresentationController>(this);
    }
    return presentationController_;
}

std::shared_ptr<UIPopoverPresentationController> UIViewController::popoverPresentationController() {
    // Checked first, so that asking under another style does not create a presentation controller.
    if (presentationStyle_ != UIModalPresentationPopover) return nullptr;
    return std::dynamic_pointer_cast<UIPopoverPresentationController>(presentationController());
}

std::shared_ptr<UISheetPresentationController> UIViewController::sheetPresentationController() {
    auto s = presentationStyle_;
    if (s != UIModalPresentationPageSheet && s != UIModalPresentationFormSheet && s != UIModalPresentationAutomatic)
        return nullptr;
    return std::dynamic_pointer_cast<UISheetPresentationController>(presentationController());
}

namespace {
// These styles hide the presenter entirely, so it gets appearance callbacks too. Under the others
// it stays visible and gets none.
bool coversPresenter(UIModalPresentationStyle s) {
    return s == UIModalPresentationFullScreen || s == UIModalPresentationCurrentContext;
}

bool isSheet(UIModalPresentationStyle s) {
    return s == UIModalPresentationPageSheet || s == UIModalPresentationFormSheet;
}

// A sheet stands over a dimmed screen, with rounded top corners.
constexpr CGFloat kSheetDimming = 0.4, kSheetCornerRadius = 10;

// The dimming view behind each presented sheet, by its controller.
std::map<const UIViewController*, std::shared_ptr<UIView>>& sheetBackdrops() {
    // The key is a bare address, so an entry has to go before its controller does;
    // removeSheetBackdrop erases it at dismissal.
    static std::map<const UIViewController*, std::shared_ptr<UIView>> backdrops;
    return backdrops;
}

/// Dims the window under `sheet`'s view (already framed, not yet added) and rounds its top corners.
std::shared_ptr<UIView> addSheetBackdrop(const UIViewController* controller, UIView& sheet, UIWindow* window) {
    auto dim = std::make_shared<UIView>(window->bounds());
    dim->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    dim->setBackgroundColor(UIColor::blackColor());
    dim->setAlpha(kSheetDimming);  // and it takes the touches meant for the screen behind
    window->addSubview(dim);
    sheetBackdrops()[controller] = dim;
    sheet.layer()->setCornerRadius(kSheetCornerRadius);
    sheet.layer()->setCornerCurve(kCACornerCurveContinuous);
    // The bottom corners stay square because the sheet ends at the window's bottom edge. Masking
    // is what makes its content follow the rounding.
    sheet.layer()->setMaskedCorners(kCALayerMinXMinYCorner | kCALayerMaxXMinYCorner);
    sheet.layer()->setMasksToBounds(true);
    return dim;
}

std::shared_ptr<UIView> sheetBackdrop(const UIViewController* controller) {
    auto it = sheetBackdrops().find(controller);
    return it == sheetBackdrops().end() ? nullptr : it->second;
}

/// The sheet's grabber: a pill at the middle of its top edge, in a strip
/// that takes the drags. A drag moves the sheet's top edge; at the release
/// the sheet settles at the nearest detent (a quick flick goes to the next one
/// in its direction), or, dragged below half its smallest detent or flicked
/// down from it, is dismissed as a swipe dismisses it.
void addSheetGrabber(UIViewController* controller, UIView& sheet, UIWindow* window) {
    auto presentation = controller->sheetPresentationController();
    // Without detents there is nowhere to settle, so no grabber is shown.
    if (!presentation || !presentation->prefersGrabberVisible() || presentation->detents().empty()) return;
    constexpr CGFloat kStripWidth = 120, kStripHeight = 16;
    auto strip = std::make_shared<UIView>(
        CGRectMake((sheet.bounds().size.width - kStripWidth) / 2, 0, kStripWidth, kStripHeight));
    // Both margins are flexible, so the strip stays centred when the sheet's width changes.
    strip->setAutoresizingMask(UIViewAutoresizingFlexibleLeftMargin | UIViewAutoresizingFlexibleRightMargin);
    strip->setAccessibilityIdentifier("SheetGrabber");
    auto pill = std::make_shared<UIView>(CGRectMake((kStripWidth - 36) / 2, 5, 36, 5));
    pill->setBackgroundColor(UIColor::tertiaryLabelColor());
    pill->layer()->setCornerRadius(2.5);
    // Touches on the pill fall through to the strip, which carries the recognizer.
    pill->setUserInteractionEnabled(false);
    strip->addSubview(pill);
    // The sheet's view owns the strip and through it the recognizer and this block. A strong
    // reference to the controller would close a cycle and keep it all alive.
    std::weak_ptr<UIViewController> weakController = controller->sharedController();
    std::weak_ptr<UIWindow> weakWindow = std::static_pointer_cast<UIWindow>(window->sharedView());
    // Holds the sheet's top edge at the start of a drag between calls of the block.
    auto startTop = std::make_shared<CGFloat>(0);
    auto pan = std::make_shared<UIPanGestureRecognizer>([weakController, weakWindow, startTop](UIGestureRecognizer* g) {
        auto vc = weakController.lock();
        auto win = weakWindow.lock();
        auto* recogniser = static_cast<UIPanGestureRecognizer*>(g);
        if (!vc || !win || !vc->isViewLoaded()) return;
        auto presentation = vc->sheetPresentationController();
        if (!presentation) return;
        auto& v = vc->view();
        // The base class is named explicitly to get the full sheet area. The virtual call would
        // give the height of the selected detent, and a drag could then not go above it.
        const CGRect full = presentation->UIPresentationController::frameOfPresentedViewInContainerView(
            win->bounds(), win->safeAreaInsets());
        const CGFloat bottom = CGRectGetMaxY(full), maximum = full.size.height;
        switch (g->state()) {
        case UIGestureRecognizerStateBegan: *startTop = v->frame().origin.y; break;
        case UIGestureRecognizerStateChanged: {
            // The translation is counted from the start of the drag, so it is added to the
            // starting edge and not to the present one. With a start of 400, a drag of 50 and a
            // bottom at 844, the top is 450 and the height 394. The clamp keeps the sheet within
            // its full area.
            const CGFloat top = std::clamp(*startTop + recogniser->translationInView(nullptr).y, full.origin.y, bottom);
            v->setFrame(CGRectMake(v->frame().origin.x, top, v->frame().size.width, bottom - top));
            v->layoutIfNeeded();
            break;
        }
        case UIGestureRecognizerStateEnded:
        case UIGestureRecognizerStateCancelled: {
            const CGFloat height = v->frame().size.height;
            const CGFloat flick = recogniser->velocityInView(nullptr).y;
            std::vector<std::pair<CGFloat, std::string>> stops;
            for (auto& d : presentation->detents()) stops.emplace_back(d->resolvedHeight(maximum), d->identifier());
            // Ascending by height, so the first stop is the smallest and the flick searches can
            // stop at their first match.
            std::sort(stops.begin(), stops.end());
            const CGFloat smallest = stops.front().first;
            // With a smallest detent of 400, a release below a height of 200 dismisses, and so
            // does a downward flick faster than 800 at 400 or less. A cancelled drag does not
            // dismiss; it settles at a detent.
            if (g->state() == UIGestureRecognizerStateEnded &&
                (height < smallest * 0.5 || (flick > 800 && height <= smallest))) {
                presentation->dismissInteractively();
                return;
            }
            size_t best = 0;
            // The comparison is strict and runs upwards, so at equal distance the lower detent is
            // kept.
            for (size_t i = 1; i < stops.size(); ++i)
                if (std::abs(stops[i].first - height) < std::abs(stops[best].first - height)) best = i;
            // With stops 400 and 800, a height of 420 and a speed of -900, the sheet goes to 800
            // although 400 is nearer. The one-point margin keeps a sheet resting at a detent from
            // choosing that same detent; with none taller, the nearest one stands.
            if (flick < -800) {  // flicked up: the next taller detent
                for (size_t i = 0; i < stops.size(); ++i)
                    if (stops[i].first > height + 1) {
                        best = i;
                        break;
                    }
            } else if (flick > 800) {  // flicked down: the next lower one
                // Counting down with the test before the decrement visits index 0 and stops there,
                // without wrapping the unsigned index.
                for (size_t i = stops.size(); i-- > 0;)
                    if (stops[i].first < height - 1) {
                        best = i;
                        break;
                    }
            }
            // The selection is set first, because the frame computed next depends on it.
            presentation->setSelectedDetentIdentifier(stops[best].second);
            const CGRect target =
                presentation->frameOfPresentedViewInContainerView(win->bounds(), win->safeAreaInsets());
            std::weak_ptr<UIView> weakView = v;
            UIView::animateWithDuration(0.25, 0, UIViewAnimationOptionCurveEaseOut, [weakView, target] {
                if (auto view = weakView.lock()) {
                    view->setFrame(target);
                    view->layoutIfNeeded();
                }
            });
            break;
        }
        default: break;
        }
    });
    strip->addGestureRecognizer(pan);
    sheet.addSubview(strip);
}

// The screen behind a sheet on a phone steps back: a little smaller, its top lowered to the top safe-area
// edge, its corners rounded, standing on the window's black. What it was before, by the sheet's controller.
struct ScreenBehind {
    // Held weakly, so this note does not keep a removed screen alive.
    std::weak_ptr<UIView> view;
    CGFloat cornerRadius = 0;
    bool masksToBounds = false;
    std::string cornerCurve;
};

std::map<const UIViewController*, ScreenBehind>& screensBehind() {
    static std::map<const UIViewController*, ScreenBehind> behind;
    return behind;
}

constexpr CGFloat kBehindSideInset = 16;

/// The view in `window` that shows `presenter`'s screen: its view's ancestor directly under the window.
std::shared_ptr<UIView> screenBehind(UIViewController* presenter, UIWindow* window) {
    // Uses the view if it is loaded and loads nothing. The climb matters for contained
    // controllers, where the whole container has to step back and not just the inner view.
    UIView* v = presenter->viewIfLoaded().get();
    while (v && v->superview() && v->superview() != window) v = v->superview();
    if (!v || v->superview() != window) return nullptr;
    return v->sharedView();
}

CGAffineTransform steppedBackTransform(const UIView& behind, UIWindow& window) {
    const CGRect b = behind.bounds();
    // A view too narrow to lose both side insets, or without height, is left as it is.
    if (b.size.width <= 2 * kBehindSideInset || b.size.height <= 0) return CGAffineTransformIdentity;
    // A width of 390 gives 358 / 390, about 0.918. With height 844, frame top 0 and a safe top of
    // 47, scaling lowers the top by about 34.6, so ty is about 12.4.
    const CGFloat s = (b.size.width - 2 * kBehindSideInset) / b.size.width;
    // Scaled about its centre the top moves down by h(1 − s)/2; lower it on to the top safe-area edge.
    const CGFloat top = std::max<CGFloat>(window.safeAreaInsets().top, 10);
    // Taken from centre and bounds, since frame() would already include any transform on the view.
    const CGFloat frameTop = behind.center().y - b.size.height / 2;
    const CGFloat ty = top - (frameTop + b.size.height * (1 - s) / 2);
    // The scale is applied first and the shift second, so ty is not scaled down.
    return CGAffineTransformConcat(CGAffineTransformMakeScale(s, s), CGAffineTransformMakeTranslation(0, ty));
}

/// Takes note of the screen behind the sheet `controller` presents over `presenter` and rounds it; the
/// transform is for the caller to set (at once or animated).
std::shared_ptr<UIView> stepBackScreenBehind(const UIViewController* controller, UIViewController* presenter,
                                             UIWindow* window) {
    if (UIDevice::profile().idiom != UIUserInterfaceIdiomPhone) return nullptr;
    auto behind = screenBehind(presenter, window);
    if (!behind) return nullptr;
    // The old look is noted before anything changes, because restoreScreenBehind puts back exactly
    // these values. When one sheet presents another, the screen behind is the first sheet, whose
    // own rounding is kept this way.
    ScreenBehind note;
    note.view = behind;
    note.cornerRadius = behind->layer()->cornerRadius();
    note.masksToBounds = behind->layer()->masksToBounds();
    note.cornerCurve = behind->layer()->cornerCurve();
    screensBehind()[controller] = note;
    kit::setSafeAreaIgnoresTransform(behind, true);  // nothing in it moves when it shrinks
    behind->layer()->setCornerRadius(kSheetCornerRadius);
    behind->layer()->setCornerCurve(kCACornerCurveContinuous);
    behind->layer()->setMasksToBounds(true);
    return behind;
}

/// The screen behind `controller`'s sheet, while it stands stepped back.
std::shared_ptr<UIView> steppedBackScreen(const UIViewController* controller) {
    auto it = screensBehind().find(controller);
    return it == screensBehind().end() ? nullptr : it->second.view.lock();
}

void restoreScreenBehind(const UIViewController* controller) {
    auto it = screensBehind().find(controller);
    if (it == screensBehind().end()) return;
    // The view may be gone by now; the note is erased in either case.
    if (auto v = it->second.view.lock()) {
        kit::setSafeAreaIgnoresTransform(v, false);
        v->setTransform(CGAffineTransformIdentity);
        v->layer()->setCornerRadius(it->second.cornerRadius);
        v->layer()->setCornerCurve(it->second.cornerCurve);
        v->layer()->setMasksToBounds(it->second.masksToBounds);
    }
    screensBehind().erase(it);
}

void removeSheetBackdrop(const UIViewController* controller) {
    // Called for each dismissed controller whatever its style. One that was not shown as a sheet
    // has no entry in either map, and nothing happens.
    restoreScreenBehind(controller);
    auto it = sheetBackdrops().find(controller);
    if (it == sheetBackdrops().end()) return;
    it->second->removeFromSuperview();
    sheetBackdrops().erase(it);
}
}  // namespace

void UIViewController::presentViewController(const std::shared_ptr<UIViewController>& controller, bool animated,
                                             std::function<void()> completion) {
    if (!controller) return;
    // Present from the controller that owns the presentation context.
    UIViewController* presenter = this;
    while (presenter->parent_ && !presenter->definesContext_) presenter = presenter->parent_;
    // A controller presents one other at a time; a further one has to be presented from the one on
    // top.
    if (presenter->presented_) {
        NSLog("Attempt to present a view controller on a controller which is already presenting");
        return;
    }
    // Reads view_ directly, so a presenter whose view was never loaded is refused and not loaded
    // for the occasion.
    UIWindow* window = presenter->view_ ? presenter->view_->window() : nullptr;
    if (!window) {
        NSLog("Attempt to present a view controller whose presenter's view is not in the window hierarchy");
        return;
    }
    if (controller->presenting_ || controller->parent_) {
        NSLog("Application tried to present a view controller that is already presented or contained");
        return;
    }
    auto keepPresenter = presenter->sharedController();
    presenter->presented_ = controller;
    // The links are set before the view is asked for, so viewDidLoad can already see the
    // presenter.
    controller->presenting_ = presenter;
    controller->beingPresented_ = true;
    UIModalPresentationStyle style = controller->effectivePresentationStyle();
    auto& v = controller->view();
    auto pc = controller->presentationController();
    CGRect finalFrame = pc->frameOfPresentedViewInContainerView(window->bounds(), window->safeAreaInsets());
    // These styles fill the window whatever frame the presentation controller proposes.
    if (style == UIModalPresentationFullScreen || style == UIModalPresentationOverFullScreen ||
        style == UIModalPresentationCurrentContext || style == UIModalPresentationOverCurrentContext ||
        style == UIModalPresentationCustom)
        finalFrame = window->bounds();
    v->setFrame(finalFrame);
    bool covers = coversPresenter(style);
    // viewWillAppear is sent before the view enters the window, and the presenter is told that it
    // will disappear when the style covers it.
    controller->beginAppearanceTransition(true, animated);
    if (covers) presenter->beginAppearanceTransition(false, animated);
    // The dimming view is added before the presented view, which puts it above the old screen and
    // under the sheet.
    std::shared_ptr<UIView> backdrop = isSheet(style) ? addSheetBackdrop(controller.get(), *v, window) : nullptr;
    std::shared_ptr<UIView> behind = backdrop ? stepBackScreenBehind(controller.get(), presenter, window) : nullptr;
    const CGAffineTransform steppedBack = behind ? steppedBackTransform(*behind, *window) : CGAffineTransformIdentity;
    window->addSubview(v);
    // Comes after the sheet has its final frame, because the strip is centred from the sheet's
    // width.
    if (isSheet(style)) addSheetGrabber(controller.get(), *v, window);
    v->layoutIfNeeded();
    // Holds both controllers until the animation is over, so neither can go away before its
    // transition ends. The caller's completion runs last, when the states are settled.
    auto finish = [controller, keepPresenter, covers, completion](bool) {
        controller->beingPresented_ = false;
        controller->endAppearanceTransition();
        if (covers) keepPresenter->endAppearanceTransition();
        if (completion) completion();
    };
    // Without animation everything, the completion included, happens before this method returns.
    if (!animated) {
        if (behind) behind->setTransform(steppedBack);
        finish(true);
        return;
    }
    if (controller->modalTransitionStyle() == UIModalTransitionStyleCrossDissolve) {
        v->setAlpha(0);
        UIView::animateWithDuration(
            kTransitionDuration,
            [v, behind, steppedBack] {
                v->setAlpha(1);
                if (behind) behind->setTransform(steppedBack);
            },
            finish);
    } else {
        // The starting position, one window height below the final one, is set without animation
        // so that the slide begins there. The dimming likewise starts from clear.
        UIView::performWithoutAnimation(
            [&] { v->setFrame(CGRectOffset(finalFrame, 0, window->bounds().size.height)); });
        if (backdrop) UIView::performWithoutAnimation([&] { backdrop->setAlpha(0); });
        UIView::animateWithDuration(
            kTransitionDuration, 0, UIViewAnimationOptionCurveEaseOut,
            [v, finalFrame, backdrop, behind, steppedBack] {
                v->setFrame(finalFrame);
                if (backdrop) backdrop->setAlpha(kSheetDimming);
                if (behind) behind->setTransform(steppedBack);
            },
            finish);
    }
}

// Dismisses what this controller presents or, if it presents nothing, the presentation it belongs
// to itself or through a container. A call on the presenter and one on the presented controller
// can therefore have the same effect.
void UIViewController::dismissViewControllerAnimated(bool animated, std::function<void()> completion) {
    UIViewController* presenter = this;
    if (!presented_) {
        // Find the presenting controller: ours, or a container's.
        UIViewController* c = this;
        while (c && !c->presenting_) c = c->parent_;
        if (!c) {
            // With nothing to dismiss, the completion is deferred to the engine and not called
            // from inside this method.
            if (completion) kit::Engine::shared().defer(completion);
            return;
        }
        presenter = c->presenting_;
    }
    auto keepPresenter = presenter->sharedController();
    auto top = presenter->presented_;
    if (!top) return;
    // Dismiss everything presented above in one go (no animation for those).
    std::vector<std::shared_ptr<UIViewController>> chain;
    // Collected from the lowest presented controller up to the topmost.
    for (auto c = top; c; c = c->presented_) chain.push_back(c);
    // Goes from the top down and stops before the first entry. For [A, B, C] it takes away C, then
    // B, and leaves A to the possibly animated dismissal below.
    for (auto it = chain.rbegin(); it + 1 != chain.rend(); ++it) {
        auto c = *it;
        c->beginAppearanceTransition(false, false);
        if (c->view_) c->view_->removeFromSuperview();
        removeSheetBackdrop(c.get());
        c->endAppearanceTransition();
        if (c->presenting_) c->presenting_->presented_ = nullptr;
        c->presenting_ = nullptr;
    }
    UIModalPresentationStyle style = top->effectivePresentationStyle();
    bool covers = coversPresenter(style);
    top->beingDismissed_ = true;
    top->beginAppearanceTransition(false, animated);
    if (covers) presenter->beginAppearanceTransition(true, animated);
    // The presented_ and presenting_ links are cleared here, at the end, so the presenter refuses
    // a new presentation while the animation runs. The completion comes after that and may present
    // again. The view leaves the window while its state is still Disappearing, which avoids a
    // second transition.
    auto finish = [top, keepPresenter, covers, completion](bool) {
        if (top->view_) top->view_->removeFromSuperview();
        removeSheetBackdrop(top.get());
        top->beingDismissed_ = false;
        top->endAppearanceTransition();
        if (covers) keepPresenter->endAppearanceTransition();
        keepPresenter->presented_ = nullptr;
        top->presenting_ = nullptr;
        if (completion) completion();
    };
    auto v = top->view_;
    // A view that is not in a window has nothing to animate, so the dismissal finishes at once.
    if (!animated || !v || !v->window()) {
        finish(true);
        return;
    }
    CGFloat h = v->window()->bounds().size.height;
    auto backdrop = sheetBackdrop(top.get());
    auto behind = steppedBackScreen(top.get());
    if (top->modalTransitionStyle() == UIModalTransitionStyleCrossDissolve)
        UIView::animateWithDuration(
            kTransitionDuration,
            [v, backdrop, behind] {
                v->setAlpha(0);
                if (backdrop) backdrop->setAlpha(0);
                if (behind) behind->setTransform(CGAffineTransformIdentity);
            },
            finish);
    else
        UIView::animateWithDuration(
            kTransitionDuration, 0, UIViewAnimationOptionCurveEaseIn,
            [v, h, backdrop, behind] {
                // Slides down from wherever the view stands, such as a height reached by dragging.
                v->setFrame(CGRectOffset(v->frame(), 0, h));
                if (backdrop) backdrop->setAlpha(0);
                if (behind) behind->setTransform(CGAffineTransformIdentity);
            },
            finish);
}

// ---- presentation controllers ----

CGRect UIPresentationController::frameOfPresentedViewInContainerView(CGRect container, UIEdgeInsets safeArea) {
    // A sheet begins 10 points below the top safe-area edge and reaches the bottom: in a container
    // 844 high with a top inset of 47 it starts at 57 and is 787 high. Other styles get the whole
    // container.
    auto style = presented_->effectivePresentationStyle();
    if (style == UIModalPresentationPageSheet || style == UIModalPresentationFormSheet) {
        CGFloat top = safeArea.top + 10;
        return CGRectMake(container.origin.x, container.origin.y + top, container.size.width,
                          container.size.height - top);
    }
    return container;
}

void UIPresentationController::dismissInteractively() {
    auto d = delegate();
    // A controller that is modal in presentation refuses without the delegate being asked. In both
    // refusals the delegate learns of the attempt.
    if (presented_->isModalInPresentation() || (d && !d->presentationControllerShouldDismiss(this))) {
        if (d) d->presentationControllerDidAttemptToDismiss(this);
        return;
    }
    if (d) d->presentationControllerWillDismiss(this);
    auto keep = d;
    // Not animated, so the finishing block normally runs within this call and the delegate hears
    // of the end right after the dismissal.
    presented_->dismissViewControllerAnimated(false, [this, keep] {
        if (keep) keep->presentationControllerDidDismiss(this);
    });
}

CGRect UIPopoverPresentationController::frameOfPresentedViewInContainerView(CGRect container, UIEdgeInsets safeArea) {
    // A popover adapted to another style is framed by the base class.
    if (presentedViewController()->effectivePresentationStyle() != UIModalPresentationPopover)
        return UIPresentationController::frameOfPresentedViewInContainerView(container, safeArea);
    CGSize size = presentedViewController()->preferredContentSize();
    // Without a preferred size the popover is 320 by 400, less where the container is too small.
    if (size.width <= 0) size.width = std::min<CGFloat>(320, container.size.width - 20);
    if (size.height <= 0) size.height = std::min<CGFloat>(400, container.size.height - 100);
    // A popover keeps 10 points from the container's sides, however wide its content asks to be.
    size.width = std::min(size.width, std::max<CGFloat>(0, container.size.width - 20));
    CGRect anchor = sourceRect_;
    // Without a living source view the source rectangle is used as it stands.
    if (auto src = sourceView_.lock()) anchor = src->convertRectToView(sourceRect_, nullptr);
    CGFloat x = CGRectGetMidX(anchor) - size.width / 2;
    CGFloat y = CGRectGetMaxY(anchor) + 8;
    // Below the anchor by default, above it if the bottom would not fit. With an anchor from 600
    // to 640, a height of 300 and the limit at 810, y would be 648 and end at 948, so it becomes
    // 292.
    if (y + size.height > container.size.height - safeArea.bottom) y = CGRectGetMinY(anchor) - 8 - size.height;
    // std::clamp needs an upper limit no smaller than the lower one, which the inner max provides.
    // In a narrow container the left margin wins.
    x = std::clamp(x, container.origin.x + 10,
                   std::max(container.origin.x + 10, CGRectGetMaxX(container) - 10 - size.width));
    // Applied last, so the top safe-area edge takes precedence over fitting above the anchor.
    y = std::max(y, safeArea.top);
    return CGRectMake(x, y, size.width, size.height);
}

std::shared_ptr<UISheetPresentationControllerDetent> UISheetPresentationControllerDetent::mediumDetent() {
    auto d = std::make_shared<UISheetPresentationControllerDetent>();
    d->identifier_ = "medium";
    // Half of the full sheet height, so 787 gives 393.5.
    d->resolver_ = [](CGFloat max) { return max / 2; };
    return d;
}

std::shared_ptr<UISheetPresentationControllerDetent> UISheetPresentationControllerDetent::largeDetent() {
    auto d = std::make_shared<UISheetPresentationControllerDetent>();
    d->identifier_ = "large";
    d->resolver_ = [](CGFloat max) { return max; };
    return d;
}

std::shared_ptr<UISheetPresentationControllerDetent> UISheetPresentationControllerDetent::customDetentWithIdentifier(
    const std::string& identifier, std::function<CGFloat(CGFloat)> resolver) {
    auto d = std::make_shared<UISheetPresentationControllerDetent>();
    static int unnamed = 0;
    // A detent made without an identifier gets one of its own, so it can be selected.
    d->identifier_ = identifier.empty() ? "com.wemble.sheet.detent." + std::to_string(++unnamed) : identifier;
    d->resolver_ = std::move(resolver);
    return d;
}

// A resolver's answer is kept between 0 and maximum, and a detent without a resolver takes the
// full height.
CGFloat UISheetPresentationControllerDetent::resolvedHeight(CGFloat maximum) const {
    return resolver_ ? std::clamp(resolver_(maximum), 0.0, maximum) : maximum;
}

CGRect UISheetPresentationController::frameOfPresentedViewInContainerView(CGRect container, UIEdgeInsets safeArea) {
    CGRect full = UIPresentationController::frameOfPresentedViewInContainerView(container, safeArea);
    if (detents_.empty()) return full;
    CGFloat max = full.size.height;
    // The first detent applies when no identifier matches the selected one.
    const UISheetPresentationControllerDetent* chosen = detents_.front().get();
    for (auto& d : detents_)
        if (d->identifier() == selected_) chosen = d.get();
    CGFloat h = chosen->resolvedHeight(max);
    // The bottom edge stays put and the top moves: in a full area from 57 to 844, a height of
    // 393.5 starts at 450.5.
    return CGRectMake(full.origin.x, CGRectGetMaxY(full) - h, full.size.width, h);
}

// ---- storyboards and segues ----

void UIViewController::setStoryboard(const std::shared_ptr<UIStoryboard>& sb, const std::string& sceneId) {
    storyboard_ = sb;
    storyboardKeep_ = sb;
    sceneId_ = sceneId;
}

void UIViewController::performSegueWithIdentifier(const std::string& identifier, const std::shared_ptr<void>& sender) {
    auto sb = storyboard();
    // Segues are looked up in the storyboard, so a controller without one raises an exception.
    if (!sb) NSRaise(NSInvalidArgumentException, "Receiver has no segue with identifier '" + identifier + "'");
    sb->performSegue(this, identifier, sender);
}

void UIViewController::registerUnwindAction(const std::string& action,
                                            std::function<void(UIStoryboardSegue*)> handler) {
    // Registering an action name again replaces its earlier handler.
    unwindActions_[action] = std::move(handler);
}

bool UIViewController::canPerformUnwindSegueAction(const std::string& action, UIViewController*,
                                                   const std::shared_ptr<void>&) {
    return unwindActions_.count(action) > 0;
}

void UIViewController::performUnwindAction(const std::string& action, UIStoryboardSegue* segue) {
    auto it = unwindActions_.find(action);
    // An unknown action or an empty handler is passed over in silence.
    if (it != unwindActions_.end() && it->second) it->second(segue);
}
