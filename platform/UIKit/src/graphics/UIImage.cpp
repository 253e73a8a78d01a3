/*
 * Holds pixels together with a scale and an orientation, and loads, draws and encodes them.
 * Loading goes from a name or path to bytes and then through ImageIO; the stored orientation is
 * kept as a flag, which drawing applies and encoding writes back as metadata. Images backed by a
 * CIImage get their extent and pixels from two functions registered at run time. One mutex guards
 * those functions and the cache of named images. The drawInRect and drawAtPoint methods use the
 * current context kept by UIGraphics.
 */
#include <UIKit/UIGraphics.h>
#include <UIKit/UIImage.h>

#include <Foundation/NSJSONSerialization.h>
#include <ImageIO/ImageIO.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <mutex>
#include <unordered_map>

namespace {

// The registry and the named cache are never destroyed: a worker may still
// load an image while the program exits.
std::mutex& registryMutex() {
    static auto* m = new std::mutex;
    return *m;
}

// Empty until setCIImageExtentFunction supplies a function. Like ciRender and namedCache, it must
// be touched only while registryMutex is held.
std::function<CGRect(const CIImage&)>& ciExtent() {
    static std::function<CGRect(const CIImage&)> f;
    return f;
}

std::function<CGImageRef(const CIImage&)>& ciRender() {
    static std::function<CGImageRef(const CIImage&)> f;
    return f;
}

// Atomic, so the scale can be read and set without taking registryMutex.
std::atomic<double> gScreenScale{1.0};

// Entries stay until clearNamedImageCache is called; nothing here limits their number.
std::unordered_map<std::string, UIImageRef>& namedCache() {
    static auto* cache = new std::unordered_map<std::string, UIImageRef>;
    return *cache;
}

// "name@2x.png" → 2; 1 when the stem has no scale suffix.
CGFloat scaleOfPath(const std::string& path) {
    std::string stem = std::filesystem::path(path).stem().string();
    static const char* const suffixes[] = {"@2x", "@3x"};
    for (int i = 0; i < 2; ++i)
        if (stem.size() > 3 && stem.compare(stem.size() - 3, 3, suffixes[i]) == 0) return i + 2;
    return 1;
}

// An image set of the bundle's asset catalogue ("Assets.xcassets/<name>.imageset"):
// the file of the first scale in `scales` that the set lists.
std::string catalogueImagePath(const std::string& name, const NSBundle& bundle, const std::vector<int>& scales,
                               CGFloat& scale) {
    const std::string folder = "Assets.xcassets/" + name + ".imageset/";
    std::string contents = bundle.pathForResource(folder + "Contents.json", "");
    auto data = contents.empty() ? std::nullopt : NSDataContentsOfFile(contents);
    auto json = data ? NSJSONSerialization::JSONObjectWithData(*data) : std::nullopt;
    const Plist* images = json ? json->objectForKey("images") : nullptr;
    if (!images || !images->isArray()) return {};
    // Scales form the outer loop, so the caller's order of preference beats the order in which the
    // JSON lists its entries.
    for (int s : scales) {
        for (const Plist& entry : images->arrayValue()) {
            const Plist* file = entry.objectForKey("filename");
            const Plist* entryScale = entry.objectForKey("scale");
            std::string wanted = std::to_string(s) + "x";
            // An entry without a scale counts as 1x.
            if (!file || !file->isString() || (entryScale ? entryScale->stringValue() : "1x") != wanted) continue;
            std::string path = bundle.pathForResource(folder + file->stringValue(), "");
            // A listed file that is absent from the bundle does not end the search. The scale is
            // written only on success, so the caller's default survives a failure.
            if (!path.empty()) {
                scale = s;
                return path;
            }
        }
    }
    return {};
}

}  // namespace

// UIImageOrientationFromEXIF is the inverse of this table. The two must change together, or an
// image that is encoded and loaded again will come back turned.
int UIImageOrientationToEXIF(UIImageOrientation o) {
    switch (o) {
    case UIImageOrientationUp: return 1;
    case UIImageOrientationDown: return 3;
    case UIImageOrientationLeft: return 8;
    case UIImageOrientationRight: return 6;
    case UIImageOrientationUpMirrored: return 2;
    case UIImageOrientationDownMirrored: return 4;
    case UIImageOrientationLeftMirrored: return 5;
    case UIImageOrientationRightMirrored: return 7;
    }
    return 1;
}

