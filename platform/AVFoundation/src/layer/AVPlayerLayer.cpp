#include <AVFoundation/AVPlayerLayer.h>

#include <CoreVideo/CVPixelBuffer.h>
#include <Metal/MTLTexture.h>

#include <algorithm>
#include <cstring>

struct AVPlayerLayer::State {
    mutable std::mutex mutex;
    AVPlayerRef player;
    std::string gravity = AVLayerVideoGravityResizeAspect;
    // What is shown: the item and time it came from.
    std::weak_ptr<AVPlayerItem> shownItem;
    CMTime shownTime = kCMTimeInvalid;
    bool ready = false;
    MTLTextureRef texture;
};

namespace {

const std::string& contentsGravityFor(const std::string& videoGravity) {
    if (videoGravity == AVLayerVideoGravityResize) return kCAGravityResize;
    if (videoGravity == AVLayerVideoGravityResizeAspectFill) return kCAGravityResizeAspectFill;
    return kCAGravityResizeAspect;
}

// Copies a 32-bit picture into a BGRA texture (premultiplied; video is opaque).
bool copyPicture(const CVPixelBufferRef& buffer, MTLTexture& texture) {
    OSType format = CVPixelBufferGetPixelFormatType(buffer);
    int order[4];  // source byte of B, G, R, A
    if (format == kCVPixelFormatType_32BGRA)
        order[0] = 0, order[1] = 1, order[2] = 2, order[3] = 3;
    else if (format == kCVPixelFormatType_32ARGB)
        order[0] = 3, order[1] = 2, order[2] = 1, order[3] = 0;
    else if (format == kCVPixelFormatType_32RGBA)
        order[0] = 2, order[1] = 1, order[2] = 0, order[3] = 3;
    else
        return false;
    size_t w = texture.width(), h = texture.height();
    CVPixelBufferLockBaseAddress(buffer, kCVPixelBufferLock_ReadOnly);
    const auto* base = static_cast<const uint8_t*>(CVPixelBufferGetBaseAddress(buffer));
    size_t stride = CVPixelBufferGetBytesPerRow(buffer);
    for (size_t y = 0; base && y < h; ++y) {
        const uint8_t* src = base + y * stride;
        uint8_t* dst = texture.bytes() + y * texture.bytesPerRow();
        if (format == kCVPixelFormatType_32BGRA) {
            std::memcpy(dst, src, w * 4);
            continue;
        }
        for (size_t x = 0; x < w; ++x, src += 4, dst += 4)
            for (int c = 0; c < 4; ++c) dst[c] = src[order[c]];
    }
    CVPixelBufferUnlockBaseAddress(buffer, kCVPixelBufferLock_ReadOnly);
    return base != nullptr;
}

}  // namespace

AVPlayerLayer::AVPlayerLayer() : state_(std::make_shared<State>()) { setContentsGravity(kCAGravityResizeAspect); }

AVPlayerLayer::AVPlayerLayer(const AVPlayerLayer& other) : CATextureLayer(other), state_(other.state_) {}

std::shared_ptr<AVPlayerLayer> AVPlayerLayer::playerLayerWithPlayer(const AVPlayerRef& player) {
    auto layer = std::make_shared<AVPlayerLayer>();
    layer->setPlayer(player);
    return layer;
}

AVPlayerRef AVPlayerLayer::player() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->player;
}

void AVPlayerLayer::setPlayer(const AVPlayerRef& player) {
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        if (state_->player == player) return;
        state_->player = player;
        state_->shownItem.reset();
        state_->shownTime = kCMTimeInvalid;
        state_->ready = false;
    }
    presentTexture(nullptr);
}

std::string AVPlayerLayer::videoGravity() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->gravity;
}

void AVPlayerLayer::setVideoGravity(const std::string& gravity) {
    if (gravity != AVLayerVideoGravityResizeAspect && gravity != AVLayerVideoGravityResizeAspectFill &&
        gravity != AVLayerVideoGravityResize)
        return;
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->gravity = gravity;
    }
    setContentsGravity(contentsGravityFor(gravity));
}

bool AVPlayerLayer::isReadyForDisplay() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->ready;
}

CGRect AVPlayerLayer::videoRect() const {
    MTLTextureRef shown = presentedTexture();
    if (!shown) return CGRectZero;
    CGRect b = bounds();
    double w = double(shown->width()), h = double(shown->height());
    std::string g = videoGravity();
    if (g == AVLayerVideoGravityResize || w <= 0 || h <= 0) return b;
    double s = g == AVLayerVideoGravityResizeAspect ? std::min(b.size.width / w, b.size.height / h)
                                                    : std::max(b.size.width / w, b.size.height / h);
    return CGRectMake(b.origin.x + (b.size.width - w * s) / 2, b.origin.y + (b.size.height - h * s) / 2, w * s, h * s);
}

void AVPlayerLayer::updatePresentedTexture() {
    AVPlayerRef player = this->player();
    AVPlayerItemRef item = player ? player->currentItem() : nullptr;
    if (!item) {
        presentTexture(nullptr);
        return;
    }
    CMTime now = player->currentTime();
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        if (state_->shownItem.lock() == item && CMTIME_IS_VALID(state_->shownTime) && state_->shownTime == now) return;
    }
    // While paused the player may follow seeks made as it decodes: the picture says its own time.
    CVPixelBufferRef picture = player->currentPixelBuffer(&now);
    if (!picture) return;  // no video (yet): keep what is shown
    size_t w = CVPixelBufferGetWidth(picture), h = CVPixelBufferGetHeight(picture);
    std::lock_guard<std::mutex> lock(state_->mutex);
    // Only this thread (the compositor's) writes or paints the texture, so
    // it is reused in place.
    if (!state_->texture || state_->texture->width() != w || state_->texture->height() != h)
        state_->texture = MTLTexture::make(MTLPixelFormatBGRA8Unorm, w, h, MTLTextureUsageShaderRead);
    if (!state_->texture || !copyPicture(picture, *state_->texture)) return;
    state_->shownItem = item;
    state_->shownTime = now;
    state_->ready = true;
    presentTexture(state_->texture);
}
