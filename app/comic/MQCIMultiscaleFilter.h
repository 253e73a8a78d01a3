#pragma once
// MQCIMultiscaleFilter: softens an image across scales. Smaller copies of the
// image (each box-blurred first when blurSamples is on) are enlarged back by
// bilinear sampling and averaged with the full-size image: a thin line keeps a
// sharp core and gains a soft halo, large areas stay as they are. The result
// has the input's size at the origin; outputImage gives the four-scale blend.

#include <CoreImage/CIFilter.h>
#include <CoreImage/CIImageAccumulator.h>

#include <memory>

class MQCIMultiscaleFilter : public CIFilter {
public:
    MQCIMultiscaleFilter() : CIFilter("MQCIMultiscaleFilter") {}
    static std::shared_ptr<MQCIMultiscaleFilter> make() { return std::make_shared<MQCIMultiscaleFilter>(); }

    CIImageRef outputImage() const override { return outputImage_4(); }
    /// The base and its copies at 1/4, 1/16 and 1/64, averaged.
    CIImageRef outputImage_4() const;
    /// The base and its copies at 1/2 to 1/128, averaged.
    CIImageRef outputImage_8() const;

    /// Means of the base and the copies, each copy read at the destination point
    /// times its scale; over the first image's extent. nullptr when an image is missing.
    CIImageRef blendMultiscaleImage(const CIImageRef& image1, const CIImageRef& image2, const CIImageRef& image3,
                                    const CIImageRef& image4) const;
    CIImageRef blendMultiscaleImage(const CIImageRef& image1, const CIImageRef& image2, const CIImageRef& image3,
                                    const CIImageRef& image4, const CIImageRef& image5, const CIImageRef& image6,
                                    const CIImageRef& image7, const CIImageRef& image8) const;

    /// Not consulted by either blend (1 after init).
    int32_t mode() const { return mode_; }
    void setMode(int32_t m) { mode_ = m; }
    /// Whether every copy is box-blurred (radius 3) before it is reduced (on after init).
    bool blurSamples() const { return blurSamples_; }
    void setBlurSamples(bool b) { blurSamples_ = b; }
    /// An 8-bit RGBA accumulator of the last input's extent, made again when the extent changes.
    const std::shared_ptr<CIImageAccumulator>& buffer() const { return buffer_; }
    void setBuffer(std::shared_ptr<CIImageAccumulator> b) { buffer_ = std::move(b); }

private:
    CIImageRef blend(int scales) const;

    int32_t mode_ = 1;
    bool blurSamples_ = true;
    mutable std::shared_ptr<CIImageAccumulator> buffer_;
};
