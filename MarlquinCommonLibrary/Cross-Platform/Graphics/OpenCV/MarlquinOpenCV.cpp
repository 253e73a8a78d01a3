/*
 * Converts pictures between Core Graphics images and IplImages, and allocates, copies and grays
 * IplImages. Incoming pictures are drawn through a bitmap context laid directly over an IplImage's
 * bytes; where the wanted layout is not one the context helper offers, they are drawn as RGBA
 * first and converted afterwards. Outgoing pictures pass through imageOver, which wraps the pixel
 * bytes or copies them. The 16-bit gray path scales levels by 64, and the 8-bit conversion at the
 * end undoes that scale.
 */
#include "MarlquinOpenCV.h"

#include "MarlquinOpenCVInternal.h"

#include <CoreGraphics/CGContext.h>

#include <cmath>
#include <cstring>

using mqcv::hasLayout;

namespace {

/// A bitmap context over the IplImage's bytes: RGBA premultiplied-last for 4 channels,
/// gray without alpha for 1.
CGContextRef contextOver(IplImage* image) {
    // Any other channel count would be treated as gray, so callers must pass 1 or 4 channels. The
    // row step is handed over because rows can be padded: a gray image 5 pixels wide has rows of 8
    // bytes.
    if (image->nChannels == 4)
        return CGBitmapContextCreate(image->imageData, size_t(image->width), size_t(image->height), 8,
                                     size_t(image->widthStep), CGColorSpaceCreateDeviceRGB(),
                                     kCGImageAlphaPremultipliedLast);
    return CGBitmapContextCreate(image->imageData, size_t(image->width), size_t(image->height), 8,
                                 size_t(image->widthStep), CGColorSpaceCreateDeviceGray(), kCGImageAlphaNone);
}

// Without a context the target keeps its contents. Callers clear it beforehand, since
// cvCreateImage leaves the pixels uninitialised.
bool drawInto(IplImage* target, const CGImageRef& image, CGRect rect, CGBlendMode mode) {
    CGContextRef context = contextOver(target);
    if (!context) return false;
    CGContextSetBlendMode(context, mode);
    CGContextDrawImage(context, rect, image);
    return true;
}

// The product is taken in 64 bits because 65536 x 65536 would overflow an int. The cap of 2^28
// pixels admits 16384 x 16384 and keeps a four-channel image at 2^30 bytes, within the int that
// IplImage uses for its size.
bool validSize(int width, int height) { return width > 0 && height > 0 && int64_t(width) * height <= (1 << 28); }

// Draws into a four-channel scratch image, as contextOver has no three-channel layout, then lets
// the conversion code drop alpha and choose the byte order. The rectangle covers the whole target,
// so the picture is stretched to the given size.
IplImage* createThreeChannel(const CGImageRef& image, int width, int height, int code) {
    if (!image || !validSize(width, height)) return nullptr;
    IplImage* rgba = cvCreateImage(cvSize(width, height), IPL_DEPTH_8U, 4);
    cvSetZero(rgba);
    drawInto(rgba, image, CGRectMake(0, 0, width, height), kCGBlendModeCopy);
    IplImage* out = cvCreateImage(cvSize(width, height), IPL_DEPTH_8U, 3);
    cvCvtColor(rgba, out, code);
    cvReleaseImage(&rgba);
    return out;
}

CGImageRef imageOver(const IplImage* image, bool doNotCopy, const CGColorSpaceRef& space, CGBitmapInfo info) {
    const size_t size = size_t(image->widthStep) * size_t(image->height);
    // A wrapped buffer gets no release callback, so the image does not free the IplImage's bytes.
    // The copy holds whole rows with their padding, which keeps widthStep valid for it.
    CGDataProviderRef provider =
        doNotCopy ? CGDataProviderCreateWithData(nullptr, image->imageData, size, nullptr)
                  : std::make_shared<CGDataProvider>(std::vector<uint8_t>(image->imageData, image->imageData + size));
    return CGImageCreate(size_t(image->width), size_t(image->height), 8, 8 * size_t(image->nChannels),
                         size_t(image->widthStep), space, info, provider, nullptr, false, kCGRenderingIntentDefault);
}

}  // namespace

