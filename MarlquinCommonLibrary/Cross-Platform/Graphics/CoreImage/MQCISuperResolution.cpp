/*
 * Enlarges an image by whole doublings and then scales the result to the exact magnification. Each
 * public method checks for a missing image and for magnification 1, runs its own kind of doubling
 * doublingCount times, and finishes with the factor from finalScale, or in the jitter case from
 * the extents. The FX0D and FX1D passes work along one axis, so the image is turned between passes
 * and must be turned back afterwards. Kernels go through MQCoreImageUtilities, and a failed pass
 * yields nullptr, which stops the loop. No state is kept here between calls.
 */
#include "MQCISuperResolution.h"

#include "MQCoreImageUtilities.h"

#include <CoreImage/CIKernel.h>

#include <cmath>

namespace {

// The sampling mode must be set before the transform, because it governs how the transform reads
// the image; new pixels then copy old ones and no blended values appear. The image must not be
// null.
CIImageRef nearestScale(const CIImageRef& image, double sx, double sy) {
    return image->imageBySamplingNearest()->imageByApplyingTransform(CGAffineTransformMakeScale(sx, sy));
}

/// The final scale from the reached power of two to the magnification.
double finalScale(double magnification) {
    // For a magnification of 3 there are two doublings, so the factor is 3/4 = 0.75; for 4 it is
    // 1. Above 1 the factor lies over 0.5 and up to 1, so the last step never enlarges. Below 1
    // there are no doublings and the factor is the magnification itself.
    const int n = MQCISuperResolution::doublingCount(magnification);
    return magnification / std::pow(2.0, n);
}

// Turns about the coordinate origin and not the image's centre, so the extent moves: a 10 by 20
// image at 0, 0 turned by 90 degrees covers x from -20 to 0.
CIImageRef rotated(const CIImageRef& image, double degrees) {
    return image->imageByApplyingTransform(CGAffineTransformMakeRotation(degrees * M_PI / 180.0));
}

/// Doublings with one library function on an image enlarged by nearest sampling.
CIImageRef ruleDoublings(CIImageRef image, double magnification, const char* function, bool medianAfterFirst) {
    const int n = MQCISuperResolution::doublingCount(magnification);
    for (int i = 0; i < n && image; ++i) {
        // The image is enlarged before the library function runs, since applyMetalKernelNamed
        // makes its output as large as the first argument. The second sampling call sets how the
        // function reads the enlarged pixels.
        image = nearestScale(image, 2, 2)->imageBySamplingNearest();
        image = MQCoreImageUtilities::applyMetalKernelNamed(function, {image, 2.0});
        // The first doubling gets no median: at magnification 8, with three doublings, it follows
        // the second and the third.
        if (image && medianAfterFirst && i > 0)
            image = MQCoreImageUtilities::applyMetalKernelNamed("MQConvMedian", {image});
    }
    if (!image) return nullptr;
    const double s = finalScale(magnification);
    return MQCoreImageUtilities::cropToExtentWithPreCropFiltering(
        image->imageByApplyingTransform(CGAffineTransformMakeScale(s, s)));
}

}  // namespace

int MQCISuperResolution::doublingCount(double magnification) {
    // Written as a negated test so that NaN also gives 0 and never reaches the loop.
    if (!(magnification > 1)) return 0;
    int n = 1;
    while (std::pow(2.0, n) < magnification) ++n;
    return n;
}

CIImageRef MQCISuperResolution::upscaleImageUsingFX0DPass(const CIImageRef& image, double stepLimit) {
    if (!image) return nullptr;
    // Loads the kernel directly, since applyMetalKernelNamed has one fixed input region and this
    // pass needs one that follows the requested rows. The kernel cache and the pass observer are
    // therefore not involved.
    auto kernel = MQCoreImageUtilities::loadMetalCIKernel("MQSuperResolutionMQFX0DScale2X",
                                                          MQCoreImageUtilities::frameworkBundle());
    if (!kernel) return nullptr;
    const CGRect e = image->extent();
    const CGRect out = CGRectMake(e.origin.x, e.origin.y, e.size.width, e.size.height * 2);
    auto roi = [](int, CGRect r) {
        // Output rows map to half as many input rows, with one more for the neighbour: rows 10 to
        // 20 need input rows 5 to 11.
        return CGRectMake(r.origin.x, r.origin.y * 0.5, r.size.width, r.size.height * 0.5 + 1);
    };
    return kernel->applyWithExtent(out, roi, {image, stepLimit});
}

