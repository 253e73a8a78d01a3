#pragma once
// Layers: the model tree the compositor draws. A layer keeps its model
// values; animations added to it are evaluated on the process clock, and
// presentationLayer() answers a copy with the animated values of this moment.

#include <CoreGraphics/CGColor.h>
#include <CoreGraphics/CGContext.h>
#include <CoreGraphics/CGImage.h>
#include <CoreGraphics/CGPath.h>
#include <QuartzCore/CAAnimation.h>
#include <QuartzCore/CATransform3D.h>
#include <QuartzCore/CAValue.h>

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class CALayer;
namespace kit {
class BackingStore;
}

class CALayerDelegate {
public:
    virtual ~CALayerDelegate() = default;
    /// Return true when the delegate set the layer's contents itself.
    virtual bool displayLayer(CALayer*) { return false; }
    virtual void drawLayerInContext(CALayer*, CGContextRef) {}
    virtual void layoutSublayersOfLayer(CALayer*) {}
    /// The action for a property change: nothing = keep searching (implicit
    /// animation), a null pointer = no action, else the animation to add.
    virtual std::optional<CAAnimationRef> actionForLayer(CALayer*, const std::string& /*key*/) { return std::nullopt; }
};

extern const std::string kCAGravityCenter, kCAGravityTop, kCAGravityBottom, kCAGravityLeft, kCAGravityRight,
    kCAGravityTopLeft, kCAGravityTopRight, kCAGravityBottomLeft, kCAGravityBottomRight, kCAGravityResize,
    kCAGravityResizeAspect, kCAGravityResizeAspectFill;
extern const std::string kCAFilterLinear, kCAFilterNearest, kCAFilterTrilinear;
extern const std::string kCACornerCurveCircular, kCACornerCurveContinuous;

enum CACornerMask : unsigned {
    kCALayerMinXMinYCorner = 1 << 0,
    kCALayerMaxXMinYCorner = 1 << 1,
    kCALayerMinXMaxYCorner = 1 << 2,
    kCALayerMaxXMaxYCorner = 1 << 3,
};

class CALayer : public std::enable_shared_from_this<CALayer> {
public:
    static std::shared_ptr<CALayer> layer() { return std::make_shared<CALayer>(); }
    CALayer();
    CALayer(const CALayer& other);  // copies model values only (no tree, no animations)
    CALayer& operator=(const CALayer&) = delete;
    virtual ~CALayer();

    // Geometry
    CGRect bounds() const { return bounds_; }
    void setBounds(CGRect b);
    CGPoint position() const { return position_; }
    void setPosition(CGPoint p);
    CGPoint anchorPoint() const { return anchorPoint_; }
    void setAnchorPoint(CGPoint a);
    CGFloat zPosition() const { return zPosition_; }
    void setZPosition(CGFloat z);
    /// The frame in the superlayer's coordinates (bounding box under a transform).
    CGRect frame() const;
    void setFrame(CGRect f);
    CATransform3D transform() const { return transform_; }
    void setTransform(const CATransform3D& t);
    CGAffineTransform affineTransform() const { return CATransform3DGetAffineTransform(transform_); }
    void setAffineTransform(const CGAffineTransform& t) { setTransform(CATransform3DMakeAffineTransform(t)); }
    CATransform3D sublayerTransform() const { return sublayerTransform_; }
    void setSublayerTransform(const CATransform3D& t) {
        sublayerTransform_ = t;
        touched();
    }

    // Appearance
    float opacity() const { return opacity_; }
    void setOpacity(float o);
    bool isHidden() const { return hidden_; }
    void setHidden(bool h);
    bool masksToBounds() const { return masksToBounds_; }
    void setMasksToBounds(bool m) {
        masksToBounds_ = m;
        touched();
    }
    bool isOpaque() const { return opaque_; }
    void setOpaque(bool o) { opaque_ = o; }
    CGColorRef backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(CGColorRef c);
    CGFloat cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(CGFloat r);
    const std::string& cornerCurve() const { return cornerCurve_; }
    void setCornerCurve(const std::string& c) {
        if (c == cornerCurve_) return;
        cornerCurve_ = c;
        touched();
    }
    unsigned maskedCorners() const { return maskedCorners_; }
    void setMaskedCorners(unsigned m) {
        maskedCorners_ = m;
        touched();
    }
    CGFloat borderWidth() const { return borderWidth_; }
    void setBorderWidth(CGFloat w);
    CGColorRef borderColor() const { return borderColor_; }
    void setBorderColor(CGColorRef c);
    CGColorRef shadowColor() const { return shadowColor_; }
    void setShadowColor(CGColorRef c);
    float shadowOpacity() const { return shadowOpacity_; }
    void setShadowOpacity(float o);
    CGSize shadowOffset() const { return shadowOffset_; }
    void setShadowOffset(CGSize s);
    CGFloat shadowRadius() const { return shadowRadius_; }
    void setShadowRadius(CGFloat r);
    CGPathRef shadowPath() const { return shadowPath_; }
    void setShadowPath(CGPathRef p) {
        shadowPath_ = std::move(p);
        touched();
    }
    std::shared_ptr<CALayer> mask() const { return mask_; }
    void setMask(std::shared_ptr<CALayer> m);
    const std::string& name() const { return name_; }
    void setName(const std::string& n) { name_ = n; }

