// The line half of the render: the line source, the difference of two small
// blurs that finds dark and light strokes, the removal of small components (on the
// CPU, or on the GPU when MQLineoGlobals says so) and the accent marks.
#include "MQLineoStages.h"

#include "MQBundleResource.h"
#include "MQCIKernels.h"
#include "MQConnectedComponentBuffer.h"
#include "MQGPUConnectedComponentRemovalApp.h"
#include "MQLineoGlobals.h"
#include "MQLineoKernels.h"
#include "MQLineoTexturePlacement.h"

#include <CoreImage/CIContext.h>
#include <CoreImage/CIFilter.h>

#include <cmath>

namespace {
using K = app::MQCIKernels;
}  // namespace

CIImageRef MQLineoStages::lineSource(const CIImageRef& source, const MQLineoSettingsV3& st, double filterScale) {
    CIImageRef L = K::grayscaleEnhanceLips(source);
    const CGRect SE = source->extent();
    bool plainGrey = true;  // L is the grey of S as it stands
    if (st.linesAddBlobbyTexture()) {
        if (!noise_ || noiseName_ != st.linesAddBlobbyTextureName()) {
            noiseName_ = st.linesAddBlobbyTextureName();
            noise_ = MQBundleImageNamed(noiseName_);
        }
        const CGAffineTransform placement =
            MQLineoTexturePlacement::lines().advance(st.linesAddBlobbyTextureCycle(), st.linesAddBlobbyTextureScale(),
                                                     std::trunc(SE.size.width), std::trunc(SE.size.height));
        if (noise_) {
            CIImageRef moved =
                noise_->imageByApplyingFilter("CIAffineTile", {{kCIInputTransformKey, CGAffineTransformIdentity}})
                    ->imageByApplyingFilter("CIAffineTransform", {{kCIInputTransformKey, placement}});
            // The texture laid over the grey in the grey's own pass: with a grey texture the
            // result is grey again, and the sharpening below keeps it one plane.
            L = MQLineoKernels::texturedLipsGrey(source, moved)->imageByCroppingToRect(SE);
            plainGrey = false;
        }
    }
    const int32_t pre = st.highFreqPreEnhanceMode();
    if (pre == kMQLineoPreEnhanceModeUnsharpMask || pre == kMQLineoPreEnhanceModeUnsharpMaskManual) {
        const double radius = st.noiseReductionPreEnhanceAlpha() * filterScale, k = st.noiseReductionPreEnhanceBeta();
        // The line source is sharpened as its blur is written, one grey plane in and one out
        // where it is grey (a textured one is unless its texture has colour), with the
        // operations of the two kernels it stands for (clamped, as theirs is).
        if (auto sharpened = CIFilter::filterWithName(kWMSharpenedFilterName)) {
            sharpened->setValue(L, kCIInputImageKey);
            sharpened->setValue(radius, kCIInputRadiusKey);
            sharpened->setValue(k, kCIInputIntensityKey);
            if (auto out = sharpened->outputImage()) return out;
        }
        if (plainGrey) return MQLineoKernels::unsharpLipsGrey(source, K::blurImage(L, radius), k);
        L = K::unsharpMaskWithSource(L, K::blurImage(L, radius), k);
    }
    return L;
}

MQLineoLines MQLineoStages::lines(const CIImageRef& L, const MQLineoSettingsV3& st,
                                  const MQLineoFrameControls& controls, double filterScale) {
    const CGSize size = L->extent().size;
    const double fs = filterScale;
    double rL = st.highFreqBlurRadiusLower() * fs;
    const double r0 = st.highFreqBlurRadiusUpper() * fs;
    double rU = std::max(r0, 0.75);
    // An upper radius of 0 leaves the minimum radius with no scale-up to measure.
    double adjust = r0 > 0 ? rU / r0 : 1.0;
    const double captureHeight = MQLineoGlobals::CaptureBufferSize().height;
    if (captureHeight > 0) adjust *= std::max(std::sqrt(std::min(size.width, size.height) / captureHeight), 1.0);
    const double k = 1 + 0.5 * controls.lowLight;
    adjust *= k;
    const double lw = controls.lineWeight;
    if (controls.usePostEnhancement && lw != 0) {
        const double u = lw > 0 ? 1 + lw : 1 + 0.25 * lw;
        adjust *= u;
        rU *= u;
        rL *= u;
    }
    MQLineoLines out;
    out.detailScaleAdjust = adjust;
    out.lowerRadius = rL;
    out.upperRadius = rU;
    out.source = L;
    out.lowerBlur = rL > 0 ? K::blurImage(L, rL) : L;
    out.upperBlur = K::blurImage(L, rU);
    const double s = st.highFreqUnsharpMaskStrength(), g = st.highFreqUnsharpMaskGain();
    out.lowerWeight = s * k;
    out.upperWeight = g - s * k;
    out.value = MQLineoKernels::lineValue(out.lowerBlur, out.upperBlur, out.lowerWeight, out.upperWeight, 0.5);
    return out;
}

