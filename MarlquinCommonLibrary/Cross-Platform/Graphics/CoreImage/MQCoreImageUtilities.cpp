/*
 * Runs named kernels from the bundle's Metal library and wraps the Core Image steps that surround
 * them: blurs, tiling, scaling, cropping, colour cubes and conversion to and from stored images.
 * The applyMetalKernelNamed overloads all end in the one that takes separate input and output
 * rectangles, which finds the kernel in a cache or loads it. Most filters follow one pattern:
 * extend the edges without limit, run one or two passes over the image's rectangle, and crop back
 * to it. The caches and the scratch accumulator are shared by all threads under one mutex. A
 * missing image or a failed step generally comes back as nullptr.
 */
#include "MQCoreImageUtilities.h"

#include <UIKit/UIColor.h>

#include "MQSerialization.h"
#include "MarlquinImageUtilities.h"

#include <CoreImage/CIFilter.h>
#include <CoreImage/CIImageAccumulator.h>
#include <CoreImage/CIKernel.h>
#include <Foundation/NSLog.h>
#include <CoreGraphics/CGImage.h>
#include <CoreImage/CIContext.h>
#include <UIKit/UIImage.h>

#include <cstring>

#include <cstdlib>
#include <map>
#include <mutex>
#include <sstream>

#ifndef MCL_RESOURCES_DIR
#define MCL_RESOURCES_DIR "Resources"
#endif

namespace {

// Guards both caches and the accumulator in flattenImage. It is not recursive, so code holding it
// must not call a function here that takes it, such as applyMetalKernelNamed or imageNamed.
std::mutex gMutex;
std::map<std::string, std::shared_ptr<CIKernel>>& kernelCache() {
    static std::map<std::string, std::shared_ptr<CIKernel>> cache;
    return cache;
}
std::map<std::string, CIImageRef>& imageCache() {
    static std::map<std::string, CIImageRef> cache;
    return cache;
}

// Treats the library data as text with one function name on each line. Trailing spaces and
// carriage returns are dropped, and the rest must match exactly, including case.
bool libraryListsFunction(const NSData& data, const std::string& name) {
    std::istringstream lines(std::string(data.begin(), data.end()));
    for (std::string line; std::getline(lines, line);) {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        if (line == name) return true;
    }
    return false;
}

}  // namespace

NSBundleRef MQCoreImageUtilities::frameworkBundle() {
    // A registered bundle wins; the resources directory set at build time is used when there is
    // none.
    if (auto registered = NSBundle::bundleWithIdentifier("com.marlquin.MarlquinCommonLibrary")) return registered;
    return NSBundle::bundleWithPath(MCL_RESOURCES_DIR);
}

std::shared_ptr<CIKernel> MQCoreImageUtilities::kernelFromLibraryData(const std::string& name, const NSData& data) {
    // Names are checked against the listing first, so an unknown one gives nullptr without a
    // request to CIKernel.
    if (data.empty() || !libraryListsFunction(data, name)) return nullptr;
    return CIKernel::kernelWithFunctionName(name, data);
}

std::shared_ptr<CIKernel> MQCoreImageUtilities::loadMetalCIKernel(const std::string& name) {
    return loadMetalCIKernel(name, frameworkBundle());
}

// Reads the library from disk on each call and stores nothing; keeping the kernel is the job of
// applyMetalKernelNamed.
std::shared_ptr<CIKernel> MQCoreImageUtilities::loadMetalCIKernel(const std::string& name, const NSBundleRef& bundle) {
    if (!bundle) return nullptr;
    const std::string path = bundle->pathForResource("default", "metallib");
    if (path.empty()) return nullptr;
    auto data = NSDataContentsOfFile(path);
    return data ? kernelFromLibraryData(name, *data) : nullptr;
}

namespace {
// Held per thread, so an observer hears of the passes applied on the thread that set it and of no
// others.
thread_local MQCoreImageUtilities::PassObserver tPassObserver;
}  // namespace

void MQCoreImageUtilities::setPassObserver(PassObserver observer) { tPassObserver = std::move(observer); }

CIImageRef MQCoreImageUtilities::applyMetalKernelNamed(const std::string& name, CGRect inputRect, CGRect outputRect,
                                                       CGSize groutSize, const std::vector<CIValue>& arguments,
                                                       const NSBundleRef& bundle) {
    // Called before the lookup, so names whose kernel then fails to load are reported as well.
    if (tPassObserver) tPassObserver(name);
    std::shared_ptr<CIKernel> kernel;
    {
        std::lock_guard<std::mutex> lock(gMutex);
        // The name alone is the key. Once a kernel has been loaded, later calls get it whatever
        // bundle they pass.
        auto it = kernelCache().find(name);
        if (it != kernelCache().end()) kernel = it->second;
    }
    if (!kernel) {
        // The load runs without the lock, so reading the file does not hold up other threads. Two
        // threads may load the same name at once; the later store replaces the earlier, and each
        // thread goes on with the kernel it has.
        kernel = loadMetalCIKernel(name, bundle);
        // A failure is not remembered, so the next call with this name tries the bundle again.
        if (!kernel) return nullptr;
        std::lock_guard<std::mutex> lock(gMutex);
        kernelCache()[name] = kernel;
    }
    // The same region is returned for every argument and every requested tile. An input rectangle
    // of 100 by 100 at 0, 0 with a margin of 2 becomes 104 by 104 at -2, -2. A kernel that reads
    // further than this margin needs a larger groutSize from its caller.
    const CGRect roi = CGRectInset(inputRect, -groutSize.width, -groutSize.height);
    return kernel->applyWithExtent(
        outputRect, [roi](int, CGRect) { return roi; }, arguments);
}

