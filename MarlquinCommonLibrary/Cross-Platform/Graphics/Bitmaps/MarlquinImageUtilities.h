#pragma once
// MarlquinImageUtilities: conversions between the system's image kinds (Core Image
// recipes, UIKit images, Core Graphics images, pixel buffers) and MarlquinPixelMap, and
// redrawing of UIKit images (scaled, rotated, masked, tinted). Class methods only.
// Methods whose names begin with "new" hand ownership to the caller.

#include <CoreGraphics/CGContext.h>
#include <CoreGraphics/CGGeometry.h>
#include <CoreGraphics/CGImage.h>
#include <CoreGraphics/CGPath.h>
#include <Foundation/NSData.h>
#include <UIKit/UIGeometry.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CIContext;
class CIImage;
class CVPixelBuffer;
class MarlquinPixelMap;
class UIColor;
class UIImage;
class UIImageView;

/// A rendered bitmap: data (the caller frees it with free()), height, width, bytes per row.
struct MQVImageBuffer {
    void* data = nullptr;
    size_t height = 0;
    size_t width = 0;
    size_t rowBytes = 0;
};

class MarlquinImageUtilities {
public:
    using UIImageRef = std::shared_ptr<UIImage>;
    using CIImageRef = std::shared_ptr<const CIImage>;
    using UIColorRef = std::shared_ptr<UIColor>;

    MarlquinImageUtilities() = delete;

    // ---- contexts and Core Image -------------------------------------------------------
    /// The process-wide Core Image context (no colour management), made once.
    static std::shared_ptr<CIContext> sharedCIContext();
    /// A new Core Image context without colour management.
    static std::shared_ptr<CIContext> newUnmanagedCIContext();
    /// MarlquinPixelMap::newARGBBitmapContext.
    static CGContextRef newARGBBitmapContextFromSize(CGSize size, void* buffer = nullptr);
    static UIImageRef newUIImageFromCIImage(const CIImageRef& image);
    static UIImageRef newUIImageFromCIImage(const CIImageRef& image, CGRect fromRect);
    static UIImageRef newUIImageFromCIImageUsingNativeColorSpace(const CIImageRef& image) {
        return newUIImageFromCIImage(image);
    }
    static UIImageRef newMQImageFromCIImage(const CIImageRef& image) { return newUIImageFromCIImage(image); }
    static UIImageRef newMQImageFromCIImage(const CIImageRef& image, CGRect fromRect) {
        return newUIImageFromCIImage(image, fromRect);
    }
    /// As newUIImageFromCIImage, through a context made for the call.
    static UIImageRef rasterizeCIImageCPU(const CIImageRef& image, CGRect fromRect);
    /// Renders the image, moved to the origin, into the map's buffer (only what fits).
    static void rasterizeCIImage(const CIImageRef& image, MarlquinPixelMap& map);
    /// Renders the image, moved to the origin, into a new allocation of the format.
    static MQVImageBuffer rasterizeCIImage(const CIImageRef& image, int format, size_t componentSize);
    static void rasterizeCIImage(const CIImageRef& image, const std::shared_ptr<CVPixelBuffer>& buffer);
    /// A CIImage over the map's pixels, read at render time; the image keeps the map
    /// alive, so the pixels outlive every render of it.
    static CIImageRef newCIImageFromPixelMap(const std::shared_ptr<MarlquinPixelMap>& map, bool freeWhenDone = false);
    static CIImageRef newCIImageFromPixelMapCopy(const MarlquinPixelMap& map);
    /// width x channels x height bytes as an 8-bit ARGB image (callers pass 4 channels);
    /// with freeWhenDone the bytes are freed (free()) with the image.
    static CIImageRef newCIImageWithBitmapData(void* bytes, size_t width, size_t height, size_t channels,
                                               bool freeWhenDone);
    static CIImageRef setImageAlpha(const CIImageRef& image, double alpha);
    static CIImageRef blendImage(const CIImageRef& top, double alpha, const CIImageRef& background);
    static CIImageRef seedFillCIImage(const CIImageRef& image, CGPoint point, const UIColorRef& color);
    static UIColorRef colorInCIImage(const CIImageRef&, int64_t, int64_t) { return nullptr; }

