#pragma once
// The Metal layer: hands out drawables (BGRA textures of drawableSize) for a
// renderer and shows each presented drawable as its content. A small pool
// (maximumDrawableCount) is reused: the texture on screen and those handed
// out are never given out again until replaced or released, so a renderer
// never writes the pixels the compositor is painting.

#include <QuartzCore/CATextureLayer.h>

#include <Metal/MTLCommandBuffer.h>
#include <Metal/MTLDevice.h>

#include <memory>
#include <vector>

class CAMetalLayer;

class CAMetalDrawable : public MTLDrawable, public std::enable_shared_from_this<CAMetalDrawable> {
public:
    const MTLTextureRef& texture() const { return texture_; }
    /// The layer, while it lives.
    std::shared_ptr<CAMetalLayer> layer() const { return layer_.lock(); }
    /// Shows the texture on the layer; only the first call counts.
    void present() override;
    ~CAMetalDrawable() override;

    struct Pool;
    CAMetalDrawable(std::shared_ptr<Pool> pool, MTLTextureRef texture, std::weak_ptr<CAMetalLayer> layer);

private:
    std::shared_ptr<Pool> pool_;
    MTLTextureRef texture_;
    std::weak_ptr<CAMetalLayer> layer_;
    bool presented_ = false;
};
using CAMetalDrawableRef = std::shared_ptr<CAMetalDrawable>;

class CAMetalLayer : public CATextureLayer {
public:
    static std::shared_ptr<CAMetalLayer> layer() { return std::make_shared<CAMetalLayer>(); }
    CAMetalLayer();
    CAMetalLayer(const CAMetalLayer& other);
    std::shared_ptr<CALayer> clone() const override { return std::make_shared<CAMetalLayer>(*this); }

    MTLDeviceRef device() const { return device_; }
    void setDevice(MTLDeviceRef d) { device_ = std::move(d); }
    MTLPixelFormat pixelFormat() const { return MTLPixelFormatBGRA8Unorm; }
    /// Only MTLPixelFormatBGRA8Unorm is offered; another format throws
    /// NSInvalidArgumentException.
    void setPixelFormat(MTLPixelFormat format);
    /// True (the default): drawable textures serve render passes only and
    /// cannot be rendered into by Core Image or read back.
    bool framebufferOnly() const { return framebufferOnly_; }
    void setFramebufferOnly(bool f) { framebufferOnly_ = f; }
    bool presentsWithTransaction() const { return presentsWithTransaction_; }
    void setPresentsWithTransaction(bool p) { presentsWithTransaction_ = p; }
    /// Pixels of the drawables: bounds × contentsScale until set.
    CGSize drawableSize() const;
    void setDrawableSize(CGSize size);
    /// 2 or 3 (the default); other values are ignored.
    size_t maximumDrawableCount() const;
    void setMaximumDrawableCount(size_t count);

    /// A drawable of drawableSize; nullptr when the size is empty or every
    /// drawable of the pool is on screen or handed out.
    CAMetalDrawableRef nextDrawable();
    /// Drops the pool's unused textures (they are made anew when needed).
    void releaseDrawables();

private:
    MTLDeviceRef device_;
    bool framebufferOnly_ = true, presentsWithTransaction_ = false;
    bool drawableSizeSet_ = false;
    CGSize drawableSize_{};
    std::shared_ptr<CAMetalDrawable::Pool> pool_;
};
using CAMetalLayerRef = std::shared_ptr<CAMetalLayer>;
