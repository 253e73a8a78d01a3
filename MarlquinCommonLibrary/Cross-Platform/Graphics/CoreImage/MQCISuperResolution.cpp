#include "MQCISuperResolution.h"

#include "MQCoreImageUtilities.h"

#include <CoreImage/CIKernel.h>

#include <cmath>

namespace {

CIImageRef nearestScale(const CIImageRef& image, double sx, double sy) {
    return image->imageBySamplingNearest()->imageByApplyingTransform(CGAffineTransformMakeScale(sx, sy));
}

/// The final scale from the reached power of two to the magnification.
double finalScale(double magnification) {
    const int n = MQCISuperResolution::doublingCount(magnification);
    return magnification / std::pow(2.0, n);
}

CIImageRef rotated(const CIImageRef& image, double degrees) {
    return image->imageByApplyingTransform(CGAffineTransformMakeRotation(degrees * M_PI / 180.0));
}

/// Doublings with one library function on an image enlarged by nearest sampling.
CIImageRef ruleDoublings(CIImageRef image, double magnification, const char* function, bool medianAfterFirst) {
    const int n = MQCISuperResolution::doublingCount(magnification);
    for (int i = 0; i < n && image; ++i) {
        image = nearestScale(image, 2, 2)->imageBySamplingNearest();
        image = MQCoreImageUtilities::applyMetalKernelNamed(function, {image, 2.0});
        if (image && medianAfterFirst && i > 0) image = MQCoreImageUtilities::applyMetalKernelNamed("MQConvMedian", {image});
    }
    if (!image) return nullptr;
    const double s = finalScale(magnification);
    return MQCoreImageUtilities::cropToExtentWithPreCropFiltering(
        image->imageByApplyingTransform(CGAffineTransformMakeScale(s, s)));
}

}  // namespace

int MQCISuperResolution::doublingCount(double magnification) {
    if (!(magnification > 1)) return 0;
    int n = 1;
    while (std::pow(2.0, n) < magnification) ++n;
    return n;
}

CIImageRef MQCISuperResolution::upscaleImageUsingFX0DPass(const CIImageRef& image, double stepLimit) {
    if (!image) return nullptr;
    auto kernel = MQCoreImageUtilities::loadMetalCIKernel("MQSuperResolutionMQFX0DScale2X",
                                                          MQCoreImageUtilities::frameworkBundle());
    if (!kernel) return nullptr;
    const CGRect e = image->extent();
    const CGRect out = CGRectMake(e.origin.x, e.origin.y, e.size.width, e.size.height * 2);
    auto roi = [](int, CGRect r) {
        return CGRectMake(r.origin.x, r.origin.y * 0.5, r.size.width, r.size.height * 0.5 + 1);
    };
    return kernel->applyWithExtent(out, roi, {image, stepLimit});
}

CIImageRef MQCISuperResolution::upscaleImageUsingFX0D(const CIImageRef& image, double magnification) {
    if (!image || magnification == 1) return image;
    CIImageRef current = image->imageBySamplingNearest();
    for (int i = 0; i < doublingCount(magnification) && current; ++i) {
        current = upscaleImageUsingFX0DPass(current, 32);
        if (!current) break;
        current = upscaleImageUsingFX0DPass(rotated(current, 90), 32);
        if (current) current = rotated(current, -90);
    }
    if (!current) return nullptr;
    const double s = finalScale(magnification);
    return nearestScale(current, s, s);
}

CIImageRef MQCISuperResolution::upscaleImageUsingEPX(const CIImageRef& image, double magnification) {
    if (!image || magnification == 1) return image;
    return ruleDoublings(image, magnification, "enlargeEPX2x", false);
}

CIImageRef MQCISuperResolution::upscaleImageUsingScale2x(const CIImageRef& image, double magnification,
                                                         bool withMedian) {
    if (!image || magnification == 1) return image;
    return ruleDoublings(image, magnification, "enlargeScale2x", withMedian);
}

CIImageRef MQCISuperResolution::upscaleImageUsingScale2x(const CIImageRef& image, double magnification) {
    return upscaleImageUsingScale2x(image, magnification, false);
}

CIImageRef MQCISuperResolution::upscaleImageUsingJitter(const CIImageRef& image, double magnification,
                                                        bool withMedian) {
    if (!image || magnification == 1) return image;
    const CGRect input = image->extent();
    CIImageRef current = image->imageByCroppingToRect(input);
    double step = 1;
    while (step < magnification && current) {
        current = nearestScale(current, 2, 2);
        step *= 2;
        current = MQCoreImageUtilities::PSDiffuse(current, false, 2 * step);
        if (current && withMedian) {
            const CGRect e = current->extent();
            auto m = MQCoreImageUtilities::applyMetalKernelNamed("MQConvMedian", CGRectInset(e, -2 * step, -2 * step),
                                                                 {current});
            current = m ? m->imageByCroppingToRect(e) : nullptr;
        }
    }
    if (!current) return nullptr;
    const CGRect e = current->extent();
    return nearestScale(current, input.size.width * magnification / e.size.width,
                        input.size.height * magnification / e.size.height);
}

CIImageRef MQCISuperResolution::upscaleImageUsingJitter(const CIImageRef& image, double magnification) {
    return upscaleImageUsingJitter(image, magnification, false);
}
