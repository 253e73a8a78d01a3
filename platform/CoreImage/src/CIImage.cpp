/*
 * Converts loosely typed filter values into the type a caller asks for, and builds images as
 * handles on render graph nodes. The creation functions wrap bytes, a CGImage, a pixel buffer or a
 * colour in a node; the editing methods put a further node over node_ and return a new image,
 * leaving the receiver as it was. Input that cannot be used gives a null image, so results need a
 * check before they are chained. UIKit reaches this code through two functions handed to UIImage
 * when the first image is constructed.
 */
#include "Engine.h"

#include <CoreGraphics/CGImage.h>
#include <CoreImage/CIContext.h>
#include <CoreImage/CIFilter.h>
#include <UIKit/UIImage.h>
#include <CoreVideo/CVPixelBuffer.h>

#include <cmath>
#include <cstring>
#include <sstream>

// Values ------------------------------------------------------------------------

double CIValue::number() const {
    if (auto d = std::get_if<double>(&v_)) return *d;
    // A vector counts as a number only with exactly one component; [3] gives 3 and [3 4] gives 0.
    // Text with no leading number also gives 0, through atof.
    if (auto v = std::get_if<CIVector>(&v_)) return v->count() == 1 ? v->X() : 0;
    if (auto s = std::get_if<std::string>(&v_)) return std::atof(s->c_str());
    return 0;
}

// Widens other types to a vector: a number becomes one component and a colour becomes four, with
// its red, green and blue not multiplied by alpha. Strings, images and unset values give an empty
// vector.
CIVector CIValue::vector() const {
    if (auto v = std::get_if<CIVector>(&v_)) return *v;
    if (auto d = std::get_if<double>(&v_)) return CIVector::vectorWithX(*d);
    if (auto c = std::get_if<CIColor>(&v_)) return CIVector::vectorWithX(c->red(), c->green(), c->blue(), c->alpha());
    if (auto t = std::get_if<CGAffineTransform>(&v_)) return CIVector::vectorWithCGAffineTransform(*t);
    return {};
}

CIColor CIValue::color() const {
    if (auto c = std::get_if<CIColor>(&v_)) return *c;
    // A vector without a fourth component is read as opaque: [1 0 0] gets alpha 1, while [1 0 0
    // 0.5] keeps 0.5.
    if (auto v = std::get_if<CIVector>(&v_)) return {v->X(), v->Y(), v->Z(), v->count() > 3 ? v->W() : 1};
    return {};
}

CIImageRef CIValue::image() const {
    if (auto i = std::get_if<CIImageRef>(&v_)) return *i;
    // A sampler stands in for its image, whose nodes already include the filter and wrap modes
    // chosen in samplerWithImage.
    if (auto s = std::get_if<CISamplerRef>(&v_)) return *s ? (*s)->image() : nullptr;
    return nullptr;
}

CISamplerRef CIValue::sampler() const {
    if (auto s = std::get_if<CISamplerRef>(&v_)) return *s;
    return nullptr;
}

CGAffineTransform CIValue::transform() const {
    if (auto t = std::get_if<CGAffineTransform>(&v_)) return *t;
    if (auto v = std::get_if<CIVector>(&v_)) {
        // A vector of another length cannot fill the six fields of a transform, so it falls
        // through to identity and leaves the geometry unchanged.
        if (v->count() == 6) return v->CGAffineTransformValue();
    }
    return CGAffineTransformIdentity;
}

std::string CIVector::stringRepresentation() const {
    std::ostringstream s;
    s << "[";
    // Components 1, 2 and 0.5 give "[1 2 0.5]". The stream's default precision keeps six
    // significant digits, so the text does not restore every value exactly.
    for (size_t i = 0; i < v_.size(); ++i) s << (i ? " " : "") << v_[i];
    s << "]";
    return s.str();
}

// Images --------------------------------------------------------------------------

static bool installUIImageHooks();

