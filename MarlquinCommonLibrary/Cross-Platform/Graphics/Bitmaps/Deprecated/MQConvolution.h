#pragma once
// Radius-based Gaussian blurs of MarlquinPixelMap images and float planes through
// vImage's convolutions. A radius r gives ceil(2r) taps (one more when even)
// weighted exp(−0.5 × ((k − r) / (r / 2))²), so a non-integer radius leans right.

#include <Accelerate/vImage.h>

#include <cstdint>
#include <memory>
#include <vector>

class MarlquinPixelMap;

class MQConvolution {
public:
    MQConvolution() = delete;
    /// Single-precision weights summing to 1; stores the tap count.
    static std::vector<float> gaussianKernel1DWithRadius(double radius, int32_t* size);
    /// trunc(255 × weight) per tap and their sum (the divisor); logs each weight.
    static std::vector<int16_t> gaussianKernel1DWithRadius(double radius, int32_t* size, int32_t* sum);
    /// Blurs the image in place and returns it: horizontally into `outputImage` (a new map
    /// when nullptr; it keeps the horizontal pass), then vertically back into the image.
    /// Four components (ARGB words); other counts leave the image as it is.
    static std::shared_ptr<MarlquinPixelMap> gaussianBlur(const std::shared_ptr<MarlquinPixelMap>& image, double radius,
                                                          uint32_t numberOfComponents,
                                                          std::shared_ptr<MarlquinPixelMap> outputImage);
    static void gaussianBlurRGBA8InPlace(const std::shared_ptr<MarlquinPixelMap>& image, double radius,
                                         uint32_t numberOfComponents);
    static void gaussianBlurPlanarFInPlace(vImage_Buffer buffer, double radius);
};
