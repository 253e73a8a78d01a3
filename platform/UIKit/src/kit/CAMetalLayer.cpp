/*
 * Hands out textures to draw into and puts finished ones on screen. nextDrawable picks or makes a
 * texture in the pool, and present makes it the front picture and frees its slot. The pool is
 * shared by the layer, its copies and its drawables, so a drawable can outlive the layer. Where
 * both locks are held, the pool's is taken before the presentation's.
 */
#include <QuartzCore/CAMetalLayer.h>

#include <Foundation/NSException.h>

#include <algorithm>
#include <cmath>

struct CAMetalDrawable::Pool {
    struct Slot {
        MTLTextureRef texture;
        bool handedOut = false;
    };
    std::mutex mutex;
    size_t maximum = 3;
    std::vector<Slot> slots;
    std::shared_ptr<CATextureLayer::Presentation> presentation;

    // Does nothing if the texture is no longer in a slot.
    void release(const MTLTexture* texture) {
        std::lock_guard<std::mutex> lock(mutex);
        for (auto& s : slots)
            if (s.texture.get() == texture) s.handedOut = false;
    }
};

// ---- drawables ----

CAMetalDrawable::CAMetalDrawable(std::shared_ptr<Pool> pool, MTLTextureRef texture, std::weak_ptr<CAMetalLayer> layer)
    : pool_(std::move(pool)), texture_(std::move(texture)), layer_(std::move(layer)) {}

CAMetalDrawable::~CAMetalDrawable() {
    // A drawable dropped without being presented gives its texture back. Otherwise its slot would
    // stay taken for good.
    if (!presented_) pool_->release(texture_.get());
}

void CAMetalDrawable::present() {
    if (presented_) return;
    presented_ = true;
    {
        // Front and generation change under one lock, so a reader holding it sees a matching pair.
        std::lock_guard<std::mutex> lock(pool_->presentation->mutex);
        pool_->presentation->front = texture_;
        ++pool_->presentation->generation;
    }
    CALayer::countChange();
    CATextureLayer::notePresentation();
    // Last on purpose: the texture is already the front by now, so nextDrawable passes over it.
    // Freed earlier, it could be handed out again before it was shown.
    pool_->release(texture_.get());
}

// ---- the layer ----

CAMetalLayer::CAMetalLayer() : pool_(std::make_shared<CAMetalDrawable::Pool>()) {
    pool_->presentation = presentation();
}

CAMetalLayer::CAMetalLayer(const CAMetalLayer& other)
    : CATextureLayer(other),
      device_(other.device_),
      framebufferOnly_(other.framebufferOnly_),
      presentsWithTransaction_(other.presentsWithTransaction_),
      drawableSizeSet_(other.drawableSizeSet_),
      drawableSize_(other.drawableSize_),
      pool_(other.pool_) {}

void CAMetalLayer::setPixelFormat(MTLPixelFormat format) {
    if (format != MTLPixelFormatBGRA8Unorm)
        NSRaise("NSInvalidArgumentException", "CAMetalLayer offers only MTLPixelFormatBGRA8Unorm drawables");
}

CGSize CAMetalLayer::drawableSize() const {
    {
        std::lock_guard<std::mutex> lock(pool_->mutex);
        if (drawableSizeSet_) return drawableSize_;
    }
    // Without an explicit size it follows the bounds in pixels: 100.5 points at scale 2 give 201.
    return {std::round(bounds().size.width * contentsScale()), std::round(bounds().size.height * contentsScale())};
}

void CAMetalLayer::setDrawableSize(CGSize size) {
    std::lock_guard<std::mutex> lock(pool_->mutex);
    drawableSizeSet_ = true;
    drawableSize_ = size;
}

size_t CAMetalLayer::maximumDrawableCount() const {
    std::lock_guard<std::mutex> lock(pool_->mutex);
    return pool_->maximum;
}

void CAMetalLayer::setMaximumDrawableCount(size_t count) {
    // Counts other than 2 and 3 are ignored. Lowering the count frees no texture, it only stops
    // new ones from being made.
    if (count < 2 || count > 3) return;
    std::lock_guard<std::mutex> lock(pool_->mutex);
    pool_->maximum = count;
}

CAMetalDrawableRef CAMetalLayer::nextDrawable() {
    // Must come before the lock below, because drawableSize takes the same mutex, which is not
    // recursive.
    CGSize size = drawableSize();
    // Written as a negation so that NaN is refused along with sizes below 1.
    if (!(size.width >= 1) || !(size.height >= 1)) return nullptr;
    size_t w = size_t(std::lround(size.width)), h = size_t(std::lround(size.height));
    MTLTextureUsage usage = framebufferOnly_
                                ? MTLTextureUsageRenderTarget
                                : MTLTextureUsageRenderTarget | MTLTextureUsageShaderRead | MTLTextureUsageShaderWrite;
    std::lock_guard<std::mutex> lock(pool_->mutex);
    MTLTextureRef front;
    {
        std::lock_guard<std::mutex> p(pool_->presentation->mutex);
        front = pool_->presentation->front;
    }
    auto& slots = pool_->slots;
    // Textures of another size or kind are dropped once they are free.
    slots.erase(std::remove_if(slots.begin(), slots.end(),
                               [&](const CAMetalDrawable::Pool::Slot& s) {
                                   bool stale = s.texture->width() != w || s.texture->height() != h ||
                                                s.texture->isFramebufferOnly() != framebufferOnly_;
                                   // A texture still being drawn into or still on screen stays
                                   // until a later call finds it free.
                                   return stale && !s.handedOut && s.texture != front;
                               }),
                slots.end());
    CAMetalDrawable::Pool::Slot* chosen = nullptr;
    for (auto& s : slots) {
        bool fits =
            s.texture->width() == w && s.texture->height() == h && s.texture->isFramebufferOnly() == framebufferOnly_;
        if (fits && !s.handedOut && s.texture != front) {
            chosen = &s;
            break;
        }
    }
    if (!chosen) {
        // Returns null at once and does not wait. With a maximum of 3, one texture in front and
        // two handed out, the caller gets none until one of those is presented or dropped. Old
        // sizes still in use count too.
        if (slots.size() >= pool_->maximum) return nullptr;
        auto texture = MTLTexture::make(MTLPixelFormatBGRA8Unorm, w, h, usage);
        if (!texture) return nullptr;
        texture->setFramebufferOnly(framebufferOnly_);
        texture->setLabel("CAMetalLayer Drawable");
        slots.push_back({texture, false});
        chosen = &slots.back();
    }
    chosen->handedOut = true;
    // shared_from_this requires the layer to be owned by a shared pointer. The drawable keeps only
    // a weak reference to it.
    return std::make_shared<CAMetalDrawable>(pool_, chosen->texture,
                                             std::static_pointer_cast<CAMetalLayer>(shared_from_this()));
}

void CAMetalLayer::releaseDrawables() {
    std::lock_guard<std::mutex> lock(pool_->mutex);
    MTLTextureRef front;
    {
        std::lock_guard<std::mutex> p(pool_->presentation->mutex);
        front = pool_->presentation->front;
    }
    auto& slots = pool_->slots;
    // Keeps the front texture and those handed out, so the picture on screen and drawing in
    // progress are not disturbed.
    slots.erase(
        std::remove_if(slots.begin(), slots.end(),
                       [&](const CAMetalDrawable::Pool::Slot& s) { return !s.handedOut && s.texture != front; }),
        slots.end());
}