CIImage::CIImage(ci::NodeRef node, Plist properties) : node_(std::move(node)), properties_(std::move(properties)) {
    // The static's initialiser runs once, even when several threads make their first image
    // together. The installer must not construct a CIImage itself, since that would re-enter this
    // initialisation.
    static const bool hooks = installUIImageHooks();
    (void)hooks;
    // The other methods dereference node_ without a check, so a null node is replaced by an empty
    // one here.
    if (!node_) node_ = ci::makeEmpty();
}

// Carries the properties over but not cgImage_ or pixelBuffer_, because the new node no longer has
// to match that source.
CIImageRef CIImage::derived(ci::NodeRef node) const {
    auto img = std::make_shared<CIImage>(std::move(node), properties_);
    return img;
}

CIImageRef CIImage::emptyImage() {
    static const CIImageRef empty = std::make_shared<CIImage>(ci::makeEmpty());
    return empty;
}

CIImageRef CIImage::imageWithNode(ci::NodeRef node, Plist properties) {
    return std::make_shared<CIImage>(std::move(node), std::move(properties));
}

CIImageRef CIImage::imageWithColor(const CIColor& c) {
    // Nodes carry premultiplied colour: red 1 at alpha 0.5 becomes {0.5, 0, 0, 0.5}.
    const cik::vec4 v{float(c.red() * c.alpha()), float(c.green() * c.alpha()), float(c.blue() * c.alpha()),
                      float(c.alpha())};
    return std::make_shared<CIImage>(ci::makeConstant(v));
}

namespace {

// Accepts whole sizes from 1 to 65535. NaN and infinity fail the comparisons, so the later casts
// to integers stay in range.
bool validSize(CGSize size) {
    return size.width >= 1 && size.height >= 1 && size.width < 65536 && size.height < 65536 &&
           size.width == std::floor(size.width) && size.height == std::floor(size.height);
}

int orientationOf(const Plist& properties) {
    if (!properties.isDictionary()) return 1;
    const Plist* o = properties.objectForKey(kCGImagePropertyOrientation);
    return o ? o->intValue() : 1;
}

}  // namespace

CIImageRef CIImage::imageWithBitmapData(const NSData& data, size_t bytesPerRow, CGSize size, CIFormat format,
                                        const std::shared_ptr<CGColorSpace>&) {
    const size_t bpp = CIFormatBytesPerPixel(format);
    if (!bpp || !validSize(size)) return nullptr;
    const size_t w = size_t(size.width), h = size_t(size.height);
    // The last row needs its pixels but not its padding: 10 x 10 pixels of 4 bytes with 64-byte
    // rows need 64 * 9 + 40 = 616 bytes, not 640.
    if (bytesPerRow < w * bpp || data.size() < bytesPerRow * (h - 1) + w * bpp) return nullptr;
    auto copy = std::make_shared<NSData>(data);
    return std::make_shared<CIImage>(ci::makeBitmap(copy->data(), bytesPerRow, int(w), int(h), format, copy));
}

// Only a pointer arrives, so the length cannot be checked: the caller must provide every row, and
// owner is what holds the bytes for the node.
CIImageRef CIImage::imageWithBitmapDataNoCopy(const void* bytes, size_t bytesPerRow, CGSize size, CIFormat format,
                                              std::shared_ptr<const void> owner) {
    const size_t bpp = CIFormatBytesPerPixel(format);
    if (!bytes || !bpp || !validSize(size) || bytesPerRow < size_t(size.width) * bpp) return nullptr;
    return std::make_shared<CIImage>(
        ci::makeBitmap(bytes, bytesPerRow, int(size.width), int(size.height), format, std::move(owner)));
}

