#pragma once
// Structuring elements of the MQPixelMap morphology: a byte mask handed to
// vImage (255 takes part, 0 does not) and a list of pixel offsets for the
// hand-written erosion.

#include <CoreGraphics/CGGeometry.h>

#include <cstdint>
#include <memory>
#include <vector>

class MQPixelMapConvolutionAccelerateKernel {
public:
    /// trunc(width × height) bytes, row-major, zeroed.
    static std::shared_ptr<MQPixelMapConvolutionAccelerateKernel> initWithSize(CGSize size);
    /// The ready-made 3 × 3 elements.
    static std::shared_ptr<MQPixelMapConvolutionAccelerateKernel> kernel2x2rect();
    static std::shared_ptr<MQPixelMapConvolutionAccelerateKernel> kernel3x3rect();
    static std::shared_ptr<MQPixelMapConvolutionAccelerateKernel> kernel2x2cross();
    static std::shared_ptr<MQPixelMapConvolutionAccelerateKernel> kernel3x3cross();

    uint8_t* kernel() { return kernel_.data(); }
    const uint8_t* kernel() const { return kernel_.data(); }
    /// The bytes, resized to count.
    void setKernel(std::vector<uint8_t> bytes);
    CGSize size() const { return size_; }
    /// Records the size; the bytes are resized (new ones zero) to match.
    void setSize(CGSize size);
    size_t count() const { return kernel_.size(); }

private:
    CGSize size_{};
    std::vector<uint8_t> kernel_;
};

class MQPixelMapConvolutionBinaryKernel {
public:
    static std::shared_ptr<MQPixelMapConvolutionBinaryKernel> initWithCount(int64_t count);
    /// (0, 0), (0, −1), (−1, 0), (1, 0), (0, 1).
    static std::shared_ptr<MQPixelMapConvolutionBinaryKernel> kernel3x3cross();

    void setOffsetIndex(int64_t index, int64_t x, int64_t y);
    const int64_t* offsetX() const { return offsetX_.data(); }
    const int64_t* offsetY() const { return offsetY_.data(); }
    void setOffsetX(std::vector<int64_t> v) { offsetX_ = std::move(v); }
    void setOffsetY(std::vector<int64_t> v) { offsetY_ = std::move(v); }
    /// The number of offset pairs held by both lists.
    int64_t count() const { return int64_t(std::min(offsetX_.size(), offsetY_.size())); }
    void setCount(int64_t count);

private:
    std::vector<int64_t> offsetX_, offsetY_;
};
