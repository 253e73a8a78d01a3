#include "Compositor.h"

#include "Backdrop.h"
#include "BackingStore.h"
#include "KitImages.h"
#include "ScaledPicture.h"

#include <QuartzCore/CALayer.h>
#include <QuartzCore/CAShapeLayer.h>
#include <QuartzCore/CATextureLayer.h>

#include <CoreGraphics/CGContextCairo.h>

#include <cairo.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

namespace kit {

namespace {

// A layer drawn by a stand-in in place of its tree (this thread, while set).
thread_local CALayer* tStandInLayer = nullptr;
thread_local LayerStandIn* tStandIn = nullptr;

// Redrawing only what is drawn after one layer: its ancestors are entered (their own body left out)
// until it is reached; everything else before it is left out, and it too.
struct AfterPass {
    CALayer* after = nullptr;
    std::vector<const CALayer*> ancestors;
    bool skipping = false;
    bool unsound = false;  // a backdrop read pixels in the clip to draw pixels outside it
};
thread_local AfterPass* tAfter = nullptr;

bool skippingBefore() { return tAfter && tAfter->skipping; }

std::atomic<bool> gShortcuts{true};

void setColor(cairo_t* cr, const CGColorRef& c, double alpha = 1) {
    CGColorRGBA k = CGColorGetRGBA(c);
    cairo_set_source_rgba(cr, k.r, k.g, k.b, k.a * alpha);
}

cairo_matrix_t toCairo(const CGAffineTransform& t) {
    cairo_matrix_t m;
    cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.tx, t.ty);
    return m;
}

// The layer's own outline: its bounds with its corner radius, masked corners and corner curve.
void layerOutline(cairo_t* cr, const CALayer& L, CGRect b, double radius) {
    addRoundedRect(cr, b, radius, L.maskedCorners(), L.cornerCurve() == kCACornerCurveContinuous);
}

void appendPath(cairo_t* cr, const CGPath& path) {
    for (auto& e : path.elements()) {
        switch (e.type) {
        case kCGPathElementMoveToPoint: cairo_move_to(cr, e.points[0].x, e.points[0].y); break;
        case kCGPathElementAddLineToPoint: cairo_line_to(cr, e.points[0].x, e.points[0].y); break;
        case kCGPathElementAddQuadCurveToPoint: {
            double x0, y0;
            if (cairo_has_current_point(cr))
                cairo_get_current_point(cr, &x0, &y0);
            else
                x0 = e.points[0].x, y0 = e.points[0].y;
            const CGPoint& c = e.points[0];
            const CGPoint& p = e.points[1];
            cairo_curve_to(cr, x0 + 2.0 / 3 * (c.x - x0), y0 + 2.0 / 3 * (c.y - y0), p.x + 2.0 / 3 * (c.x - p.x),
                           p.y + 2.0 / 3 * (c.y - p.y), p.x, p.y);
            break;
        }
        case kCGPathElementAddCurveToPoint:
            cairo_curve_to(cr, e.points[0].x, e.points[0].y, e.points[1].x, e.points[1].y, e.points[2].x,
                           e.points[2].y);
            break;
        case kCGPathElementCloseSubpath: cairo_close_path(cr); break;
        }
    }
}

// The part of the path's polylines between fractions s and e of its length.
void appendTrimmed(cairo_t* cr, const CGPath& path, double s, double e) {
    auto lines = path.flatten(0.1);
    double total = 0;
    for (auto& l : lines) {
        auto pts = l.points;
        if (l.closed && !pts.empty()) pts.push_back(pts.front());
        for (size_t i = 1; i < pts.size(); ++i) total += std::hypot(pts[i].x - pts[i - 1].x, pts[i].y - pts[i - 1].y);
    }
    double from = std::clamp(s, 0.0, 1.0) * total, to = std::clamp(e, 0.0, 1.0) * total;
    if (to <= from) return;
    double run = 0;
    for (auto& l : lines) {
        auto pts = l.points;
        if (l.closed && !pts.empty()) pts.push_back(pts.front());
        bool drawing = false;
        for (size_t i = 1; i < pts.size(); ++i) {
            CGPoint a = pts[i - 1], b = pts[i];
            double len = std::hypot(b.x - a.x, b.y - a.y);
            double s0 = run, s1 = run + len;
            run = s1;
            if (s1 <= from || s0 >= to || len == 0) {
                drawing = false;
                continue;
            }
            double t0 = std::max(0.0, (from - s0) / len), t1 = std::min(1.0, (to - s0) / len);
            if (!drawing) cairo_move_to(cr, a.x + (b.x - a.x) * t0, a.y + (b.y - a.y) * t0);
            cairo_line_to(cr, a.x + (b.x - a.x) * t1, a.y + (b.y - a.y) * t1);
            drawing = true;
        }
    }
}

void drawShape(cairo_t* cr, const CAShapeLayer& s) {
    if (!s.path()) return;
    cairo_save(cr);
    if (s.fillColor() && CGColorGetAlpha(s.fillColor()) > 0) {
        cairo_new_path(cr);
        appendPath(cr, *s.path());
        cairo_set_fill_rule(cr,
                            s.fillRule() == kCAFillRuleEvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
        setColor(cr, s.fillColor());
        cairo_fill(cr);
    }
    if (s.strokeColor() && s.lineWidth() > 0 && s.strokeEnd() > s.strokeStart()) {
        cairo_new_path(cr);
        if (s.strokeStart() <= 0 && s.strokeEnd() >= 1)
            appendPath(cr, *s.path());
        else
            appendTrimmed(cr, *s.path(), s.strokeStart(), s.strokeEnd());
        cairo_set_line_width(cr, s.lineWidth());
        cairo_set_line_cap(cr, s.lineCap() == kCALineCapRound    ? CAIRO_LINE_CAP_ROUND
                               : s.lineCap() == kCALineCapSquare ? CAIRO_LINE_CAP_SQUARE
                                                                 : CAIRO_LINE_CAP_BUTT);
        cairo_set_line_join(cr, s.lineJoin() == kCALineJoinRound   ? CAIRO_LINE_JOIN_ROUND
                                : s.lineJoin() == kCALineJoinBevel ? CAIRO_LINE_JOIN_BEVEL
                                                                   : CAIRO_LINE_JOIN_MITER);
        cairo_set_miter_limit(cr, s.miterLimit());
        if (!s.lineDashPattern().empty())
            cairo_set_dash(cr, s.lineDashPattern().data(), int(s.lineDashPattern().size()), s.lineDashPhase());
        setColor(cr, s.strokeColor());
        cairo_stroke(cr);
    }
    cairo_restore(cr);
}

void drawGradient(cairo_t* cr, const CAGradientLayer& g) {
    auto& colors = g.colors();
    if (colors.empty()) return;
    CGRect b = g.bounds();
    double x0 = b.origin.x + g.startPoint().x * b.size.width, y0 = b.origin.y + g.startPoint().y * b.size.height;
    double x1 = b.origin.x + g.endPoint().x * b.size.width, y1 = b.origin.y + g.endPoint().y * b.size.height;
    cairo_pattern_t* p = g.type() == kCAGradientLayerRadial
                             ? cairo_pattern_create_radial(x0, y0, 0, x0, y0, std::hypot(x1 - x0, y1 - y0))
                             : cairo_pattern_create_linear(x0, y0, x1, y1);
    for (size_t i = 0; i < colors.size(); ++i) {
        double at = i < g.locations().size() ? g.locations()[i]
                                             : (colors.size() == 1 ? 0 : double(i) / double(colors.size() - 1));
        CGColorRGBA k = CGColorGetRGBA(colors[i]);
        cairo_pattern_add_color_stop_rgba(p, at, k.r, k.g, k.b, k.a);
    }
    cairo_save(cr);
    cairo_rectangle(cr, b.origin.x, b.origin.y, b.size.width, b.size.height);
    cairo_set_source(cr, p);
    cairo_fill(cr);
    cairo_restore(cr);
    cairo_pattern_destroy(p);
}

CGRect gravityRect(const std::string& g, CGRect b, CGSize img) {
    if (img.width <= 0 || img.height <= 0) return b;
    double bx = b.origin.x, by = b.origin.y, bw = b.size.width, bh = b.size.height;
    if (g.empty() || g == kCAGravityResize) return b;
    if (g == kCAGravityResizeAspect || g == kCAGravityResizeAspectFill) {
        double s = g == kCAGravityResizeAspect ? std::min(bw / img.width, bh / img.height)
                                               : std::max(bw / img.width, bh / img.height);
        double w = img.width * s, h = img.height * s;
        return CGRectMake(bx + (bw - w) / 2, by + (bh - h) / 2, w, h);
    }
    double x = bx + (bw - img.width) / 2, y = by + (bh - img.height) / 2;
    if (g.find("left") != std::string::npos || g.find("Left") != std::string::npos) x = bx;
    if (g.find("right") != std::string::npos || g.find("Right") != std::string::npos) x = bx + bw - img.width;
    if (g == kCAGravityTop || g == kCAGravityTopLeft || g == kCAGravityTopRight) y = by;
    if (g == kCAGravityBottom || g == kCAGravityBottomLeft || g == kCAGravityBottomRight) y = by + bh - img.height;
    return CGRectMake(x, y, img.width, img.height);
}

void paintSurface(cairo_t* cr, cairo_surface_t* surf, int pw, int ph, CGRect dest, bool nearest) {
    if (pw <= 0 || ph <= 0 || dest.size.width <= 0 || dest.size.height <= 0) return;
    cairo_save(cr);
    cairo_rectangle(cr, dest.origin.x, dest.origin.y, dest.size.width, dest.size.height);
    cairo_clip(cr);
    cairo_translate(cr, dest.origin.x, dest.origin.y);
    cairo_scale(cr, dest.size.width / pw, dest.size.height / ph);
    cairo_set_source_surface(cr, surf, 0, 0);
    // Cairo's good filter convolves every pixel it paints: for a picture grown or shrunk by less than
    // 4/3 it amounts to the bilinear filter at three times its cost, and a little beyond (to 10/7) the
    // bilinear filter, which averages the source pixels each device pixel covers, looks the same at a
    // tenth of the cost. A grid of thumbnails and previews shown a little smaller than they were made
    // pays that for every pixel of every cell it draws; the bilinear filter is asked for by name there.
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    const bool mild = std::hypot(m.xx, m.yx) >= 0.7 && std::hypot(m.xy, m.yy) >= 0.7;
    cairo_pattern_set_filter(cairo_get_source(cr), nearest ? CAIRO_FILTER_NEAREST
                                                   : mild  ? CAIRO_FILTER_BILINEAR
                                                           : CAIRO_FILTER_GOOD);
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_paint(cr);
    cairo_restore(cr);
}

// Draws the image into dest with its edges (outside `center`, a unit rect)
// at their own size and the middle stretched.
void paintNineSlice(cairo_t* cr, cairo_surface_t* surf, int pw, int ph, CGRect center, CGRect dest, double scale) {
    double sx[4] = {0, center.origin.x * pw, (center.origin.x + center.size.width) * pw, double(pw)};
    double sy[4] = {0, center.origin.y * ph, (center.origin.y + center.size.height) * ph, double(ph)};
    double left = sx[1] / scale, right = (pw - sx[2]) / scale, top = sy[1] / scale, bottom = (ph - sy[2]) / scale;
    double k = std::min(
        {1.0, dest.size.width / std::max(left + right, 1e-9), dest.size.height / std::max(top + bottom, 1e-9)});
    left *= k, right *= k, top *= k, bottom *= k;
    double dx[4] = {dest.origin.x, dest.origin.x + left, CGRectGetMaxX(dest) - right, CGRectGetMaxX(dest)};
    double dy[4] = {dest.origin.y, dest.origin.y + top, CGRectGetMaxY(dest) - bottom, CGRectGetMaxY(dest)};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double sw = sx[i + 1] - sx[i], sh = sy[j + 1] - sy[j];
            double dw = dx[i + 1] - dx[i], dh = dy[j + 1] - dy[j];
            // Caps that meet leave no middle: the pixel where they meet stretches.
            double ox = sx[i], oy = sy[j];
            if (i == 1 && sw <= 0 && sx[1] >= 1) ox = sx[1] - 1, sw = 1;
            if (j == 1 && sh <= 0 && sy[1] >= 1) oy = sy[1] - 1, sh = 1;
            if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) continue;
            cairo_save(cr);
            cairo_rectangle(cr, dx[i], dy[j], dw, dh);
            cairo_clip(cr);
            cairo_translate(cr, dx[i], dy[j]);
            cairo_scale(cr, dw / sw, dh / sh);
            // Each slice samples only its own pixels (no bleeding across the caps).
            cairo_surface_t* slice = cairo_surface_create_for_rectangle(surf, ox, oy, sw, sh);
            cairo_set_source_surface(cr, slice, 0, 0);
            cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
            cairo_paint(cr);
            cairo_surface_destroy(slice);
            cairo_restore(cr);
        }
}

