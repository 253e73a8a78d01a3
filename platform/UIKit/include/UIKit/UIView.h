/*
 * Ties together a tree of views, the layers that show them, layout and touch handling. Alpha,
 * hiding, opacity and clipping are read from the layer itself, so view and layer cannot disagree
 * about them. Changes mostly mark a view as needing layout or display, and the layer later calls
 * back through layoutSublayersOfLayer and drawLayerInContext, which lead to the overridable
 * layoutSubviews and drawRect. Parents own their children, while children point back with plain
 * pointers. Views must be owned by a shared_ptr, since anchors and layout references are made
 * through sharedView.
 */
#pragma once
// Views: a tree over layers. A view owns its layer (made lazily through
// makeBackingLayer, the layer class hook) and is the layer's delegate: it
// draws with drawRect into the layer's backing store and answers the layer's
// actions, which run animations only inside animation blocks.

#include <CoreGraphics/CGContext.h>
#include <QuartzCore/CALayer.h>
#include <UIKit/NSLayoutConstraint.h>
#include <UIKit/UIGeometry.h>
#include <UIKit/UIResponder.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Only pointers to these are needed here; code that uses their members includes their headers
// itself.
class UIColor;
class UIGestureRecognizer;
class UIInteraction;
class UIWindow;
class UIViewController;

// Tells how the contents fit a view of another shape. A 200 by 100 picture in a 100 by 100 view
// becomes 100 by 50 with AspectFit, and stays 200 by 100 with AspectFill, spilling over unless the
// view clips. Redraw draws afresh instead of scaling.
enum UIViewContentMode {
    UIViewContentModeScaleToFill,
    UIViewContentModeScaleAspectFit,
    UIViewContentModeScaleAspectFill,
    UIViewContentModeRedraw,
    UIViewContentModeCenter,
    UIViewContentModeTop,
    UIViewContentModeBottom,
    UIViewContentModeLeft,
    UIViewContentModeRight,
    UIViewContentModeTopLeft,
    UIViewContentModeTopRight,
    UIViewContentModeBottomLeft,
    UIViewContentModeBottomRight,
};

// One bit for each part that may stretch; parts without a bit keep their size. Combine them with
// |: FlexibleWidth and FlexibleHeight give 2 | 16 = 18. The mask is passed around as a plain
// unsigned, so no cast back to the enum is needed.
enum UIViewAutoresizing : unsigned {
    UIViewAutoresizingNone = 0,
    UIViewAutoresizingFlexibleLeftMargin = 1 << 0,
    UIViewAutoresizingFlexibleWidth = 1 << 1,
    UIViewAutoresizingFlexibleRightMargin = 1 << 2,
    UIViewAutoresizingFlexibleTopMargin = 1 << 3,
    UIViewAutoresizingFlexibleHeight = 1 << 4,
    UIViewAutoresizingFlexibleBottomMargin = 1 << 5,
};

