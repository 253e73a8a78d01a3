#pragma once
// MQComicParameterFilter: the comic filters whose parameters are their own
// properties (001 to 007). Holds the parameters with their defaults and the
// operations these filters share: the value image,
// its unsharp mask, the lines band-pass (a band around 0.5 flattened to 0.5),
// the blobs band-pass and the thresholded two-tone sum of the two.
//
// One outputImage at a time per instance: it writes filterScale and the CPU
// buffers. Every filter answers nullptr without an input image.

#include "app/comic/MQComicFilter.h"
#include "app/rendering/MQCIKernels.h"
#include "app/rendering/MQImageOperations.h"
#include "app/rendering/MQLineoKernels.h"

#include <string>

// X(type, name, Setter, default after init)
#define MQ_COMIC_PARAMETERS(X)                                                                           \
    X(bool, doNoiseReduction, DoNoiseReduction, true)                                                    \
    X(double, grayScaleContrast, GrayScaleContrast, 1.0)                                                 \
    X(double, grayScaleBrightness, GrayScaleBrightness, 0.0)                                             \
    X(double, highFreqBlurRadiusLower, HighFreqBlurRadiusLower, 1.0)                                     \
    X(double, highFreqBlurRadiusUpper, HighFreqBlurRadiusUpper, 2.0)                                     \
    X(double, highFreqUnsharpMaskStrength, HighFreqUnsharpMaskStrength, 25.0)                            \
    X(double, highFreqUnsharpMaskGain, HighFreqUnsharpMaskGain, 0.0)                                     \
    X(double, upperNoiseThreshold, UpperNoiseThreshold, 223.0)                                           \
    X(double, lowFreqBlurRadiusLower, LowFreqBlurRadiusLower, 8.0)                                       \
    X(double, lowFreqBlurRadiusUpper, LowFreqBlurRadiusUpper, 170.0)                                     \
    X(double, lowFreqUnsharpMaskStrength, LowFreqUnsharpMaskStrength, 1.0)                               \
    X(double, lowFreqUnsharpMaskGain, LowFreqUnsharpMaskGain, 0.0)                                       \
    X(double, lowFreqMidValue, LowFreqMidValue, 0.58)                                                    \
    X(double, threshold, Threshold, 0.5)                                                                 \
    X(double, weightedResultHighFrequencyStrength, WeightedResultHighFrequencyStrength, 1.0)             \
    X(double, weightedResultLowFrequencyStrength, WeightedResultLowFrequencyStrength, 1.0)               \
    X(double, weightedResultHighAndLowFrequencyStrength, WeightedResultHighAndLowFrequencyStrength, 1.0) \
    X(double, noiseReductionFactor, NoiseReductionFactor, 0.0)                                           \
    X(double, noiseReductionFactorLt, NoiseReductionFactorLt, 3.0)                                       \
    X(double, noiseReductionFactorDk, NoiseReductionFactorDk, 7.0)

class MQComicParameterFilter : public MQComicFilter {
public:
#define MQ_COMIC_PARAMETER_ACCESSORS(type, name, Setter, def) \
    type name() const { return name##_; }                     \
    void set##Setter(type v) { name##_ = v; }
    MQ_COMIC_PARAMETERS(MQ_COMIC_PARAMETER_ACCESSORS)
#undef MQ_COMIC_PARAMETER_ACCESSORS

    // (filterScale: the frame's height ÷ 750)

    /// Lines: a difference of a small and a larger blur around 0.5, the band
    /// 0.5 ± upperNoiseThreshold/255 (lower end included) set to exactly 0.5.
    CIImageRef processLinesForImage(const CIImageRef& image) const;
    /// Blobs: lower blur × strength + upper blur × (gain − strength) + mid value.
    CIImageRef processBlobsForImage(const CIImageRef& image) const;
    CIImageRef addWeighted(const CIImageRef& image, const CIImageRef& secondImage, double alpha, double beta,
                           double gamma) const {
        return imageops::addWeighted(image, secondImage, alpha, beta, gamma);
    }
    CIImageRef maskInRange(const CIImageRef& image, double lowerBound, double upperBound, double value) const {
        return imageops::maskInRangeInclusive(image, lowerBound, upperBound, value);
    }
    CIImageRef thresholdImage(const CIImageRef& image, double threshold, double maxValue) const {
        return imageops::threshold(image, threshold, maxValue);
    }
    CIImageRef copyImageRtoGB(const CIImageRef& image) const { return MQLineoKernels::copyImageRtoGB(image); }
    CIImageRef blurImage(const CIImageRef& image, double radius) const {
        return app::MQCIKernels::blurImage(image, radius);
    }
    CIImageRef clampGrayscaleImage(const CIImageRef& image, double minimumValue, double maximumValue) const {
        return imageops::clampGrayscale(image, minimumValue, maximumValue);
    }

protected:
    explicit MQComicParameterFilter(std::string name);

    /// The stages up to the two-tone image, made from the current input.
    struct Stages {
        CIImageRef input, value, enhanced, lines, blobs, sum, twoTone;
    };
    /// Sets filterScale from the input's height and builds the value image, its
    /// unsharp mask, lines and blobs (`withSum`: also the sum and the two-tone
    /// image). False without an input.
    bool buildStages(Stages& stages, bool withSum = true) const;
    /// The speck limits of the current filterScale.
    int64_t lightMinArea() const { return speck::minimumArea(noiseReductionFactorLt_, filterScale()); }
    int64_t darkMinArea() const { return speck::minimumArea(noiseReductionFactorDk_, filterScale()); }

private:
#define MQ_COMIC_PARAMETER_MEMBER(type, name, Setter, def) type name##_ = def;
    MQ_COMIC_PARAMETERS(MQ_COMIC_PARAMETER_MEMBER)
#undef MQ_COMIC_PARAMETER_MEMBER
};
