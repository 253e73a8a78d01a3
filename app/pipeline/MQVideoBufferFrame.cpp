/*
 * Moves pictures between lazily evaluated Core Image images and plain BGRA bytes. One frame class
 * owns an IplImage: its storage is made on demand, images are scaled and rendered into it, and the
 * same bytes are wrapped again as an image without copying. The other class merely holds an image
 * and leaves the work to whoever draws it. Both render through one shared context and apply the
 * flip when the picture is read, not when it is stored. The pixel storage has shared ownership, so
 * wrapped images can outlive the frame's hold on it.
 */
#include "MQVideoBufferFrame.h"

#include <CoreGraphics/CGColorSpace.h>
#include <CoreImage/CIContext.h>
#include <CoreVideo/CVPixelBuffer.h>
#include <UIKit/UIImage.h>

#include <opencv2/core/core_c.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace {
// Width and height are scaled separately, so the aspect ratio may change: 400×300 brought to
// 100×74 uses factors 0.25 and about 0.247. The extent must not be empty, since its sides are
// divisors; both callers test that first.
CIImageRef scaledToCover(const CIImageRef& image, double width, double height) {
    const CGRect e = image->extent();
    return image->imageByApplyingTransform(CGAffineTransformMakeScale(width / e.size.width, height / e.size.height));
}

// Half the whole pixels by which an extent's side exceeds the target's. A scale of W / w can leave
// a side a hair under W (498 / 206 × 206 = 497.99…): that is no pixel, and counting it would move
// the cut a whole pixel off the picture.
double centringOffset(double have, double want) {
    // An odd excess puts the smaller half in front: 501 against 498 gives d = 3 and an offset of
    // 1, leaving two columns to cut at the far side.
    double d = have - want;
    if (std::fabs(d - std::round(d)) < 1e-6) d = std::round(d);
    return std::floor(d / 2);
}

// Renders `image` (already scaled to width × height) into BGRA bytes, centred on its extent.
void renderInto(const CIImageRef& image, IplImage* target) {
    const CGRect e = image->extent();
    const double w = target->width, h = target->height;
    // The extent's own origin is added because a scaled or cropped image need not start at (0, 0).
    const CGRect bounds{{e.origin.x + centringOffset(e.size.width, w), e.origin.y + centringOffset(e.size.height, h)},
                        {w, h}};
    MQVideoBufferFrame::sharedContext()->render(image, target->imageData, target->widthStep, bounds, kCIFormatBGRA8);
}

void renderToPixelBuffer(const CIImageRef& image, CGRect bounds, const std::shared_ptr<CVPixelBuffer>& buffer,
                         const std::shared_ptr<CGColorSpace>& space) {
    if (!image || !buffer) return;
    buffer->lock(0);
    MQVideoBufferFrame::sharedContext()->render(image, buffer, bounds, space);
    buffer->unlock(0);
}

std::shared_ptr<UIImage> displayImage(const CIImageRef& image) {
    if (!image) return nullptr;
    return UIImage::imageWithCIImage(std::const_pointer_cast<CIImage>(image));
}
}  // namespace

const std::shared_ptr<CIContext>& MQVideoBufferFrame::sharedContext() {
    // Built once on the first call, with thread-safe static initialisation, and shared by the
    // frames from then on.
    static const std::shared_ptr<CIContext> context = CIContext::contextWithOptions({});
    return context;
}

CIImageRef MQVideoBufferFrame::flippedVertically(const CIImageRef& image) {
    if (!image) return nullptr;
    // With y0 = 10 and h = 100 the shift is 120, so y = 10 lands on 110 and 110 on 10: the extent
    // stays where it was.
    const CGRect e = image->extent();
    // Mirror about the extent's horizontal centre line: y -> 2*y0 + h - y.
    return image->imageByApplyingTransform(CGAffineTransformMake(1, 0, 0, -1, 0, 2 * e.origin.y + e.size.height));
}

