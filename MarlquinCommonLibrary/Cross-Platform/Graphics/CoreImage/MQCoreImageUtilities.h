#pragma once
// MQCoreImageUtilities: the gateway to the framework's kernel library
// (bundle resource "default.metallib": the names of the functions it holds,
// whose bodies are registered in MQCIKernelBodies), a process-wide cache of
// loaded kernels, and Core Image helpers built on them and on stock filters.

#include <CoreGraphics/CGGeometry.h>
#include <CoreImage/CIImage.h>
#include <Foundation/NSBundle.h>
#include <Foundation/NSData.h>
#include <Foundation/Plist.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class CIKernel;
class CIImageAccumulator;
class CIFilter;
class UIImage;
class UIColor;

class MQCoreImageUtilities {
public:
    /// The framework's bundle (its Resources folder).
    static NSBundleRef frameworkBundle();
    /// The named function of library data: nullptr when the data is empty or
    /// does not list the name.
    static std::shared_ptr<CIKernel> kernelFromLibraryData(const std::string& name, const NSData& libraryData);

    static std::shared_ptr<CIKernel> loadMetalCIKernel(const std::string& name);
    /// Reads the bundle's library on every call; nullptr when it or the function is missing.
    static std::shared_ptr<CIKernel> loadMetalCIKernel(const std::string& name, const NSBundleRef& bundle);

    /// Applies the (cached, else loaded) kernel with outputRect as extent and,
    /// for every input, inputRect grown by the grout as region of interest.
    /// nullptr, with nothing cached, when the kernel cannot be loaded.
    static CIImageRef applyMetalKernelNamed(const std::string& name, CGRect inputRect, CGRect outputRect,
                                            CGSize groutSize, const std::vector<CIValue>& arguments,
                                            const NSBundleRef& bundle);
    static CIImageRef applyMetalKernelNamed(const std::string& name, const std::vector<CIValue>& arguments);
    static CIImageRef applyMetalKernelNamed(const std::string& name, CGSize groutSize,
                                            const std::vector<CIValue>& arguments);
    static CIImageRef applyMetalKernelNamed(const std::string& name, const std::vector<CIValue>& arguments,
                                            const NSBundleRef& bundle);
    static CIImageRef applyMetalKernelNamed(const std::string& name, CGRect rect,
                                            const std::vector<CIValue>& arguments);
    static CIImageRef applyMetalKernelNamed(const std::string& name, CGRect rect, const std::vector<CIValue>& arguments,
                                            const NSBundleRef& bundle);
    static CIImageRef applyMetalKernelNamed(const std::string& name, CGRect rect, CGSize groutSize,
                                            const std::vector<CIValue>& arguments, const NSBundleRef& bundle);
    static bool hasCachedKernel(const std::string& name);
    /// Told the name of every kernel applied on the calling thread (recipes are built
    /// where they are asked for), for diagnostics and tests; an empty function stops it.
    using PassObserver = std::function<void(const std::string& name)>;
    static void setPassObserver(PassObserver observer);

    // Filters.
    /// The image itself for radius 0.
    static CIImageRef blurImage(const CIImageRef& image, double radius);
    /// Separable minimum / maximum over k pixels; the image itself for k <= 1.
    static CIImageRef minConvole(const CIImageRef& image, long kernelSize);
    static CIImageRef maxConvole(const CIImageRef& image, long kernelSize);
    /// Gaussian blur through the kernel library: the image itself for k < 2.
    static CIImageRef gaussianBlurImageKernelSize(const CIImageRef& image, double kernelSize);
    /// The same with k = 6r + 1; the image itself for r = 0.
    static CIImageRef gaussianBlurImageWithRadius(const CIImageRef& image, double radius);
    /// Radii above the largest true radius blur a reduced copy.
    static CIImageRef blurImageWithRadiusMaximumTrueRadius(const CIImageRef& image, double radius,
                                                           double maximumTrueRadius);
    static CIImageRef blurImageWithRadiusPrescale(const CIImageRef& image, double radius, double prescale);
    // Bilateral blurs (image, kernel size k, colour sigma): the image itself for k < 2.
    static CIImageRef bilateralBlurBox(const CIImageRef& image, double kernelSize, double colorSigma);
    static CIImageRef bilateralBlurGaussian(const CIImageRef& image, double kernelSize, double colorSigma,
                                            bool blurAlpha);
    static CIImageRef bilateralBlurGaussianRadius(const CIImageRef& image, unsigned radius, double colorSigma,
                                                  bool blurAlpha);
    /// nullptr with blurAlpha (there is no such pass).
    static CIImageRef bilateralBlurGaussianSeparable(const CIImageRef& image, double kernelSize, double colorSigma,
                                                     bool blurAlpha);
    /// nullptr with blurAlpha; the pass along the shorter side runs first.
    static CIImageRef bilateralBlurTentSeparable(const CIImageRef& image, double kernelSize, double colorSigma,
                                                 bool blurAlpha);
    static CIImageRef bilateralBlurOcclusionSeparable(const CIImageRef& image, double kernelSize, double colorSigma);
    /// Iterated edge-keeping smoothing over every stride-th pixel.
    static CIImageRef segment(const CIImageRef& image, double kernelSize, double kernelStride, double colorSigma,
                              long iterations);
    static CIImageRef differenceOfGaussians(const CIImageRef& image, double lowerRadius, double upperRadius,
                                            double weight, double gain);
    static CIImageRef differenceImageA(const CIImageRef& imageA, const CIImageRef& imageB, double weight, double gain);
    static CIImageRef cropToExtentWithPreCropFiltering(const CIImageRef& image);

