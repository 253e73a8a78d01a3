// MarlquinOpenCV: colour cubes, channel operations, blends and effects.
#include "MarlquinOpenCV.h"

#include "MarlquinOpenCVInternal.h"

#include <Foundation/NSLog.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <random>
#include <stdexcept>

using mqcv::hasLayout;
using mqcv::row;
using mqcv::sameSize;

namespace {

// ---- sample walks -----------------------------------------------------------------------

/// Applies fn(a, b, d) to every sample of three same-sized one-channel images of type T,
/// row by row (row padding is skipped, never read as samples).
template <class T, class Fn>
void forEachSample(const IplImage* a, const IplImage* b, IplImage* d, int depth, Fn&& fn) {
    // Layouts are tested before sizes, and a failed test returns quietly with d untouched, so a
    // blend given mismatched images looks like a no-op to its caller.
    if (!hasLayout(a, 1, depth) || !hasLayout(b, 1, depth) || !hasLayout(d, 1, depth)) return;
    if (!sameSize(a, b) || !sameSize(a, d)) return;
    for (int y = 0; y < a->height; ++y) {
        const T* ra = row<T>(a, y);
        const T* rb = row<T>(b, y);
        T* rd = row<T>(d, y);
        // The old value of d is handed to fn as well, so a blend can mix against what is already
        // there. Each sample is read before the same position is written, which lets d be the same
        // image as a or b.
        for (int x = 0; x < a->width; ++x) rd[x] = fn(ra[x], rb[x], rd[x]);
    }
}

template <class Fn>
void forEachGray8(const IplImage* a, const IplImage* b, IplImage* d, Fn&& fn) {
    // fn works on ints and returns a double, so sums and products of bytes cannot wrap before the
    // result is brought back to range.
    forEachSample<uint8_t>(a, b, d, IPL_DEPTH_8U, [&](uint8_t A, uint8_t B, uint8_t D) {
        // The clamp has to come before the cast, because converting a double outside the byte
        // range to uint8_t is undefined. The cast drops the fraction, so 127.9 is stored as 127.
        return uint8_t(std::clamp(fn(int(A), int(B), int(D)), 0.0, 255.0));
    });
}

template <class Fn>
void forEachGray16(const IplImage* a, const IplImage* b, IplImage* d, Fn&& fn) {
    // The samples are widened to 64 bits because 65535 * 65535 already exceeds a 32-bit int, and
    // the overlay blend doubles such a product. The old value of d is dropped here, so the 16-bit
    // blends depend on a and b alone.
    forEachSample<uint16_t>(a, b, d, IPL_DEPTH_16U, [&](uint16_t A, uint16_t B, uint16_t) {
        return uint16_t(std::clamp<int64_t>(fn(int64_t(A), int64_t(B)), 0, 65535));
    });
}

double truncated(double v) { return std::trunc(v); }

// ---- random source of the diffusion filters ----------------------------------------------

std::mutex& randomLock() {
    // A function-local static is built on first use, so the lock exists even when another static
    // initializer draws a number early.
    static std::mutex lock;
    return lock;
}

std::mt19937& randomEngine() {
    // Seeded from the system's random device, so runs differ until setRandomSeed replaces the
    // state. The engine itself has no locking; hold randomLock() around every use.
    static std::mt19937 engine{std::random_device{}()};
    return engine;
}

// The lock is taken for each draw, not for a whole filter run. Two filters running at once
// therefore interleave their draws, and a fixed seed repeats a result only when nothing else draws
// in between.
uint32_t nextRandom() {
    std::lock_guard<std::mutex> guard(randomLock());
    return uint32_t(randomEngine()());
}

int clampInt(int v, int lo, int hi) { return std::min(std::max(v, lo), hi); }

// Unlike the quiet returns elsewhere, a null image or differing channel counts throw here. Callers
// rely on this to use both pointers unchecked afterwards.
void requireSameChannels(const IplImage* source, const IplImage* destination) {
    if (!source || !destination || source->nChannels != destination->nChannels)
        throw std::invalid_argument("source->nChannels == destination->nChannels");
}

// ---- colour cubes -------------------------------------------------------------------------

MQColorCubeData cubeThrough(int dimension, int code) {
    // The identity grid holds one pixel for each cube entry, so converting it as an ordinary image
    // and reading it back tabulates the conversion. A dimension outside 2 to 256 yields no grid
    // and an empty cube.
    IplImage* grid = MarlquinOpenCV::createColorCubeGridImage(dimension);
    if (!grid) return {};
    IplImage* converted = MarlquinOpenCV::newImageOfSameSizeAndChannels(grid);
    cvCvtColor(grid, converted, code);
    MQColorCubeData cube = MarlquinOpenCV::colorCubeDataFromGridImage(converted);
    cvReleaseImage(&converted);
    cvReleaseImage(&grid);
    return cube;
}

}  // namespace

