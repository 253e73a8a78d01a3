#pragma once
// The version-2 line art that generations 025 to 027 share, at a filter scale:
// the pre-enhancement of the grey line source, the line pass with its fixed
// band, the speck pass, the blob pass and the level tones. Each step is a function of its
// images, the style and the scale and returns a new image (nullptr when an
// input is missing); a filter runs them from its own steps and keeps only what
// differs.

#include "MQLineoGenerationStages.h"
#include "app/rendering/MQLineoSettingsV2.h"

namespace lineogen::v2 {

/// The grey line source sharpened by the style: in the UnsharpMask mode "CIUnsharpMask" of
/// radius noiseReductionPreEnhanceAlpha × scale and intensity noiseReductionPreEnhanceBeta;
/// the grey itself in every other mode.
CIImageRef preEnhance(const CIImageRef& grey, const MQLineoSettingsV2& style, double scale);
/// The line pass: the difference of two blurs of the grey (the finer one none below a radius
/// of 0) amplified around 127/255 plus the gain; the band is fixed at (0, 1), so only
/// saturated differences are lines.
CIImageRef linePass(const CIImageRef& grey, const MQLineoSettingsV2& style, double scale);
/// The lines with light and dark specks smaller than (factor × scale)² (truncated) set to no
/// line, as grey, when the style asks for noise reduction (through `specks`, whose buffers an
/// image handed out earlier keeps); the lines themselves when it does not. nullptr when the
/// cleaned lines cannot be read back.
CIImageRef withoutSpecks(const CIImageRef& lines, const MQLineoSettingsV2& style, double scale,
                         MQLineoDetailReduction& specks);
/// The blob pass (radii truncated to whole pixels).
CIImageRef blobPass(const CIImageRef& source, const MQLineoSettingsV2& style, double scale);
/// The tones of the Levels and SmoothLevels modes (the latter with contrasting edges).
CIImageRef levelTones(const CIImageRef& blobs, const MQLineoSettingsV2& style);
/// Whether the mode is one of the three spot modes.
bool isSpot(int32_t mode);

}  // namespace lineogen::v2
