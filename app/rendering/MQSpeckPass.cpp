/*
 * Renders a line image into 8-bit memory, removes small light and dark components there, and wraps
 * the result as an image again. renderAndRemove() is the shared core. The free removeSpecks()
 * reuses one pixel map and copies the bytes out of it, while AlternatingBuffers hands out its
 * storage without a copy and switches between two buffers. In both, buffers are made to fit before
 * rendering, because the row stride must agree between the pixels and the component buffer.
 */
#include "MQSpeckPass.h"

#include "MQImageOperations.h"
#include "MQLineoKernels.h"

#include "MarlquinCommonLibrary/Cross-Platform/Graphics/OpenCV/MQRemoveSmallComponents.h"

#include <Foundation/NSData.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>

namespace speck {
namespace {

// Running totals over all calls since launch. They are atomic so that passes on different threads
// can add to them.
std::atomic<int64_t> gRemovalNanos{0}, gWholeNanos{0};

int64_t nanosSince(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t).count();
}

}  // namespace

// Rounds up to a multiple of 16: 1080 / 16 is 67.5, which becomes 68 and gives 1088, while 1920
// stays 1920.
int64_t paddedWidth(double frameWidth) { return int64_t(std::ceil(frameWidth * 0.0625)) * 16; }

bool ensurePixelMap(MarlquinPixelMapRef& map, CGSize frame) {
    const int64_t w = paddedWidth(frame.width), h = int64_t(frame.height);
    if (w <= 0 || h <= 0) return false;
    // The map is replaced only when its size differs, so frames of one size reuse the same memory.
    if (!map || map->width() != w || map->height() != h) map = MarlquinPixelMap::initWithSize(CGSizeMake(w, h));
    return map != nullptr;
}

void ensureComponentBuffer(std::shared_ptr<MQConnectedComponentBuffer>& buffer, int64_t frameWidth, int64_t frameHeight,
                           int64_t rowStride) {
    // The stride is compared as well as the size, since the removal walks the pixel rows with it.
    if (!buffer || buffer->width() != frameWidth || buffer->height() != frameHeight || buffer->widthStep() != rowStride)
        buffer = MQConnectedComponentBuffer::make(frameWidth, frameHeight, rowStride);
}

int64_t minimumArea(double factor, double filterScale) {
    // The factor is a length, so it is scaled first and then squared: a factor of 4 at scale 2
    // gives 8 and a limit of 64 pixels. Fractions are cut off, so 1.5 at scale 1 gives 2.
    const float q = float(factor * filterScale);
    const float area = q * q;
    // A limit beyond any frame (or NaN) is no limit a frame can reach.
    if (!(area < 9.0e15f)) return area > 0 ? int64_t(9.0e15) : 0;
    return int64_t(area);
}

bool renderAndRemove(const CIContext& context, const CIImageRef& image, uint8_t* bytes, int64_t stride,
                     MQConnectedComponentBuffer* buffer, Removal removal, int64_t lightLimit, int64_t darkLimit,
                     const PhaseMark& mark) {
    if (!image) return false;
    const CGRect e = image->extent();
    const int64_t w = int64_t(e.size.width), h = int64_t(e.size.height);
    // A row must fit into the stride. The caller provides at least stride × h bytes, which is not
    // checked here.
    if (w <= 0 || h <= 0 || w > stride) return false;
    if (mark) mark(0);
    context.render(image, bytes, ptrdiff_t(stride), CGRectMake(e.origin.x, e.origin.y, double(w), double(h)),
                   kCIFormatR8);
    if (mark) mark(1);
    const auto removalStarted = std::chrono::steady_clock::now();
    if (removal == Removal::ZeroCrossing) {
        // Without a component buffer this mode leaves the rendered bytes as they are, and the
        // function still returns true.
        if (buffer) buffer->removeSmallComponentsInZeroCrossingImageInPlaceLtDk(bytes, bytes, lightLimit, darkLimit);
    } else if (buffer) {
        buffer->removeSmallComponentsInBinaryImageInPlaceLtDk(bytes, bytes, lightLimit, darkLimit);
    } else {
        // The free function takes int limits, so a limit such as 9.0e15 from minimumArea() is
        // capped at 2147483647 instead of wrapping.
        const int64_t most = std::numeric_limits<int>::max();
        removeSmallComponentsInBinaryImageInPlaceLtDk(bytes, int(w), int(h), int(stride),
                                                      int(std::min(lightLimit, most)), int(std::min(darkLimit, most)));
    }
    gRemovalNanos += nanosSince(removalStarted);
    if (mark) mark(2);
    return true;
}