void boxBlurA8(uint8_t* data, int w, int h, int stride, int r) {
    if (r <= 0) return;
    std::vector<int> line(size_t(std::max(w, h)));
    for (int pass = 0; pass < 3; ++pass) {
        for (int y = 0; y < h; ++y) {
            uint8_t* row = data + size_t(y) * size_t(stride);
            for (int x = 0; x < w; ++x) line[size_t(x)] = row[x];
            int sum = 0;
            for (int x = -r; x <= r; ++x) sum += line[size_t(std::clamp(x, 0, w - 1))];
            for (int x = 0; x < w; ++x) {
                row[x] = uint8_t(sum / (2 * r + 1));
                sum += line[size_t(std::min(x + r + 1, w - 1))] - line[size_t(std::max(x - r, 0))];
            }
        }
        for (int x = 0; x < w; ++x) {
            for (int y = 0; y < h; ++y) line[size_t(y)] = data[size_t(y) * size_t(stride) + size_t(x)];
            int sum = 0;
            for (int y = -r; y <= r; ++y) sum += line[size_t(std::clamp(y, 0, h - 1))];
            for (int y = 0; y < h; ++y) {
                data[size_t(y) * size_t(stride) + size_t(x)] = uint8_t(sum / (2 * r + 1));
                sum += line[size_t(std::min(y + r + 1, h - 1))] - line[size_t(std::max(y - r, 0))];
            }
        }
    }
}

