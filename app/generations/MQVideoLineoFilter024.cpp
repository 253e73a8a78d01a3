/*
 * Makes line images on the OpenCV hook and merges them with the tones on the Core Image hook. The
 * two meet in pending_, a short queue under mutex_ whose entries pair a row hash and a frame size
 * with finished lines. Lines are made outside the lock, which is held just to add, trim or search
 * entries. A frame without a matching entry goes to a second extractor, so it does not share the
 * one that the OpenCV hook uses.
 */
#include "MQVideoLineoFilter024.h"

#include <Foundation/NSData.h>

#include <opencv2/core/core_c.h>

#include <vector>

namespace {

uint64_t fnv1a(const uint8_t* bytes, size_t n) {
    uint64_t h = 1469598103934665603ull;
    // The order of the bytes matters to the result, and the unsigned product simply wraps at 64
    // bits.
    for (size_t i = 0; i < n; ++i) h = (h ^ bytes[i]) * 1099511628211ull;
    return h;
}

}  // namespace

MQVideoLineoFilter024::MQVideoLineoFilter024()
    : openCVLines_(MQLineoLinesCV::make()),
      coreImageLines_(MQLineoLinesCI::make()),
      lateLines_(MQLineoLinesCI::make()),
      context_(CIContext::contextWithOptions({})) {}

uint64_t MQVideoLineoFilter024::fingerprint(const IplImage* frame) {
    if (!frame || frame->nChannels != 4 || frame->height < 1) return 0;
    // Rows are widthStep apart, but only width × 4 bytes are hashed, so padding does not affect
    // the match.
    const auto* row = reinterpret_cast<const uint8_t*>(frame->imageData) + size_t(frame->height / 2) * frame->widthStep;
    return fnv1a(row, size_t(frame->width) * 4);
}

uint64_t MQVideoLineoFilter024::fingerprint(const CIContext& context, const CIImageRef& frame) {
    if (!frame || frame->isEmpty() || frame->isInfinite()) return 0;
    const CGRect e = frame->extent();
    const int w = int(e.size.width), h = int(e.size.height);
    // Core Image counts y upwards. With a height of 480 the row is 479 - 240 = 239 from the
    // bottom, which is row 240 from the top, the one the other overload hashes.
    std::vector<uint8_t> row(size_t(w) * 4);
    // Row h / 2 from the top of the extent.
    context.render(frame, row.data(), ptrdiff_t(row.size()), CGRectMake(e.origin.x, e.origin.y + (h - 1 - h / 2), w, 1),
                   kCIFormatBGRA8);
    return fnv1a(row.data(), row.size());
}

IplImage* MQVideoLineoFilter024::processCVImage(IplImage* image) {
    takeFirstIfNone();
    const auto style = currentLineoSettings();
    // Other formats make no lines here and go straight to the tracker. The copy and the hash are
    // both taken before the tracker is given the buffer.
    if (image && style && image->nChannels == 4 && image->depth == IPL_DEPTH_8U) {
        // A copy of the bytes: the camera reuses its buffers after the frame is drawn.
        const auto* bytes = reinterpret_cast<const uint8_t*>(image->imageData);
        const CGSize size = CGSizeMake(image->width, image->height);
        const CIImageRef frame = CIImage::imageWithBitmapData(NSData(bytes, bytes + image->imageSize),
                                                              size_t(image->widthStep), size, kCIFormatBGRA8);
        const CIImageRef lines = coreImageLines_->createLines(frame, style);
        std::lock_guard<std::mutex> lock(mutex_);
        // With four entries kept, a fifth frame pushes out the oldest.
        pending_.push_back({fingerprint(image), size, lines});
        while (pending_.size() > kPendingFrames) pending_.pop_front();
    }
    return opticalFlow_->processCVImage(image);
}

CIImageRef MQVideoLineoFilter024::openCVLinesImage() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return pending_.empty() ? nullptr : pending_.back().lines;
}

CIImageRef MQVideoLineoFilter024::linesFor(const CIImageRef& frame, const MQLineoSettingsV1Ref& style) {
    const uint64_t print = fingerprint(*context_, frame);
    const CGSize size = frame->extent().size;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Newest first, so of two identical frames the later one's lines win. A hit keeps the
        // style that was current on the OpenCV hook, whatever style is passed in.
        for (auto it = pending_.rbegin(); it != pending_.rend(); ++it)
            if (it->print == print && CGSizeEqualToSize(it->size, size)) return it->lines;
    }
    return lateLines_->createLines(frame, style);
}

CIImageRef MQVideoLineoFilter024::processCIImage(const CIImageRef& image) {
    if (!image) return nullptr;
    const MQLineoSettingsV1Ref style = currentLineoSettings();  // the frame's, whatever the list does
    // The frame also passes unchanged when the newest entry holds no lines.
    if (!style || !openCVLinesImage()) return image;
    outputImageBeforePostEffects_ =
        processPipelineFinalComposite(processPipelineLineoRender(processPipelineComposition(image, *style), style));
    return outputImageBeforePostEffects_;
}

CIImageRef MQVideoLineoFilter024::processPipelineLineoRender(const MQLineoComposition& composition,
                                                             const MQLineoSettingsV1Ref& style) {
    const CIImageRef& picture = composition.picture;
    // This test must come first, because linesFor reads the frame's extent without checking for
    // null.
    if (!picture || !style) return nullptr;
    return renderWithLines(composition, lineogen::placedAt(linesFor(picture, style), picture->extent().origin), *style);
}
