// Bitmap contexts drawn with Cairo.
//
// Every context keeps a Cairo image surface. When the bitmap's layout is
// Cairo's own (premultiplied B,G,R,A or B,G,R,x words on this little-endian
// machine, or 8-bit alpha, with 4-byte aligned rows) the surface lies directly over the
// bitmap's memory. Otherwise the surface is a scratch copy in Cairo's order:
// before each drawing call the rows it can touch are converted from the bitmap
// into the scratch surface, and after it they are converted back. The bitmap's
// memory is therefore always current between calls, and changes the caller
// makes to that memory between calls (as code sharing the buffer with other
// libraries does) are seen by the next drawing call.

#include <CoreGraphics/CGContext.h>
#include <CoreGraphics/CGContextCairo.h>

#include <cairo.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "PixelLayout.h"

using cgpixels::Layout;

namespace {

struct RGBA {
    double r = 0, g = 0, b = 0, a = 1;
};

// The part of the graphics state that Cairo does not hold in this form. Line width, caps, joins,
// dashes and the path clip live in the cairo_t instead, so saving and restoring must handle both
// sides together. Copying a GState shares its clipMask vector, which is why intersectMask puts a
// new vector in place and does not write into the old one.
struct GState {
    CGAffineTransform ctm = CGAffineTransformIdentity;
    RGBA fill;
    CGColorRef fillPattern;  // a pattern colour set as fill, else nullptr
    RGBA stroke;
    double alpha = 1;
    CGBlendMode blend = kCGBlendModeNormal;
    CGInterpolationQuality interpolation = kCGInterpolationDefault;
    bool antialias = true;
    bool allowsAntialias = true;
    // Device-sized 8-bit coverage from CGContextClipToMask (nullptr = none).
    std::shared_ptr<std::vector<uint8_t>> clipMask;
};

cairo_operator_t operatorFor(CGBlendMode mode) {
    switch (mode) {
    case kCGBlendModeNormal: return CAIRO_OPERATOR_OVER;
    case kCGBlendModeMultiply: return CAIRO_OPERATOR_MULTIPLY;
    case kCGBlendModeScreen: return CAIRO_OPERATOR_SCREEN;
    case kCGBlendModeOverlay: return CAIRO_OPERATOR_OVERLAY;
    case kCGBlendModeDarken: return CAIRO_OPERATOR_DARKEN;
    case kCGBlendModeLighten: return CAIRO_OPERATOR_LIGHTEN;
    case kCGBlendModeColorDodge: return CAIRO_OPERATOR_COLOR_DODGE;
    case kCGBlendModeColorBurn: return CAIRO_OPERATOR_COLOR_BURN;
    case kCGBlendModeSoftLight: return CAIRO_OPERATOR_SOFT_LIGHT;
    case kCGBlendModeHardLight: return CAIRO_OPERATOR_HARD_LIGHT;
    case kCGBlendModeDifference: return CAIRO_OPERATOR_DIFFERENCE;
    case kCGBlendModeExclusion: return CAIRO_OPERATOR_EXCLUSION;
    case kCGBlendModeHue: return CAIRO_OPERATOR_HSL_HUE;
    case kCGBlendModeSaturation: return CAIRO_OPERATOR_HSL_SATURATION;
    case kCGBlendModeColor: return CAIRO_OPERATOR_HSL_COLOR;
    case kCGBlendModeLuminosity: return CAIRO_OPERATOR_HSL_LUMINOSITY;
    case kCGBlendModeClear: return CAIRO_OPERATOR_CLEAR;
    case kCGBlendModeCopy: return CAIRO_OPERATOR_SOURCE;
    case kCGBlendModeSourceIn: return CAIRO_OPERATOR_IN;
    case kCGBlendModeSourceOut: return CAIRO_OPERATOR_OUT;
    case kCGBlendModeSourceAtop: return CAIRO_OPERATOR_ATOP;
    case kCGBlendModeDestinationOver: return CAIRO_OPERATOR_DEST_OVER;
    case kCGBlendModeDestinationIn: return CAIRO_OPERATOR_DEST_IN;
    case kCGBlendModeDestinationOut: return CAIRO_OPERATOR_DEST_OUT;
    case kCGBlendModeDestinationAtop: return CAIRO_OPERATOR_DEST_ATOP;
    case kCGBlendModeXOR: return CAIRO_OPERATOR_XOR;
    case kCGBlendModePlusDarker: return CAIRO_OPERATOR_SATURATE;  // nearest Cairo has
    case kCGBlendModePlusLighter: return CAIRO_OPERATOR_ADD;
    }
    // Reached only by a value outside the enumeration, which then draws as normal blending.
    return CAIRO_OPERATOR_OVER;
}

// Operators that Cairo applies outside the drawn shape too.
bool unbounded(cairo_operator_t op) {
    return op == CAIRO_OPERATOR_IN || op == CAIRO_OPERATOR_OUT || op == CAIRO_OPERATOR_DEST_IN ||
           op == CAIRO_OPERATOR_DEST_ATOP;
}

cairo_filter_t filterFor(CGInterpolationQuality q) {
    switch (q) {
    case kCGInterpolationNone: return CAIRO_FILTER_NEAREST;
    case kCGInterpolationLow: return CAIRO_FILTER_BILINEAR;
    // Takes in the default quality as well as the values not named above.
    default: return CAIRO_FILTER_GOOD;
    }
}

cairo_matrix_t cairoMatrix(CGAffineTransform t) {
    cairo_matrix_t m;
    // Both libraries compute x' = a·x + c·y + tx and y' = b·x + d·y + ty, and Cairo takes its
    // arguments in the order xx, yx, xy, yy, x0, y0, so the six fields pass through without being
    // swapped.
    cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.tx, t.ty);
    return m;
}

RGBA rgbaOf(const CGColorRef& color) {
    CGColorRGBA c = CGColorGetRGBA(color);
    return {c.r, c.g, c.b, c.a};
}

// An ARGB32 surface over Cairo words (the words must outlive the surface).
cairo_surface_t* surfaceOver(std::vector<uint32_t>& words, size_t width, size_t height) {
    // Rows are packed at width × 4 bytes, so `words` must hold at least width × height entries.
    // Cairo neither copies nor frees them.
    return cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(words.data()), CAIRO_FORMAT_ARGB32,
                                               static_cast<int>(width), static_cast<int>(height),
                                               static_cast<int>(width * 4));
}

bool littleEndian() { return std::endian::native == std::endian::little; }

// Whether Cairo can draw straight into memory of this layout.
bool directLayout(const Layout& l, size_t bytesPerRow) {
    // Cairo refuses image data whose row stride is not a multiple of four bytes, so such bitmaps
    // go through the scratch surface.
    if (bytesPerRow % 4 != 0) return false;
    if (l.kind == Layout::Alpha8) return true;
    // A Cairo pixel is a native 32-bit word with blue in the lowest bits, which puts blue at byte
    // 0, green at 1 and red at 2 only on a little-endian machine.
    bool cairoOrder = littleEndian() && l.kind == Layout::RGB32 && l.b == 0 && l.g == 1 && l.r == 2;
    return cairoOrder && (l.a == 3 || l.a == -4);
}

