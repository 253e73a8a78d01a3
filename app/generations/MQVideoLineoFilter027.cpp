#include "MQVideoLineoFilter027.h"

#include "app/rendering/MQLineoImageSteps.h"

#include "MarlquinCommonLibrary/Cross-Platform/Graphics/CoreImage/MQCIKernels.h"
#include "app/rendering/MQCIKernels.h"
#include "app/rendering/MQBundleResource.h"
#include "app/rendering/MQLineoKernels.h"
#include "app/rendering/MQSpeckPass.h"

#include <CoreImage/CIFilter.h>
#include <CoreImage/CIKernelDefinition.h>

#include <algorithm>
#include <cmath>

using K = app::MQCIKernels;
using namespace lineo_steps;

namespace {

using cik::Sample;
using cik::vec4;

const char* const kFadeMask = "Textures/Fade-Lines-Mask-02.png";
const char* const kPaper = "Textures/Copic Cool Gray C5 on Strathmore Marker Paper@1200dpi TILE v01@25%.png";

CIK_COLOR_KERNEL(lineo027MergeLines, (Sample s, Sample t), {
    const float r = std::min(1.f, t.x + 2 * s.x - 1), g = std::min(1.f, t.y + 2 * s.y - 1),
                b = std::min(1.f, t.z + 2 * s.z - 1);
    return vec4(r * s.w, g * s.w, b * s.w, s.w);
})

bool drawsFromColour(int32_t mode) {
    return mode == kMQLineoBlobThresholdModeV2ColorRGB || mode == kMQLineoBlobThresholdModeV2Spot1 ||
           mode == kMQLineoBlobThresholdModeV2Spot2 || mode == kMQLineoBlobThresholdModeV2Spot3;
}

}  // namespace

MQVideoLineoFilter027::MQVideoLineoFilter027() : spotColor_(std::make_unique<MQLineoSpotColorCV03>()) {}
MQVideoLineoFilter027::~MQVideoLineoFilter027() = default;

CIImageRef MQVideoLineoFilter027::mergeMultichannelLines(const CIImageRef& lines, const CIImageRef& blobs) {
    return lineo027MergeLines(lines, blobs);
}

// ---- frames and styles -------------------------------------------------------------------

IplImage* MQVideoLineoFilter027::processCVImage(IplImage* image) {
    if (!currentLineoSettings_ && !filterSettings_.empty()) selectFilterIndex(0);
    return image;
}

CIImageRef MQVideoLineoFilter027::processCIImage(const CIImageRef& image) {
    if (!currentLineoSettings_ || !image) return image;
    const CIImageRef drawing = processPipelineLineoRender(processPipelineComposition(image));
    outputImageBeforePostEffects_ = drawing ? processPipelineFinalComposite(drawing) : nullptr;
    return outputImageBeforePostEffects_;
}

void MQVideoLineoFilter027::selectFilterIndex(int64_t index) {
    if (filterSettings_.empty()) return;
    const uint64_t last = filterSettings_.size() - 1;
    filterCounter_ = int64_t(std::min(uint64_t(index), last));
    currentLineoSettings_ = filterSettings_[size_t(filterCounter_)];
}

void MQVideoLineoFilter027::incrementFilter() {
    if (filterSettings_.empty()) return;
    selectFilterIndex(int64_t(uint64_t((filterCounter_ + 1) % 1000) % filterSettings_.size()));
}

void MQVideoLineoFilter027::decrementFilter() {
    if (filterSettings_.empty()) return;
    const uint64_t count = filterSettings_.size();
    selectFilterIndex(int64_t(((count + uint64_t(filterCounter_) - 1) % 1000) % count));
}

// ---- the steps ---------------------------------------------------------------------------

CIImageRef MQVideoLineoFilter027::processPipelineComposition(const CIImageRef& frame) {
    const CGRect e0 = frame->extent();
    const double width = e0.size.width, height = e0.size.height;
    CIImageRef masked = frame;
    if (const CIImageRef mask = MQBundleImageNamed(kFadeMask)) {
        const CGSize maskSize = mask->extent().size;
        if (maskSize.width > 0 && maskSize.height > 0)
            masked = blend("CISourceInCompositing", frame,
                           mask->imageByApplyingTransform(
                               CGAffineTransformMakeScale(width / maskSize.width, height / maskSize.height)));
    }
    const CGRect e = masked->extent();
    const double side = std::max(e.size.width, e.size.height);
    const CGRect canvas = aspectRatio_ == kAspectRatioSquare ? CGRectMake(0, 0, side, side) : e;
    const CIImageRef moved = masked->imageByApplyingTransform(CGAffineTransformMakeTranslation(
        std::trunc((canvas.size.width - width) / 2), std::trunc((canvas.size.height - height) / 2)));
    return moved->imageByCompositingOverImage(CIImage::imageWithColor(CIColor(0.5, 0.5, 0.5, 1)))
        ->imageByCroppingToRect(canvas);
}

double MQVideoLineoFilter027::filterScaleFor(CGRect canvas) const {
    return currentLineoSettings_
               ? std::min(canvas.size.width, canvas.size.height) / currentLineoSettings_->filterBaseResolution()
               : 0;
}

