#pragma once
// Colour spaces: device RGB, device gray, generic RGB and the named spaces.
// A colour space is immutable and shared; two spaces are equal when they
// have the same name.

#include <memory>
#include <string>

#include <CoreGraphics/CGGeometry.h>

enum CGColorSpaceModel {
    kCGColorSpaceModelUnknown = -1,
    kCGColorSpaceModelMonochrome = 0,
    kCGColorSpaceModelRGB = 1,
    kCGColorSpaceModelPattern = 6,
};

class CGColorSpace {
public:
    CGColorSpace(std::string name, CGColorSpaceModel model) : name_(std::move(name)), model_(model) {}
    const std::string& name() const { return name_; }
    CGColorSpaceModel model() const { return model_; }
    /// Colour components without alpha: 1 for gray, 3 for RGB, 0 for patterns.
    size_t numberOfComponents() const {
        return model_ == kCGColorSpaceModelMonochrome ? 1 : model_ == kCGColorSpaceModelPattern ? 0 : 3;
    }
    bool operator==(const CGColorSpace& o) const { return name_ == o.name_; }

private:
    std::string name_;
    CGColorSpaceModel model_;
};

using CGColorSpaceRef = std::shared_ptr<CGColorSpace>;

inline const char* const kCGColorSpaceDeviceRGB = "kCGColorSpaceDeviceRGB";
inline const char* const kCGColorSpaceDeviceGray = "kCGColorSpaceDeviceGray";
inline const char* const kCGColorSpaceGenericRGB = "kCGColorSpaceGenericRGB";
inline const char* const kCGColorSpaceGenericGray = "kCGColorSpaceGenericGray";
inline const char* const kCGColorSpaceSRGB = "kCGColorSpaceSRGB";
inline const char* const kCGColorSpaceDisplayP3 = "kCGColorSpaceDisplayP3";
inline const char* const kCGColorSpaceLinearGray = "kCGColorSpaceLinearGray";
/// The space of pattern colours (see CGColorCreateWithPatternImage).
inline const char* const kCGColorSpacePattern = "kCGColorSpacePattern";

CGColorSpaceRef CGColorSpaceCreateDeviceRGB();
CGColorSpaceRef CGColorSpaceCreateDeviceGray();
/// One of the names above; nullptr for an unknown name.
CGColorSpaceRef CGColorSpaceCreateWithName(const std::string& name);
size_t CGColorSpaceGetNumberOfComponents(const CGColorSpaceRef& space);
CGColorSpaceModel CGColorSpaceGetModel(const CGColorSpaceRef& space);
/// The space's name; empty for nullptr.
std::string CGColorSpaceCopyName(const CGColorSpaceRef& space);
inline void CGColorSpaceRelease(const CGColorSpaceRef&) {}
