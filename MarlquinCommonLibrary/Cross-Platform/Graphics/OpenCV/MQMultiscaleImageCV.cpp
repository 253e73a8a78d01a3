/*
 * Turns images into stacks of ever smaller copies and derives gradient maps, averages and stroke
 * drawings from them, next to a weighted blend of two byte images. A gradient map starts from a
 * gray copy, takes Sobel slopes at each pyramid level, brings them back to full size and sums them
 * in signed 16-bit planes. That 16-bit map feeds the 8-bit map, the magnitude steps and the stroke
 * drawing. Levels are owned by shared wrapper objects, while a raw IplImage returned by a function
 * belongs to the caller, who must release it.
 */
#include "MQMultiscaleImageCV.h"

#include "MarlquinOpenCV.h"
#include "MarlquinOpenCVInternal.h"

#include <opencv2/imgproc/imgproc_c.h>

#include <algorithm>
#include <cmath>

// ---- MQImageCV ---------------------------------------------------------------------------

std::shared_ptr<MQImageCV> MQImageCV::initWithIplImage(IplImage* image) {
    // The constructor is private, so std::make_shared could not reach it; a plain new inside the
    // member can.
    auto object = std::shared_ptr<MQImageCV>(new MQImageCV());
    object->cvImage_ = image;
    return object;
}

MQImageCV::~MQImageCV() {
    // The pointer is null after setCvImage(nullptr), which is how a caller keeps the pixels beyond
    // the life of this object.
    if (cvImage_) cvReleaseImage(&cvImage_);
}

CGImageRef MQImageCV::copyMQImage() const {
    if (!cvImage_) return nullptr;
    switch (cvImage_->nChannels) {
    case 1: return MarlquinOpenCV::CGImageFromGrayIplImage(cvImage_);
    case 3: return MarlquinOpenCV::CGImageFromRGBIplImage(cvImage_);
    case 4: return MarlquinOpenCV::CGImageFromRGBAIplImage(cvImage_);
    default: return nullptr;
    }
}

// ---- pyramid -----------------------------------------------------------------------------

std::shared_ptr<MQMultiscaleImageCV> MQMultiscaleImageCV::multiscaleOctaveImageFromImage(const IplImage* image,
                                                                                         int maxLevels, int) {
    // A maxLevels of zero or less still gives an object, but one with no levels, so users of the
    // stack must allow for it being empty.
    if (!image || image->width < 1 || image->height < 1) return nullptr;
    auto pyramid = std::make_shared<MQMultiscaleImageCV>();
    pyramid->originalSize_ = CGSizeMake(image->width, image->height);
    int w = image->width, h = image->height;
    for (int i = 0; i < maxLevels; ++i) {
        IplImage* level = cvCreateImage(cvSize(w, h), image->depth, image->nChannels);
        // Each level is reduced straight from the source, not from the level before. Without pixel
        // data the levels are only allocated and their content is not set.
        if (image->imageData) cvResize(image, level, CV_INTER_AREA);
        pyramid->imageStack_.push_back(MQImageCV::initWithIplImage(level));
        // The check comes after the level is stored, so the small one is kept. 100x40 gives
        // 100x40, 50x20, 25x10, 12x5, 6x2 and 3x1, then stops; halving again would give a height
        // of 0.
        if (w < 2 || h < 2) break;
        w /= 2;
        h /= 2;
    }
    return pyramid;
}

// Refills the existing levels without allocating, so their sizes stay as built even if the new
// image has other dimensions. An image whose channels or depth differ from level 0 is ignored and
// the old content stays.
void MQMultiscaleImageCV::updateImageStackWithImage(const IplImage* image) {
    if (!image || imageStack_.empty()) return;
    const IplImage* level0 = imageStack_[0]->cvImage();
    if (image->nChannels != level0->nChannels || image->depth != level0->depth) return;
    cvResize(image, imageStack_[0]->cvImage(), CV_INTER_AREA);
    // Here each level comes from the one above it, so level 0 must be refreshed first and the
    // order must be ascending.
    for (size_t i = 1; i < imageStack_.size(); ++i)
        cvResize(imageStack_[i - 1]->cvImage(), imageStack_[i]->cvImage(), CV_INTER_AREA);
}