namespace {
// Overloads without a rectangle take their area from here, so the image that sets the output size
// must come first in the list. Calls whose first argument has no usable extent, such as a number
// or an endlessly extended image, must pass a rectangle.
CGRect firstExtent(const std::vector<CIValue>& arguments) {
    return !arguments.empty() && arguments[0].image() ? arguments[0].image()->extent() : CGRectNull;
}
}  // namespace

CIImageRef MQCoreImageUtilities::applyMetalKernelNamed(const std::string& name, const std::vector<CIValue>& arguments) {
    return applyMetalKernelNamed(name, arguments, frameworkBundle());
}

CIImageRef MQCoreImageUtilities::applyMetalKernelNamed(const std::string& name, CGSize groutSize,
                                                       const std::vector<CIValue>& arguments) {
    const CGRect e = firstExtent(arguments);
    return applyMetalKernelNamed(name, e, e, groutSize, arguments, frameworkBundle());
}

CIImageRef MQCoreImageUtilities::applyMetalKernelNamed(const std::string& name, const std::vector<CIValue>& arguments,
                                                       const NSBundleRef& bundle) {
    const CGRect e = firstExtent(arguments);
    return applyMetalKernelNamed(name, e, e, CGSizeMake(0, 0), arguments, bundle);
}

CIImageRef MQCoreImageUtilities::applyMetalKernelNamed(const std::string& name, CGRect rect,
                                                       const std::vector<CIValue>& arguments) {
    return applyMetalKernelNamed(name, rect, rect, CGSizeMake(0, 0), arguments, frameworkBundle());
}

CIImageRef MQCoreImageUtilities::applyMetalKernelNamed(const std::string& name, CGRect rect,
                                                       const std::vector<CIValue>& arguments,
                                                       const NSBundleRef& bundle) {
    return applyMetalKernelNamed(name, rect, rect, CGSizeMake(0, 0), arguments, bundle);
}

CIImageRef MQCoreImageUtilities::applyMetalKernelNamed(const std::string& name, CGRect rect, CGSize groutSize,
                                                       const std::vector<CIValue>& arguments,
                                                       const NSBundleRef& bundle) {
    return applyMetalKernelNamed(name, rect, rect, groutSize, arguments, bundle);
}

bool MQCoreImageUtilities::hasCachedKernel(const std::string& name) {
    std::lock_guard<std::mutex> lock(gMutex);
    return kernelCache().count(name) > 0;
}

// ---- Filters -----------------------------------------------------------------

CIImageRef MQCoreImageUtilities::blurImage(const CIImageRef& image, double radius) {
    // Radius 0 returns the input as it is.
    if (!image || radius == 0) return image;
    auto blurred =
        image->imageByClampingToExtent()->imageByApplyingFilter("CIGaussianBlur", {{kCIInputRadiusKey, radius}});
    return blurred ? blurred->imageByCroppingToRect(image->extent()) : nullptr;
}

namespace {
// The extreme over a square equals the extreme over rows followed by columns, so two
// one-dimensional passes replace a full square of reads.
CIImageRef separableExtremum(const CIImageRef& image, long k, const char* xPass, const char* yPass) {
    if (!image || k <= 1) return image;
    const CGRect e = image->extent();
    // Integer division makes an even size act like the odd one below it: 5 gives radius 2, and 4
    // gives radius 1, the same as 3.
    const double r = double((k - 1) / 2);
    auto x = MQCoreImageUtilities::applyMetalKernelNamed(
        xPass, e, e, CGSizeMake(r, r), {image->imageByClampingToExtent(), r}, MQCoreImageUtilities::frameworkBundle());
    if (!x) return nullptr;
    auto y = MQCoreImageUtilities::applyMetalKernelNamed(
        yPass, e, e, CGSizeMake(r, r), {x->imageByClampingToExtent(), r}, MQCoreImageUtilities::frameworkBundle());
    return y ? y->imageByCroppingToRect(e)->imageBySamplingNearest() : nullptr;
}
}  // namespace

CIImageRef MQCoreImageUtilities::minConvole(const CIImageRef& image, long kernelSize) {
    return separableExtremum(image, kernelSize, "MQConvMinXPass", "MQConvMinYPass");
}

CIImageRef MQCoreImageUtilities::maxConvole(const CIImageRef& image, long kernelSize) {
    return separableExtremum(image, kernelSize, "MQConvMaxXPass", "MQConvMaxYPass");
}