using UIViewAnimationOptions = uint64_t;
// Three kinds of value share one number: single flags in bits 0 to 9, a curve number from bit 16
// and a transition number from bit 20. Flags can be joined freely, but only one curve and one
// transition may be given.
enum : uint64_t {
    UIViewAnimationOptionLayoutSubviews = 1 << 0,
    UIViewAnimationOptionAllowUserInteraction = 1 << 1,
    UIViewAnimationOptionBeginFromCurrentState = 1 << 2,
    UIViewAnimationOptionRepeat = 1 << 3,
    UIViewAnimationOptionAutoreverse = 1 << 4,
    UIViewAnimationOptionOverrideInheritedDuration = 1 << 5,
    UIViewAnimationOptionOverrideInheritedCurve = 1 << 6,
    UIViewAnimationOptionAllowAnimatedContent = 1 << 7,
    UIViewAnimationOptionShowHideTransitionViews = 1 << 8,
    UIViewAnimationOptionOverrideInheritedOptions = 1 << 9,
    // A number, not a set of flags: read it with (options >> 16) & 3. EaseIn | EaseOut would give
    // 1 | 2 = 3, which is Linear. EaseInOut is 0 and so applies when no curve is named.
    UIViewAnimationOptionCurveEaseInOut = 0 << 16,
    UIViewAnimationOptionCurveEaseIn = 1 << 16,
    UIViewAnimationOptionCurveEaseOut = 2 << 16,
    UIViewAnimationOptionCurveLinear = 3 << 16,
    // Also a number, read with (options >> 20) & 7. Joining FlipFromLeft and FlipFromRight gives
    // 3, which is CurlUp. None cannot be tested with &, as it is 0.
    UIViewAnimationOptionTransitionNone = 0 << 20,
    UIViewAnimationOptionTransitionFlipFromLeft = 1 << 20,
    UIViewAnimationOptionTransitionFlipFromRight = 2 << 20,
    UIViewAnimationOptionTransitionCurlUp = 3 << 20,
    UIViewAnimationOptionTransitionCurlDown = 4 << 20,
    UIViewAnimationOptionTransitionCrossDissolve = 5 << 20,
    UIViewAnimationOptionTransitionFlipFromTop = 6 << 20,
    UIViewAnimationOptionTransitionFlipFromBottom = 7 << 20,
};

// The order matches the curve numbers in the options, so a curve shifted left by 16 is the
// matching option: Linear is 3, and 3 << 16 is CurveLinear. Keep the two lists in step.
enum UIViewAnimationCurve {
    UIViewAnimationCurveEaseInOut,
    UIViewAnimationCurveEaseIn,
    UIViewAnimationCurveEaseOut,
    UIViewAnimationCurveLinear,
};

enum UISemanticContentAttribute { UISemanticContentAttributeUnspecified = 0 };

// Plays three parts at once: a link in the responder chain, the delegate of its own layer, and an
// item that constraints can refer to.
class UIView : public UIResponder, public CALayerDelegate, public UILayoutItem {
public:
    // The layer cannot be made here, because a virtual call in a base constructor would not reach
    // a subclass's makeBackingLayer. The frame waits in initialFrame_ until there is a layer.
    explicit UIView(CGRect frame = CGRectZero);
    ~UIView() override;
    // Makes the view owned by a shared_ptr from the start, which sharedView and the anchors depend
    // on.
    static std::shared_ptr<UIView> make(CGRect frame = CGRectZero) { return std::make_shared<UIView>(frame); }
    // Throws std::bad_weak_ptr when no shared_ptr owns the view yet. This includes the
    // constructor, so a subclass must not take anchors there.
    std::shared_ptr<UIView> sharedView() { return std::static_pointer_cast<UIView>(shared_from_this()); }

    // Layer
    const std::shared_ptr<CALayer>& layer() const;
    /// The class of the backing layer (the platform's layerClass).
    virtual std::shared_ptr<CALayer> makeBackingLayer() const { return CALayer::layer(); }

    // Geometry
    CGRect frame() const;
    // Frames set by constraints come through here too, by way of setFrameFromLayout, so an
    // override sees them as well.
    virtual void setFrame(CGRect frame);
    CGRect bounds() const;
    virtual void setBounds(CGRect bounds);
    CGPoint center() const;
    void setCenter(CGPoint center);
    CGAffineTransform transform() const;
    void setTransform(CGAffineTransform t);
    CATransform3D transform3D() const { return layer()->transform(); }
    void setTransform3D(const CATransform3D& t) { layer()->setTransform(t); }
    CGFloat contentScaleFactor() const { return layer()->contentsScale(); }
    void setContentScaleFactor(CGFloat s);

