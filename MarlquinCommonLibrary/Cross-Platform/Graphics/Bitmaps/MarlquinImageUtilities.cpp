/*
 * Converts pictures between Core Image, UIKit, Core Graphics and raw pixel buffers, and redraws,
 * masks, tints and flood-fills them. Core Image input is first checked for a finite, bounded
 * extent when it goes into a buffer, then moved to the origin and rendered; the shared context
 * serves most of these renders. UIKit redraws open an image context with beginContext, set up a
 * transform that makes the y axis point the way Core Graphics draws, and finish with endContext,
 * which pops the context again. Unusable input is mostly answered with a null or empty result, so
 * callers have to test what they get back.
 */
#include "MarlquinImageUtilities.h"

#include "MQColorFunctions.h"
#include "MarlquinPixelMap.h"

#include <CoreImage/CIContext.h>
#include <CoreImage/CIFilter.h>
#include <CoreImage/CIImage.h>
#include <CoreVideo/CVPixelBuffer.h>
#include <Foundation/NSException.h>
#include <UIKit/UIColor.h>
#include <UIKit/UIGraphics.h>
#include <UIKit/UIImage.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

// One pending piece of the fill: columns x1 to x2 inclusive were filled in row s, and row s + d (d
// is 1 or -1) is still to be scanned next to them.
struct Segment {
    int64_t s, x1, x2, d;
};

CGRect aspect(CGSize content, CGRect bounding, bool fill) {
    const double bw = bounding.size.width, bh = bounding.size.height;
    // The negated comparisons also catch NaN, which would otherwise pass into the divisions below.
    if (!(content.width > 0) || !(content.height > 0)) return CGRectMake(bw * 0.5, bh * 0.5, 0, 0);
    const double sx = bw / content.width, sy = bh / content.height;
    // The smaller ratio keeps all of the content inside, the larger one leaves no gap. Content 400
    // x 200 in a 100 x 100 box has ratios 0.25 and 0.5: fitting gives 100 x 50 at (0, 25), filling
    // gives 200 x 100 at (-50, 0).
    const double s = fill ? std::max(sx, sy) : std::min(sx, sy);
    const double w = std::ceil(content.width * s), h = std::ceil(content.height * s);
    return CGRectMake((bw - w) * 0.5, (bh - h) * 0.5, w, h);
}

}  // namespace

void MarlquinImageUtilities::seedFill(MarlquinPixelMap& map, int64_t x, int64_t y, uint32_t nv) {
    const int64_t width = map.width(), height = map.height();
    if (x < 0 || y < 0 || x >= width || y >= height) return;
    uint32_t* px = reinterpret_cast<uint32_t*>(map.pixelData());
    const uint32_t ov = px[y * width + x];
    // Needed for termination: the scan recognises finished pixels by their no longer holding ov,
    // so with equal words it would find the same pixels again and again.
    if (ov == nv) return;
    const auto at = [&](int64_t cx, int64_t cy) -> uint32_t& { return px[cy * width + cx]; };

    // Segments of rows already filled; a growable stack, so large or ragged areas are
    // always filled completely.
    std::vector<Segment> stack;
    const auto push = [&](int64_t s, int64_t x1, int64_t x2, int64_t d) {
        // Rows outside the map are dropped here, so the scan loop can index the row of a popped
        // segment without checking it.
        if (s + d >= 0 && s + d < height) stack.push_back({s, x1, x2, d});
    };
    // The entry popped first is the second one, which scans row y itself; this one covers the row
    // below the seed. For y = 5 they stand for rows 6 and 5. On the last row this first push is
    // dropped by the range check.
    push(y, x, x, 1);
    push(y + 1, x, x, -1);
    while (!stack.empty()) {
        const Segment seg = stack.back();
        stack.pop_back();
        const int64_t row = seg.s + seg.d, x1 = seg.x1, x2 = seg.x2, d = seg.d;
        int64_t cx = x1;
        // Extends the run to the left from the parent's first column, possibly past it. If the
        // pixel at x1 does not match, cx stays at x1 and skip sends the loop below straight to the
        // search for the next matching pixel.
        for (; cx >= 0 && at(cx, row) == ov; --cx) at(cx, row) = nv;
        int64_t l = 0;
        bool skip = cx >= x1;
        if (!skip) {
            l = cx + 1;
            // The run reaches further left than its parent, so the row it came from may have
            // unfilled pixels there; that part is scanned back in the opposite direction.
            if (l < x1) push(row, l, x1 - 1, -d);
            cx = x1 + 1;
        }
        do {
            if (!skip) {
                for (; cx < width && at(cx, row) == ov; ++cx) at(cx, row) = nv;
                // Carry on in the same direction under the whole run. With a parent span of 4 to 6
                // and a run of 2 to 9, cx ends at 10: columns 2 to 9 go onward, while 2 to 3 and 7
                // to 9 are sent back with -d.
                push(row, l, cx - 1, d);
                if (cx > x2 + 1) push(row, x2 + 1, cx - 1, -d);
            }
            skip = false;
            // Steps over non-matching pixels still within the parent span, since one parent can
            // touch several separate runs. Beyond x2 nothing connects to the parent, so the search
            // ends there.
            for (++cx; cx <= x2 && at(cx, row) != ov; ++cx) {}
            l = cx;
        } while (cx <= x2);
    }
}

