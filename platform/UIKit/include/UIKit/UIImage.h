#pragma once
// Images: a CGImage (or a CIImage) with a scale and one of eight
// orientations. Sizes are in points: pixels divided by the scale, width and
// height swapped for the left and right orientations. Immutable; passed as
// std::shared_ptr<UIImage>.

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include <CoreGraphics/CGContext.h>
#include <CoreGraphics/CGImage.h>
#include <Foundation/NSBundle.h>
#include <Foundation/NSData.h>
#include <UIKit/UIGeometry.h>
#include <UIKit/UIImageSymbolConfiguration.h>

class CIImage;
class UIColor;
class UIImage;
using UIImageRef = std::shared_ptr<UIImage>;

enum UIImageOrientation {
    UIImageOrientationUp,
    UIImageOrientationDown,
    UIImageOrientationLeft,
    UIImageOrientationRight,
    UIImageOrientationUpMirrored,
    UIImageOrientationDownMirrored,
    UIImageOrientationLeftMirrored,
    UIImageOrientationRightMirrored,
};

enum UIImageResizingMode { UIImageResizingModeTile, UIImageResizingModeStretch };
enum UIImageRenderingMode {
    UIImageRenderingModeAutomatic,
    UIImageRenderingModeAlwaysOriginal,
    UIImageRenderingModeAlwaysTemplate
};

/// EXIF orientation (1-8) of an image orientation and back (unknown values give 1 / up).
int UIImageOrientationToEXIF(UIImageOrientation orientation);
UIImageOrientation UIImageOrientationFromEXIF(int exifOrientation);

class UIImage : public std::enable_shared_from_this<UIImage> {
public:
    /// nullptr for a nullptr image.
    static UIImageRef imageWithCGImage(const CGImageRef& image, CGFloat scale = 1,
                                       UIImageOrientation orientation = UIImageOrientationUp);
    /// An image backed by a CIImage (its CGImage() is nullptr); nullptr for nullptr.
    static UIImageRef imageWithCIImage(const std::shared_ptr<class CIImage>& image, CGFloat scale = 1,
                                       UIImageOrientation orientation = UIImageOrientationUp);
    /// How the size of a CIImage-backed image is found: Core Image registers a
    /// function returning a CIImage's extent (this layer does not link it).
    static void setCIImageExtentFunction(std::function<CGRect(const class CIImage&)> extent);
    /// How a CIImage-backed image is drawn: Core Image registers a function that
    /// renders a CIImage into a CGImage (nullptr when it cannot).
    static void setCIImageRenderFunction(std::function<CGImageRef(const class CIImage&)> render);
    /// A resource of the main bundle, cached per name (see the bundle variant).
    static UIImageRef imageNamed(const std::string& name);
    /// The name is a path inside the bundle, with or without extension (".png",
    /// then ".jpg" are tried). An "@2x"/"@3x" variant is preferred when it matches
    /// the screen scale and otherwise used when the plain file is missing; its
    /// scale comes from the variant. Names are not parsed for scale suffixes.
    /// Failing a file, an image set of the bundle's asset catalogue
    /// ("Assets.xcassets/<name>.imageset/Contents.json" with its "filename" and
    /// "scale" entries) is used the same way. Images found are cached per bundle and name.
    static UIImageRef imageNamed(const std::string& name, const NSBundleRef& bundle);
    /// The scale imageNamed prefers (the main screen's), 1 by default.
    static void setScreenScale(CGFloat scale);
    static CGFloat screenScale();
    /// Empties the named-image cache.
    static void clearNamedImageCache();
    /// Decodes the file; a "@2x"/"@3x" before the extension gives the scale. nullptr when unreadable.
    static UIImageRef imageWithContentsOfFile(const std::string& path);
    /// Decodes PNG, JPEG, GIF (first frame) or HEIC data; the EXIF orientation becomes
    /// imageOrientation. nullptr for data that is not a readable image.
    static UIImageRef imageWithData(const NSData& data, CGFloat scale = 1);