CIImageRef MQCoreImageUtilities::differenceImageA(const CIImageRef& imageA, const CIImageRef& imageB, double weight,
                                                  double gain) {
    if (!imageA || !imageB) return nullptr;
    // The pass covers the area of both images, and the result is then cut to that of imageA. For
    // weight 2 and gain 0.1 the kernel gets 2, -2 and 0.6.
    const CGRect u = CGRectUnion(imageA->extent(), imageB->extent());
    auto d = applyMetalKernelNamed("addWeighted", u, {imageA, imageB, weight, -weight, gain + 0.5});
    return d ? d->imageByCroppingToRect(imageA->extent()) : nullptr;
}

CIImageRef MQCoreImageUtilities::cropToExtentWithPreCropFiltering(const CIImageRef& image) {
    if (!image) return nullptr;
    auto out = applyMetalKernelNamed("precrop", image->extent(), {image});
    return out ? out->imageByCroppingToRect(image->extent()) : nullptr;
}

// ---- Bundle images, tiles, diffuse ------------------------------------------------

CIImageRef MQCoreImageUtilities::cachedMQCommonImageNamed(const std::string& fileName) {
    // The key has the same form as in imageNamed and the cache is the same, so an image stored by
    // one function is found by the other.
    const std::string key = fileName + NSBundle::mainBundle()->bundlePath();
    {
        std::lock_guard<std::mutex> lock(gMutex);
        auto it = imageCache().find(key);
        if (it != imageCache().end()) return it->second;
    }
    auto bundle = frameworkBundle();
    const std::string path = bundle ? bundle->pathForResource(fileName, "") : "";
    // Failures return before the store, so a missing file is looked for again on the next call.
    if (path.empty()) return nullptr;
    auto ui = UIImage::imageWithContentsOfFile(path);
    if (!ui || !ui->CGImage()) return nullptr;
    auto image = CIImage::imageWithCGImage(ui->CGImage());
    if (!image) return nullptr;
    std::lock_guard<std::mutex> lock(gMutex);
    imageCache()[key] = image;
    return image;
}

namespace {
CIImageRef tiled(const CIImageRef& tile, CGRect extent, const CGAffineTransform& base, bool withJitter, bool pad) {
    if (!tile) return nullptr;
    const CGRect te = tile->extent();
    CGAffineTransform t = base;
    if (withJitter) {
        // Multiplying by 2^-32 where RAND_MAX is 2^31 - 1 gives values from 0 to 0.5, so the tile
        // moves by up to half its width and height. The numbers come from the process-wide
        // std::rand sequence.
        const float u = float(std::rand()) * 0x1p-32f, v = float(std::rand()) * 0x1p-32f;
        // The shift is added after the base transform, and it is measured in the tile's own size
        // before that transform.
        t = CGAffineTransformConcat(t, CGAffineTransformMakeTranslation(te.size.width * u, te.size.height * v));
    }
    CIImageRef source = tile;
    // Replaces the outermost pixels of the tile with their inner neighbours. In a 64 by 64 tile at
    // 0, 0, columns 1 to 62 are kept, while 0 and 63 become copies of 1 and 62, and rows likewise.
    if (pad) source = tile->imageByClampingToRect(CGRectInset(te, 1, 1))->imageByCroppingToRect(te);
    // The tile filter repeats without end, so the crop is what gives the result a finite extent.
    auto out = source->imageByApplyingFilter("CIAffineTile", {{kCIInputTransformKey, t}});
    return out ? out->imageByCroppingToRect(extent) : nullptr;
}
}  // namespace

CIImageRef MQCoreImageUtilities::makeTile(const CIImageRef& tile, CGRect extent, bool withJitter) {
    return tiled(tile, extent, CGAffineTransformIdentity, withJitter, true);
}

CIImageRef MQCoreImageUtilities::makeTileNoPadding(const CIImageRef& tile, CGRect extent, bool withJitter) {
    return tiled(tile, extent, CGAffineTransformIdentity, withJitter, false);
}

CIImageRef MQCoreImageUtilities::makeTileNoPadding(const CIImageRef& tile, CGRect extent,
                                                   const CGAffineTransform& transform, bool withJitter) {
    return tiled(tile, extent, transform, withJitter, false);
}

CIImageRef MQCoreImageUtilities::randomMapWithExtent(CGRect extent, bool withJitter) {
    auto texture = cachedMQCommonImageNamed("texture_random_rgb.png");
    return texture ? makeTile(texture, extent, withJitter) : nullptr;
}

CIImageRef MQCoreImageUtilities::PSDiffuse(const CIImageRef& image, bool jitter) {
    if (!image) return nullptr;
    auto map = randomMapWithExtent(image->extent(), jitter);
    // Without the random texture there is no diffuse at all: the result is nullptr, not the
    // unchanged image.
    if (!map) return nullptr;
    return applyMetalKernelNamed("PSDiffuse", image->extent(), {image->imageByClampingToExtent(), map});
}