// A read-only Cairo surface straight over an image's bytes when they are
// already in Cairo's layout (B,G,R,A premultiplied or B,G,R,x words, rows
// 4-byte aligned, no mask attached); nullptr otherwise.
cairo_surface_t* directSurface(const CGImage& image) {
    // Masks and masked images need their coverage worked out first, so they are left to
    // imageToCairo. The address is tested as well as the stride because a crop that shares bytes
    // can start anywhere in its provider.
    if (image.isMask || image.mask || reinterpret_cast<uintptr_t>(image.bytes()) % 4 != 0) return nullptr;
    auto layout =
        cgpixels::layoutFor(image.bitsPerComponent, image.bitsPerPixel, image.colorSpace, image.bitmapInfo, true);
    if (!layout || layout->kind != Layout::RGB32 || !directLayout(*layout, image.bytesPerRow)) return nullptr;
    // With alpha at byte 3 Cairo must read it; in the other accepted layout the fourth byte is
    // unused, and RGB24 makes Cairo ignore it.
    cairo_format_t format = layout->a == 3 ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24;
    // Cairo only reads a source surface.
    cairo_surface_t* s = cairo_image_surface_create_for_data(
        const_cast<uint8_t*>(image.bytes()), format, int(image.width), int(image.height), int(image.bytesPerRow));
    // A failed surface is still an object that has to be destroyed. Returning nullptr sends the
    // caller to the converting route.
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return nullptr;
    }
    return s;
}

}  // namespace

// One bitmap, the Cairo objects that draw on it and the drawing state. Drawing goes through paint,
// which loads the touched rows, runs the drawing and stores the rows again;
// CGContextBeginCairoDrawing and CGContextEndCairoDrawing do the same load and store around a
// caller's own Cairo calls. The current path is kept inside `cr`, not in this class. The
// destructor lets go of the Cairo objects in its body, before the vectors holding their pixels are
// destroyed as members.
class CGContext {
public:
    size_t width = 0, height = 0, bitsPerComponent = 0, bitsPerPixel = 0, bytesPerRow = 0;
    CGColorSpaceRef space;
    CGBitmapInfo bitmapInfo = 0;
    Layout layout;
    // Points into ownData or at memory the caller supplied. In the second case the caller keeps
    // ownership, and the memory must outlive the context.
    uint8_t* data = nullptr;
    std::vector<uint8_t> ownData;
    bool direct = false;
    // Packed rows of `width` words, without the padding the bitmap's rows may have; empty when
    // `direct` is set.
    std::vector<uint32_t> scratch;
    cairo_surface_t* surface = nullptr;
    cairo_t* cr = nullptr;
    GState gs;
    // Grows and shrinks together with Cairo's own stack of saved states, one entry for each
    // cairo_save made by CGContextSaveGState.
    std::vector<GState> stack;
    // Set by load and read by store, so a second load before the store would change which rows are
    // written back.
    int bandY0 = 0, bandY1 = 0;  // rows loaded for the drawing call in progress
    bool inCairoDrawing = false;

    ~CGContext() {
        if (cr) cairo_destroy(cr);
        if (surface) cairo_surface_destroy(surface);
    }

    CGAffineTransform deviceTransform() const {
        // Flip: user space has y up from the bottom row; memory rows go down.
        return CGAffineTransformConcat(gs.ctm, CGAffineTransformMake(1, 0, 0, -1, 0, CGFloat(height)));
    }

    // Has to follow each change of gs.ctm; Cairo would otherwise go on drawing with the old
    // matrix.
    void applyMatrix() {
        cairo_matrix_t m = cairoMatrix(deviceTransform());
        cairo_set_matrix(cr, &m);
    }

    // Device rows [y0, y1) that a user-space box can touch.
    void rowsOfUserBox(double x0, double y0, double x1, double y1, int& r0, int& r1) {
        // All four corners are transformed because a rotation can make any of them the topmost or
        // lowest one on the device.
        double xs[4] = {x0, x1, x0, x1}, ys[4] = {y0, y0, y1, y1};
        double lo = INFINITY, hi = -INFINITY;
        for (int i = 0; i < 4; ++i) {
            double dx = xs[i], dy = ys[i];
            cairo_user_to_device(cr, &dx, &dy);
            lo = std::min(lo, dy);
            hi = std::max(hi, dy);
        }
        // Infinite coordinates end up here, and so do corners that are all NaN, since they never
        // replace the starting infinities. Taking every row is slower but misses nothing.
        if (!std::isfinite(lo) || !std::isfinite(hi)) {
            r0 = 0;
            r1 = int(height);
            return;
        }
        // Two spare rows on each side leave room for antialiased edges and filtering. Device rows
        // 10.3 to 20.6 give [8, 23). The clamp keeps the range inside the bitmap, and a box wholly
        // above or below it comes out empty.
        r0 = std::clamp(int(std::floor(lo)) - 2, 0, int(height));
        r1 = std::clamp(int(std::ceil(hi)) + 2, 0, int(height));
    }

    void load(int y0, int y1) {
        bandY0 = y0;
        bandY1 = y1;
        // The surface is the bitmap itself, so there is nothing to convert, but Cairo must be told
        // that the caller may have changed the pixels since the last call.
        if (direct) {
            cairo_surface_mark_dirty(surface);
            return;
        }
        // Finishes any drawing Cairo still has pending, so that it cannot land on top of the rows
        // about to be overwritten.
        cairo_surface_flush(surface);
        for (int y = y0; y < y1; ++y)
            cgpixels::rowToCairo(layout, data + size_t(y) * bytesPerRow, scratch.data() + size_t(y) * width, width);
        cairo_surface_mark_dirty_rectangle(surface, 0, y0, int(width), y1 - y0);
    }

    void store() {
        // The flush comes first because the scratch words are only certain to hold the finished
        // drawing after it. Only the loaded band is converted back: a pixel drawn outside it would
        // stay in the scratch surface and not reach the bitmap, so row ranges must never be too
        // small.
        cairo_surface_flush(surface);
        if (direct) return;
        for (int y = bandY0; y < bandY1; ++y)
            cgpixels::rowFromCairo(layout, scratch.data() + size_t(y) * width, data + size_t(y) * bytesPerRow, width);
    }