MQVideoBufferFrameRef MQVideoBufferFrame::frameOfType(uint64_t type, CGSize size, uint64_t depth, uint64_t channels) {
    if (type == 0) return MQVideoIplImageBufferFrame::initWithSize(size, depth, channels);
    if (type == 1) return MQVideoCIImageBufferFrame::initWithSize(size, depth, channels);
    return nullptr;
}

MQVideoBufferFrameRef MQVideoBufferFrame::bufferFrameWithImageCI(const CIImageRef& image) {
    // Type 1 yields a frame whatever the size, so the result is used without a test; a null image
    // gives a frame that holds nothing.
    auto frame = frameOfType(1, image ? image->extent().size : CGSize{0, 0}, 8, 4);
    frame->setFrame(image);
    return frame;
}

MQVideoBufferFrameRef MQVideoBufferFrame::CVFrameFromCIImage(const CIImageRef& image, double maxSide) {
    if (!image || CGRectIsEmpty(image->extent()) || maxSide < 2) return nullptr;
    const CGSize in = image->extent().size;
    // The longer side is brought to maxSide, enlarging small images too, then both sides are
    // rounded down to even numbers. For 400×300 and maxSide 101 the scaled sides are 101 and
    // 75.75, giving 100×74.
    const double s = maxSide / std::max(in.width, in.height);
    const double W = 2 * std::floor(std::floor(s * in.width) / 2), H = 2 * std::floor(std::floor(s * in.height) / 2);
    // A very narrow picture can lose its short side: 1000×5 at maxSide 100 gives a height of 0.5,
    // rounded down to 0.
    if (W < 2 || H < 2) return nullptr;
    auto frame = MQVideoIplImageBufferFrame::initWithSize({W, H}, 8, 4);
    renderInto(scaledToCover(image, W, H), frame->frameAsImageCV());
    return frame;
}

// ---- IplImage frames ---------------------------------------------------------------------

MQVideoIplImageBufferFrame::MQVideoIplImageBufferFrame(CGSize size, uint64_t depth, uint64_t channels)
    : depth_(depth), channels_(channels), resolution_(size) {
    setMaxResolution(size);
}

MQVideoIplImageBufferFrame::~MQVideoIplImageBufferFrame() { freeImage(); }

CGSize MQVideoIplImageBufferFrame::resolution() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return resolution_;
}

void MQVideoIplImageBufferFrame::setResolution(CGSize v) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // Storage that already exists keeps its size; this value is used when frameAsImageCV next has
    // to create an image.
    resolution_ = v;
}

bool MQVideoIplImageBufferFrame::holdsImage() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return imageData_ != nullptr;
}

IplImage* MQVideoIplImageBufferFrame::frameAsImageCV() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!imageData_) {
        const int w = int(resolution_.width), h = int(resolution_.height);
        if (w <= 0 || h <= 0) return nullptr;
        IplImage* image = cvCreateImage(cvSize(w, h), int(depth_.load()), int(channels_.load()));
        imageData_ = std::shared_ptr<IplImage>(image, [](IplImage* p) { cvReleaseImage(&p); });
        // The capacity is kept apart from imageSize because changeToResolution overwrites
        // imageSize, and a shrunken frame must be able to grow back.
        storageBytes_ = size_t(image->imageSize);
    }
    return imageData_.get();
}

void MQVideoIplImageBufferFrame::setFrame(const CIImageRef& image) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // The image is dropped silently while the frame has no storage, so frameAsImageCV must have
    // been called before.
    if (!image || !imageData_ || CGRectIsEmpty(image->extent())) return;
    renderInto(scaledToCover(image, imageData_->width, imageData_->height), imageData_.get());
}

CIImageRef MQVideoIplImageBufferFrame::ciImage() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!imageData_) return nullptr;
    IplImage* p = imageData_.get();
    // The owner passed here shares imageData_'s reference count but points at the pixels, so the
    // bytes last as long as the wrapping image.
    auto image =
        CIImage::imageWithBitmapDataNoCopy(p->imageData, size_t(p->widthStep), {double(p->width), double(p->height)},
                                           kCIFormatBGRA8, std::shared_ptr<const void>(imageData_, p->imageData));
    return needsFlip() ? flippedVertically(image) : image;
}

