#pragma once
// Relief data from value images: distances to the nearest dark pixel (red
// below one half) up to a limit, and multi-scale pyramids merged into one map.

#include <CoreImage/CIImage.h>
#include <CoreImage/CIVector.h>

#include <vector>

class MQCIDistanceTransform {
public:
    /// Distance along ±orientation (X and Y of the vector), as a fraction of
    /// maxDistance (1 where no dark pixel lies within it).
    static CIImageRef distanceTransformValueImage(const CIImageRef& image, long maxDistance,
                                                  const CIVector& orientation);
    /// The Euclidean distance, from a horizontal and a vertical axial pass.
    static CIImageRef distanceTransformValueImage(const CIImageRef& image, long maxDistance);
};

class MQCINormalMaps {
public:
    /// The image merged with one enlarged 2 x 2 average per octave (1 to 7 octaves; else nullptr).
    static CIImageRef blendedPyramid(const CIImageRef& image, unsigned long octaves);
    /// The image merged with blurs of radius base^(i + 2) for i below the octave count.
    static CIImageRef blendedBlurPyramid(const CIImageRef& image, unsigned long octaves, double basePower);
    /// The mean of 2 to 8 images (nullptr for any other count).
    static CIImageRef mergeMaps(const std::vector<CIImageRef>& images);
};