IplImage* MarlquinOpenCV::CreateRGBIplImageFromCGImage(const CGImageRef& image) {
    return image ? CreateRGBIplImageFromCGImage(image, int(image->width), int(image->height)) : nullptr;
}

IplImage* MarlquinOpenCV::CreateBGRIplImageFromCGImage(const CGImageRef& image) {
    return image ? CreateBGRIplImageFromCGImage(image, int(image->width), int(image->height)) : nullptr;
}

IplImage* MarlquinOpenCV::CreateRGBIplImageFromCGImage(const CGImageRef& image, int width, int height) {
    return createThreeChannel(image, width, height, CV_RGBA2RGB);
}

IplImage* MarlquinOpenCV::CreateBGRIplImageFromCGImage(const CGImageRef& image, int width, int height) {
    return createThreeChannel(image, width, height, CV_RGBA2BGR);
}

IplImage* MarlquinOpenCV::CreateRGBAIplImageFromCGImage(const CGImageRef& image) {
    // The size is checked here because CopyCGImage tests only the target's layout.
    if (!image || !validSize(int(image->width), int(image->height))) return nullptr;
    IplImage* out = cvCreateImage(cvSize(int(image->width), int(image->height)), IPL_DEPTH_8U, 4);
    CopyCGImage(image, out);
    return out;
}

IplImage* MarlquinOpenCV::CreateGrayIplImageFromCGImage(const CGImageRef& image, int width, int height) {
    if (!image || !validSize(width, height)) return nullptr;
    IplImage* out = cvCreateImage(cvSize(width, height), IPL_DEPTH_8U, 1);
    cvSetZero(out);
    // The gray values come from drawing into a gray context, not from an OpenCV conversion.
    drawInto(out, image, CGRectMake(0, 0, width, height), kCGBlendModeCopy);
    return out;
}

IplImage* MarlquinOpenCV::CreateGrayIplImage16UFromCGImage(const CGImageRef& image, int width, int height) {
    if (!image || !validSize(width, height)) return nullptr;
    IplImage* rgba = cvCreateImage(cvSize(width, height), IPL_DEPTH_8U, 4);
    cvSetZero(rgba);
    drawInto(rgba, image, CGRectMake(0, 0, width, height), kCGBlendModeCopy);
    uint16_t red[256], green[256], blue[256];
    // Each entry is truncated on its own, so sums can fall a little below the exact value: for
    // white, 4879 + 9579 + 1860 = 16318, where 255 * 64 is 16320.
    for (int v = 0; v < 256; ++v) {
        red[v] = uint16_t(float(v) * 0.299f * 64.0f);
        green[v] = uint16_t(double(v) * 0.587 * 64.0);
        blue[v] = uint16_t(double(v) * 0.114 * 64.0);
    }
    IplImage* out = cvCreateImage(cvSize(width, height), IPL_DEPTH_16U, 1);
    for (int y = 0; y < height; ++y) {
        const uint8_t* s = mqcv::row<uint8_t>(rgba, y);
        uint16_t* d = mqcv::row<uint16_t>(out, y);
        // Alpha is ignored, but the colours are already multiplied by it, so half-transparent
        // white counts as mid gray.
        for (int x = 0; x < width; ++x) d[x] = uint16_t(red[s[4 * x]] + green[s[4 * x + 1]] + blue[s[4 * x + 2]]);
    }
    cvReleaseImage(&rgba);
    return out;
}

void MarlquinOpenCV::CopyCGImage(const CGImageRef& image, IplImage* target) {
    if (!image || !hasLayout(target, 4)) return;
    // The normal blend mode composites over what is there, so old pixels would otherwise show
    // through transparent parts and outside the picture.
    cvSetZero(target);
    // Core Graphics coordinates: a picture of another size sits at the bottom left.
    const double h = double(image->height);
    drawInto(target, image, CGRectMake(0, double(target->height) - h, double(image->width), h), kCGBlendModeNormal);
}

