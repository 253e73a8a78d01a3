/*
 * Averages an image with ever smaller copies of itself, each stretched back to full size as it is
 * read. The blend method moves the input to the origin, builds the reduced copies, blurred first
 * if asked, and hands them to the overload for four or eight images. That overload runs a kernel
 * which samples each copy at a scaled-down position and weights all of them equally. The scale
 * factors appear in the kernels, in the region lists and in blend, and all three must agree.
 */
#include "MQCIMultiscaleFilter.h"

#include "app/rendering/MQImageOperations.h"

#include <CoreImage/CIKernelDefinition.h>

#include <cmath>

using cik::Sampler;
using cik::vec2;
using cik::vec4;

namespace {

inline vec4 at(const cik::GeneralPixel& p, int k, float scale) {
    // Copy k is smaller, so the full-size position is scaled to match: destination (400, 200) at
    // scale 0.25 reads (100, 50). This holds only if every copy has its corner at the origin.
    const vec2 d = p.destCoord();
    return p.sampler(k).sample(vec2(d.x * scale, d.y * scale));
}

// Four weights of 0.25, or eight of 0.125, add up to 1, so a flat colour comes through unchanged.
CIK_GENERAL_KERNEL(comic_blendWithExtent4, (Sampler s1, Sampler s2, Sampler s3, Sampler s4),
                   { return (at(p, 0, 1.0f) + at(p, 1, 0.25f) + at(p, 2, 0.0625f) + at(p, 3, 0.015625f)) * 0.25f; })

CIK_GENERAL_KERNEL(comic_blendWithExtent8,
                   (Sampler s1, Sampler s2, Sampler s3, Sampler s4, Sampler s5, Sampler s6, Sampler s7, Sampler s8), {
                       return (at(p, 0, 1.0f) + at(p, 1, 0.5f) + at(p, 2, 0.25f) + at(p, 3, 0.125f) +
                               at(p, 4, 0.0625f) + at(p, 5, 0.03125f) + at(p, 6, 0.015625f) + at(p, 7, 0.0078125f)) *
                              0.125f;
                   })

/// Input k is read at the destination times 2^-shift(k): its region is the
/// destination scaled down, grown by a pixel for the bilinear reads.
CIKernelROICallback scaledROI(std::vector<double> scales) {
    return [scales = std::move(scales)](int i, CGRect r) {
        // The clamp keeps the input index inside the list, which must hold one scale for each
        // image in the same order as the kernel's samplers.
        const double s = scales[size_t(std::clamp<int>(i, 0, int(scales.size()) - 1))];
        const CGRect scaled = CGRectMake(r.origin.x * s, r.origin.y * s, r.size.width * s, r.size.height * s);
        // For a 256 by 256 tile at (512, 0) and scale 0.25 the region is x 128 to 192, grown to
        // 127 to 193. Too small a region would leave bilinear reads at tile borders without their
        // neighbours.
        return CGRectIntegral(CGRectInset(scaled, -1, -1));
    };
}

}  // namespace

CIImageRef MQCIMultiscaleFilter::blendMultiscaleImage(const CIImageRef& image1, const CIImageRef& image2,
                                                      const CIImageRef& image3, const CIImageRef& image4) const {
    // One missing image makes the whole result null, since the fixed weights would darken a blend
    // of fewer images.
    if (!image1 || !image2 || !image3 || !image4) return nullptr;
    // The output takes the extent of the first image, so that one has to be the full-size copy.
    return imageops::applyGeneralKernel(comic_blendWithExtent4, image1->extent(),
                                        scaledROI({1, 0.25, 0.0625, 0.015625}), {image1, image2, image3, image4});
}

CIImageRef MQCIMultiscaleFilter::blendMultiscaleImage(const CIImageRef& image1, const CIImageRef& image2,
                                                      const CIImageRef& image3, const CIImageRef& image4,
                                                      const CIImageRef& image5, const CIImageRef& image6,
                                                      const CIImageRef& image7, const CIImageRef& image8) const {
    if (!image1 || !image2 || !image3 || !image4 || !image5 || !image6 || !image7 || !image8) return nullptr;
    return imageops::applyGeneralKernel(comic_blendWithExtent8, image1->extent(),
                                        scaledROI({1, 0.5, 0.25, 0.125, 0.0625, 0.03125, 0.015625, 0.0078125}),
                                        {image1, image2, image3, image4, image5, image6, image7, image8});
}

CIImageRef MQCIMultiscaleFilter::blend(int scales) const {
    const CIImageRef input = inputImage();
    if (!input) return nullptr;
    const CGRect e = input->extent();
    if (!buffer_ || !CGRectEqualToRect(buffer_->extent(), e))
        buffer_ = CIImageAccumulator::imageAccumulatorWithExtent(e, kCIFormatRGBA8);
    // Scaling works about the origin. An input at (100, 0) would otherwise put its quarter-size
    // copy at 25, and the result stays at the origin as well.
    const CIImageRef base = imageops::translate(input, -e.origin.x, -e.origin.y);
    // Every copy starts from the same blurred base: blurred once, reduced by each factor.
    const CIImageRef source =
        blurSamples_ ? base->imageByApplyingFilter("CIBoxBlur", {{kCIInputRadiusKey, 3.0}}) : base;
    // The full-size copy is always the unblurred base; the optional blur affects only the reduced
    // ones.
    std::vector<CIImageRef> copies{base};
    for (int k = 1; k < scales; ++k) {
        // Four copies shrink by 4 each step, down to 0.25 to the third power, 0.015625. Eight
        // copies halve, down to 0.5 to the seventh, 0.0078125. These are the last factors in the
        // kernels.
        const double factor = scales == 4 ? std::pow(0.25, k) : std::pow(0.5, k);
        const CIImageRef copy = source->imageByApplyingFilter(
            "CIAffineTransform", {{kCIInputTransformKey, CGAffineTransformMakeScale(factor, factor)}});
        copies.push_back(copy);
    }
    if (scales == 4) return blendMultiscaleImage(copies[0], copies[1], copies[2], copies[3]);
    // This branch indexes eight copies without a check, so the method must be called with 4 or 8
    // and nothing else; the two output methods below do just that.
    return blendMultiscaleImage(copies[0], copies[1], copies[2], copies[3], copies[4], copies[5], copies[6], copies[7]);
}

CIImageRef MQCIMultiscaleFilter::outputImage_4() const { return blend(4); }
CIImageRef MQCIMultiscaleFilter::outputImage_8() const { return blend(8); }