// Lays the cube out as an image n wide and n * n high: red runs along a row, green changes with
// each row and blue with each block of n rows. With n = 64, blue 2 and green 5 are found in row 2
// * 64 + 5 = 133. The caller releases the image.
IplImage* MarlquinOpenCV::createColorCubeGridImage(int n) {
    // A size of 1 would divide by n - 1 = 0 below, and more than 256 steps cannot be told apart in
    // 8 bits.
    if (n < 2 || n > 256) return nullptr;
    IplImage* grid = cvCreateImage(cvSize(n, n * n), IPL_DEPTH_8U, 3);
    for (int b = 0; b < n; ++b) {
        for (int g = 0; g < n; ++g) {
            uint8_t* px = row<uint8_t>(grid, b * n + g);
            for (int r = 0; r < n; ++r) {
                // Levels are spread evenly over 0 to 255 and truncated: n = 3 gives 0, 127 and
                // 255.
                px[3 * r] = uint8_t(double(float(r) / float(n - 1)) * 255.0);
                px[3 * r + 1] = uint8_t(double(float(g) / float(n - 1)) * 255.0);
                px[3 * r + 2] = uint8_t(double(float(b) / float(n - 1)) * 255.0);
            }
        }
    }
    return grid;
}

// Accepts only a grid whose height is its width squared, the shape createColorCubeGridImage
// produces; the product is taken in 64 bits so that a wide image cannot overflow the test. The
// grid is only read and stays with the caller.
MQColorCubeData MarlquinOpenCV::colorCubeDataFromGridImage(const IplImage* grid) {
    if (!hasLayout(grid, 3) || int64_t(grid->width) * grid->width != grid->height) return {};
    const int n = grid->width;
    MQColorCubeData cube;
    cube.dimension = unsigned(n);
    // Four floats for each entry: a cube of dimension 64 takes 64 * 64 * 64 * 4 = 1048576 floats.
    cube.data.reserve(size_t(n) * n * n * 4);
    // Rows hold n triples each, in cube order (row = blue * n + green), padding skipped.
    for (int y = 0; y < grid->height; ++y) {
        const uint8_t* px = row<uint8_t>(grid, y);
        for (int x = 0; x < n; ++x) {
            for (int c = 0; c < 3; ++c) cube.data.push_back(float(double(px[3 * x + c]) / 255.0));
            // The grid has no alpha, so each entry is made opaque; with alpha 1, premultiplied and
            // plain colour are the same.
            cube.data.push_back(1.0f);
        }
    }
    return cube;
}

// The FULL variant spreads hue over the whole byte instead of 0 to 179. colorCubeDataHSV2RGB uses
// the matching variant, so the two must be changed together.
MQColorCubeData MarlquinOpenCV::colorCubeDataRGB2HSV(int dimension) { return cubeThrough(dimension, CV_RGB2HSV_FULL); }

MQColorCubeData MarlquinOpenCV::colorCubeDataHSV2RGB(int dimension) { return cubeThrough(dimension, CV_HSV2RGB_FULL); }

