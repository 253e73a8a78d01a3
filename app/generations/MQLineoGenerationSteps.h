#pragma once
// Small image steps the earlier line-filter generations (027, 028) share: stock
// filters by name, colours, tiles and colour maps.
#include <CoreImage/CIImage.h>
#include <CoreImage/CIVector.h>
#include <UIKit/UIColor.h>

#include <memory>
#include <string>

class CIFilter;

namespace lineo_steps {

CIColor ciColorOf(const UIColorRef& colour);
/// A constant colour over the extent of `like`.
CIImageRef fill(const CIColor& c, const CIImageRef& like);
/// P over Q in a blend or compositing mode (P the input, Q the background).
CIImageRef blend(const char* mode, const CIImageRef& P, const CIImageRef& Q);
inline CIImageRef overlay(const CIImageRef& P, const CIImageRef& Q) { return blend("CIOverlayBlendMode", P, Q); }
inline CIImageRef screen(const CIImageRef& P, const CIImageRef& Q) { return blend("CIScreenBlendMode", P, Q); }
inline CIImageRef multiplyOnto(const CIImageRef& P, const CIImageRef& Q) { return blend("CIMultiplyBlendMode", P, Q); }
CIImageRef maxComponent(const CIImageRef& v);
CIImageRef invert(const CIImageRef& v);
/// The app's light-colour eraser: s where s.r + s.g + s.b < 3 × t, opaque white elsewhere (the
/// library's own compares the sum with t itself).
CIImageRef eraseLightColors(const CIImageRef& image, double t);
/// The texture repeated over the plane.
CIImageRef tiled(const CIImageRef& texture);
/// The colour cube of a bundled colour map (n wide, n² tall), read once per process and name;
/// nullptr when it is missing or unreadable.
std::shared_ptr<CIFilter> colorCubeNamed(const std::string& name);
/// The image through a colour cube; the image itself without one.
CIImageRef through(const std::shared_ptr<CIFilter>& cube, const CIImageRef& image);

}  // namespace lineo_steps