CIImageRef MQLineoStages::linesInFrame(const MQLineoLines& lines, const CGRect& frame, const CIImageRef& fadeMask) {
    const CIColor noLine(0.5, 0.5, 0.5, 1);
    if (CGRectEqualToRect(lines.value->extent(), frame) && CGRectContainsRect(fadeMask->extent(), frame)) {
        // The fade mask's rect leaves the lines whole: both blurs, the value and its ground made
        // together (a grey source is read once and the value written as the lower blur is).
        if (auto together = CIFilter::filterWithName(kWMGaussianLinesFilterName)) {
            together->setValue(lines.source, kCIInputImageKey);
            together->setValue(std::max(lines.lowerRadius, 0.0), "inputLowerRadius");
            together->setValue(lines.upperRadius, "inputUpperRadius");
            together->setValue(lines.lowerWeight, "inputLowerWeight");
            together->setValue(lines.upperWeight, "inputUpperWeight");
            together->setValue(0.5, "inputBias");
            together->setValue(noLine, "inputGroundColor");
            if (auto value = together->outputImage()) return value;
        }
        return MQLineoKernels::lineValueOnGround(lines.lowerBlur, lines.upperBlur, lines.lowerWeight, lines.upperWeight,
                                                 0.5, noLine);
    }
    return lines.value->imageByCroppingToRect(fadeMask->extent())
        ->imageByApplyingFilter(
            "CISourceAtopCompositing",
            {{kCIInputBackgroundImageKey, CIImage::imageWithColor(noLine)->imageByCroppingToRect(frame)}});
}

CIImageRef MQLineoStages::removeSpecks(const CIImageRef& N, const CGRect& SE, const MQLineoSettingsV3& st,
                                       const MQLineoFrameControls& controls, double filterScale,
                                       double detailScaleAdjust) {
    double df = 1;
    const double d = controls.detail;
    if (controls.usePostEnhancement && d != 0) df = d > 0 ? 1 - 0.25 * d : 1 - 0.5 * d;
    auto limit = [&](double factor) {
        const float q = float(factor * df * filterScale * detailScaleAdjust);
        return int64_t(MQLineoGlobals::DetailReductionScaleFactor() * double(q * q));
    };
    const int64_t nLt = limit(st.noiseReductionFactorLt()), nDk = limit(st.noiseReductionFactorDk());
    if (MQLineoGlobals::UseGPUDetailReduction())
        return app::MQGPUConnectedComponentRemoval::removeDetail(N, long(nDk), long(nLt));

    const CGRect NE = N->extent();
    const int64_t bw = int64_t(std::ceil(SE.size.width / 16)) * 16, bh = int64_t(SE.size.height);
    if (bw <= 0 || bh <= 0 || NE.size.width > double(bw) || NE.size.height > double(bh)) return nullptr;
    auto& buffer = pixelMap_[size_t(currentPixelMapIndex_)];
    // A buffer still read by an earlier frame's image (held by a caller) is left to it. Each
    // of the two buffers is checked against its own size: they alternate, so one may still
    // be of an earlier frame size while the other already has the new one.
    if (!buffer || buffer.use_count() > 1 || buffer->size() != size_t(bw * bh))
        buffer = std::make_shared<std::vector<uint8_t>>(size_t(bw * bh));
    workBufferSize_ = {double(bw), double(bh)};
    // The pass covers the frame's own columns; the rows' padding (up to the width rounded up
    // to 16) is no part of the picture, and a speck touching the right edge joined to it would
    // never count as small.
    const int64_t fw = int64_t(NE.size.width), fh = int64_t(NE.size.height);
    if (!connectedComponents_ || connectedComponents_->width() != fw || connectedComponents_->height() != fh ||
        connectedComponents_->widthStep() != bw)
        connectedComponents_ = MQConnectedComponentBuffer::make(fw, fh, bw);
    ciContext_->render(N, buffer->data(), ptrdiff_t(bw), NE, kCIFormatR8);
    connectedComponents_->removeSmallComponentsInZeroCrossingImageInPlaceLtDk(buffer->data(), buffer->data(), nLt, nDk);
    CIImageRef out = CIImage::imageWithBitmapDataNoCopy(buffer->data(), size_t(bw), NE.size, kCIFormatR8,
                                                        std::shared_ptr<const void>(buffer, buffer->data()));
    currentPixelMapIndex_ = 1 - currentPixelMapIndex_;
    if (!out) return nullptr;
    return out->imageByApplyingTransform(CGAffineTransformMakeTranslation(SE.origin.x, SE.origin.y));
}

CIImageRef MQLineoStages::accents(const CIImageRef& B, const CIImageRef& T, const MQLineoSettingsV3& st,
                                  double filterScale, const CIImageRef& toneLowerBlur) {
    if (!st.accentMarks()) return T;
    const double r = st.accentMarksRadiusLower() > 0 ? st.accentMarksRadiusLower() : st.noiseReductionPreEnhanceAlpha();
    const CIImageRef lower = K::blurImage(B, r * filterScale);
    const CIImageRef upper =
        st.accentMarksRadiusUpper() > 0 ? K::blurImage(B, st.accentMarksRadiusUpper() * filterScale) : toneLowerBlur;
    const double a = st.accentMarksStrength(), b = st.accentMarksGain() - st.accentMarksStrength(),
                 g = st.lowFreqMidValue();
    // Accent values under every line pixel: made and merged in one pass.
    if (CGRectContainsRect(lower->extent(), T->extent()))
        return MQLineoKernels::mergeLineValue(T, lower, upper, a, b, g);
    return MQLineoKernels::mergeMultichannelLines(T, MQLineoKernels::lineValue(lower, upper, a, b, g));
}