// Builds its table by editing the HSV planes of the identity grid: hue is kept, saturation is
// raised and value is forced to the maximum.
MQColorCubeData MarlquinOpenCV::colorCubeDataComicsColor(int dimension) {
    IplImage* grid = createColorCubeGridImage(dimension);
    if (!grid) return {};
    IplImage* hsv = newImageOfSameSizeAndChannels(grid);
    cvCvtColor(grid, hsv, CV_RGB2HSV_FULL);
    IplImage* h = newImageOfSameSize(grid, 1);
    IplImage* s = newImageOfSameSize(grid, 1);
    IplImage* v = newImageOfSameSize(grid, 1);
    cvSplit(hsv, h, s, v, nullptr);
    // Full value removes the shading, so entries that differ only in brightness end up nearly
    // alike.
    cvSet(v, cvScalarAll(255));
    // The 8-bit scale saturates at 255 instead of wrapping, and the minimum then caps the result
    // at 192. A saturation of 60 becomes 120, while 100 becomes 200 and is cut to 192.
    cvConvertScale(s, s, 2, 0);
    cvMinS(s, 192, s);
    cvMerge(h, s, v, nullptr, hsv);
    // Half-range hue on the way back: the remapping of hues is the look of this cube.
    cvCvtColor(hsv, grid, CV_HSV2RGB);
    MQColorCubeData cube = colorCubeDataFromGridImage(grid);
    // The cube holds its own floats, so every image can go. The loop variable is a copy, so only
    // that copy is set to null and the five names must not be used afterwards.
    for (IplImage* im : {grid, hsv, h, s, v}) cvReleaseImage(&im);
    return cube;
}

// ---- channel operations ------------------------------------------------------------------

IplImage* MarlquinOpenCV::CreateFourChannelIplImageFromRGBIplImage(const IplImage* rgb, const IplImage* gray) {
    // A wrong layout returns null silently, while a size mismatch also logs. On success the gray
    // image becomes the fourth channel of a new image that the caller releases.
    if (!hasLayout(rgb, 3) || !hasLayout(gray, 1)) return nullptr;
    if (!sameSize(rgb, gray)) {
        NSLog("%s(%d): CreateFourChannelIplImageFromRGBIplImage:andGrayIplImage: - input images are not the same size",
              "MarlquinOpenCV", __LINE__);
        return nullptr;
    }
    IplImage* out = newImageOfSameSize(rgb, 4);
    for (int y = 0; y < rgb->height; ++y) {
        const uint8_t* s = row<uint8_t>(rgb, y);
        const uint8_t* g = row<uint8_t>(gray, y);
        uint8_t* d = row<uint8_t>(out, y);
        for (int x = 0; x < rgb->width; ++x) {
            d[4 * x] = s[3 * x];
            d[4 * x + 1] = s[3 * x + 1];
            d[4 * x + 2] = s[3 * x + 2];
            d[4 * x + 3] = g[x];
        }
    }
    return out;
}

// Reverses CreateFourChannelIplImageFromRGBIplImage. Both outputs must already be allocated in the
// size of rgba; otherwise neither is written.
void MarlquinOpenCV::SplitFourChannelIplImage(const IplImage* rgba, IplImage* rgb, IplImage* gray) {
    if (!hasLayout(rgba, 4) || !hasLayout(rgb, 3) || !hasLayout(gray, 1)) return;
    if (!sameSize(rgba, rgb) || !sameSize(rgba, gray)) return;
    for (int y = 0; y < rgba->height; ++y) {
        const uint8_t* s = row<uint8_t>(rgba, y);
        uint8_t* c = row<uint8_t>(rgb, y);
        uint8_t* g = row<uint8_t>(gray, y);
        for (int x = 0; x < rgba->width; ++x) {
            c[3 * x] = s[4 * x];
            c[3 * x + 1] = s[4 * x + 1];
            c[3 * x + 2] = s[4 * x + 2];
            g[x] = s[4 * x + 3];
        }
    }
}

// The channel index starts at 0 and an index outside the image is ignored. In a four-channel
// image, channel 3 touches bytes 3, 7, 11 and so on of each row.
void MarlquinOpenCV::setChannel(int channel, IplImage* image, uint8_t value) {
    if (!image || !image->imageData || image->depth != IPL_DEPTH_8U || channel < 0 || channel >= image->nChannels)
        return;
    for (int y = 0; y < image->height; ++y) {
        uint8_t* p = row<uint8_t>(image, y);
        for (int x = 0; x < image->width; ++x) p[x * image->nChannels + channel] = value;
    }
}

// ---- 8-bit gray blends -------------------------------------------------------------------

