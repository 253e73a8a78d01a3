/*
 * Turns a photo into black-and-white comic or line art by comparing a lightly blurred gray copy
 * with a more strongly blurred one and thresholding the difference. The public templates accept
 * two kinds of image, get a gray IplImage through overloaded helpers, run one of two gray routines
 * and either convert the result back or return the IplImage for the caller to release. The comic
 * path first shrinks the picture to the base size; the line path keeps full size and uses the base
 * size only to scale its filters. Small components are removed after thresholding, while the image
 * is still binary.
 */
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
    // A computed size can be 0 or negative from the caller's bounds; a box of 1 leaves the picture
    // as it is.
    size = std::max(size, 1);
    cvSmooth(src, dst, CV_BLUR, size, size, 0, 0);
}

// Halves go away from zero, so 2.5 gives 3, where rounding to even would give 2.
int roundAway(float v) { return int(std::round(v)); }

void removeSpecks(IplImage* g, int limit) {
    // Works directly on the pixel buffer and so needs the row stride. Callers threshold to 0 and
    // 255 beforehand.
    removeSmallComponentsInBinaryImageInPlace(reinterpret_cast<uint8_t*>(g->imageData), g->width, g->height,
                                              g->widthStep, limit);
}

using UIImageRef = MQOpenCVSimpleComic::UIImageRef;

// The gray image of a Core Graphics image at its pixel size, or of an image object at its point size.
IplImage* grayOf(const CGImageRef& image) {
    // The size is read through the image in the next statement, so null has to stop here.
    if (!image) return nullptr;
    return MarlquinOpenCV::CreateGrayIplImageFromCGImage(image, int(image->width), int(image->height));
}

IplImage* grayOf(const UIImageRef& image) { return MarlquinOpenCV::CreateGrayIplImageFromMQImage(image); }

// The gray image the comic starts from: its longest side at most the base size.
IplImage* comicGrayOf(const CGImageRef& image, int baseSize) {
    // Converts first and shrinks afterwards; the overload for image objects shrinks first.
    IplImage* gray = grayOf(image);
    if (!gray) return nullptr;
    const int longest = std::max(gray->width, gray->height);
    if (longest > baseSize) {
        // Longest side down to the base size, the other side truncated.
        const double r = double(gray->width) / gray->height;
        // With a base size of 480, 1000x500 has r = 2 and becomes 480x240, and 500x1000 becomes
        // 240x480. A square takes the second branch and gets 480 on both sides. The lower limit of
        // 1 matters for extreme shapes: 5000x2 would otherwise have a height of 0.
        const int w = r > 1 ? baseSize : std::max(1, int(r * baseSize));
        const int h = r > 1 ? std::max(1, int(baseSize / r)) : baseSize;
        IplImage* scaled = cvCreateImage(cvSize(w, h), IPL_DEPTH_8U, 1);
        cvResize(gray, scaled, CV_INTER_AREA);
        cvReleaseImage(&gray);
        gray = scaled;
    }
    return gray;
}

IplImage* comicGrayOf(const UIImageRef& image, int baseSize) {
    if (!image) return nullptr;
    UIImageRef source = image;
    const CGSize size = image->size();
    if (size.width > baseSize || size.height > baseSize)
        source = MarlquinImageUtilities::scaleAndRotateImage(image, baseSize);
    return grayOf(source);
}

// The gray result as an image of the kind of the second argument.
CGImageRef fromGray(const IplImage* g, const CGImageRef&) { return MarlquinOpenCV::CGImageFromGrayIplImage(g, false); }
// The second argument is never read; its type alone picks the overload.
UIImageRef fromGray(const IplImage* g, const UIImageRef&) { return MarlquinOpenCV::MQImageFromGrayIplImage(g, false); }

// The gray result as an image of the kind asked for; the IplImage is released.
template <class Image>
Image imageOf(IplImage* g) {
    // Null passes through, so the callers need not check the gray routine's result themselves.
    if (!g) return nullptr;
    Image out = fromGray(g, Image());
    cvReleaseImage(&g);
    return out;
}

