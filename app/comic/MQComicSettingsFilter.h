#pragma once
// MQComicSettingsFilter: the frame of the comic filters that read a version-1
// style (008 to 018). A frame's grey image gives lines (a band-pass with a
// neutral band at 0.5, cleaned of small specks on the CPU) and a coarser
// band-pass gives blobs, thresholded by the style's blob mode; the two are
// merged, and the result may be doubled and anti-aliased. The members differ
// in a few steps; each sets a Variant in its constructor.
//
// The frame's scale is its height ÷ the style's base resolution. A base
// resolution that is not positive, or a scale that makes no finite radius,
// gives no image (nullptr), as does a missing input. One outputImage at a time
// per instance: it writes filterScale and the CPU buffers.

#include "app/comic/MQComicFilter.h"
#include "app/rendering/MQCIKernels.h"
#include "app/rendering/MQImageOperations.h"
#include "app/rendering/MQLineoKernels.h"
#include "app/rendering/MQLineoSettingsV1.h"

#include <string>

class MQComicSettingsFilter : public MQComicFilter {
public:
    const MQLineoSettingsV1Ref& lineoSettings() const { return lineoSettings_; }
    void setLineoSettings(MQLineoSettingsV1Ref s) { lineoSettings_ = std::move(s); }
    /// The merged image of the last run, before doubling and anti-aliasing (members that keep it).
    const CIImageRef& outputImageBeforePostEffects() const { return outputImageBeforePostEffects_; }
    void setOutputImageBeforePostEffects(CIImageRef image) { outputImageBeforePostEffects_ = std::move(image); }

    CIImageRef outputImage() const override;

    /// How a member departs from the fullest one (018).
    struct Variant {
        /// 008: the scale is the height ÷ 750, whatever the style says.
        bool fixedScale = false;
        /// Where lines and blobs come from and how the line source is sharpened.
        enum class Sources {
            Frame,            ///< lines from the mean value, pre-enhanced by mode (1 USM, 2 bilateral, 3 both)
            NoBilateralOnly,  ///< as Frame, mode 2 leaves the grey image as it is (016)
            UnscaledAmount,   ///< as Frame, the unsharp amount not multiplied by the scale (015)
            Fixed013,         ///< mode 1: USM 2 × scale, 4 × scale; 2: bilateral; else none (013)
            Early011,         ///< one grey g: mode 1 sharpens the lines' g, mode 2 blurs the blobs' g (011, 012)
            Early008,         ///< lines from USM(g, 2 × scale, 4 × scale), blobs from g (008)
        } sources = Sources::Frame;
        /// The grey g of the early members: the maximum component, or the mean value (012).
        bool earlyGreyIsMean = false;
        /// 016, 017, 018: blob mode 2 takes the blobs from the input in colour.
        bool colourBlobSource = true;
        /// 015: the grey is mixed with a wide blur of itself before the lines, keeping the darker or
        /// the lighter of the two, moved by at most kWideBlurMixReach.
        enum class WideBlurMix { None, Darker, Lighter } mixWithWideBlur = WideBlurMix::None;
        enum class Lines {
            Frame,     ///< the version-1 line pass (lineov1::linePass)
            Rounded,   ///< 008: rounded radii, the upper at least 2; own unclamped add
            Truncated  ///< 011, 012: truncated radii; own unclamped add
        } lines = Lines::Frame;
        /// 008, 011, 012: the blobs with the own unclamped add (others: the version-1 blob pass,
        /// lineov1::blobPass).
        bool ownBlobOperations = false;
        enum class BlobThreshold {
            Frame,        ///< 018, 016: colour, transparent levels, outline, plain
            TwoChannels,  ///< 017: mode 2 two-channel colour, no outline
            Levels8,      ///< 014, 015: transparent levels of 8 steps, else plain
            Old013,       ///< 013: levels by thresholdDk, 8 steps, 0.65–1.0; else plain at 0.5
            Early,        ///< 008, 011, 012: as Old013, else own threshold at weightedResultThreshold
        } blobThreshold = BlobThreshold::Frame;
        bool multichannelMerge = true;
        bool keepBeforePostEffects = true;
        bool postEffects = true;
        bool lightenAntiAlias = true;
    };

    /// How far 015's mix with the wide blur moves the grey: a camera's noise (8 levels).
    static constexpr double kWideBlurMixReach = 8.0 / 255.0;

    /// The lines band-pass of this member, its neutral band strictly between the
    /// style's dark and light noise thresholds set to 0.5.
    CIImageRef processLinesForImage(const CIImageRef& image) const;
    /// The blobs band-pass of this member.
    CIImageRef processBlobsForImage(const CIImageRef& image) const;
    CIImageRef mergeLines(const CIImageRef& lines, const CIImageRef& blobs) const {
        return imageops::mergeLines(lines, blobs);
    }
    CIImageRef mergeMultichannelLines(const CIImageRef& lines, const CIImageRef& blobs) const {
        return imageops::mergeMultichannelLines(lines, blobs);
    }
    /// Strict bounds: lower < r < upper becomes (value, value, value, 1).
    CIImageRef maskInRange(const CIImageRef& image, double lowerBound, double upperBound, double value) const {
        return imageops::maskInRangeStrict(image, lowerBound, upperBound, value);
    }
    CIImageRef thresholdImageDk(const CIImageRef& image, double threshold, double maxValue) const {
        return MQLineoKernels::thresholdImageDk(image, threshold, maxValue);
    }
    CIImageRef thresholdImageDkAndTransparent(const CIImageRef& image, double threshold, double maxValue) const {
        return MQLineoKernels::thresholdImageDkAndTransparent(image, threshold, maxValue);
    }
    CIImageRef copyImageRtoGB(const CIImageRef& image) const { return MQLineoKernels::copyImageRtoGB(image); }
    CIImageRef clampGrayscaleImage(const CIImageRef& image, double minimumValue, double maximumValue) const {
        return imageops::clampGrayscale(image, minimumValue, maximumValue);
    }
    /// The early members' own operations: an unclamped weighted add (alpha 1), a
    /// plain threshold and the clamped Gaussian blur.
    CIImageRef addWeighted(const CIImageRef& image, const CIImageRef& secondImage, double alpha, double beta,
                           double gamma) const {
        return imageops::addWeighted(image, secondImage, alpha, beta, gamma);
    }
    CIImageRef thresholdImage(const CIImageRef& image, double threshold, double maxValue) const {
        return imageops::threshold(image, threshold, maxValue);
    }
    CIImageRef blurImage(const CIImageRef& image, double radius) const {
        return app::MQCIKernels::blurImage(image, radius);
    }

protected:
    MQComicSettingsFilter(std::string name, const std::string& settingsFile, Variant variant);

    /// The merged image doubled and anti-aliased (plain), for the members whose export is enlarged.
    CIImageRef enlargedBeforePostEffects() const;
    /// Hooks of the speck pass (017 times it); a run's end (017 counts it).
    virtual speck::PhaseMark speckPassMark() const { return {}; }
    virtual void runCompleted() const {}

    Variant variant_;
    MQLineoSettingsV1Ref lineoSettings_;
    mutable CIImageRef outputImageBeforePostEffects_;

private:
    CIImageRef thresholdBlobs(const CIImageRef& blobs) const;
};