CIImageRef CIImage::imageWithCGImage(const std::shared_ptr<const ::CGImage>& image, const CIImageOptions& options) {
    if (!image || image->width == 0 || image->height == 0) return nullptr;
    // Straight RGBA bytes, premultiplied as tiles read them.
    auto rgba = std::make_shared<std::vector<uint8_t>>(CGImageCopyRGBA(image));
    const size_t w = image->width, h = image->height;
    // A short result means the conversion did not yield every pixel; stopping here keeps the node
    // from reading past the end.
    if (rgba->size() < w * h * 4) return nullptr;
    auto node = ci::makeBitmap(rgba->data(), w * 4, int(w), int(h), kCIFormatRGBA8, rgba, true);
    auto img = std::make_shared<CIImage>(node, options.properties);
    img->cgImage_ = image;
    if (options.applyOrientationProperty) {
        auto turned = img->imageByApplyingOrientation(orientationOf(options.properties));
        // Turning goes through derived(), which drops cgImage_, so the turned node is wrapped
        // again to put it back. cgImage_ remains the unturned source: a 4 x 3 CGImage with
        // orientation 6 has an extent of 3 x 4.
        auto out = std::make_shared<CIImage>(turned->node(), options.properties);
        out->cgImage_ = image;
        return out;
    }
    return img;
}

namespace {}  // namespace

// UIImage sizes and draws CIImage-backed images through these (UIKit does not
// link Core Image); installed when the first CIImage is made.
static bool installUIImageHooks() {
    UIImage::setCIImageExtentFunction([](const CIImage& image) { return image.extent(); });
    UIImage::setCIImageRenderFunction([](const CIImage& image) -> CGImageRef {
        // Neither kind has a finite area of pixels that a CGImage could hold.
        if (image.isEmpty() || image.isInfinite()) return nullptr;
        return CIContext::context()->createCGImage(CIImage::imageWithNode(image.node()), image.extent());
    });
    return true;
}

CIImageRef CIImage::imageWithUIImage(const std::shared_ptr<UIImage>& image, const CIImageOptions& options) {
    if (!image) return nullptr;
    int orientation = UIImageOrientationToEXIF(image->imageOrientation());
    // An orientation in the properties takes precedence over the one the UIImage reports.
    if (const Plist* o =
            options.properties.isDictionary() ? options.properties.objectForKey(kCGImagePropertyOrientation) : nullptr)
        orientation = o->intValue();
    CIImageRef base;
    if (image->CIImage()) {
        base = imageWithNode(image->CIImage()->node(), options.properties);
    } else {
        // Only the properties are passed on; the caller's applyOrientationProperty is acted on
        // below, once for both kinds of backing.
        CIImageOptions plain;
        plain.properties = options.properties;
        base = imageWithCGImage(image->CGImage(), plain);
    }
    if (!base || !options.applyOrientationProperty || orientation == 1) return base;
    return base->imageByApplyingOrientation(orientation);
}

CIImageRef CIImage::imageWithCVPixelBuffer(const std::shared_ptr<CVPixelBuffer>& buffer,
                                           const CIImageOptions& options) {
    if (!buffer || !CVPixelBuffer::isSupportedFormat(buffer->pixelFormatType())) return nullptr;
    auto img = std::make_shared<CIImage>(ci::makePixelBuffer(buffer), options.properties);
    img->pixelBuffer_ = buffer;
    return img;
}

CGRect CIImage::extent() const { return node_->extent; }
bool CIImage::isEmpty() const { return CGRectIsNull(node_->extent) || CGRectIsEmpty(node_->extent); }
bool CIImage::isInfinite() const { return ci::isInfiniteRect(node_->extent); }

CIImageRef CIImage::imageByApplyingTransform(const CGAffineTransform& t) const {
    return derived(ci::makeTransform(node_, t));
}

