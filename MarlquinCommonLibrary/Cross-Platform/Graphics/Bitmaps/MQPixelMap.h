#pragma once
// MQPixelMap: a width × height grid of 8-bit samples with a channel count: one
// gray byte a pixel, or four bytes A, R, G, B (colour premultiplied). Rows are
// packed (width × channelCount bytes); sample c of pixel (x, y) is byte
// (y × width + x) × channelCount + c, row 0 the top. For 1 and 4 channels a
// Core Graphics bitmap context wraps the buffer. The map always owns (and
// frees with free()) its buffer, one handed in included.
//
// Besides the class itself this header declares its drawing, maths
// (MQPixelMapMath.cpp) and convolution (MQPixelMapConvolution.cpp) operations.

#include <CoreGraphics/CGColor.h>
#include <CoreGraphics/CGContext.h>
#include <CoreGraphics/CGGeometry.h>
#include <CoreGraphics/CGImage.h>
#include <Foundation/NSData.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

class CIImage;
class UIImage;
class MQPixelMapConvolutionAccelerateKernel;
class MQPixelMapConvolutionBinaryKernel;

class MQPixelMap : public std::enable_shared_from_this<MQPixelMap> {
public:
    using Ref = std::shared_ptr<MQPixelMap>;

    // ---- construction ------------------------------------------------------------------
    /// `buffer` (from malloc, or nullptr for a new uncleared one) becomes the map's.
    static Ref initWithSize(CGSize size, uint64_t channelCount, uint8_t* buffer = nullptr);
    /// A four-channel map of the image's pixel size with the image drawn into it.
    static Ref initWithCGImage(const CGImageRef& image);
    static Ref emptyImageWithSameSizeAs(const MQPixelMap& map, uint64_t numberOfChannels);
    /// A = 255, R = G = B = channel 0 of the map.
    static Ref ARGBFromGray(const MQPixelMap& map);
    Ref copy() const;
    ~MQPixelMap();
    MQPixelMap(const MQPixelMap&) = delete;
    MQPixelMap& operator=(const MQPixelMap&) = delete;

    /// The bitmap context over the buffer for 1 and 4 channels (nothing when one exists).
    void createCGContext();

    // ---- buffer --------------------------------------------------------------------------
    uint8_t* bitmapBuffer() const { return buffer_; }
    /// The buffer as pixel words for a four-channel map, else nullptr.
    uint32_t* bitmapBufferARGB() const;
    /// width × height × channelCount.
    size_t byteCount() const;
    /// A copy of the bytes.
    NSData dataWithCopy() const;
    /// The bytes in place (valid while the map lives).
    std::span<const uint8_t> dataWithoutCopy() const { return {buffer_, byteCount()}; }

    // ---- fills and copies ----------------------------------------------------------------
    void clear();
    /// Four-channel maps only.
    void clearWithPixelColor(uint32_t pixelColor);
    void clearChannel(uint64_t channel, uint8_t value);
    /// Nothing when the source has no buffer or another width or height.
    void copyToChannel(uint64_t channel, const MQPixelMap& source, uint64_t fromChannel);
    /// The source (same channel count) with its top-left pixel at `point`, clipped.
    void drawPixelMap(const MQPixelMap& source, CGPoint point);
    /// Covers the map with copies of the source laid edge to edge, shifted by the offsets.
    void fillWithPixelMap(const MQPixelMap& source, int64_t offsetX, int64_t offsetY);

    // ---- channel conversions ---------------------------------------------------------------
    /// The receiver when it has one channel, else a new gray map (0.299 R + 0.587 G + 0.114 B).
    Ref convertRGBToGrayscale();
    /// The receiver when it has four channels, else a new ARGB map (A 255, R = G = B = gray).
    Ref convertGrayscaleToARGB();

    // ---- rectangles (four channels) ---------------------------------------------------------
    /// 4 × trunc(w × h) bytes holding the intersection's pixels packed at its width
    /// (the rest zero); nullopt for an empty intersection.
    std::optional<NSData> copyRectARGB(CGRect rect) const;
    void setRectARGB(CGRect rect, const NSData& data);

    // ---- pixels ------------------------------------------------------------------------------
    uint32_t pixelColorForPixelX(int64_t x, int64_t y) const;
    void setPixelX(int64_t x, int64_t y, uint32_t pixelColor);
    uint8_t valueForPixelX(int64_t x, int64_t y, uint64_t channel) const;
    void setPixelX(int64_t x, int64_t y, uint64_t channel, uint8_t value);
    /// Four channels: R/255, G/255, B/255, A/255 of the stored bytes; nullptr outside or otherwise.
    CGColorRef CGColorForPixelX(int64_t x, int64_t y) const;

    // ---- image bridges -----------------------------------------------------------------------
    /// A snapshot of the context (nullptr without one).
    CGImageRef CGImage() const;
    /// Over a copy of the buffer, or (copy false) over the buffer itself, which the
    /// image keeps alive; nullptr without a context.
    CGImageRef CGImage(bool copy) const;
    std::shared_ptr<UIImage> MQImage() const;
    /// Reads the buffer at render time (ARGB8 or L8, no colour management); nullptr for
    /// other channel counts. The image keeps the map alive.
    std::shared_ptr<const ::CIImage> CIImage() const;
    /// Clears the map and renders the image, its extent's origin at (0, 0). Four channels.
    void rasterizeCIImage(const std::shared_ptr<const ::CIImage>& image);

    // ---- accessors ---------------------------------------------------------------------------
    CGSize size() const { return size_; }
    /// Records the value only; the caller keeps width × height × channelCount within the buffer.
    void setSize(CGSize size) { size_ = size; }
    uint64_t channelCount() const { return channelCount_; }
    void setChannelCount(uint64_t count) { channelCount_ = count; }
    CGContextRef CGContext() const { return context_; }
    void setCGContext(CGContextRef context) { context_ = std::move(context); }
    size_t width() const;
    size_t height() const;