extern "C" CGRect MQAspectFit(CGSize content, CGRect bounding) { return aspect(content, bounding, false); }
extern "C" CGRect MQAspectFill(CGSize content, CGRect bounding) { return aspect(content, bounding, true); }

// ---- contexts and Core Image -------------------------------------------------------------

namespace {

CGSize pointSize(const UIImageRef& image) { return image ? image->size() : CGSizeZero; }

/// Begins a scale-1 image context; false when the size is empty.
bool beginContext(CGSize size, bool opaque = false, CGFloat scale = 1) {
    // Sides under one unit and NaN are refused before anything is pushed. After a true result the
    // caller must reach endContext, or the context stays on UIKit's stack; a scale of 0 selects
    // the screen's scale.
    if (!(size.width >= 1) || !(size.height >= 1)) return false;
    UIGraphicsBeginImageContextWithOptions(size, opaque, scale);
    return UIGraphicsGetCurrentContext() != nullptr;
}

UIImageRef endContext() {
    // The image has to be taken before the context is ended, because afterwards it is no longer
    // the current one.
    UIImageRef image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return image;
}

// Cropped or transformed images can have an extent that starts anywhere; shifting it to (0, 0)
// lets the render bounds start at zero too.
CIImageRef atOrigin(const CIImageRef& image) {
    const CGRect e = image->extent();
    return image->imageByApplyingTransform(CGAffineTransformMakeTranslation(-e.origin.x, -e.origin.y));
}

bool finiteExtent(const CIImageRef& image) {
    if (!image) return false;
    const CGRect e = image->extent();
    // Generated images can be infinite, and these cannot be given a buffer. The area is computed
    // in floating point, so large sides do not overflow before the comparison with the pixel
    // limit.
    return !CGRectIsInfinite(e) && !CGRectIsNull(e) && e.size.width >= 1 && e.size.height >= 1 &&
           e.size.width * e.size.height <= double(MarlquinPixelMap::kMaxPixels);
}

UIImageRef uiImageThrough(const std::shared_ptr<CIContext>& context, const CIImageRef& image, CGRect rect) {
    if (!image || !context) return nullptr;
    return UIImage::imageWithCGImage(context->createCGImage(image, rect), 1, UIImageOrientationUp);
}

}  // namespace

std::shared_ptr<CIContext> MarlquinImageUtilities::newUnmanagedCIContext() {
    CIContextOptions options;
    options.workingColorSpaceNull = true;
    return CIContext::contextWithOptions(options);
}

std::shared_ptr<CIContext> MarlquinImageUtilities::sharedCIContext() {
    static const std::shared_ptr<CIContext> context = newUnmanagedCIContext();  // made once, thread-safe
    return context;
}

CGContextRef MarlquinImageUtilities::newARGBBitmapContextFromSize(CGSize size, void* buffer) {
    return MarlquinPixelMap::newARGBBitmapContext(size, buffer);
}

UIImageRef MarlquinImageUtilities::newUIImageFromCIImage(const CIImageRef& image) {
    return image ? newUIImageFromCIImage(image, image->extent()) : nullptr;
}

UIImageRef MarlquinImageUtilities::newUIImageFromCIImage(const CIImageRef& image, CGRect fromRect) {
    return uiImageThrough(sharedCIContext(), image, fromRect);
}

UIImageRef MarlquinImageUtilities::rasterizeCIImageCPU(const CIImageRef& image, CGRect fromRect) {
    return uiImageThrough(newUnmanagedCIContext(), image, fromRect);
}

void MarlquinImageUtilities::rasterizeCIImage(const CIImageRef& image, MarlquinPixelMap& map) {
    if (!finiteExtent(image)) return;
    const CGRect e = image->extent();
    // Only what fits in the map is written.
    const CGRect bounds =
        CGRectMake(0, 0, std::min(e.size.width, double(map.width())), std::min(e.size.height, double(map.height())));
    // Rows are counted from the top of the bounds: keep the top of the image at row 0.
    const CIImageRef moved = atOrigin(image)->imageByApplyingTransform(
        CGAffineTransformMakeTranslation(0, bounds.size.height - e.size.height));
    sharedCIContext()->render(moved, map.pixelData(), ptrdiff_t(map.width() * 4), bounds, kCIFormatARGB8);
}