CIImageRef MQCoreImageUtilities::PSDiffuse(const CIImageRef& image) { return PSDiffuse(image, true); }

CIImageRef MQCoreImageUtilities::PSDiffuse(const CIImageRef& image, bool jitter, double groutSize) {
    if (!image) return nullptr;
    const CGRect e = image->extent();
    // Image, map and output are all handled over the enlarged rectangle, and the margin is cut off
    // at the end. A margin of 4 turns a 100 by 100 image into a pass over 108 by 108.
    const CGRect grown = CGRectInset(e, -groutSize, -groutSize);
    auto map = randomMapWithExtent(grown, jitter);
    if (!map) return nullptr;
    auto out = applyMetalKernelNamed("PSDiffuse", grown, {image->imageByClampingToExtent(), map});
    return out ? out->imageByCroppingToRect(e) : nullptr;
}

CIImageRef MQCoreImageUtilities::PSDiffuseBlend(const CIImageRef& image, bool jitter) {
    if (!image) return nullptr;
    auto map = randomMapWithExtent(image->extent(), jitter);
    if (!map) return nullptr;
    return applyMetalKernelNamed("PSDiffuseBlend", image->extent(), {image->imageByClampingToExtent(), map});
}

// ---- Scaling, flattening, alpha -------------------------------------------------------

CIImageRef MQCoreImageUtilities::CILanczosScaleImage(const CIImageRef& image, CGSize toSize) {
    if (!image) return nullptr;
    const CGRect e = image->extent();
    if (e.size.width <= 0 || e.size.height <= 0 || toSize.width <= 0 || toSize.height <= 0) return nullptr;
    // The filter scales both axes by scale and the width also by aspect. From 200 by 100 to 300 by
    // 300, scale is 3 and aspect is 1.5 / 3 = 0.5, so the width becomes 200 * 3 * 0.5 = 300.
    const double scale = toSize.height / e.size.height;
    const double aspect = (toSize.width / e.size.width) / scale;
    auto out = image->imageByClampingToExtent()->imageByApplyingFilter(
        "CILanczosScaleTransform", {{kCIInputScaleKey, scale}, {kCIInputAspectRatioKey, aspect}});
    // The crop starts at 0, 0, so the function expects an image whose extent starts there too.
    return out ? out->imageByCroppingToRect(CGRectMake(0, 0, toSize.width, toSize.height)) : nullptr;
}

// Draws the image into an RGBA8 scratch buffer and returns that buffer's content, so later filters
// start from finished pixels and not from the whole chain before them. The buffer is kept for the
// next call unless the caller asks for its release.
CIImageRef MQCoreImageUtilities::flattenImage(const CIImageRef& image, bool freeScratchBufferWhenDone) {
    static std::shared_ptr<CIImageAccumulator> accumulator;
    if (!image) return nullptr;
    // Held to the end, since a second caller could otherwise replace the buffer between setImage
    // and image.
    std::lock_guard<std::mutex> lock(gMutex);
    const CGRect e = image->extent();
    // A buffer that is large enough in both directions is used again. One that is too small in
    // either is replaced by one of the new image's size, so 100 by 200 followed by 200 by 100
    // allocates twice.
    if (!accumulator || accumulator->extent().size.width < e.size.width ||
        accumulator->extent().size.height < e.size.height) {
        NSLog("%s(%d): We're going to need a bigger boat.", "MQCoreImageUtilities.cpp", __LINE__);
        accumulator = CIImageAccumulator::imageAccumulatorWithExtent(CGRectMake(0, 0, e.size.width, e.size.height),
                                                                     kCIFormatRGBA8);
        if (!accumulator) return nullptr;
    }
    accumulator->setImage(image);
    auto out = accumulator->image()->imageByCroppingToRect(e);
    if (freeScratchBufferWhenDone) accumulator.reset();
    return out;
}

CIImageRef MQCoreImageUtilities::setImageAlpha(const CIImageRef& image, double constant) {
    if (!image) return nullptr;
    // Multiplies the existing alpha and does not set it: a pixel with alpha 0.5 and a constant of
    // 0.5 ends at 0.25.
    return image->imageByApplyingFilter("CIColorMatrix", {{"inputAVector", CIVector::vectorWithX(0, 0, 0, constant)}});
}

CIImageRef MQCoreImageUtilities::applyAlphaFromImage(const CIImageRef& alphaImage, const CIImageRef& toImage) {
    if (!alphaImage) return toImage;
    if (!toImage) return nullptr;
    // Source-in compositing keeps toImage in proportion to the alpha of alphaImage and drops it
    // where that is transparent. With no alphaImage there is nothing to apply, and toImage is
    // returned as it is.
    return toImage->imageByApplyingFilter("CISourceInCompositing", {{kCIInputBackgroundImageKey, alphaImage}});
}

CIImageRef MQCoreImageUtilities::maskToAlpha(const CIImageRef& image) {
    return image ? image->imageByApplyingFilter("CIMaskToAlpha") : nullptr;
}

// ---- Kernel-library blurs ------------------------------------------------------------