    // Runs `draw` (which paints with the given operator) under the mask clip
    // and global state, over the rows [y0, y1).
    template <class Draw>
    void paint(int y0, int y1, cairo_operator_t op, Draw&& draw) {
        // An empty range means the shape lies off the bitmap, and `draw` is then not called at
        // all. Callers with clean-up to do, such as clearing the path, must do it outside `draw`.
        if (y0 >= y1) return;
        load(y0, y1);
        cairo_set_antialias(cr, gs.antialias && gs.allowsAntialias ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
        // Cairo's own clip cannot hold a coverage mask. The drawing is therefore collected in a
        // group with plain OVER, and the finished group is laid on the bitmap once, through the
        // mask and with the real operator. Using `op` inside the group would blend against the
        // empty group and not against the bitmap.
        if (gs.clipMask) {
            cairo_push_group(cr);
            cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
            draw();
            cairo_pop_group_to_source(cr);
            cairo_save(cr);
            // The mask has one byte per device pixel, so it must be placed without the user
            // matrix. The group keeps its position, as a pattern is tied to the matrix in force
            // when it became the source.
            cairo_identity_matrix(cr);
            cairo_set_operator(cr, op);
            cairo_surface_t* mask =
                cairo_image_surface_create_for_data(gs.clipMask->data(), CAIRO_FORMAT_A8, int(width), int(height),
                                                    cairo_format_stride_for_width(CAIRO_FORMAT_A8, int(width)));
            cairo_mask_surface(cr, mask, 0, 0);
            cairo_surface_destroy(mask);
            cairo_restore(cr);
        } else {
            cairo_set_operator(cr, op);
            draw();
        }
        store();
    }

    // The global alpha is multiplied in here, so a colour of alpha 0.5 under a global alpha of 0.5
    // paints at 0.25. Code painting with this source must not apply gs.alpha again.
    void setSource(const RGBA& c) { cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a * gs.alpha); }

    // The fill as Cairo's source. A pattern colour tiles its image upright
    // from the device origin; the returned words back the tiles and must live
    // until the painting is done.
    std::vector<uint32_t> setFillSource() {
        std::vector<uint32_t> words;
        const CGImage* image = gs.fillPattern ? gs.fillPattern->patternImage().get() : nullptr;
        // Without a usable pattern image the plain colour is the source, and the empty vector
        // tells fillPath so.
        if (!image || image->width == 0 || image->height == 0) {
            setSource(gs.fill);
            return words;
        }
        words = cgpixels::imageToCairo(*image);
        cairo_surface_t* tile = surfaceOver(words, image->width, image->height);
        cairo_pattern_t* pattern = cairo_pattern_create_for_surface(tile);
        // The pattern holds its own reference to the surface, so only this function's reference is
        // dropped; the same goes for the pattern once it has become the source.
        cairo_surface_destroy(tile);
        cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
        cairo_pattern_set_filter(pattern, filterFor(gs.interpolation));
        // User space → device (the current matrix), then device → image pixels.
        cairo_matrix_t toDevice, toImage, m;
        cairo_get_matrix(cr, &toDevice);
        // The square root of the determinant's size is the length scale of the matrix, whatever
        // its rotation or flip: a matrix that doubles both axes has determinant 4 or −4 and gives
        // 2.
        double devicePerPoint = std::sqrt(std::fabs(toDevice.xx * toDevice.yy - toDevice.xy * toDevice.yx));
        // Image pixels per device pixel. On a context scaled by 2, a pattern of scale 2 gives k =
        // 1 and maps pixel to pixel, while a pattern of scale 1 gives 0.5 and each image pixel
        // covers two device pixels.
        double k = devicePerPoint > 0 ? gs.fillPattern->patternScale() / devicePerPoint : 1;
        cairo_matrix_init_scale(&toImage, k, k);
        // A Cairo pattern matrix leads from user space to the pattern. Starting with the current
        // matrix cancels its effect, so rotating or moving the user space does not turn or shift
        // the tiles.
        cairo_matrix_multiply(&m, &toDevice, &toImage);
        cairo_pattern_set_matrix(pattern, &m);
        cairo_set_source(cr, pattern);
        cairo_pattern_destroy(pattern);
        return words;
    }