IplImage* MQMultiscaleImageCV::flatten() const {
    if (imageStack_.empty()) return nullptr;
    const IplImage* level0 = imageStack_[0]->cvImage();
    if (!mqcv::hasLayout(level0, 1)) return nullptr;
    const CvSize size = cvSize(level0->width, level0->height);
    IplImage* t = cvCreateImage(size, IPL_DEPTH_8U, 1);
    // The sum needs 16 bits: two levels of 200 already make 400. Up to 257 levels of 255 fit in
    // 65535, more than halving an int size can produce.
    IplImage* s = cvCreateImage(size, IPL_DEPTH_16U, 1);
    IplImage* widened = cvCreateImage(size, IPL_DEPTH_16U, 1);
    cvConvertScale(level0, s, 1, 0);
    for (size_t i = 1; i < imageStack_.size(); ++i) {
        const IplImage* level = imageStack_[i]->cvImage();
        if (level->width == size.width && level->height == size.height) {
            cvConvertScale(level, widened, 1, 0);
        } else {
            // Resizing keeps the 8-bit depth, so t is a scratch plane here; it is widened next
            // because cvAdd needs operands of one type when no output type is given.
            cvResize(level, t, CV_INTER_LINEAR);
            cvConvertScale(t, widened, 1, 0);
        }
        cvAdd(s, widened, s);
    }
    // The scratch plane t is reused for the mean and handed to the caller, so it is the one image
    // not released here.
    cvConvertScale(s, t, 1.0 / double(imageStack_.size()), 0);
    cvReleaseImage(&s);
    cvReleaseImage(&widened);
    return t;
}

// ---- normal maps -------------------------------------------------------------------------

IplImage* MQMultiscaleImageCV::multiscaleNormalMap16SFromImage(const IplImage* image, int octaves) {
    if (!image || image->depth != IPL_DEPTH_8U) return nullptr;
    // The result can be the input itself, which is why g is released below only when it differs
    // from image.
    IplImage* g = MarlquinOpenCV::GrayIplImage8FromAnyIplImage8(const_cast<IplImage*>(image));
    if (!g) return nullptr;
    auto pyramid = multiscaleOctaveImageFromImage(g, std::max(octaves, 1), 0);
    const CvSize size = cvSize(g->width, g->height);
    // Slopes are signed and reach 1020 either way for 8-bit input with a 3x3 Sobel, so the planes
    // are 16-bit signed.
    IplImage* x = cvCreateImage(size, IPL_DEPTH_16S, 1);
    IplImage* y = cvCreateImage(size, IPL_DEPTH_16S, 1);
    IplImage* r = cvCreateImage(size, IPL_DEPTH_16S, 1);
    cvSetZero(x);
    cvSetZero(y);
    cvSetZero(r);
    for (const auto& levelObject : pyramid->imageStack()) {
        const IplImage* level = levelObject->cvImage();
        IplImage* d = cvCreateImage(cvSize(level->width, level->height), IPL_DEPTH_16S, 1);
        const bool resize = level->width != size.width || level->height != size.height;
        cvSobel(level, d, 1, 0, 3);
        if (resize) cvResize(d, r, CV_INTER_LINEAR);
        // The horizontal slope must be added before d is overwritten by the vertical one; r is
        // likewise reused for both.
        cvAdd(x, resize ? r : d, x);
        cvSobel(level, d, 0, 1, 3);
        // A bitwise NOT of a signed value v is -v - 1: 100 becomes -101, and a flat area gives -1
        // rather than 0.
        cvNot(d, d);
        if (resize) cvResize(d, r, CV_INTER_LINEAR);
        cvAdd(y, resize ? r : d, y);
        cvReleaseImage(&d);
    }
    if (g != image) cvReleaseImage(&g);
    cvReleaseImage(&r);
    IplImage* plane = cvCreateImage(size, IPL_DEPTH_16S, 1);
    cvSet(plane, cvScalarAll(255));
    IplImage* merged = cvCreateImage(size, IPL_DEPTH_16S, 3);
    cvMerge(x, y, plane, nullptr, merged);
    // Values saturate at the 16-bit limits, so a mean slope of 512 or more ends at 32767. The
    // constant plane is scaled too: 255 becomes 16320 with one level and 2040 with eight.
    cvConvertScale(merged, merged, 64.0 / double(pyramid->count()), 0);
    cvReleaseImage(&x);
    cvReleaseImage(&y);
    cvReleaseImage(&plane);
    return merged;
}

