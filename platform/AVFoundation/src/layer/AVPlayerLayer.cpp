#include <AVFoundation/AVPlayerLayer.h>

#include <AVFoundation/AVMediaFormat.h>
#include <CoreVideo/CVPixelBuffer.h>
#include <Metal/MTLTexture.h>
#include <UIKit/UIDevice.h>

#include <Dispatch/Dispatch.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>

struct AVPlayerLayer::State {
    mutable std::mutex mutex;
    AVPlayerRef player;
    std::string gravity = AVLayerVideoGravityResizeAspect;
    // What is shown: the item and time it came from.
    std::weak_ptr<AVPlayerItem> shownItem;
    CMTime shownTime = kCMTimeInvalid;
    CGSize shownBox{0, 0};  // the window pixels it was decoded for
    bool ready = false;
    // Pictures are decoded and copied on a worker, one at a time; a new player
    // (or none) makes a picture still being made for the old one unwanted.
    bool making = false;
    uint64_t playerGeneration = 0;
    std::condition_variable made;
    // The texture shown before the front one, for the next picture (never the one being painted).
    MTLTextureRef spare;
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

// The size to decode the item's pictures to for a box of w × h pixels under the gravity:
// the picture fitted to (or filling) the box when that is smaller than its own size,
// else 0 × 0 (its own size). Turned pictures keep their own size.
std::pair<int, int> decodeSize(const AVPlayerItem& item, double w, double h, const std::string& gravity) {
    auto tracks = item.asset()->tracksWithMediaType(AVMediaTypeVideo);
    if (tracks.empty() || w < 1 || h < 1) return {0, 0};
    const CGSize natural = tracks.front()->naturalSize();
    const CGAffineTransform t = tracks.front()->preferredTransform();
    if (natural.width < 1 || natural.height < 1 || t.a != 1 || t.b != 0 || t.c != 0 || t.d != 1) return {0, 0};
    double sx = w / natural.width, sy = h / natural.height;
    if (gravity == AVLayerVideoGravityResizeAspect)
        sx = sy = std::min(sx, sy);
    else if (gravity == AVLayerVideoGravityResizeAspectFill)
        sx = sy = std::max(sx, sy);
    sx = std::min(sx, 1.0), sy = std::min(sy, 1.0);
    if (sx == 1 && sy == 1) return {0, 0};
    return {std::max(1, int(std::lround(natural.width * sx))), std::max(1, int(std::lround(natural.height * sy)))};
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
        ++state_->playerGeneration;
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
    const CMTime now = player->currentTime();
    // A picture shown smaller than the movie's own size is decoded at the size it shows
    // in the window's pixels (the compositor then has no large picture to shrink).
    const CGFloat scale = std::max(contentsScale(), UIScreen::mainScreen()->scale());
    const CGSize box{bounds().size.width * scale, bounds().size.height * scale};
    const std::string gravity = videoGravity();
    uint64_t generation;
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        if (state_->shownItem.lock() == item && CMTIME_IS_VALID(state_->shownTime) && state_->shownTime == now &&
            state_->shownBox == box)
            return;
        // One picture at a time: the one being made is shown when ready, and a
        // later paint asks for the time current then.
        if (state_->making) return;
        state_->making = true;
        generation = state_->playerGeneration;
    }
    // Opening the file, decoding and converting a picture take longer than a
    // frame of the screen: they run on a worker, and the picture is presented
    // from there (the next composite paints it). What was shown stays up meanwhile.
    std::shared_ptr<State> state = state_;
    std::shared_ptr<Presentation> shown = presentation();
    dispatch_async(dispatch_get_global_queue(QOS_CLASS_USER_INTERACTIVE, 0), [=] {
        const auto [width, height] = decodeSize(*item, box.width, box.height, gravity);
        MTLTextureRef texture;
        CMTime time = player->currentTime();
        bool wanted = false;
        {
            std::unique_lock<std::mutex> lock(state->mutex);
            wanted = state->playerGeneration == generation;
            if (wanted) texture = std::move(state->spare);
        }
        // While paused the player may follow seeks made as it decodes: the picture says its own time.
        CVPixelBufferRef picture = wanted ? player->currentPixelBuffer(&time, width, height) : nullptr;
        bool copied = false;
        if (picture) {
            const size_t w = CVPixelBufferGetWidth(picture), h = CVPixelBufferGetHeight(picture);
            if (!texture || texture.use_count() > 1 || texture->width() != w || texture->height() != h)
                texture = MTLTexture::make(MTLPixelFormatBGRA8Unorm, w, h, MTLTextureUsageShaderRead);
            copied = texture && copyPicture(picture, *texture);
        }
        std::lock_guard<std::mutex> lock(state->mutex);
        state->making = false;
        state->made.notify_all();
        if (!copied || state->playerGeneration != generation) return;  // no video (yet), or no longer wanted
        state->shownItem = item;
        state->shownTime = time;
        state->shownBox = box;
        state->ready = true;
        {
            std::lock_guard<std::mutex> presented(shown->mutex);
            std::swap(shown->front, texture);
            ++shown->generation;
        }
        state->spare = std::move(texture);
        CALayer::countChange();
    });
}

bool AVPlayerLayer::waitForPicture(double seconds) const {
    std::unique_lock<std::mutex> lock(state_->mutex);
    return state_->made.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return !state_->making; });
}
