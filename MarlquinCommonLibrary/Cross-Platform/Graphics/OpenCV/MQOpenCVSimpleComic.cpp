#include "MQOpenCVSimpleComic.h"

#include "MQRemoveSmallComponents.h"
#include "MarlquinImageUtilities.h"
#include "MarlquinOpenCV.h"
#include "MarlquinOpenCVInternal.h"

#include <UIKit/UIImage.h>

#include <opencv2/imgproc/imgproc_c.h>

#include <algorithm>
#include <cmath>

namespace {

IplImage* newGray(const IplImage* like) { return cvCreateImage(cvSize(like->width, like->height), IPL_DEPTH_8U, 1); }

void boxBlur(const IplImage* src, IplImage* dst, int size) {
    size = std::max(size, 1);
    cvSmooth(src, dst, CV_BLUR, size, size, 0, 0);
}

int roundAway(float v) { return int(std::round(v)); }

void removeSpecks(IplImage* g, int limit) {
    removeSmallComponentsInBinaryImageInPlace(reinterpret_cast<uint8_t*>(g->imageData), g->width, g->height,
                                              g->widthStep, limit);
}

IplImage* grayOf(const CGImageRef& image) {
    if (!image) return nullptr;
    return MarlquinOpenCV::CreateGrayIplImageFromCGImage(image, int(image->width), int(image->height));
}

CGImageRef toImage(IplImage* g) {
    if (!g) return nullptr;
    CGImageRef out = MarlquinOpenCV::CGImageFromGrayIplImage(g, false);
    cvReleaseImage(&g);
    return out;
}

IplImage* lineFromImage(const CGImageRef& image, const MQOpenCVSimpleComic::LineSettings& s) {
    IplImage* gray = grayOf(image);
    if (!gray) return nullptr;
    IplImage* out = MQOpenCVSimpleComic::watercolorLineFromGray(gray, s);
    cvReleaseImage(&gray);
    return out;
}

MQOpenCVSimpleComic::LineSettings bounded(int baseSize, double blackFraction, int lower, int upper, int gain,
                                          double noise) {
    MQOpenCVSimpleComic::LineSettings s;
    s.baseSize = baseSize;
    s.blackFraction = blackFraction;
    s.useFrequencyBounds = true;
    s.lowerBoundFreq = lower;
    s.upperBoundFreq = upper;
    s.detailGain = gain;
    s.noiseReduction = noise;
    s.applyBlackLevel = true;
    return s;
}

}  // namespace

IplImage* MQOpenCVSimpleComic::watercolorLineFromGray(const IplImage* gray, const LineSettings& s) {
    if (!mqcv::hasLayout(gray, 1) || s.baseSize < 1) return nullptr;
    IplImage* g = MarlquinOpenCV::duplicateIplImage(gray);
    IplImage* f = newGray(g);
    IplImage* c = newGray(g);
    const float scale = std::max(float(std::max(g->width, g->height)) / float(s.baseSize), 1.0f);
    int nf, nc, limit;
    double gain;
    if (s.useFrequencyBounds) {
        nf = std::max(roundAway(scale * float(s.lowerBoundFreq)), s.lowerBoundFreq);
        nc = std::max(roundAway(scale * float(s.upperBoundFreq)), s.upperBoundFreq);
        gain = s.detailGain;
        const float n = float(double(scale) * s.noiseReduction);
        limit = int(n * n);
    } else {
        nf = std::max(roundAway(2 * scale), 2);
        nc = std::max(roundAway(4 * scale), 4);
        gain = 15;
        const float n = 5.0f * scale;
        limit = int(n * n);
    }
    const IplImage* fine = g;
    if (nf != 1) {
        boxBlur(g, f, nf);
        fine = f;
    }
    boxBlur(g, c, nc);
    cvAddWeighted(fine, gain, c, -gain, 127, c);
    cvConvertScale(c, g, 1, 64);
    cvThreshold(g, g, 127, 255, CV_THRESH_BINARY);
    if (s.thinLines) {
        IplConvKernel* cross = cvCreateStructuringElementEx(3, 3, 1, 1, CV_SHAPE_CROSS, nullptr);
        cvDilate(g, g, cross, 1);
        cvReleaseStructuringElement(&cross);
    }
    removeSpecks(g, limit);
    if (s.applyBlackLevel) cvConvertScale(g, g, s.blackFraction * 255, (1 - s.blackFraction) * 255);
    cvReleaseImage(&f);
    cvReleaseImage(&c);
    return g;
}