void drawLayerBody(cairo_t* cr, CALayer& model, const CALayer& L);
CGRect ownDrawnExtent(const CALayer& model, const CALayer& layer);

// Narrows cr's clip to the whole device pixels that `r` (user space) touches, so that a group pushed
// next is no larger than what is drawn into it. Pixels keep their values: the clip's edges lie on
// pixel edges, outside everything drawn.
void clipToDevicePixelsOf(cairo_t* cr, CGRect r) {
    if (CGRectIsInfinite(r) || CGRectIsNull(r)) return;
    double xs[4] = {r.origin.x, r.origin.x + r.size.width, r.origin.x, r.origin.x + r.size.width};
    double ys[4] = {r.origin.y, r.origin.y, r.origin.y + r.size.height, r.origin.y + r.size.height};
    double x1 = INFINITY, y1 = INFINITY, x2 = -INFINITY, y2 = -INFINITY;
    for (int i = 0; i < 4; ++i) {
        cairo_user_to_device(cr, &xs[i], &ys[i]);
        x1 = std::min(x1, xs[i]), x2 = std::max(x2, xs[i]), y1 = std::min(y1, ys[i]), y2 = std::max(y2, ys[i]);
    }
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    cairo_identity_matrix(cr);
    cairo_rectangle(cr, std::floor(x1) - 1, std::floor(y1) - 1, std::ceil(x2) - std::floor(x1) + 2,
                    std::ceil(y2) - std::floor(y1) + 2);
    cairo_set_matrix(cr, &m);
    cairo_clip(cr);
}