UIImageOrientation UIImageOrientationFromEXIF(int exif) {
    switch (exif) {
    case 2: return UIImageOrientationUpMirrored;
    case 3: return UIImageOrientationDown;
    case 4: return UIImageOrientationDownMirrored;
    case 5: return UIImageOrientationLeftMirrored;
    case 6: return UIImageOrientationRight;
    case 7: return UIImageOrientationRightMirrored;
    case 8: return UIImageOrientationLeft;
    // Covers 1 as well as numbers outside 1 to 8, so a bad tag shows the pixels as stored.
    default: return UIImageOrientationUp;
    }
}

// Passes a null image through as null. A scale that is not positive becomes 1, because size() and
// drawNineParts divide by it.
UIImageRef UIImage::imageWithCGImage(const CGImageRef& image, CGFloat scale, UIImageOrientation orientation) {
    if (!image) return nullptr;
    UIImageRef out(new UIImage());
    out->cgImage_ = image;
    out->scale_ = scale > 0 ? scale : 1;
    out->orientation_ = orientation;
    return out;
}

// Nothing is rendered here: cgImage_ is left unset, and drawInContext asks the registered function
// for pixels when it needs them.
UIImageRef UIImage::imageWithCIImage(const std::shared_ptr<class CIImage>& image, CGFloat scale,
                                     UIImageOrientation orientation) {
    if (!image) return nullptr;
    UIImageRef out(new UIImage());
    out->ciImage_ = image;
    out->scale_ = scale > 0 ? scale : 1;
    out->orientation_ = orientation;
    return out;
}

void UIImage::setCIImageExtentFunction(std::function<CGRect(const class CIImage&)> extent) {
    std::lock_guard lock(registryMutex());
    ciExtent() = std::move(extent);
}

void UIImage::setCIImageRenderFunction(std::function<CGImageRef(const class CIImage&)> render) {
    std::lock_guard lock(registryMutex());
    ciRender() = std::move(render);
}

// Zero and negative values reset the scale to 1.
void UIImage::setScreenScale(CGFloat scale) { gScreenScale = scale > 0 ? scale : 1; }

CGFloat UIImage::screenScale() { return gScreenScale; }

// Drops only the cache's references; images that callers still hold stay alive.
void UIImage::clearNamedImageCache() {
    std::lock_guard lock(registryMutex());
    namedCache().clear();
}

UIImageRef UIImage::imageNamed(const std::string& name) { return imageNamed(name, NSBundle::mainBundle()); }

UIImageRef UIImage::imageNamed(const std::string& name, const NSBundleRef& bundle) {
    if (name.empty() || !bundle) return nullptr;
    // The newline keeps path and name apart; without it "/app" with "x1" and "/appx" with "1"
    // would share a key.
    const std::string key = bundle->bundlePath() + '\n' + name;
    {
        // The lock covers the lookup only, so file reading and decoding do not block other
        // threads. Two threads may therefore load the same image at once, and the later one
        // replaces the cache entry.
        std::lock_guard lock(registryMutex());
        auto it = namedCache().find(key);
        if (it != namedCache().end()) return it->second;
    }
    // Candidate files: the name as given (or with .png / .jpg), and the
    // name's @2x/@3x variants; the screen's own scale first.
    std::filesystem::path asGiven(name);
    bool hasExtension = asGiven.has_extension();
    std::vector<std::string> extensions = hasExtension ? std::vector<std::string>{asGiven.extension().string()}
                                                       : std::vector<std::string>{".png", ".jpg"};
    std::string base = hasExtension ? (asGiven.parent_path() / asGiven.stem()).string() : name;
    // File suffixes are whole numbers, so a fractional screen scale is rounded: 1.5 looks for @2x
    // first.
    int screen = static_cast<int>(std::lround(double(gScreenScale)));
    std::vector<int> scales{screen};
    // The remaining scales follow in ascending order; a screen of scale 2 gives 2, 1, 3.
    for (int s : {1, 2, 3})
        if (s != screen) scales.push_back(s);
    std::string path;
    CGFloat scale = 1;
    for (int s : scales) {
        for (const auto& ext : extensions) {
            std::string file = (s == 1 ? base : base + "@" + std::to_string(s) + "x") + ext;
            path = bundle->pathForResource(file, "");
            if (!path.empty()) break;
        }
        // The inner break leaves only the extension loop, so a hit has to be tested again to stop
        // trying scales.
        if (!path.empty()) {
            scale = s;
            break;
        }
    }
    if (path.empty()) path = catalogueImagePath(name, *bundle, scales, scale);
    if (path.empty()) return nullptr;
    auto data = NSDataContentsOfFile(path);
    UIImageRef image = data ? imageWithData(*data, scale) : nullptr;
    // Failures are not cached, so a file that appears later can still be found.
    if (image) {
        std::lock_guard lock(registryMutex());
        namedCache()[key] = image;
    }
    return image;
}

