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
struct _IplImage;
typedef struct _IplImage IplImage;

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

    /// One doubling of the region of interest (x, y, w, h) of an 8-bit RGBA image, which
    /// needs one pixel of the image round the region: the whole image doubled by nearest
    /// neighbour into the next output buffer, with the region's edges smoothed as in
    /// superResolution. Returns a header over that buffer with the region (2x, 2y, 2w, 2h),
    /// valid until the next call or dumpBuffers; nullptr for an image it cannot take. The
    /// source is left as it was.
    IplImage* superResolution_double(IplImage* source, int64_t valueTolerance);
    /// The edge pass for horizontal edges alone: `cvOutput` is `source` doubled (by nearest
    /// neighbour, at least twice its size), and every edge cell of the source's region whose
    /// run end does not rise has its upper doubled pixels copied onto the row below. The id
    /// buffer (32 bits a pixel, at least the source's size) is filled with the empty mark
    /// (all bits set), then holds for each cell of an edge run where the run starts (1 = the
    /// region's first column). Images it cannot take are left alone.
    void superResolution_double_processHorizontalFromSource(IplImage* source, int64_t valueTolerance,
                                                            IplImage* idBuffer, IplImage* cvOutput);

    uint64_t currentOutputBuffer() const { return currentOutputBuffer_; }

private:
    friend class MQSuperResolution;
    enum class Comparison { tolerant, exact };
    bool enlarge(const uint8_t* rgba, int width, int height, int64_t power, Comparison comparison, int tolerance,
                 bool jitter, std::vector<uint8_t>& pixels);
    IplImage* doubleRegion(IplImage* source, Comparison comparison, int tolerance);
    static void processHorizontalExactly(IplImage* source, IplImage* idBuffer, IplImage* cvOutput);
    /// The image's pixels as packed RGBA rows; false for no image.
    static bool pixelsOfImage(const std::shared_ptr<UIImage>& image, std::vector<uint8_t>& rgba, int& w, int& h);

    struct Buffers;
    std::unique_ptr<Buffers> buffers_;
    uint64_t currentOutputBuffer_ = 0;
};