IplImage* MQOpenCVSimpleComic::comicFromGray(const IplImage* gray) {
    if (!mqcv::hasLayout(gray, 1)) return nullptr;
    IplImage* g = MarlquinOpenCV::duplicateIplImage(gray);
    IplImage* a = newGray(g);
    IplImage* b = newGray(g);
    IplImage* c = newGray(g);
    const float scale = std::max(float(std::max(g->width, g->height)) / 480.0f, 1.0f);
    boxBlur(g, b, std::max(roundAway(3 * scale), 3));
    boxBlur(g, a, std::max(roundAway(5 * scale), 5));
    cvAddWeighted(b, 15, a, -15, 127, a);  // the line image
    boxBlur(g, b, int(340 * scale));
    boxBlur(g, c, int(10 * scale));
    cvAddWeighted(c, 1, b, -1, 143, c);  // the local darkness
    cvSet(g, cvScalarAll(255));
    cvInRangeS(c, cvScalarAll(0), cvScalarAll(103), b);  // 0 … 102 inclusive
    cvSet(g, cvScalarAll(0), b);
    cvAddWeighted(g, 1, a, 2, -254, g);
    cvThreshold(g, g, 127, 255, CV_THRESH_BINARY);
    const float n = 5.0f * scale;
    removeSpecks(g, int(n * n));
    cvReleaseImage(&a);
    cvReleaseImage(&b);
    cvReleaseImage(&c);
    return g;
}

CGImageRef MQOpenCVSimpleComic::glimfrostComic01(const CGImageRef& image, int baseSize) {
    if (baseSize < 1) return nullptr;
    IplImage* gray = grayOf(image);
    if (!gray) return nullptr;
    const int longest = std::max(gray->width, gray->height);
    if (longest > baseSize) {
        // Longest side down to the base size, the other side truncated.
        const double r = double(gray->width) / gray->height;
        const int w = r > 1 ? baseSize : std::max(1, int(r * baseSize));
        const int h = r > 1 ? std::max(1, int(baseSize / r)) : baseSize;
        IplImage* scaled = cvCreateImage(cvSize(w, h), IPL_DEPTH_8U, 1);
        cvResize(gray, scaled, CV_INTER_AREA);
        cvReleaseImage(&gray);
        gray = scaled;
    }
    IplImage* out = comicFromGray(gray);
    cvReleaseImage(&gray);
    return toImage(out);
}

CGImageRef MQOpenCVSimpleComic::watercolorLineo01(const CGImageRef& image, int baseSize) {
    return toImage(lineFromImage(image, settingsForMember(1, baseSize, 1, 0, 0, 0, 0, false)));
}

CGImageRef MQOpenCVSimpleComic::watercolorLineo02(const CGImageRef& image, int baseSize, double blackFraction) {
    return toImage(lineFromImage(image, settingsForMember(2, baseSize, blackFraction, 0, 0, 0, 0, false)));
}

CGImageRef MQOpenCVSimpleComic::watercolorLineo03(const CGImageRef& image, int baseSize, double blackFraction,
                                                  int lower, int upper, int gain, double noise) {
    return toImage(
        lineFromImage(image, settingsForMember(3, baseSize, blackFraction, lower, upper, gain, noise, false)));
}

IplImage* MQOpenCVSimpleComic::watercolorLineo04(const CGImageRef& image, int baseSize, double blackFraction, int lower,
                                                 int upper, int gain, double noise) {
    return lineFromImage(image, settingsForMember(4, baseSize, blackFraction, lower, upper, gain, noise, false));
}

IplImage* MQOpenCVSimpleComic::watercolorLineo05(const CGImageRef& image, int baseSize, double blackFraction, int lower,
                                                 int upper, int gain, double noise, bool isLineo) {
    return lineFromImage(image, settingsForMember(5, baseSize, blackFraction, lower, upper, gain, noise, isLineo));
}