    // Appearance
    CGFloat alpha() const { return layer()->opacity(); }
    void setAlpha(CGFloat a);
    bool isHidden() const { return layer()->isHidden(); }
    virtual void setHidden(bool hidden);
    bool isOpaque() const { return layer()->isOpaque(); }
    void setOpaque(bool o) { layer()->setOpaque(o); }
    bool clipsToBounds() const { return layer()->masksToBounds(); }
    void setClipsToBounds(bool c) { layer()->setMasksToBounds(c); }
    std::shared_ptr<UIColor> backgroundColor() const { return backgroundColor_; }
    virtual void setBackgroundColor(std::shared_ptr<UIColor> color);
    /// Inherited from the superview when not set; system blue at the root.
    std::shared_ptr<UIColor> tintColor() const;
    void setTintColor(std::shared_ptr<UIColor> color);
    // The tint is inherited, so it can change here because of a call on an ancestor. A subclass
    // that draws with the tint redraws in this hook.
    virtual void tintColorDidChange() {}
    long tag() const { return tag_; }
    void setTag(long t) { tag_ = t; }
    UIViewContentMode contentMode() const { return contentMode_; }
    virtual void setContentMode(UIViewContentMode mode);
    bool isUserInteractionEnabled() const { return userInteraction_; }
    void setUserInteractionEnabled(bool e) { userInteraction_ = e; }
    bool isMultipleTouchEnabled() const { return multipleTouch_; }
    void setMultipleTouchEnabled(bool e) { multipleTouch_ = e; }
    bool isExclusiveTouch() const { return exclusiveTouch_; }
    void setExclusiveTouch(bool e) { exclusiveTouch_ = e; }
    const std::string& accessibilityIdentifier() const { return accessibilityIdentifier_; }
    void setAccessibilityIdentifier(const std::string& s) { accessibilityIdentifier_ = s; }
    const std::string& accessibilityLabel() const { return accessibilityLabel_; }
    void setAccessibilityLabel(const std::string& s) { accessibilityLabel_ = s; }

    // Traits
    UIUserInterfaceStyle overrideUserInterfaceStyle() const { return overrideStyle_; }
    void setOverrideUserInterfaceStyle(UIUserInterfaceStyle s);
    UITraitCollection traitCollection() const;
    // The argument holds the old traits and traitCollection() the new ones; compare the two to
    // skip work when the trait of interest did not change.
    virtual void traitCollectionDidChange(const UITraitCollection& /*previous*/) {}

    // Hierarchy
    UIView* superview() const { return superview_; }
    // Gives a share in the parent's ownership, for callers that need it to stay alive during a
    // change; superview() is only a plain pointer.
    std::shared_ptr<UIView> superviewRef() const;
    // Ordered from back to front. This refers to the live list, so copy it before a loop that adds
    // or removes subviews, or the loop's iterators become invalid.
    const std::vector<std::shared_ptr<UIView>>& subviews() const { return subviews_; }
    /// The window the view is in (nullptr when none).
    UIWindow* window() const;
    // The parent takes a share in the view's ownership, so the caller may drop its own pointer. A
    // view has a single superview_, so it belongs to one parent at a time.
    void addSubview(std::shared_ptr<UIView> view);
    // Counts from the back: with subviews A and B, a view inserted at 1 lands between them, over A
    // and under B.
    void insertSubviewAtIndex(std::shared_ptr<UIView> view, long index);
    void insertSubviewAboveSubview(std::shared_ptr<UIView> view, UIView* sibling);
    void insertSubviewBelowSubview(std::shared_ptr<UIView> view, UIView* sibling);
    void bringSubviewToFront(UIView* view);
    void sendSubviewToBack(UIView* view);
    void exchangeSubviewAtIndex(long a, long b);
    // The parent's list may hold the last reference, in which case the view is destroyed. Keep a
    // shared_ptr if it is to be added again.
    void removeFromSuperview();
    bool isDescendantOfView(const UIView* view) const;
    /// This view or the first descendant (depth first) with the tag.
    UIView* viewWithTag(long tag);
    // The hooks for moves come in pairs, one before and one after the change. A null argument
    // means that the view is leaving its parent or window, the moment to stop timers and the like.
    virtual void willMoveToSuperview(UIView* /*newSuperview*/) {}
    virtual void didMoveToSuperview() {}
    virtual void willMoveToWindow(UIWindow* /*newWindow*/) {}
    virtual void didMoveToWindow() {}
    virtual void didAddSubview(UIView* /*subview*/) {}
    virtual void willRemoveSubview(UIView* /*subview*/) {}
    /// The controller whose root view this is (set by the controller).
    UIViewController* viewController() const { return controller_; }
    // Not owned, so the controller must clear this pointer before it goes away.
    void setViewController(UIViewController* c) { controller_ = c; }

