#pragma once
// MQVideoLineoFilter019: the earliest line-art filter wrapper. One version-1
// style, fixed for the filter's life. Each frame (processCIImage) becomes dark
// and light lines from a difference of two blurs, cleaned of small specks on
// the CPU, merged over flat tones from a second difference of blurs, flattened
// into 8-bit pixels, tinted like paper and optionally enlarged two times.
// Also the kernel methods generations 019 to 022 share.

#include "MQLineoGenerationStages.h"
#include "MQLineoSettingsV1.h"
#include "app/pipeline/MQVideoAbstractFilterWrapper.h"

#include <CoreImage/CIContext.h>
#include <CoreImage/CIImageAccumulator.h>
#include <CoreImage/CIKernel.h>

#include <atomic>
#include <memory>
#include <string>

class MQVideoLineoFilter019 : public MQVideoAbstractFilterWrapper {
public:
    /// The style from the main bundle's plist of that name (a missing file leaves the defaults).
    static std::shared_ptr<MQVideoLineoFilter019> initWithSettingsFile(const std::string& name);
    /// The filter over a style made elsewhere.
    explicit MQVideoLineoFilter019(MQLineoSettingsV1Ref settings);

    IplImage* processCVImage(IplImage* image) override { return image; }
    /// The drawing, or nullptr when the speck pass cannot make its image.
    CIImageRef processCIImage(const CIImageRef& image) override;
    /// The last flattened drawing, without paper tint or enlargement.
    CIImageRef preferedImageForExport() override { return outputImageBeforePostEffects_; }

    CIImageRef processLinesForImage(const CIImageRef& grey);
    CIImageRef processBlobsForImage(const CIImageRef& image);

    // The steps generations 019 to 022 share, at a filter scale.
    /// Pre-enhancement of the grey line source by the style's mode: Hybrid is the unsharp
    /// mask and the bilateral step (only when `withBilateral`), UnsharpMask the mask alone.
    static CIImageRef preEnhance(const CIImageRef& grey, const MQLineoSettingsV1& s, double scale, bool withBilateral);
    /// The line pass: the clamped, amplified difference of two blurs, the band set to 0.5.
    static CIImageRef linePass(const CIImageRef& grey, const MQLineoSettingsV1& s, double scale);
    /// The blob pass (radii truncated to whole pixels).
    static CIImageRef blobPass(const CIImageRef& source, const MQLineoSettingsV1& s, double scale);
    /// The source of the blob pass: the image in ColorRGB mode, its largest component otherwise.
    static CIImageRef blobSource(const CIImageRef& image, const MQLineoSettingsV1& s);
    /// Tones by the style's blob mode: colour, levels or the two-tone threshold at 0.5.
    static CIImageRef tones(const CIImageRef& blobs, const MQLineoSettingsV1& s);
    /// The line-art render of a composed image (steps of 019 to 022): grey, pre-enhancement,
    /// lines, the speck pass (lines moved back to the image's origin), blobs, tones and the
    /// merge. `keepAlpha` is the variant of 021 and 022: the unsharp mask alone, the line
    /// mask and merge that keep alpha. nullptr when the speck pass cannot make its image.
    static CIImageRef lineArt(const CIImageRef& composed, const MQLineoSettingsV1& s, double scale,
                              const CIContext& context, lineogen::SpeckBuffers& specks, bool keepAlpha);

    // Kernel methods of generations 019 and 020.
    /// v = blobs.r + 2 lines.r − 1 as opaque grey.
    static CIImageRef mergeLines(const CIImageRef& lines, const CIImageRef& blobs);
    /// Per channel blobs + 2 lines − 1, opaque, not clamped.
    static CIImageRef mergeMultichannelLines(const CIImageRef& lines, const CIImageRef& blobs);
    /// Opaque grey `value` where lower < r < upper; the pixel elsewhere.
    static CIImageRef maskInRange(const CIImageRef& image, double lower, double upper, double value);
    /// Opaque white above t; rgb × m / t below (a threshold of 0 maps 0 to black).
    static CIImageRef thresholdImageDk(const CIImageRef& image, double t, double m);
    /// Transparent above t; rgb × m / t below (a threshold of 0 maps 0 to black).
    static CIImageRef thresholdImageDkAndTransparent(const CIImageRef& image, double t, double m);
    static CIImageRef copyImageRtoGB(const CIImageRef& image);
    static std::shared_ptr<CIColorKernel> restoreAlphaKernel();
    static std::shared_ptr<CIColorKernel> whiteToBlackKernel();
    static CIImageRef clampGrayscaleImage(const CIImageRef& image, double lo, double hi);

    /// The paper tint (1, 251/255, 244/255).
    static CIColor paperTint() { return CIColor(1.0, 251.0 / 255.0, 244.0 / 255.0, 1.0); }

    const MQLineoSettingsV1Ref& lineoSettings() const { return lineoSettings_; }
    double filterScale() const { return filterScale_; }
    void setFilterScale(double v) { filterScale_ = v; }
    const MarlquinPixelMapRef& pixelMapInput() const { return speck_.map; }
    const MarlquinPixelMapRef& pixelMapOutput() const { return pixelMapOutput_; }
    void setPixelMapOutput(MarlquinPixelMapRef v) { pixelMapOutput_ = std::move(v); }
    const std::shared_ptr<CIContext>& ciContext() const { return ciContext_; }
    const std::shared_ptr<MQConnectedComponentBuffer>& connectedComponents() const { return speck_.components; }
    CIImageRef outputImageBeforePostEffects() const { return outputImageBeforePostEffects_; }
    void setOutputImageBeforePostEffects(CIImageRef v) { outputImageBeforePostEffects_ = std::move(v); }
    const std::shared_ptr<CIImageAccumulator>& flatBuffer() const { return flatBuffer_; }

private:
    MQLineoSettingsV1Ref lineoSettings_;
    std::atomic<double> filterScale_{0};
    lineogen::SpeckBuffers speck_;
    MarlquinPixelMapRef pixelMapOutput_;
    std::shared_ptr<CIContext> ciContext_;
    CIImageRef outputImageBeforePostEffects_;
    std::shared_ptr<CIImageAccumulator> flatBuffer_;
};
