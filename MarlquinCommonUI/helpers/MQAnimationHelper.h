#pragma once
// Ready-made animations: a shape layer's path and fill colour, cross-dissolve
// show and hide, show and hide with a transform and a fade, and an endless blink.

#include <CoreGraphics/CGColor.h>
#include <CoreGraphics/CGGeometry.h>
#include <CoreGraphics/CGPath.h>

#include <functional>
#include <memory>

class CAShapeLayer;
class UIView;

class MQAnimationHelper {
public:
    using Completion = std::function<void()>;

    /// Animates "path" (kept on the layer when done; a second call replaces the first).
    static void animatePath(const std::shared_ptr<CAShapeLayer>& shapeLayer, const CGPathRef& from, const CGPathRef& to,
                            double duration);
    /// Animates "fillColor" and sets the model value at once.
    static void animateFillColor(const std::shared_ptr<CAShapeLayer>& shapeLayer, const CGColorRef& to,
                                 double duration);
    static void show(const std::shared_ptr<UIView>& view, double duration, Completion completion = {});
    static void hide(const std::shared_ptr<UIView>& view, double duration, Completion completion = {});
    /// Unhides the view, then after the delay animates it to the transform at alpha 1.
    static void showViewAndScale(const std::shared_ptr<UIView>& view, CGAffineTransform transform, double duration,
                                 double delay, Completion completion = {});
    /// After the delay animates to the transform at alpha 0; leaves the view
    /// hidden, opaque and transformed.
    static void hideViewAndScale(const std::shared_ptr<UIView>& view, CGAffineTransform transform, double duration,
                                 double delay, Completion completion = {});
    /// Alpha to `alpha` and back, each half-cycle `duration` seconds (0.75 s
    /// when the duration is not positive), until the layer's animations are removed.
    static void blink(const std::shared_ptr<UIView>& view, double alpha, double duration);
};