// Whether the layer draws nothing but its background colour.
bool drawsOnlyItsBackground(CALayer& model, const CALayer& L) {
    if (!model.sublayers().empty() || L.contents() || L.backingStore() || model.backingStore()) return false;
    if ((L.borderWidth() > 0 && L.borderColor()) || L.shadowOpacity() > 0) return false;
    return !dynamic_cast<const CAShapeLayer*>(&model) && !dynamic_cast<const CAGradientLayer*>(&model) &&
           !dynamic_cast<const CATextureLayer*>(&model);
}

// The part of r (user space) that the clip lets through; empty when none.
CGRect visiblePart(cairo_t* cr, CGRect r) {
    double x1, y1, x2, y2;
    cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
    return CGRectIntersection(r, CGRectMake(x1, y1, x2 - x1, y2 - y1));
}

bool clippedAway(cairo_t* cr) {
    double x1, y1, x2, y2;
    cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
    return x2 <= x1 || y2 <= y1;
}

// Blurred masks of shadow paths, the last few made on this thread.
struct KeptShadowMask {
    std::vector<CGPath::Element> path;
    CGSize offset{};
    double radius = 0, scale = 0;
    std::shared_ptr<cairo_surface_t> mask;
};
thread_local std::vector<KeptShadowMask> tShadowMasks;
constexpr size_t kKeptShadowMasks = 4;
thread_local unsigned long tShadowMasksMade = 0;

bool samePath(const std::vector<CGPath::Element>& a, const std::vector<CGPath::Element>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].type != b[i].type) return false;
        for (int k = 0; k < 3; ++k)
            if (a[i].points[k].x != b[i].points[k].x || a[i].points[k].y != b[i].points[k].y) return false;
    }
    return true;
}

std::shared_ptr<cairo_surface_t> keptShadowMask(const CGPath& path, CGSize offset, double radius, double scale) {
    for (auto it = tShadowMasks.begin(); it != tShadowMasks.end(); ++it)
        if (it->offset.width == offset.width && it->offset.height == offset.height && it->radius == radius &&
            it->scale == scale && samePath(it->path, path.elements())) {
            std::rotate(tShadowMasks.begin(), it, it + 1);  // the last used first
            return tShadowMasks.front().mask;
        }
    return nullptr;
}

void keepShadowMask(const CGPath& path, CGSize offset, double radius, double scale,
                    std::shared_ptr<cairo_surface_t> mask) {
    ++tShadowMasksMade;
    tShadowMasks.insert(tShadowMasks.begin(), KeptShadowMask{path.elements(), offset, radius, scale, std::move(mask)});
    if (tShadowMasks.size() > kKeptShadowMasks) tShadowMasks.pop_back();
}

