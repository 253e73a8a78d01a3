/*
 * Turns line and blob images into cleaned lines, tone layers and a tinted or textured picture.
 * Blobs go through levelTones or colorTones, a drawing through onPaperGrey, and tones through
 * onPaperTexture, which fetches the paper for overlayPaper. The speck buffers belong to the
 * caller; the one thing kept here between calls is the scratch matrix of shrinkArea.
 */
#include "MQLineoGenerationStages.h"

#include "app/rendering/MQSpeckPass.h"
#include "app/rendering/MQImageOperations.h"
#include "app/rendering/MQBundleResource.h"
#include "app/rendering/MQCIKernels.h"
#include "app/rendering/MQLineoKernels.h"

#include <CoreImage/CIFilter.h>

#include <opencv2/core.hpp>
#include <opencv2/core/core_c.h>
#include <opencv2/imgproc.hpp>

#include <cmath>

namespace lineogen {

void shrinkArea(const IplImage* src, IplImage* dst) {
    const cv::Mat from = cv::cvarrToMat(src);
    // This header shares dst's pixels. dst must have src's depth and channels, or resize would
    // allocate new memory for `to` and leave dst unwritten.
    cv::Mat to = cv::cvarrToMat(dst);
    // 1920 × 1080 to 640 × 360 passes through 960 × 540; to 1000 × 500 it shrinks in one step, as
    // half the width would already be too small.
    const bool halve = from.cols % 2 == 0 && from.rows % 2 == 0 && from.cols >= 2 * to.cols && from.rows >= 2 * to.rows;
    if (!halve) {
        cv::resize(from, to, to.size(), 0, 0, cv::INTER_AREA);
        return;
    }
    // Reused by later calls on the same thread, while other threads have their own.
    thread_local cv::Mat half;
    cv::resize(from, half, cv::Size(from.cols / 2, from.rows / 2), 0, 0, cv::INTER_AREA);
    cv::resize(half, to, to.size(), 0, 0, cv::INTER_AREA);
}

CIImageRef removeSpecks(MQLineoDetailReduction& specks, const CIImageRef& lines, double factorLt, double factorDk,
                        double scale) {
    const CIImageRef cleaned =
        specks.removeSpecks(lines, speck::minimumArea(factorLt, scale), speck::minimumArea(factorDk, scale));
    return cleaned ? MQLineoKernels::copyImageRtoGB(cleaned) : nullptr;
}

CIImageRef levelTones(const CIImageRef& blobs, double threshold, double levels, bool contrastingEdges, double alpha,
                      double beta, double gamma) {
    if (!blobs) return nullptr;
    const CIImageRef t1 = MQLineoKernels::thresholdImageDkAndTransparent(blobs, threshold, 0.5);
    const CIImageRef t2 = contrastingEdges ? ::MQCIKernels::quantizeValueImage(t1, levels, 0.5)
                                           : app::MQCIKernels::quantizeValueImage(t1, levels);
    // With alpha 0.2 and beta 0.6 the factor is 0.8 and the offset 0.2: tone 0 becomes 0.2, and
    // 0.5, the value at the threshold, becomes 0.6.
    const CIImageRef t3 = app::MQCIKernels::scaleRange(t2, 2 * (beta - alpha), alpha);
    return tint(t3, CIColor(gamma, gamma, gamma, 1));
}

CIImageRef colorTones(const CIImageRef& blobs, double threshold) {
    if (!blobs) return nullptr;
    return app::MQCIKernels::thresholdMultichannelImage(app::MQCIKernels::maxChannelColor(blobs), threshold);
}

CIImageRef constant(const CIColor& color, CGRect extent) {
    return CIImage::imageWithColor(color)->imageByCroppingToRect(extent);
}

CIImageRef tint(const CIImageRef& image, const CIColor& color) {
    if (!image) return nullptr;
    return image->imageByApplyingFilter("CIMultiplyBlendMode",
                                        {{kCIInputBackgroundImageKey, constant(color, image->extent())}});
}

CIImageRef onPaperGrey(const CIImageRef& drawing) {
    return tint(drawing, CIColor(kPaperGrey, kPaperGrey, kPaperGrey, 1));
}

CIImageRef overlayPaper(const CIImageRef& tones, const CIImageRef& paper) {
    if (!tones || !paper) return tones;
    const CIImageRef tiled = paper->imageByApplyingFilter("CIAffineTile", {});
    if (!tiled) return tones;
    // Overlay multiplies or screens according to the background, so the tones must be the
    // background. The tiled paper has no bounds, hence the crop that follows.
    const CIImageRef out = tiled->imageByApplyingFilter("CIOverlayBlendMode", {{kCIInputBackgroundImageKey, tones}});
    return out ? out->imageByCroppingToRect(tones->extent()) : tones;
}

CIImageRef moved(const CIImageRef& image, double dx, double dy) {
    if (!image || (dx == 0 && dy == 0)) return image;
    return imageops::translate(image, dx, dy);
}

CIImageRef placedAt(const CIImageRef& image, CGPoint origin) {
    if (!image) return nullptr;
    const CGRect e = image->extent();
    return moved(image, origin.x - e.origin.x, origin.y - e.origin.y);
}

CIImageRef onPaperTexture(const CIImageRef& tones) {
    return overlayPaper(tones, MQBundleImageNamed(kPaperTextureName));
}

}  // namespace lineogen
