#include "MQVideoLineoFilter021.h"

#include "MQLineoLinesCI.h"
#include "MQVideoLineoFilter019.h"
#include "app/rendering/MQCIKernels.h"
#include "app/rendering/MQLineoKernels.h"

#include <CoreImage/CIKernelDefinition.h>

#include <algorithm>
#include <cmath>

using cik::Sample;
using cik::vec4;

namespace {

CIK_COLOR_KERNEL(MQVideoLineoFilter021_mergeMultichannelLines_withMultichannelBlobs, (Sample lines, Sample blobs), {
    const float a = lines.w;
    return vec4(std::min(1.0f, blobs.x + 2.0f * lines.x - 1.0f) * a,
                std::min(1.0f, blobs.y + 2.0f * lines.y - 1.0f) * a,
                std::min(1.0f, blobs.z + 2.0f * lines.z - 1.0f) * a, a);
})

}  // namespace

std::shared_ptr<MQVideoLineoFilter021> MQVideoLineoFilter021::initWithSettingsFile(const std::string& name) {
    return std::make_shared<MQVideoLineoFilter021>(MQLineoSettingsV1::initWithSettingsFile(name));
}

MQVideoLineoFilter021::MQVideoLineoFilter021(MQLineoSettingsV1Ref settings)
    : lineoSettings_(settings ? std::move(settings) : MQLineoSettingsV1::make()),
      ciContext_(CIContext::contextWithOptions({})) {}

CIImageRef MQVideoLineoFilter021::maskInRange(const CIImageRef& image, double lower, double upper, double value) {
    return MQLineoKernels::maskInRange(image, lower, upper, value);
}
CIImageRef MQVideoLineoFilter021::mergeMultichannelLines(const CIImageRef& lines, const CIImageRef& blobs) {
    if (!lines || !blobs) return nullptr;
    return MQVideoLineoFilter021_mergeMultichannelLines_withMultichannelBlobs(lines, blobs);
}
CIImageRef MQVideoLineoFilter021::thresholdImageDk(const CIImageRef& image, double t, double m) {
    return MQVideoLineoFilter019::thresholdImageDk(image, t, m);
}
CIImageRef MQVideoLineoFilter021::thresholdImageDkAndTransparent(const CIImageRef& image, double t, double m) {
    return MQVideoLineoFilter019::thresholdImageDkAndTransparent(image, t, m);
}
CIImageRef MQVideoLineoFilter021::copyImageRtoGB(const CIImageRef& image) {
    return MQVideoLineoFilter019::copyImageRtoGB(image);
}

CGRect MQVideoLineoFilter021::canvasRect(CGRect frame) const {
    switch (aspectRatio_.load()) {
    case kAspectRatioSquare: return CGRectMake(0, 0, squareSide(), squareSide());
    case kAspectRatioLandscape4x3: return CGRectMake(0, 0, 640, 480);
    default: return frame;
    }
}

CGPoint MQVideoLineoFilter021::compositionOffset(CGRect frame) const {
    const CGRect c = canvasRect(frame);
    return CGPointMake(std::trunc((c.size.width - frame.size.width) * 0.5),
                       std::trunc((c.size.height - frame.size.height) * 0.5));
}

CIImageRef MQVideoLineoFilter021::processPipelineComposition(const CIImageRef& frame) {
    if (!frame || frame->isEmpty() || frame->isInfinite()) return nullptr;
    const CGRect e = frame->extent();
    const CGRect canvas = canvasRect(e);
    const CGPoint d = compositionOffset(e);
    filterScale_ = std::min(canvas.size.width, canvas.size.height) / lineoSettings_->filterBaseResolution();
    return lineogen::moved(frame, d.x, d.y)
        ->imageByCompositingOverImage(CIImage::imageWithColor(CIColor(0.5, 0.5, 0.5, 1)))
        ->imageByCroppingToRect(canvas);
}

CIImageRef MQVideoLineoFilter021::processPipelineLineoRender_LinesForImage(const CIImageRef& grey) {
    return MQLineoLinesCI::linePass(grey, *lineoSettings_, filterScale_);
}

CIImageRef MQVideoLineoFilter021::processPipelineLineoRender_BlobsForImage(const CIImageRef& image) {
    return MQVideoLineoFilter019::blobPass(image, *lineoSettings_, filterScale_);
}

CIImageRef MQVideoLineoFilter021::processPipelineLineoRender(const CIImageRef& C) {
    return MQVideoLineoFilter019::lineArt(C, *lineoSettings_, filterScale_, *ciContext_, speck_, true);
}

CIImageRef MQVideoLineoFilter021::processPipelineFinalComposite(const CIImageRef& drawing) {
    const double g = lineogen::kPaperGrey;
    return lineogen::tint(drawing, CIColor(g, g, g, 1));
}

CIImageRef MQVideoLineoFilter021::processCIImage(const CIImageRef& image) {
    const CIImageRef render = processPipelineLineoRender(processPipelineComposition(image));
    outputImageBeforePostEffects_ = render ? processPipelineFinalComposite(render) : nullptr;
    return outputImageBeforePostEffects_;
}