// The shadow takes the shape of the shadow path, or else of everything the
// layer draws (its background, contents and sublayers): a round view in a
// clear one casts a round shadow.
void drawShadow(cairo_t* cr, CALayer& model, const CALayer& l) {
    CGRect b = l.bounds();
    double radius = l.shadowRadius();
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    double deviceScale = std::sqrt(std::fabs(m.xx * m.yy - m.xy * m.yx));
    int pad = int(std::ceil(radius * deviceScale * 1.5)) + 2;
    CGRect shape = l.shadowPath() ? CGPathGetPathBoundingBox(l.shadowPath()) : b;
    if (!l.shadowPath())
        for (auto& s : model.sublayers()) shape = CGRectUnion(shape, s->frame());
    CGRect area = CGRectInset(CGRectOffset(shape, l.shadowOffset().width, l.shadowOffset().height),
                              -pad / std::max(deviceScale, 1e-6), -pad / std::max(deviceScale, 1e-6));
    // A shadow the clip hides entirely costs no blur.
    if (CGRectIsEmpty(visiblePart(cr, area))) return;
    int w = int(std::ceil(area.size.width * deviceScale)), h = int(std::ceil(area.size.height * deviceScale));
    if (w <= 0 || h <= 0 || w > 8192 || h > 8192) return;
    // A shadow path's blurred mask depends only on the path, offset, radius and scale: it is kept.
    std::shared_ptr<cairo_surface_t> kept;
    const bool keep = l.shadowPath() && gShortcuts;
    if (keep) kept = keptShadowMask(*l.shadowPath(), l.shadowOffset(), radius, deviceScale);
    cairo_surface_t* mask = kept.get();
    if (!mask) {
        mask = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
        cairo_t* mc = cairo_create(mask);
        cairo_scale(mc, deviceScale, deviceScale);
        cairo_translate(mc, -area.origin.x + l.shadowOffset().width, -area.origin.y + l.shadowOffset().height);
        if (l.shadowPath()) {
            appendPath(mc, *l.shadowPath());
            cairo_set_source_rgba(mc, 0, 0, 0, 1);
            cairo_fill(mc);
        } else {
            drawLayerBody(mc, model, l);
        }
        cairo_destroy(mc);
        cairo_surface_flush(mask);
        boxBlurA8(cairo_image_surface_get_data(mask), w, h, cairo_image_surface_get_stride(mask),
                  int(std::lround(radius * deviceScale / 2)));
        cairo_surface_mark_dirty(mask);
        if (keep) {
            cairo_surface_reference(mask);
            keepShadowMask(*l.shadowPath(), l.shadowOffset(), radius, deviceScale,
                           std::shared_ptr<cairo_surface_t>(mask, cairo_surface_destroy));
        }
    } else {
        cairo_surface_reference(mask);
    }
    cairo_save(cr);
    cairo_translate(cr, area.origin.x, area.origin.y);
    cairo_scale(cr, 1 / deviceScale, 1 / deviceScale);
    CGColorRef color = l.shadowColor() ? l.shadowColor() : CGColorCreateGenericRGB(0, 0, 0, 1);
    setColor(cr, color, l.shadowOpacity());
    cairo_mask_surface(cr, mask, 0, 0);
    cairo_restore(cr);
    cairo_surface_destroy(mask);
}

void drawOwnContent(cairo_t* cr, CALayer& model, const CALayer& L);

// Draws L (presentation values of model) in its own coordinates.
void drawLayerBody(cairo_t* cr, CALayer& model, const CALayer& L) {
    CGRect b = L.bounds();
    const bool before = skippingBefore();
    if (!before && L.backgroundColor() && CGColorGetAlpha(L.backgroundColor()) > 0) {
        layerOutline(cr, L, b, L.cornerRadius());
        setColor(cr, L.backgroundColor());
        cairo_fill(cr);
    }
    cairo_save(cr);
    if (L.masksToBounds()) {
        layerOutline(cr, L, b, L.cornerRadius());
        cairo_clip(cr);
    }
    if (!before) drawOwnContent(cr, model, L);
    auto subs = model.sublayers();
    std::stable_sort(subs.begin(), subs.end(), [](auto& a, auto& c) { return a->zPosition() < c->zPosition(); });
    // A sublayer whose drawing cannot reach the clip is left out (a list's rows far off screen, or all
    // but the rows a partial redraw renews).
    double cx1, cy1, cx2, cy2;
    cairo_clip_extents(cr, &cx1, &cy1, &cx2, &cy2);
    const CGRect clip = CGRectMake(cx1, cy1, cx2 - cx1, cy2 - cy1);
    for (auto& s : subs)
        if (CGRectIntersectsRect(layerDrawnExtent(*s), clip)) renderLayer(cr, *s);
    cairo_restore(cr);
    if (L.borderWidth() > 0 && L.borderColor()) {
        double bw = L.borderWidth();
        layerOutline(cr, L, CGRectInset(b, bw / 2, bw / 2), std::max(0.0, L.cornerRadius() - bw / 2));
        cairo_set_line_width(cr, bw);
        setColor(cr, L.borderColor());
        cairo_stroke(cr);
    }
}

void drawOwnContent(cairo_t* cr, CALayer& model, const CALayer& L) {
    CGRect b = L.bounds();
    bool nearest = L.magnificationFilter() == kCAFilterNearest;
    // A renderer's presented texture is painted straight from its memory.
    if (auto textured = dynamic_cast<CATextureLayer*>(&model)) {
        textured->updatePresentedTexture();
        textured->withPresentedTexture([&](const MTLTexture& t, CATextureLayer::Presentation& shown) {
            if (t.pixelFormat() != MTLPixelFormatBGRA8Unorm) return;
            int pw = int(t.width()), ph = int(t.height());
            CGSize pts{pw / L.contentsScale(), ph / L.contentsScale()};
            const CGRect dest = gravityRect(L.contentsGravity(), b, pts);
            // A picture shrunk onto whole pixels is averaged once per presented texture and kept.
            if (!nearest) {
                if (!shown.scaled) shown.scaled = std::make_shared<ScaledPicture>();
                if (shown.scaled->paint(cr, t.bytes(), pw, ph, t.bytesPerRow(), dest, &t, shown.generation)) return;
            }
            cairo_surface_t* surf = cairo_image_surface_create_for_data(
                const_cast<uint8_t*>(t.bytes()), CAIRO_FORMAT_ARGB32, pw, ph, int(t.bytesPerRow()));
            paintSurface(cr, surf, pw, ph, dest, nearest);
            cairo_surface_destroy(surf);
        });
    }
    // A presentation copy redrawn for an animated custom property has its own pixels.
    if (auto store = L.backingStore() ? L.backingStore() : model.backingStore()) {
        paintSurface(
            cr, store->surface(), store->width(), store->height(),
            CGRectMake(b.origin.x, b.origin.y, store->width() / store->scale(), store->height() / store->scale()),
            nearest);
    } else if (L.contents()) {
        if (auto surf = imageSurface(L.contents())) {
            int pw = int(CGImageGetWidth(L.contents())), ph = int(CGImageGetHeight(L.contents()));
            CGSize pts{pw / L.contentsScale(), ph / L.contentsScale()};
            CGRect c = L.contentsCenter();
            bool nine =
                c != CGRect{{0, 0}, {1, 1}} && (L.contentsGravity().empty() || L.contentsGravity() == kCAGravityResize);
            if (nine)
                paintNineSlice(cr, surf.get(), pw, ph, c, b, L.contentsScale());
            else
                paintSurface(cr, surf.get(), pw, ph, gravityRect(L.contentsGravity(), b, pts), nearest);
        }
    }
    if (auto shape = dynamic_cast<const CAShapeLayer*>(&L)) drawShape(cr, *shape);
    if (auto grad = dynamic_cast<const CAGradientLayer*>(&L)) drawGradient(cr, *grad);
}

}  // namespace