namespace {
/// The FX0D doublings, each a pass down the image and one across it (turned a quarter, then back by `turnBack`),
/// scaled from the reached power of two to the magnification.
CIImageRef fx0dDoublings(const CIImageRef& image, double magnification, CIImageRef (*turnBack)(const CIImageRef&)) {
    CIImageRef current = image->imageBySamplingNearest();
    for (int i = 0; i < MQCISuperResolution::doublingCount(magnification) && current; ++i) {
        current = MQCISuperResolution::upscaleImageUsingFX0DPass(current, 32);
        if (!current) break;
        // The pass doubles height only, so a quarter turn lets the second one double the width.
        // For an image starting at 0, 0 the turn moves x below zero but leaves y starting at 0,
        // the point about which the pass halves its coordinates.
        current = MQCISuperResolution::upscaleImageUsingFX0DPass(rotated(current, 90), 32);
        if (current) current = turnBack(current);
    }
    if (!current) return nullptr;
    const double s = finalScale(magnification);
    return nearestScale(current, s, s);
}
}  // namespace

CIImageRef MQCISuperResolution::upscaleImageUsingFX0D(const CIImageRef& image, double magnification) {
    // Magnification 1 hands back the input itself, with no sampling change or crop.
    if (!image || magnification == 1) return image;
    return fx0dDoublings(image, magnification, [](const CIImageRef& i) { return rotated(i, -90); });
}

CIImageRef MQCISuperResolution::upscaleImageUsingEPX(const CIImageRef& image, double magnification) {
    if (!image || magnification == 1) return image;
    return ruleDoublings(image, magnification, "enlargeEPX2x", false);
}

CIImageRef MQCISuperResolution::upscaleImageUsingScale2x(const CIImageRef& image, double magnification,
                                                         bool withMedian) {
    if (!image || magnification == 1) return image;
    return ruleDoublings(image, magnification, "enlargeScale2x", withMedian);
}

CIImageRef MQCISuperResolution::upscaleImageUsingScale2x(const CIImageRef& image, double magnification) {
    return upscaleImageUsingScale2x(image, magnification, false);
}

CIImageRef MQCISuperResolution::upscaleImageUsingJitter(const CIImageRef& image, double magnification,
                                                        bool withMedian) {
    if (!image || magnification == 1) return image;
    const CGRect input = image->extent();
    CIImageRef current = image->imageByCroppingToRect(input);
    double step = 1;
    while (step < magnification && current) {
        // For magnification 3 the loop runs at step 2 and then 4. As step is doubled before the
        // diffuse, the margins passed on are 4 and then 8 pixels.
        current = nearestScale(current, 2, 2);
        step *= 2;
        current = MQCoreImageUtilities::PSDiffuse(current, false, 2 * step);
        if (current && withMedian) {
            const CGRect e = current->extent();
            // The median covers a larger rectangle than needed and is then cropped, so the size of
            // the image stays the same from one doubling to the next.
            auto m = MQCoreImageUtilities::applyMetalKernelNamed("MQConvMedian", CGRectInset(e, -2 * step, -2 * step),
                                                                 {current});
            current = m ? m->imageByCroppingToRect(e) : nullptr;
        }
    }
    if (!current) return nullptr;
    const CGRect e = current->extent();
    // The factor comes from the extent reached, not from the step count: a width of 100 at
    // magnification 3 has become 400, and 300/400 = 0.75 brings it to 300.
    return nearestScale(current, input.size.width * magnification / e.size.width,
                        input.size.height * magnification / e.size.height);
}

