/*
 * Looks for a pair of blur radii whose difference still shows up in a real render. A small
 * checkerboard is blurred at both radii, the results are subtracted, and the brightest red byte of
 * the difference decides. From system version 11 on, the search returns the requested upper radius
 * without rendering. On earlier versions it raises the upper radius step by step and records a hit
 * in a process-wide map, which the search itself does not read back.
 */
#include "MQDifferenceOfGaussiansHelper.h"

#include "app/rendering/MQCIKernels.h"

#include <CoreImage/CIFilter.h>
#include <Foundation/NSLog.h>
#include <UIKit/UIDevice.h>

#include <cmath>
#include <cstdio>
#include <mutex>
#include <sstream>

namespace {

// Guards the map returned by results(); hold it for every access, reads included.
std::mutex gResultsMutex;
std::map<std::string, double>& results() {
    static std::map<std::string, double> r;
    return r;
}

// %f keeps six decimals, so 1 and 1.6 give "1.000000|1.600000", and radii that differ only beyond
// the sixth decimal share a key.
std::string keyOf(double lower, double upper) {
    char text[128];
    std::snprintf(text, sizeof text, "%f|%f", lower, upper);
    return text;
}

}  // namespace

std::shared_ptr<CIContext> MQDifferenceOfGaussiansHelper::sharedContext() {
    static const std::shared_ptr<CIContext> context = CIContext::contextWithOptions({});
    return context;
}

// Built once and kept, even if the result is null. The crop bounds the endless generator pattern
// to 16 by 16, which holds four squares of width 4 each way.
CIImageRef MQDifferenceOfGaussiansHelper::testImage() {
    static const CIImageRef image = [] {
        auto f = CIFilter::filterWithName("CICheckerboardGenerator", {{kCIInputCenterKey, CIVector::vectorWithX(0, 0)},
                                                                      {"inputColor0", CIColor(0, 0, 0, 1)},
                                                                      {"inputColor1", CIColor(1, 1, 1, 1)},
                                                                      {kCIInputWidthKey, 4},
                                                                      {kCIInputSharpnessKey, 100}});
        const CIImageRef out = f ? f->outputImage() : nullptr;
        return out ? out->imageByCroppingToRect(CGRectMake(0, 0, 16, 16)) : nullptr;
    }();
    return image;
}

std::map<std::string, double> MQDifferenceOfGaussiansHelper::gaussianPairTestResults() {
    std::lock_guard<std::mutex> lock(gResultsMutex);
    return results();
}

// Null passes through here and through addWeightedValueImage, so a failed test image reaches
// peakOf as null and reads as a peak of 0.
CIImageRef MQDifferenceOfGaussiansHelper::blurImage(const CIImageRef& image, double radius) {
    return image ? app::MQCIKernels::blurImage(image, radius) : nullptr;
}

CIImageRef MQDifferenceOfGaussiansHelper::addWeightedValueImage(const CIImageRef& image, const CIImageRef& secondImage,
                                                                double alpha, double beta, double gamma) {
    if (!image || !secondImage) return nullptr;
    return app::MQCIKernels::addWeightedValueImage(image, secondImage, alpha, beta, gamma);
}

int MQDifferenceOfGaussiansHelper::peakOf(const CIImageRef& image) {
    const CIImageRef test = testImage();
    if (!image || !test) return 0;
    const CGRect e = test->extent();
    // The maximum is taken over the test image's extent, not that of the image passed in, and
    // comes out as a single pixel.
    const CIImageRef max = image->imageByApplyingFilter(
        "CIAreaMaximum", {{kCIInputExtentKey, CIVector({0, 0, e.size.width, e.size.height})}});
    uint8_t pixel[4] = {0, 0, 0, 0};
    sharedContext()->render(max, pixel, 4, CGRectMake(0, 0, 1, 1), kCIFormatRGBA8);
    return pixel[0];
}

// The weights 10 and -10 enlarge the difference tenfold before it is rounded to a byte, so a faint
// one can still count.
bool MQDifferenceOfGaussiansHelper::testGaussainPairsLowerRadius(double lower, double upper) {
    const CIImageRef lowerBlur = blurImage(testImage(), lower), upperBlur = blurImage(testImage(), upper);
    return peakOf(addWeightedValueImage(lowerBlur, upperBlur, 10, -10, 0)) != 0;
}

// Fields compare as numbers and absent ones count as 0: "9.3" is below "11" because 9 < 11, and
// "11" equals "11.0".
int MQDifferenceOfGaussiansHelper::compareVersions(const std::string& a, const std::string& b) {
    std::istringstream sa(a), sb(b);
    std::string pa, pb;
    while (true) {
        const bool ha = bool(std::getline(sa, pa, '.')), hb = bool(std::getline(sb, pb, '.'));
        if (!ha && !hb) return 0;
        const long va = ha ? std::strtol(pa.c_str(), nullptr, 10) : 0;
        const long vb = hb ? std::strtol(pb.c_str(), nullptr, 10) : 0;
        if (va != vb) return va < vb ? -1 : 1;
    }
}

// Tries upper first, then adds increment for at most kMaxSteps more tries. The peak must exceed
// threshold, not just equal it.
double MQDifferenceOfGaussiansHelper::getValidGaussanBlurUpperRadiusForLowerRadius(double lower, double upper,
                                                                                   double increment,
                                                                                   uint8_t threshold) {
    if (compareVersions(UIDevice::profile().systemVersion, "11") >= 0) return upper;
    // The key holds the upper radius asked for, while the stored value is the radius found.
    const std::string key = keyOf(lower, upper);
    double candidate = upper;
    for (int step = 0; step <= kMaxSteps; ++step) {
        const CIImageRef lowerBlur = blurImage(testImage(), lower), upperBlur = blurImage(testImage(), candidate);
        if (peakOf(addWeightedValueImage(lowerBlur, upperBlur, 1, -1, 0)) > threshold) {
            // Locked only for the write, so renders never run under the mutex.
            std::lock_guard<std::mutex> lock(gResultsMutex);
            results()[key] = candidate;
            return candidate;
        }
        // Written as a negation so that a NaN increment also stops the search, as zero and
        // negative ones do after the first try.
        if (!(increment > 0) || !std::isfinite(candidate + increment)) break;
        candidate += increment;
    }
    NSLog("Blur radius search for lower radius %f from upper %f (step %f) found no peak above %d; keeping %f", lower,
          upper, increment, int(threshold), upper);
    return upper;
}