    // `eo` selects the even-odd rule, and `keep` leaves the path in place for a stroke that
    // follows. Without `keep` the path is used up, even when nothing of it falls on the bitmap.
    void fillPath(bool eo, bool keep) {
        cairo_set_fill_rule(cr, eo ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
        // The path's own box (its points) holds everything the fill covers and,
        // unlike the fill's exact extents, costs no tessellation of its own.
        double x0, y0, x1, y1;
        cairo_path_extents(cr, &x0, &y0, &x1, &y1);
        int r0, r1;
        rowsOfUserBox(x0, y0, x1, y1, r0, r1);
        if (r0 >= r1) {
            if (!keep) cairo_new_path(cr);
            return;
        }
        paint(r0, r1, operatorFor(gs.blend), [&] {
            std::vector<uint32_t> tiles = setFillSource();
            // Two cases that a plain cairo_fill does not serve: tiles carry no global alpha of
            // their own, and unbounded operators would also change pixels outside the shape.
            if ((!tiles.empty() && gs.alpha < 1) || unbounded(operatorFor(gs.blend))) {
                // Painting inside the path as a clip keeps the operation to the shape,
                // as drawing does here whatever the blend mode.
                cairo_save(cr);
                // The path stays because a later stroke may need it, and the save and restore
                // around it remove the temporary clip. Cairo does not count the path as saved
                // state, so the restore leaves it alone.
                cairo_clip_preserve(cr);
                // A plain colour already had gs.alpha multiplied in by setSource, so it is painted
                // at 1; only tiles still need it.
                cairo_paint_with_alpha(cr, tiles.empty() ? 1 : gs.alpha);
                cairo_restore(cr);
            } else {
                cairo_fill_preserve(cr);
            }
            // The tile words are freed when this lambda returns, and the cairo_t must not keep a
            // source that points at them.
            if (!tiles.empty()) cairo_set_source_rgb(cr, 0, 0, 0);  // let go of the tiles
        });
        if (!keep) cairo_new_path(cr);
    }

    void strokePath() {
        // A zero width strokes the thinnest line the device can show: one pixel.
        double width = cairo_get_line_width(cr);
        // One device pixel is measured back into user space: on a context scaled by 2 the width
        // becomes 0.5. hypot keeps the length right under rotation. This has to come before the
        // stroke extents, which depend on the width.
        if (width <= 0) {
            double dx = 1, dy = 0;
            cairo_device_to_user_distance(cr, &dx, &dy);
            cairo_set_line_width(cr, std::hypot(dx, dy));
        }
        double x0, y0, x1, y1;
        cairo_stroke_extents(cr, &x0, &y0, &x1, &y1);
        int r0, r1;
        rowsOfUserBox(x0, y0, x1, y1, r0, r1);
        if (r0 < r1)
            paint(r0, r1, operatorFor(gs.blend), [&] {
                setSource(gs.stroke);
                cairo_stroke_preserve(cr);
            });
        // A stroke uses up the path. Putting the old width back keeps a zero width zero, so the
        // next stroke measures the pixel again under the matrix of that moment.
        cairo_new_path(cr);
        cairo_set_line_width(cr, width);
    }

    void drawPath(CGPathDrawingMode mode) {
        switch (mode) {
        case kCGPathFill: fillPath(false, false); break;
        case kCGPathEOFill: fillPath(true, false); break;
        case kCGPathStroke: strokePath(); break;
        case kCGPathFillStroke:
            // The fill keeps the path, since the stroke right after it needs the same one and
            // clears it when done.
            fillPath(false, true);
            strokePath();
            break;
        case kCGPathEOFillStroke:
            fillPath(true, true);
            strokePath();
            break;
        }
    }

    // Adds a path given in user space to Cairo's current path.
    void addPath(const CGPath& path, size_t from = 0) {
        // `cur` follows the current point through the loop because Cairo has no quadratic curves
        // and their conversion needs the starting point. `from` skips leading elements that the
        // Cairo path already contains.
        CGPoint cur{};
        if (cairo_has_current_point(cr)) {
            double x, y;
            cairo_get_current_point(cr, &x, &y);
            cur = {x, y};
        }
        const auto& els = path.elements();
        for (size_t i = from; i < els.size(); ++i) {
            const auto& e = els[i];
            switch (e.type) {
            case kCGPathElementMoveToPoint:
                cairo_move_to(cr, e.points[0].x, e.points[0].y);
                cur = e.points[0];
                break;
            case kCGPathElementAddLineToPoint:
                cairo_line_to(cr, e.points[0].x, e.points[0].y);
                cur = e.points[0];
                break;
            case kCGPathElementAddQuadCurveToPoint: {
                CGPoint c = e.points[0], p = e.points[1];
                // Raises the quadratic curve to an equal cubic: each new control point lies two
                // thirds of the way from an end to the old control point. With start 0, control 3
                // and end 6 on one axis, the new controls are 2 and 4.
                cairo_curve_to(cr, cur.x + 2.0 / 3 * (c.x - cur.x), cur.y + 2.0 / 3 * (c.y - cur.y),
                               p.x + 2.0 / 3 * (c.x - p.x), p.y + 2.0 / 3 * (c.y - p.y), p.x, p.y);
                cur = p;
                break;
            }
            case kCGPathElementAddCurveToPoint:
                cairo_curve_to(cr, e.points[0].x, e.points[0].y, e.points[1].x, e.points[1].y, e.points[2].x,
                               e.points[2].y);
                cur = e.points[2];
                break;
            case kCGPathElementCloseSubpath:
                cairo_close_path(cr);
                // Closing moves the current point back to the start of the subpath, so it is read
                // from Cairo again for a curve that may follow.
                if (cairo_has_current_point(cr)) {
                    double x, y;
                    cairo_get_current_point(cr, &x, &y);
                    cur = {x, y};
                }
                break;
            }
        }
    }

    // The current path in user space.
    CGMutablePathRef copyPath() {
        auto out = CGPathCreateMutable();
        cairo_path_t* p = cairo_copy_path(cr);
        // Each element takes a header entry followed by its points, and header.length counts them
        // all, which is why points are read from d[1] on and the loop steps by that length.
        for (int i = 0; i < p->num_data; i += p->data[i].header.length) {
            const cairo_path_data_t* d = &p->data[i];
            switch (d->header.type) {
            case CAIRO_PATH_MOVE_TO: out->moveTo({d[1].point.x, d[1].point.y}); break;
            case CAIRO_PATH_LINE_TO: out->lineTo({d[1].point.x, d[1].point.y}); break;
            case CAIRO_PATH_CURVE_TO:
                out->cubicTo({d[1].point.x, d[1].point.y}, {d[2].point.x, d[2].point.y}, {d[3].point.x, d[3].point.y});
                break;
            case CAIRO_PATH_CLOSE_PATH: out->close(); break;
            }
        }
        cairo_path_destroy(p);
        return out;
    }

    void intersectMask(std::vector<uint8_t> coverage) {
        // Masks add up to ever tighter clips: each byte is combined with the earlier coverage at
        // the same position. Both vectors have the same length, because the bitmap's size never
        // changes after creation.
        if (gs.clipMask) {
            const auto& old = *gs.clipMask;
            for (size_t i = 0; i < coverage.size(); ++i) coverage[i] = cgpixels::mulDiv255(coverage[i], old[i]);
        }
        // A fresh vector is stored so that saved states sharing the earlier mask get it back
        // unchanged on restore.
        gs.clipMask = std::make_shared<std::vector<uint8_t>>(std::move(coverage));
    }
};

namespace {

// Contexts choose their pixel size from the colour space: one byte for gray
// and alpha-only, four for RGB.
size_t layoutBitsPerPixel(const CGColorSpaceRef& space) {
    // A null colour space stands for an alpha-only bitmap here and gets one byte per pixel, as
    // gray does.
    return (!space || space->model() == kCGColorSpaceModelMonochrome) ? 8 : 32;
}

}  // namespace

CGContextRef CGBitmapContextCreate(void* data, size_t width, size_t height, size_t bitsPerComponent, size_t bytesPerRow,
                                   const CGColorSpaceRef& space, CGBitmapInfo bitmapInfo) {
    // Cairo image surfaces go no further than 32767 pixels either way. The limit also keeps the
    // later conversions of width and height to int in range.
    if (width == 0 || height == 0 || width > 32767 || height > 32767) return nullptr;
    auto layout = cgpixels::layoutFor(bitsPerComponent, layoutBitsPerPixel(space), space, bitmapInfo, true);
    if (!layout) return nullptr;
    size_t bpp = layout->bytesPerPixel();
    // A row length may be left to this function only when it also provides the memory, since it
    // cannot know how a caller's buffer is laid out. Rows are rounded up to 16 bytes: five 4-byte
    // pixels need 20 and get 32.
    if (bytesPerRow == 0) {
        if (data) return nullptr;
        bytesPerRow = (width * bpp + 15) / 16 * 16;
    }
    if (bytesPerRow < width * bpp) return nullptr;

    auto c = std::make_shared<CGContext>();
    c->width = width;
    c->height = height;
    c->bitsPerComponent = bitsPerComponent;
    c->bitsPerPixel = bpp * 8;
    c->bytesPerRow = bytesPerRow;
    c->space = space;
    c->bitmapInfo = bitmapInfo;
    c->layout = *layout;
    try {
        if (data) {
            c->data = static_cast<uint8_t*>(data);
        } else {
            // Memory of our own starts zeroed, while a caller's buffer keeps its contents, so it
            // can be drawn onto.
            c->ownData.assign(bytesPerRow * height, 0);
            c->data = c->ownData.data();
        }
        if (!directLayout(*layout, bytesPerRow)) c->scratch.assign(width * height, 0);
    } catch (const std::bad_alloc&) {
        return nullptr;  // as the platform: no context when memory cannot be had
    }
    const Layout& l = *layout;
    c->direct = directLayout(l, bytesPerRow);
    if (c->direct) {
        cairo_format_t format = l.kind == Layout::Alpha8 ? CAIRO_FORMAT_A8
                                : l.a == 3               ? CAIRO_FORMAT_ARGB32
                                                         : CAIRO_FORMAT_RGB24;
        c->surface = cairo_image_surface_create_for_data(c->data, format, int(width), int(height), int(bytesPerRow));
    } else {
        c->surface = surfaceOver(c->scratch, width, height);
    }
    // On this return and the next, the shared pointer destroys the half-built context, and its
    // destructor frees whichever Cairo objects exist by then.
    if (cairo_surface_status(c->surface) != CAIRO_STATUS_SUCCESS) return nullptr;
    c->cr = cairo_create(c->surface);
    if (cairo_status(c->cr) != CAIRO_STATUS_SUCCESS) return nullptr;
    // Cairo would start with a line width of 2, so the width of 1 has to be set explicitly.
    cairo_set_line_width(c->cr, 1);
    cairo_set_miter_limit(c->cr, 10);
    c->applyMatrix();
    return c;
}

void* CGBitmapContextGetData(const CGContextRef& c) { return c ? c->data : nullptr; }
size_t CGBitmapContextGetWidth(const CGContextRef& c) { return c ? c->width : 0; }
size_t CGBitmapContextGetHeight(const CGContextRef& c) { return c ? c->height : 0; }
size_t CGBitmapContextGetBytesPerRow(const CGContextRef& c) { return c ? c->bytesPerRow : 0; }
size_t CGBitmapContextGetBitsPerComponent(const CGContextRef& c) { return c ? c->bitsPerComponent : 0; }
size_t CGBitmapContextGetBitsPerPixel(const CGContextRef& c) { return c ? c->bitsPerPixel : 0; }
CGColorSpaceRef CGBitmapContextGetColorSpace(const CGContextRef& c) { return c ? c->space : nullptr; }
CGBitmapInfo CGBitmapContextGetBitmapInfo(const CGContextRef& c) { return c ? c->bitmapInfo : 0; }
CGImageAlphaInfo CGBitmapContextGetAlphaInfo(const CGContextRef& c) {
    return c ? static_cast<CGImageAlphaInfo>(c->bitmapInfo & kCGBitmapAlphaInfoMask) : kCGImageAlphaNone;
}

CGImageRef CGBitmapContextCreateImage(const CGContextRef& c) {
    if (!c) return nullptr;
    // Drawing that Cairo still holds back must reach memory before the bytes are read. They are
    // then copied, so later drawing does not change the image.
    cairo_surface_flush(c->surface);
    std::vector<uint8_t> bytes(c->data, c->data + c->bytesPerRow * c->height);
    return CGImageCreate(c->width, c->height, c->bitsPerComponent, c->bitsPerPixel, c->bytesPerRow, c->space,
                         c->bitmapInfo, std::make_shared<CGDataProvider>(std::move(bytes)), nullptr, true,
                         kCGRenderingIntentDefault);
}

void CGContextSaveGState(const CGContextRef& c) {
    if (!c) return;
    // Both stacks are pushed together: this one holds the GState, Cairo's holds line style and
    // clip. The current path belongs to neither and carries on across save and restore.
    c->stack.push_back(c->gs);
    cairo_save(c->cr);
}

void CGContextRestoreGState(const CGContextRef& c) {
    // A restore without a matching save is ignored; cairo_restore would otherwise put the cairo_t
    // into a lasting error state.
    if (!c || c->stack.empty()) return;
    c->gs = c->stack.back();
    c->stack.pop_back();
    cairo_restore(c->cr);
    c->applyMatrix();
}

namespace {

// Every change of the user matrix comes through here so that gs.ctm and Cairo's matrix stay in
// step. Points already in the current path keep their place on the device, because Cairo
// transforms them as they are added.
void setCTM(const CGContextRef& c, CGAffineTransform t) {
    if (!c) return;
    c->gs.ctm = t;
    c->applyMatrix();
}

}  // namespace

void CGContextTranslateCTM(const CGContextRef& c, CGFloat tx, CGFloat ty) {
    // The move is applied before the existing matrix and is thus measured in current user units:
    // after scaling by 2, translating by 10 shifts later drawing by 20 pixels.
    if (c) setCTM(c, CGAffineTransformTranslate(c->gs.ctm, tx, ty));
}
void CGContextScaleCTM(const CGContextRef& c, CGFloat sx, CGFloat sy) {
    if (c) setCTM(c, CGAffineTransformScale(c->gs.ctm, sx, sy));
}
void CGContextRotateCTM(const CGContextRef& c, CGFloat angle) {
    if (c) setCTM(c, CGAffineTransformRotate(c->gs.ctm, angle));
}
void CGContextConcatCTM(const CGContextRef& c, CGAffineTransform t) {
    if (c) setCTM(c, CGAffineTransformConcat(t, c->gs.ctm));
}
CGAffineTransform CGContextGetCTM(const CGContextRef& c) { return c ? c->gs.ctm : CGAffineTransformIdentity; }

void CGContextSetRGBFillColor(const CGContextRef& c, CGFloat r, CGFloat g, CGFloat b, CGFloat a) {
    if (!c) return;
    c->gs.fill = {r, g, b, a};
    // A pattern left in place would win over the new colour, because setFillSource looks at it
    // first.
    c->gs.fillPattern = nullptr;
}
void CGContextSetRGBStrokeColor(const CGContextRef& c, CGFloat r, CGFloat g, CGFloat b, CGFloat a) {
    if (c) c->gs.stroke = {r, g, b, a};
}
void CGContextSetGrayFillColor(const CGContextRef& c, CGFloat gray, CGFloat a) {
    if (!c) return;
    c->gs.fill = {gray, gray, gray, a};
    c->gs.fillPattern = nullptr;
}
void CGContextSetGrayStrokeColor(const CGContextRef& c, CGFloat gray, CGFloat a) {
    if (c) c->gs.stroke = {gray, gray, gray, a};
}
void CGContextSetFillColorWithColor(const CGContextRef& c, const CGColorRef& color) {
    if (!c) return;
    // A null colour turns into transparent black here, so filling with it under normal blending
    // leaves the bitmap unchanged.
    c->gs.fill = rgbaOf(color);
    c->gs.fillPattern = color && color->patternImage() ? color : nullptr;
}
void CGContextSetStrokeColorWithColor(const CGContextRef& c, const CGColorRef& color) {
    if (c) c->gs.stroke = rgbaOf(color);
}
void CGContextSetLineWidth(const CGContextRef& c, CGFloat width) {
    // Negative and NaN widths are ignored and the former width stays. Zero is accepted and gets
    // its meaning in strokePath.
    if (c && width >= 0) cairo_set_line_width(c->cr, width);
}
void CGContextSetLineCap(const CGContextRef& c, CGLineCap cap) {
    if (!c) return;
    cairo_set_line_cap(c->cr, cap == kCGLineCapRound    ? CAIRO_LINE_CAP_ROUND
                              : cap == kCGLineCapSquare ? CAIRO_LINE_CAP_SQUARE
                                                        : CAIRO_LINE_CAP_BUTT);
}
void CGContextSetLineJoin(const CGContextRef& c, CGLineJoin join) {
    if (!c) return;
    cairo_set_line_join(c->cr, join == kCGLineJoinRound   ? CAIRO_LINE_JOIN_ROUND
                               : join == kCGLineJoinBevel ? CAIRO_LINE_JOIN_BEVEL
                                                          : CAIRO_LINE_JOIN_MITER);
}
void CGContextSetMiterLimit(const CGContextRef& c, CGFloat limit) {
    if (c) cairo_set_miter_limit(c->cr, limit);
}
void CGContextSetLineDash(const CGContextRef& c, CGFloat phase, const CGFloat* lengths, size_t count) {
    if (!c) return;
    if (!lengths || count == 0) {
        cairo_set_dash(c->cr, nullptr, 0, 0);
        return;
    }
    bool anyPositive = false;
    for (size_t i = 0; i < count; ++i) {
        if (lengths[i] < 0) return;  // Cairo would put the context into an error state
        anyPositive |= lengths[i] > 0;
    }
    // Cairo treats a dash list of nothing but zeros as an error, so such a list gives a solid line
    // instead.
    if (anyPositive)
        cairo_set_dash(c->cr, lengths, int(count), phase);
    else
        cairo_set_dash(c->cr, nullptr, 0, 0);
}
void CGContextSetAlpha(const CGContextRef& c, CGFloat alpha) {
    if (c) c->gs.alpha = std::clamp(alpha, CGFloat(0), CGFloat(1));
}
void CGContextSetBlendMode(const CGContextRef& c, CGBlendMode mode) {
    if (c) c->gs.blend = mode;
}
void CGContextSetInterpolationQuality(const CGContextRef& c, CGInterpolationQuality quality) {
    if (c) c->gs.interpolation = quality;
}
CGInterpolationQuality CGContextGetInterpolationQuality(const CGContextRef& c) {
    return c ? c->gs.interpolation : kCGInterpolationDefault;
}
void CGContextSetShouldAntialias(const CGContextRef& c, bool antialias) {
    if (c) c->gs.antialias = antialias;
}
void CGContextSetAllowsAntialiasing(const CGContextRef& c, bool allows) {
    if (c) c->gs.allowsAntialias = allows;
}

void CGContextBeginPath(const CGContextRef& c) {
    if (c) cairo_new_path(c->cr);
}
void CGContextMoveToPoint(const CGContextRef& c, CGFloat x, CGFloat y) {
    if (c) cairo_move_to(c->cr, x, y);
}
void CGContextAddLineToPoint(const CGContextRef& c, CGFloat x, CGFloat y) {
    if (c) cairo_line_to(c->cr, x, y);
}
void CGContextAddQuadCurveToPoint(const CGContextRef& c, CGFloat cpx, CGFloat cpy, CGFloat x, CGFloat y) {
    if (!c) return;
    // Without a current point the curve starts at its control point. The first cubic control then
    // equals (cpx, cpy), which is also where Cairo begins a subpath when it has none.
    double x0 = cpx, y0 = cpy;
    if (cairo_has_current_point(c->cr)) cairo_get_current_point(c->cr, &x0, &y0);
    cairo_curve_to(c->cr, x0 + 2.0 / 3 * (cpx - x0), y0 + 2.0 / 3 * (cpy - y0), x + 2.0 / 3 * (cpx - x),
                   y + 2.0 / 3 * (cpy - y), x, y);
}
void CGContextAddCurveToPoint(const CGContextRef& c, CGFloat cp1x, CGFloat cp1y, CGFloat cp2x, CGFloat cp2y, CGFloat x,
                              CGFloat y) {
    if (c) cairo_curve_to(c->cr, cp1x, cp1y, cp2x, cp2y, x, y);
}

namespace {

// Builds a user-space path with `build` and adds it to the current path,
// continuing from the current point where the path operation would.
template <class Build>
void addUserPath(const CGContextRef& c, Build&& build) {
    if (!c) return;
    auto p = CGPathCreateMutable();
    // The temporary path is given the same current point as Cairo's, because operations such as an
    // arc draw a connecting line from it.
    if (cairo_has_current_point(c->cr)) {
        double x, y;
        cairo_get_current_point(c->cr, &x, &y);
        p->moveTo({x, y});
    }
    // This is 1 when the move above was added and 0 otherwise. Copying that move into Cairo's path
    // would break the subpath in two, so addPath starts behind it.
    size_t skip = p->elements().size();
    build(p);
    c->addPath(*p, skip);
}

}  // namespace

void CGContextAddArc(const CGContextRef& c, CGFloat x, CGFloat y, CGFloat radius, CGFloat startAngle, CGFloat endAngle,
                     int clockwise) {
    addUserPath(c, [&](const CGMutablePathRef& p) {
        CGPathAddArc(p, nullptr, x, y, radius, startAngle, endAngle, clockwise != 0);
    });
}
void CGContextAddArcToPoint(const CGContextRef& c, CGFloat x1, CGFloat y1, CGFloat x2, CGFloat y2, CGFloat radius) {
    addUserPath(c, [&](const CGMutablePathRef& p) { CGPathAddArcToPoint(p, nullptr, x1, y1, x2, y2, radius); });
}
void CGContextAddLines(const CGContextRef& c, const CGPoint* points, size_t count) {
    addUserPath(c, [&](const CGMutablePathRef& p) { CGPathAddLines(p, nullptr, points, count); });
}
void CGContextAddRect(const CGContextRef& c, CGRect rect) {
    addUserPath(c, [&](const CGMutablePathRef& p) { CGPathAddRect(p, nullptr, rect); });
}
void CGContextAddRects(const CGContextRef& c, const CGRect* rects, size_t count) {
    for (size_t i = 0; rects && i < count; ++i) CGContextAddRect(c, rects[i]);
}
void CGContextAddEllipseInRect(const CGContextRef& c, CGRect rect) {
    addUserPath(c, [&](const CGMutablePathRef& p) { CGPathAddEllipseInRect(p, nullptr, rect); });
}
void CGContextAddPath(const CGContextRef& c, const CGPathRef& path) {
    // A finished path brings its own moves, so it is added from its first element without the
    // preparation addUserPath does.
    if (c && path) c->addPath(*path);
}
void CGContextClosePath(const CGContextRef& c) {
    if (c && cairo_has_current_point(c->cr)) cairo_close_path(c->cr);
}
bool CGContextIsPathEmpty(const CGContextRef& c) {
    if (!c) return true;
    cairo_path_t* p = cairo_copy_path(c->cr);
    bool empty = p->num_data == 0;
    cairo_path_destroy(p);
    return empty;
}
CGPoint CGContextGetPathCurrentPoint(const CGContextRef& c) {
    if (!c || !cairo_has_current_point(c->cr)) return CGPointZero;
    double x, y;
    cairo_get_current_point(c->cr, &x, &y);
    return {x, y};
}
CGPathRef CGContextCopyPath(const CGContextRef& c) { return c ? c->copyPath() : nullptr; }

void CGContextFillPath(const CGContextRef& c) {
    if (c) c->fillPath(false, false);
}
void CGContextEOFillPath(const CGContextRef& c) {
    if (c) c->fillPath(true, false);
}
void CGContextStrokePath(const CGContextRef& c) {
    if (c) c->strokePath();
}
void CGContextDrawPath(const CGContextRef& c, CGPathDrawingMode mode) {
    if (c) c->drawPath(mode);
}
void CGContextFillRect(const CGContextRef& c, CGRect rect) { CGContextFillRects(c, &rect, 1); }
void CGContextFillRects(const CGContextRef& c, const CGRect* rects, size_t count) {
    if (!c) return;
    // Whatever path the caller had begun is dropped here. The rectangles go into one path that is
    // filled once, so a translucent colour is not laid twice where two of them overlap.
    cairo_new_path(c->cr);
    CGContextAddRects(c, rects, count);
    c->fillPath(false, false);
}
void CGContextStrokeRect(const CGContextRef& c, CGRect rect) {
    if (!c) return;
    cairo_new_path(c->cr);
    CGContextAddRect(c, rect);
    c->strokePath();
}
void CGContextStrokeRectWithWidth(const CGContextRef& c, CGRect rect, CGFloat width) {
    if (!c) return;
    // Only the line width needs protecting, so Cairo's state is saved directly and the GState
    // stack is not touched. With a negative width the setter does nothing and the stroke uses the
    // current width.
    cairo_save(c->cr);
    CGContextSetLineWidth(c, width);
    CGContextStrokeRect(c, rect);
    cairo_restore(c->cr);
}
void CGContextFillEllipseInRect(const CGContextRef& c, CGRect rect) {
    if (!c) return;
    cairo_new_path(c->cr);
    CGContextAddEllipseInRect(c, rect);
    c->fillPath(false, false);
}
void CGContextStrokeEllipseInRect(const CGContextRef& c, CGRect rect) {
    if (!c) return;
    cairo_new_path(c->cr);
    CGContextAddEllipseInRect(c, rect);
    c->strokePath();
}
void CGContextStrokeLineSegments(const CGContextRef& c, const CGPoint* points, size_t count) {
    if (!c || !points) return;
    cairo_new_path(c->cr);
    // Points are taken in pairs and an odd last one is left out: five points give the segments 0–1
    // and 2–3. Writing the test as i + 1 < count also holds for a count of zero, where count − 1
    // would wrap around.
    for (size_t i = 0; i + 1 < count; i += 2) {
        cairo_move_to(c->cr, points[i].x, points[i].y);
        cairo_line_to(c->cr, points[i + 1].x, points[i + 1].y);
    }
    c->strokePath();
}

void CGContextClearRect(const CGContextRef& c, CGRect rect) {
    if (!c) return;
    CGRect r = CGRectStandardize(rect);
    int r0, r1;
    c->rowsOfUserBox(r.origin.x, r.origin.y, r.origin.x + r.size.width, r.origin.y + r.size.height, r0, r1);
    cairo_new_path(c->cr);
    // The operator is passed in directly, so the blend mode, fill colour and global alpha have no
    // influence on clearing, while the path clip and the mask clip still limit it.
    c->paint(r0, r1, CAIRO_OPERATOR_CLEAR, [&] {
        cairo_rectangle(c->cr, r.origin.x, r.origin.y, r.size.width, r.size.height);
        cairo_set_source_rgba(c->cr, 0, 0, 0, 1);
        cairo_fill(c->cr);
    });
}

void CGContextDrawImage(const CGContextRef& c, CGRect rect, const CGImageRef& image) {
    if (!c || !image || image->width == 0 || image->height == 0) return;
    CGRect r = CGRectStandardize(rect);
    // A zero side would make cairo_scale produce a matrix that cannot be inverted, which leaves
    // the cairo_t in an error state for all later calls.
    if (r.size.width == 0 || r.size.height == 0) return;
    int r0, r1;
    c->rowsOfUserBox(r.origin.x, r.origin.y, r.origin.x + r.size.width, r.origin.y + r.size.height, r0, r1);
    if (r0 >= r1) return;
    // Declared out here because `src` may point into it until the painting is over.
    std::vector<uint32_t> words;
    cairo_surface_t* src = directSurface(*image);
    if (!src) {
        words = cgpixels::imageToCairo(*image);
        src = surfaceOver(words, image->width, image->height);
    }
    if (cairo_surface_status(src) != CAIRO_STATUS_SUCCESS) {  // e.g. wider than Cairo draws
        cairo_surface_destroy(src);
        return;
    }
    cairo_t* cr = c->cr;
    // Drawing an image must not disturb a path under construction, yet the clip rectangle below
    // needs the path for itself. The copy is in user space and is put back under the same matrix.
    cairo_path_t* saved = cairo_copy_path(cr);
    cairo_new_path(cr);
    c->paint(r0, r1, operatorFor(c->gs.blend), [&] {
        cairo_save(cr);
        // Makes image pixels the unit, with row 0 at the top edge of the rectangle. For a 200 ×
        // 100 image in the rectangle (10, 20, 100, 50) the origin moves to (10, 70) and the scale
        // is (0.5, −0.5), so pixel corner (200, 100) lands on (110, 20).
        cairo_translate(cr, r.origin.x, r.origin.y + r.size.height);
        cairo_scale(cr, r.size.width / double(image->width), -r.size.height / double(image->height));
        cairo_rectangle(cr, 0, 0, double(image->width), double(image->height));
        // Needed because the source is extended beyond its edges below; painting without the clip
        // would smear the border pixels over the whole bitmap.
        cairo_clip(cr);
        if (image->isMask) {
            // A stencil: the fill colour painted where the mask lets through.
            c->setSource(c->gs.fill);
            cairo_pattern_t* mask = cairo_pattern_create_for_surface(src);
            cairo_pattern_set_extend(mask, CAIRO_EXTEND_PAD);
            cairo_pattern_set_filter(mask, filterFor(c->gs.interpolation));
            cairo_mask(cr, mask);
            cairo_pattern_destroy(mask);
        } else {
            cairo_set_source_surface(cr, src, 0, 0);
            // Filtering at the border then mixes with repeated edge pixels and not with
            // transparent ones, which would give a scaled image a faded rim.
            cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
            cairo_pattern_set_filter(cairo_get_source(cr),
                                     image->shouldInterpolate ? filterFor(c->gs.interpolation) : CAIRO_FILTER_NEAREST);
            cairo_paint_with_alpha(cr, c->gs.alpha);
        }
        // Besides the matrix and the clip, this brings back the former source, so the cairo_t no
        // longer refers to `src` when it is destroyed below.
        cairo_restore(cr);
    });
    cairo_new_path(cr);
    cairo_append_path(cr, saved);
    cairo_path_destroy(saved);
    cairo_surface_destroy(src);
}

void CGContextClip(const CGContextRef& c) {
    if (!c) return;
    // Set on every call, since the last fill or clip may have left the other rule behind.
    // cairo_clip narrows the existing clip and uses up the path.
    cairo_set_fill_rule(c->cr, CAIRO_FILL_RULE_WINDING);
    cairo_clip(c->cr);
}
void CGContextEOClip(const CGContextRef& c) {
    if (!c) return;
    cairo_set_fill_rule(c->cr, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_clip(c->cr);
}
void CGContextClipToRect(const CGContextRef& c, CGRect rect) { CGContextClipToRects(c, &rect, 1); }
void CGContextClipToRects(const CGContextRef& c, const CGRect* rects, size_t count) {
    if (!c) return;
    // The caller's path is put aside because clipping consumes the current one. With no rectangles
    // the path is empty, and the clip then shuts out everything.
    cairo_path_t* saved = cairo_copy_path(c->cr);
    cairo_new_path(c->cr);
    CGContextAddRects(c, rects, count);
    CGContextClip(c);
    cairo_append_path(c->cr, saved);
    cairo_path_destroy(saved);
}

void CGContextClipToMask(const CGContextRef& c, CGRect rect, const CGImageRef& mask) {
    if (!c || !mask) return;
    CGRect r = CGRectStandardize(rect);
    // Render the mask's coverage into a device-sized A8 surface under the CTM.
    int stride = cairo_format_stride_for_width(CAIRO_FORMAT_A8, int(c->width));
    // Starts at zero, so everything outside the rectangle is masked out.
    std::vector<uint8_t> coverage(size_t(stride) * c->height, 0);
    cairo_surface_t* a8 =
        cairo_image_surface_create_for_data(coverage.data(), CAIRO_FORMAT_A8, int(c->width), int(c->height), stride);
    std::vector<uint32_t> words = cgpixels::imageToCairo(*mask);
    if (!mask->isMask) {
        // An image with alpha clips by its alpha; one without, by its gray value
        // (luminance for colour images).
        auto alpha = static_cast<CGImageAlphaInfo>(mask->bitmapInfo & kCGBitmapAlphaInfoMask);
        bool hasAlpha =
            alpha != kCGImageAlphaNone && alpha != kCGImageAlphaNoneSkipFirst && alpha != kCGImageAlphaNoneSkipLast;
        if (!hasAlpha)
            for (uint32_t& w : words) {
                uint32_t r = (w >> 16) & 0xFF, g = (w >> 8) & 0xFF, b = w & 0xFF;
                // The weights add up to 256, so the shift by 8 divides exactly and 128 rounds:
                // white gives (255 × 256 + 128) >> 8 = 255. The result goes into the top byte, the
                // alpha of a Cairo word, because an A8 target keeps nothing else.
                w = ((r * 77 + g * 150 + b * 29 + 128) >> 8) << 24;
            }
    }
    cairo_surface_t* src = surfaceOver(words, mask->width, mask->height);
    cairo_t* cr = cairo_create(a8);
    // The mask is drawn with the matrix of this moment and stored in device pixels, so later
    // changes to the user matrix do not move the clip.
    cairo_matrix_t m = cairoMatrix(c->deviceTransform());
    cairo_set_matrix(cr, &m);
    // Places the picture upright in the rectangle by the same mapping CGContextDrawImage uses, so
    // a mask and an image given the same rectangle line up.
    cairo_translate(cr, r.origin.x, r.origin.y + r.size.height);
    cairo_scale(cr, r.size.width / double(mask->width), -r.size.height / double(mask->height));
    cairo_rectangle(cr, 0, 0, double(mask->width), double(mask->height));
    cairo_clip(cr);
    cairo_set_source_surface(cr, src, 0, 0);
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_paint(cr);
    cairo_destroy(cr);
    // Flushed and released before the vector is moved into the clip state, so the coverage is
    // complete and no surface refers to it any longer.
    cairo_surface_flush(a8);
    cairo_surface_destroy(a8);
    cairo_surface_destroy(src);
    // The mask surface is read with the context's A8 stride, which equals `stride`.
    c->intersectMask(std::move(coverage));
}

CGRect CGContextGetClipBoundingBox(const CGContextRef& c) {
    if (!c) return CGRectNull;
    double x0, y0, x1, y1;
    cairo_clip_extents(c->cr, &x0, &y0, &x1, &y1);
    return CGRectMake(x0, y0, x1 - x0, y1 - y0);
}

cairo_t* CGContextBeginCairoDrawing(const CGContextRef& c) {
    if (!c || c->inCairoDrawing) return nullptr;
    c->inCairoDrawing = true;
    // What the caller will draw is not known in advance, so every row is loaded. Until the
    // matching end call, other drawing on this context should be avoided: with a scratch surface
    // it would reload rows over unsaved work and shrink the band that store writes back.
    c->load(0, int(c->height));
    cairo_save(c->cr);
    cairo_new_path(c->cr);
    // The caller starts with the context's blend mode and fill colour, in user space and with an
    // empty path. The returned cairo_t still belongs to the context and must not be destroyed.
    cairo_set_operator(c->cr, operatorFor(c->gs.blend));
    c->setSource(c->gs.fill);
    return c->cr;
}

void CGContextEndCairoDrawing(const CGContextRef& c) {
    if (!c || !c->inCairoDrawing) return;
    // Undoes the caller's changes to matrix, clip and source before the pixels are stored. The
    // flag is cleared last, so a new session can begin only once the bitmap is up to date.
    cairo_restore(c->cr);
    c->applyMatrix();
    c->store();
    c->inCairoDrawing = false;
}

void CGCairoAddRoundedRect(cairo_t* cr, double x, double y, double w, double h, double topLeft, double topRight,
                           double bottomRight, double bottomLeft) {
    // Starts a subpath without a current point, so that no line is drawn from earlier path content
    // to the first arc.
    cairo_new_sub_path(cr);
    // The angles go with y pointing down: −π/2 is the top of the circle and 0 its right side. Each
    // cairo_arc adds the straight edge from the end of the one before. A radius of 0 gives a
    // square corner. Radii are used as given, so two on one side should not add up to more than
    // that side.
    cairo_arc(cr, x + w - topRight, y + topRight, topRight, -M_PI / 2, 0);
    cairo_arc(cr, x + w - bottomRight, y + h - bottomRight, bottomRight, 0, M_PI / 2);
    cairo_arc(cr, x + bottomLeft, y + h - bottomLeft, bottomLeft, M_PI / 2, M_PI);
    cairo_arc(cr, x + topLeft, y + topLeft, topLeft, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

void CGCairoAddPolyline(cairo_t* cr, std::initializer_list<std::pair<double, double>> points, bool closed) {
    bool first = true;
    for (auto [x, y] : points) {
        if (first)
            cairo_move_to(cr, x, y);
        else
            cairo_line_to(cr, x, y);
        first = false;
    }
    if (closed) cairo_close_path(cr);
}
