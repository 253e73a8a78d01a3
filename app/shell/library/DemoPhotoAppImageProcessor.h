#pragma once
// DemoPhotoAppImageProcessor: the photo screen's demonstration processor.
// "Test OpenCV" smooths the photo with a 101 × 101 Gaussian through the OpenCV
// bridge, "Test Core Image" blurs it with the Core Image Gaussian (radius 16),
// "Test Segmentation" paints each region of a graph segmentation (sigma 0.5,
// k 500, regions of at least 300 pixels) in its own value. Other options and a
// missing source do nothing.
#include "MQPhotoAppImageProcessorAbstract.h"

class DemoPhotoAppImageProcessor : public MQPhotoAppImageProcessorAbstract {
public:
    static constexpr const char* kTestOpenCV = "Test OpenCV";
    static constexpr const char* kTestCoreImage = "Test Core Image";
    static constexpr const char* kTestSegmentation = "Test Segmentation";

    void processWithOptions(const Plist& options) override;
};