MQVImageBuffer MarlquinImageUtilities::rasterizeCIImage(const CIImageRef& image, int format, size_t componentSize) {
    MQVImageBuffer out;
    if (!finiteExtent(image) || componentSize == 0) return out;
    const CGRect e = image->extent();
    out.width = size_t(e.size.width);
    out.height = size_t(e.size.height);
    // componentSize must be the bytes of a whole pixel, not of one channel: 4 for an 8-bit ARGB
    // format, making 400 bytes per row at width 100. Fractional extents have been truncated to
    // whole pixels above.
    out.rowBytes = out.width * componentSize;
    out.data = std::calloc(out.height, out.rowBytes);
    // A fresh empty result is returned so that no width or height is reported without data.
    if (!out.data) return {};
    sharedCIContext()->render(atOrigin(image), out.data, ptrdiff_t(out.rowBytes),
                              CGRectMake(0, 0, double(out.width), double(out.height)), CIFormat(format));
    return out;
}

void MarlquinImageUtilities::rasterizeCIImage(const CIImageRef& image, const std::shared_ptr<CVPixelBuffer>& buffer) {
    if (!finiteExtent(image) || !buffer) return;
    const CGRect e = image->extent();
    auto context = CIContext::context();
    // The base address lock has to surround the render and be matched by the unlock with the same
    // flags. This render uses a context with default options and names device RGB as the output
    // space, unlike the shared context's renders.
    CVPixelBufferLockBaseAddress(buffer, 0);
    context->render(atOrigin(image), buffer, CGRectMake(0, 0, e.size.width, e.size.height),
                    CGColorSpaceCreateDeviceRGB());
    CVPixelBufferUnlockBaseAddress(buffer, 0);
}

// The flag is ignored: lifetime is handled by passing the shared map as the owner of the bytes.
CIImageRef MarlquinImageUtilities::newCIImageFromPixelMap(const std::shared_ptr<MarlquinPixelMap>& map, bool) {
    if (!map) return nullptr;
    return CIImage::imageWithBitmapDataNoCopy(map->pixelData(), size_t(map->width()) * 4, map->size(), kCIFormatARGB8,
                                              map);
}

CIImageRef MarlquinImageUtilities::newCIImageFromPixelMapCopy(const MarlquinPixelMap& map) {
    // Takes a snapshot of the pixels, so later writes to the map do not show in the image and the
    // map may go away first.
    NSData bytes(map.pixelData(), map.pixelData() + map.byteCount());
    return CIImage::imageWithBitmapData(bytes, size_t(map.width()) * 4, map.size(), kCIFormatARGB8);
}

CIImageRef MarlquinImageUtilities::newCIImageWithBitmapData(void* bytes, size_t width, size_t height, size_t channels,
                                                            bool freeWhenDone) {
    if (!bytes || width == 0 || height == 0 || channels == 0) return nullptr;
    // Without freeWhenDone the owner stays empty and the caller must keep the bytes valid as long
    // as the image can be rendered. With it, the bytes must come from malloc or calloc. The null
    // return above happens before ownership is taken, so the bytes then still belong to the
    // caller.
    std::shared_ptr<const void> owner;
    if (freeWhenDone) owner = std::shared_ptr<void>(bytes, [](void* p) { std::free(p); });
    return CIImage::imageWithBitmapDataNoCopy(bytes, width * channels, CGSizeMake(double(width), double(height)),
                                              kCIFormatARGB8, owner);
}

CIImageRef MarlquinImageUtilities::setImageAlpha(const CIImageRef& image, double alpha) {
    if (!image) return nullptr;
    // Only the alpha row of the matrix is replaced, so existing transparency is multiplied and not
    // overwritten: alpha 0.5 turns a pixel of opacity 0.8 into 0.4.
    return image->imageByApplyingFilter("CIColorMatrix", {{"inputAVector", CIVector::vectorWithX(0, 0, 0, alpha)}});
}

CIImageRef MarlquinImageUtilities::blendImage(const CIImageRef& top, double alpha, const CIImageRef& background) {
    if (!top || !background) return nullptr;
    // Source-atop keeps the background's coverage: the top image shows only where the background
    // has pixels, and does not extend its shape.
    return setImageAlpha(top, alpha)
        ->imageByApplyingFilter("CISourceAtopCompositing", {{kCIInputBackgroundImageKey, background}});
}