IplImage* MQMultiscaleImageCV::multiscaleNormalMap8UFromImage(const IplImage* image, int octaves) {
    IplImage* map16 = multiscaleNormalMap16SFromImage(image, octaves);
    if (!map16) return nullptr;
    IplImage* out = cvCreateImage(cvSize(map16->width, map16->height), IPL_DEPTH_8U, 3);
    // Maps the signed range onto bytes with zero at 128: -32768 gives 0, and 32767 saturates at
    // 255.
    cvConvertScale(map16, out, 1.0 / 256.0, 128);
    cvReleaseImage(&map16);
    return out;
}

IplImage* MQMultiscaleImageCV::normalMap8UFromImage(const IplImage* image) {
    if (!image || image->depth != IPL_DEPTH_8U) return nullptr;
    IplImage* g = MarlquinOpenCV::GrayIplImage8FromAnyIplImage8(const_cast<IplImage*>(image));
    if (!g) return nullptr;
    const CvSize size = cvSize(g->width, g->height);
    IplImage* s = cvCreateImage(size, IPL_DEPTH_16S, 1);
    IplImage* dx = cvCreateImage(size, IPL_DEPTH_16S, 1);
    IplImage* dy = cvCreateImage(size, IPL_DEPTH_16S, 1);
    IplImage* nx = cvCreateImage(size, IPL_DEPTH_8U, 1);
    IplImage* ny = cvCreateImage(size, IPL_DEPTH_8U, 1);
    IplImage* z = cvCreateImage(size, IPL_DEPTH_8U, 1);
    // The shift by 127 does not alter the slopes, since a Sobel kernel sums to zero.
    cvConvertScale(g, s, 1, -127);
    cvSobel(s, dx, 1, 0, 3);
    cvSobel(s, dy, 0, 1, 3);
    cvNot(dy, dy);
    // Slopes are not scaled down, so only -127 to 128 survive and steeper ones saturate at 0 or
    // 255. A flat area gives 127 here and 126 in the vertical channel, because of the NOT.
    cvConvertScale(dx, nx, 1, 127);
    cvConvertScale(dy, ny, 1, 127);
    cvSet(z, cvScalarAll(255));
    IplImage* out = cvCreateImage(size, IPL_DEPTH_8U, 3);
    cvMerge(nx, ny, z, nullptr, out);
    if (g != image) cvReleaseImage(&g);
    // The loop variable is a copy, so the outer pointers are not nulled and must not be used after
    // this.
    for (IplImage* im : {s, dx, dy, nx, ny, z}) cvReleaseImage(&im);
    return out;
}

// Overwrites the second channel with the length of the first two, so (3, 4) becomes (3, 5) and the
// vertical slope is lost. A second run would therefore give different numbers.
void MQMultiscaleImageCV::computeVectorMagnitudesFromNormalMap16S(IplImage* map) {
    if (!mqcv::hasLayout(map, 3, IPL_DEPTH_16S)) return;
    for (int y = 0; y < map->height; ++y) {
        int16_t* p = mqcv::row<int16_t>(map, y);
        for (int x = 0; x < map->width; ++x) {
            const float c0 = p[3 * x], c1 = p[3 * x + 1];
            // Two full-range components can reach about 46340, beyond int16_t, hence the cap.
            p[3 * x + 1] = int16_t(std::min(std::sqrt(c0 * c0 + c1 * c1), 32767.0f));
        }
    }
}

// Reads the second channel, which holds lengths only after computeVectorMagnitudesFromNormalMap16S
// has run. Division by 128 maps 1280 to 10 and 32767 to 255; negative values become 0.
IplImage* MQMultiscaleImageCV::extractPositiveMagnitudeChannel8UFromNormalMap16S(const IplImage* map) {
    if (!mqcv::hasLayout(map, 3, IPL_DEPTH_16S)) return nullptr;
    const CvSize size = cvSize(map->width, map->height);
    IplImage* channel = cvCreateImage(size, IPL_DEPTH_16S, 1);
    cvSplit(map, nullptr, channel, nullptr, nullptr);
    IplImage* out = cvCreateImage(size, IPL_DEPTH_8U, 1);
    cvConvertScale(channel, out, 1.0 / 128.0, 0);
    cvReleaseImage(&channel);
    return out;
}