void displayTree(CALayer& root) {
    root.displayIfNeeded();
    if (auto m = root.mask()) displayTree(*m);
    auto subs = root.sublayers();
    for (auto& s : subs) displayTree(*s);
}

bool prepareComposite(CALayer& root, double since) {
    root.displayIfNeeded();
    // A hidden layer shows nothing, nor does anything in it (a spinner turning
    // in a hidden overlay): its animations move nothing on screen, unless one
    // of them animates the hiding itself.
    if (root.isHidden()) {
        bool unhides = false;
        for (auto& a : root.animations())
            if (auto pa = std::dynamic_pointer_cast<CAPropertyAnimation>(a); pa && pa->keyPath() == "hidden")
                unhides = true;
        if (!unhides) return false;
    }
    bool moving = false;
    for (auto& a : root.animations()) {
        const double end = a->endTime();
        if (!std::isfinite(end) || end >= since) moving = true;
    }
    if (auto m = root.mask()) moving = prepareComposite(*m, since) || moving;
    if (auto textured = dynamic_cast<CATextureLayer*>(&root); textured && !root.isHidden())
        textured->updatePresentedTexture();
    auto subs = root.sublayers();
    for (auto& s : subs) moving = prepareComposite(*s, since) || moving;
    return moving;
}

void renderLayer(cairo_t* cr, CALayer& layer) {
    // Under an empty clip (outside an ancestor that clips to its bounds) nothing can show.
    if (clippedAway(cr)) return;
    if (tAfter && tAfter->skipping) {
        if (&layer == tAfter->after) {
            tAfter->skipping = false;
            return;
        }
        if (std::find(tAfter->ancestors.begin(), tAfter->ancestors.end(), &layer) == tAfter->ancestors.end()) return;
    }
    if (tStandIn && &layer == tStandInLayer && tStandIn->draw(cr, layer)) return;
    std::shared_ptr<CALayer> pres = layer.hasAnimations() ? layer.presentationLayer() : nullptr;
    const CALayer& L = pres ? *pres : layer;
    if (L.isHidden() || L.opacity() <= 0.001) return;
    if (pres) {
        // Layers that draw an animatable property of their own redraw with
        // the value of this moment.
        for (auto& a : layer.animations())
            if (auto pa = std::dynamic_pointer_cast<CAPropertyAnimation>(a))
                if (layer.needsDisplayForKey(pa->keyPath())) {
                    pres->display();
                    break;
                }
    }
    cairo_save(cr);
    cairo_matrix_t m = toCairo(layerToSuperlayer(L));
    cairo_transform(cr, &m);
    if (L.backdropBlurRadius() > 0 && tAfter && !tAfter->skipping) {
        // Drawn in a partial redraw: sound only when the blur's pixels all lie in the clip, or what it
        // reads lies wholly outside it (then its pixels do not change).
        double x1, y1, x2, y2;
        cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
        const CGRect clip = CGRectMake(x1, y1, x2 - x1, y2 - y1);
        cairo_matrix_t m;
        cairo_get_matrix(cr, &m);
        const double perUnit = std::sqrt(std::fabs(m.xx * m.yy - m.xy * m.yx));
        const double reach = 3 * L.backdropBlurRadius() + 2 / std::max(perUnit, 1e-6);
        const CGRect area = L.bounds();
        if (!CGRectContainsRect(clip, area) && CGRectIntersectsRect(CGRectInset(area, -reach, -reach), clip))
            tAfter->unsound = true;
    }
    if (L.backdropBlurRadius() > 0 && !skippingBefore())
        blurBackdrop(
            cr, [&](cairo_t* c) { layerOutline(c, L, L.bounds(), L.cornerRadius()); }, L.backdropBlurRadius(),
            L.backdropSaturation(), L.opacity());

    std::shared_ptr<CATransition> transition;
    double tp = 1;
    for (auto& a : layer.animations())
        if (auto t = std::dynamic_pointer_cast<CATransition>(a)) {
            if (auto p = t->progress(CACurrentMediaTime())) {
                transition = t;
                tp = *p;
            }
        }
    bool group = L.opacity() < 1 || L.mask() || transition;
    // A faded layer that draws only its background (a dimming view over the whole screen) is filled
    // with the faded colour: the same pixels as its group painted with the opacity, without the group.
    const bool shortcuts = gShortcuts;
    if (shortcuts && group && !L.mask() && !transition && drawsOnlyItsBackground(layer, L)) {
        if (!skippingBefore() && L.backgroundColor() && CGColorGetAlpha(L.backgroundColor()) > 0) {
            layerOutline(cr, L, L.bounds(), L.cornerRadius());
            setColor(cr, L.backgroundColor(), L.opacity());
            cairo_fill(cr);
        }
        cairo_restore(cr);
        return;
    }
    // A group is as large as the clip: a small layer fading in over a large screen is grouped alone.
    if (group) {
        if (shortcuts) clipToDevicePixelsOf(cr, ownDrawnExtent(layer, L));
        cairo_push_group(cr);
    }
    // The shadow is part of what the layer's opacity fades; a layer that
    // clips to its bounds clips its shadow away.
    if (L.shadowOpacity() > 0 && !L.masksToBounds() && !skippingBefore()) drawShadow(cr, layer, L);
    drawLayerBody(cr, layer, L);
    if (group) {
        cairo_pattern_t* content = cairo_pop_group(cr);
        if (transition) {
            cairo_push_group(cr);
            if (transition->snapshot) {
                auto* snap = static_cast<cairo_surface_t*>(transition->snapshot.get());
                int sw = cairo_image_surface_get_width(snap), sh = cairo_image_surface_get_height(snap);
                cairo_save(cr);
                CGRect b = L.bounds();
                cairo_translate(cr, b.origin.x, b.origin.y);
                cairo_scale(cr, b.size.width / std::max(sw, 1), b.size.height / std::max(sh, 1));
                cairo_set_source_surface(cr, snap, 0, 0);
                cairo_paint_with_alpha(cr, 1 - tp);
                cairo_restore(cr);
            }
            // A cross-fade: old × (1 − p) + new × p.
            cairo_set_operator(cr, CAIRO_OPERATOR_ADD);
            cairo_set_source(cr, content);
            cairo_paint_with_alpha(cr, tp);
            cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
            cairo_pattern_destroy(content);
            content = cairo_pop_group(cr);
        }
        if (auto mask = L.mask()) {
            cairo_push_group(cr);
            renderLayer(cr, *mask);
            cairo_pattern_t* maskPattern = cairo_pop_group(cr);
            cairo_push_group(cr);
            cairo_set_source(cr, content);
            cairo_mask(cr, maskPattern);
            cairo_pattern_destroy(maskPattern);
            cairo_pattern_destroy(content);
            content = cairo_pop_group(cr);
        }
        cairo_set_source(cr, content);
        cairo_paint_with_alpha(cr, L.opacity());
        cairo_pattern_destroy(content);
    }
    cairo_restore(cr);
}

