/*
 * Declares a controller that owns a root view, its child controllers and at most one presented
 * controller, together with the objects that decide where a presented view is placed. Ownership
 * runs downwards through shared pointers, while the links back to a parent or presenter are raw
 * pointers, so neither tree forms a reference cycle. The view is built on demand by view(), and
 * one appearance state records how far showing or hiding has got. For a presentation, the
 * presented controller carries the requested style and holds a presentation controller, which
 * reaches the presenter back through it and may consult a weakly held delegate. Popover and sheet
 * variants add their own settings and override the frame calculation.
 */
#pragma once
// View controllers: the view's lifecycle (loadView, viewDidLoad, the
// appearance calls), child containment, modal presentation with its styles,
// storyboard segues and unwinding.

#include <UIKit/UIView.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

// Declarations are enough here because these types appear only behind raw, shared or weak
// pointers. Code that calls their members needs the full definitions.
class UINavigationController;
class UINavigationItem;
class UIStoryboard;
class UIStoryboardSegue;
class UIPresentationController;
class UIPopoverPresentationController;
class UISheetPresentationController;
class UIBarButtonItem;

// The negative values are not layouts of their own. Automatic is the initial style of a
// controller, and also what the adaptive delegate returns when it has no opinion; None as the
// delegate's answer keeps the requested style. Don't use these values as array indexes.
enum UIModalPresentationStyle {
    UIModalPresentationFullScreen = 0,
    UIModalPresentationPageSheet = 1,
    UIModalPresentationFormSheet = 2,
    UIModalPresentationCurrentContext = 3,
    UIModalPresentationCustom = 4,
    UIModalPresentationOverFullScreen = 5,
    UIModalPresentationOverCurrentContext = 6,
    UIModalPresentationPopover = 7,
    UIModalPresentationNone = -1,
    UIModalPresentationAutomatic = -2,
};

enum UIModalTransitionStyle {
    UIModalTransitionStyleCoverVertical = 0,
    UIModalTransitionStyleFlipHorizontal = 1,
    UIModalTransitionStyleCrossDissolve = 2,
    UIModalTransitionStylePartialCurl = 3,
};

// The values are not contiguous: 2 has no enumerator, so a table indexed by style needs a gap
// there.
enum UIStatusBarStyle {
    UIStatusBarStyleDefault = 0,
    UIStatusBarStyleLightContent = 1,
    UIStatusBarStyleDarkContent = 3
};

class UIViewController : public UIResponder {
public:
    UIViewController();
    /// A controller whose view is built by the registered nib of that name.
    explicit UIViewController(const std::string& nibName);
    ~UIViewController() override;
    // Relies on shared_from_this, so the controller must already be owned by a shared_ptr. It
    // can't be used in a constructor, where no owner exists yet. The static cast is valid because
    // this object is known to be a UIViewController.
    std::shared_ptr<UIViewController> sharedController() {
        return std::static_pointer_cast<UIViewController>(shared_from_this());
    }

    // ---- View ----
    /// Loads the view on first use (loadView, then viewDidLoad).
    const std::shared_ptr<UIView>& view();
    void setView(std::shared_ptr<UIView> view);
    // Looks at the stored pointer without going through view(), so asking does not cause a load.
    bool isViewLoaded() const { return view_ != nullptr; }
    // Null before the view has been loaded. Use it for work that should be skipped, rather than
    // force a load, when there is no view yet.
    std::shared_ptr<UIView> viewIfLoaded() const { return view_; }
    // Called for the side effect of view(); the returned reference is dropped on purpose.
    void loadViewIfNeeded() { view(); }
    const std::string& nibName() const { return nibName_; }

    // ---- Lifecycle (override) ----
    virtual void loadView();
    // The hooks from here to viewWillTransitionToSize are empty, so a direct subclass loses
    // nothing by leaving out the base call. A class further down the hierarchy should still call
    // its own base, which may do work in them.
    virtual void viewDidLoad() {}
    virtual void viewWillAppear(bool /*animated*/) {}
    virtual void viewDidAppear(bool /*animated*/) {}
    virtual void viewWillDisappear(bool /*animated*/) {}
    virtual void viewDidDisappear(bool /*animated*/) {}
    virtual void viewWillLayoutSubviews() {}
    virtual void viewDidLayoutSubviews() {}
    virtual void viewSafeAreaInsetsDidChange() {}
    virtual void didReceiveMemoryWarning() {}
    virtual void traitCollectionDidChange(const UITraitCollection& /*previous*/) {}
    virtual void viewWillTransitionToSize(CGSize /*size*/) {}
    /// Appearance calls for this controller and its visible children.
    void beginAppearanceTransition(bool appearing, bool animated);
    void endAppearanceTransition();
    bool isAppeared() const { return appearance_ == Appearance::Appeared; }
    // Covers the time between the start and the end of appearing as well. With the state at
    // Appearing, this is true while isAppeared() is still false; at Disappearing both are false.
    bool isAppearingOrAppeared() const {
        return appearance_ == Appearance::Appeared || appearance_ == Appearance::Appearing;
    }
    /// Called when the root view enters or leaves a window: a child of an
    /// appeared parent appears with it, and any controller disappears when
    /// its view leaves the window.
    void viewDidMoveToWindow(bool inWindow);

