// The photo screen's demonstration processor on a real photo: the OpenCV
// Gaussian matches OpenCV's own, the Core Image blur softens, the segmentation
// paints regions no smaller than its minimum. Results are written as PNGs.
#include "DemoPhotoAppImageProcessor.h"
#include "WembleTestScreens.h"

#include "MarlquinCommonLibrary/Cross-Platform/Graphics/OpenCV/MarlquinOpenCV.h"

#include <Foundation/NSData.h>
#include <UIKit/UIImage.h>

#include <gtest/gtest.h>

#include "WembleTestPhotos.h"
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdlib>
#include <filesystem>
#include <map>

namespace {

std::shared_ptr<UIImage> tuningPhoto(const std::string& name) {
    return UIImage::imageWithContentsOfFile(wembletest::photoPath(name));
}

// The bridge returns an IplImage that the caller must release. cvarrToMat only wraps its pixels,
// so the clone has to be made before the release or the matrix would point at freed memory.
cv::Mat rgbOf(const std::shared_ptr<UIImage>& image) {
    IplImage* ipl = MarlquinOpenCV::CreateRGBIplImageFromCGImage(image->CGImage());
    cv::Mat m = cv::cvarrToMat(ipl).clone();
    cvReleaseImage(&ipl);
    return m;
}

// Mean absolute difference between horizontal neighbours: how sharp a picture is.
double sharpness(const cv::Mat& rgb) {
    cv::Mat gray, dx;
    cv::cvtColor(rgb, gray, cv::COLOR_RGB2GRAY);
    // Subtracts two views of the same picture shifted by one column, giving a result one column
    // narrower. A row of 10, 14, 13 gives 4 and 1, a mean of 2.5; blurring lowers it.
    cv::absdiff(gray.colRange(1, gray.cols), gray.colRange(0, gray.cols - 1), dx);
    return cv::mean(dx)[0];
}

void save(const std::shared_ptr<UIImage>& image, const std::string& name) {
    EXPECT_TRUE(NSDataWriteToFile(UIImagePNGRepresentation(image), wembletest::screenshotPath(name)));
}

}  // namespace

TEST(PhotoAppProcessor, EachDemonstrationMakesItsPictureFromTheSource) {
    WEMBLE_REQUIRE_PHOTOS("orange.jpg");
    auto source = tuningPhoto("orange.jpg");
    ASSERT_TRUE(source);
    DemoPhotoAppImageProcessor processor;
    const cv::Mat original = rgbOf(source);
    const double originalSharpness = sharpness(original);

    // Stores the source as well as processing it; the later processWithSimpleOption calls work
    // from that stored photo, not from the previous result.
    processor.processNewImageWithSimpleOption(source, DemoPhotoAppImageProcessor::kTestOpenCV);
    auto smoothed = processor.processedImage();
    ASSERT_TRUE(smoothed);
    save(smoothed, "photo-app-opencv.png");
    cv::Mat expected;
    // With sigma 0 OpenCV derives it from the kernel: 0.3 × ((101 − 1) × 0.5 − 1) + 0.8 = 15.5.
    // Size and border mode both affect the comparison below.
    cv::GaussianBlur(original, expected, cv::Size(101, 101), 0, 0, cv::BORDER_REPLICATE);
    cv::Mat got = rgbOf(smoothed), diff;
    ASSERT_EQ(got.size(), original.size());
    cv::absdiff(got, expected, diff);
    // Index 0 is the red channel's mean, and the limit of 2 levels out of 255 leaves room for
    // rounding.
    EXPECT_LT(cv::mean(diff)[0], 2.0) << "the 101 × 101 Gaussian of the bridge";
    EXPECT_LT(sharpness(got), originalSharpness * 0.3);

    processor.processWithSimpleOption(DemoPhotoAppImageProcessor::kTestCoreImage);
    auto blurred = processor.processedImage();
    ASSERT_TRUE(blurred);
    save(blurred, "photo-app-coreimage.png");
    cv::Mat blurredRGB = rgbOf(blurred);
    ASSERT_EQ(blurredRGB.size(), original.size()) << "cropped back to the source";
    EXPECT_LT(sharpness(blurredRGB), originalSharpness * 0.5);
    // A blur that mixed in empty pixels from beyond the border would pull this mean down.
    EXPECT_NEAR(cv::mean(blurredRGB)[0], cv::mean(original)[0], 6.0) << "clamped at the edges, not darkened";

    processor.processWithSimpleOption(DemoPhotoAppImageProcessor::kTestSegmentation);
    auto regions = processor.processedImage();
    ASSERT_TRUE(regions);
    save(regions, "photo-app-segmentation.png");
    cv::Mat map = rgbOf(regions);
    ASSERT_EQ(map.size(), original.size());
    std::map<uint32_t, int> sizes;
    for (int y = 0; y < map.rows; ++y)
        for (int x = 0; x < map.cols; ++x) {
            cv::Vec3b p = map.at<cv::Vec3b>(y, x);
            // Packs the three channels into one key, so each colour has its own count: (10, 20,
            // 30) becomes 10 + 5120 + 1966080 = 1971210.
            ++sizes[uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16];
        }
    EXPECT_GT(sizes.size(), 3u);
    // Pixels are summed by colour wherever they lie, so a colour stands for a region here.
    for (auto& [value, count] : sizes) EXPECT_GE(count, 300) << "region " << value;
}

TEST(PhotoAppProcessor, ANewSourceForgetsTheResultAndOtherChoicesDoNothing) {
    WEMBLE_REQUIRE_PHOTOS("chicky_512.png");
    DemoPhotoAppImageProcessor processor;
    processor.processWithSimpleOption(DemoPhotoAppImageProcessor::kTestOpenCV);
    EXPECT_FALSE(processor.processedImage()) << "no source";

    auto source = tuningPhoto("chicky_512.png");
    processor.processNewImageWithSimpleOption(source, DemoPhotoAppImageProcessor::kTestCoreImage);
    ASSERT_TRUE(processor.processedImage());
    // Setting a source drops the old result even when it is the same image as before.
    processor.setSourceImage(source);
    EXPECT_FALSE(processor.processedImage());
    EXPECT_EQ(processor.sourceImage(), source);
    // The result is already empty here, so anything found after these two calls would have been
    // made by them.
    processor.processWithSimpleOption("Test Nothing");
    processor.processWithOptions(Plist::dictionary());
    EXPECT_FALSE(processor.processedImage());
    // The base processor makes nothing at all.
    MQPhotoAppImageProcessorAbstract base;
    // The same option yields a picture in the demonstration processor, so the empty result comes
    // from the base class.
    base.processNewImageWithSimpleOption(source, DemoPhotoAppImageProcessor::kTestOpenCV);
    EXPECT_FALSE(base.processedImage());
}
