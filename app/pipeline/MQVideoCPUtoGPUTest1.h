#pragma once
// The plainest wrapper: both pipelines hand the frame back untouched, so the
// preview shows the camera as it arrives through the CPU and the GPU stage.
#include "MQVideoAbstractFilterWrapper.h"

class MQVideoCPUtoGPUTest1 : public MQVideoAbstractFilterWrapper {
public:
    IplImage* processCVImage(IplImage* image) override { return image; }
    CIImageRef processCIImage(const CIImageRef& image) override { return image; }
};