    /// A system symbol drawn as vector art with the configuration (unspecified
    /// values: 17 pt, regular weight, medium scale) at the screen scale; nullptr
    /// for an unknown or empty name. Symbols render as templates.
    static UIImageRef systemImageNamed(const std::string& name,
                                       const UIImageSymbolConfigurationRef& configuration = nullptr);
    bool isSymbolImage() const { return !symbolName_.empty(); }
    /// A symbol's configuration as given (unspecified values stay unspecified); nullptr for other images.
    const UIImageSymbolConfigurationRef& symbolConfiguration() const { return symbolConfiguration_; }
    /// A symbol redrawn with `configuration` applied over its own; other images unchanged.
    UIImageRef imageByApplyingSymbolConfiguration(const UIImageSymbolConfigurationRef& configuration) const;
    /// A symbol redrawn with exactly `configuration`; other images unchanged.
    UIImageRef imageWithConfiguration(const UIImageSymbolConfigurationRef& configuration) const;
    /// Whether views draw the image in their tint colour: always-template, or automatic for a symbol.
    bool rendersAsTemplate() const;
    /// The image's shape (its alpha) filled with `color`, drawn as it stands (always-original).
    UIImageRef imageWithTintColor(const std::shared_ptr<UIColor>& color) const;

    /// Size in points (for a CIImage-backed image, its extent through the registered function, else zero).
    CGSize size() const;
    CGFloat scale() const { return scale_; }
    UIImageOrientation imageOrientation() const { return orientation_; }
    const CGImageRef& CGImage() const { return cgImage_; }
    const std::shared_ptr<class CIImage>& CIImage() const { return ciImage_; }

    UIImageRef resizableImageWithCapInsets(UIEdgeInsets insets,
                                           UIImageResizingMode mode = UIImageResizingModeTile) const;
    UIEdgeInsets capInsets() const { return capInsets_; }
    UIImageResizingMode resizingMode() const { return resizingMode_; }
    UIImageRef imageWithRenderingMode(UIImageRenderingMode mode) const;
    UIImageRenderingMode renderingMode() const { return renderingMode_; }

    /// Draws into the current image context (UIGraphicsGetCurrentContext),
    /// upright and honouring the orientation. A CIImage-backed image is rendered
    /// through the registered function; nothing is drawn without a context or pixels.
    void drawInRect(CGRect rect) const;
    void drawInRect(CGRect rect, CGBlendMode blendMode, CGFloat alpha) const;
    void drawAtPoint(CGPoint point) const;
    void drawAtPoint(CGPoint point, CGBlendMode blendMode, CGFloat alpha) const;
    /// Draws into `context` whose user space has y growing downward (as UIKit's contexts do).
    /// A resizable image (cap insets set, orientation up) keeps its caps and
    /// stretches or tiles its edges and centre to fill the rect.
    void drawInContext(const CGContextRef& context, CGRect rect) const;

private:
protected:
    UIImage() = default;  // for subclasses that only add constructors

private:
    void drawNineParts(const CGContextRef& c, const CGImageRef& pixels, CGRect rect) const;
    static void drawUpright(const CGContextRef& c, const CGImageRef& pixels, CGRect rect, UIImageOrientation o);
    CGImageRef cgImage_;
    std::shared_ptr<class CIImage> ciImage_;
    CGFloat scale_ = 1;
    UIImageOrientation orientation_ = UIImageOrientationUp;
    UIEdgeInsets capInsets_{};
    UIImageResizingMode resizingMode_ = UIImageResizingModeTile;
    UIImageRenderingMode renderingMode_ = UIImageRenderingModeAutomatic;
    std::string symbolName_;
    UIImageSymbolConfigurationRef symbolConfiguration_;
};

/// PNG bytes of the image; empty when it has no CGImage (e.g. CIImage-backed).
/// The orientation is recorded as metadata, the pixels are written as stored.
NSData UIImagePNGRepresentation(const UIImageRef& image);
/// JPEG bytes at quality 0…1 with the orientation recorded; empty when there is no CGImage.
NSData UIImageJPEGRepresentation(const UIImageRef& image, CGFloat compressionQuality);