    // ---- Properties ----
    const std::string& title() const { return title_; }
    // Virtual, unlike title(), so a subclass can react when the title changes; the getter reads
    // title_ whatever the subclass does.
    virtual void setTitle(const std::string& t);
    std::shared_ptr<UINavigationItem> navigationItem();
    const std::vector<std::shared_ptr<UIBarButtonItem>>& toolbarItems() const { return toolbarItems_; }
    // Takes the vector by value and moves it in, so a caller passing a temporary pays for no copy
    // of the list. It replaces the whole list.
    void setToolbarItems(std::vector<std::shared_ptr<UIBarButtonItem>> items) { toolbarItems_ = std::move(items); }
    CGSize preferredContentSize() const { return preferredContentSize_; }
    // Only records the size. A container or presenter that wants to respect it has to read it.
    void setPreferredContentSize(CGSize s) { preferredContentSize_ = s; }
    UIUserInterfaceStyle overrideUserInterfaceStyle() const { return overrideStyle_; }
    void setOverrideUserInterfaceStyle(UIUserInterfaceStyle s);
    UITraitCollection traitCollection() const;
    UIEdgeInsets additionalSafeAreaInsets() const { return additionalSafeArea_; }
    void setAdditionalSafeAreaInsets(UIEdgeInsets i);
    /// Internal: what a container's bars cover of this controller's view
    /// (added to its safe area, like the additional insets).
    void setContainerSafeAreaInsets(UIEdgeInsets i);
    virtual bool prefersStatusBarHidden() const { return false; }
    virtual UIStatusBarStyle preferredStatusBarStyle() const { return UIStatusBarStyleDefault; }
    // The result is a bit mask of orientations, not a single orientation, so test it with & rather
    // than ==.
    virtual unsigned supportedInterfaceOrientations() const { return UIInterfaceOrientationMaskAllButUpsideDown; }
    virtual bool shouldAutorotate() const { return true; }
    virtual bool prefersHomeIndicatorAutoHidden() const { return false; }
    void setNeedsStatusBarAppearanceUpdate() {}
    // While this is true, a user's swipe down is reported as an attempt instead of dismissing the
    // controller.
    bool isModalInPresentation() const { return modalInPresentation_; }
    void setModalInPresentation(bool m) { modalInPresentation_ = m; }
    bool definesPresentationContext() const { return definesContext_; }
    void setDefinesPresentationContext(bool d) { definesContext_ = d; }
    const std::string& restorationIdentifier() const { return restorationId_; }
    void setRestorationIdentifier(const std::string& r) { restorationId_ = r; }

    // ---- Containment ----
    void addChildViewController(const std::shared_ptr<UIViewController>& child);
    void removeFromParentViewController();
    // The two parent hooks are empty here. Their argument is a raw pointer that conveys no
    // ownership; by UIKit convention it is null when the controller is leaving its parent.
    virtual void willMoveToParentViewController(UIViewController* /*parent*/) {}
    virtual void didMoveToParentViewController(UIViewController* /*parent*/) {}
    const std::vector<std::shared_ptr<UIViewController>>& childViewControllers() const { return children_; }
    UIViewController* parentViewController() const { return parent_; }
    UINavigationController* navigationController() const;