void MarlquinOpenCV::blendCVGray8Image(const IplImage* a, const IplImage* b, IplImage* d, double alpha) {
    // alpha is the weight of a: A = 200, B = 100 and alpha = 0.25 give 75 + 50 = 125.
    forEachGray8(a, b, d, [alpha](int A, int B, int) { return truncated(B * (1 - alpha) + A * alpha); });
}

namespace {

/// d = fn(A, B, M) over same-sized 8-bit gray images and an 8-bit mask, row by row.
template <class Fn>
void forEachMasked(const IplImage* a, const IplImage* b, IplImage* d, const IplImage* mask, Fn&& fn) {
    if (!hasLayout(mask, 1) || !sameSize(a, mask)) return;
    if (!hasLayout(a, 1) || !hasLayout(b, 1) || !hasLayout(d, 1) || !sameSize(a, b) || !sameSize(a, d)) return;
    for (int y = 0; y < a->height; ++y) {
        const uint8_t* ra = row<uint8_t>(a, y);
        const uint8_t* rb = row<uint8_t>(b, y);
        const uint8_t* rm = row<uint8_t>(mask, y);
        uint8_t* rd = row<uint8_t>(d, y);
        for (int x = 0; x < a->width; ++x)
            rd[x] = uint8_t(std::clamp(truncated(fn(double(ra[x]), double(rb[x]), rm[x] / 255.0)), 0.0, 255.0));
    }
}

}  // namespace

// The mask scales only the share of a. With A = 200, B = 100 and alpha = 0.5, a mask of 255 gives
// 50 + 100 = 150, and a mask of 0 gives 50, not the original 100.
void MarlquinOpenCV::blendCVGray8Image(const IplImage* a, const IplImage* b, IplImage* d, const IplImage* mask,
                                       double alpha) {
    // The second image keeps the weight 1 - alpha whatever the mask says.
    forEachMasked(a, b, d, mask, [alpha](double A, double B, double m) { return B * (1 - alpha) + m * alpha * A; });
}

// Here the mask alone sets the mix: 0 keeps b, 255 takes a, and 51 (a fifth) turns A = 200, B =
// 100 into 40 + 80 = 120.
void MarlquinOpenCV::blendCVGray8Image(const IplImage* a, const IplImage* b, IplImage* d, const IplImage* mask) {
    forEachMasked(a, b, d, mask, [](double A, double B, double m) { return B * (1 - m) + m * A; });
}

void MarlquinOpenCV::blendLightenCVGray8Image(const IplImage* a, const IplImage* b, IplImage* d) {
    forEachGray8(a, b, d, [](int A, int B, int) { return double(std::max(A, B)); });
}

// alpha matters only where a is not the brighter one. With alpha = 0.5, A = 200 over B = 100 stays
// 200, while A = 100 over B = 200 gives 150.
void MarlquinOpenCV::blendLightenCVGray8Image(const IplImage* a, const IplImage* b, IplImage* d, double alpha) {
    forEachGray8(a, b, d,
                 [alpha](int A, int B, int) { return A > B ? double(A) : truncated(B * (1 - alpha) + A * alpha); });
}

void MarlquinOpenCV::blendDarkenCVGray8Image(const IplImage* a, const IplImage* b, IplImage* d) {
    forEachGray8(a, b, d, [](int A, int B, int) { return double(std::min(A, B)); });
}

// Mirrors the lighten blend: a darker A is taken whole, and alpha mixes the two only where A is
// equal or brighter.
void MarlquinOpenCV::blendDarkenCVGray8Image(const IplImage* a, const IplImage* b, IplImage* d, double alpha) {
    forEachGray8(a, b, d,
                 [alpha](int A, int B, int) { return A < B ? double(A) : truncated(B * (1 - alpha) + A * alpha); });
}

namespace {
// Integer division drops the fraction of the subtracted part, so screen leans upward: 128 with 128
// gives 255 - 16129 / 255 = 255 - 63 = 192.
int screen8(int A, int B) { return 255 - (255 - A) * (255 - B) / 255; }
// 255 is neutral and 0 gives black; 128 with 128 gives 16384 / 255 = 64.
int multiply8(int A, int B) { return A * B / 255; }
}  // namespace

