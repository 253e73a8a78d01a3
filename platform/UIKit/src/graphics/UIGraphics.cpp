/*
 * Keeps a stack of drawing contexts for each thread and builds the image renderer on top of it.
 * Begin pushes a bitmap context and End pops it, while Push and Pop handle a context the caller
 * supplies. Entries record which kind they are, so an End or Pop that meets the other kind leaves
 * the stack alone. The renderer wraps one sequence of begin, draw, capture and end.
 */
#include <UIKit/UIGraphics.h>

#include <cmath>
#include <vector>

namespace {

struct Entry {
    CGContextRef context;
    bool imageContext = false;
    CGFloat scale = 1;
};

std::vector<Entry>& stack() {
    // Each thread has its own stack, so no lock is needed, and a context begun on one thread is
    // not current on another.
    thread_local std::vector<Entry> s;
    return s;
}

}  // namespace

void UIGraphicsBeginImageContextWithOptions(CGSize size, bool opaque, CGFloat scale) {
    CGFloat s = scale > 0 ? scale : UIImage::screenScale();
    CGContextRef context;
    size_t h = 0;
    // Each side must stay below 32768 pixels: 20000 points at scale 2 would need 40000, so no
    // context is made.
    if (size.width > 0 && size.height > 0 && size.width * s < 32768 && size.height * s < 32768) {
        // Rounding up keeps a fractional edge inside the bitmap: 10.5 points at scale 1 take 11
        // pixels.
        size_t w = size_t(std::ceil(size.width * s));
        h = size_t(std::ceil(size.height * s));
        context = CGBitmapContextCreate(
            nullptr, w, h, 8, 0, CGColorSpaceCreateDeviceRGB(),
            (opaque ? kCGImageAlphaNoneSkipFirst : kCGImageAlphaPremultipliedFirst) | kCGBitmapByteOrder32Little);
    }
    if (!context) {
        // No context, but an entry all the same, so that the caller's matching
        // End pops it rather than an outer context.
        stack().push_back({nullptr, true, s});
        return;
    }
    // Points with y growing downward.
    CGContextTranslateCTM(context, 0, CGFloat(h));
    // The translation has to come before this flip. With h 200 and scale 2, point y 0 lands at
    // 200, the top of the bitmap, and y 100 at 0.
    CGContextScaleCTM(context, s, -s);
    stack().push_back({context, true, s});
}

void UIGraphicsBeginImageContext(CGSize size) { UIGraphicsBeginImageContextWithOptions(size, false, 1); }

CGContextRef UIGraphicsGetCurrentContext() { return stack().empty() ? nullptr : stack().back().context; }

UIImageRef UIGraphicsGetImageFromCurrentImageContext() {
    // Contexts added by UIGraphicsPushContext are not captured, only those made by Begin.
    if (stack().empty() || !stack().back().imageContext || !stack().back().context) return nullptr;
    const Entry& top = stack().back();
    return UIImage::imageWithCGImage(CGBitmapContextCreateImage(top.context), top.scale);
}

void UIGraphicsEndImageContext() {
    if (!stack().empty() && stack().back().imageContext) stack().pop_back();
}

void UIGraphicsPushContext(const CGContextRef& context) {
    if (context) stack().push_back({context, false, 1});
}

void UIGraphicsPopContext() {
    if (!stack().empty() && !stack().back().imageContext) stack().pop_back();
}

std::shared_ptr<UIGraphicsImageRendererFormat> UIGraphicsImageRendererFormat::defaultFormat() {
    return std::make_shared<UIGraphicsImageRendererFormat>();
}

UIImageRef UIGraphicsImageRendererContext::currentImage() const { return UIGraphicsGetImageFromCurrentImageContext(); }

// Without a format the scale is 0, which Begin replaces with the screen scale, and the image is
// not opaque.
UIGraphicsImageRenderer::UIGraphicsImageRenderer(CGSize size, std::shared_ptr<UIGraphicsImageRendererFormat> format)
    : size_(size), scale_(format ? format->scale : 0), opaque_(format && format->opaque) {}

UIImageRef UIGraphicsImageRenderer::imageWithActions(
    const std::function<void(UIGraphicsImageRendererContext&)>& actions) const {
    UIGraphicsBeginImageContextWithOptions(size_, opaque_, scale_);
    CGContextRef context = UIGraphicsGetCurrentContext();
    if (!context) {
        // Begin pushes an entry even when it fails, so End is due on this path too.
        UIGraphicsEndImageContext();
        return nullptr;
    }
    UIGraphicsImageRendererContext rendererContext(context);
    if (actions) actions(rendererContext);
    // Capture has to precede End, which removes the context from the stack.
    UIImageRef image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return image;
}

NSData UIGraphicsImageRenderer::PNGDataWithActions(
    const std::function<void(UIGraphicsImageRendererContext&)>& actions) const {
    // If rendering fails the image is null, and the encoder turns that into empty data.
    return UIImagePNGRepresentation(imageWithActions(actions));
}

NSData UIGraphicsImageRenderer::JPEGDataWithCompressionQuality(
    CGFloat quality, const std::function<void(UIGraphicsImageRendererContext&)>& actions) const {
    return UIImageJPEGRepresentation(imageWithActions(actions), quality);
}