    // Bundle images, tiles and the diffuse effect.
    /// The framework bundle's image of that file name, decoded once.
    static CIImageRef cachedMQCommonImageNamed(const std::string& fileName);
    /// With useCache, an image cached under the name is returned whatever the
    /// bundle; else the bundle's file, or the named image of the app's images.
    static CIImageRef imageNamed(const std::string& name, const NSBundleRef& bundle, bool useCache);
    /// A "CIColorCube" of dimension n = the image's width, from its first n³ pixels.
    static std::shared_ptr<CIFilter> createColorCubeFilter(const std::shared_ptr<UIImage>& image);
    /// The image itself at its own size; else scaled to the size (each axis apart).
    static CIImageRef makeImage(const CIImageRef& image, CGSize thisSize);
    /// Scaled uniformly by width ÷ extent width (the image itself when both ratios are 1).
    static CIImageRef scaleImage(const CIImageRef& image, CGSize toSize, bool HQ);
    /// Scaled by the larger ratio and cropped from the middle to exactly the size.
    static CIImageRef aspectFillScaleImage(const CIImageRef& image, CGSize toSize, bool HQ);
    static CIImageRef overlayImage(const CIImageRef& image, double withAlpha, const CIImageRef& overImage);
    /// Posterised brightness with the image's own hue and saturation.
    static CIImageRef posterizeWithTrueColor(const CIImageRef& image, long levels);
    static CIImageRef makeTile(const CIImageRef& tile, CGRect extent, bool withJitter);
    static CIImageRef makeTileNoPadding(const CIImageRef& tile, CGRect extent, bool withJitter);
    static CIImageRef makeTileNoPadding(const CIImageRef& tile, CGRect extent, const CGAffineTransform& transform,
                                        bool withJitter);
    static CIImageRef randomMapWithExtent(CGRect extent, bool withJitter);
    static CIImageRef PSDiffuse(const CIImageRef& image, bool jitter);
    static CIImageRef PSDiffuse(const CIImageRef& image);
    static CIImageRef PSDiffuse(const CIImageRef& image, bool jitter, double groutSize);
    static CIImageRef PSDiffuseBlend(const CIImageRef& image, bool jitter);

    // Scaling, flattening, alpha.
    static CIImageRef CILanczosScaleImage(const CIImageRef& image, CGSize toSize);
    static CIImageRef flattenImage(const CIImageRef& image, bool freeScratchBufferWhenDone);
    static CIImageRef setImageAlpha(const CIImageRef& image, double constant);
    static CIImageRef applyAlphaFromImage(const CIImageRef& alphaImage, const CIImageRef& toImage);
    static CIImageRef maskToAlpha(const CIImageRef& image);
};

/// Conversions between colours and vectors.
CIVector MQVectorWithCIColor(const CIColor& color);
CIColor MQColorWithWhite(double white, double alpha);
/// The colour's (red, green, blue, alpha) as a vector.
inline CIVector MQCIColorVector(const CIColor& color) { return MQVectorWithCIColor(color); }
/// The UIKit colour with the same four components.
std::shared_ptr<UIColor> MQUIColorWithCIColor(const CIColor& color);
/// The image rendered into a UIKit image (nullptr for no image or an infinite extent).
std::shared_ptr<UIImage> MQImageFromCIImage(const CIImageRef& image);

/// A Core Image image in the framework's dictionary serialization: its PNG
/// encoding under "imageData" and the class name "CIImage".
Plist MQCIImageToDictionary(const CIImageRef& image);
/// The image of a dictionary's "imageData"; nullptr when there is none or it does not decode.
CIImageRef MQCIImageFromDictionary(const Plist& dictionary);