    // ---- Presentation ----
    UIModalPresentationStyle modalPresentationStyle() const { return presentationStyle_; }
    // Stores the request only; effectivePresentationStyle() works out what is really used. Set it
    // before first asking for the presentation controller, because that object is made from the
    // style.
    void setModalPresentationStyle(UIModalPresentationStyle s) { presentationStyle_ = s; }
    UIModalTransitionStyle modalTransitionStyle() const { return transitionStyle_; }
    void setModalTransitionStyle(UIModalTransitionStyle s) { transitionStyle_ = s; }
    /// Presents `controller` over this one. The presenting view must be in a
    /// window, and this controller must not already present another; else a
    /// warning is logged and nothing happens.
    void presentViewController(const std::shared_ptr<UIViewController>& controller, bool animated,
                               std::function<void()> completion = {});
    /// Dismisses what this controller presents, or this controller when it
    /// is the one presented.
    void dismissViewControllerAnimated(bool animated, std::function<void()> completion = {});
    // The strong link keeps the chain alive. If A presents B and B presents C, A holds B and B
    // holds C, so clearing A's link can release both when nobody else owns them.
    std::shared_ptr<UIViewController> presentedViewController() const { return presented_; }
    // Non-owning, and null until a presenter has been set.
    UIViewController* presentingViewController() const { return presenting_; }
    bool isBeingPresented() const { return beingPresented_; }
    bool isBeingDismissed() const { return beingDismissed_; }
    /// The presentation controller of this (presented) controller, made on
    /// first use with the controller's presentation style.
    std::shared_ptr<UIPresentationController> presentationController();
    /// nullptr unless the style is popover.
    std::shared_ptr<UIPopoverPresentationController> popoverPresentationController();
    /// nullptr unless the style is page or form sheet.
    std::shared_ptr<UISheetPresentationController> sheetPresentationController();
    /// The duration of animated presentations and dismissals.
    static constexpr double kTransitionDuration = 0.3;

    // ---- Storyboards and segues ----
    std::shared_ptr<UIStoryboard> storyboard() const { return storyboard_.lock(); }
    const std::string& storyboardIdentifier() const { return sceneId_; }
    void setStoryboard(const std::shared_ptr<UIStoryboard>& sb, const std::string& sceneId);
    /// Throws NSException (NSInvalidArgumentException) for an unknown identifier.
    void performSegueWithIdentifier(const std::string& identifier, const std::shared_ptr<void>& sender = nullptr);
    virtual void prepareForSegue(UIStoryboardSegue* /*segue*/, const std::shared_ptr<void>& /*sender*/) {}
    // Accepts every segue by default. An override can veto one by returning false for its
    // identifier.
    virtual bool shouldPerformSegueWithIdentifier(const std::string& /*identifier*/,
                                                  const std::shared_ptr<void>& /*sender*/) {
        return true;
    }
    /// Registers an unwind action this controller can be unwound to.
    void registerUnwindAction(const std::string& action, std::function<void(UIStoryboardSegue*)> handler);
    virtual bool canPerformUnwindSegueAction(const std::string& action, UIViewController* from,
                                             const std::shared_ptr<void>& sender);
    void performUnwindAction(const std::string& action, UIStoryboardSegue* segue);

    // ---- Responder ----
    UIResponder* nextResponder() const override;

    // ---- Internal (presentation machinery) ----
    void setPresenting(UIViewController* p) { presenting_ = p; }
    void setPresented(std::shared_ptr<UIViewController> p) { presented_ = std::move(p); }
    void setBeingPresented(bool b) { beingPresented_ = b; }
    void setBeingDismissed(bool b) { beingDismissed_ = b; }
    void setParentInternal(UIViewController* p) { parent_ = p; }
    // Gives write access to the list itself. Adding or removing an entry here leaves the child's
    // parent_ untouched and calls no hooks, so pair it with setParentInternal.
    std::vector<std::shared_ptr<UIViewController>>& childrenInternal() { return children_; }
    /// The effective style after adaptation (a phone turns popovers and
    /// sheets into their compact forms unless the delegate answers None).
    UIModalPresentationStyle effectivePresentationStyle();

private:
    // Two resting states and two transitional ones. Keeping the direction in the state lets code
    // tell a controller that is on its way in from one on its way out.
    enum class Appearance { Disappeared, Appearing, Appeared, Disappearing };
    std::shared_ptr<UIView> view_;
    std::string nibName_, title_, sceneId_, restorationId_;
    std::shared_ptr<UINavigationItem> navigationItem_;
    std::vector<std::shared_ptr<UIBarButtonItem>> toolbarItems_;
    CGSize preferredContentSize_{};
    UIUserInterfaceStyle overrideStyle_ = UIUserInterfaceStyleUnspecified;
    // Kept apart so that a container can replace its share without losing the controller's own.
    // For example, an additional top inset of 10 and a bar covering 44 extend the top safe area by
    // 54.
    UIEdgeInsets additionalSafeArea_{}, containerSafeArea_{};
    bool modalInPresentation_ = false, definesContext_ = false;
    bool beingPresented_ = false, beingDismissed_ = false, loadingView_ = false;
    std::vector<std::shared_ptr<UIViewController>> children_;
    // Raw because the parent already owns this controller through children_; a shared pointer back
    // would keep both alive for good.
    UIViewController* parent_ = nullptr;
    UIModalPresentationStyle presentationStyle_ = UIModalPresentationAutomatic;
    UIModalTransitionStyle transitionStyle_ = UIModalTransitionStyleCoverVertical;
    std::shared_ptr<UIViewController> presented_;
    UIViewController* presenting_ = nullptr;
    std::shared_ptr<UIPresentationController> presentationController_;
    std::weak_ptr<UIStoryboard> storyboard_;
    std::shared_ptr<UIStoryboard> storyboardKeep_;
    // Keyed by action name, so one name has at most one handler. A handler that captures a shared
    // pointer to this controller would form a cycle and keep it alive.
    std::map<std::string, std::function<void(UIStoryboardSegue*)>> unwindActions_;
    Appearance appearance_ = Appearance::Disappeared;
};
using UIViewControllerRef = std::shared_ptr<UIViewController>;

