#pragma once
// MQLineoLinesCV: the line image of a BGRA frame computed on the CPU with
// OpenCV: two box blurs of the grey frame, their amplified difference around
// 128, squeezed into three levels (0 dark line, 128 none, 255 light line), with
// small light and dark specks removed. The result is an image of its own bytes:
// later calls never change an image already handed out.

#include "app/rendering/MQLineoSettingsV1.h"
#include "app/rendering/MQConnectedComponentBuffer.h"

#include <CoreGraphics/CGGeometry.h>
#include <CoreImage/CIImage.h>

#include <array>
#include <memory>

struct _IplImage;
typedef struct _IplImage IplImage;

class MQLineoLinesCV {
public:
    MQLineoLinesCV() = default;
    ~MQLineoLinesCV();
    MQLineoLinesCV(const MQLineoLinesCV&) = delete;
    MQLineoLinesCV& operator=(const MQLineoLinesCV&) = delete;
    static std::shared_ptr<MQLineoLinesCV> make() { return std::make_shared<MQLineoLinesCV>(); }

    /// The line image of an 8-bit BGRA frame (only read), grey in red, green and
    /// blue; nullptr without settings or for another layout.
    CIImageRef createLines(const IplImage* frame, const MQLineoSettingsV1Ref& settings);
    /// Makes the working images and the component buffer for this size (nothing when they exist).
    void setFrameBufferSize(CGSize size);
    void clearFrameBuffers();
    static CIImageRef copyImageRtoGB(const CIImageRef& image);

    /// Box size for a radius at a scale: floor(2 × scale × radius) made odd.
    static int boxSize(double scale, double radius);
    /// (factor × scale)² in single precision, rounded half away from zero.
    static int64_t speckLimit(double factor, double scale);

    const std::shared_ptr<MQConnectedComponentBuffer>& connectedComponents() const { return connectedComponents_; }
    CIImageRef outputImageBeforePostEffects() const { return outputImageBeforePostEffects_; }
    void setOutputImageBeforePostEffects(CIImageRef image) { outputImageBeforePostEffects_ = std::move(image); }
    CGSize bufferSize() const { return bufferSize_; }
    int currentAlternatingBuffer() const { return currentAlternatingBuffer_; }

private:
    CGSize bufferSize_ = CGSizeZero;
    IplImage* cvSourceGray_ = nullptr;
    IplImage* cvSourceBlur_ = nullptr;
    IplImage* cvSourceUnsharp_ = nullptr;
    IplImage* cvSourceEdges_ = nullptr;
    IplImage* cvSourceSwapA_ = nullptr;
    IplImage* cvSourceSwapB_ = nullptr;
    std::array<IplImage*, 2> cvAlternatingBuffer_{};
    int currentAlternatingBuffer_ = 0;
    std::shared_ptr<MQConnectedComponentBuffer> connectedComponents_;
    CIImageRef outputImageBeforePostEffects_;
};
