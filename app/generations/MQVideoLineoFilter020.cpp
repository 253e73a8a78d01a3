#include "MQVideoLineoFilter020.h"

#include "app/rendering/MQImageOperations.h"
#include "app/rendering/MQCIKernels.h"

#include <cmath>

std::shared_ptr<MQVideoLineoFilter020> MQVideoLineoFilter020::initWithSettingsFile(const std::string& name) {
    return std::make_shared<MQVideoLineoFilter020>(MQLineoSettingsV1::initWithSettingsFile(name));
}

MQVideoLineoFilter020::MQVideoLineoFilter020(MQLineoSettingsV1Ref settings)
    : lineoSettings_(settings ? std::move(settings) : MQLineoSettingsV1::make()),
      ciContext_(CIContext::contextWithOptions({})) {}

CGPoint MQVideoLineoFilter020::compositionOffset(CGSize frame) {
    return CGPointMake(std::trunc(kCanvasSide * 0.5 - frame.width * 0.5),
                       std::trunc(kCanvasSide * 0.5 - frame.height * 0.5));
}

MQLineoComposition MQVideoLineoFilter020::processPipelineComposition(const CIImageRef& frame) const {
    if (!frame || frame->isEmpty() || frame->isInfinite()) return {nullptr, nullptr, filterScale()};
    const CIImageRef atOrigin = imageops::moveToOrigin(frame);
    const CGPoint d = compositionOffset(atOrigin->extent().size);
    const CIImageRef placed = lineogen::moved(atOrigin, d.x, d.y);
    return {placed->imageByCompositingOverImage(CIImage::imageWithColor(CIColor(1, 1, 1, 1)))
                ->imageByCroppingToRect(CGRectMake(0, 0, kCanvasSide, kCanvasSide)),
            nullptr, filterScale()};
}

CIImageRef MQVideoLineoFilter020::processPipelineLineoRender_LinesForImage(const CIImageRef& grey) const {
    return lineogen::v1::linePass(grey, *lineoSettings_, filterScale());
}

CIImageRef MQVideoLineoFilter020::processPipelineLineoRender_BlobsForImage(const CIImageRef& image) const {
    return lineogen::v1::blobPass(image, *lineoSettings_, filterScale());
}

CIImageRef MQVideoLineoFilter020::processPipelineLineoRender(const MQLineoComposition& composition) {
    return lineogen::v1::lineArt(composition.picture, *lineoSettings_, composition.filterScale, *ciContext_, speck_,
                                 false);
}

CIImageRef MQVideoLineoFilter020::processPipelineFinalComposite(const CIImageRef& drawing) {
    return lineogen::onPaperGrey(drawing);
}

CIImageRef MQVideoLineoFilter020::processCIImage(const CIImageRef& image) {
    outputImageBeforePostEffects_ = processPipelineLineoRender(processPipelineComposition(image));
    return outputImageBeforePostEffects_ ? processPipelineFinalComposite(outputImageBeforePostEffects_) : nullptr;
}
