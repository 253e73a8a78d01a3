/*
 * Splits a picture into fine lines and broad blobs, then adds and thresholds them into a two-tone
 * image. buildStages runs the steps and must store the frame's scale first, since both process
 * functions read it for their blur radii. Lines come from the sharpened value image, blobs from
 * the plain one.
 */
#include "MQComicParameterFilter.h"

#include <algorithm>
#include <cmath>

MQComicParameterFilter::MQComicParameterFilter(std::string name) : MQComicFilter(std::move(name)) {
    // Copied once, at construction, after the member defaults are set.
    weightedResultHighAndLowFrequencyStrength_ = weightedResultLowFrequencyStrength_;
}

CIImageRef MQComicParameterFilter::processLinesForImage(const CIImageRef& image) const {
    if (!image) return nullptr;
    const double scale = filterScale();
    // The lower radius multiplies the rounded scale, the upper rounds the product: at scale 1.6,
    // factors 1.2 and 3 give 2.4, cut to 2, and 5.
    const double r1d = std::max(std::round(scale) * highFreqBlurRadiusLower_, 0.0);
    const double r2d = std::max(std::round(scale * highFreqBlurRadiusUpper_), 2.0);
    // std::max passes on a NaN in its first argument, so it is stopped here before the integer
    // casts.
    if (!imageops::isFiniteForInteger(r1d) || !imageops::isFiniteForInteger(r2d)) return nullptr;
    const int64_t r1 = int64_t(r1d), r2 = int64_t(r2d);
    const CIImageRef lower = r1 >= 1 ? blurImage(image, double(r1)) : image;
    const CIImageRef upper = blurImage(image, double(r2));
    const double strength = highFreqUnsharpMaskStrength_;
    // The opposite weights cancel in flat areas, leaving only the offset near mid-grey.
    const CIImageRef bandPass = addWeighted(lower, upper, strength, -strength,
                                            highFreqUnsharpMaskGain_ * 0.00392156862745098 + 0.4980392156862745);
    const double band = upperNoiseThreshold_ / 255.0;
    return maskInRange(bandPass, 0.5 - band, 0.5 + band, 0.5);
}

CIImageRef MQComicParameterFilter::processBlobsForImage(const CIImageRef& image) const {
    if (!image) return nullptr;
    const double scale = filterScale();
    const double ru = scale * lowFreqBlurRadiusUpper_, rl = scale * lowFreqBlurRadiusLower_;
    if (!imageops::isFiniteForInteger(ru) || !imageops::isFiniteForInteger(rl)) return nullptr;
    // The radii are cut, not rounded: 7.9 blurs by 7.
    const CIImageRef upper = blurImage(image, double(int64_t(ru)));
    const CIImageRef lower = blurImage(image, double(int64_t(rl)));
    const double s = lowFreqUnsharpMaskStrength_;
    // The weights add up to the gain: strength 3 and gain 1 give 3 and -2.
    return addWeighted(lower, upper, s, lowFreqUnsharpMaskGain_ - s, lowFreqMidValue_);
}

bool MQComicParameterFilter::buildStages(Stages& st, bool withSum) const {
    st.input = inputImage();
    if (!st.input) return false;
    // A height of 750 pixels gives scale 1, and 1500 gives 2.
    const float scale = float(st.input->extent().size.height) * 0.0013333333f;
    filterScale_.store(double(scale));
    st.value = imageops::maximumComponent(st.input);
    st.enhanced = imageops::unsharpMask(st.value, 2.0 * double(scale), 4.0 * double(scale));
    st.lines = processLinesForImage(st.enhanced);
    st.blobs = processBlobsForImage(st.value);
    if (!st.lines || !st.blobs) return false;
    if (!withSum) return true;
    const double hf = weightedResultHighFrequencyStrength_, lf = weightedResultLowFrequencyStrength_;
    // The offset cancels lines at 0.5, so there the sum is the weighted blobs alone.
    st.sum = addWeighted(st.blobs, st.lines, hf, lf, -0.5 * lf);
    st.twoTone = thresholdImage(st.sum, threshold_, 1.0);
    return st.twoTone != nullptr;
}
