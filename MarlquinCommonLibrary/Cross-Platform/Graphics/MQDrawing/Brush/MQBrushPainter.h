#pragma once
// A raster canvas for brush strokes on Core Image: each paint call places one
// stamp (the brush image scaled, rotated and tinted) at a point given as
// fractions of the canvas size (origin at the lower left). Stamps collect in a
// batch and are composited onto the canvas eleven at a time.

#include <CoreImage/CIImage.h>
#include <CoreImage/CIImageAccumulator.h>
#include <CoreImage/CIVector.h>

#include <cstdint>
#include <memory>

class MQBrushPainter {
public:
    /// A canvas of the size, cleared to white; black brush of size 32, no brush image.
    static std::shared_ptr<MQBrushPainter> initWithContentSize(CGSize size);

    void paintAtNormalizedPoint(CGPoint p);
    /// The canvas pixel under the point (pending stamps not included), as stored (premultiplied).
    CIColor colorAtNormalizedPoint(CGPoint p) const;
    /// Composites the batch over the canvas and answers the canvas image.
    CIImageRef applyBatch();
    void resetBatchBuffer();
    void clearWithColor(const CIColor& color);
    /// The canvas with pending stamps flushed first.
    CIImageRef image();
    /// Drops pending stamps and replaces the canvas.
    void setImage(const CIImageRef& image);

    const CIImageRef& brushImage() const { return brushImage_; }
    void setBrushImage(CIImageRef i) { brushImage_ = std::move(i); }
    CIColor brushColor() const { return brushColor_; }
    void setBrushColor(CIColor c) { brushColor_ = c; }
    double brushSize() const { return brushSize_; }
    void setBrushSize(double s) { brushSize_ = s; }
    double brushAngleAsRadians() const { return brushAngle_; }
    void setBrushAngleAsRadians(double a) { brushAngle_ = a; }
    const std::shared_ptr<CIImageAccumulator>& painting() const { return painting_; }
    const CIImageRef& batchBuffer() const { return batch_; }
    CGSize contentSize() const { return contentSize_; }
    void setContentSize(CGSize s) { contentSize_ = s; }
    uint64_t pendingStamps() const { return stamps_; }

private:
    uint64_t stamps_ = 0;
    CIImageRef brushImage_;
    CIColor brushColor_ = CIColor::blackColor();
    double brushSize_ = 32;
    double brushAngle_ = 0;
    std::shared_ptr<CIImageAccumulator> painting_;
    CIImageRef batch_;
    CGSize contentSize_{};
    CGRect dirty_ = CGRectNull;  // where the batch holds stamps
};