void MarlquinOpenCV::blendScreenCVGray8Image(const IplImage* a, const IplImage* b, IplImage* d) {
    forEachGray8(a, b, d, [](int A, int B, int) { return double(screen8(A, B)); });
}

// The blend is mixed with the previous content of d, not with b, so d must hold valid pixels
// before the call. To fade the effect over b, pass b as d.
void MarlquinOpenCV::blendScreenCVGray8Image(const IplImage* a, const IplImage* b, IplImage* d, double alpha) {
    forEachGray8(a, b, d, [alpha](int A, int B, int D) { return truncated(D * (1 - alpha) + screen8(A, B) * alpha); });
}

void MarlquinOpenCV::blendMultiplyCVGray8Image(const IplImage* a, const IplImage* b, IplImage* d) {
    forEachGray8(a, b, d, [](int A, int B, int) { return double(multiply8(A, B)); });
}

// As with the screen blend, d is an input too: at alpha = 0 it is left as it was.
void MarlquinOpenCV::blendMultiplyCVGray8Image(const IplImage* a, const IplImage* b, IplImage* d, double alpha) {
    forEachGray8(a, b, d,
                 [alpha](int A, int B, int D) { return truncated(D * (1 - alpha) + multiply8(A, B) * alpha); });
}

// ---- 16-bit gray operations --------------------------------------------------------------

void MarlquinOpenCV::subtractCVGray16Image(const IplImage* a, const IplImage* b, IplImage* d, int offset) {
    // Subtracts a from b, with offset as the level for equal samples: offset 8192 maps A = B to
    // 8192, and differences in either direction stay visible until they meet 0 or 16383. The
    // 16-bit blends below use the same 16383 as full scale.
    forEachGray16(a, b, d, [offset](int64_t A, int64_t B) { return std::clamp<int64_t>(B + offset - A, 0, 16383); });
}

// A picks the branch and B pushes it up or down around the middle. With B = 8192 the result stays
// at A: 4000 gives 4000 and 12000 gives 12000. A = 0 and A = 16383 are fixed points for any B.
void MarlquinOpenCV::blendSoftLightCVGray16Image(const IplImage* a, const IplImage* b, IplImage* d) {
    forEachGray16(a, b, d, [](int64_t A, int64_t B) {
        // Clears the lowest bit, so 8192 and 8193 act alike.
        const float bb = float(B & ~int64_t(1));
        const float fa = float(A);
        const float v =
            A < 8192 ? fa / 16383.0f * (bb + 8192.0f) : 16383.0f - (16383.0f - fa) * (24574.0f - bb) / 16383.0f;
        return int64_t(v);
    });
}

void MarlquinOpenCV::blendOverlayCVGray16Image(const IplImage* a, const IplImage* b, IplImage* d) {
    // B picks the branch: the lower half multiplies, the upper half screens, both doubled. A = B =
    // 4000 gives 32000000 / 16383 = 1953, and A = B = 12000 gives 16383 - 2345 = 14038.
    forEachGray16(a, b, d, [](int64_t A, int64_t B) {
        return B < 8192 ? 2 * A * B / 16383 : 16383 - 2 * (16383 - A) * (16383 - B) / 16383;
    });
}

void MarlquinOpenCV::blendScreenCVGray16Image(const IplImage* a, const IplImage* b, IplImage* d) {
    // An input at 16383 makes the product 0 and the result full scale, while an input of 0 leaves
    // the other one unchanged.
    forEachGray16(a, b, d, [](int64_t A, int64_t B) { return 16383 - (16383 - A) * (16383 - B) / 16383; });
}

void MarlquinOpenCV::blendMultiplyCVGray16Image(const IplImage* a, const IplImage* b, IplImage* d) {
    // 16383 is the neutral value: multiplying by it and dividing again returns the other sample
    // exactly.
    forEachGray16(a, b, d, [](int64_t A, int64_t B) { return A * B / 16383; });
}

// ---- effects -----------------------------------------------------------------------------