CIImageRef reduceDetail(const CIContext& context, const CIImageRef& image, MarlquinPixelMap& map,
                        MQConnectedComponentBuffer* buffer, Removal removal, int64_t lightLimit, int64_t darkLimit,
                        const PhaseMark& mark) {
    if (!image) return nullptr;
    const auto started = std::chrono::steady_clock::now();
    const CGRect e = image->extent();
    const int64_t w = int64_t(e.size.width), h = int64_t(e.size.height);
    const int64_t stride = map.width();
    // The width is checked against the stride in renderAndRemove(); the height has to be checked
    // here, where the map is known.
    if (h > map.height()) return nullptr;
    uint8_t* bytes = map.pixelData();
    if (!renderAndRemove(context, image, bytes, stride, buffer, removal, lightLimit, darkLimit, mark)) return nullptr;
    // Copies the rows, padding included, so the map can be overwritten by the next frame while
    // this image is still in use.
    NSData data(bytes, bytes + size_t(stride) * size_t(h));
    CIImageRef out = CIImage::imageWithBitmapData(data, size_t(stride), CGSizeMake(double(w), double(h)), kCIFormatR8);
    if (mark) mark(3);
    gWholeNanos += nanosSince(started);
    return out;
}

CIImageRef removeSpecks(const CIContext& context, const CIImageRef& image, CGRect frame, MarlquinPixelMapRef& map,
                        std::shared_ptr<MQConnectedComponentBuffer>* buffer, Removal removal, int64_t lightLimit,
                        int64_t darkLimit, const PhaseMark& mark) {
    if (!image || !ensurePixelMap(map, frame.size)) return nullptr;
    // Must follow ensurePixelMap(), as the padded map width is the stride.
    if (buffer) ensureComponentBuffer(*buffer, int64_t(frame.size.width), int64_t(frame.size.height), map->width());
    const CIImageRef bytes =
        reduceDetail(context, image, *map, buffer ? buffer->get() : nullptr, removal, lightLimit, darkLimit, mark);
    if (!bytes) return nullptr;
    const CIImageRef grey = MQLineoKernels::copyImageRtoGB(bytes);
    const CGPoint at = frame.origin;
    // The bitmap image lies at the origin, so it is moved to the frame's own.
    return at.x != 0 || at.y != 0 ? imageops::translate(grey, at.x, at.y) : grey;
}

CIImageRef AlternatingBuffers::removeSpecks(const CIContext& context, const CIImageRef& lines, int64_t rowWidth,
                                            int64_t rows, CGPoint origin, int64_t lightLimit, int64_t darkLimit) {
    if (!lines || rowWidth <= 0 || rows <= 0) return nullptr;
    const CGSize size = lines->extent().size;
    if (size.width > double(rowWidth) || size.height > double(rows)) return nullptr;
    auto& buffer = buffers_[size_t(current_)];
    // Each buffer is checked against the size asked for: they alternate, so one may still be of
    // an earlier frame size while the other already has the new one.
    if (!buffer || buffer.use_count() > 1 || buffer->size() != size_t(rowWidth * rows))
        buffer = std::make_shared<std::vector<uint8_t>>(size_t(rowWidth * rows));
    size_ = {double(rowWidth), double(rows)};
    ensureComponentBuffer(components_, int64_t(size.width), int64_t(size.height), rowWidth);
    // Cleared before rendering, so after a failure darkShare() returns 0 and takeBack() does
    // nothing.
    linesWidth_ = linesHeight_ = 0;
    if (!renderAndRemove(context, lines, buffer->data(), rowWidth, components_.get(), Removal::ZeroCrossing, lightLimit,
                         darkLimit))
        return nullptr;
    CIImageRef out = CIImage::imageWithBitmapDataNoCopy(buffer->data(), size_t(rowWidth), size, kCIFormatR8,
                                                        std::shared_ptr<const void>(buffer, buffer->data()));
    // Switches only after a successful pass. From here on, 1 - current_ is the buffer just
    // written, which darkShare() relies on.
    current_ = 1 - current_;
    linesWidth_ = int64_t(size.width), linesHeight_ = int64_t(size.height);
    if (!out) return nullptr;
    return out->imageByApplyingTransform(CGAffineTransformMakeTranslation(origin.x, origin.y));
}

double AlternatingBuffers::darkShare() const {
    const auto& buffer = buffers_[size_t(1 - current_)];
    if (linesWidth_ <= 0 || linesHeight_ <= 0 || !buffer) return 0;
    const int64_t rowWidth = int64_t(size_.width);
    int64_t dark = 0;
    for (int64_t y = 0; y < linesHeight_; ++y) {
        const uint8_t* row = buffer->data() + y * rowWidth;
        dark += std::count(row, row + linesWidth_, uint8_t(0));
    }
    return double(dark) / double(linesWidth_ * linesHeight_);
}

// Undoes the switch of the last successful pass, so the next one starts with the same buffer slot
// again. Clearing the line size makes a second call do nothing.
void AlternatingBuffers::takeBack() {
    if (linesWidth_ <= 0) return;
    current_ = 1 - current_;
    linesWidth_ = linesHeight_ = 0;
}

// Images already handed out keep their pixels, since they were given shared ownership of the
// storage.
void AlternatingBuffers::release() {
    for (auto& buffer : buffers_) buffer.reset();
    size_ = {0, 0};
    linesWidth_ = linesHeight_ = 0;
    components_.reset();
}

// The removal total covers the passes of AlternatingBuffers too, but the whole total grows only in
// reduceDetail(), so the first is not always a part of the second.
void speckPassSeconds(double& removal, double& whole) {
    removal = double(gRemovalNanos.load()) * 1e-9;
    whole = double(gWholeNanos.load()) * 1e-9;
}

}  // namespace speck
