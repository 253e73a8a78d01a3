/*
 * Runs one of three sample effects on the source picture, chosen by the string stored under a
 * single key of the options. Each branch converts the photo to the image type its library works
 * on, processes it there and passes the result to setProcessedImage(). A conversion that yields
 * nothing ends the run early.
 */
#include "DemoPhotoAppImageProcessor.h"

#include "MarlquinCommonLibrary/Cross-Platform/Graphics/OpenCV/MarlquinOpenCV.h"
#include "MarlquinCommonLibrary/Cross-Platform/Graphics/Bitmaps/Deprecated/MarlquinPixelMap.h"
#include "MarlquinCommonLibrary/Cross-Platform/Graphics/Bitmaps/MarlquinSegmentationMap.h"

#include <CoreImage/CIContext.h>
#include <CoreImage/CIFilter.h>
#include <CoreImage/CIImage.h>
#include <UIKit/UIImage.h>

#include <opencv2/imgproc/imgproc_c.h>

void DemoPhotoAppImageProcessor::processWithOptions(const Plist& options) {
    auto source = sourceImage();
    if (!source) return;
    const Plist* choice =
        options.isDictionary() ? options.objectForKey(kMQPhotoAppImageProcessorOptionDefault) : nullptr;
    // A missing key or a value that is not a string becomes the empty string, which matches none
    // of the branches.
    const std::string option = choice && choice->isString() ? choice->stringValue() : "";

    if (option == kTestOpenCV) {
        IplImage* rgb = MarlquinOpenCV::CreateRGBIplImageFromCGImage(source->CGImage());
        if (!rgb) return;
        IplImage* smoothed = cvCreateImage(cvGetSize(rgb), IPL_DEPTH_8U, 3);
        // No sigma is passed, so OpenCV derives it from the kernel size: 0.3 × (50 − 1) + 0.8 =
        // 15.5.
        cvSmooth(rgb, smoothed, CV_GAUSSIAN, 101, 101);
        setProcessedImage(MarlquinOpenCV::MQImageFromRGBIplImage(smoothed));
        // These are plain C structures without an owner object, so both images have to be released
        // by hand.
        cvReleaseImage(&smoothed);
        cvReleaseImage(&rgb);
    } else if (option == kTestCoreImage) {
        auto image = CIImage::imageWithUIImage(source);
        if (!image) return;
        auto blur = CIFilter::filterWithName("CIGaussianBlur");
        // Stretching the edge pixels outwards keeps the blur from mixing in transparency at the
        // border. The result then has no finite extent, which is why it is cropped back to the
        // original's below.
        blur->setInputImage(image->imageByClampingToExtent());
        blur->setValue(16.0, "inputRadius");
        auto output = blur->outputImage();
        if (!output) return;
        auto cropped = output->imageByCroppingToRect(image->extent());
        auto pixels = CIContext::context()->createCGImage(cropped, cropped->extent());
        setProcessedImage(pixels ? UIImage::imageWithCGImage(pixels) : nullptr);
    } else if (option == kTestSegmentation) {
        auto map = MarlquinPixelMap::initWithImage(source->CGImage());
        if (!map) return;
        auto segmentation = MarlquinSegmentationMap::initWithSigma(0.5, 500, 300, map, {});
        if (!segmentation) return;
        segmentation->segmentImage();
        if (auto out = segmentation->outputPixelMap()) setProcessedImage(out->copyUIImage());
    }
}