    // Contents
    CGImageRef contents() const { return contents_; }
    void setContents(CGImageRef image);
    /// The stretchable part of the contents in unit coordinates: the edges
    /// outside it keep their size when the contents are resized.
    CGRect contentsCenter() const { return contentsCenter_; }
    void setContentsCenter(CGRect r) {
        contentsCenter_ = r;
        touched();
    }
    const std::string& contentsGravity() const { return contentsGravity_; }
    void setContentsGravity(const std::string& g) {
        contentsGravity_ = g;
        touched();
    }
    CGFloat contentsScale() const { return contentsScale_; }
    void setContentsScale(CGFloat s);
    const std::string& magnificationFilter() const { return magnificationFilter_; }
    void setMagnificationFilter(const std::string& f) {
        magnificationFilter_ = f;
        touched();
    }
    const std::string& minificationFilter() const { return minificationFilter_; }
    void setMinificationFilter(const std::string& f) { minificationFilter_ = f; }
    bool needsDisplayOnBoundsChange() const { return needsDisplayOnBoundsChange_; }
    void setNeedsDisplayOnBoundsChange(bool b) { needsDisplayOnBoundsChange_ = b; }

    // Drawing
    void setNeedsDisplay();
    void setNeedsDisplayInRect(CGRect) { setNeedsDisplay(); }
    bool needsDisplay() const { return needsDisplay_; }
    void displayIfNeeded();
    /// Asks the delegate, else draws drawInContext into a fresh backing store.
    virtual void display();
    virtual void drawInContext(CGContextRef ctx);
    /// Draws this layer and its sublayers (model values) into ctx, in the
    /// layer's own coordinates.
    void renderInContext(CGContextRef ctx);
    /// Whether a property change of key should redraw the layer (subclasses).
    virtual bool needsDisplayForKey(const std::string& key) const;

    // Tree
    CALayer* superlayer() const { return superlayer_; }
    const std::vector<std::shared_ptr<CALayer>>& sublayers() const { return sublayers_; }
    void setSublayers(std::vector<std::shared_ptr<CALayer>> layers);
    void addSublayer(std::shared_ptr<CALayer> layer);
    void insertSublayerAtIndex(std::shared_ptr<CALayer> layer, unsigned index);
    void insertSublayerBelow(std::shared_ptr<CALayer> layer, CALayer* sibling);
    void insertSublayerAbove(std::shared_ptr<CALayer> layer, CALayer* sibling);
    void replaceSublayer(CALayer* old, std::shared_ptr<CALayer> replacement);
    void removeFromSuperlayer();
    CALayerDelegate* delegate() const { return delegate_; }
    void setDelegate(CALayerDelegate* d) { delegate_ = d; }

    // Layout
    void setNeedsLayout();
    bool needsLayout() const { return needsLayout_; }
    void layoutIfNeeded();
    virtual void layoutSublayers();

    // Coordinates and hit testing (model values)
    CGPoint convertPointFromLayer(CGPoint p, const CALayer* layer) const;
    CGPoint convertPointToLayer(CGPoint p, const CALayer* layer) const;
    CGRect convertRectFromLayer(CGRect r, const CALayer* layer) const;
    CGRect convertRectToLayer(CGRect r, const CALayer* layer) const;
    /// Point p in the superlayer's coordinates.
    CALayer* hitTest(CGPoint p);
    virtual bool containsPoint(CGPoint p) const;

    // Animations
    void addAnimation(const CAAnimationRef& animation, const std::string& key = "");
    CAAnimationRef animationForKey(const std::string& key) const;
    void removeAnimationForKey(const std::string& key);
    void removeAllAnimations();
    std::vector<std::string> animationKeys() const;
    /// Every animation on the layer, keyed or not, in the order added.
    std::vector<CAAnimationRef> animations() const;
    bool hasAnimations() const { return !animations_.empty(); }
    /// A copy with the values animations give at this moment.
    std::shared_ptr<CALayer> presentationLayer() const;
    /// For a presentation layer, the model it came from; else this layer.
    CALayer* modelLayer() const { return model_ ? model_ : const_cast<CALayer*>(this); }
    /// The action the layer runs when key changes (delegate first, then the
    /// implicit default animation).
    virtual CAAnimationRef actionForKey(const std::string& key);
    static CAAnimationRef defaultActionForKey(const std::string& key);