UIImageRef UIImage::imageWithContentsOfFile(const std::string& path) {
    auto data = NSDataContentsOfFile(path);
    return data ? imageWithData(*data, scaleOfPath(path)) : nullptr;
}

// Decodes the first image in the data and returns null if there is none. The pixels are not
// turned; the orientation property becomes a flag on the result.
UIImageRef UIImage::imageWithData(const NSData& data, CGFloat scale) {
    auto source = CGImageSourceCreateWithData(data);
    CGImageRef image = CGImageSourceCreateImageAtIndex(source, 0);
    if (!image) return nullptr;
    Plist properties = CGImageSourceCopyPropertiesAtIndex(source, 0);
    const Plist* orientation = properties.objectForKey(kCGImagePropertyOrientation);
    // Without an orientation property the value is 1, which maps to Up.
    return imageWithCGImage(image, scale, UIImageOrientationFromEXIF(orientation ? orientation->intValue() : 1));
}

// Gives the size in points as displayed, not as stored. A 100 by 200 pixel image at scale 2 with
// orientation Right is swapped to 200 by 100 and reported as 100 by 50.
CGSize UIImage::size() const {
    CGFloat w = 0, h = 0;
    if (cgImage_) {
        w = CGFloat(CGImageGetWidth(cgImage_));
        h = CGFloat(CGImageGetHeight(cgImage_));
    } else if (ciImage_) {
        std::function<CGRect(const class CIImage&)> extent;
        {
            // The function is copied under the lock and called after it is released, so a callback
            // that uses this class again cannot deadlock on the mutex.
            std::lock_guard lock(registryMutex());
            extent = ciExtent();
        }
        if (extent) {
            CGRect r = extent(*ciImage_);
            // An infinite or null extent has no usable size, so the result stays 0 by 0.
            if (!CGRectIsInfinite(r) && !CGRectIsNull(r)) w = r.size.width, h = r.size.height;
        }
    }
    // These four orientations include a quarter turn, which exchanges width and height.
    bool swapped = orientation_ == UIImageOrientationLeft || orientation_ == UIImageOrientationRight ||
                   orientation_ == UIImageOrientationLeftMirrored || orientation_ == UIImageOrientationRightMirrored;
    if (swapped) std::swap(w, h);
    return {w / scale_, h / scale_};
}

// Works on a copy, so the receiver keeps its own insets and the new image keeps the same source,
// scale and orientation.
UIImageRef UIImage::resizableImageWithCapInsets(UIEdgeInsets insets, UIImageResizingMode mode) const {
    UIImageRef out(new UIImage(*this));
    out->capInsets_ = insets;
    out->resizingMode_ = mode;
    return out;
}

UIImageRef UIImage::imageWithRenderingMode(UIImageRenderingMode mode) const {
    UIImageRef out(new UIImage(*this));
    // The mode is only recorded; drawInContext does not look at it.
    out->renderingMode_ = mode;
    return out;
}

void UIImage::drawInContext(const CGContextRef& c, CGRect rect) const {
    if (!c) return;
    CGImageRef pixels = cgImage_;
    if (!pixels && ciImage_) {
        std::function<CGImageRef(const class CIImage&)> render;
        {
            std::lock_guard lock(registryMutex());
            render = ciRender();
        }
        // The rendered pixels are not stored, so a CIImage is rendered again on each draw.
        if (render) pixels = render(*ciImage_);
    }
    if (!pixels) return;
    // drawNineParts slices the stored pixels without turning them, so it is used only for Up;
    // other orientations are drawn whole.
    if (capInsets_ != UIEdgeInsets{} && orientation_ == UIImageOrientationUp) {
        drawNineParts(c, pixels, rect);
        return;
    }
    drawUpright(c, pixels, rect, orientation_);
}