// Does not shrink the picture, unlike the comic path. The line routine works on its own copy, so
// gray can be released right after it.
template <class Image>
IplImage* lineFromImage(const Image& image, const MQOpenCVSimpleComic::LineSettings& s) {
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

// Draws dark lines where the fine blur is darker than the coarse one. Filter sizes grow with the
// picture: a longest side of 960 and a base size of 480 give scale 2, so without frequency bounds
// the boxes are 4 and 8 and the speck limit is 100. Smaller pictures keep scale 1. The input stays
// unchanged and the caller owns the result.
IplImage* MQOpenCVSimpleComic::watercolorLineFromGray(const IplImage* gray, const LineSettings& s) {
    if (!mqcv::hasLayout(gray, 1) || s.baseSize < 1) return nullptr;
    IplImage* g = MarlquinOpenCV::duplicateIplImage(gray);
    IplImage* f = newGray(g);
    IplImage* c = newGray(g);
    const float scale = std::max(float(std::max(g->width, g->height)) / float(s.baseSize), 1.0f);
    int nf, nc, limit;
    double gain;
    if (s.useFrequencyBounds) {
        // With scale 1.5 and bounds 1 and 3 the boxes become 2 and 5. A noise reduction of 4 gives
        // n = 6 and a limit of 36, as the limit grows with area.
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
    // A box of 1 changes nothing, so g itself serves as the fine image. It must then stay intact
    // until the difference has been taken.
    if (nf != 1) {
        boxBlur(g, f, nf);
        fine = f;
    }
    boxBlur(g, c, nc);
    // Centres the amplified difference on 127, so that darker and brighter detail both fit in a
    // byte before saturation.
    cvAddWeighted(fine, gain, c, -gain, 127, c);
    cvConvertScale(c, g, 1, 64);
    // Adding 64 beforehand lets faint differences stay white. At gain 15, a fine value 4 below the
    // coarse one gives 67 + 64 = 131 and turns white; 5 below gives 52 + 64 = 116 and turns black.
    cvThreshold(g, g, 127, 255, CV_THRESH_BINARY);
    if (s.thinLines) {
        IplConvKernel* cross = cvCreateStructuringElementEx(3, 3, 1, 1, CV_SHAPE_CROSS, nullptr);
        cvDilate(g, g, cross, 1);
        cvReleaseStructuringElement(&cross);
    }
    removeSpecks(g, limit);
    // Lifts black to gray while white saturates at 255: a fraction of 0.8 gives lines of 51, and 0
    // makes everything white. It has to follow the speck removal, which expects a binary image.
    if (s.applyBlackLevel) cvConvertScale(g, g, s.blackFraction * 255, (1 - s.blackFraction) * 255);
    cvReleaseImage(&f);
    cvReleaseImage(&c);
    return g;
}

// Combines thin lines with solid black areas. The filter scale is tied to a longest side of 480,
// whatever base size the picture was shrunk to, and does not fall below 1.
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
    // From here b is reused for the very wide blur; its fine blur is already contained in a.
    boxBlur(g, b, int(340 * scale));
    boxBlur(g, c, int(10 * scale));
    cvAddWeighted(c, 1, b, -1, 143, c);  // the local darkness
    // The gray content is no longer needed once both wide blurs exist, so g becomes the canvas.
    cvSet(g, cvScalarAll(255));
    // A value of 102 or less means the near surroundings are at least 41 levels darker than the
    // wide ones, since 143 - 41 = 102. The mask overwrites b, whose blur has been used.
    cvInRangeS(c, cvScalarAll(0), cvScalarAll(103), b);  // 0 … 102 inclusive
    cvSet(g, cvScalarAll(0), b);
    // Merges the areas with the lines. On white canvas the sum is 2a + 1, so a pixel stays white
    // from a = 64. On black canvas it is 2a - 254, so only a of 191 or more turns white, which
    // lets bright detail show inside dark areas.
    cvAddWeighted(g, 1, a, 2, -254, g);
    cvThreshold(g, g, 127, 255, CV_THRESH_BINARY);
    const float n = 5.0f * scale;
    removeSpecks(g, int(n * n));
    cvReleaseImage(&a);
    cvReleaseImage(&b);
    cvReleaseImage(&c);
    return g;
}

template <class Image>
Image MQOpenCVSimpleComic::glimfrostComic01(const Image& image, int baseSize) {
    if (baseSize < 1) return nullptr;
    // The gray copy is at most baseSize on its longest side, so the result can be smaller than the
    // input.
    IplImage* gray = comicGrayOf(image, baseSize);
    if (!gray) return nullptr;
    IplImage* out = comicFromGray(gray);
    cvReleaseImage(&gray);
    return imageOf<Image>(out);
}

template <class Image>
Image MQOpenCVSimpleComic::watercolorLineo01(const Image& image, int baseSize) {
    // The fraction of 1 has no effect, because member 1 skips the black level step.
    return imageOf<Image>(lineFromImage(image, settingsForMember(1, baseSize, 1, 0, 0, 0, 0, false)));
}

template <class Image>
Image MQOpenCVSimpleComic::watercolorLineo02(const Image& image, int baseSize, double blackFraction) {
    return imageOf<Image>(lineFromImage(image, settingsForMember(2, baseSize, blackFraction, 0, 0, 0, 0, false)));
}

template <class Image>
Image MQOpenCVSimpleComic::watercolorLineo03(const Image& image, int baseSize, double blackFraction, int lower,
                                             int upper, int gain, double noise) {
    return imageOf<Image>(
        lineFromImage(image, settingsForMember(3, baseSize, blackFraction, lower, upper, gain, noise, false)));
}

// From this member on the result stays an IplImage, null when there was no gray image or the base
// size is below 1; the caller releases it.
template <class Image>
IplImage* MQOpenCVSimpleComic::watercolorLineo04(const Image& image, int baseSize, double blackFraction, int lower,
                                                 int upper, int gain, double noise) {
    return lineFromImage(image, settingsForMember(4, baseSize, blackFraction, lower, upper, gain, noise, false));
}

template <class Image>
IplImage* MQOpenCVSimpleComic::watercolorLineo05(const Image& image, int baseSize, double blackFraction, int lower,
                                                 int upper, int gain, double noise, bool isLineo) {
    return lineFromImage(image, settingsForMember(5, baseSize, blackFraction, lower, upper, gain, noise, isLineo));
}

template <class Image>
IplImage* MQOpenCVSimpleComic::watercolorLineo06(const Image& image, int baseSize, int lower, int upper, int gain,
                                                 double noise, bool isLineo) {
    return lineFromImage(image, settingsForMember(6, baseSize, 1, lower, upper, gain, noise, isLineo));
}

// Keeps the differences between the numbered members in one place, so they can share a single line
// routine.
MQOpenCVSimpleComic::LineSettings MQOpenCVSimpleComic::settingsForMember(int member, int baseSize, double blackFraction,
                                                                         int lower, int upper, int gain, double noise,
                                                                         bool isLineo) {
    LineSettings s;
    s.baseSize = baseSize;
    // Members 1 and 2 return before the bounds, gain and noise are stored, so those arguments are
    // ignored and the fields keep their defaults.
    if (member <= 2) {
        s.applyBlackLevel = member == 2;
        s.blackFraction = blackFraction;
        return s;
    }
    s = bounded(baseSize, blackFraction, lower, upper, gain, noise);
    // Members 3 and 4 ignore isLineo. Member 6 turns the black level off again after bounded has
    // set it, so its lines stay at 0.
    s.thinLines = member >= 5 && isLineo;
    s.applyBlackLevel = member != 6;
    return s;
}

// The two kinds of image the members take.
#define MQ_SIMPLE_COMIC_FORMS(Image)                                                                                   \
    template Image MQOpenCVSimpleComic::glimfrostComic01(const Image&, int);                                           \
    template Image MQOpenCVSimpleComic::watercolorLineo01(const Image&, int);                                          \
    template Image MQOpenCVSimpleComic::watercolorLineo02(const Image&, int, double);                                  \
    template Image MQOpenCVSimpleComic::watercolorLineo03(const Image&, int, double, int, int, int, double);           \
    template IplImage* MQOpenCVSimpleComic::watercolorLineo04(const Image&, int, double, int, int, int, double);       \
    template IplImage* MQOpenCVSimpleComic::watercolorLineo05(const Image&, int, double, int, int, int, double, bool); \
    template IplImage* MQOpenCVSimpleComic::watercolorLineo06(const Image&, int, int, int, int, double, bool);
// The templates are defined in this source file, so other sources can link only against the two
// forms instantiated here. A new template member needs its own line in the macro. The macro text
// ends in a semicolon, so none follows here.
MQ_SIMPLE_COMIC_FORMS(CGImageRef)
MQ_SIMPLE_COMIC_FORMS(UIImageRef)
#undef MQ_SIMPLE_COMIC_FORMS
