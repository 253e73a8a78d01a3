#pragma once
// The two passes of a version-1 style's drawing that the earlier line filters
// (app/generations) and the comic styles (app/comic) share, at a filter scale.
// Each returns a new image (nullptr when its input is missing).

#include "MQLineoSettingsV1.h"

#include <CoreImage/CIImage.h>

namespace lineov1 {

/// The line pass of a grey image: the clamped, amplified difference of two blurs (the lower
/// radius 0 leaves the image unblurred), the style's band set to 0.5.
CIImageRef linePass(const CIImageRef& grey, const MQLineoSettingsV1& style, double scale);

/// The blob pass: blurs of radii trunc(lower × scale) and trunc(upper × scale) (a radius that is
/// not finite or below 0 counts as 0) weighted as fine × strength + coarse × (gain − strength) + mid.
CIImageRef blobs(const CIImageRef& source, double lower, double upper, double strength, double gain, double mid,
                 double scale);
/// The blob pass with a version-1 style's radii and weights.
CIImageRef blobPass(const CIImageRef& source, const MQLineoSettingsV1& style, double scale);

}  // namespace lineov1
