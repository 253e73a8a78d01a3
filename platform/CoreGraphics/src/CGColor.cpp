/*
 * Turns colour space names into shared colour space objects, and builds, copies, compares and
 * reads the colours placed in them. A colour is a list of components with alpha last; a pattern
 * colour also carries an image and a scale. Changing the alpha makes a new colour and leaves the
 * original alone. CGColorGetRGBA flattens a colour to four channels, the form in which the bitmap
 * contexts take their fill and stroke.
 */
#include <CoreGraphics/CGColor.h>

#include <string>

namespace {

CGColorSpaceModel modelForName(const std::string& name) {
    if (name == kCGColorSpaceDeviceGray || name == kCGColorSpaceGenericGray || name == kCGColorSpaceLinearGray)
        return kCGColorSpaceModelMonochrome;
    if (name == kCGColorSpaceDeviceRGB || name == kCGColorSpaceGenericRGB || name == kCGColorSpaceSRGB ||
        name == kCGColorSpaceDisplayP3)
        return kCGColorSpaceModelRGB;
    if (name == kCGColorSpacePattern) return kCGColorSpaceModelPattern;
    return kCGColorSpaceModelUnknown;
}

CGColorRef makeColor(const char* spaceName, std::vector<CGFloat> components) {
    return std::make_shared<CGColor>(CGColorSpaceCreateWithName(spaceName), std::move(components));
}

}  // namespace

CGColorSpaceRef CGColorSpaceCreateDeviceRGB() { return CGColorSpaceCreateWithName(kCGColorSpaceDeviceRGB); }
CGColorSpaceRef CGColorSpaceCreateDeviceGray() { return CGColorSpaceCreateWithName(kCGColorSpaceDeviceGray); }

CGColorSpaceRef CGColorSpaceCreateWithName(const std::string& name) {
    CGColorSpaceModel model = modelForName(name);
    // A name that modelForName does not list gives no space at all, so callers have to check for
    // nullptr.
    if (model == kCGColorSpaceModelUnknown) return nullptr;
    return std::make_shared<CGColorSpace>(name, model);
}

size_t CGColorSpaceGetNumberOfComponents(const CGColorSpaceRef& space) {
    return space ? space->numberOfComponents() : 0;
}

CGColorSpaceModel CGColorSpaceGetModel(const CGColorSpaceRef& space) {
    return space ? space->model() : kCGColorSpaceModelUnknown;
}

std::string CGColorSpaceCopyName(const CGColorSpaceRef& space) { return space ? space->name() : std::string(); }

CGColorRef CGColorCreate(const CGColorSpaceRef& space, const CGFloat* components) {
    if (!space || !components) return nullptr;
    // One more than the space's own count, for the alpha at the end: a space of three components
    // reads four values. The caller's array must hold that many, since its length is not passed.
    size_t n = space->numberOfComponents() + 1;
    return std::make_shared<CGColor>(space, std::vector<CGFloat>(components, components + n));
}

CGColorRef CGColorCreateGenericRGB(CGFloat red, CGFloat green, CGFloat blue, CGFloat alpha) {
    return makeColor(kCGColorSpaceGenericRGB, {red, green, blue, alpha});
}

CGColorRef CGColorCreateGenericGray(CGFloat gray, CGFloat alpha) {
    return makeColor(kCGColorSpaceGenericGray, {gray, alpha});
}

CGColorRef CGColorCreateSRGB(CGFloat red, CGFloat green, CGFloat blue, CGFloat alpha) {
    return makeColor(kCGColorSpaceSRGB, {red, green, blue, alpha});
}

CGColorRef CGColorCreateWithPatternImage(const std::shared_ptr<const CGImage>& image, CGFloat scale) {
    if (!image) return nullptr;
    // The single component is the alpha, fully opaque. A scale of zero, below zero or NaN fails
    // the comparison and becomes 1.
    return std::make_shared<CGColor>(CGColorSpaceCreateWithName(kCGColorSpacePattern), std::vector<CGFloat>{1}, image,
                                     scale > 0 ? scale : 1);
}

CGColorRef CGColorCreateCopy(const CGColorRef& color) { return color ? std::make_shared<CGColor>(*color) : nullptr; }

CGColorRef CGColorCreateCopyWithAlpha(const CGColorRef& color, CGFloat alpha) {
    if (!color) return nullptr;
    auto components = color->components();
    if (components.empty()) return nullptr;
    // Alpha is the last component whatever the space, so this works for gray, RGB and pattern
    // colours alike.
    components.back() = alpha;
    return std::make_shared<CGColor>(color->colorSpace(), std::move(components), color->patternImage(),
                                     color->patternScale());
}

const CGFloat* CGColorGetComponents(const CGColorRef& color) { return color ? color->components().data() : nullptr; }

size_t CGColorGetNumberOfComponents(const CGColorRef& color) { return color ? color->components().size() : 0; }

CGFloat CGColorGetAlpha(const CGColorRef& color) { return color ? color->alpha() : 0; }

CGColorSpaceRef CGColorGetColorSpace(const CGColorRef& color) { return color ? color->colorSpace() : nullptr; }

bool CGColorEqualToColor(const CGColorRef& a, const CGColorRef& b) {
    // Covers the same object on both sides and also two null colours, which count as equal.
    if (a == b) return true;
    if (!a || !b) return false;
    bool sameSpace = (a->colorSpace() && b->colorSpace()) ? *a->colorSpace() == *b->colorSpace()
                                                          : a->colorSpace() == b->colorSpace();
    // Components must match exactly, and pattern images are compared by pointer, not by their
    // pixels.
    return sameSpace && a->components() == b->components() && a->patternImage() == b->patternImage();
}

CGColorRef CGColorGetConstantColor(const std::string& name) {
    if (name == kCGColorBlack) return CGColorCreateGenericGray(0, 1);
    if (name == kCGColorWhite) return CGColorCreateGenericGray(1, 1);
    if (name == kCGColorClear) return CGColorCreateGenericGray(0, 0);
    return nullptr;
}

CGColorRGBA CGColorGetRGBA(const CGColorRef& color) {
    if (!color) return {0, 0, 0, 0};
    const auto& c = color->components();
    // Tested before the component counts: a pattern colour made above has the one component {1},
    // which the single-component case below would turn into opaque white.
    if (color->patternImage()) return {0, 0, 0, color->alpha()};
    if (c.size() >= 4) return {c[0], c[1], c[2], c[3]};
    // Gray and alpha: {0.5, 0.8} becomes {0.5, 0.5, 0.5, 0.8}.
    if (c.size() == 2) return {c[0], c[0], c[0], c[1]};
    if (c.size() == 1) return {c[0], c[0], c[0], 1};
    return {0, 0, 0, 0};
}
