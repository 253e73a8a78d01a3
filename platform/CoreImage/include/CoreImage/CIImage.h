#pragma once
// CIImage: an immutable recipe for an image. Building one does no pixel work;
// a CIContext renders it. The extent may be infinite (constant colours,
// clamped or tiled images). Values are float RGBA, premultiplied, and are not
// clamped between steps.

#include <CoreGraphics/CGGeometry.h>
#include <CoreImage/CIFormat.h>
#include <CoreImage/CIVector.h>
#include <Foundation/NSData.h>
#include <Foundation/Plist.h>
#include <ImageIO/CGImageProperties.h>

#include <map>
#include <memory>
#include <string>
#include <variant>

class CGImage;
class CGColorSpace;
class CVPixelBuffer;
class UIImage;
class CIImage;
class CISampler;
using CIImageRef = std::shared_ptr<const CIImage>;
using CISamplerRef = std::shared_ptr<const CISampler>;

namespace ci {
class Node;
using NodeRef = std::shared_ptr<const Node>;
}  // namespace ci

/// A value handed to a filter key or a kernel argument.
class CIValue {
public:
    using Storage = std::variant<std::monostate, double, std::string, CIVector, CIColor, CIImageRef, CISamplerRef,
                                 CGAffineTransform, NSData>;
    CIValue() = default;
    CIValue(double v) : v_(v) {}
    CIValue(float v) : v_(double(v)) {}
    CIValue(int v) : v_(double(v)) {}
    CIValue(long v) : v_(double(v)) {}
    CIValue(bool v) : v_(v ? 1.0 : 0.0) {}
    CIValue(const char* v) : v_(std::string(v)) {}
    CIValue(std::string v) : v_(std::move(v)) {}
    CIValue(CIVector v) : v_(std::move(v)) {}
    CIValue(CIColor v) : v_(v) {}
    CIValue(CIImageRef v) : v_(std::move(v)) {}
    CIValue(std::shared_ptr<CIImage> v) : v_(CIImageRef(std::move(v))) {}
    CIValue(CISamplerRef v) : v_(std::move(v)) {}
    CIValue(CGAffineTransform v) : v_(v) {}
    CIValue(NSData v) : v_(std::move(v)) {}

    bool isNull() const { return v_.index() == 0; }
    bool isNumber() const { return std::holds_alternative<double>(v_); }
    bool isImage() const { return std::holds_alternative<CIImageRef>(v_) && std::get<CIImageRef>(v_); }
    bool isSampler() const { return std::holds_alternative<CISamplerRef>(v_) && std::get<CISamplerRef>(v_); }
    bool isVector() const { return std::holds_alternative<CIVector>(v_); }
    bool isColor() const { return std::holds_alternative<CIColor>(v_); }
    bool isTransform() const { return std::holds_alternative<CGAffineTransform>(v_); }
    bool isData() const { return std::holds_alternative<NSData>(v_); }
    bool isString() const { return std::holds_alternative<std::string>(v_); }

    /// Numbers; a one-component vector also reads as its value. 0 otherwise.
    double number() const;
    /// Vectors; a number reads as a one-component vector, a colour as (r, g, b, a).
    CIVector vector() const;
    /// Colours; a vector reads as (x, y, z, w).
    CIColor color() const;
    /// Images; a sampler reads as its image. nullptr otherwise.
    CIImageRef image() const;
    CISamplerRef sampler() const;
    /// Transforms; a six-component vector reads as (a, b, c, d, tx, ty).
    CGAffineTransform transform() const;
    const NSData* data() const { return std::get_if<NSData>(&v_); }
    std::string string() const { return isString() ? std::get<std::string>(v_) : std::string(); }
    const Storage& storage() const { return v_; }

private:
    Storage v_;
};

using CIParameters = std::map<std::string, CIValue>;

/// Keys of the options dictionary of the image initialisers.
inline const char* const kCIImageApplyOrientationProperty = "kCIImageApplyOrientationProperty";
inline const char* const kCIImageProperties = "kCIImageProperties";

struct CIImageOptions {
    /// Turn the image upright by the orientation found in `properties`.
    bool applyOrientationProperty = false;
    /// Metadata carried by the image (its `properties()`); null for none.
    Plist properties;
};

