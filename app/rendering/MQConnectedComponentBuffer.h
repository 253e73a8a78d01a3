#pragma once
// MQConnectedComponentBuffer: removes small 4-connected regions of equal value
// from an 8-bit one-channel image, with separate size thresholds for light and
// dark regions: the regions are labelled in one raster pass a run of equal
// bytes at a time, which keeps the labels of two rows only and notes the runs
// whose region may still turn out small; the verdicts are then written over
// those runs alone. Work arrays (32-bit labels, 64-bit areas) are sized once
// for one geometry and reused frame after frame; one call at a time per object.
//
// Binary form: small light regions turn dark and small dark ones light (0/255
// output). Zero-crossing form: bytes are quantised to 0/128/255 in place; 128
// is boundary and belongs to no region; small light or dark regions become 128.

#include <CoreGraphics/CGGeometry.h>

#include <cstdint>
#include <memory>
#include <vector>

class MQConnectedComponentBuffer {
public:
    /// widthStep (bytes per row) is raised to width when smaller; negative sizes count as 0.
    MQConnectedComponentBuffer(int64_t width, int64_t height, int64_t widthStep);
    static std::shared_ptr<MQConnectedComponentBuffer> make(int64_t width, int64_t height, int64_t widthStep) {
        return std::make_shared<MQConnectedComponentBuffer>(width, height, widthStep);
    }

    CGSize size() const { return {double(width_), double(height_)}; }
    int64_t width() const { return width_; }
    int64_t height() const { return height_; }
    int64_t widthStep() const { return widthStep_; }

    /// Writes every output pixel; input and output may be the same buffer.
    void removeSmallComponentsInBinaryImageInPlaceLtDk(const uint8_t* pixelsIn, uint8_t* pixelsOut,
                                                       int64_t sizeThresholdLt, int64_t sizeThresholdDk);
    /// Quantises the input in place and writes 128 into the output where a region is removed.
    void removeSmallComponentsInZeroCrossingImageInPlaceLtDk(uint8_t* pixelsIn, uint8_t* pixelsOut,
                                                             int64_t sizeThresholdLt, int64_t sizeThresholdDk);
    /// The same over columns startX ≤ x < endX only (clamped to the image); nothing when empty.
    /// The column left of the range is not looked at: regions start inside the range.
    void removeSmallComponentsInZeroCrossingImageInPlaceLtDk(uint8_t* pixelsIn, uint8_t* pixelsOut,
                                                             int64_t sizeThresholdLt, int64_t sizeThresholdDk,
                                                             int64_t startX, int64_t endX);

private:
    using Label = uint32_t;
    /// A run of equal bytes in one row, [start, end), labelled `label`, whose
    /// region was still below its threshold when the run was labelled.
    struct Run {
        uint32_t y, start, end;
        Label label;
        uint8_t value;
    };
    void label(uint8_t* pixels, int64_t x0, int64_t x1, bool zeroCrossing, uint64_t light, uint64_t dark);
    bool small(const Run& run, uint64_t light, uint64_t dark) const {
        return poolArea_[pool_[run.label]] < (run.value != 0 ? light : dark);
    }

    int64_t width_, height_, widthStep_;
    // Written before they are read, so left uninitialised: every label's entries
    // by its creation, each row of labels by the pass over that row.
    std::unique_ptr<Label[]> pool_, lowest_, highest_, rowLabels_;
    std::unique_ptr<uint64_t[]> poolArea_;
    std::vector<Run> small_;  // the runs noted by the last pass, kept for their capacity
};