CIImageRef MQVideoLineoFilter027::processPipelineLineoRender_LinesForImage(const CIImageRef& lineSource,
                                                                           double scale) const {
    const MQLineoSettingsV2& st = *currentLineoSettings_;
    const double rl = st.highFreqBlurRadiusLower() * scale;
    const double ru = std::max(st.highFreqBlurRadiusUpper() * scale, 0.0);
    const CIImageRef lower = rl <= 0 ? lineSource : K::blurImage(lineSource, rl), upper = K::blurImage(lineSource, ru);
    const double k = st.highFreqUnsharpMaskStrength();
    return MQLineoKernels::lineValue(lower, upper, k, -k,
                                     st.highFreqUnsharpMaskGain() * 0.00392156862745098 + 0.4980392156862745);
}

CIImageRef MQVideoLineoFilter027::processPipelineLineoRender_BlobsForImage(const CIImageRef& blobSource,
                                                                           double scale) const {
    const MQLineoSettingsV2& st = *currentLineoSettings_;
    const CIImageRef upper = K::blurImage(blobSource, std::trunc(st.lowFreqBlurRadiusUpper() * scale));
    const CIImageRef lower = K::blurImage(blobSource, std::trunc(st.lowFreqBlurRadiusLower() * scale));
    return K::addWeighted(lower, upper, st.lowFreqUnsharpMaskStrength(),
                          st.lowFreqUnsharpMaskGain() - st.lowFreqUnsharpMaskStrength(), st.lowFreqMidValue());
}

CIImageRef MQVideoLineoFilter027::processPipelineLineoRender(const CIImageRef& composed) {
    const MQLineoSettingsV2Ref keep = currentLineoSettings_;  // the frame's style, whatever the list does meanwhile
    const MQLineoSettingsV2& st = *keep;
    const int32_t mode = st.blobThresholdMode();
    const double threshold = st.weightedResultThreshold();
    // The composed image covers its canvas exactly, so its extent gives the scale.
    const double scale = filterScaleFor(composed->extent());
    CIImageRef blobSource = drawsFromColour(mode) ? composed : maxComponent(composed);
    CIImageRef lineSource = K::grayscaleEnhanceLips(composed);
    if (st.highFreqPreEnhanceMode() == kMQLineoPreEnhanceModeV2UnsharpMask)
        lineSource = lineSource->imageByApplyingFilter("CIUnsharpMask",
                                                       {{kCIInputRadiusKey, st.noiseReductionPreEnhanceAlpha() * scale},
                                                        {kCIInputIntensityKey, st.noiseReductionPreEnhanceBeta()}});
    CIImageRef lines = processPipelineLineoRender_LinesForImage(lineSource, scale);
    if (st.noiseReductionEnabled()) {
        lines = specks_.removeSpecks(lines, speck::minimumArea(st.noiseReductionFactorLt(), scale),
                                     speck::minimumArea(st.noiseReductionFactorDk(), scale));
        if (!lines) return nullptr;
        lines = MQLineoKernels::copyImageRtoGB(lines);
    }
    if (mode == kMQLineoBlobThresholdModeV2Spot1 || mode == kMQLineoBlobThresholdModeV2Spot2 ||
        mode == kMQLineoBlobThresholdModeV2Spot3)
        blobSource = spotColor_->spot2RGB(lineo_steps::eraseLightColors(blobSource, threshold));
    const CIImageRef blobs = processPipelineLineoRender_BlobsForImage(blobSource, scale);
    const double alpha = st.blobThresholdModeAlpha(), beta = st.blobThresholdModeBeta(),
                 gamma = st.blobThresholdModeGamma(), delta = st.blobThresholdModeDelta();
    CIImageRef toneLayer;
    switch (mode) {
    case kMQLineoBlobThresholdModeV2Levels:
    case kMQLineoBlobThresholdModeV2SmoothLevels: {
        const CIImageRef darkened = MQLineoKernels::thresholdImageDkAndTransparent(blobs, threshold, 0.5);
        const CIImageRef quantized = mode == kMQLineoBlobThresholdModeV2Levels
                                         ? K::quantizeValueImage(darkened, delta)
                                         : ::MQCIKernels::quantizeValueImage(darkened, delta, 0.5);
        const CIImageRef ranged = K::scaleRange(quantized, (beta - alpha) * 2, alpha);
        toneLayer = multiplyOnto(ranged, fill(CIColor(gamma, gamma, gamma, 1), ranged));
        break;
    }
    case kMQLineoBlobThresholdModeV2ColorRGB:
        toneLayer = K::thresholdMultichannelImage(K::maxChannelColor(blobs), threshold);
        break;
    case kMQLineoBlobThresholdModeV2Spot1: toneLayer = spotColor_->RGB2Spot(K::minChannelSpotColor(blobs)); break;
    default: toneLayer = K::thresholdValueImage(blobs, threshold); break;
    }
    if (const CIImageRef paper = MQBundleImageNamed(kPaper)) toneLayer = overlay(tiled(paper), toneLayer);
    return mergeMultichannelLines(lines, toneLayer);
}

CIImageRef MQVideoLineoFilter027::processPipelineFinalComposite(const CIImageRef& drawing) {
    const CIColor paper = ciColorOf(UIColor::colorWithHue(0.125, 0, 0.975, 1));
    return multiplyOnto(drawing, CIImage::imageWithColor(paper)->imageByCroppingToRect(drawing->extent()));
}