    // ---- drawing ------------------------------------------------------------------------------
    /// A one-pixel Bresenham line, both ends included, clipped to the map.
    void drawRasterLinePointX1(int64_t x1, int64_t y1, int64_t x2, int64_t y2, uint32_t pixelColor);
    /// Blends the colour in through the mask's alpha, the mask's top-left at (x, y).
    void fillAtX(int64_t x, int64_t y, const MQPixelMap& mask, uint32_t pixelColor);
    /// Copies of the map drawn through the context from the top-left corner.
    void fillWithTiledImage(const MQPixelMap& tile);

    // ---- maths (MQPixelMapMath.cpp) ----------------------------------------------------------
    /// Any pointer may be null. An empty map gives min 255, max 0 and NaN mean and deviation.
    static void statistics(const MQPixelMap& map, uint64_t channel, double* min, double* max, double* mean,
                           double* standardDeviation);
    static Ref addWeighted(const MQPixelMap& s1, double alpha, const MQPixelMap& s2, double beta, double gamma);
    static void addWeighted(const MQPixelMap& s1, double alpha, const MQPixelMap& s2, double beta, double gamma,
                            MQPixelMap& destination);
    static void addImage(const MQPixelMap& a, const MQPixelMap& b, MQPixelMap& destination);
    static void minImage(const MQPixelMap& a, const MQPixelMap& b, MQPixelMap& destination);
    static void maxImage(const MQPixelMap& a, const MQPixelMap& b, MQPixelMap& destination);
    static Ref compareVerticalImageA(const MQPixelMap& a, const MQPixelMap& b);
    static Ref compareVerticalImageA(const MQPixelMap& a, const MQPixelMap& b, int64_t numberOfStrips);
    static void autoGammaV2(MQPixelMap& map, double lighteningWeight, double darkeningWeight, double gain);
    static void autoGammaV1(MQPixelMap& map, double lighteningWeight, double darkeningWeight, double gain);

    void threshold(int64_t t);
    void invertChannel(uint64_t channel);
    void equalize();
    void normalizeRange();
    void scaleRange(double scale, double offset, uint64_t channel);
    void scaleRangeRGB(double scale, double offset);
    void remapRangeUsingLUT(const uint8_t* table);
    Ref resizeTo(CGSize size, bool highQuality) const;
    Ref resizeByScale(CGVector scale, bool highQuality) const;

    // ---- convolution (MQPixelMapConvolution.cpp) ---------------------------------------------
    /// Integer Gaussian weights (malloc'd; the caller frees them) and their sum.
    static int64_t* createKernel1D(uint64_t n, int64_t* kernelSum);
    static int64_t* createKernel2D(uint64_t n, int64_t* kernelSum);
    /// Normalised weights, printed row by row to standard output.
    static double* createKernel2DNormalized(uint64_t n);
    static Ref debugKernelMap2D(uint64_t n);

    Ref gaussianBlurSlow(uint64_t n) const;
    Ref boxBlurSlow(uint64_t n) const;
    Ref boxBlurSeparable(uint64_t n) const;
    void boxBlurSeparable(uint64_t n, MQPixelMap& destination) const;
    Ref boxBlur(uint64_t n) const;
    void boxBlur(uint64_t n, MQPixelMap& destination) const;
    Ref gaussianBlur(uint64_t n) const;
    Ref bilateralBlur(uint64_t n, uint64_t colorSigma) const;
    Ref bilateralBlurSeparableHack(uint64_t n, uint64_t colorSigma) const;
    Ref bilateralBlurSeparablePaper(uint64_t n, uint64_t colorSigma) const;
    Ref bilateralBlurSeparableOcclusion(uint64_t n, uint64_t colorSigma) const;

    /// Random source for the diffusion filters (default: the system's); tests seed their own.
    using RandomSource = uint32_t (*)(void* state);
    static void setRandomSource(RandomSource source, void* state);
    static void diffuseSimpleWithSource(const MQPixelMap& source, uint64_t radius, MQPixelMap& destination);
    static void diffusePSWithSource(const MQPixelMap& source, MQPixelMap& destination);

    void erodeWithKernel(const MQPixelMapConvolutionAccelerateKernel& kernel, MQPixelMap& destination) const;
    void dilateWithKernel(const MQPixelMapConvolutionAccelerateKernel& kernel, MQPixelMap& destination) const;
    Ref erodeWithKernel(const MQPixelMapConvolutionAccelerateKernel& kernel, int64_t iterations) const;
    /// Channel 0 dilated through erosion of its complement; the receiver ends as it began.
    Ref dilateWithKernel(const MQPixelMapConvolutionAccelerateKernel& kernel, int64_t iterations);
    void debugErodeWithKernelSlow(const MQPixelMapConvolutionBinaryKernel& kernel, MQPixelMap& destination) const;
    /// Alternates between the receiver and one new map; returns the map holding the last pass.
    Ref debugErodeWithKernelSlow(const MQPixelMapConvolutionBinaryKernel& kernel, int64_t iterations);

private:
    MQPixelMap(CGSize size, uint64_t channelCount, uint8_t* buffer);
    Ref sameSizeMap(uint64_t channels) const;
    Ref bilateralSeparable(uint64_t n, uint64_t colorSigma, int variant) const;

    uint8_t* buffer_ = nullptr;
    CGColorSpaceRef colorSpace_;
    uint64_t channelCount_ = 0;
    CGContextRef context_;
    CGSize size_{};
};
