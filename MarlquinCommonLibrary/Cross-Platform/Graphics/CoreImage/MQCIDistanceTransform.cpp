/*
 * Builds lazily chained Core Image results from value images: distance maps limited to a maximum,
 * and averages of one image at several scales. The two-argument distance function runs the axial
 * one along x and along y, then combines both results in a second kernel. Both pyramid builders
 * collect the source and its coarser versions in a list and hand it to mergeMaps, whose count
 * limits therefore bind them too. Failure anywhere comes back as nullptr.
 */
#include "MQCIDistanceTransform.h"

#include "MQCIKernels.h"
#include "MQCoreImageUtilities.h"

#include <CoreImage/CIKernel.h>

#include <cmath>
#include <string>

CIImageRef MQCIDistanceTransform::distanceTransformValueImage(const CIImageRef& image, long maxDistance,
                                                              const CIVector& orientation) {
    static auto k = MQCIKernels::loadMetalCIKernel("MQCIDistanceTransform_axialDistanceRed");
    if (!k || !image) return nullptr;
    // The reach follows the axis: orientation (1, 0) with maxDistance 10 gives gx = 10 and gy = 0.
    // The absolute value lets (-1, 0) widen the region equally.
    const double gx = std::fabs(orientation.X()) * double(maxDistance),
                 gy = std::fabs(orientation.Y()) * double(maxDistance);
    // Negative insets enlarge the rectangle, so the kernel can read pixels beyond the tile being
    // rendered.
    auto roi = [gx, gy](int, CGRect r) { return CGRectInset(r, -gx, -gy); };
    return k->applyWithExtent(image->extent(), roi, {image, double(maxDistance), orientation});
}

CIImageRef MQCIDistanceTransform::distanceTransformValueImage(const CIImageRef& image, long maxDistance) {
    static auto k = MQCIKernels::loadMetalCIKernel("MQCIDistanceTransform_compareRed");
    if (!k || !image) return nullptr;
    auto h = distanceTransformValueImage(image, maxDistance, CIVector::vectorWithX(1, 0));
    auto v = distanceTransformValueImage(image, maxDistance, CIVector::vectorWithX(0, 1));
    if (!h || !v) return nullptr;
    const double g = double(std::max(0L, maxDistance));
    auto roi = [g](int, CGRect r) { return CGRectInset(r, -g, -g); };
    return k->applyWithExtent(image->extent(), roi, {h, v, double(maxDistance)});
}

CIImageRef MQCINormalMaps::mergeMaps(const std::vector<CIImageRef>& images) {
    // Merge kernels exist only for these counts, and the name below is built from the count.
    if (images.size() < 2 || images.size() > 8) return nullptr;
    std::vector<CIValue> args;
    for (const auto& i : images) {
        if (!i) return nullptr;
        args.emplace_back(i);
    }
    return MQCoreImageUtilities::applyMetalKernelNamed("merge" + std::to_string(images.size()) + "Maps", args);
}

CIImageRef MQCINormalMaps::blendedPyramid(const CIImageRef& image, unsigned long octaves) {
    // Seven octaves plus the source make the eight images mergeMaps accepts at most.
    if (!image || octaves == 0 || octaves > 7) return nullptr;
    std::vector<CIImageRef> list{image};
    CIImageRef current = image;
    double scale = 2;
    for (unsigned long i = 0; i < octaves; ++i) {
        const CGRect e = current->extent();
        // Odd sizes round down: a width of 101 becomes 50.
        const CGRect half =
            CGRectMake(e.origin.x / 2, e.origin.y / 2, std::floor(e.size.width / 2), std::floor(e.size.height / 2));
        current = MQCoreImageUtilities::applyMetalKernelNamed("downscaleAverage2x", e, half, CGSizeMake(0, 0),
                                                              {current}, MQCoreImageUtilities::frameworkBundle());
        if (!current) return nullptr;
        // The translation applies before the scale, so 1.5 becomes 3 units at scale 2 and 6 at
        // scale 4.
        const CGAffineTransform t = CGAffineTransformConcat(CGAffineTransformMakeTranslation(1.5, 1.5),
                                                            CGAffineTransformMakeScale(scale, scale));
        list.push_back(current->imageBySamplingLinear()->imageByApplyingTransform(t));
        scale *= 2;
    }
    return mergeMaps(list);
}

CIImageRef MQCINormalMaps::blendedBlurPyramid(const CIImageRef& image, unsigned long octaves, double basePower) {
    if (!image) return nullptr;
    std::vector<CIImageRef> list{image};
    // Base 2 gives radii 4, 8, 16; zero octaves leave one image, which mergeMaps rejects.
    for (unsigned long i = 0; i < octaves; ++i)
        list.push_back(MQCoreImageUtilities::blurImage(image, std::trunc(std::pow(basePower, double(i + 2)))));
    return mergeMaps(list);
}