namespace {

// Draws `image` (orientation up) into the y-down `rect`, optionally tiling it at `tileSize` points.
void drawCell(const CGContextRef& c, const CGImageRef& image, CGRect rect, bool tile, CGSize tileSize) {
    // Also skips a null image, so drawNineParts can pass the result of its crop directly.
    if (!image || rect.size.width <= 0 || rect.size.height <= 0) return;
    CGContextSaveGState(c);
    CGContextClipToRect(c, rect);
    CGSize step = tile ? tileSize : rect.size;
    // A step of zero or less would keep the loops below from ending, so the cell is then filled by
    // one stretched copy.
    if (step.width <= 0 || step.height <= 0) step = rect.size;
    // The small tolerance keeps rounding at the far edge from adding an extra row or column. In a
    // rect 25 wide with tiles of 10, copies start at 0, 10 and 20, and the clip cuts the last at
    // 25.
    for (CGFloat y = rect.origin.y; y < CGRectGetMaxY(rect) - 1e-9; y += step.height)
        for (CGFloat x = rect.origin.x; x < CGRectGetMaxX(rect) - 1e-9; x += step.width) {
            CGContextSaveGState(c);
            // Core Graphics draws images with y upward, so each copy moves to the bottom of its
            // cell and flips; otherwise it would appear upside down.
            CGContextTranslateCTM(c, x, y + step.height);
            CGContextScaleCTM(c, 1, -1);
            CGContextDrawImage(c, CGRectMake(0, 0, step.width, step.height), image);
            CGContextRestoreGState(c);
        }
    CGContextRestoreGState(c);
}

}  // namespace

void UIImage::drawNineParts(const CGContextRef& c, const CGImageRef& pixels, CGRect rect) const {
    // Caps keep their size (shrunk together when the rect is too small for them);
    // the edges and the centre stretch or tile.
    const CGFloat s = scale_;
    const CGFloat imgW = CGFloat(CGImageGetWidth(pixels)) / s, imgH = CGFloat(CGImageGetHeight(pixels)) / s;
    // The right cap gets at most what the left one leaves, so the caps cannot overlap: in an image
    // 20 points wide, insets of 15 and 10 become 15 and 5.
    CGFloat left = std::min(capInsets_.left, imgW), right = std::min(capInsets_.right, imgW - left);
    CGFloat top = std::min(capInsets_.top, imgH), bottom = std::min(capInsets_.bottom, imgH - top);
    // Both caps shrink by one factor when they do not fit. Caps of 20 and 40 in a rect 30 wide get
    // 0.5, become 10 and 20, and leave no centre.
    CGFloat fx = left + right > rect.size.width && left + right > 0 ? rect.size.width / (left + right) : 1;
    CGFloat fy = top + bottom > rect.size.height && top + bottom > 0 ? rect.size.height / (top + bottom) : 1;
    // Four edges bound three bands on each axis. Source and destination use the same indexes, so
    // cell (row, col) maps straight across.
    const CGFloat srcX[4] = {0, left, imgW - right, imgW}, srcY[4] = {0, top, imgH - bottom, imgH};
    const CGFloat dstX[4] = {rect.origin.x, rect.origin.x + left * fx, CGRectGetMaxX(rect) - right * fx,
                             CGRectGetMaxX(rect)};
    const CGFloat dstY[4] = {rect.origin.y, rect.origin.y + top * fy, CGRectGetMaxY(rect) - bottom * fy,
                             CGRectGetMaxY(rect)};
    bool tile = resizingMode_ == UIImageResizingModeTile;
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) {
            // Cropping works in pixels, hence the factor s, while the destination stays in points.
            CGRect src = CGRectMake(srcX[col] * s, srcY[row] * s, (srcX[col + 1] - srcX[col]) * s,
                                    (srcY[row + 1] - srcY[row]) * s);
            CGRect dst = CGRectMake(dstX[col], dstY[row], dstX[col + 1] - dstX[col], dstY[row + 1] - dstY[row]);
            // A side without an inset gives an empty band, which has nothing to crop.
            if (src.size.width <= 0 || src.size.height <= 0) continue;
            // Corners are never tiled; they change size only through the shrink factors.
            bool stretches = row == 1 || col == 1;
            drawCell(c, CGImageCreateWithImageInRect(pixels, src), dst, tile && stretches,
                     CGSizeMake(src.size.width / s, src.size.height / s));
        }
}