void addLayerOutline(cairo_t* cr, const CALayer& layer) {
    layerOutline(cr, layer, layer.bounds(), layer.cornerRadius());
}

namespace {

// What `look` (model's values, or those of a moment of its animations) draws on, in its own coordinates:
// its bounds, contents, sublayers and shadow; infinite when that cannot be known (a texture, or a
// sublayer that moves).
CGRect ownDrawnExtent(const CALayer& model, const CALayer& layer) {
    CGRect b = layer.bounds(), e = b;
    if (!layer.masksToBounds()) {
        if (auto shape = dynamic_cast<const CAShapeLayer*>(&layer); shape && shape->path()) {
            const double w = shape->lineWidth() * std::max(1.0, shape->miterLimit()) + 1;
            e = CGRectUnion(e, CGRectInset(CGPathGetPathBoundingBox(shape->path()), -w, -w));
        }
        if (dynamic_cast<const CATextureLayer*>(&model)) return CGRectInfinite;
        if (const auto& image = layer.contents()) {
            const double s = layer.contentsScale();
            e = CGRectUnion(e, gravityRect(layer.contentsGravity(), b,
                                           {double(CGImageGetWidth(image)) / s, double(CGImageGetHeight(image)) / s}));
        }
        if (auto store = layer.backingStore() ? layer.backingStore() : model.backingStore())
            e = CGRectUnion(e, CGRectMake(b.origin.x, b.origin.y, store->width() / store->scale(),
                                          store->height() / store->scale()));
        for (auto& s : model.sublayers()) e = CGRectUnion(e, layerDrawnExtent(*s));
        if (CGRectIsInfinite(e)) return e;
    }
    if (layer.shadowOpacity() > 0 && !layer.masksToBounds()) {
        CGRect shape = layer.shadowPath() ? CGPathGetPathBoundingBox(layer.shadowPath()) : e;
        const double pad = 2 * layer.shadowRadius() + 2;
        e = CGRectUnion(
            e, CGRectInset(CGRectOffset(shape, layer.shadowOffset().width, layer.shadowOffset().height), -pad, -pad));
    }
    return e;
}

}  // namespace

