/*
 * Paints brush stamps onto a canvas through a batch layer. Each stamp is scaled, rotated, tinted
 * and composited over the batch, while a dirty rectangle grows to cover it; the batch is merged
 * into the canvas when it gets long or when the image is asked for. Canvas, batch, stamp count and
 * dirty rectangle belong together, and resetBatchBuffer restores the last three as one.
 */
#include "MQBrushPainter.h"

#include "MarlquinImageUtilities.h"
#include "MarlquinPixelMap.h"

#include <CoreImage/CIFilter.h>
#include <UIKit/UIImage.h>

#include <algorithm>
#include <cmath>

static CIImageRef composite(const char* name, const CIImageRef& input, const CIImageRef& background) {
    auto f = CIFilter::filterWithName(name);
    f->setValue(input, kCIInputImageKey);
    f->setValue(background, kCIInputBackgroundImageKey);
    return f->outputImage();
}

std::shared_ptr<MQBrushPainter> MQBrushPainter::initWithContentSize(CGSize size) {
    auto p = std::make_shared<MQBrushPainter>();
    p->contentSize_ = size;
    p->painting_ =
        CIImageAccumulator::imageAccumulatorWithExtent(CGRectMake(0, 0, size.width, size.height), kCIFormatRGBA8);
    if (!p->painting_) return nullptr;
    p->clearWithColor(CIColor::whiteColor());
    p->resetBatchBuffer();
    return p;
}

void MQBrushPainter::paintAtNormalizedPoint(CGPoint p) {
    if (!brushImage_) return;
    const CGRect e = brushImage_->extent();
    if (CGRectIsEmpty(e) || CGRectIsInfinite(e)) return;
    // Centres the brush on the origin, so that the scale and rotation below act about its middle.
    CIImageRef stamp = brushImage_->imageByApplyingTransform(
        CGAffineTransformMakeTranslation(-e.origin.x - e.size.width / 2, -e.origin.y - e.size.height / 2));
    // The smaller ratio fits the longer side: a 200 by 100 brush at size 50 scales by 0.25 to 50
    // by 25.
    const double s = std::min(brushSize_ / e.size.width, brushSize_ / e.size.height);
    stamp = stamp->imageByApplyingTransform(
        CGAffineTransformConcat(CGAffineTransformMakeScale(s, s), CGAffineTransformMakeRotation(-brushAngle_)));
    stamp = stamp->imageByApplyingTransform(
        CGAffineTransformMakeTranslation(p.x * contentSize_.width, p.y * contentSize_.height));
    // A stamp wholly off the canvas is dropped before it can count towards the batch or widen the
    // dirty area.
    if (!CGRectIntersectsRect(stamp->extent(), painting_->extent())) return;
    // Source-in keeps the colour only where the stamp has alpha, so the brush image acts as a
    // mask.
    CIImageRef tinted = composite("CISourceInCompositing", CIImage::imageWithColor(brushColor_), stamp)
                            ->imageByCroppingToRect(stamp->extent());
    batch_ = composite("CISourceOverCompositing", tinted, batch_);
    dirty_ = CGRectIsNull(dirty_) ? stamp->extent() : CGRectUnion(dirty_, stamp->extent());
    // The eleventh stamp triggers the merge, which bounds the chain of lazy composites.
    if (++stamps_ > 10) applyBatch();
}

CIImageRef MQBrushPainter::applyBatch() {
    // Only where the batch holds stamps does the canvas change.
    if (!CGRectIsNull(dirty_))
        painting_->setImage(composite("CISourceOverCompositing", batch_, painting_->image()), CGRectIntegral(dirty_));
    // Without this the same stamps would be composited again at the next merge.
    resetBatchBuffer();
    return painting_->image();
}

void MQBrushPainter::resetBatchBuffer() {
    batch_ = CIImage::imageWithColor(CIColor::clearColor())->imageByCroppingToRect(painting_->extent());
    stamps_ = 0;
    dirty_ = CGRectNull;
}

void MQBrushPainter::clearWithColor(const CIColor& color) {
    painting_->setImage(CIImage::imageWithColor(color)->imageByCroppingToRect(painting_->extent()));
}

// Not a plain read: it merges pending stamps first.
CIImageRef MQBrushPainter::image() { return applyBatch(); }

// Stamps still in the batch are discarded, so they don't land on the new image.
void MQBrushPainter::setImage(const CIImageRef& image) {
    resetBatchBuffer();
    painting_->setImage(image);
}

CIColor MQBrushPainter::colorAtNormalizedPoint(CGPoint p) const {
    // Picks a whole pixel: 0.5 on a width of 101 gives column 50.
    const double x = std::floor(p.x * contentSize_.width), y = std::floor(p.y * contentSize_.height);
    auto f = CIFilter::filterWithName("CIAreaAverage");
    f->setValue(painting_->image(), kCIInputImageKey);
    f->setValue(CIVector::vectorWithCGRect(CGRectMake(x, y, 1, 1)), kCIInputExtentKey);
    auto rendered = MarlquinImageUtilities::newMQImageFromCIImage(f->outputImage());
    if (!rendered || !rendered->CGImage()) return CIColor::clearColor();
    auto map = MarlquinPixelMap::initWithImage(rendered->CGImage());
    if (!map) return CIColor::clearColor();
    // Alpha is taken from the low byte, then red, green and blue going up, so 0x0000FFFF reads as
    // opaque red.
    const uint32_t w = map->fastColorForPixelX(0, 0);
    return CIColor::colorWithRed(((w >> 8) & 0xFF) / 255.0, ((w >> 16) & 0xFF) / 255.0, ((w >> 24) & 0xFF) / 255.0,
                                 (w & 0xFF) / 255.0);
}