namespace {

/// A pass over the image's extent reading `reach` around it (and the weight map when given).
CIImageRef libraryPass(const char* name, const CGRect& extent, double reach, const std::vector<CIValue>& args,
                       const CIImageRef& map = nullptr) {
    CGRect input = CGRectInset(extent, -reach, -reach);
    // One region serves all arguments, and the weight map lies at 0, 0. For an image far from
    // there, the grown extent alone would leave the map out, so the two are joined.
    if (map) input = CGRectUnion(input, map->extent());
    return MQCoreImageUtilities::applyMetalKernelNamed(name, input, extent, CGSizeMake(0, 0), args,
                                                       MQCoreImageUtilities::frameworkBundle());
}

// Builds a k by k image of weights at the origin. Nearest sampling keeps a weight from being
// blended with its neighbours, and the intermediate lets the map be rendered once instead of being
// worked out again inside the blur.
CIImageRef gaussianMap(double k) {
    auto map = MQCoreImageUtilities::applyMetalKernelNamed("MQConvGaussianMap2D", CGRectMake(0, 0, k, k), {k});
    return map ? map->imageBySamplingNearest()->imageByInsertingIntermediate() : nullptr;
}

CIImageRef cropped(const CIImageRef& image, CGRect extent) {
    return image ? image->imageByCroppingToRect(extent) : nullptr;
}

}  // namespace

CIImageRef MQCoreImageUtilities::gaussianBlurImageKernelSize(const CIImageRef& image, double kernelSize) {
    if (!image || kernelSize < 2) return image;
    const CGRect e = image->extent();
    auto map = gaussianMap(kernelSize);
    if (!map) return nullptr;
    // The radius is half the size without the centre pixel: size 7 gives 3. Size 8 gives 3.5,
    // which the reach rounds up to 4 so that the outermost reads are covered.
    const double radius = (kernelSize - 1) * 0.5;
    return cropped(
        libraryPass("MQConvGaussianBlur", e, std::ceil(radius), {image->imageByClampingToExtent(), map, radius}, map),
        e);
}

CIImageRef MQCoreImageUtilities::gaussianBlurImageWithRadius(const CIImageRef& image, double radius) {
    if (!image || radius == 0) return image;
    // Spans three radii on each side of the centre: radius 2 gives size 13 and a reach of 6.
    return gaussianBlurImageKernelSize(image, 6 * radius + 1);
}

CIImageRef MQCoreImageUtilities::blurImageWithRadiusMaximumTrueRadius(const CIImageRef& image, double radius,
                                                                      double maximumTrueRadius) {
    if (!image || radius == 0) return image;
    const CGRect e = image->extent();
    // Above the maximum, the image is shrunk by g, blurred with the maximum and enlarged again.
    // Radius 40 with a maximum of 10 gives g = 4, a blur of 10 at quarter size, much like 40 at
    // full size and with less work. A maximum of 0 or less turns this off.
    const double g = maximumTrueRadius > 0 ? radius / maximumTrueRadius : 1;
    CIImageRef out;
    if (g > 1) {
        auto small = image->imageByClampingToExtent()->imageBySamplingNearest()->imageByApplyingTransform(
            CGAffineTransformMakeScale(1 / g, 1 / g));
        auto blurred = small->imageByClampingToExtent()->imageByApplyingFilter(
            "CIGaussianBlur", {{kCIInputRadiusKey, maximumTrueRadius}});
        out = blurred ? blurred->imageByApplyingTransform(CGAffineTransformMakeScale(g, g))->imageBySamplingLinear()
                      : nullptr;
    } else {
        out = image->imageByClampingToExtent()->imageByApplyingFilter("CIGaussianBlur", {{kCIInputRadiusKey, radius}});
    }
    return cropped(out, e);
}

CIImageRef MQCoreImageUtilities::blurImageWithRadiusPrescale(const CIImageRef& image, double radius, double prescale) {
    // A prescale of 0 or less returns the image without any blur, since the way back divides by
    // it.
    if (!image || radius == 0 || prescale <= 0) return image;
    const CGRect e = image->extent();
    auto scaled = image->imageByClampingToExtent()->imageBySamplingNearest()->imageByApplyingTransform(
        CGAffineTransformMakeScale(prescale, prescale));
    // The radius shrinks along with the image: radius 20 at prescale 0.25 is a blur of 5, which
    // the enlargement by 4 brings back to about 20.
    auto blurred = scaled->imageByClampingToExtent()->imageByApplyingFilter("CIGaussianBlur",
                                                                            {{kCIInputRadiusKey, radius * prescale}});
    if (!blurred) return nullptr;
    return cropped(blurred->imageBySamplingLinear()->imageByApplyingTransform(
                       CGAffineTransformMakeScale(1 / prescale, 1 / prescale)),
                   e);
}