CIImageRef MQCISuperResolution::upscaleImageUsingJitter(const CIImageRef& image, double magnification) {
    return upscaleImageUsingJitter(image, magnification, false);
}

// ---- FX passes ---------------------------------------------------------------------

namespace {

// A missing image among the arguments gives nullptr before any kernel is looked up, so callers can
// chain passes and test the last result alone.
CIImageRef pass(const char* name, const std::vector<CIValue>& args) {
    for (const auto& a : args)
        if (std::holds_alternative<CIImageRef>(a.storage()) && !a.image()) return nullptr;
    return MQCoreImageUtilities::applyMetalKernelNamed(name, args);
}

CIImageRef median(const CIImageRef& image) { return image ? pass("MQConvMedian", {image}) : nullptr; }

CIImageRef fx2dDoublings(const CIImageRef& image, int n) {
    CIImageRef current = image;
    CIImageRef contrast = pass("MQSuperResolutionMQFX2DLocalContrast", {current});
    for (int i = 0; i < n && current && contrast; ++i) {
        auto labels = pass("MQSuperResolutionMQFX2DLabelEdgeOrientations03", {current, contrast});
        auto lengths = pass("MQSuperResolutionMQFX2DFindEdgesLengths", {labels, contrast, 32.0});
        auto corners = pass("MQSuperResolutionMQFX2DAssignCornersToDominantEdge03", {lengths, contrast});
        // The lengths are found a second time, from the output of the corner pass, and it is these
        // that the type pass receives.
        auto lengths2 = pass("MQSuperResolutionMQFX2DFindEdgesLengths", {corners, contrast, 32.0});
        auto types = pass("MQSuperResolutionMQFX2DFindEdgeTypes03", {lengths2, contrast, 32.0});
        // This one test covers the five passes above, because pass hands a nullptr on. It has to
        // come before nearestScale, which dereferences types.
        if (!types) return nullptr;
        auto image2 = nearestScale(current, 2, 2);
        auto contrast2 = contrast->imageByApplyingTransform(CGAffineTransformMakeScale(2, 2));
        auto types2 = nearestScale(types, 2, 2);
        auto final = pass("MQSuperResolutionMQFX2DFinalPass03", {types2, image2});
        // Only the first doubling labels its result again and runs the Scale2x pass; later ones
        // take a median instead.
        if (i == 0) {
            auto labels2 = pass("MQSuperResolutionMQFX2DLabelEdgeOrientations03", {final, contrast2});
            current = pass("MQSuperResolutionMQFX2DScale2X_Scale2x", {final, labels2, contrast2});
        } else {
            current = median(final);
        }
        // Local contrast is computed once from the input and only enlarged afterwards, so it keeps
        // the same size as current.
        contrast = contrast2;
    }
    return current;
}

// Enlarges past the wanted size and reduces with linear sampling, which averages neighbouring
// pixels along edges. For size 3 and m 8 the reduction is 3/8. The callers pass an m above size
// that is a power of two, so the FX2D step itself needs no fractional scale.
CIImageRef antiAliased(const CIImageRef& image, double size, double m) {
    if (!image) return nullptr;
    auto big = MQCISuperResolution::upscaleImageUsingFX2D(image, m);
    return big ? big->imageBySamplingLinear()->imageByApplyingTransform(CGAffineTransformMakeScale(size / m, size / m))
               : nullptr;
}

}  // namespace

CIImageRef MQCISuperResolution::upscaleImageUsingFX0D_CLOCKWISE_ROTATION(const CIImageRef& image,
                                                                         double magnification) {
    if (!image || magnification == 1) return image;
    auto clockwiseBack = [](const CIImageRef& i) {
        // A quarter turn followed by a flip of both axes is 90 + 180 = 270 degrees, which lands
        // where a turn by -90 does.
        return rotated(i, 90)->imageByApplyingTransform(CGAffineTransformMakeScale(-1, -1));
    };
    auto enlarged = fx0dDoublings(image, magnification, clockwiseBack);
    return enlarged ? MQCoreImageUtilities::cropToExtentWithPreCropFiltering(enlarged) : nullptr;
}

