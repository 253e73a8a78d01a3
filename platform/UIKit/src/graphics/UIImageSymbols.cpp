// System symbol images and template tinting.

#include <UIKit/UIColor.h>
#include <UIKit/UIImage.h>

#include "SymbolArtwork.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace {

// Rendered symbols by name, configuration and screen scale; symbols are few
// and small, so the cache only ever holds what the program shows. Never
// destroyed: a worker may still draw a symbol while the program exits.
std::mutex& cacheMutex() {
    static auto* m = new std::mutex;
    return *m;
}

std::unordered_map<std::string, UIImageRef>& cache() {
    static auto* c = new std::unordered_map<std::string, UIImageRef>;
    return *c;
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

namespace {

// Tinted pixels of the last few (picture, colour) pairs: every image view that
// shows a template symbol tints it again whenever its tint changes, and a
// screen has many views showing the same few symbols in the same colours.
// An entry holds its picture weakly and counts only while that picture
// lives, so a new picture at a freed one's address never finds it. Only
// icon-sized pictures are kept.
struct TintedPixels {
    std::weak_ptr<const CGImage> source;
    const CGImage* address;
    uint8_t red, green, blue;
    double alpha;
    CGImageRef tinted;
};

std::mutex& tintMutex() {
    static std::mutex m;
    return m;
}

std::vector<TintedPixels>& tintedPixels() {
    static std::vector<TintedPixels> kept;
    return kept;
}

constexpr size_t kTintedPixelsKept = 64;
constexpr size_t kTintedPixelsLargest = 512 * 512;

}  // namespace

UIImageRef UIImage::imageWithTintColor(const std::shared_ptr<UIColor>& color) const {
    if (!cgImage_ || !color) return std::const_pointer_cast<UIImage>(shared_from_this());
    CGFloat r = 0, g = 0, b = 0, a = 1;
    if (!color->getRed(&r, &g, &b, &a)) return std::const_pointer_cast<UIImage>(shared_from_this());
    auto byte = [](CGFloat v) { return uint8_t(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
    const uint8_t red = byte(r), green = byte(g), blue = byte(b);
    const double alpha = std::clamp(a, 0.0, 1.0);
    auto matches = [&](const TintedPixels& k) {
        return k.address == cgImage_.get() && !k.source.expired() && k.red == red && k.green == green &&
               k.blue == blue && k.alpha == alpha;
    };
    CGImageRef tinted;
    {
        std::lock_guard lock(tintMutex());
        auto& kept = tintedPixels();
        if (auto it = std::find_if(kept.begin(), kept.end(), matches); it != kept.end()) tinted = it->tinted;
    }
    if (!tinted) {
        std::vector<uint8_t> rgba = CGImageCopyRGBA(cgImage_);
        for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
            rgba[i] = red;
            rgba[i + 1] = green;
            rgba[i + 2] = blue;
            rgba[i + 3] = uint8_t(std::lround(rgba[i + 3] * alpha));
        }
        tinted = CGImageCreateWithRGBA(CGImageGetWidth(cgImage_), CGImageGetHeight(cgImage_), rgba, false);
        if (tinted && CGImageGetWidth(tinted) * CGImageGetHeight(tinted) <= kTintedPixelsLargest) {
            std::lock_guard lock(tintMutex());
            auto& kept = tintedPixels();
            std::erase_if(kept, [](const TintedPixels& k) { return k.source.expired(); });
            if (kept.size() >= kTintedPixelsKept) kept.erase(kept.begin());
            kept.push_back({cgImage_, cgImage_.get(), red, green, blue, alpha, tinted});
        }
    }
    UIImageRef out(new UIImage(*this));
    out->cgImage_ = std::move(tinted);
    out->renderingMode_ = UIImageRenderingModeAlwaysOriginal;
    return out;
}
