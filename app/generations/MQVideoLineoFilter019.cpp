/*
 * Renders each frame at its own size: the height sets one scale, shared by the line source, line
 * pass, speck cleaning and blob pass. The merged drawing goes through an accumulator kept between
 * calls, and that result is stored before tint and enlargement. An early null return leaves the
 * previously stored image in place.
 */
#include "MQVideoLineoFilter019.h"

#include "app/rendering/MQCIKernels.h"

#include <cmath>

CIImageRef MQVideoLineoFilter019::processLinesForImage(const CIImageRef& grey, double scale) const {
    return lineogen::v1::linePass(grey, *lineoSettings(), scale);
}

CIImageRef MQVideoLineoFilter019::processBlobsForImage(const CIImageRef& image, double scale) const {
    return lineogen::v1::blobPass(image, *lineoSettings(), scale);
}

// Width plays no part: a height of 960 over a base resolution of 480 gives 2.0.
double MQVideoLineoFilter019::filterScaleFor(CGRect frame) const {
    return double(float(frame.size.height)) / lineoSettings()->filterBaseResolution();
}

CIImageRef MQVideoLineoFilter019::processCIImage(const CIImageRef& input) {
    if (!input || input->isEmpty() || input->isInfinite()) return nullptr;
    const MQLineoSettingsV1& s = *lineoSettings();
    const double scale = filterScaleFor(input->extent());
    const CIImageRef lines =
        cleanLines(processLinesForImage(lineogen::v1::lineSource(input, s, scale, true), scale), scale);
    if (!lines) return nullptr;
    const CIImageRef drawing =
        lineogen::v1::drawing(lines, processBlobsForImage(lineogen::v1::blobSource(input, s), scale), s, false);
    if (!drawing) return nullptr;

    // Comparing the whole extent, origin included, lets frames of unchanged geometry reuse one
    // accumulator.
    const CGRect de = drawing->extent();
    if (!flatBuffer_ || !CGRectEqualToRect(flatBuffer_->extent(), de))
        flatBuffer_ = CIImageAccumulator::imageAccumulatorWithExtent(de, kCIFormatBGRA8);
    if (!flatBuffer_) return nullptr;
    flatBuffer_->setImage(drawing);
    outputImageBeforePostEffects_ = flatBuffer_->image();

    CIImageRef out = lineogen::tint(outputImageBeforePostEffects_, paperTint());
    if (s.weightedResultUpscale()) out = app::MQCIKernels::upscaleValueEPX2x(out);
    if (s.weightedResultAntiAlias()) out = app::MQCIKernels::antiAliasValueEPX2xLighten(out);
    return out;
}