    // ---- pixel-map fill --------------------------------------------------------------
    /// Replaces the 4-connected area of pixels whose word equals the word at (x, y) by
    /// fastColor (scan-line seed fill). Nothing happens outside the map or when the
    /// seed already has the new word.
    static void seedFill(MarlquinPixelMap& map, int64_t x, int64_t y, uint32_t fastColor);

    // ---- UIKit image geometry --------------------------------------------------------
    /// Redrawn upright with its longer side maxSide (up or down), scale 1.
    static UIImageRef scaleAndRotateImage(const UIImageRef& image, int maxSide);
    static UIImageRef fixRotation(const UIImageRef& image);
    static UIImageRef scaleImage(const UIImageRef& image, int32_t maxSide);
    static UIImageRef scaleImage(const UIImageRef& image, CGSize toSize);
    static UIImageRef scaleImageByFraction(const UIImageRef& image, double fraction);
    static UIImageRef rotateImage(const UIImageRef& image, double degrees);
    /// Orientations 1 portrait, 2 upside down, 3 and 4 landscape; the image itself when
    /// the pair needs no turn or is unknown.
    static UIImageRef rotateImage(const UIImageRef& image, int toOrientation, int withBaseOrientation);
    static UIImageRef noScaleResizeImage(const UIImageRef& image, CGSize toNewSize, const UIColorRef& background,
                                         CGPoint offset);
    static UIImageRef noScaleResizeImage(const UIImageRef& image, CGSize toNewSize, const UIColorRef& background);
    static std::vector<UIImageRef> sliceHorizontalImage(const UIImageRef& image, int pieces);

    // ---- colour, grey and masks ------------------------------------------------------
    static UIImageRef grayscaleImage(const UIImageRef& image);
    static CGImageRef newGrayscaleCGImage(const UIImageRef& image);
    /// The image where the mask image is opaque, transparent where it is transparent.
    static UIImageRef maskImage(const UIImageRef& image, const UIImageRef& mask);
    /// The named image (scale 1, its pixel size) filled with the colour where the image is
    /// opaque; nullptr when there is no such image.
    static UIImageRef imageNamed(const std::string& name, const UIColorRef& color);
    static void debugSaveMQImage(const UIImageRef&, const std::string&) {}
    static void debugSaveCIImage(const CIImageRef&, const std::string&) {}
    static UIImageRef resizableImage(const UIImageRef& image, UIEdgeInsets insets);
    static UIImageRef imageWithColor(const UIColorRef& color, CGSize size);
    static UIImageRef newUIImageWithSize(CGSize size, const UIColorRef& color);
    static UIColorRef colorFromHexString(const std::string& hex);

    // ---- paths -------------------------------------------------------------------------
    static CGMutablePathRef constructSquircleInRect(CGRect rect, CGFloat border);
    static CGPoint firstPointForConstructSquircleInRect(CGRect rect, CGFloat border);
    static CGMutablePathRef newPathForRoundedRect(CGRect rect, CGFloat radius);

    // ---- data --------------------------------------------------------------------------
    /// PNG (the compression plays no part).
    static NSData imageToData(const UIImageRef& image, double compression);
    /// No JPEG form: always empty.
    static NSData imageToJPEGData(const UIImageRef&, double) { return {}; }
    static UIImageRef imageFromData(const NSData& data);

    // ---- drawing -----------------------------------------------------------------------
    static void watermark(const CGContextRef& context, CGSize imageSize, const UIImageRef& image);
    /// Adds a fade transition of `duration` seconds with linear timing to the view's layer
    /// (no key), then sets the view's image.
    static void makeFadeTransition(const std::shared_ptr<UIImageView>& view, const UIImageRef& image, double duration);
};

extern "C" {
/// The content size fitted into (fill: covering) the bounding rectangle, sides rounded
/// up, centred; the origin is relative to the rectangle (its own origin is not added).
/// A content side of 0 gives a zero rectangle at the centre.
CGRect MQAspectFit(CGSize content, CGRect bounding);
CGRect MQAspectFill(CGSize content, CGRect bounding);
}

/// The image redrawn into an ARGB premultiplied-first context of its pixel size.
CGImageRef CopyImageAndAddAlphaChannel(const CGImageRef& image);
/// An image mask of the image's alpha (inverted when flag is 0).
CGImageRef ExtractAlphaFromImage(const CGImageRef& image, int flag);