CIImageRef MQCoreImageUtilities::bilateralBlurBox(const CIImageRef& image, double kernelSize, double colorSigma) {
    if (!image || kernelSize < 2) return image;
    const CGRect e = image->extent();
    const double r = (kernelSize - 1) * 0.5;
    return cropped(
        libraryPass("MQConvBilateralBlurBox", e, std::ceil(r), {image->imageByClampingToExtent(), r, colorSigma}), e);
}

CIImageRef MQCoreImageUtilities::bilateralBlurGaussian(const CIImageRef& image, double kernelSize, double colorSigma,
                                                       bool blurAlpha) {
    if (!image || kernelSize < 2) return image;
    const CGRect e = image->extent();
    auto map = gaussianMap(kernelSize);
    if (!map) return nullptr;
    const double r = (kernelSize - 1) * 0.5;
    return cropped(libraryPass(blurAlpha ? "MQConvBilateralBlurGaussianWithAlpha" : "MQConvBilateralBlurGaussian", e,
                               std::ceil(r), {image->imageByClampingToExtent(), map, r, colorSigma}, map),
                   e);
}

CIImageRef MQCoreImageUtilities::bilateralBlurGaussianRadius(const CIImageRef& image, unsigned radius,
                                                             double colorSigma, bool blurAlpha) {
    // The factor 6.0 makes the product a double, so a large unsigned radius cannot wrap round.
    // Radius 0 gives size 1, which returns the image unchanged.
    return bilateralBlurGaussian(image, 6.0 * radius + 1, colorSigma, blurAlpha);
}

CIImageRef MQCoreImageUtilities::bilateralBlurGaussianSeparable(const CIImageRef& image, double kernelSize,
                                                                double colorSigma, bool blurAlpha) {
    if (!image || kernelSize < 2) return image;
    // The separable passes have no variant that blurs alpha, so the request gives nullptr. A size
    // below 2 is tested first and still returns the image.
    if (blurAlpha) return nullptr;
    const CGRect e = image->extent();
    auto map = gaussianMap(kernelSize);
    if (!map) return nullptr;
    const double r = (kernelSize - 1) * 0.5;
    auto clamped = image->imageByClampingToExtent();
    auto x =
        libraryPass("MQConvBilateralBlurGaussianSeparableXPass", e, std::ceil(r), {clamped, map, r, colorSigma}, map);
    if (!x) return nullptr;
    // The second pass receives the result of the first and also the input with extended edges, so
    // the two must keep this order in the argument list.
    return cropped(libraryPass("MQConvBilateralBlurGaussianSeparableYPass", e, std::ceil(r),
                               {x->imageByClampingToExtent(), clamped, map, r, colorSigma}, map),
                   e);
}

CIImageRef MQCoreImageUtilities::bilateralBlurTentSeparable(const CIImageRef& image, double kernelSize,
                                                            double colorSigma, bool blurAlpha) {
    if (!image || kernelSize < 2) return image;
    if (blurAlpha) return nullptr;
    const CGRect e = image->extent();
    const double r = (kernelSize - 1) * 0.5;
    // A portrait image runs the X pass first; a landscape or square one starts with Y. Each order
    // has its own pair of kernels, the _YX ones belonging to the second, so the names must be
    // changed together.
    const bool xFirst = e.size.width < e.size.height;
    auto clamped = image->imageByClampingToExtent();
    auto first =
        libraryPass(xFirst ? "MQConvBilateralBlurTentSeparableXPass" : "MQConvBilateralBlurTentSeparableYPass_YX", e,
                    std::ceil(r), {clamped, r, colorSigma});
    if (!first) return nullptr;
    return cropped(
        libraryPass(xFirst ? "MQConvBilateralBlurTentSeparableYPass" : "MQConvBilateralBlurTentSeparableXPass_YX", e,
                    std::ceil(r), {first->imageByClampingToExtent(), clamped, r, colorSigma}),
        e);
}

CIImageRef MQCoreImageUtilities::bilateralBlurOcclusionSeparable(const CIImageRef& image, double kernelSize,
                                                                 double colorSigma) {
    if (!image || kernelSize < 2) return image;
    const CGRect e = image->extent();
    const double r = (kernelSize - 1) * 0.5;
    auto clamped = image->imageByClampingToExtent();
    auto x = libraryPass("MQConvBilateralBlurOcclusionSeparableXPass", e, std::ceil(r), {clamped, r, colorSigma, 1.0});
    if (!x) return nullptr;
    return cropped(libraryPass("MQConvBilateralBlurOcclusionSeparableYPass", e, std::ceil(r),
                               {x->imageByClampingToExtent(), clamped, r, colorSigma, 1.0}),
                   e);
}

