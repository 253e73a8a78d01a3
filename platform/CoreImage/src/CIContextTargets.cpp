// CIContext's device targets: Metal textures (on a command buffer) and the
// framebuffer bound in a GL context.

#include <CoreImage/CIContext.h>
#include <Foundation/NSLog.h>
#include <Metal/MTLCommandBuffer.h>
#include <Metal/MTLDevice.h>
#include <OpenGLES/EAGL.h>
#include <OpenGLES/ES2/gl.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

bool formatFor(MTLPixelFormat f, CIFormat& out) {
    // On false, out is left unset, so callers must test the result before reading it.
    switch (f) {
    case MTLPixelFormatBGRA8Unorm: out = kCIFormatBGRA8; return true;
    case MTLPixelFormatRGBA8Unorm: out = kCIFormatRGBA8; return true;
    case MTLPixelFormatR8Unorm: out = kCIFormatR8; return true;
    default: return false;
    }
}

bool finiteRect(CGRect r) {
    // The sizes must be above zero because drawImage divides by those of fromRect.
    return !CGRectIsNull(r) && std::isfinite(r.origin.x) && std::isfinite(r.origin.y) && std::isfinite(r.size.width) &&
           std::isfinite(r.size.height) && r.size.width > 0 && r.size.height > 0;
}

// Blend factor for GL's blend function, per 0…255 source alpha.
double factor(GLenum f, double srcAlpha) {
    // One factor serves all four channels. srcAlpha arrives as 0…1, already divided by 255 in
    // drawImage; GL_ZERO is covered by the default.
    switch (f) {
    case GL_ONE: return 1;
    case GL_SRC_ALPHA: return srcAlpha;
    case GL_ONE_MINUS_SRC_ALPHA: return 1 - srcAlpha;
    default: return 0;
    }
}

}  // namespace

std::shared_ptr<CIContext> CIContext::contextWithMTLDevice(const std::shared_ptr<MTLDevice>& device,
                                                           const CIContextOptions& options) {
    auto c = contextWithOptions(options);
    c->device_ = device;
    return c;
}

std::shared_ptr<CIContext> CIContext::contextWithEAGLContext(const std::shared_ptr<EAGLContext>& context,
                                                             const CIContextOptions& options) {
    // A null context gives no CIContext at all, whereas contextWithMTLDevice stores its device
    // untested.
    if (!context) return nullptr;
    auto c = contextWithOptions(options);
    c->eaglContext_ = context;
    return c;
}

void CIContext::render(const CIImageRef& image, const std::shared_ptr<MTLTexture>& texture,
                       const std::shared_ptr<MTLCommandBuffer>& commandBuffer, CGRect bounds,
                       const std::shared_ptr<CGColorSpace>& colorSpace) const {
    CIFormat format;
    if (!image || !texture || !finiteRect(bounds) || !formatFor(texture->pixelFormat(), format)) return;
    if (texture->isFramebufferOnly()) {
        NSLog("CIContext: cannot render into a framebuffer-only texture");
        return;
    }
    // Whole-numbered bounds keep the region below whole too, so the bitmap render does not round
    // it outward past the texture's edge.
    bounds = CGRectIntegral(bounds);
    // The top-left part of bounds that fits the texture.
    double w = std::min(bounds.size.width, double(texture->width()));
    double h = std::min(bounds.size.height, double(texture->height()));
    // For bounds of 200×100 at the origin and a 150×80 texture, the region starts at y = 100 - 80
    // = 20, keeping the top rows.
    CGRect region = CGRectMake(bounds.origin.x, CGRectGetMaxY(bounds) - h, w, h);
    // The work may run after this call has returned, so it holds a copy of the context and shared
    // references to the image and texture, not this.
    CIContext context = *this;
    auto work = [context, image, texture, region, colorSpace] {
        // The texture's memory is looked up when the work runs. formatFor has let just three pixel
        // formats through, so the last branch can only be R8.
        context.render(image, texture->bytes(), ptrdiff_t(texture->bytesPerRow()), region,
                       texture->pixelFormat() == MTLPixelFormatBGRA8Unorm   ? kCIFormatBGRA8
                       : texture->pixelFormat() == MTLPixelFormatRGBA8Unorm ? kCIFormatRGBA8
                                                                            : kCIFormatR8,
                       colorSpace);
    };
    // Without a command buffer the texture is filled before this returns; with one, the work is
    // handed over to it.
    if (commandBuffer)
        commandBuffer->encode(std::move(work));
    else
        work();
}

