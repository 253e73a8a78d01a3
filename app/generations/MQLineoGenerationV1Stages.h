#pragma once
// The version-1 line art that generations 019 to 025 share, at a filter scale:
// the grey pre-enhancement, the line and blob passes, the speck pass, the tone
// modes and the merges. Each step is a function of its images, the style and
// the scale and returns a new image (nullptr when an input is missing); a
// filter runs them from its own steps and keeps only what differs.

#include "MQLineoGenerationStages.h"
#include "app/rendering/MQLineoSettingsV1.h"

namespace lineogen::v1 {

/// The kernel methods generations 019 and 020 carry under their own names: the opaque
/// merges and the strict opaque band mask, the thresholds, the grey copy and the clamp.
struct Kernels {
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
    /// (r, r, r, a).
    static CIImageRef copyImageRtoGB(const CIImageRef& image);
    /// Every component, alpha too, clamped to [lo, hi].
    static CIImageRef clampGrayscaleImage(const CIImageRef& image, double lo, double hi);
};

/// The kernel methods of generations 021 to 024 and 027: the band mask and the merge keep the
/// alpha of their input; the thresholds and the grey copy as Kernels'.
struct AlphaKeepingKernels {
    /// Grey `value` with the pixel's alpha where lower < r < upper; the pixel elsewhere.
    static CIImageRef maskInRange(const CIImageRef& image, double lower, double upper, double value);
    /// Per channel min(1, blobs + 2 lines − 1) with the lines' alpha, premultiplied.
    static CIImageRef mergeMultichannelLines(const CIImageRef& lines, const CIImageRef& blobs);
    static CIImageRef thresholdImageDk(const CIImageRef& image, double t, double m) {
        return Kernels::thresholdImageDk(image, t, m);
    }
    static CIImageRef thresholdImageDkAndTransparent(const CIImageRef& image, double t, double m) {
        return Kernels::thresholdImageDkAndTransparent(image, t, m);
    }
    static CIImageRef copyImageRtoGB(const CIImageRef& image) { return Kernels::copyImageRtoGB(image); }
};

/// Pre-enhancement of the grey line source by the style's mode: Hybrid is the unsharp mask and
/// the bilateral step (only when `withBilateral`), UnsharpMask the mask alone.
CIImageRef preEnhance(const CIImageRef& grey, const MQLineoSettingsV1& style, double scale, bool withBilateral);
/// The line pass and the blob pass (radii truncated to whole pixels), which the comic styles share.
using lineov1::blobPass;
using lineov1::linePass;
/// The source of the blob pass: the image in ColorRGB mode, its largest component otherwise.
CIImageRef blobSource(const CIImageRef& image, const MQLineoSettingsV1& style);
/// Tones by the style's blob mode: colour, levels or the two-tone threshold at 0.5.
CIImageRef tones(const CIImageRef& blobs, const MQLineoSettingsV1& style);
/// Per channel min(1, blobs + 2 lines − 1) scaled by the lines' alpha, alpha the lines' alpha:
/// the merge of 021 to 025, which keeps the alpha of its lines.
CIImageRef mergeLinesKeepingAlpha(const CIImageRef& lines, const CIImageRef& blobs);
/// The grey line source of a composed image: its mean, pre-enhanced (preEnhance).
CIImageRef lineSource(const CIImageRef& composed, const MQLineoSettingsV1& style, double scale, bool withBilateral);
/// The lines with the speck pass when the style asks for it (removeSpecks, moved back to the
/// lines' origin), through `specks`; the lines unchanged otherwise. nullptr when the speck pass
/// cannot make its image.
CIImageRef cleanLines(MQLineoDetailReduction& specks, const CIImageRef& lines, const MQLineoSettingsV1& style,
                      double scale);
/// The drawing of the two passes: the lines merged over the blobs' tones, by
/// mergeLinesKeepingAlpha (`keepAlpha`, 021 and 022) or the opaque merge (019 and 020).
CIImageRef drawing(const CIImageRef& lines, const CIImageRef& blobs, const MQLineoSettingsV1& style, bool keepAlpha);

}  // namespace lineogen::v1