// Core Image recipes have no pixels to fill, so the image is rendered, copied into a pixel map,
// filled there by seedFill and wrapped again. A point outside the map still yields an image, with
// nothing filled.
CIImageRef MarlquinImageUtilities::seedFillCIImage(const CIImageRef& image, CGPoint point, const UIColorRef& color) {
    UIImageRef rendered = newUIImageFromCIImage(image);
    if (!rendered || !color) return nullptr;
    auto map = MarlquinPixelMap::initWithImage(rendered->CGImage());
    if (!map) return nullptr;
    CGFloat r = 0, g = 0, b = 0, a = 0;
    color->getRed(&r, &g, &b, &a);
    // Extended-range colours can lie outside 0 to 1, so components are clamped before the
    // conversion, which truncates: 0.5 becomes 127. The fill word has alpha 255 whatever alpha the
    // colour has.
    const auto byte = [](CGFloat v) { return uint8_t(std::clamp(v, 0.0, 1.0) * 255.0); };
    seedFill(*map, int64_t(point.x), int64_t(point.y), MQFastColor(255, byte(r), byte(g), byte(b)));
    return CIImage::imageWithCGImage(map->copyCGImage());
}

// ---- UIKit image geometry ----------------------------------------------------------------

UIImageRef MarlquinImageUtilities::scaleAndRotateImage(const UIImageRef& image, int maxSide) {
    if (!image || !image->CGImage() || maxSide < 1) return nullptr;
    const CGImageRef cg = image->CGImage();
    const double w = double(cg->width), h = double(cg->height);
    const double r = w / h;
    // The ratio comes from the stored pixels, before orientation. Stored 4000 x 2000 with maxSide
    // 1000 gives 1000 x 500. The short side is truncated, so a very thin image can reach 0 and
    // then ends in the null return of beginContext.
    CGSize bounds =
        r > 1 ? CGSizeMake(maxSide, double(int32_t(maxSide / r))) : CGSizeMake(double(int32_t(r * maxSide)), maxSide);
    // Kept because the scale factors below are measured along the stored axes, while the context
    // may get its sides exchanged.
    const CGSize unswapped = bounds;
    CGAffineTransform t = CGAffineTransformIdentity;
    bool swap = false;
    // Each transform maps the stored picture into its upright position in stored pixel units;
    // quarter turns also set swap, since width and height trade places.
    switch (image->imageOrientation()) {
    case UIImageOrientationUp: break;
    case UIImageOrientationDown: t = CGAffineTransformRotate(CGAffineTransformMakeTranslation(w, h), M_PI); break;
    case UIImageOrientationLeft:
        t = CGAffineTransformRotate(CGAffineTransformMakeTranslation(0, w), 3 * M_PI / 2);
        swap = true;
        break;
    case UIImageOrientationRight:
        t = CGAffineTransformRotate(CGAffineTransformMakeTranslation(h, 0), M_PI / 2);
        swap = true;
        break;
    case UIImageOrientationUpMirrored: t = CGAffineTransformScale(CGAffineTransformMakeTranslation(w, 0), -1, 1); break;
    case UIImageOrientationDownMirrored:
        t = CGAffineTransformScale(CGAffineTransformMakeTranslation(0, h), 1, -1);
        break;
    // The two mirrored quarter turns: each takes the other's transform of the classic
    // table, which otherwise leaves these pictures upside down compared with how the
    // image draws itself.
    case UIImageOrientationLeftMirrored:
        t = CGAffineTransformRotate(CGAffineTransformMakeScale(-1, 1), M_PI / 2);
        swap = true;
        break;
    case UIImageOrientationRightMirrored:
        t = CGAffineTransformRotate(CGAffineTransformScale(CGAffineTransformMakeTranslation(h, w), -1, 1),
                                    3 * M_PI / 2);
        swap = true;
        break;
    // Thrown before a context is begun, so none is left open.
    default: throw NSException("NSInternalInconsistencyException", "Invalid image orientation");
    }
    if (swap) bounds = CGSizeMake(bounds.height, bounds.width);
    if (!beginContext(bounds)) return nullptr;
    CGContextRef c = UIGraphicsGetCurrentContext();
    CGContextSetInterpolationQuality(c, kCGInterpolationHigh);
    const CGSize points = image->size();
    CGContextClearRect(c, CGRectMake(0, 0, points.width, points.height));
    const double sx = unswapped.width / w, sy = unswapped.height / h;
    if (swap) {
        // Transforms set later act on the points first, so t is applied before this shift and
        // scale. For the Right orientation a stored point (px, py) ends at (sx * py, sy * px): the
        // stored top edge, py = h, lands on the right-hand side.
        CGContextScaleCTM(c, -sx, sy);
        CGContextTranslateCTM(c, -h, 0);
    } else {
        CGContextScaleCTM(c, sx, -sy);
        CGContextTranslateCTM(c, 0, -h);
    }
    CGContextConcatCTM(c, t);
    CGContextDrawImage(c, CGRectMake(0, 0, w, h), cg);
    return endContext();
}