    // Layout
    void setNeedsLayout();
    // Does pending layout now instead of waiting for the next pass. Called inside an animation
    // block after constraints were changed, it makes the resulting frame changes animate.
    void layoutIfNeeded();
    /// Default: autoresizing of subviews and the constraints among them.
    virtual void layoutSubviews();
    // Only answers a question and changes nothing; sizeToFit is the method that resizes the view.
    virtual CGSize sizeThatFits(CGSize size) const;
    void sizeToFit();
    // Says that content gives no size along an axis. It is negative so that 0 stays a real size,
    // and each axis stands alone: {-1, 44} fixes a height and leaves the width to constraints.
    static constexpr CGFloat UIViewNoIntrinsicMetric = -1;
    virtual CGSize intrinsicContentSize() const { return {UIViewNoIntrinsicMetric, UIViewNoIntrinsicMetric}; }
    // Call this when content changes what intrinsicContentSize would answer; layout cannot notice
    // such a change by itself.
    void invalidateIntrinsicContentSize();
    unsigned autoresizingMask() const { return autoresizingMask_; }
    void setAutoresizingMask(unsigned m) { autoresizingMask_ = m; }
    bool autoresizesSubviews() const { return autoresizesSubviews_; }
    void setAutoresizesSubviews(bool a) { autoresizesSubviews_ = a; }
    bool translatesAutoresizingMaskIntoConstraints() const { return translatesMask_; }
    // Turn this off for a view placed by constraints. While it is on, the view's frame and mask
    // also fix its position, and the two sets of rules can conflict.
    void setTranslatesAutoresizingMaskIntoConstraints(bool t);
    UIEdgeInsets safeAreaInsets() const;
    virtual void safeAreaInsetsDidChange() {}
    /// Extra safe-area insets (controllers' additionalSafeAreaInsets; windows' device insets).
    void setLocalSafeAreaInsets(UIEdgeInsets i);
    UIEdgeInsets layoutMargins() const { return layoutMargins_; }
    void setLayoutMargins(UIEdgeInsets m) {
        layoutMargins_ = m;
        setNeedsLayout();
    }
    std::shared_ptr<UILayoutGuide> safeAreaLayoutGuide();
    std::shared_ptr<UILayoutGuide> layoutMarginsGuide();
    void addLayoutGuide(std::shared_ptr<UILayoutGuide> guide);
    // No separate constraint pass stands behind this: it asks for layout, and the default
    // layoutSubviews works out the constraints.
    void setNeedsUpdateConstraints() { setNeedsLayout(); }
    void updateConstraintsIfNeeded() {}
    virtual void updateConstraints() {}
    /// Active constraints whose items both lie in this view's subtree and
    /// whose nearest common ancestor is this view.
    std::vector<NSLayoutConstraintRef> constraints() const;
    void addConstraint(const NSLayoutConstraintRef& c);
    void addConstraints(const std::vector<NSLayoutConstraintRef>& cs);
    void removeConstraint(const NSLayoutConstraintRef& c);
    void removeConstraints(const std::vector<NSLayoutConstraintRef>& cs);
    // The axis is used directly as an index into an array of two, with no range check.
    UILayoutPriority contentHuggingPriorityForAxis(UILayoutConstraintAxis axis) const { return hugging_[axis]; }
    void setContentHuggingPriority(UILayoutPriority p, UILayoutConstraintAxis axis) { hugging_[axis] = p; }
    UILayoutPriority contentCompressionResistancePriorityForAxis(UILayoutConstraintAxis axis) const {
        return compression_[axis];
    }
    void setContentCompressionResistancePriority(UILayoutPriority p, UILayoutConstraintAxis axis) {
        compression_[axis] = p;
    }
    NSLayoutAnchorRef leadingAnchor() { return anchor(NSLayoutAttributeLeading); }
    NSLayoutAnchorRef trailingAnchor() { return anchor(NSLayoutAttributeTrailing); }
    NSLayoutAnchorRef leftAnchor() { return anchor(NSLayoutAttributeLeft); }
    NSLayoutAnchorRef rightAnchor() { return anchor(NSLayoutAttributeRight); }
    NSLayoutAnchorRef topAnchor() { return anchor(NSLayoutAttributeTop); }
    NSLayoutAnchorRef bottomAnchor() { return anchor(NSLayoutAttributeBottom); }
    NSLayoutAnchorRef widthAnchor() { return anchor(NSLayoutAttributeWidth); }
    NSLayoutAnchorRef heightAnchor() { return anchor(NSLayoutAttributeHeight); }
    NSLayoutAnchorRef centerXAnchor() { return anchor(NSLayoutAttributeCenterX); }
    NSLayoutAnchorRef centerYAnchor() { return anchor(NSLayoutAttributeCenterY); }
    NSLayoutAnchorRef firstBaselineAnchor() { return anchor(NSLayoutAttributeFirstBaseline); }
    NSLayoutAnchorRef lastBaselineAnchor() { return anchor(NSLayoutAttributeLastBaseline); }

