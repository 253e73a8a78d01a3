#pragma once
// vImage: image operations over caller buffers. A buffer is a pointer, a size
// and a row stride; 8-bit planar buffers hold one byte a pixel, ARGB8888 four
// (A, R, G, B, usually premultiplied), PlanarF one float. Operations return
// kvImageNoError or a negative error; with kvImageGetTempBufferSize the
// convolutions return the scratch size they want (0: none) and touch nothing.
// Source and destination may be the same buffer where an operation says so.

#include <cstddef>
#include <cstdint>

using vImagePixelCount = unsigned long;
using vImage_Error = long;
using vImage_Flags = uint32_t;
using Pixel_8 = uint8_t;
using Pixel_F = float;
using Pixel_8888 = uint8_t[4];

struct vImage_Buffer {
    void* data = nullptr;
    vImagePixelCount height = 0;
    vImagePixelCount width = 0;
    size_t rowBytes = 0;
};

enum : vImage_Flags {
    kvImageNoFlags = 0,
    /// ARGB8888: channel 0 (alpha) is copied from the source unchanged.
    kvImageLeaveAlphaUnchanged = 1,
    kvImageCopyInPlace = 2,
    /// Pixels outside the source read as the background colour.
    kvImageBackgroundColorFill = 4,
    /// Pixels outside the source repeat the nearest edge pixel.
    kvImageEdgeExtend = 8,
    kvImageDoNotTile = 16,
    /// Scaling with a Lanczos filter instead of a linear one.
    kvImageHighQualityResampling = 32,
    kvImageTruncateKernel = 64,
    kvImageGetTempBufferSize = 128,
};

enum : vImage_Error {
    kvImageNoError = 0,
    kvImageRoiLargerThanInputBuffer = -21766,
    kvImageInvalidKernelSize = -21767,
    kvImageInvalidEdgeStyle = -21768,
    kvImageInvalidOffset_X = -21769,
    kvImageInvalidOffset_Y = -21770,
    kvImageMemoryAllocationError = -21771,
    kvImageNullPointerArgument = -21772,
    kvImageInvalidParameter = -21773,
    kvImageBufferSizeMismatch = -21774,
    kvImageUnknownFlagsBit = -21775,
};

// Histograms. In place is allowed. A channel whose samples are all equal is
// left as it is (there is no range to spread).
vImage_Error vImageEqualization_Planar8(const vImage_Buffer* src, const vImage_Buffer* dest, vImage_Flags flags);
vImage_Error vImageEqualization_ARGB8888(const vImage_Buffer* src, const vImage_Buffer* dest, vImage_Flags flags);
vImage_Error vImageContrastStretch_Planar8(const vImage_Buffer* src, const vImage_Buffer* dest, vImage_Flags flags);
vImage_Error vImageContrastStretch_ARGB8888(const vImage_Buffer* src, const vImage_Buffer* dest, vImage_Flags flags);

// Scaling of the whole source onto the whole destination (edges extended).
vImage_Error vImageScale_Planar8(const vImage_Buffer* src, const vImage_Buffer* dest, void* tempBuffer,
                                 vImage_Flags flags);
vImage_Error vImageScale_ARGB8888(const vImage_Buffer* src, const vImage_Buffer* dest, void* tempBuffer,
                                  vImage_Flags flags);

// Convolutions. The destination (dest's size) is read from the source at
// (srcOffsetToROI_X, srcOffsetToROI_Y); kernels are centred on (width / 2,
// height / 2) and must have odd sizes. Exactly one of kvImageEdgeExtend,
// kvImageBackgroundColorFill, kvImageCopyInPlace or kvImageTruncateKernel
// picks the edge rule. Results round to nearest and saturate.
vImage_Error vImageSepConvolve_Planar8(const vImage_Buffer* src, const vImage_Buffer* dest, void* tempBuffer,
                                       vImagePixelCount srcOffsetToROI_X, vImagePixelCount srcOffsetToROI_Y,
                                       const float* kernelX, uint32_t kernelX_width, const float* kernelY,
                                       uint32_t kernelY_height, float bias, Pixel_8 backgroundColor,
                                       vImage_Flags flags);
/// Sum of kernel × sample over the window, divided by `divisor` (0 counts as 1).
vImage_Error vImageConvolve_ARGB8888(const vImage_Buffer* src, const vImage_Buffer* dest, void* tempBuffer,
                                     vImagePixelCount srcOffsetToROI_X, vImagePixelCount srcOffsetToROI_Y,
                                     const int16_t* kernel, uint32_t kernel_height, uint32_t kernel_width,
                                     int32_t divisor, const Pixel_8888 backgroundColor, vImage_Flags flags);
vImage_Error vImageConvolve_PlanarF(const vImage_Buffer* src, const vImage_Buffer* dest, void* tempBuffer,
                                    vImagePixelCount srcOffsetToROI_X, vImagePixelCount srcOffsetToROI_Y,
                                    const float* kernel, uint32_t kernel_height, uint32_t kernel_width,
                                    Pixel_F backgroundColor, vImage_Flags flags);

// Morphology with a structuring element of bytes (kernel_height rows of
// kernel_width), centred as above. An element byte k weighs its position:
// erosion takes the minimum of sample + (255 − k), dilation the maximum of
// sample − (255 − k), saturated; so 255 takes part fully and 0 not at all.
// Positions outside the source take no part.
vImage_Error vImageErode_Planar8(const vImage_Buffer* src, const vImage_Buffer* dest, vImagePixelCount srcOffsetToROI_X,
                                 vImagePixelCount srcOffsetToROI_Y, const unsigned char* kernel,
                                 vImagePixelCount kernel_height, vImagePixelCount kernel_width, vImage_Flags flags);
vImage_Error vImageErode_ARGB8888(const vImage_Buffer* src, const vImage_Buffer* dest,
                                  vImagePixelCount srcOffsetToROI_X, vImagePixelCount srcOffsetToROI_Y,
                                  const unsigned char* kernel, vImagePixelCount kernel_height,
                                  vImagePixelCount kernel_width, vImage_Flags flags);
vImage_Error vImageDilate_Planar8(const vImage_Buffer* src, const vImage_Buffer* dest,
                                  vImagePixelCount srcOffsetToROI_X, vImagePixelCount srcOffsetToROI_Y,
                                  const unsigned char* kernel, vImagePixelCount kernel_height,
                                  vImagePixelCount kernel_width, vImage_Flags flags);
vImage_Error vImageDilate_ARGB8888(const vImage_Buffer* src, const vImage_Buffer* dest,
                                   vImagePixelCount srcOffsetToROI_X, vImagePixelCount srcOffsetToROI_Y,
                                   const unsigned char* kernel, vImagePixelCount kernel_height,
                                   vImagePixelCount kernel_width, vImage_Flags flags);
