#pragma once
// Drawing shared by the standard controls.

#include <CoreGraphics/CGContext.h>

#include <memory>

class CALayer;
class UIColor;

namespace kit {

/// Fills a rounded rectangle (the radius is capped at half of each side) in the colour.
void fillRounded(const CGContextRef& ctx, CGRect r, CGFloat radius, const std::shared_ptr<UIColor>& color);
/// The round thumb of a switch or slider, at `frame` in the control: a layer of its own over the
/// control's drawing, made on first use, whose soft shadow (it keeps a white thumb visible on a light
/// background) falls past the control's bounds instead of being cut by them. A zero frame hides it.
void placeThumb(CALayer& control, std::shared_ptr<CALayer>& thumb, CGRect frame, const std::shared_ptr<UIColor>& color);

}  // namespace kit
