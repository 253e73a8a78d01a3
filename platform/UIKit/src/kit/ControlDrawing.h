#pragma once
// Drawing shared by the standard controls.

#include <CoreGraphics/CGContext.h>

#include <memory>

class UIColor;

namespace kit {

/// Fills a rounded rectangle (the radius is capped at half of each side) in the colour.
void fillRounded(const CGContextRef& ctx, CGRect r, CGFloat radius, const std::shared_ptr<UIColor>& color);
/// The soft shadow under a round thumb (switch, slider): it keeps a white
/// thumb visible on a light background.
void thumbShadow(const CGContextRef& ctx, CGRect thumb);

}  // namespace kit