    // Key-value access to animatable properties ("position.x",
    // "transform.scale", "opacity", custom keys …).
    virtual CAValue valueForKeyPath(const std::string& keyPath) const;
    virtual void setValueForKeyPath(const CAValue& value, const std::string& keyPath);

    /// Internal: what lies behind the layer is blurred (a Gaussian of `radius`
    /// points, colours saturated by `saturation`) before the layer draws, as a
    /// visual effect's material; radius 0 = none.
    CGFloat backdropBlurRadius() const { return backdropRadius_; }
    CGFloat backdropSaturation() const { return backdropSaturation_; }
    void setBackdropBlur(CGFloat radius, CGFloat saturation = 1) {
        backdropRadius_ = radius;
        backdropSaturation_ = saturation;
        touched();
    }
    /// Internal: the pixels display() drew (compositor use).
    std::shared_ptr<kit::BackingStore> backingStore() const { return backing_; }
    void setBackingStore(std::shared_ptr<kit::BackingStore> b) {
        backing_ = std::move(b);
        touched();
    }
    /// Internal: engine tick; fires start/stop callbacks, removes finished.
    void updateAnimations(double now);
    /// Internal: true when the layer is attached to a root marked as live
    /// (a window's layer), so property changes run implicit animations.
    bool isInLiveTree() const;
    void setLiveRoot(bool live) { liveRoot_ = live; }
    /// Internal (compositor): grows with every change of a model layer that can change what a window
    /// shows: a property, the tree, pixels drawn by display(), a presented texture, an animation removed.
    /// Windows compare it to redraw only when something changed. Any thread.
    static uint64_t changeCount();
    /// Internal: counts a change that no layer setter saw (a texture presented to a layer).
    static void countChange();
    /// Internal (compositor): changeCount() just after this layer's last own change (0: none yet). A
    /// change of its sublayers list counts for it; its sublayers' own changes do not.
    uint64_t changedAt() const { return changedAt_.load(std::memory_order_acquire); }
    /// A fresh instance of the same class with the same model values.
    virtual std::shared_ptr<CALayer> clone() const { return std::make_shared<CALayer>(*this); }

protected:
    /// Called by setters of what the compositor draws: counts the change (presentation copies do not).
    void touched() {
        if (!model_) stamp();
    }
    /// Called by setters: runs the action for a change of key from old.
    void willChange(const std::string& key);
    void changed(const std::string& key);

private:
    struct AnimationEntry {
        std::string key;
        CAAnimationRef animation;
    };
    void attach(std::shared_ptr<CALayer> layer, size_t index);
    void stamp();
    void detach(CALayer* layer);

    CGRect bounds_{};
    CGPoint position_{};
    CGPoint anchorPoint_{0.5, 0.5};
    CGFloat zPosition_ = 0;
    CATransform3D transform_, sublayerTransform_;
    float opacity_ = 1;
    bool hidden_ = false, masksToBounds_ = false, opaque_ = false;
    CGColorRef backgroundColor_, borderColor_, shadowColor_;
    CGFloat cornerRadius_ = 0, borderWidth_ = 0, shadowRadius_ = 3;
    std::string cornerCurve_;
    unsigned maskedCorners_ = 15;
    float shadowOpacity_ = 0;
    CGSize shadowOffset_{0, -3};
    CGPathRef shadowPath_;
    std::shared_ptr<CALayer> mask_;
    std::string name_;
    CGImageRef contents_;
    CGRect contentsCenter_{{0, 0}, {1, 1}};
    std::string contentsGravity_;
    CGFloat contentsScale_ = 1;
    CGFloat backdropRadius_ = 0, backdropSaturation_ = 1;
    std::string magnificationFilter_, minificationFilter_;
    bool needsDisplayOnBoundsChange_ = false;
    bool needsDisplay_ = false, needsLayout_ = false, liveRoot_ = false;
    std::map<std::string, CAValue> custom_;
    std::vector<std::shared_ptr<CALayer>> sublayers_;
    CALayer* superlayer_ = nullptr;
    CALayerDelegate* delegate_ = nullptr;
    std::vector<AnimationEntry> animations_;
    CALayer* model_ = nullptr;
    std::shared_ptr<kit::BackingStore> backing_;
    CAValue pendingOld_;
    std::atomic<uint64_t> changedAt_{0};
};
using CALayerRef = std::shared_ptr<CALayer>;
