#pragma once
// Small helpers shared by the controls.

#include <QuartzCore/CATransaction.h>

#include <functional>

/// Runs changes to free-standing layers without their implicit animations
/// (the controls animate those layers themselves, frame by frame).
inline void MQPerformWithoutLayerActions(const std::function<void()>& changes) {
    CATransaction::begin();
    CATransaction::setDisableActions(true);
    changes();
    CATransaction::commit();
}

#include <memory>

class CAShapeLayer;
class UIColor;

/// The look of a bubble's outline: fill; a stroke only for a positive width;
/// a shadow along the current path only for a positive opacity (else none).
/// Applied without implicit animations.
void MQApplyBubbleOutlineStyle(CAShapeLayer& shape, const std::shared_ptr<UIColor>& fill,
                               const std::shared_ptr<UIColor>& borderColor, double borderWidth,
                               const std::shared_ptr<UIColor>& shadowColor, double shadowRadius, double shadowOpacity);

#include <optional>

/// The turn that keeps a label upright for a device orientation: π upside
/// down, −π/2 landscape right, +π/2 landscape left, 2π portrait; nothing for
/// face up, face down and unknown.
std::optional<double> MQLabelTurnForDeviceOrientation(int deviceOrientation);