std::shared_ptr<UIImage> MQVideoIplImageBufferFrame::imageForDisplay() { return displayImage(ciImage()); }

void MQVideoIplImageBufferFrame::imageAsCVPixelBuffer(const std::shared_ptr<CVPixelBuffer>& buffer) {
    static const auto space = CGColorSpaceCreateDeviceRGB();
    auto image = ciImage();
    if (image) renderToPixelBuffer(image, image->extent(), buffer, space);
}

void MQVideoIplImageBufferFrame::changeToResolution(CGSize size) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!imageData_) return;
    const int w = int(size.width), h = int(size.height);
    if (w <= 0 || h <= 0) return;
    IplImage* p = imageData_.get();
    // Bytes per row are rounded up to the image's alignment: 5 pixels of 3 one-byte channels need
    // 15 bytes, which become 16 at alignment 4. The mask drops OpenCV's sign flag from the depth
    // and leaves the bit count. The pixels themselves are not rescaled.
    const int rowBytes = ((w * p->nChannels * (p->depth & 255) / 8) + p->align - 1) / p->align * p->align;
    if (size_t(rowBytes) * size_t(h) > storageBytes_) return;
    p->width = w;
    p->height = h;
    p->widthStep = rowBytes;
    p->imageSize = rowBytes * h;
}

std::shared_ptr<const void> MQVideoIplImageBufferFrame::pixelsOwner() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return imageData_;
}

void MQVideoIplImageBufferFrame::freeImage() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    imageData_.reset();
    storageBytes_ = 0;
}

std::shared_ptr<MQVideoIplImageBufferFrame> MQVideoIplImageBufferFrame::copy() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!imageData_) return nullptr;
    auto other = initWithSize(resolution_, depth_, channels_);
    other->setNeedsFlip(needsFlip());
    other->setOrientation(orientation());
    other->setMaxResolution(maxResolution());
    other->setSourceEnlargement(sourceEnlargement());
    IplImage* target = other->frameAsImageCV();
    if (target->width != imageData_->width || target->height != imageData_->height) {
        // The storage was re-described to another size: copy that size.
        other->changeToResolution({double(imageData_->width), double(imageData_->height)});
    }
    // cvCopy needs equal sizes. changeToResolution edits the same IplImage in place, so `target`
    // still points at the right header.
    cvCopy(imageData_.get(), target);
    return other;
}

bool MQVideoIplImageBufferFrame::readImage(const std::function<void(const IplImage&)>& read) const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!imageData_) return false;
    // The lock is recursive, so the callback may use this frame on the same thread, while other
    // threads wait until it returns.
    read(*imageData_);
    return true;
}

// ---- Core Image frames --------------------------------------------------------------------

MQVideoCIImageBufferFrame::MQVideoCIImageBufferFrame() { setMaxResolution({DBL_MAX, DBL_MAX}); }

void MQVideoCIImageBufferFrame::setFrame(const CIImageRef& image) {
    std::lock_guard<std::mutex> lock(mutex_);
    image_ = image;
}

CIImageRef MQVideoCIImageBufferFrame::frameAsImageCI() {
    std::lock_guard<std::mutex> lock(mutex_);
    return image_;
}

CIImageRef MQVideoCIImageBufferFrame::flippedAppropiately() {
    auto image = frameAsImageCI();
    return needsFlip() ? flippedVertically(image) : image;
}

std::shared_ptr<UIImage> MQVideoCIImageBufferFrame::imageForDisplay() { return displayImage(flippedAppropiately()); }

void MQVideoCIImageBufferFrame::imageAsCVPixelBuffer(const std::shared_ptr<CVPixelBuffer>& buffer) {
    static const auto space = CGColorSpaceCreateDeviceRGB();
    auto image = frameAsImageCI();
    // The unflipped image's extent serves as the bounds because mirroring leaves the extent
    // unchanged.
    if (image) renderToPixelBuffer(flippedAppropiately(), image->extent(), buffer, space);
}