UIImageRef MarlquinImageUtilities::fixRotation(const UIImageRef& image) {
    if (!image) return nullptr;
    const CGSize s = image->size();
    // Passing the present longer side leaves the size about as it was, so the redraw serves only
    // to bake the orientation into the pixels. The size is in points and the result has scale 1.
    return scaleAndRotateImage(image, int(std::max(s.width, s.height)));
}

UIImageRef MarlquinImageUtilities::scaleImage(const UIImageRef& image, int32_t maxSide) {
    if (!image) return nullptr;
    const CGSize s = image->size();
    if (!(s.height > 0)) return nullptr;
    const double r = s.width / s.height;
    // Proportions are kept by deriving the shorter side, truncated to whole units: 400 x 200 with
    // maxSide 100 gives 100 x 50.
    const CGSize target =
        r > 1 ? CGSizeMake(maxSide, std::trunc(maxSide / r)) : CGSizeMake(std::trunc(r * maxSide), maxSide);
    return scaleImage(image, target);
}

UIImageRef MarlquinImageUtilities::scaleImage(const UIImageRef& image, CGSize toSize) {
    if (!image || !image->CGImage()) return nullptr;
    const CGSize s = image->size();
    if (!(s.width > 0) || !(s.height > 0) || !beginContext(toSize)) return nullptr;
    CGContextRef c = UIGraphicsGetCurrentContext();
    // Stretches to toSize in both directions without keeping proportions. The negative y scale and
    // the shift below turn the picture upright, as UIKit contexts have y pointing down: y =
    // s.height is drawn at 0 and y = 0 at toSize.height.
    CGContextScaleCTM(c, toSize.width / s.width, -toSize.height / s.height);
    CGContextTranslateCTM(c, 0, -s.height);
    CGContextSetInterpolationQuality(c, kCGInterpolationHigh);
    CGContextDrawImage(c, CGRectMake(0, 0, s.width, s.height), image->CGImage());
    return endContext();
}

UIImageRef MarlquinImageUtilities::scaleImageByFraction(const UIImageRef& image, double fraction) {
    const CGSize s = pointSize(image);
    // A null image gives a zero size here and is then turned away by scaleImage.
    return scaleImage(image, CGSizeMake(s.width * fraction, s.height * fraction));
}

UIImageRef MarlquinImageUtilities::rotateImage(const UIImageRef& image, double degrees) {
    if (!image || !image->CGImage()) return nullptr;
    const CGSize s = image->size();
    const double radians = degrees * M_PI / 180;
    // The bounding box of the turned rectangle sets the canvas, so no corner is cut off: 200 x 100
    // turned by 90 degrees needs 100 x 200. Rounding removes the small errors of the sine and
    // cosine.
    const CGRect box =
        CGRectApplyAffineTransform(CGRectMake(0, 0, s.width, s.height), CGAffineTransformMakeRotation(radians));
    const CGSize size =
        CGSizeMake(double(std::round(float(box.size.width))), double(std::round(float(box.size.height))));
    if (!beginContext(size)) return nullptr;
    CGContextRef c = UIGraphicsGetCurrentContext();
    // The order matters: the origin goes to the canvas centre, then the axes are turned and
    // flipped, and the picture is drawn centred on that origin. With y pointing down, positive
    // degrees turn clockwise.
    CGContextTranslateCTM(c, size.width / 2, size.height / 2);
    CGContextRotateCTM(c, radians);
    CGContextScaleCTM(c, 1, -1);
    CGContextDrawImage(c, CGRectMake(-s.width / 2, -s.height / 2, s.width, s.height), image->CGImage());
    return endContext();
}

UIImageRef MarlquinImageUtilities::rotateImage(const UIImageRef& image, int to, int base) {
    // Degrees indexed by base first, then target, both less one. From 1 to 3 is -90 and from 3 to
    // 1 is 90, so going back undoes the turn.
    static constexpr int kTurn[4][4] = {{0, 180, -90, 90}, {180, 0, 90, -90}, {90, -90, 0, 180}, {-90, 90, 180, 0}};
    if (to < 1 || to > 4 || base < 1 || base > 4 || to == base) return image;
    return rotateImage(image, double(kTurn[base - 1][to - 1]));
}