void MarlquinOpenCV::equalizeRGB8Image(IplImage* image, double strength) {
    // Works in place on RGB order and equalizes only the luma plane. Cr and Cb go back untouched,
    // so contrast changes without the separate colour shifts that equalizing R, G and B would
    // cause.
    if (!hasLayout(image, 3)) return;
    IplImage* ycrcb = newImageOfSameSizeAndChannels(image);
    IplImage* y = newImageOfSameSize(image, 1);
    IplImage* cr = newImageOfSameSize(image, 1);
    IplImage* cb = newImageOfSameSize(image, 1);
    IplImage* eq = newImageOfSameSize(image, 1);
    cvCvtColor(image, ycrcb, CV_RGB2YCrCb);
    cvSplit(ycrcb, y, cr, cb, nullptr);
    cvEqualizeHist(y, eq);
    // eq is both input and output, which the sample walk allows. Strength 0.25 takes a luma of 100
    // equalized to 200 to 125; 1 or more keeps the full equalization.
    if (strength < 1) blendCVGray8Image(eq, y, eq, strength);
    cvMerge(eq, cr, cb, nullptr, ycrcb);
    cvCvtColor(ycrcb, image, CV_YCrCb2RGB);
    for (IplImage* im : {ycrcb, y, cr, cb, eq}) cvReleaseImage(&im);
}

CvSeq* MarlquinOpenCV::find_connected_components(IplImage* image, double perimThreshold, double polygonApproximation,
                                                 bool) {
    // The returned sequence lives in storage shared by all calls and cleared by the next one.
    // Finish with it, or copy it, before anyone calls again; the lock covers only the building of
    // the result. Treat image as scratch, since the contour scanner works in its pixels.
    if (!hasLayout(image, 1)) return nullptr;
    static std::mutex lock;
    static CvMemStorage* storage = nullptr;
    std::lock_guard<std::mutex> guard(lock);
    if (!storage)
        storage = cvCreateMemStorage(0);
    else
        cvClearMemStorage(storage);
    CvContourScanner scanner =
        cvStartFindContours(image, storage, sizeof(CvContour), CV_RETR_TREE, CV_CHAIN_APPROX_SIMPLE, cvPoint(0, 0));
    while (CvSeq* contour = cvFindNextContour(scanner)) {
        const double perimeter = cvArcLength(contour, CV_WHOLE_SEQ, 1);
        if (perimeter < perimThreshold) {
            // Substituting null removes the contour from the tree, so short outlines never reach
            // the caller.
            cvSubstituteContour(scanner, nullptr);
        } else {
            // The polygon must be allocated in the same storage, because it replaces the contour
            // in the returned tree. The final 0 limits the approximation to this contour; its
            // neighbours get their own turn in the loop.
            CvSeq* approx =
                cvApproxPoly(contour, sizeof(CvContour), storage, CV_POLY_APPROX_DP, polygonApproximation, 0);
            cvSubstituteContour(scanner, approx);
        }
    }
    // Ending the scan is what completes the tree and yields its first contour, or null when none
    // is left.
    return cvEndFindContours(&scanner);
}

void MarlquinOpenCV::setRandomSeed(uint32_t seed) {
    // Reseeding takes the same lock as drawing, so it cannot tear the engine state under a running
    // filter.
    std::lock_guard<std::mutex> guard(randomLock());
    randomEngine().seed(seed);
}

void MarlquinOpenCV::diffuseFilter(const IplImage* source, IplImage* destination, int radius) {
    if (!source || !destination || source->depth != IPL_DEPTH_8U || destination->depth != IPL_DEPTH_8U) return;
    if (!sameSize(source, destination) || source->nChannels != 1 || destination->nChannels != 1) return;
    // These draws are thrown away but still advance the engine, so changing their number changes
    // the output for a given seed.
    for (int i = 0; i < 100; ++i) nextRandom();
    if (source != destination) cvCopy(source, destination);
    const int r = radius < 2 ? 1 : radius;
    // The span covers both directions and zero: radius 1 gives 3, so u % 3 - 1 is -1, 0 or 1.
    const uint32_t span = uint32_t(2 * r + 1);
    const int w = source->width, h = source->height;
    for (int y = 0; y < h; ++y) {
        uint8_t* d = row<uint8_t>(destination, y);
        for (int x = 0; x < w; ++x) {
            const uint32_t u = nextRandom(), v = nextRandom();
            // Clamping repeats the edge pixels: at x = 0 an offset of -1 reads column 0 again.
            const int sx = clampInt(x + int(u % span) - r, 0, w - 1);
            const int sy = clampInt(y + int(v % span) - r, 0, h - 1);
            // When source and destination are the same image, pixels above and to the left have
            // already been replaced, so values can travel further than the radius.
            d[x] = row<uint8_t>(source, sy)[sx];
        }
    }
}