IplImage* MQMultiscaleImageCV::multiscaleVectorFieldMapFromImage(const IplImage* image, const IplImage* normalMap16S,
                                                                 int stepSize, float maxVectorLength,
                                                                 IplImage* noisePattern, int strokeWidth) {
    if (stepSize < 1 || !mqcv::hasLayout(noisePattern, 1)) return nullptr;
    IplImage* made = nullptr;
    const IplImage* n = normalMap16S;
    // A map passed in is only borrowed, and image is then not read; made tracks the map built here
    // so that only that one is released.
    if (!n) n = made = multiscaleNormalMap16SFromImage(image, 8);
    if (!mqcv::hasLayout(n, 3, IPL_DEPTH_16S)) {
        if (made) cvReleaseImage(&made);
        return nullptr;
    }
    const CvSize size = cvSize(n->width, n->height);
    IplImage* pattern = cvCreateImage(size, IPL_DEPTH_8U, 1);
    MarlquinOpenCV::fillImage(pattern, noisePattern);
    IplImage* out = cvCreateImage(size, IPL_DEPTH_8U, 1);
    cvSet(out, cvScalarAll(255));
    for (int y = 0; y < size.height; y += stepSize) {
        const int16_t* p = mqcv::row<int16_t>(n, y);
        for (int x = 0; x < size.width; x += stepSize) {
            const float nx = float(p[3 * x]) * (1.0f / 32768.0f);
            const float ny = float(p[3 * x + 1]) * (1.0f / 32768.0f);
            // Strokes are stretched to maxVectorLength, but the factor stops at 10000. With a
            // length of 10, a raw vector (16, 0) is about 0.00049 long and draws only about 4.9
            // pixels. For a positive maximum, a zero vector divides to infinity, takes the cap and
            // ends as a dot.
            const double f = std::min(double(maxVectorLength) / double(std::sqrt(nx * nx + ny * ny)), 10000.0);
            const int ex = int(x + nx * f), ey = int(y + ny * f);
            const double shade = mqcv::row<uint8_t>(pattern, y)[x];
            cvLine(out, cvPoint(x, y), cvPoint(ex, ey), cvScalarAll(shade), std::max(strokeWidth, 1), 8, 0);
        }
    }
    cvReleaseImage(&pattern);
    if (made) cvReleaseImage(&made);
    return out;
}

// ---- weighted blend ----------------------------------------------------------------------

extern "C" void blend(const uint8_t* s1, int a, const uint8_t* s2, int b, int c, uint8_t* d, size_t length) {
    if (!s1 || !s2 || !d) return;
    // Weights wrap to signed bytes: 127 stays, 200 becomes -56. With a = 2, b = -1 and c = 10,
    // bytes 100 and 50 give 160.
    const int wa = int8_t(a), wb = int8_t(b), off = int16_t(c);
    for (size_t i = 0; i < length; ++i) d[i] = uint8_t(std::clamp(wa * s1[i] + wb * s2[i] + off, 0, 255));
}

extern "C" void cvAddWeightediv(const IplImage* image1, int a, const IplImage* image2, int b, int c,
                                IplImage* destination) {
    if (!image1 || !image2 || !destination || image1->depth != IPL_DEPTH_8U) return;
    if (!mqcv::sameSize(image1, image2) || !mqcv::sameSize(image1, destination)) return;
    if (image2->nChannels != image1->nChannels || destination->nChannels != image1->nChannels) return;
    if (image2->depth != IPL_DEPTH_8U || destination->depth != IPL_DEPTH_8U) return;
    // Counts pixel bytes only; rows are blended one at a time because each image may have its own
    // row padding, which stays untouched.
    const size_t rowBytes = size_t(image1->width) * size_t(image1->nChannels);
    for (int y = 0; y < image1->height; ++y)
        blend(mqcv::row<uint8_t>(image1, y), a, mqcv::row<uint8_t>(image2, y), b, c, mqcv::row<uint8_t>(destination, y),
              rowBytes);
}