UIImageRef MarlquinImageUtilities::noScaleResizeImage(const UIImageRef& image, CGSize newSize,
                                                      const UIColorRef& background, CGPoint offset) {
    if (!image) return nullptr;
    const CGSize s = image->size();
    // Equal sizes return the same image object, with neither background nor offset applied.
    if (s == newSize) return image;
    // Scale 0 asks for the screen's scale, so newSize is in points and the result is not a scale-1
    // image as in the other redraws.
    if (!beginContext(newSize, false, 0)) return nullptr;
    CGContextRef c = UIGraphicsGetCurrentContext();
    if (background) {
        CGContextSetFillColorWithColor(c, background->CGColor());
        CGContextFillRect(c, CGRectMake(0, 0, newSize.width, newSize.height));
    }
    // The background is filled before this flip. Afterwards the origin is the lower left corner,
    // so offset.y counts upwards from the bottom of the new canvas.
    CGContextTranslateCTM(c, 0, newSize.height);
    CGContextScaleCTM(c, 1, -1);
    if (image->CGImage()) CGContextDrawImage(c, CGRectMake(offset.x, offset.y, s.width, s.height), image->CGImage());
    return endContext();
}

UIImageRef MarlquinImageUtilities::noScaleResizeImage(const UIImageRef& image, CGSize newSize,
                                                      const UIColorRef& background) {
    const CGSize s = pointSize(image);
    // Centres the picture: going from 100 to 60 wide gives -20, cropping 20 on both sides, and
    // from 60 to 100 gives a 20 margin. Truncation keeps the offset whole when the difference is
    // odd.
    return noScaleResizeImage(
        image, newSize, background,
        CGPointMake(-std::trunc((s.width - newSize.width) * 0.5), -std::trunc((s.height - newSize.height) * 0.5)));
}

std::vector<UIImageRef> MarlquinImageUtilities::sliceHorizontalImage(const UIImageRef& image, int pieces) {
    std::vector<UIImageRef> out;
    if (!image || !image->CGImage() || pieces < 1) return out;
    const double scale = UIImage::screenScale();
    const CGSize s = image->size();
    // Slices are cut in pixels, found as points times screen scale, which fits the stored pixels
    // when the image has the screen's scale. Columns left over by the division are dropped: 101
    // pixels in 2 pieces give 50 each.
    const int pw = int(scale * s.width / pieces), ph = int(scale * s.height);
    CGContextRef c = newARGBBitmapContextFromSize(CGSizeMake(pw, ph));
    if (!c) return out;
    CGContextSetBlendMode(c, kCGBlendModeCopy);
    for (int i = 0; i < pieces; ++i) {
        CGImageRef piece = CGImageCreateWithImageInRect(image->CGImage(), CGRectMake(i * pw, 0, pw, ph));
        // One context serves all slices, so the previous one is cleared first. A piece that cannot
        // be cut leaves a transparent tile, which keeps the result's length equal to pieces.
        CGContextClearRect(c, CGRectMake(0, 0, pw, ph));
        if (piece) CGContextDrawImage(c, CGRectMake(0, 0, pw, ph), piece);
        out.push_back(UIImage::imageWithCGImage(CGBitmapContextCreateImage(c), scale, UIImageOrientationUp));
    }
    return out;
}

// ---- colour, grey and masks --------------------------------------------------------------

namespace {

CGImageRef grayOf(const CGImageRef& image, double width, double height) {
    if (!image || !(width >= 1) || !(height >= 1)) return nullptr;
    // An 8-bit grey context without an alpha channel, so transparency does not survive; a row
    // length of 0 lets Core Graphics choose it.
    CGContextRef c = CGBitmapContextCreate(nullptr, size_t(width), size_t(height), 8, 0, CGColorSpaceCreateDeviceGray(),
                                           kCGImageAlphaNone);
    if (!c) return nullptr;
    CGContextDrawImage(c, CGRectMake(0, 0, width, height), image);
    return CGBitmapContextCreateImage(c);
}

}  // namespace

UIImageRef MarlquinImageUtilities::grayscaleImage(const UIImageRef& image) {
    if (!image || !image->CGImage()) return nullptr;
    const CGImageRef cg = image->CGImage();
    return UIImage::imageWithCGImage(grayOf(cg, double(cg->width), double(cg->height)), UIImage::screenScale(),
                                     UIImageOrientationUp);
}

