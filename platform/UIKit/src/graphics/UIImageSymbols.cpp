// System symbol images and template tinting.

#include <UIKit/UIColor.h>
#include <UIKit/UIImage.h>

#include "SymbolArtwork.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <unordered_map>

namespace {

// Rendered symbols by name, configuration and screen scale; symbols are few
// and small, so the cache only ever holds what the program shows.
std::mutex& cacheMutex() {
    static std::mutex m;
    return m;
}

std::unordered_map<std::string, UIImageRef>& cache() {
    static std::unordered_map<std::string, UIImageRef> c;
    return c;
}

std::string cacheKey(const std::string& name, const UIImageSymbolConfiguration& c, CGFloat screenScale) {
    char key[96];
    std::snprintf(key, sizeof key, "|%.4g|%d|%d|%d|%.4g", c.pointSize(), int(c.weight()), int(c.scale()),
                  int(c.resolvedScale()), screenScale);
    return name + key;
}

}  // namespace

UIImageRef UIImage::systemImageNamed(const std::string& name, const UIImageSymbolConfigurationRef& configuration) {
    if (!symbols::hasSymbol(name)) return nullptr;
    UIImageSymbolConfigurationRef config =
        configuration ? configuration : UIImageSymbolConfiguration::unspecifiedConfiguration();
    const CGFloat screen = screenScale();
    const std::string key = cacheKey(name, *config, screen);
    {
        std::lock_guard lock(cacheMutex());
        auto it = cache().find(key);
        if (it != cache().end()) return it->second;
    }
    UIImageRef image = imageWithCGImage(symbols::renderSymbol(name, *config, screen), screen);
    if (!image) return nullptr;
    image->symbolName_ = name;
    image->symbolConfiguration_ = config;
    std::lock_guard lock(cacheMutex());
    return cache().emplace(key, image).first->second;
}

UIImageRef UIImage::imageByApplyingSymbolConfiguration(const UIImageSymbolConfigurationRef& configuration) const {
    if (!isSymbolImage()) return std::const_pointer_cast<UIImage>(shared_from_this());
    return imageWithConfiguration(symbolConfiguration_->configurationByApplyingConfiguration(configuration));
}

UIImageRef UIImage::imageWithConfiguration(const UIImageSymbolConfigurationRef& configuration) const {
    if (!isSymbolImage()) return std::const_pointer_cast<UIImage>(shared_from_this());
    UIImageRef image = systemImageNamed(symbolName_, configuration);
    if (!image || renderingMode_ == UIImageRenderingModeAutomatic) return image;
    return image->imageWithRenderingMode(renderingMode_);
}

bool UIImage::rendersAsTemplate() const {
    return renderingMode_ == UIImageRenderingModeAlwaysTemplate ||
           (renderingMode_ == UIImageRenderingModeAutomatic && isSymbolImage());
}

UIImageRef UIImage::imageWithTintColor(const std::shared_ptr<UIColor>& color) const {
    if (!cgImage_ || !color) return std::const_pointer_cast<UIImage>(shared_from_this());
    CGFloat r = 0, g = 0, b = 0, a = 1;
    if (!color->getRed(&r, &g, &b, &a)) return std::const_pointer_cast<UIImage>(shared_from_this());
    std::vector<uint8_t> rgba = CGImageCopyRGBA(cgImage_);
    auto byte = [](CGFloat v) { return uint8_t(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
    const uint8_t red = byte(r), green = byte(g), blue = byte(b);
    for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
        rgba[i] = red;
        rgba[i + 1] = green;
        rgba[i + 2] = blue;
        rgba[i + 3] = uint8_t(std::lround(rgba[i + 3] * std::clamp(a, 0.0, 1.0)));
    }
    UIImageRef out(new UIImage(*this));
    out->cgImage_ = CGImageCreateWithRGBA(CGImageGetWidth(cgImage_), CGImageGetHeight(cgImage_), rgba, false);
    out->renderingMode_ = UIImageRenderingModeAlwaysOriginal;
    return out;
}
