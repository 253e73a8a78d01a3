#pragma once
// Small image steps the line renderer's stages and the line-filter generations
// share: stock filters by name, colours, tiles and colour maps.
#include <CoreImage/CIImage.h>
#include <CoreImage/CIVector.h>
#include <UIKit/UIColor.h>

#include <cstdint>
#include <memory>
#include <string>

class CIFilter;
class MQLineoTexturePlacement;

namespace lineo_steps {

CIColor ciColorOf(const UIColorRef& colour);
/// A constant colour over the extent of `like`.
CIImageRef fill(const CIColor& c, const CIImageRef& like);
/// The image blended onto the backdrop in a blend or compositing mode (the image the input).
CIImageRef blend(const char* mode, const CIImageRef& image, const CIImageRef& backdrop);
inline CIImageRef overlay(const CIImageRef& image, const CIImageRef& backdrop) {
    return blend("CIOverlayBlendMode", image, backdrop);
}
inline CIImageRef screen(const CIImageRef& image, const CIImageRef& backdrop) {
    return blend("CIScreenBlendMode", image, backdrop);
}
inline CIImageRef multiplyOnto(const CIImageRef& image, const CIImageRef& backdrop) {
    return blend("CIMultiplyBlendMode", image, backdrop);
}
CIImageRef maxComponent(const CIImageRef& image);
CIImageRef invert(const CIImageRef& image);
/// The app's light-colour eraser: s where s.r + s.g + s.b < 3 × t, opaque white elsewhere (the
/// library's own compares the sum with t itself).
CIImageRef eraseLightColors(const CIImageRef& image, double t);
/// The texture repeated over the plane.
CIImageRef tiled(const CIImageRef& texture);
/// The bundle texture of that name tiled, placed and overlaid on the image within the frame.
/// The placement moves on (at scale 1) once per call, also when the texture is missing (the
/// image is then returned as it is).
CIImageRef placedTextureOver(const CIImageRef& image, const CGRect& frame, const std::string& name, int64_t cycle,
                             MQLineoTexturePlacement& placement);
/// A new colour cube of a bundled colour map (n wide, n² tall); nullptr when it is missing
/// (reported once) or unreadable.
/// With `softSteps` above 0 each entry is the mean of the entries up to that many cells away
/// along each axis (clamped at the cube's faces): a map that posterises into flat tones keeps its
/// tones, and its steps between them become short ramps.
std::shared_ptr<CIFilter> colorCubeFromBundle(const std::string& name, int softSteps = 0);
/// colorCubeFromBundle read once per process and name (the cube shared: apply it with through).
std::shared_ptr<CIFilter> colorCubeNamed(const std::string& name);
/// The image through a colour cube; the image itself without one.
CIImageRef through(const std::shared_ptr<CIFilter>& cube, const CIImageRef& image);
/// The bundled colour map a flat tone mode (kMQLineoBlobThresholdModeFlat01 …) takes when the
/// style names none; "" for the other modes.
std::string defaultFlatColourMap(int32_t mode);

}  // namespace lineo_steps
