#include "MQVideoLineoFilter019.h"

#include "app/rendering/MQCIKernels.h"

#include <cmath>

std::shared_ptr<MQVideoLineoFilter019> MQVideoLineoFilter019::initWithSettingsFile(const std::string& name) {
    return std::make_shared<MQVideoLineoFilter019>(MQLineoSettingsV1::initWithSettingsFile(name));
}

MQVideoLineoFilter019::MQVideoLineoFilter019(MQLineoSettingsV1Ref settings)
    : lineoSettings_(settings ? std::move(settings) : MQLineoSettingsV1::make()),
      ciContext_(CIContext::contextWithOptions({})) {}

CIImageRef MQVideoLineoFilter019::processLinesForImage(const CIImageRef& grey, double scale) const {
    return lineogen::v1::linePass(grey, *lineoSettings_, scale);
}

CIImageRef MQVideoLineoFilter019::processBlobsForImage(const CIImageRef& image, double scale) const {
    return lineogen::v1::blobPass(image, *lineoSettings_, scale);
}

double MQVideoLineoFilter019::filterScaleFor(CGRect frame) const {
    return double(float(frame.size.height)) / lineoSettings_->filterBaseResolution();
}

CIImageRef MQVideoLineoFilter019::processCIImage(const CIImageRef& input) {
    if (!input || input->isEmpty() || input->isInfinite()) return nullptr;
    const MQLineoSettingsV1& s = *lineoSettings_;
    const CIImageRef drawing =
        lineogen::v1::lineArt(input, s, filterScaleFor(input->extent()), *ciContext_, speck_, false);
    if (!drawing) return nullptr;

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
