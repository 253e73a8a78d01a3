#pragma once
// MQSuperResolutionFuzzy: enlarges a rendered line image by 2^power without
// blurring. Each doubling is a nearest-neighbour doubling followed by an edge
// pass (horizontal, then on the transposed image for vertical edges) that moves
// half of each staircase step by half a source pixel, so diagonals come out
// smoother. Colours compare green, blue and alpha with a tolerance; red is not
// looked at. Work buffers persist between calls and only grow; one call at a
// time per object.

#include <cstdint>
#include <memory>
#include <vector>

class UIImage;

class MQSuperResolutionFuzzy {
public:
    MQSuperResolutionFuzzy();
    ~MQSuperResolutionFuzzy();
    static std::shared_ptr<MQSuperResolutionFuzzy> make() { return std::make_shared<MQSuperResolutionFuzzy>(); }

    /// The image enlarged 2^power times (nullptr for no image or power < 1). With jitter, a
    /// one-pixel random diffusion and a 3 × 3 median roughen the result.
    std::shared_ptr<UIImage> superResolution(const std::shared_ptr<UIImage>& image, int64_t power,
                                             int64_t valueTolerance, bool jitter);
    /// The same into `pixels`, whose storage is reused when it is large enough; false (and
    /// `pixels` untouched) for bad arguments.
    bool enlargePixelsInto(const uint8_t* rgba, int width, int height, int64_t power, int64_t valueTolerance,
                           bool jitter, std::vector<uint8_t>& pixels);
    /// Releases the work buffers.
    void dumpBuffers();

    /// Doubles RGBA pixels (premultiplied, rows of width·4 bytes) in memory: the core of
    /// superResolution, exposed for callers that hold raw pixels. Returns the enlarged pixels.
    std::vector<uint8_t> enlargePixels(const uint8_t* rgba, int width, int height, int64_t power,
                                       int64_t valueTolerance, bool jitter);

    uint64_t currentOutputBuffer() const { return currentOutputBuffer_; }

private:
    struct Buffers;
    std::unique_ptr<Buffers> buffers_;
    uint64_t currentOutputBuffer_ = 0;
};