void MarlquinOpenCV::diffuseFilter2(const IplImage* source, IplImage* destination, int radius) {
    // This must come first, because the size and depth tests use both pointers.
    requireSameChannels(source, destination);
    if (!sameSize(source, destination) || source->depth != IPL_DEPTH_8U || destination->depth != IPL_DEPTH_8U) return;
    const int r = radius < 2 ? 1 : radius;
    // Offsets are drawn once into a table, which keeps the random lock out of the pixel loop. Each
    // pixel uses two entries, so the pattern repeats every 5000 pixels.
    std::vector<int> table(10000);
    for (int& t : table) t = int(nextRandom() % uint32_t(2 * r + 1)) - r;
    if (source != destination) cvCopy(source, destination);
    const int w = source->width, h = source->height, n = source->nChannels;
    // The counter runs on across rows; restarting it on each row would give every row the same
    // offsets and show as vertical structure.
    size_t c = 0;
    for (int y = 0; y < h; ++y) {
        uint8_t* d = row<uint8_t>(destination, y);
        for (int x = 0; x < w; ++x, c += 2) {
            const int sx = clampInt(x + table[c % 10000], 0, w - 1);
            const int sy = clampInt(y + table[(c + 1) % 10000], 0, h - 1);
            const uint8_t* s = row<uint8_t>(source, sy) + sx * n;
            // All channels come from one source pixel, so colours are moved but never mixed.
            std::copy(s, s + n, d + x * n);
        }
    }
}

void MarlquinOpenCV::diffuseFilter3(const IplImage* source, IplImage* destination) {
    requireSameChannels(source, destination);
    if (!sameSize(source, destination) || source->depth != IPL_DEPTH_8U || destination->depth != IPL_DEPTH_8U) return;
    const int w = source->width, h = source->height, n = source->nChannels;
    // Each pixel takes one of its four direct neighbours, so an image without an interior has
    // nothing to process and destination stays unwritten.
    if (w < 3 || h < 3) return;
    static constexpr int dx[4] = {1, -1, 0, 0};
    static constexpr int dy[4] = {0, 0, 1, -1};
    std::vector<uint8_t> table(10000);
    for (uint8_t& t : table) t = uint8_t(nextRandom() % 4);
    size_t c = 0;
    // Leaving out the outer one-pixel frame keeps every neighbour inside the image without
    // clamping. The frame is not copied from source either; it keeps what destination held.
    for (int y = 1; y < h - 1; ++y) {
        uint8_t* d = row<uint8_t>(destination, y);
        for (int x = 1; x < w - 1; ++x, ++c) {
            // One entry picks the direction for a pixel: 0 is right, 1 left, 2 below and 3 above.
            const int k = table[c % 10000];
            const uint8_t* s = row<uint8_t>(source, y + dy[k]) + (x + dx[k]) * n;
            std::copy(s, s + n, d + x * n);
        }
    }
}

void MarlquinOpenCV::fillImage(IplImage* destination, IplImage* tile) {
    if (!destination || !tile || !destination->imageData || !tile->imageData) return;
    // Formats must match, because copyTo would otherwise give target new memory and leave
    // destination unpainted.
    if (destination->nChannels != tile->nChannels || destination->depth != tile->depth) return;
    if (tile->width <= 0 || tile->height <= 0) return;
    // The Mat views follow a region of interest, while the loops count in full image sizes, so
    // both regions are cleared. They remain cleared for the caller.
    cvResetImageROI(destination);
    cvResetImageROI(tile);
    const cv::Mat dst = cv::cvarrToMat(destination);
    const cv::Mat src = cv::cvarrToMat(tile);
    for (int x = 0; x < destination->width; x += tile->width) {
        for (int y = 0; y < destination->height; y += tile->height) {
            // Tiles are cut at the right and bottom edges: a 40-pixel tile on a width of 100 lands
            // at 0, 40 and 80, the last with 20 columns.
            const int w = std::min(tile->width, destination->width - x);
            const int h = std::min(tile->height, destination->height - y);
            // The view shares pixels with destination, so copying into it paints the image itself.
            cv::Mat target = dst(cv::Rect(x, y, w, h));
            src(cv::Rect(0, 0, w, h)).copyTo(target);
        }
    }
}