CGRect layerDrawnExtent(const CALayer& layer) {
    // A moving layer is wherever its animation takes it.
    if (layer.hasAnimations()) return CGRectInfinite;
    if (layer.isHidden()) return CGRectNull;
    const CGRect e = ownDrawnExtent(layer, layer);
    if (CGRectIsInfinite(e)) return e;
    return CGRectApplyAffineTransform(e, layerToSuperlayer(layer));
}

void setLayerStandIn(CALayer* layer, LayerStandIn* standIn) {
    tStandInLayer = layer;
    tStandIn = standIn;
}

bool renderLayerContentAfter(cairo_t* cr, CALayer& root, CALayer& after) {
    AfterPass pass;
    pass.after = &after;
    for (const CALayer* a = after.superlayer(); a; a = a->superlayer()) pass.ancestors.push_back(a);
    pass.skipping = true;
    tAfter = &pass;
    renderLayerContent(cr, root);
    tAfter = nullptr;
    return !pass.unsound && !pass.skipping;
}

void renderLayerContentAs(cairo_t* cr, CALayer& model, const CALayer& look) {
    cairo_save(cr);
    drawLayerBody(cr, model, look);
    cairo_restore(cr);
}

void renderLayerContent(cairo_t* cr, CALayer& layer) {
    std::shared_ptr<CALayer> pres = layer.hasAnimations() ? layer.presentationLayer() : nullptr;
    cairo_save(cr);
    drawLayerBody(cr, layer, pres ? *pres : layer);
    cairo_restore(cr);
}

void setCompositeShortcuts(bool on) { gShortcuts = on; }
unsigned long shadowMasksMade() { return tShadowMasksMade; }
void forgetKeptShadowMasks() { tShadowMasks.clear(); }

std::shared_ptr<void> snapshotLayer(CALayer& layer, double scale) {
    CGRect b = layer.bounds();
    int w = int(std::ceil(b.size.width * scale)), h = int(std::ceil(b.size.height * scale));
    if (w <= 0 || h <= 0 || w > 16384 || h > 16384) return nullptr;
    displayTree(layer);
    cairo_surface_t* surf = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(surf);
    cairo_scale(cr, scale, scale);
    cairo_translate(cr, -b.origin.x, -b.origin.y);
    // Model values: the look before the change that starts the transition.
    drawLayerBody(cr, layer, layer);
    cairo_destroy(cr);
    cairo_surface_flush(surf);
    return std::shared_ptr<void>(surf, [](void* s) { cairo_surface_destroy(static_cast<cairo_surface_t*>(s)); });
}

// A rectangle with the `corners` rounded by `radius`. A continuous corner eases out of each edge over
// 1.5 × the radius with a curve whose bend grows from nothing, where a circular one turns at once at the
// radius; where the sides are too short for that, continuous corners are drawn circular.
void addRoundedRect(cairo_t* cr, CGRect r, double radius, unsigned corners, bool continuous) {
    radius = std::min(radius, std::min(r.size.width, r.size.height) / 2);
    double x = r.origin.x, y = r.origin.y, w = r.size.width, h = r.size.height;
    if (radius <= 0) {
        cairo_rectangle(cr, x, y, w, h);
        return;
    }
    auto rad = [&](unsigned bit) { return (corners & bit) ? radius : 0.0; };
    double tl = rad(kCALayerMinXMinYCorner), tr = rad(kCALayerMaxXMinYCorner), bl = rad(kCALayerMinXMaxYCorner),
           br = rad(kCALayerMaxXMaxYCorner);
    constexpr double kReach = 1.5, kPull = 0.8;
    if (continuous && kReach * radius <= std::min(w, h) / 2) {
        // Each corner: from the point `reach` before it on one edge to the point `reach` past it on the
        // next, the control points drawn most of the way towards the corner.
        struct Corner {
            double cx, cy, reach;
            double inX, inY, outX, outY;  // unit directions: arriving along the edge, leaving along the next
        } list[] = {
            {x + w, y, kReach * tr, 1, 0, 0, 1},
            {x + w, y + h, kReach * br, 0, 1, -1, 0},
            {x, y + h, kReach * bl, -1, 0, 0, -1},
            {x, y, kReach * tl, 0, -1, 1, 0},
        };
        cairo_new_sub_path(cr);
        for (const auto& c : list) {
            double x0 = c.cx - c.inX * c.reach, y0 = c.cy - c.inY * c.reach;
            double x3 = c.cx + c.outX * c.reach, y3 = c.cy + c.outY * c.reach;
            cairo_line_to(cr, x0, y0);
            if (c.reach > 0)
                cairo_curve_to(cr, x0 + (c.cx - x0) * kPull, y0 + (c.cy - y0) * kPull, x3 + (c.cx - x3) * kPull,
                               y3 + (c.cy - y3) * kPull, x3, y3);
        }
        cairo_close_path(cr);
        return;
    }
    CGCairoAddRoundedRect(cr, x, y, w, h, tl, tr, br, bl);
}

}  // namespace kit
