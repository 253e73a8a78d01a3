#pragma once
// Colours: components in a colour space plus alpha, or a pattern (an image
// tiled). Immutable and shared.

#include <memory>
#include <vector>

#include <CoreGraphics/CGColorSpace.h>

class CGImage;

class CGColor {
public:
    CGColor(CGColorSpaceRef space, std::vector<CGFloat> components)
        : space_(std::move(space)), components_(std::move(components)) {}
    CGColor(CGColorSpaceRef space, std::vector<CGFloat> components, std::shared_ptr<const CGImage> pattern,
            CGFloat patternScale)
        : space_(std::move(space)),
          components_(std::move(components)),
          pattern_(std::move(pattern)),
          patternScale_(patternScale) {}
    const CGColorSpaceRef& colorSpace() const { return space_; }
    /// The colour components followed by alpha (gray: 2 values, RGB: 4).
    const std::vector<CGFloat>& components() const { return components_; }
    CGFloat alpha() const { return components_.empty() ? 1 : components_.back(); }
    /// The tiled image of a pattern colour (nullptr otherwise) and its pixels per point.
    const std::shared_ptr<const CGImage>& patternImage() const { return pattern_; }
    CGFloat patternScale() const { return patternScale_; }

private:
    CGColorSpaceRef space_;
    std::vector<CGFloat> components_;
    std::shared_ptr<const CGImage> pattern_;
    CGFloat patternScale_ = 1;
};

using CGColorRef = std::shared_ptr<CGColor>;

/// `components` holds the space's component count plus alpha values;
/// nullptr when space or components are missing.
CGColorRef CGColorCreate(const CGColorSpaceRef& space, const CGFloat* components);
CGColorRef CGColorCreateGenericRGB(CGFloat red, CGFloat green, CGFloat blue, CGFloat alpha);
CGColorRef CGColorCreateGenericGray(CGFloat gray, CGFloat alpha);
CGColorRef CGColorCreateSRGB(CGFloat red, CGFloat green, CGFloat blue, CGFloat alpha);
CGColorRef CGColorCreateCopy(const CGColorRef& color);
CGColorRef CGColorCreateCopyWithAlpha(const CGColorRef& color, CGFloat alpha);
/// Pointer to the components (colour values then alpha); nullptr for nullptr.
const CGFloat* CGColorGetComponents(const CGColorRef& color);
size_t CGColorGetNumberOfComponents(const CGColorRef& color);
CGFloat CGColorGetAlpha(const CGColorRef& color);
CGColorSpaceRef CGColorGetColorSpace(const CGColorRef& color);
/// Same colour space and same components; two nullptrs are equal.
bool CGColorEqualToColor(const CGColorRef& a, const CGColorRef& b);
inline void CGColorRelease(const CGColorRef&) {}

inline const char* const kCGColorBlack = "kCGColorBlack";
inline const char* const kCGColorWhite = "kCGColorWhite";
inline const char* const kCGColorClear = "kCGColorClear";
/// kCGColorBlack, kCGColorWhite or kCGColorClear (generic gray); nullptr otherwise.
CGColorRef CGColorGetConstantColor(const std::string& name);

/// A pattern colour: `image` tiled upright from the device origin, `scale` image
/// pixels to a point (a unit of user space scaled by the context's CTM), with
/// alpha 1. Filling with it paints the tiles. nullptr for a nullptr image.
CGColorRef CGColorCreateWithPatternImage(const std::shared_ptr<const CGImage>& image, CGFloat scale);

/// Red, green, blue and alpha of any colour (gray expands to r = g = b; a pattern gives black).
struct CGColorRGBA {
    CGFloat r = 0, g = 0, b = 0, a = 1;
};
CGColorRGBA CGColorGetRGBA(const CGColorRef& color);