    // Drawing
    void setNeedsDisplay();
    void setNeedsDisplayInRect(CGRect r);
    /// Draws the view's content; UIGraphicsGetCurrentContext() is the
    /// layer's context, in points with the origin top-left.
    virtual void drawRect(CGRect rect);
    /// Draws this view and its subviews into the current image context.
    bool drawViewHierarchyInRect(CGRect rect, bool afterScreenUpdates);
    /// A view showing a picture of this one as it looks now.
    std::shared_ptr<UIView> snapshotViewAfterScreenUpdates(bool afterUpdates);

    // Hit testing and coordinates
    virtual UIView* hitTest(CGPoint point, UIEvent* event);
    // The point is in this view's own coordinates. Override this to enlarge the touch area without
    // changing the look: a 20 by 20 view that accepts points up to 12 outside its bounds offers a
    // target of 44 by 44.
    virtual bool pointInside(CGPoint point, UIEvent* event) const;
    /// A nullptr view means the window's coordinates.
    CGPoint convertPointToView(CGPoint p, const UIView* view) const;
    // The reverse of convertPointToView. For a view at (10, 20) in its parent, untransformed and
    // with bounds starting at zero, the parent's point (15, 25) becomes (5, 5) here.
    CGPoint convertPointFromView(CGPoint p, const UIView* view) const;
    CGRect convertRectToView(CGRect r, const UIView* view) const;
    CGRect convertRectFromView(CGRect r, const UIView* view) const;

    // Gestures
    void addGestureRecognizer(const std::shared_ptr<UIGestureRecognizer>& recognizer);
    void removeGestureRecognizer(const std::shared_ptr<UIGestureRecognizer>& recognizer);
    const std::vector<std::shared_ptr<UIGestureRecognizer>>& gestureRecognizers() const { return recognizers_; }
    /// Asked before a recognizer on this view (or an ancestor) begins.
    virtual bool gestureRecognizerShouldBegin(UIGestureRecognizer*) { return true; }

    // Interactions (drop interactions): the view keeps them; adding one moves it from any other view.
    void addInteraction(const std::shared_ptr<UIInteraction>& interaction);
    void removeInteraction(const std::shared_ptr<UIInteraction>& interaction);
    const std::vector<std::shared_ptr<UIInteraction>>& interactions() const { return interactions_; }