CIImageRef MQCISuperResolution::upscaleImageUsingFX1D(const CIImageRef& image, double magnification, bool includeAlpha,
                                                      long quality) {
    if (!image || magnification == 1) return image;
    const char* k = includeAlpha ? "MQSuperResolutionMQFX1DScale2X" : "MQSuperResolutionMQFX1DScale2X_NO_TRANSPARENCY";
    const int n = doublingCount(magnification);
    CIImageRef current = image;
    bool lastHadMedian = false;
    for (int i = 0; i < n && current; ++i) {
        current = nearestScale(current, 2, 2)->imageBySamplingNearest();
        current = pass(k, {current, 32.0});
        if (current) current = pass(k, {rotated(current, 90), 32.0});
        // Both turns go the same way, so each doubling leaves the image upside down relative to
        // its start.
        if (current) current = rotated(current, 90);
        lastHadMedian = quality == 2 && i % 2 == 0;
        if (lastHadMedian) current = median(current);
    }
    // After an even number of doublings the half turns cancel; after an odd number one is left
    // over and is undone here.
    if (current && n % 2 == 1) current = rotated(current, 180);
    if (current && (quality == 1 || (quality == 2 && !lastHadMedian))) current = median(current);
    if (!current) return nullptr;
    const double s = finalScale(magnification);
    return nearestScale(current, s, s);
}

CIImageRef MQCISuperResolution::upscaleImageUsingFX2D(const CIImageRef& image, double magnification) {
    if (!image || magnification == 1) return image;
    auto current = fx2dDoublings(image, doublingCount(magnification));
    if (!current) return nullptr;
    const double s = finalScale(magnification);
    return MQCoreImageUtilities::cropToExtentWithPreCropFiltering(nearestScale(current, s, s));
}

CIImageRef MQCISuperResolution::upscaleImageUsingFX2DwithAAat1x(const CIImageRef& image, bool highQuality) {
    return antiAliased(image, 1, highQuality ? 4 : 2);
}
CIImageRef MQCISuperResolution::upscaleImageUsingFX2DwithAAat2x(const CIImageRef& image, bool highQuality) {
    return antiAliased(image, 2, highQuality ? 8 : 4);
}
CIImageRef MQCISuperResolution::upscaleImageUsingFX2DwithAAat3x(const CIImageRef& image, bool highQuality) {
    return antiAliased(image, 3, highQuality ? 8 : 4);
}
CIImageRef MQCISuperResolution::upscaleImageUsingFX2DwithAAat4x(const CIImageRef& image, bool highQuality) {
    return antiAliased(image, 4, highQuality ? 16 : 8);
}

CIImageRef MQCISuperResolution::upscaleImageUsingFX3D(const CIImageRef& image, double magnification) {
    if (!image || magnification == 1) return image;
    CIImageRef current = image;
    for (int i = 0; i < doublingCount(magnification) && current; ++i) {
        auto scaled = current->imageByApplyingTransform(CGAffineTransformMakeScale(2, 2));
        auto fx2d = upscaleImageUsingFX2D(current, 2);
        // The FX2D result already has the doubled size, and this pass keeps it, as its output
        // takes the extent of its first argument.
        auto under = fx2d ? pass("enlargeScale2x", {fx2d, 32.0}) : nullptr;
        auto over = pass("MQSuperResolutionMQFX3DScale2X_Scale2x", {scaled});
        // The FX2D branch shows through wherever the FX3D pass is transparent. Both are needed, so
        // a failure of either ends the loop with nullptr.
        current =
            under && over ? over->imageByCompositingOverImage(under)->imageByCroppingToRect(under->extent()) : nullptr;
    }
    if (!current) return nullptr;
    const double s = finalScale(magnification);
    return nearestScale(current, s, s);
}