IplImage* MQOpenCVSimpleComic::watercolorLineo06(const CGImageRef& image, int baseSize, int lower, int upper, int gain,
                                                 double noise, bool isLineo) {
    return lineFromImage(image, settingsForMember(6, baseSize, 1, lower, upper, gain, noise, isLineo));
}

MQOpenCVSimpleComic::LineSettings MQOpenCVSimpleComic::settingsForMember(int member, int baseSize, double blackFraction,
                                                                         int lower, int upper, int gain, double noise,
                                                                         bool isLineo) {
    LineSettings s;
    s.baseSize = baseSize;
    if (member <= 2) {
        s.applyBlackLevel = member == 2;
        s.blackFraction = blackFraction;
        return s;
    }
    s = bounded(baseSize, blackFraction, lower, upper, gain, noise);
    s.thinLines = member >= 5 && isLineo;
    s.applyBlackLevel = member != 6;
    return s;
}

// ---- image objects -----------------------------------------------------------------------

namespace {

IplImage* lineFromUIImage(const MQOpenCVSimpleComic::UIImageRef& image, const MQOpenCVSimpleComic::LineSettings& s) {
    IplImage* gray = MarlquinOpenCV::CreateGrayIplImageFromMQImage(image);
    if (!gray) return nullptr;
    IplImage* out = MQOpenCVSimpleComic::watercolorLineFromGray(gray, s);
    cvReleaseImage(&gray);
    return out;
}

MQOpenCVSimpleComic::UIImageRef toUIImage(IplImage* g) {
    if (!g) return nullptr;
    auto out = MarlquinOpenCV::MQImageFromGrayIplImage(g, false);
    cvReleaseImage(&g);
    return out;
}

}  // namespace

MQOpenCVSimpleComic::UIImageRef MQOpenCVSimpleComic::glimfrostComic01(const UIImageRef& image, int baseSize) {
    if (!image || baseSize < 1) return nullptr;
    UIImageRef source = image;
    const CGSize size = image->size();
    if (size.width > baseSize || size.height > baseSize)
        source = MarlquinImageUtilities::scaleAndRotateImage(image, baseSize);
    IplImage* gray = MarlquinOpenCV::CreateGrayIplImageFromMQImage(source);
    if (!gray) return nullptr;
    IplImage* out = comicFromGray(gray);
    cvReleaseImage(&gray);
    return toUIImage(out);
}

MQOpenCVSimpleComic::UIImageRef MQOpenCVSimpleComic::watercolorLineo01(const UIImageRef& image, int baseSize) {
    return toUIImage(lineFromUIImage(image, settingsForMember(1, baseSize, 1, 0, 0, 0, 0, false)));
}

MQOpenCVSimpleComic::UIImageRef MQOpenCVSimpleComic::watercolorLineo02(const UIImageRef& image, int baseSize,
                                                                       double blackFraction) {
    return toUIImage(lineFromUIImage(image, settingsForMember(2, baseSize, blackFraction, 0, 0, 0, 0, false)));
}

MQOpenCVSimpleComic::UIImageRef MQOpenCVSimpleComic::watercolorLineo03(const UIImageRef& image, int baseSize,
                                                                       double blackFraction, int lower, int upper,
                                                                       int gain, double noise) {
    return toUIImage(
        lineFromUIImage(image, settingsForMember(3, baseSize, blackFraction, lower, upper, gain, noise, false)));
}

IplImage* MQOpenCVSimpleComic::watercolorLineo04(const UIImageRef& image, int baseSize, double blackFraction, int lower,
                                                 int upper, int gain, double noise) {
    return lineFromUIImage(image, settingsForMember(4, baseSize, blackFraction, lower, upper, gain, noise, false));
}

IplImage* MQOpenCVSimpleComic::watercolorLineo05(const UIImageRef& image, int baseSize, double blackFraction, int lower,
                                                 int upper, int gain, double noise, bool isLineo) {
    return lineFromUIImage(image, settingsForMember(5, baseSize, blackFraction, lower, upper, gain, noise, isLineo));
}

IplImage* MQOpenCVSimpleComic::watercolorLineo06(const UIImageRef& image, int baseSize, int lower, int upper, int gain,
                                                 double noise, bool isLineo) {
    return lineFromUIImage(image, settingsForMember(6, baseSize, 1, lower, upper, gain, noise, isLineo));
}