    // Animation
    using Completion = std::function<void(bool finished)>;
    // Property changes made in the block reach the layers, which ask actionForLayer for an
    // animation. The model values are the final ones as soon as the block has run, so reading a
    // frame afterwards gives the target and not the position in flight. Completion gets false when
    // the animation was cut short.
    static void animateWithDuration(double duration, std::function<void()> animations, Completion completion = {});
    static void animateWithDuration(double duration, double delay, UIViewAnimationOptions options,
                                    std::function<void()> animations, Completion completion = {});
    // The spring form. A damping ratio of 1 settles without overshoot, and smaller values swing
    // more. Velocity is measured in whole distances per second: for a move of 300 points that
    // starts at 600 points per second, pass 2.
    static void animateWithDuration(double duration, double delay, CGFloat dampingRatio, CGFloat velocity,
                                    UIViewAnimationOptions options, std::function<void()> animations,
                                    Completion completion = {});
    static void transitionWithView(const std::shared_ptr<UIView>& view, double duration, UIViewAnimationOptions options,
                                   std::function<void()> animations, Completion completion = {});
    /// Replaces fromView with toView in its superview (or hides/shows them
    /// with ShowHideTransitionViews).
    static void transitionFromView(const std::shared_ptr<UIView>& fromView, const std::shared_ptr<UIView>& toView,
                                   double duration, UIViewAnimationOptions options, Completion completion = {});
    static void animateKeyframesWithDuration(double duration, double delay, UIViewAnimationOptions options,
                                             std::function<void()> animations, Completion completion = {});
    // Both times are fractions of the whole keyframe animation, not seconds. In one lasting 4
    // seconds, a start of 0.25 and a length of 0.5 begin after 1 second and run for 2. Call this
    // inside the block given to animateKeyframesWithDuration.
    static void addKeyframeWithRelativeStartTime(double start, double relativeDuration,
                                                 std::function<void()> animations);
    static void performWithoutAnimation(const std::function<void()>& actions);
    // A static switch that affects all views, not one. Read areAnimationsEnabled first and put
    // that value back afterwards, or a nested caller's choice is lost.
    static void setAnimationsEnabled(bool enabled);
    static bool areAnimationsEnabled();
    static double inheritedAnimationDuration();
    // The older begin/commit form.
    static void beginAnimations(const std::string& animationID = "");
    // This and the setters after it describe the block opened by beginAnimations. Call them after
    // it and before the property changes they should apply to, then close the block with
    // commitAnimations.
    static void setAnimationDuration(double duration);
    static void setAnimationDelay(double delay);
    static void setAnimationCurve(UIViewAnimationCurve curve);
    // A float, so a run can end partway: 2.5 plays two full rounds and half of a third.
    static void setAnimationRepeatCount(float count);
    static void setAnimationRepeatAutoreverses(bool autoreverses);
    static void setAnimationBeginsFromCurrentState(bool b);
    static void setAnimationDidStopHandler(std::function<void()> handler);
    static void commitAnimations();

    // CALayerDelegate
    bool displayLayer(CALayer*) override { return false; }
    // The way from the layer to drawRect. Subclasses normally override drawRect and leave this one
    // alone.
    void drawLayerInContext(CALayer* layer, CGContextRef ctx) override;
    void layoutSublayersOfLayer(CALayer* layer) override;
    // The optional around a reference leaves room for three answers: nothing, an empty reference,
    // or an animation to run. Keep the first two apart when changing this.
    std::optional<CAAnimationRef> actionForLayer(CALayer* layer, const std::string& key) override;

    // UIResponder
    UIResponder* nextResponder() const override;

    // UILayoutItem
    UIView* layoutOwnerView() const override { return superview_; }
    // In the superview's coordinates, as frames are, so constraints between siblings compare like
    // with like.
    CGRect layoutItemFrame() const override { return frame(); }
    UIView* layoutItemView() override { return this; }
    std::shared_ptr<UILayoutItem> layoutItemRef() override { return sharedView(); }