CIImageRef MQCoreImageUtilities::segment(const CIImageRef& image, double kernelSize, double kernelStride,
                                         double colorSigma, long iterations) {
    if (!image || kernelSize < 2) return image;
    const CGRect e = image->extent();
    const double r = (kernelSize - 1) * 0.5;
    // Samples lie a stride apart, so the reach grows with it: size 7 and stride 2 give 3 * 2 = 6
    // pixels. A stride that rounds to 0 still counts as 1.
    const double reach = std::ceil(r) * std::max(1.0, std::round(kernelStride));
    auto clamped = image->imageByClampingToExtent();
    // With no iterations this is what gets cropped, so the caller receives the input's own pixels.
    CIImageRef current = clamped;
    for (long i = 0; i < iterations && current; ++i) {
        auto x = libraryPass("MQConvSegmentXPass", e, reach, {current, r, kernelStride, colorSigma});
        if (!x) return nullptr;
        // Each round smooths the previous result further, while the Y pass is always given the
        // input as well.
        current = libraryPass("MQConvSegmentYPass", e, reach,
                              {x->imageByClampingToExtent(), clamped, r, kernelStride, colorSigma});
        // The pass output ends at e, so its edges are extended again for the X pass of the next
        // round.
        if (current) current = current->imageByClampingToExtent();
    }
    return cropped(current, e);
}

CIImageRef MQCoreImageUtilities::differenceOfGaussians(const CIImageRef& image, double lowerRadius, double upperRadius,
                                                       double weight, double gain) {
    if (!image) return nullptr;
    const CGRect e = image->extent();
    auto clamped = image->imageByClampingToExtent();
    // A lower radius of 0 or less takes the image itself as the sharper side.
    auto a = lowerRadius <= 0 ? clamped
                              : clamped->imageByApplyingFilter("CIGaussianBlur", {{kCIInputRadiusKey, lowerRadius}});
    auto b = clamped->imageByApplyingFilter("CIGaussianBlur", {{kCIInputRadiusKey, upperRadius}});
    if (!a || !b) return nullptr;
    // Both inputs have endless extents after the clamp, so the rectangle is passed explicitly and
    // not taken from the first argument.
    return cropped(applyMetalKernelNamed("addWeighted", e, {a, b, weight, -weight, gain + 0.5}), e);
}

// ---- Bundle images, colour cubes, resizing ------------------------------------------------

CIImageRef MQCoreImageUtilities::imageNamed(const std::string& name, const NSBundleRef& bundle, bool useCache) {
    const std::string key = name + NSBundle::mainBundle()->bundlePath();
    if (useCache) {
        std::lock_guard<std::mutex> lock(gMutex);
        auto it = imageCache().find(key);
        if (it != imageCache().end()) return it->second;
    }
    CIImageRef image;
    // The bundle is searched first, and UIImage's own lookup by name is used only if that finds no
    // path. A file that is found but cannot be decoded gives nullptr without the second lookup.
    const std::string path = bundle ? bundle->pathForResource(name, "") : "";
    if (!path.empty()) {
        auto ui = UIImage::imageWithContentsOfFile(path);
        if (ui && ui->CGImage()) image = CIImage::imageWithCGImage(ui->CGImage());
    } else if (auto ui = UIImage::imageNamed(name); ui && ui->CGImage()) {
        image = CIImage::imageWithCGImage(ui->CGImage());
    }
    // Reached only when the cache had no entry at the start. A failed load also removes an entry
    // that another thread may have stored under this key meanwhile.
    if (useCache) {
        std::lock_guard<std::mutex> lock(gMutex);
        if (image)
            imageCache()[key] = image;
        else
            imageCache().erase(key);
    }
    return image;
}

std::shared_ptr<CIFilter> MQCoreImageUtilities::createColorCubeFilter(const std::shared_ptr<UIImage>& image) {
    if (!image) return nullptr;
    CGImageRef cg = image->CGImage();
    // An image backed by a CIImage has no bitmap yet, so it is rendered first.
    if (!cg && image->CIImage()) {
        auto ci = image->CIImage();
        cg = CIContext::context()->createCGImage(ci, ci->extent());
    }
    if (!cg) return nullptr;
    // The width sets the cube's dimension, and the image must hold at least n * n * n pixels. A
    // width of 16 needs 4096 of them, such as 16 by 256, or 16384 bytes; a smaller image gives
    // nullptr, while pixels beyond that count are ignored.
    const size_t n = size_t(image->size().width);
    const std::vector<uint8_t> rgba = CGImageCopyRGBA(cg);
    if (n == 0 || rgba.size() < n * n * n * 4) return nullptr;
    std::vector<float> cube(n * n * n * 4);
    for (size_t i = 0; i < n * n * n; ++i) {
        for (int c = 0; c < 3; ++c) cube[i * 4 + c] = float(rgba[i * 4 + c]) / 255.0f;
        // The image's own alpha is ignored, and each cube entry is opaque.
        cube[i * 4 + 3] = 1.0f;
    }
    NSData data(cube.size() * sizeof(float));
    std::memcpy(data.data(), cube.data(), data.size());
    return CIFilter::filterWithName("CIColorCube", {{"inputCubeDimension", double(n)}, {"inputCubeData", data}});
}

CIImageRef MQCoreImageUtilities::makeImage(const CIImageRef& image, CGSize thisSize) {
    if (!image) return nullptr;
    const CGSize s = image->extent().size;
    if (s.width == thisSize.width && s.height == thisSize.height) return image;
    // The two axes scale separately, so the proportions change when thisSize has a different
    // shape.
    return image->imageByApplyingTransform(
        CGAffineTransformMakeScale(thisSize.width / s.width, thisSize.height / s.height));
}