CGImageRef MarlquinOpenCV::CGImageFromRGBIplImage(const IplImage* image, bool) {
    if (!hasLayout(image, 3)) return nullptr;
    // Three-byte pixels are widened to R, G, B, x (always a copy).
    IplImage* rgbx = cvCreateImage(cvSize(image->width, image->height), IPL_DEPTH_8U, 4);
    cvCvtColor(image, rgbx, CV_RGB2RGBA);
    // The bytes must be copied, whatever the caller's unnamed flag says, because the scratch image
    // is released on the next line.
    CGImageRef out = imageOver(rgbx, false, CGColorSpaceCreateDeviceRGB(), kCGImageAlphaNoneSkipLast);
    cvReleaseImage(&rgbx);
    return out;
}

CGImageRef MarlquinOpenCV::CGImageFromRGBAIplImage(const IplImage* image, bool doNotCopy) {
    if (!hasLayout(image, 4)) return nullptr;
    // Premultiplied-last alpha with big-endian 32-bit order reads the bytes in memory as R, G, B,
    // A, so no conversion is needed.
    return imageOver(image, doNotCopy, CGColorSpaceCreateDeviceRGB(),
                     kCGImageAlphaPremultipliedLast | kCGBitmapByteOrder32Big);
}

CGImageRef MarlquinOpenCV::CGImageFromGrayIplImage(const IplImage* image, bool doNotCopy) {
    if (!hasLayout(image, 1)) return nullptr;
    return imageOver(image, doNotCopy, CGColorSpaceCreateDeviceGray(), kCGImageAlphaNone);
}

IplImage* MarlquinOpenCV::newImageOfSameSizeAndChannels(const IplImage* image) {
    return image ? newImageOfSameSize(image, image->nChannels) : nullptr;
}

// The result has 8-bit depth even for a 16-bit source, and its pixels are not initialised.
IplImage* MarlquinOpenCV::newImageOfSameSize(const IplImage* image, int channels) {
    if (!image || image->width <= 0 || image->height <= 0 || channels < 1 || channels > 4) return nullptr;
    return cvCreateImage(cvSize(image->width, image->height), IPL_DEPTH_8U, channels);
}

IplImage* MarlquinOpenCV::duplicateIplImage(const IplImage* image) {
    // The new image has 8-bit depth, and cvCopy needs both images to be of one type.
    if (!image || image->depth != IPL_DEPTH_8U) return nullptr;
    IplImage* out = newImageOfSameSizeAndChannels(image);
    if (out) cvCopy(image, out);
    return out;
}

// A caller that releases the result must first check that it is not the argument, or the image is
// released twice. Three channels are read as RGB; BGR input would swap the red and blue weights.
IplImage* MarlquinOpenCV::GrayIplImage8FromAnyIplImage8(IplImage* image) {
    if (hasLayout(image, 1)) return image;
    if (!hasLayout(image, 3) && !hasLayout(image, 4)) return nullptr;
    IplImage* out = newImageOfSameSize(image, 1);
    cvCvtColor(image, out, image->nChannels == 3 ? CV_RGB2GRAY : CV_RGBA2GRAY);
    return out;
}

IplImage* MarlquinOpenCV::GrayIplImage8FromGrayIplImage16U(const IplImage* image) {
    if (!hasLayout(image, 1, IPL_DEPTH_16U)) return nullptr;
    IplImage* out = newImageOfSameSize(image, 1);
    return GrayIplImage8FromGrayIplImage16U(image, out);
}

IplImage* MarlquinOpenCV::GrayIplImage8FromGrayIplImage16U(const IplImage* image, IplImage* destination) {
    if (!hasLayout(image, 1, IPL_DEPTH_16U) || !hasLayout(destination, 1) || !mqcv::sameSize(image, destination))
        return destination;
    // The factor is 1/64. The conversion rounds and saturates: 8192 gives 128, 16318 gives 255,
    // and 16383 rounds to 256 and is held at 255.
    cvConvertScale(image, destination, 0.015625, 0);
    return destination;
}
