#include "MQVideoLineoFilter027.h"

#include "MQLineoGenerationSteps.h"

#include "MarlquinCommonLibrary/Cross-Platform/Graphics/CoreImage/MQCIKernels.h"
#include "app/rendering/MQCIKernels.h"
#include "app/rendering/MQBundleResource.h"
#include "app/rendering/MQLineoKernels.h"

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

CIImageRef MQVideoLineoFilter027::processPipelineComposition(const CIImageRef& C) {
    const CGRect e0 = C->extent();
    const double W = e0.size.width, H = e0.size.height;
    CIImageRef masked = C;
    if (const CIImageRef mask = MQBundleImageNamed(kFadeMask)) {
        const CGSize ms = mask->extent().size;
        if (ms.width > 0 && ms.height > 0)
            masked = blend("CISourceInCompositing", C,
                           mask->imageByApplyingTransform(CGAffineTransformMakeScale(W / ms.width, H / ms.height)));
    }
    const CGRect e = masked->extent();
    const double side = std::max(e.size.width, e.size.height);
    const CGRect canvas = aspectRatio_ == kAspectRatioSquare ? CGRectMake(0, 0, side, side) : e;
    const CIImageRef moved = masked->imageByApplyingTransform(CGAffineTransformMakeTranslation(
        std::trunc((canvas.size.width - W) / 2), std::trunc((canvas.size.height - H) / 2)));
    return moved->imageByCompositingOverImage(CIImage::imageWithColor(CIColor(0.5, 0.5, 0.5, 1)))
        ->imageByCroppingToRect(canvas);
}

double MQVideoLineoFilter027::filterScaleFor(CGRect canvas) const {
    return currentLineoSettings_
               ? std::min(canvas.size.width, canvas.size.height) / currentLineoSettings_->filterBaseResolution()
               : 0;
}

CIImageRef MQVideoLineoFilter027::processPipelineLineoRender_LinesForImage(const CIImageRef& L, double scale) const {
    const MQLineoSettingsV2& st = *currentLineoSettings_;
    const double rl = st.highFreqBlurRadiusLower() * scale;
    const double ru = std::max(st.highFreqBlurRadiusUpper() * scale, 0.0);
    const CIImageRef lower = rl <= 0 ? L : K::blurImage(L, rl), upper = K::blurImage(L, ru);
    const double k = st.highFreqUnsharpMaskStrength();
    return MQLineoKernels::lineValue(lower, upper, k, -k,
                                     st.highFreqUnsharpMaskGain() * 0.00392156862745098 + 0.4980392156862745);
}

CIImageRef MQVideoLineoFilter027::processPipelineLineoRender_BlobsForImage(const CIImageRef& B, double scale) const {
    const MQLineoSettingsV2& st = *currentLineoSettings_;
    const CIImageRef upper = K::blurImage(B, std::trunc(st.lowFreqBlurRadiusUpper() * scale));
    const CIImageRef lower = K::blurImage(B, std::trunc(st.lowFreqBlurRadiusLower() * scale));
    return K::addWeighted(lower, upper, st.lowFreqUnsharpMaskStrength(),
                          st.lowFreqUnsharpMaskGain() - st.lowFreqUnsharpMaskStrength(), st.lowFreqMidValue());
}

CIImageRef MQVideoLineoFilter027::processPipelineLineoRender(const CIImageRef& C) {
    const MQLineoSettingsV2Ref keep = currentLineoSettings_;  // the frame's style, whatever the list does meanwhile
    const MQLineoSettingsV2& st = *keep;
    const int32_t mode = st.blobThresholdMode();
    const double w = st.weightedResultThreshold();
    // The composed image covers its canvas exactly, so its extent gives the scale.
    const double scale = filterScaleFor(C->extent());
    CIImageRef B = drawsFromColour(mode) ? C : maxComponent(C);
    CIImageRef L = K::grayscaleEnhanceLips(C);
    if (st.highFreqPreEnhanceMode() == kMQLineoPreEnhanceModeV2UnsharpMask)
        L = L->imageByApplyingFilter("CIUnsharpMask", {{kCIInputRadiusKey, st.noiseReductionPreEnhanceAlpha() * scale},
                                                       {kCIInputIntensityKey, st.noiseReductionPreEnhanceBeta()}});
    CIImageRef lines = processPipelineLineoRender_LinesForImage(L, scale);
    if (st.noiseReductionEnabled()) {
        lines = specks_.removeSpecks(lines, MQLineoDetailReduction::limit(st.noiseReductionFactorLt(), scale),
                                     MQLineoDetailReduction::limit(st.noiseReductionFactorDk(), scale));
        if (!lines) return nullptr;
        lines = MQLineoKernels::copyImageRtoGB(lines);
    }
    if (mode == kMQLineoBlobThresholdModeV2Spot1 || mode == kMQLineoBlobThresholdModeV2Spot2 ||
        mode == kMQLineoBlobThresholdModeV2Spot3)
        B = spotColor_->spot2RGB(lineo_steps::eraseLightColors(B, w));
    const CIImageRef Kb = processPipelineLineoRender_BlobsForImage(B, scale);
    const double alpha = st.blobThresholdModeAlpha(), beta = st.blobThresholdModeBeta(),
                 gamma = st.blobThresholdModeGamma(), delta = st.blobThresholdModeDelta();
    CIImageRef J;
    switch (mode) {
    case kMQLineoBlobThresholdModeV2Levels:
    case kMQLineoBlobThresholdModeV2SmoothLevels: {
        const CIImageRef d = MQLineoKernels::thresholdImageDkAndTransparent(Kb, w, 0.5);
        const CIImageRef q = mode == kMQLineoBlobThresholdModeV2Levels
                                 ? K::quantizeValueImage(d, delta)
                                 : ::MQCIKernels::quantizeValueImage(d, delta, 0.5);
        const CIImageRef s = K::scaleRange(q, (beta - alpha) * 2, alpha);
        J = multiplyOnto(s, fill(CIColor(gamma, gamma, gamma, 1), s));
        break;
    }
    case kMQLineoBlobThresholdModeV2ColorRGB: J = K::thresholdMultichannelImage(K::maxChannelColor(Kb), w); break;
    case kMQLineoBlobThresholdModeV2Spot1: J = spotColor_->RGB2Spot(K::minChannelSpotColor(Kb)); break;
    default: J = K::thresholdValueImage(Kb, w); break;
    }
    if (const CIImageRef paper = MQBundleImageNamed(kPaper)) J = overlay(tiled(paper), J);
    return mergeMultichannelLines(lines, J);
}

CIImageRef MQVideoLineoFilter027::processPipelineFinalComposite(const CIImageRef& R) {
    const CIColor paper = ciColorOf(UIColor::colorWithHue(0.125, 0, 0.975, 1));
    return multiplyOnto(R, CIImage::imageWithColor(paper)->imageByCroppingToRect(R->extent()));
}
