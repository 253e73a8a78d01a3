/*
 * Runs the line filter in 8-bit OpenCV images that are kept between calls and made anew when the
 * frame size changes. Each call of createLines switches to the other of two result buffers, works
 * in it from the band pass to the speck removal, then copies it into the returned image. The
 * buffers and the buffer index are shared state with no lock, so calls on one object must not
 * overlap.
 */
#include "MQLineoLinesCV.h"

#include "app/rendering/MQLineoKernels.h"

#include <Foundation/NSData.h>

#include <opencv2/core/core_c.h>
#include <opencv2/imgproc/imgproc_c.h>

#include <cmath>

MQLineoLinesCV::~MQLineoLinesCV() { clearFrameBuffers(); }

int MQLineoLinesCV::boxSize(double scale, double radius) {
    // The negated test sends NaN as well as negative values to a box of 1. Otherwise scale 2 and
    // radius 1.5 give 6, and setting the lowest bit makes that 7; the cap of 4095 is odd already.
    const double k = std::floor(2.0 * scale * radius);
    if (!(k >= 0)) return 1;
    return int(std::min(k, 4095.0)) | 1;
}

int64_t MQLineoLinesCV::speckLimit(double factor, double scale) {
    const float q = float(factor) * float(scale);
    const float area = q * q;
    // NaN fails the comparison too and ends as 0, while a huge or infinite area is capped before
    // the conversion to an integer could overflow. Factor 3 at scale 1.5 gives 20.25, so 20.
    if (!(area < 9.0e15f)) return area > 0 ? int64_t(9.0e15) : 0;
    return int64_t(std::lround(area));
}

void MQLineoLinesCV::setFrameBufferSize(CGSize size) {
    // Existing images stay whatever size is asked for, so a caller that wants a new size must call
    // clearFrameBuffers first, as createLines does.
    if (cvSourceGray_) return;
    bufferSize_ = size;
    const CvSize s = cvSize(int(size.width), int(size.height));
    for (IplImage** image : {&cvSourceGray_, &cvSourceEdges_, &cvSourceBlur_, &cvSourceUnsharp_, &cvSourceSwapA_,
                             &cvSourceSwapB_, &cvAlternatingBuffer_[0], &cvAlternatingBuffer_[1]})
        *image = cvCreateImage(s, IPL_DEPTH_8U, 1);
    connectedComponents_ = MQConnectedComponentBuffer::make(s.width, s.height, cvSourceGray_->widthStep);
}

void MQLineoLinesCV::clearFrameBuffers() {
    for (IplImage** image : {&cvSourceGray_, &cvSourceEdges_, &cvSourceBlur_, &cvSourceUnsharp_, &cvSourceSwapA_,
                             &cvSourceSwapB_, &cvAlternatingBuffer_[0], &cvAlternatingBuffer_[1]})
        if (*image) cvReleaseImage(image);
    connectedComponents_.reset();
}

CIImageRef MQLineoLinesCV::copyImageRtoGB(const CIImageRef& image) { return MQLineoKernels::copyImageRtoGB(image); }

CIImageRef MQLineoLinesCV::createLines(const IplImage* frame, const MQLineoSettingsV1Ref& s) {
    if (!frame || !s || frame->depth != IPL_DEPTH_8U || frame->nChannels != 4 || frame->width < 1 || frame->height < 1)
        return nullptr;
    currentAlternatingBuffer_ = (currentAlternatingBuffer_ + 1) % 2;
    const double w = frame->width, h = frame->height;
    // The scale follows the frame's height here, not its shorter side.
    const double c = h / s->filterBaseResolution();
    if (cvSourceGray_ && (bufferSize_.width != w || bufferSize_.height != h)) clearFrameBuffers();
    setFrameBufferSize(CGSizeMake(w, h));
    IplImage* bandPass = cvAlternatingBuffer_[size_t(currentAlternatingBuffer_)];

    cvCvtColor(frame, cvSourceGray_, CV_BGRA2GRAY);
    const int upper = boxSize(c, s->highFreqBlurRadiusUpper()), lower = boxSize(c, s->highFreqBlurRadiusLower());
    cvSmooth(cvSourceGray_, bandPass, CV_BLUR, upper, upper);
    cvSmooth(cvSourceGray_, cvSourceSwapA_, CV_BLUR, lower, lower);
    const double strength = s->highFreqUnsharpMaskStrength();
    cvAddWeighted(cvSourceSwapA_, strength, bandPass, -strength, s->highFreqUnsharpMaskGain() + 128.0, bandPass);
    // The sum saturates at 0 and 255, and just those two values escape the mask. With strength 10
    // and gain 0, a difference of 12 gives 248 and becomes 128, while 13 gives 258, is held at 255
    // and stays a light line. The finer blur in cvSourceSwapA_ is used up by now, so the mask may
    // overwrite it.
    cvInRangeS(bandPass, cvScalarAll(1), cvScalarAll(254), cvSourceSwapA_);  // both bounds inclusive
    cvSet(bandPass, cvScalarAll(128), cvSourceSwapA_);

    auto* bytes = reinterpret_cast<uint8_t*>(bandPass->imageData);
    connectedComponents_->removeSmallComponentsInZeroCrossingImageInPlaceLtDk(
        bytes, bytes, speckLimit(s->noiseReductionFactorLt(), c), speckLimit(s->noiseReductionFactorDk(), c));

    // The image takes a copy: the buffer is written again two calls later.
    NSData data(bytes, bytes + size_t(bandPass->widthStep) * size_t(bandPass->height));
    // Rows may be padded, so the stride is widthStep and not the width.
    CIImageRef lines = CIImage::imageWithBitmapData(data, size_t(bandPass->widthStep), CGSizeMake(w, h), kCIFormatR8);
    return copyImageRtoGB(lines);
}
