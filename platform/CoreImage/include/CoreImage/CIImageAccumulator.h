#pragma once
// An image accumulator: a fixed extent of pixels in a storage format
// (RGBA8, BGRA8: clamped and quantised to bytes; RGBAh: half floats; RGBAf:
// floats as rendered) that
// setImage() renders into and image() reads back. image() is a snapshot:
// later setImage() calls do not change an image already taken.

#include <CoreImage/CIImage.h>

#include <memory>
#include <mutex>

class CIImageAccumulator {
public:
    /// nullptr for an empty or infinite extent or an unsupported format.
    static std::shared_ptr<CIImageAccumulator> imageAccumulatorWithExtent(CGRect extent, CIFormat format);

    CGRect extent() const { return extent_; }
    CIFormat format() const { return format_; }
    CIImageRef image() const;
    /// Replaces the whole content with `image` (transparent outside it).
    void setImage(const CIImageRef& image);
    /// Replaces only `dirtyRect` (intersected with the extent).
    void setImage(const CIImageRef& image, CGRect dirtyRect);
    void clear();

private:
    CGRect extent_ = CGRectNull;
    CIFormat format_ = kCIFormatRGBA8;
    mutable std::mutex mutex_;
    CIImageRef current_;
    // The stored pixels behind current_ (RGBA floats, rows packed), so that a
    // partial update copies them instead of rendering the old image again.
    std::shared_ptr<float[]> pixels_;
};
