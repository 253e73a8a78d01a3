/*
 * Runs the incoming image through a tonal filter built anew per call, then continues in the base
 * class.
 */
#include "MQVideoBufferFilterTestFilter.h"

CIImageRef MQVideoBufferFilterTestFilter::processCIImage(const CIImageRef& image) {
    auto tonal = CIFilter::filterWithName("CIPhotoEffectTonal");
    tonal->setValue(image, "inputImage");
    return MQVideoBufferFilter::processCIImage(tonal->outputImage());
}
