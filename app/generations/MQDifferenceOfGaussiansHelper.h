#pragma once
// MQDifferenceOfGaussiansHelper: finds, for a lower blur radius, an upper
// radius whose difference of Gaussians shows on a 16 × 16 checkerboard of
// 4-pixel squares. The search runs only on systems below version 11 (the
// device profile's system version); later systems get the upper radius back.
// It is bounded: a peak that never passes the threshold ends the search after
// kMaxSteps raises, with one log line, and the upper radius given is returned.
// The shared context, test image and results are made once, safely from any thread.

#include <CoreImage/CIContext.h>
#include <CoreImage/CIImage.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

class MQDifferenceOfGaussiansHelper {
public:
    static constexpr int kMaxSteps = 256;

    static std::shared_ptr<CIContext> sharedContext();
    static CIImageRef testImage();
    /// A copy of the results: "%f|%f" of the radii asked for → the upper radius found.
    static std::map<std::string, double> gaussianPairTestResults();

    static CIImageRef blurImage(const CIImageRef& image, double radius);
    /// Grey clamp(image · alpha + secondImage · beta + gamma) of the red channels, image's alpha
    /// (the kernel library's addWeightedValueImage); nullptr when an image is missing.
    static CIImageRef addWeightedValueImage(const CIImageRef& image, const CIImageRef& secondImage, double alpha,
                                            double beta, double gamma);
    /// Whether ten times the difference of the two blurs of the test image shows anywhere.
    static bool testGaussainPairsLowerRadius(double lower, double upper);
    static double getValidGaussanBlurUpperRadiusForLowerRadius(double lower, double upper, double increment,
                                                               uint8_t threshold);

    /// Largest red byte of an image over the test image's extent.
    static int peakOf(const CIImageRef& image);
    /// Numeric comparison of dotted version texts ("10.3" < "11" < "16.4").
    static int compareVersions(const std::string& a, const std::string& b);
};