// Transforms added later act on the image first, so each case reads from its last call back to the
// flip above it. The saved state keeps them away from the caller's context.
void UIImage::drawUpright(const CGContextRef& c, const CGImageRef& pixels, CGRect rect, UIImageOrientation o) {
    const CGFloat W = rect.size.width, H = rect.size.height;
    CGContextSaveGState(c);
    // From y-down rect coordinates to a y-up space over the rect.
    CGContextTranslateCTM(c, rect.origin.x, rect.origin.y + H);
    CGContextScaleCTM(c, 1, -1);
    // Map the stored image onto the displayed one.
    CGRect stored = CGRectMake(0, 0, W, H);
    switch (o) {
    case UIImageOrientationUp: break;
    case UIImageOrientationDown:
        CGContextTranslateCTM(c, W, H);
        CGContextRotateCTM(c, M_PI);
        break;
    // A point (x, y) goes to (W - y, x). The stored rect is H by W, since its sides change places,
    // and after the turn it covers the W by H area exactly.
    case UIImageOrientationLeft:
        CGContextTranslateCTM(c, W, 0);
        CGContextRotateCTM(c, M_PI / 2);
        stored = CGRectMake(0, 0, H, W);
        break;
    case UIImageOrientationRight:
        CGContextTranslateCTM(c, 0, H);
        CGContextRotateCTM(c, -M_PI / 2);
        stored = CGRectMake(0, 0, H, W);
        break;
    case UIImageOrientationUpMirrored:
        CGContextTranslateCTM(c, W, 0);
        CGContextScaleCTM(c, -1, 1);
        break;
    case UIImageOrientationDownMirrored:
        CGContextTranslateCTM(c, 0, H);
        CGContextScaleCTM(c, 1, -1);
        break;
    // Sends (x, y) to (W - y, H - x), a reflection across a diagonal.
    case UIImageOrientationLeftMirrored:
        CGContextTranslateCTM(c, W, H);
        CGContextScaleCTM(c, 1, -1);
        CGContextRotateCTM(c, M_PI / 2);
        stored = CGRectMake(0, 0, H, W);
        break;
    // The turn and the flip combine to exchange x and y, which already lands inside the area, so
    // no translation is needed.
    case UIImageOrientationRightMirrored:
        CGContextScaleCTM(c, 1, -1);
        CGContextRotateCTM(c, -M_PI / 2);
        stored = CGRectMake(0, 0, H, W);
        break;
    }
    CGContextDrawImage(c, stored, pixels);
    CGContextRestoreGState(c);
}

void UIImage::drawInRect(CGRect rect) const { drawInRect(rect, kCGBlendModeNormal, 1); }

void UIImage::drawInRect(CGRect rect, CGBlendMode blendMode, CGFloat alpha) const {
    CGContextRef c = UIGraphicsGetCurrentContext();
    if (!c) return;
    // Blend mode and alpha are set inside a saved state, so they do not carry over to whatever the
    // caller draws next.
    CGContextSaveGState(c);
    CGContextSetBlendMode(c, blendMode);
    CGContextSetAlpha(c, alpha);
    drawInContext(c, rect);
    CGContextRestoreGState(c);
}

// Uses the image's own size in points, so the rect already has the displayed proportions.
void UIImage::drawAtPoint(CGPoint point) const { drawInRect({point, size()}); }

void UIImage::drawAtPoint(CGPoint point, CGBlendMode blendMode, CGFloat alpha) const {
    drawInRect({point, size()}, blendMode, alpha);
}

namespace {

// Encodes the stored pixels as they are and records the orientation as metadata, which
// imageWithData reads back. Up is not written, since a missing tag is read as Up. An image without
// a CGImage gives empty data.
NSData representation(const UIImageRef& image, const char* type, const Plist& extra) {
    if (!image || !image->CGImage()) return {};
    auto data = std::make_shared<NSData>();
    auto dest = CGImageDestinationCreateWithData(data, type, 1);
    // Extra properties that are not a dictionary are replaced by an empty one, so that the
    // orientation can be added under its key.
    Plist props = extra.isDictionary() ? extra : Plist::dictionary();
    if (image->imageOrientation() != UIImageOrientationUp)
        props.setObject(Plist(UIImageOrientationToEXIF(image->imageOrientation())), kCGImagePropertyOrientation);
    CGImageDestinationAddImage(dest, image->CGImage(), props);
    // The destination writes into the shared buffer, so its content is returned only after
    // finalizing has succeeded.
    if (!CGImageDestinationFinalize(dest)) return {};
    return *data;
}

}  // namespace

NSData UIImagePNGRepresentation(const UIImageRef& image) { return representation(image, kUTTypePNG, Plist()); }

NSData UIImageJPEGRepresentation(const UIImageRef& image, CGFloat compressionQuality) {
    return representation(
        image, kUTTypeJPEG,
        Plist::dictionary({{kCGImageDestinationLossyCompressionQuality, double(compressionQuality)}}));
}
