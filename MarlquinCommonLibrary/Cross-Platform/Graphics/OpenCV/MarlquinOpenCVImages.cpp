// MarlquinOpenCV: conversions with image objects and the colour-cube filters.
#include "MarlquinOpenCV.h"

#include "MQImageFixer.h"
#include "MarlquinOpenCVInternal.h"

#include <CoreImage/CIFilter.h>
#include <UIKit/UIImage.h>

#include <opencv2/imgproc/imgproc_c.h>

#include <cstring>

namespace {

// Returns the size in points, cut to whole numbers. The outputs are meaningful only when it
// returns true, and an image without a CGImage or with an empty side fails.
bool pointSize(const std::shared_ptr<UIImage>& image, int* w, int* h) {
    if (!image || !image->CGImage()) return false;
    const CGSize s = image->size();
    *w = int(s.width);
    *h = int(s.height);
    return *w > 0 && *h > 0;
}

}  // namespace

IplImage* MarlquinOpenCV::CreateRGBIplImageFromMQImage(const std::shared_ptr<UIImage>& image) {
    int w, h;
    // Because the size is in points, a 200 by 100 pixel image at scale 2 is converted at 100 by
    // 50. The three conversions below share this rule and also return null for an unusable image.
    return pointSize(image, &w, &h) ? CreateRGBIplImageFromCGImage(image->CGImage(), w, h) : nullptr;
}

IplImage* MarlquinOpenCV::CreateBGRIplImageFromMQImage(const std::shared_ptr<UIImage>& image) {
    int w, h;
    return pointSize(image, &w, &h) ? CreateBGRIplImageFromCGImage(image->CGImage(), w, h) : nullptr;
}

IplImage* MarlquinOpenCV::CreateGrayIplImageFromMQImage(const std::shared_ptr<UIImage>& image) {
    int w, h;
    return pointSize(image, &w, &h) ? CreateGrayIplImageFromCGImage(image->CGImage(), w, h) : nullptr;
}

IplImage* MarlquinOpenCV::CreateGrayIplImage16UFromMQImage(const std::shared_ptr<UIImage>& image) {
    int w, h;
    return pointSize(image, &w, &h) ? CreateGrayIplImage16UFromCGImage(image->CGImage(), w, h) : nullptr;
}

// Converts at the point size first, then stretches to exactly width by height without keeping the
// aspect ratio. The caller releases the result.
IplImage* MarlquinOpenCV::loadImageNamed(const std::string& name, int width, int height, int channels) {
    if (channels != 1 && channels != 3 && channels != 4) return nullptr;
    if (width <= 0 || height <= 0) return nullptr;
    auto image = MQImage::imageNamed(name);
    int w, h;
    if (!pointSize(image, &w, &h)) return nullptr;
    // Four channels come from an RGBA conversion at the point size, so the resize keeps
    // the channel count it was asked for.
    IplImage* converted = nullptr;
    if (channels == 1) {
        converted = CreateGrayIplImageFromMQImage(image);
    } else if (channels == 3) {
        converted = CreateRGBIplImageFromMQImage(image);
    } else {
        converted = cvCreateImage(cvSize(w, h), IPL_DEPTH_8U, 4);
        // Drawing composites over what the buffer holds, so it must start cleared or transparent
        // areas would show leftover memory.
        cvSetZero(converted);
        // The context draws straight into the image's pixels, so it is given widthStep, which
        // includes row padding, rather than w * 4. Colours end up premultiplied by alpha.
        CGContextRef c =
            CGBitmapContextCreate(converted->imageData, size_t(w), size_t(h), 8, size_t(converted->widthStep),
                                  CGColorSpaceCreateDeviceRGB(), kCGImageAlphaPremultipliedLast);
        if (c) CGContextDrawImage(c, CGRectMake(0, 0, w, h), image->CGImage());
    }
    if (!converted) return nullptr;
    IplImage* out = cvCreateImage(cvSize(width, height), IPL_DEPTH_8U, channels);
    cvResize(converted, out, CV_INTER_CUBIC);
    cvReleaseImage(&converted);
    return out;
}

std::shared_ptr<UIImage> MarlquinOpenCV::MQImageFromRGBIplImage(const IplImage* image, bool doNotCopy) {
    // Scale 1 makes the point size equal to the pixel size, so converting the result back keeps
    // its dimensions. With doNotCopy set, treat the pixels as borrowed and keep image alive and
    // unchanged while the result is in use.
    return UIImage::imageWithCGImage(CGImageFromRGBIplImage(image, doNotCopy), 1, UIImageOrientationUp);
}

std::shared_ptr<UIImage> MarlquinOpenCV::MQImageFromRGBAIplImage(const IplImage* image, bool doNotCopy) {
    return UIImage::imageWithCGImage(CGImageFromRGBAIplImage(image, doNotCopy), 1, UIImageOrientationUp);
}

std::shared_ptr<UIImage> MarlquinOpenCV::MQImageFromGrayIplImage(const IplImage* image, bool doNotCopy) {
    return UIImage::imageWithCGImage(CGImageFromGrayIplImage(image, doNotCopy), 1, UIImageOrientationUp);
}

std::shared_ptr<CIFilter> MarlquinOpenCV::colorCubeFilter(const MQColorCubeData& cube) {
    // A cube of dimension 0 means no table could be built, and it is turned into a null filter
    // here so that callers have one failure to check.
    if (cube.dimension == 0) return nullptr;
    auto filter = CIFilter::filterWithName("CIColorCube");
    if (!filter) return nullptr;
    // The size is in bytes: dimension 64 gives 1048576 floats and 4194304 bytes. The filter's data
    // is a copy, so the cube may be destroyed afterwards.
    NSData bytes(cube.data.size() * sizeof(float));
    std::memcpy(bytes.data(), cube.data.data(), bytes.size());
    filter->setValue(double(cube.dimension), "inputCubeDimension");
    // Core Image reads the table with red changing fastest, then green, then blue, which is the
    // order colorCubeDataFromGridImage writes.
    filter->setValue(bytes, "inputCubeData");
    return filter;
}

// The grid may be edited with image operations before this call, as long as its shape and pixel
// order are kept; each pixel's position stands for the input colour and its value for the output.
std::shared_ptr<CIFilter> MarlquinOpenCV::createColorCubeFilter(const IplImage* grid) {
    return colorCubeFilter(colorCubeDataFromGridImage(grid));
}

std::shared_ptr<CIFilter> MarlquinOpenCV::createColorCubeFilterRGB2HSV(int dimension) {
    return colorCubeFilter(colorCubeDataRGB2HSV(dimension));
}

std::shared_ptr<CIFilter> MarlquinOpenCV::createColorCubeFilterHSV2RGB(int dimension) {
    return colorCubeFilter(colorCubeDataHSV2RGB(dimension));
}

// The table is computed anew on each call, so keep the filter when it is needed repeatedly.
std::shared_ptr<CIFilter> MarlquinOpenCV::createColorCubeFilterComicsColor(int dimension) {
    return colorCubeFilter(colorCubeDataComicsColor(dimension));
}