void CIContext::drawImage(const CIImageRef& image, CGRect inRect, CGRect fromRect) const {
    if (!image || !eaglContext_ || !finiteRect(inRect) || !finiteRect(fromRect)) return;
    MTLTextureRef target = eaglContext_->boundColorTarget();
    CIFormat format;
    // R8 is turned away because the offsets and the blend below count four bytes a pixel.
    if (!target || !formatFor(target->pixelFormat(), format) || format == kCIFormatR8) return;
    // fromRect of the image, scaled and moved onto inRect.
    CGAffineTransform t = CGAffineTransformMakeTranslation(-fromRect.origin.x, -fromRect.origin.y);
    // Concatenation applies the left transform first: to the origin, scale, then out. Drawing (10,
    // 10, 20, 20) into (100, 50, 40, 40) scales by 2, so the corner (30, 30) goes to (20, 20),
    // (40, 40) and at last (140, 90).
    t = CGAffineTransformConcat(t, CGAffineTransformMakeScale(inRect.size.width / fromRect.size.width,
                                                              inRect.size.height / fromRect.size.height));
    t = CGAffineTransformConcat(t, CGAffineTransformMakeTranslation(inRect.origin.x, inRect.origin.y));
    // The crop comes first because fromRect is in the image's own coordinates, before the move.
    CIImageRef placed = image->imageByCroppingToRect(fromRect)->imageByApplyingTransform(t);
    // The destination in whole pixels, inside the framebuffer.
    const double W = double(target->width()), H = double(target->height());
    // Rounds outward, then clips: an inRect from x = -5 to 10.5 covers columns 0 to 11. Clipping
    // also keeps the offsets in dst from going negative.
    double x0 = std::max(0.0, std::floor(inRect.origin.x)), y0 = std::max(0.0, std::floor(inRect.origin.y));
    double x1 = std::min(W, std::ceil(CGRectGetMaxX(inRect))), y1 = std::min(H, std::ceil(CGRectGetMaxY(inRect)));
    if (x1 <= x0 || y1 <= y0) return;
    CGRect region = CGRectMake(x0, y0, x1 - x0, y1 - y0);
    // GL row y is storage row H - 1 - y: the region's top row is storage row H - y1.
    uint8_t* dst = target->bytes() + size_t(H - y1) * target->bytesPerRow() + size_t(x0) * 4;
    const auto& gl = eaglContext_->state();
    // One times the source plus zero times the destination is a plain copy, so the image can be
    // rendered straight over the old pixels.
    bool replace = !gl.blend || (gl.blendSource == GL_ONE && gl.blendDestination == GL_ZERO);
    if (replace) {
        render(placed, dst, ptrdiff_t(target->bytesPerRow()), region, format);
        return;
    }
    size_t w = size_t(region.size.width), h = size_t(region.size.height);
    std::vector<uint8_t> src(w * h * 4);
    // Rendered in the target's own format, so byte c means the same channel in both. Alpha is byte
    // 3 in RGBA8 and BGRA8 alike.
    render(placed, src.data(), ptrdiff_t(w * 4), region, format);
    for (size_t y = 0; y < h; ++y) {
        uint8_t* d = dst + y * target->bytesPerRow();
        const uint8_t* s = src.data() + y * w * 4;
        for (size_t x = 0; x < w; ++x, d += 4, s += 4) {
            double a = s[3] / 255.0;
            double fs = factor(gl.blendSource, a), fd = factor(gl.blendDestination, a);
            // With GL_ONE and GL_ONE_MINUS_SRC_ALPHA, a source byte of 128 at alpha 128 over 200
            // gives 128 + 200 · 127 / 255 = 227.6, stored as 228. The clamp matters for sums such
            // as 200 + 100 under GL_ONE twice, which would otherwise wrap to 44.
            for (int c = 0; c < 4; ++c) d[c] = uint8_t(std::clamp(std::lround(s[c] * fs + d[c] * fd), 0L, 255L));
        }
    }
}