namespace {

IplImage* exposure(IplImage* image, double lightenWeight, double darkenWeight, bool boost, double postDarkenBoost) {
    // The same pointer comes back on every path; the image is changed in place and no new one is
    // handed out.
    if (!image || !image->imageData || image->depth != IPL_DEPTH_8U) return image;
    const int channels = image->nChannels;
    if (channels != 1 && channels != 3 && channels != 4) return image;
    // The range is stretched before anything is measured, so even a call that returns early below
    // may have changed the image.
    cvNormalize(image, image, 0, 255, CV_MINMAX);
    IplImage* gray = image;
    if (channels != 1) {
        gray = MarlquinOpenCV::newImageOfSameSize(image, 1);
        cvCvtColor(image, gray, channels == 3 ? CV_RGB2GRAY : CV_RGBA2GRAY);
    }
    // The mean is taken on a copy whose longer side is about 480: 960 by 480 becomes 480 by 240,
    // and smaller images are enlarged. The lower bound of 1 keeps very thin images valid.
    const double s = std::min(480.0 / image->width, 480.0 / image->height);
    const int sw = std::max(1, int(image->width * s)), sh = std::max(1, int(image->height * s));
    IplImage* small = cvCreateImage(cvSize(sw, sh), IPL_DEPTH_8U, 1);
    cvResize(gray, small, CV_INTER_AREA);
    // For one-channel input gray is the image itself and must not be released.
    if (gray != image) cvReleaseImage(&gray);
    CvScalar mean, sdv;
    cvAvgSdv(small, &mean, &sdv);
    cvReleaseImage(&small);

    const double d = mean.val[0] - 127;
    if (d == 0) return image;
    // A bright mean gives a below 1 and an exponent 1 / a above 1, which darkens; a dark mean does
    // the reverse. Mean 190.5 with darkenWeight 0.5 gives a = 0.75, and the plain curve maps 128
    // to 101.
    const double a = d > 0 ? 1 - (d / 127) * darkenWeight : 1 + (-d / 127) * lightenWeight;
    // A weight of 0 ends here, so with darkenWeight 0 a bright image gets no lift either.
    if (a == 1) return image;
    // The lift raises black after darkening, in proportion to how bright the mean was: a boost of
    // 0.1 at d = 63.5 gives 12.75, cut to 12. The curve is then squeezed into 12 to 255.
    const double lift = boost && d > 0 ? std::trunc(postDarkenBoost * 255 * d / 127) : 0;
    CvMat* lut = cvCreateMat(1, 256, CV_8UC1);
    for (int i = 0; i < 256; ++i) {
        double v;
        if (boost) {
            // This branch computes in float and the other in double, so a boost of 0 need not
            // match the plain overload to the last level.
            const float p = std::pow(float(i) / 255.0f, float(1.0 / a));
            v = std::trunc(lift + (255 - lift) * p);
        } else {
            v = std::trunc(255 * std::pow(i / 255.0, 1 / a));
        }
        // A curve exponent that is not finite (a at or below 0) must not leave the byte range.
        if (!std::isfinite(v)) v = i == 0 ? lift : 255;
        lut->data.ptr[i] = uint8_t(std::clamp(v, 0.0, 255.0));
    }
    // A one-channel table is applied to each channel alike, the fourth included.
    cvLUT(image, image, lut);
    cvReleaseMat(&lut);
    return image;
}

}  // namespace

IplImage* MarlquinOpenCV::autoExposure(IplImage* image, double lightenWeight, double darkenWeight) {
    return exposure(image, lightenWeight, darkenWeight, false, 0);
}

IplImage* MarlquinOpenCV::autoExposure(IplImage* image, double lightenWeight, double darkenWeight,
                                       double postDarkenBoost) {
    return exposure(image, lightenWeight, darkenWeight, true, postDarkenBoost);
}
