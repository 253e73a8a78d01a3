#include "MQCoreImageUtilities.h"

#include "MQCIKernelBodies.h"

#include <CoreImage/CIFilter.h>
#include <CoreImage/CIImageAccumulator.h>
#include <CoreImage/CIKernel.h>
#include <Foundation/NSLog.h>
#include <UIKit/UIImage.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <sstream>

#ifndef MCL_RESOURCES_DIR
#define MCL_RESOURCES_DIR "Resources"
#endif

namespace {

std::mutex gMutex;
std::map<std::string, std::shared_ptr<CIKernel>>& kernelCache() {
    static std::map<std::string, std::shared_ptr<CIKernel>> cache;
    return cache;
}
std::map<std::string, CIImageRef>& imageCache() {
    static std::map<std::string, CIImageRef> cache;
    return cache;
}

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
    if (auto registered = NSBundle::bundleWithIdentifier("com.marlquin.MarlquinCommonLibrary")) return registered;
    return NSBundle::bundleWithPath(MCL_RESOURCES_DIR);
}

std::shared_ptr<CIKernel> MQCoreImageUtilities::kernelFromLibraryData(const std::string& name, const NSData& data) {
    if (data.empty() || !libraryListsFunction(data, name)) return nullptr;
    mqck::registerKernelBodies();
    return CIKernel::kernelWithFunctionName(name, data);
}

std::shared_ptr<CIKernel> MQCoreImageUtilities::loadMetalCIKernel(const std::string& name) {
    return loadMetalCIKernel(name, frameworkBundle());
}

std::shared_ptr<CIKernel> MQCoreImageUtilities::loadMetalCIKernel(const std::string& name, const NSBundleRef& bundle) {
    if (!bundle) return nullptr;
    const std::string path = bundle->pathForResource("default", "metallib");
    if (path.empty()) return nullptr;
    auto data = NSDataContentsOfFile(path);
    return data ? kernelFromLibraryData(name, *data) : nullptr;
}

CIImageRef MQCoreImageUtilities::applyMetalKernelNamed(const std::string& name, CGRect inputRect, CGRect outputRect,
                                                       CGSize groutSize, const std::vector<CIValue>& arguments,
                                                       const NSBundleRef& bundle) {
    std::shared_ptr<CIKernel> kernel;
    {
        std::lock_guard<std::mutex> lock(gMutex);
        auto it = kernelCache().find(name);
        if (it != kernelCache().end()) kernel = it->second;
    }
    if (!kernel) {
        kernel = loadMetalCIKernel(name, bundle);
        if (!kernel) return nullptr;
        std::lock_guard<std::mutex> lock(gMutex);
        kernelCache()[name] = kernel;
    }
    const CGRect roi = CGRectInset(inputRect, -groutSize.width, -groutSize.height);
    return kernel->applyWithExtent(outputRect, [roi](int, CGRect) { return roi; }, arguments);
}

namespace {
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
    if (!image || radius == 0) return image;
    auto blurred = image->imageByClampingToExtent()->imageByApplyingFilter("CIGaussianBlur", {{kCIInputRadiusKey, radius}});
    return blurred ? blurred->imageByCroppingToRect(image->extent()) : nullptr;
}

namespace {
CIImageRef separableExtremum(const CIImageRef& image, long k, const char* xPass, const char* yPass) {
    if (!image || k <= 1) return image;
    const CGRect e = image->extent();
    const double r = double((k - 1) / 2);
    auto x = MQCoreImageUtilities::applyMetalKernelNamed(xPass, e, e, CGSizeMake(r, r),
                                                         {image->imageByClampingToExtent(), r},
                                                         MQCoreImageUtilities::frameworkBundle());
    if (!x) return nullptr;
    auto y = MQCoreImageUtilities::applyMetalKernelNamed(yPass, e, e, CGSizeMake(r, r), {x->imageByClampingToExtent(), r},
                                                         MQCoreImageUtilities::frameworkBundle());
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
    const std::string key = fileName + NSBundle::mainBundle()->bundlePath();
    {
        std::lock_guard<std::mutex> lock(gMutex);
        auto it = imageCache().find(key);
        if (it != imageCache().end()) return it->second;
    }
    auto bundle = frameworkBundle();
    const std::string path = bundle ? bundle->pathForResource(fileName, "") : "";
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
        const float u = float(std::rand()) * 0x1p-32f, v = float(std::rand()) * 0x1p-32f;
        t = CGAffineTransformConcat(t, CGAffineTransformMakeTranslation(te.size.width * u, te.size.height * v));
    }
    CIImageRef source = tile;
    if (pad) source = tile->imageByClampingToRect(CGRectInset(te, 1, 1))->imageByCroppingToRect(te);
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
    if (!map) return nullptr;
    return applyMetalKernelNamed("PSDiffuse", image->extent(), {image->imageByClampingToExtent(), map});
}

CIImageRef MQCoreImageUtilities::PSDiffuse(const CIImageRef& image) { return PSDiffuse(image, true); }

CIImageRef MQCoreImageUtilities::PSDiffuse(const CIImageRef& image, bool jitter, double groutSize) {
    if (!image) return nullptr;
    const CGRect e = image->extent();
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
    const double scale = toSize.height / e.size.height;
    const double aspect = (toSize.width / e.size.width) / scale;
    auto out = image->imageByClampingToExtent()->imageByApplyingFilter(
        "CILanczosScaleTransform", {{kCIInputScaleKey, scale}, {kCIInputAspectRatioKey, aspect}});
    return out ? out->imageByCroppingToRect(CGRectMake(0, 0, toSize.width, toSize.height)) : nullptr;
}

CIImageRef MQCoreImageUtilities::flattenImage(const CIImageRef& image, bool freeScratchBufferWhenDone) {
    static std::shared_ptr<CIImageAccumulator> accumulator;
    if (!image) return nullptr;
    std::lock_guard<std::mutex> lock(gMutex);
    const CGRect e = image->extent();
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
    return image->imageByApplyingFilter("CIColorMatrix", {{"inputAVector", CIVector::vectorWithX(0, 0, 0, constant)}});
}

CIImageRef MQCoreImageUtilities::applyAlphaFromImage(const CIImageRef& alphaImage, const CIImageRef& toImage) {
    if (!alphaImage) return toImage;
    if (!toImage) return nullptr;
    return toImage->imageByApplyingFilter("CISourceInCompositing", {{kCIInputBackgroundImageKey, alphaImage}});
}

CIImageRef MQCoreImageUtilities::maskToAlpha(const CIImageRef& image) {
    return image ? image->imageByApplyingFilter("CIMaskToAlpha") : nullptr;
}