namespace {
CIImageRef uniformScale(const CIImageRef& image, double scale, bool HQ) {
    // The Lanczos filter is used for reductions only; enlargements take the plain transform even
    // with HQ set.
    if (HQ && scale < 1)
        return image->imageByApplyingFilter("CILanczosScaleTransform",
                                            {{kCIInputScaleKey, scale}, {kCIInputAspectRatioKey, 1.0}});
    return image->imageByApplyingTransform(CGAffineTransformMakeScale(scale, scale));
}
}  // namespace

CIImageRef MQCoreImageUtilities::scaleImage(const CIImageRef& image, CGSize toSize, bool HQ) {
    if (!image) return nullptr;
    const CGSize s = image->extent().size;
    const double rx = toSize.width / s.width, ry = toSize.height / s.height;
    if (rx == 1 && ry == 1) return image;
    // The width ratio drives both axes, so proportions are kept and the height may differ from
    // toSize: 200 by 100 scaled to 100 by 100 comes out as 100 by 50.
    return uniformScale(image, rx, HQ);
}

CIImageRef MQCoreImageUtilities::aspectFillScaleImage(const CIImageRef& image, CGSize toSize, bool HQ) {
    if (!image) return nullptr;
    const CGSize s = image->extent().size;
    const double rx = toSize.width / s.width, ry = toSize.height / s.height;
    if (rx == 1 && ry == 1) return image;
    // The larger ratio covers the whole target and leaves an excess on one axis. From 200 by 100
    // to 100 by 100 the ratios are 0.5 and 1, so the image stays 200 wide and the crop starts at x
    // = 50.
    auto scaled = uniformScale(image, std::max(rx, ry), HQ);
    if (!scaled) return nullptr;
    const CGRect e = scaled->extent();
    // The origin is rounded so that the crop falls on whole pixels and needs no resampling.
    const CGRect middle =
        CGRectMake(std::round(e.origin.x + (e.size.width - toSize.width) / 2),
                   std::round(e.origin.y + (e.size.height - toSize.height) / 2), toSize.width, toSize.height);
    return scaled->imageByCroppingToRect(middle);
}

CIImageRef MQCoreImageUtilities::overlayImage(const CIImageRef& image, double withAlpha, const CIImageRef& overImage) {
    auto faded = setImageAlpha(image, withAlpha);
    return faded && overImage ? faded->imageByCompositingOverImage(overImage) : nullptr;
}

CIImageRef MQCoreImageUtilities::posterizeWithTrueColor(const CIImageRef& image, long levels) {
    if (!image) return nullptr;
    auto p = image->imageByApplyingFilter("CIColorPosterize", {{"inputLevels", double(levels)}});
    // The colour blend takes hue and saturation from the image and luminance from the posterized
    // copy behind it, so the steps show in brightness while the colours stay true.
    return p ? image->imageByApplyingFilter("CIColorBlendMode", {{kCIInputBackgroundImageKey, p}}) : nullptr;
}

CIVector MQVectorWithCIColor(const CIColor& color) {
    return CIVector::vectorWithX(color.red(), color.green(), color.blue(), color.alpha());
}

CIColor MQColorWithWhite(double white, double alpha) { return CIColor::colorWithRed(white, white, white, alpha); }

std::shared_ptr<UIColor> MQUIColorWithCIColor(const CIColor& color) {
    return UIColor::colorWithRed(color.red(), color.green(), color.blue(), color.alpha());
}

std::shared_ptr<UIImage> MQImageFromCIImage(const CIImageRef& image) {
    // An image without bounds, such as one with extended edges, cannot become a bitmap and has to
    // be cropped first.
    if (!image || CGRectIsInfinite(image->extent())) return nullptr;
    return MarlquinImageUtilities::newMQImageFromCIImage(image);
}

Plist MQCIImageToDictionary(const CIImageRef& image) {
    Plist dictionary = Plist::dictionary();
    // The class name is written even when there is no image or no bitmap could be made; imageData
    // is then absent, and MQCIImageFromDictionary answers nullptr for such a dictionary.
    if (auto ui = image ? MarlquinImageUtilities::newMQImageFromCIImage(image) : nullptr)
        dictionary.setObject(Plist(MarlquinImageUtilities::imageToData(ui, 1.0)), "imageData");
    dictionary.setObject(Plist("CIImage"), kMQSerializableClassNameKey);
    return dictionary;
}

CIImageRef MQCIImageFromDictionary(const Plist& dictionary) {
    const Plist* data = dictionary.objectForKey("imageData");
    // The type is checked before the bytes are read, so an entry of another kind gives nullptr.
    // The class name is not looked at here.
    if (!data || data->type() != Plist::Type::Data) return nullptr;
    auto ui = MarlquinImageUtilities::imageFromData(data->data());
    return ui && ui->CGImage() ? CIImage::imageWithCGImage(ui->CGImage()) : nullptr;
}