    // Internal
    void setWindowInternal(UIWindow* w);
    UIWindow* windowInternal() const { return window_; }
    /// Called when the view's frame is set by layout (constraints), without
    /// animating unless inside an animation block.
    void setFrameFromLayout(CGRect frame) { setFrame(frame); }
    /// Whether the last drawRect was the default one (draws nothing).
    bool drawsNothing() const { return drawsNothing_; }

protected:
    /// For subclasses drawing text or images: whether the view redraws on
    /// every size change (true but for content modes that scale contents).
    virtual void boundsSizeDidChange() {}

private:
    // Each call makes a new anchor, so two anchors for the same edge are different objects. The
    // anchor refers to the view weakly and does not keep it alive, so the view needs another
    // owner, usually its superview.
    NSLayoutAnchorRef anchor(NSLayoutAttribute a) {
        return std::make_shared<NSLayoutAnchor>(std::weak_ptr<UILayoutItem>(sharedView()), a);
    }
    void insertSubviewInternal(std::shared_ptr<UIView> view, size_t index);
    // Needs the old size because bounds already holds the new one. Take a parent growing from 100
    // to 200 wide and a child at x 10, width 80. With FlexibleWidth the child keeps both 10-point
    // margins and becomes 180 wide; with only FlexibleLeftMargin it stays 80 wide and moves to x
    // 110.
    void autoresizeSubviews(CGSize oldSize);
    // The old traits travel down the tree so that each view can be given them in
    // traitCollectionDidChange.
    void propagateTraits(const UITraitCollection& previous);

    // Mutable because layer() is const and yet makes the layer on first use. Go through layer()
    // rather than this field, which may still be null.
    mutable std::shared_ptr<CALayer> layer_;
    CGRect initialFrame_;
    // A null tintColor_ means "not set here", so tintColor() looks further up the tree.
    std::shared_ptr<UIColor> backgroundColor_, tintColor_;
    long tag_ = 0;
    UIViewContentMode contentMode_ = UIViewContentModeScaleToFill;
    bool userInteraction_ = true, multipleTouch_ = false, exclusiveTouch_ = false;
    // drawsNothing_ starts false, so a view counts as drawing something until the default drawRect
    // has run.
    bool translatesMask_ = true, autoresizesSubviews_ = true, drawsNothing_ = false;
    unsigned autoresizingMask_ = 0;
    // Unspecified leaves the choice of light or dark to the surroundings.
    UIUserInterfaceStyle overrideStyle_ = UIUserInterfaceStyleUnspecified;
    // A plain pointer, since a strong one would form a cycle with the parent's subviews_ and
    // neither would be freed. It must be cleared whenever the child leaves or the parent is
    // destroyed.
    UIView* superview_ = nullptr;
    std::vector<std::shared_ptr<UIView>> subviews_;
    // Held by each view, so when a subtree changes window the field has to be updated in its
    // descendants too.
    UIWindow* window_ = nullptr;
    UIViewController* controller_ = nullptr;
    std::vector<std::shared_ptr<UIGestureRecognizer>> recognizers_;
    std::vector<std::shared_ptr<UIInteraction>> interactions_;
    void detachInteractions();
    std::shared_ptr<UILayoutGuide> safeAreaGuide_, marginsGuide_;
    std::vector<std::shared_ptr<UILayoutGuide>> guides_;
    // The margins are 8 points on each side, so a 100 by 100 view leaves 84 by 84 inside them,
    // before any safe area is counted.
    UIEdgeInsets localSafeArea_{}, layoutMargins_{8, 8, 8, 8};
    // One entry per axis. Resisting compression (750) outranks hugging (250), so by default a view
    // sooner stretches beyond its content than cuts it off. Where two views share spare room in a
    // row, the one with the lower hugging value grows.
    UILayoutPriority hugging_[2] = {250, 250}, compression_[2] = {750, 750};
    // No real size is negative, so the first layout always finds a size different from this one.
    CGSize lastLayoutSize_{-1, -1};
    std::string accessibilityIdentifier_, accessibilityLabel_;

    // The window class can reach the private fields here, so check it as well when one of them
    // changes.
    friend class UIWindow;
};
using UIViewRef = std::shared_ptr<UIView>;
