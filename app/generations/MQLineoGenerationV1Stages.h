#pragma once
// The version-1 line art that generations 019 to 025 share, at a filter scale:
// the grey pre-enhancement, the line and blob passes, the tone modes, the merge
// that keeps the lines' alpha and the whole render of a composed frame. Each
// step is a function of its images, the style and the scale and returns a new
// image (nullptr when an input is missing); a filter runs them from its own
// steps and keeps only what differs.

#include "MQLineoGenerationStages.h"
#include "app/rendering/MQLineoSettingsV1.h"

namespace lineogen::v1 {

/// Pre-enhancement of the grey line source by the style's mode: Hybrid is the unsharp mask and
/// the bilateral step (only when `withBilateral`), UnsharpMask the mask alone.
CIImageRef preEnhance(const CIImageRef& grey, const MQLineoSettingsV1& style, double scale, bool withBilateral);
/// The line pass: the clamped, amplified difference of two blurs, the band set to 0.5.
CIImageRef linePass(const CIImageRef& grey, const MQLineoSettingsV1& style, double scale);
/// The blob pass (radii truncated to whole pixels).
CIImageRef blobPass(const CIImageRef& source, const MQLineoSettingsV1& style, double scale);
/// The source of the blob pass: the image in ColorRGB mode, its largest component otherwise.
CIImageRef blobSource(const CIImageRef& image, const MQLineoSettingsV1& style);
/// Tones by the style's blob mode: colour, levels or the two-tone threshold at 0.5.
CIImageRef tones(const CIImageRef& blobs, const MQLineoSettingsV1& style);
/// Per channel min(1, blobs + 2 lines − 1) scaled by the lines' alpha, alpha the lines' alpha:
/// the merge of 021 to 025, which keeps the alpha of its lines.
CIImageRef mergeLinesKeepingAlpha(const CIImageRef& lines, const CIImageRef& blobs);
/// The line-art render of a composed image: grey, pre-enhancement, lines, the speck pass (lines
/// moved back to the image's origin), blobs, tones and the merge. `keepAlpha` is the variant of
/// 021 and 022: the unsharp mask alone, the line mask and merge that keep alpha. nullptr when
/// the speck pass cannot make its image.
CIImageRef lineArt(const CIImageRef& composed, const MQLineoSettingsV1& style, double scale, const CIContext& context,
                   SpeckBuffers& specks, bool keepAlpha);

}  // namespace lineogen::v1