CGImageRef MarlquinImageUtilities::newGrayscaleCGImage(const UIImageRef& image) {
    if (!image) return nullptr;
    const CGSize s = image->size();
    // Uses the size in points, whereas grayscaleImage uses stored pixels: a 200 x 100 pixel image
    // of scale 2 becomes 100 x 50 here.
    return grayOf(image->CGImage(), s.width, s.height);
}

UIImageRef MarlquinImageUtilities::maskImage(const UIImageRef& image, const UIImageRef& mask) {
    if (!image || !mask || !image->CGImage() || !mask->CGImage()) return nullptr;
    // In an image mask a sample of 0 lets paint through and the highest value blocks it, the
    // reverse of alpha. Flag 0 asks for the inversion, so opaque mask pixels, 255, become 0 and
    // show the source.
    CGImageRef stencil = ExtractAlphaFromImage(mask->CGImage(), 0);
    CGImageRef source = image->CGImage();
    const CGImageAlphaInfo info = CGImageGetAlphaInfo(source);
    // A source without alpha could not hold the transparent areas, so it is first redrawn with an
    // alpha channel.
    if (info == kCGImageAlphaNone || info == kCGImageAlphaNoneSkipFirst || info == kCGImageAlphaNoneSkipLast)
        source = CopyImageAndAddAlphaChannel(source);
    return UIImage::imageWithCGImage(CGImageCreateWithMask(source, stencil), UIImage::screenScale(),
                                     UIImageOrientationUp);
}

UIImageRef MarlquinImageUtilities::imageNamed(const std::string& name, const UIColorRef& color) {
    UIImageRef image = UIImage::imageNamed(name);
    if (!image || !image->CGImage() || !color) return nullptr;
    const CGImageRef cg = image->CGImage();
    const CGRect rect = CGRectMake(0, 0, double(cg->width), double(cg->height));
    if (!beginContext(rect.size)) return nullptr;
    CGContextRef c = UIGraphicsGetCurrentContext();
    CGContextSetFillColorWithColor(c, color->CGColor());
    CGContextTranslateCTM(c, 0, rect.size.height);
    CGContextScaleCTM(c, 1, -1);
    // Screen mode also governs the colour fill below, giving 1 - (1 - a)(1 - b) per component in
    // opaque areas: black artwork takes on the colour, white stays white, and 0.5 with 0.5 gives
    // 0.75. The clip is set after the drawing, so it limits just the fill.
    CGContextSetBlendMode(c, kCGBlendModeScreen);
    CGContextDrawImage(c, rect, cg);
    CGContextClipToMask(c, rect, cg);
    CGContextFillRect(c, rect);
    return endContext();
}

UIImageRef MarlquinImageUtilities::resizableImage(const UIImageRef& image, UIEdgeInsets insets) {
    return image ? image->resizableImageWithCapInsets(insets, UIImageResizingModeStretch) : nullptr;
}

UIImageRef MarlquinImageUtilities::imageWithColor(const UIColorRef& color, CGSize size) {
    const double scale = UIImage::screenScale();
    // The size is in points, but the result is a scale-1 image of the pixel count: 10 x 10 on a
    // scale-2 screen gives an image whose size is 20 x 20.
    return newUIImageWithSize(CGSizeMake(size.width * scale, size.height * scale), color);
}

UIImageRef MarlquinImageUtilities::newUIImageWithSize(CGSize size, const UIColorRef& color) {
    if (!beginContext(size)) return nullptr;
    // Without a colour the image stays fully transparent.
    if (color) {
        CGContextRef c = UIGraphicsGetCurrentContext();
        CGContextSetFillColorWithColor(c, color->CGColor());
        CGContextFillRect(c, CGRectMake(0, 0, size.width, size.height));
    }
    return endContext();
}

UIColorRef MarlquinImageUtilities::colorFromHexString(const std::string& hex) {
    const auto c = MQColorComponentsFromHexString(hex);
    return UIColor::colorWithRed(c[0], c[1], c[2], c[3]);
}

// ---- paths -------------------------------------------------------------------------------

CGMutablePathRef MarlquinImageUtilities::constructSquircleInRect(CGRect r, CGFloat b) {
    const double x = r.origin.x, y = r.origin.y, w = r.size.width, h = r.size.height;
    CGMutablePathRef p = CGPathCreateMutable();
    CGPathMoveToPoint(p, nullptr, x, y + b);
    CGPathAddQuadCurveToPoint(p, nullptr, x, y, x + b, y);
    CGPathAddLineToPoint(p, nullptr, x + w - b, y);
    CGPathAddQuadCurveToPoint(p, nullptr, x + w, y, x + w, y + b);
    CGPathAddLineToPoint(p, nullptr, x + w, y + h - b);
    CGPathAddQuadCurveToPoint(p, nullptr, x + w, y + h, x + w - b, y + h);
    CGPathAddLineToPoint(p, nullptr, x + b, y + h);
    CGPathAddQuadCurveToPoint(p, nullptr, x, y + h, x, y + h - b);
    CGPathCloseSubpath(p);
    return p;
}

