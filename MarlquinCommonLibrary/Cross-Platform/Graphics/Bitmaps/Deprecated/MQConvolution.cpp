/*
 * Blurs pixels with a Gaussian split into a horizontal and a vertical pass over the same 1D
 * kernel, both run by vImage. The 8-bit path uses integer weights with their sum as divisor, the
 * float path weights already scaled to add up to 1. In either path the first pass lands in scratch
 * memory and the second returns to the source, so the caller's pixels are overwritten.
 */
#include "MQConvolution.h"

#include "MarlquinPixelMap.h"

#include <Foundation/NSLog.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#ifdef __FILE_NAME__
// __FILE_NAME__ is a compiler extension giving the name without its folders; __FILE__ may carry
// the whole path.
#define MQ_CONVOLUTION_FILE __FILE_NAME__
#else
#define MQ_CONVOLUTION_FILE __FILE__
#endif

namespace {

/// Unnormalised weights. A radius of 0 (or below) gives the one-tap identity kernel
/// instead of dividing by a zero deviation.
std::vector<double> weights(double radius) {
    if (!(radius > 0)) return {1.0};
    int32_t m = int32_t(std::ceil(float(2.0 * radius)));
    // vImage accepts only odd kernel sizes. Radius 2 gives 4, raised to 5 taps; with a deviation
    // of 1 the weights are about 0.135, 0.607, 1, 0.607, 0.135. The peak lies at index radius, the
    // middle tap when the radius is whole.
    if (m % 2 == 0) m += 1;
    const double sigma = double(float(radius * 0.5));
    std::vector<double> w(static_cast<size_t>(m));
    for (int32_t k = 0; k < m; ++k) {
        const double d = (double(k) - radius) / sigma;
        w[size_t(k)] = std::exp(-0.5 * d * d);
    }
    return w;
}

// Describes tightly packed rows of one byte per component, so data must hold width * height *
// components bytes, whether it is the image's own or scratch.
vImage_Buffer bufferOf(const MarlquinPixelMap& map, uint8_t* data, uint32_t components) {
    return vImage_Buffer{data, vImagePixelCount(map.height()), vImagePixelCount(map.width()),
                         size_t(map.width()) * components};
}

/// Horizontal pass image → scratch, vertical pass scratch → image, sharing one temporary buffer.
void blurARGB(const MarlquinPixelMap& image, uint8_t* scratch, double radius) {
    int32_t size = 0, sum = 0;
    std::vector<int16_t> kernel = MQConvolution::gaussianKernel1DWithRadius(radius, &size, &sum);
    const Pixel_8888 background = {0, 0, 0, 0};
    vImage_Buffer src = bufferOf(image, image.pixelData(), 4), tmp = bufferOf(image, scratch, 4);
    // With kvImageGetTempBufferSize the call only returns the size needed, or a negative error
    // code. In that case, or at 0, temp stays null and vImage allocates its own buffer.
    const vImage_Error tempSize =
        vImageConvolve_ARGB8888(&src, &tmp, nullptr, 0, 0, kernel.data(), 1, uint32_t(size), sum, background,
                                kvImageGetTempBufferSize | kvImageEdgeExtend);
    void* temp = tempSize > 0 ? std::malloc(size_t(tempSize)) : nullptr;
    // The kernel arguments are height, then width: 1 by size runs along the rows, size by 1 below
    // along the columns. Edge extension repeats the border pixels, so the background colour has no
    // effect.
    vImageConvolve_ARGB8888(&src, &tmp, temp, 0, 0, kernel.data(), 1, uint32_t(size), sum, background,
                            kvImageEdgeExtend);
    vImageConvolve_ARGB8888(&tmp, &src, temp, 0, 0, kernel.data(), uint32_t(size), 1, sum, background,
                            kvImageEdgeExtend);
    std::free(temp);
}

}  // namespace

std::vector<float> MQConvolution::gaussianKernel1DWithRadius(double radius, int32_t* size) {
    std::vector<double> w = weights(radius);
    std::vector<float> out(w.size());
    float total = 0;
    for (size_t k = 0; k < w.size(); ++k) total += (out[k] = float(w[k]));
    // The planar float convolution takes no divisor, so the weights must add up to 1 or the blur
    // would change brightness. For radius 2 the total is about 2.484 and the middle tap becomes
    // 0.403.
    for (float& v : out) v /= total;
    if (size) *size = int32_t(out.size());
    return out;
}

std::vector<int16_t> MQConvolution::gaussianKernel1DWithRadius(double radius, int32_t* size, int32_t* sum) {
    std::vector<double> w = weights(radius);
    std::vector<int16_t> out(w.size());
    int32_t total = 0;
    for (size_t k = 0; k < w.size(); ++k) {
        LogDebug("%s(%d): %f", MQ_CONVOLUTION_FILE, __LINE__, w[k]);
        // The cast truncates: radius 2 gives 34, 154, 255, 154, 34 with sum 631. Dividing by this
        // actual sum keeps flat areas at their value despite the truncation.
        out[k] = int16_t(255.0 * w[k]);
        total += out[k];
    }
    if (size) *size = int32_t(out.size());
    if (sum) *sum = total;
    return out;
}

std::shared_ptr<MarlquinPixelMap> MQConvolution::gaussianBlur(const std::shared_ptr<MarlquinPixelMap>& image,
                                                              double radius, uint32_t numberOfComponents,
                                                              std::shared_ptr<MarlquinPixelMap> outputImage) {
    if (!image || numberOfComponents != 4) return image;
    // The scratch rows are laid out by the image's size, so a map of another size is replaced; a
    // smaller one would be overrun.
    if (!outputImage || outputImage->width() != image->width() || outputImage->height() != image->height())
        outputImage = MarlquinPixelMap::initWithSize(CGSizeMake(CGFloat(image->width()), CGFloat(image->height())));
    if (!outputImage) return image;
    // The map passed here ends up with the horizontal pass only; the finished blur is in image,
    // which is returned.
    blurARGB(*image, outputImage->pixelData(), radius);
    return image;
}

void MQConvolution::gaussianBlurRGBA8InPlace(const std::shared_ptr<MarlquinPixelMap>& image, double radius,
                                             uint32_t numberOfComponents) {
    if (!image || numberOfComponents != 4) return;
    std::vector<uint8_t> scratch(size_t(image->width()) * size_t(image->height()) * 4);
    blurARGB(*image, scratch.data(), radius);
}

void MQConvolution::gaussianBlurPlanarFInPlace(vImage_Buffer buffer, double radius) {
    if (!buffer.data) return;
    int32_t size = 0;
    std::vector<float> kernel = gaussianKernel1DWithRadius(radius, &size);
    // Sized by rowBytes, not width, so that padded rows fit and both buffers share one layout.
    std::vector<uint8_t> scratchBytes(buffer.rowBytes * buffer.height);
    vImage_Buffer scratch{scratchBytes.data(), buffer.height, buffer.width, buffer.rowBytes};
    vImageConvolve_PlanarF(&buffer, &scratch, nullptr, 0, 0, kernel.data(), 1, uint32_t(size), 0, kvImageEdgeExtend);
    vImageConvolve_PlanarF(&scratch, &buffer, nullptr, 0, 0, kernel.data(), uint32_t(size), 1, 0, kvImageEdgeExtend);
}
