#pragma once
// Styling operations available on every view: apply an MQViewStyle, a corner
// shape, a two-colour gradient behind the content, a border, rounded corners,
// and hide/show with an alpha and a transform. (The platform's view class
// cannot be extended here, so they are functions taking the view.)

#include "MQViewStyle.h"

#include <CoreGraphics/CGGeometry.h>

#include <memory>
#include <optional>

class UIView;
class UIColor;

namespace MQUIView {
/// Foreground (buttons, labels), background and corners; absent fields are skipped. An icon
/// view styles itself (MQIconImageView::applyStyle).
void applyStyle(UIView& view, const MQViewStyle& style);
/// Radius, curve and clipping from the view's bounds now.
void applyCornerType(UIView& view, const CornerType& cornerType);
/// Replaces the view's gradient backing view (the rearmost subview, pinned to
/// the view's edges) by one with this gradient. The backing view is found by
/// its own class, so the view's tag and its other subviews are left alone.
void applyGradient(UIView& view, const std::shared_ptr<UIColor>& fromColor, const std::shared_ptr<UIColor>& toColor,
                   double startLocation, double endLocation, MQGradientPointLocation startPoint,
                   MQGradientPointLocation endPoint);
/// The view's gradient backing views (one after any number of applyGradient calls).
std::vector<std::shared_ptr<UIView>> gradientBackingViews(const UIView& view);
void applyBorder(UIView& view, const std::shared_ptr<UIColor>& color, CGFloat width);
void removeBorder(UIView& view);
void applyCornerRadius(UIView& view, CGFloat radius);
void roundCorners(UIView& view);
void setTag(UIView& view, long tag);
void hide(UIView& view, CGFloat alpha, std::optional<CGAffineTransform> transform);
void show(UIView& view, CGFloat alpha, std::optional<CGAffineTransform> transform);
}  // namespace MQUIView