// ---- Presentation controllers ----

class UIAdaptivePresentationControllerDelegate {
public:
    virtual ~UIAdaptivePresentationControllerDelegate() = default;
    // Automatic stands for no answer, so a delegate that overrides nothing changes nothing.
    // Returning None is a real answer and keeps the popover or sheet as requested.
    virtual UIModalPresentationStyle adaptivePresentationStyleForPresentationController(UIPresentationController*) {
        return UIModalPresentationAutomatic;  // "not implemented": adapt as usual
    }
    // Falls back to the simpler overload, so a delegate may override either one. If it overrides
    // only the one-argument form to return None, a call with traits also gives None. Overriding
    // one form hides the other when calling through the derived type, but not through a base
    // pointer.
    virtual UIModalPresentationStyle adaptivePresentationStyleForPresentationController(UIPresentationController* p,
                                                                                        const UITraitCollection&) {
        return adaptivePresentationStyleForPresentationController(p);
    }
    virtual bool presentationControllerShouldDismiss(UIPresentationController*) { return true; }
    virtual void presentationControllerWillDismiss(UIPresentationController*) {}
    virtual void presentationControllerDidDismiss(UIPresentationController*) {}
    virtual void presentationControllerDidAttemptToDismiss(UIPresentationController*) {}
};

// Base for the objects that place a presented view. It belongs to the presented controller, which
// holds it by shared pointer, and so points back with a raw pointer.
class UIPresentationController {
public:
    // The presented controller must not be null, since presentingViewController() dereferences it
    // without a check.
    explicit UIPresentationController(UIViewController* presented) : presented_(presented) {}
    virtual ~UIPresentationController() = default;
    UIViewController* presentedViewController() const { return presented_; }
    // Read through the presented controller on each call rather than stored, so it follows changes
    // to that link and is null when there is no presenter.
    UIViewController* presentingViewController() const { return presented_->presentingViewController(); }
    std::shared_ptr<UIAdaptivePresentationControllerDelegate> delegate() const { return delegate_.lock(); }
    // Held weakly, so the caller must keep the delegate alive. Once it is gone, delegate() returns
    // null, just as if none had been set.
    void setDelegate(std::weak_ptr<UIAdaptivePresentationControllerDelegate> d) { delegate_ = std::move(d); }
    /// The frame of the presented view in the window.
    virtual CGRect frameOfPresentedViewInContainerView(CGRect container, UIEdgeInsets safeArea);
    /// What a user's swipe down does: asks the delegate, then dismisses (or
    /// reports the attempt when the controller is modal in presentation).
    void dismissInteractively();

private:
    UIViewController* presented_;
    std::weak_ptr<UIAdaptivePresentationControllerDelegate> delegate_;
};

// The directions are single bits that combine into a mask: 1 + 2 + 4 + 8 gives 15, which is Any.
// Unknown has all bits set, so it also passes a mask test for any direction; compare it with ==
// first. The unsigned underlying type is what lets ~0u fit.
enum UIPopoverArrowDirection : unsigned {
    UIPopoverArrowDirectionUp = 1,
    UIPopoverArrowDirectionDown = 2,
    UIPopoverArrowDirectionLeft = 4,
    UIPopoverArrowDirectionRight = 8,
    UIPopoverArrowDirectionAny = 15,
    UIPopoverArrowDirectionUnknown = ~0u,
};