CGPoint MarlquinImageUtilities::firstPointForConstructSquircleInRect(CGRect r, CGFloat b) {
    // Must stay equal to the starting point of constructSquircleInRect.
    return CGPointMake(r.origin.x, r.origin.y + b);
}

CGMutablePathRef MarlquinImageUtilities::newPathForRoundedRect(CGRect rect, CGFloat radius) {
    const double x = rect.origin.x, y = rect.origin.y, w = rect.size.width, h = rect.size.height;
    // The inset rectangle supplies the points where sides meet arcs: 100 x 60 at the origin with
    // radius 10 has its top side from x = 10 to 90, and the arc then ends at (100, 10). A radius
    // above half the shorter side makes the inset a null rectangle, which has no usable
    // coordinates.
    const CGRect inner = CGRectInset(rect, radius, radius);
    const double ix = inner.origin.x, iy = inner.origin.y, iw = inner.size.width, ih = inner.size.height;
    CGMutablePathRef p = CGPathCreateMutable();
    CGPathMoveToPoint(p, nullptr, ix, y);
    CGPathAddLineToPoint(p, nullptr, ix + iw, y);
    CGPathAddArcToPoint(p, nullptr, x + w, y, x + w, iy, radius);
    CGPathAddLineToPoint(p, nullptr, x + w, iy + ih);
    CGPathAddArcToPoint(p, nullptr, x + w, y + h, ix + iw, y + h, radius);
    CGPathAddLineToPoint(p, nullptr, ix, y + h);
    CGPathAddArcToPoint(p, nullptr, x, y + h, x, iy + ih, radius);
    CGPathAddLineToPoint(p, nullptr, x, iy);
    CGPathAddArcToPoint(p, nullptr, x, y, ix, y, radius);
    CGPathCloseSubpath(p);
    return p;
}

// ---- data and drawing --------------------------------------------------------------------

NSData MarlquinImageUtilities::imageToData(const UIImageRef& image, double) {
    return image ? UIImagePNGRepresentation(image) : NSData();
}

UIImageRef MarlquinImageUtilities::imageFromData(const NSData& data) { return UIImage::imageWithData(data, 1); }

void MarlquinImageUtilities::watermark(const CGContextRef& context, CGSize imageSize, const UIImageRef& image) {
    if (!context || !image || !image->CGImage()) return;
    CGContextSetBlendMode(context, kCGBlendModeNormal);
    CGContextSetAlpha(context, 1);
    // The mark is drawn as a square of half the image's width, whatever its own proportions; for
    // 200 x 200 it fills (100, 100) to (200, 200). The blend mode and alpha set above remain in
    // force on the context.
    const double s = double(float(imageSize.width) * 0.5f);
    CGContextDrawImage(context, CGRectMake(imageSize.width - s, imageSize.height - s, s, s), image->CGImage());
}

CGImageRef CopyImageAndAddAlphaChannel(const CGImageRef& image) {
    if (!image) return nullptr;
    CGContextRef c = CGBitmapContextCreate(nullptr, image->width, image->height, 8, 0, CGColorSpaceCreateDeviceRGB(),
                                           kCGImageAlphaPremultipliedFirst);
    if (!c) return nullptr;
    CGContextDrawImage(c, CGRectMake(0, 0, double(image->width), double(image->height)), image);
    return CGBitmapContextCreateImage(c);
}

CGImageRef ExtractAlphaFromImage(const CGImageRef& image, int flag) {
    if (!image) return nullptr;
    const size_t w = image->width, h = image->height;
    std::vector<uint8_t> alpha(w * h, 0);
    // The context draws straight into the vector, one byte per pixel and w bytes per row, so the
    // vector must stay in place until the context is done with it.
    CGContextRef c = CGBitmapContextCreate(alpha.data(), w, h, 8, w, nullptr, kCGImageAlphaOnly);
    if (!c) return nullptr;
    CGContextDrawImage(c, CGRectMake(0, 0, double(w), double(h)), image);
    // Releases this hold on the context before its memory is inverted and moved into the data
    // provider, which then keeps the bytes for the mask.
    c.reset();
    if (flag == 0)
        for (uint8_t& v : alpha) v = uint8_t(255 - v);
    auto provider = std::make_shared<CGDataProvider>(std::move(alpha));
    return CGImageMaskCreate(w, h, 8, 8, w, provider, nullptr, false);
}