class CIImage {
public:
    /// An image with an empty extent.
    static CIImageRef emptyImage();
    /// An infinite image of one colour (premultiplied on the way in).
    static CIImageRef imageWithColor(const CIColor& color);
    /// Pixels of a CGImage (decoded once, now), with extent (0, 0, width, height).
    static CIImageRef imageWithCGImage(const std::shared_ptr<const CGImage>& image, const CIImageOptions& options = {});
    /// The UIImage's CIImage, or its CGImage's pixels. With
    /// applyOrientationProperty the image is turned upright by the orientation
    /// in `properties`, or else by the UIImage's own orientation.
    static CIImageRef imageWithUIImage(const std::shared_ptr<UIImage>& image, const CIImageOptions& options = {});
    /// A copy of bitmap bytes; the first row is the top of the image.
    /// nullptr for missing or short data, zero sizes or an unknown format.
    static CIImageRef imageWithBitmapData(const NSData& data, size_t bytesPerRow, CGSize size, CIFormat format,
                                          const std::shared_ptr<CGColorSpace>& colorSpace = nullptr);
    /// Bytes borrowed, not copied: they are read when the image is rendered, so
    /// the caller may change them between renders. `owner` (optional) is kept
    /// alive as long as the image.
    static CIImageRef imageWithBitmapDataNoCopy(const void* bytes, size_t bytesPerRow, CGSize size, CIFormat format,
                                                std::shared_ptr<const void> owner = nullptr);
    /// The buffer's pixels (BGRA, ARGB, RGBA, one-component 8-bit, 4:2:0
    /// bi-planar as RGB), read at render time.
    static CIImageRef imageWithCVPixelBuffer(const std::shared_ptr<CVPixelBuffer>& buffer,
                                             const CIImageOptions& options = {});
    /// The image an accumulator or the engine made over float RGBA pixels.
    static CIImageRef imageWithNode(ci::NodeRef node, Plist properties = {});

    CGRect extent() const;
    const Plist& properties() const { return properties_; }
    bool isEmpty() const;
    bool isInfinite() const;
    /// The CGImage or pixel buffer this image was made from, if any.
    std::shared_ptr<const ::CGImage> cgImage() const { return cgImage_; }
    std::shared_ptr<CVPixelBuffer> pixelBuffer() const { return pixelBuffer_; }

    /// A transformed image (linear sampling unless the image samples nearest).
    /// A non-invertible transform gives an empty image.
    CIImageRef imageByApplyingTransform(const CGAffineTransform& t) const;
    /// The transform that turns an image of this extent upright for an EXIF
    /// orientation, keeping the extent's origin; identity for unknown values.
    CGAffineTransform imageTransformForOrientation(int orientation) const;
    CIImageRef imageByApplyingOrientation(int orientation) const;
    CIImageRef imageByApplyingCGOrientation(CGImagePropertyOrientation o) const {
        return imageByApplyingOrientation(int(o));
    }
    CIImageRef imageByCroppingToRect(CGRect rect) const;
    /// Infinite: every point outside the extent takes the nearest edge pixel.
    CIImageRef imageByClampingToExtent() const;
    CIImageRef imageByClampingToRect(CGRect rect) const;
    /// Source-over this image onto `destination`.
    CIImageRef imageByCompositingOverImage(const CIImageRef& destination) const;
    CIImageRef imageBySamplingNearest() const;
    CIImageRef imageBySamplingLinear() const;
    CIImageRef imageByPremultiplyingAlpha() const;
    CIImageRef imageByUnpremultiplyingAlpha() const;
    /// The output of the named filter with this image as "inputImage";
    /// nullptr for an unknown name.
    CIImageRef imageByApplyingFilter(const std::string& filterName, const CIParameters& parameters = {}) const;
    /// Rendered once per render and shared by every consumer.
    CIImageRef imageByInsertingIntermediate(bool cache = true) const;
    CIImageRef imageBySettingProperties(Plist properties) const;

    // Engine side.
    const ci::NodeRef& node() const { return node_; }
    explicit CIImage(ci::NodeRef node, Plist properties = {});

private:
    CIImageRef derived(ci::NodeRef node) const;

    ci::NodeRef node_;
    Plist properties_;
    std::shared_ptr<const ::CGImage> cgImage_;
    std::shared_ptr<CVPixelBuffer> pixelBuffer_;
};