class UIPopoverPresentationController : public UIPresentationController {
public:
    using UIPresentationController::UIPresentationController;
    // The temporary shared pointer ends with this expression, so the result does not keep the view
    // alive. It is null once the view is gone; don't store it.
    UIView* sourceView() const { return sourceView_.lock().get(); }
    void setSourceView(const std::shared_ptr<UIView>& v) { sourceView_ = v; }
    CGRect sourceRect() const { return sourceRect_; }
    void setSourceRect(CGRect r) { sourceRect_ = r; }
    // Unlike sourceView(), this returns a shared pointer, so the item stays alive while the caller
    // holds the result.
    std::shared_ptr<UIBarButtonItem> barButtonItem() const { return barButtonItem_.lock(); }
    void setBarButtonItem(const std::shared_ptr<UIBarButtonItem>& item) { barButtonItem_ = item; }
    unsigned permittedArrowDirections() const { return arrows_; }
    void setPermittedArrowDirections(unsigned a) { arrows_ = a; }
    std::shared_ptr<UIColor> backgroundColor() const { return background_; }
    void setBackgroundColor(std::shared_ptr<UIColor> c) { background_ = std::move(c); }
    CGRect frameOfPresentedViewInContainerView(CGRect container, UIEdgeInsets safeArea) override;

private:
    std::weak_ptr<UIView> sourceView_;
    // By UIKit convention this is in the coordinates of the source view, not of the window.
    CGRect sourceRect_{};
    std::weak_ptr<UIBarButtonItem> barButtonItem_;
    unsigned arrows_ = UIPopoverArrowDirectionAny;
    std::shared_ptr<UIColor> background_;
};

// One height at which a sheet can rest. It pairs a name, used to refer to it from the sheet, with
// a function of the available height, so the same detent adapts to different containers.
class UISheetPresentationControllerDetent {
public:
    static std::shared_ptr<UISheetPresentationControllerDetent> mediumDetent();
    static std::shared_ptr<UISheetPresentationControllerDetent> largeDetent();
    /// A detent whose height the resolver computes from the maximum height.
    static std::shared_ptr<UISheetPresentationControllerDetent> customDetentWithIdentifier(
        const std::string& identifier, std::function<CGFloat(CGFloat maximumDetentValue)> resolver);
    const std::string& identifier() const { return identifier_; }
    CGFloat resolvedHeight(CGFloat maximum) const;

private:
    std::string identifier_;
    // Receives the maximum height and returns the wanted one. A resolver returning 0.4 times its
    // argument asks for 320 when the maximum is 800.
    std::function<CGFloat(CGFloat)> resolver_;
};
using UISheetDetentRef = std::shared_ptr<UISheetPresentationControllerDetent>;

class UISheetPresentationController : public UIPresentationController {
public:
    using UIPresentationController::UIPresentationController;
    const std::vector<UISheetDetentRef>& detents() const { return detents_; }
    void setDetents(std::vector<UISheetDetentRef> d) { detents_ = std::move(d); }
    const std::string& selectedDetentIdentifier() const { return selected_; }
    // Stored as given, with no check against detents_, so the identifier may be set before or
    // after the list. It should match the identifier() of one of the detents.
    void setSelectedDetentIdentifier(const std::string& s) { selected_ = s; }
    const std::string& largestUndimmedDetentIdentifier() const { return undimmed_; }
    void setLargestUndimmedDetentIdentifier(const std::string& s) { undimmed_ = s; }
    bool prefersGrabberVisible() const { return grabber_; }
    void setPrefersGrabberVisible(bool g) { grabber_ = g; }
    CGFloat preferredCornerRadius() const { return cornerRadius_; }
    void setPreferredCornerRadius(CGFloat r) { cornerRadius_ = r; }
    bool prefersScrollingExpandsWhenScrolledToEdge() const { return expands_; }
    void setPrefersScrollingExpandsWhenScrolledToEdge(bool e) { expands_ = e; }
    // Runs the changes synchronously, so they have been made when this returns and the function
    // may safely capture locals by reference. The test matters because calling an empty
    // std::function throws std::bad_function_call.
    void animateChanges(const std::function<void()>& changes) {
        if (changes) changes();
    }
    CGRect frameOfPresentedViewInContainerView(CGRect container, UIEdgeInsets safeArea) override;

private:
    std::vector<UISheetDetentRef> detents_;
    std::string selected_, undimmed_;
    bool grabber_ = false, expands_ = true;
    CGFloat cornerRadius_ = 10;
};