CGAffineTransform CIImage::imageTransformForOrientation(int orientation) const {
    // Orientation as a map in y-up coordinates, then a shift that puts the
    // turned extent back at the original origin.
    CGAffineTransform t;
    // Orientations 5 to 8 swap the axes, so width and height change places. Orientation 1 and
    // values outside the known range leave the image alone.
    switch (orientation) {
    case 2: t = {-1, 0, 0, 1, 0, 0}; break;
    case 3: t = {-1, 0, 0, -1, 0, 0}; break;
    case 4: t = {1, 0, 0, -1, 0, 0}; break;
    case 5: t = {0, -1, -1, 0, 0, 0}; break;
    case 6: t = {0, -1, 1, 0, 0, 0}; break;
    case 7: t = {0, 1, 1, 0, 0, 0}; break;
    case 8: t = {0, 1, -1, 0, 0, 0}; break;
    default: return CGAffineTransformIdentity;
    }
    const CGRect e = extent();
    // Such an extent has no corner to move back, so the turn is returned without a shift.
    if (CGRectIsNull(e) || isInfinite()) return t;
    // For a 4 x 3 extent at the origin, orientation 6 maps (x, y) to (y, -x), which puts the
    // turned corner at (0, -4). The shift is then (0, 4), and the result is 3 x 4 at the origin
    // again.
    const CGRect turned = CGRectApplyAffineTransform(e, t);
    t.tx = e.origin.x - turned.origin.x;
    t.ty = e.origin.y - turned.origin.y;
    return t;
}

CIImageRef CIImage::imageByApplyingOrientation(int orientation) const {
    return imageByApplyingTransform(imageTransformForOrientation(orientation));
}

CIImageRef CIImage::imageByCroppingToRect(CGRect rect) const { return derived(ci::makeCrop(node_, rect)); }
CIImageRef CIImage::imageByClampingToExtent() const { return derived(ci::makeClamp(node_, node_->extent)); }
CIImageRef CIImage::imageByClampingToRect(CGRect rect) const { return derived(ci::makeClamp(node_, rect)); }

CIImageRef CIImage::imageByCompositingOverImage(const CIImageRef& destination) const {
    if (!destination) return derived(node_);
    return imageByApplyingFilter("CISourceOverCompositing", {{"inputBackgroundImage", destination}});
}

CIImageRef CIImage::imageBySamplingNearest() const { return derived(ci::makeSamplingMode(node_, true)); }
CIImageRef CIImage::imageBySamplingLinear() const { return derived(ci::makeSamplingMode(node_, false)); }

CIImageRef CIImage::imageByPremultiplyingAlpha() const {
    // The outer function takes the kernel arguments, of which there are none, and returns the one
    // run for a pixel. sample(0) reads node_, the only input.
    return derived(ci::makePointwiseOp(
        [](const cik::KernelArgs&) { return [](const cik::ColorPixel& p) { return cik::premultiply(p.sample(0)); }; },
        {node_}, {}, node_->extent));
}

CIImageRef CIImage::imageByUnpremultiplyingAlpha() const {
    return derived(ci::makePointwiseOp(
        [](const cik::KernelArgs&) { return [](const cik::ColorPixel& p) { return cik::unpremultiply(p.sample(0)); }; },
        {node_}, {}, node_->extent));
}

CIImageRef CIImage::imageByApplyingFilter(const std::string& filterName, const CIParameters& parameters) const {
    auto filter = CIFilter::filterWithName(filterName);
    if (!filter) return nullptr;
    // The filter needs a shared image and only this is at hand, so the node is wrapped anew.
    // Parameters are set afterwards, so an input image among them replaces this one.
    filter->setValue(CIImageRef(derived(node_)), kCIInputImageKey);
    for (auto& [k, v] : parameters) filter->setValue(v, k);
    return filter->outputImage();
}

CIImageRef CIImage::imageByInsertingIntermediate(bool) const { return derived(ci::makeIntermediate(node_)); }

// Replaces the properties rather than merging them. The pixels are unchanged, so the source
// handles are kept, unlike in derived().
CIImageRef CIImage::imageBySettingProperties(Plist properties) const {
    auto img = std::make_shared<CIImage>(node_, std::move(properties));
    img->cgImage_ = cgImage_;
    img->pixelBuffer_ = pixelBuffer_;
    return img;
}
