#pragma once
// Image contexts: a per-thread stack of current contexts. An image context is
// a bitmap of size × scale pixels in the platform's usual layout (device RGB,
// B,G,R,A premultiplied, or B,G,R,x when opaque) whose user space is in
// points with y growing downward, as UIKit draws.

#include <functional>
#include <memory>

#include <CoreGraphics/CGContext.h>
#include <UIKit/UIImage.h>

/// scale 0 = the screen scale (UIImage::setScreenScale). An opaque context has no alpha.
/// For an empty, negative or too large size no context is made: the current context
/// is then nullptr until the matching UIGraphicsEndImageContext.
void UIGraphicsBeginImageContextWithOptions(CGSize size, bool opaque, CGFloat scale);
void UIGraphicsBeginImageContext(CGSize size);
/// The context on top of this thread's stack, nullptr when none.
CGContextRef UIGraphicsGetCurrentContext();
/// The current image context's contents at its scale; nullptr when the current context is not an image context.
UIImageRef UIGraphicsGetImageFromCurrentImageContext();
/// Pops the current image context (nothing when the top is not an image context).
void UIGraphicsEndImageContext();
/// Makes any context current (drawing code then draws into it) until UIGraphicsPopContext.
void UIGraphicsPushContext(const CGContextRef& context);
void UIGraphicsPopContext();

/// Block-based image drawing.
class UIGraphicsImageRendererFormat {
public:
    static std::shared_ptr<UIGraphicsImageRendererFormat> defaultFormat();
    CGFloat scale = 0;  // 0 = screen scale
    bool opaque = false;
};

class UIGraphicsImageRendererContext {
public:
    explicit UIGraphicsImageRendererContext(CGContextRef c) : context_(std::move(c)) {}
    const CGContextRef& CGContext() const { return context_; }
    UIImageRef currentImage() const;

private:
    CGContextRef context_;
};

class UIGraphicsImageRenderer {
public:
    explicit UIGraphicsImageRenderer(CGSize size, std::shared_ptr<UIGraphicsImageRendererFormat> format = nullptr);
    /// Runs `actions` with a fresh context made current; returns what it drew.
    UIImageRef imageWithActions(const std::function<void(UIGraphicsImageRendererContext&)>& actions) const;
    NSData PNGDataWithActions(const std::function<void(UIGraphicsImageRendererContext&)>& actions) const;
    NSData JPEGDataWithCompressionQuality(CGFloat quality,
                                          const std::function<void(UIGraphicsImageRendererContext&)>& actions) const;

private:
    CGSize size_;
    CGFloat scale_;
    bool opaque_;
};
