#include "KeptScroll.h"

#include "Compositor.h"

#include <QuartzCore/CALayer.h>
#include <QuartzCore/CATextureLayer.h>

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kit {

namespace {

const CALayer& shown(const CALayer& l, std::shared_ptr<CALayer>& keep) {
    if (l.hasAnimations()) keep = l.presentationLayer();
    return keep ? *keep : l;
}

bool sameColor(const CGColorRef& a, const CGColorRef& b) {
    if (!a || !b) return !a == !b;
    return a == b || CGColorEqualToColor(a, b);
}

// Everything of the layer's own look that a scroll leaves alone (all but its bounds' origin).
bool sameLookButOrigin(const CALayer& a, const CALayer& b) {
    return a.bounds().size == b.bounds().size && a.position() == b.position() && a.anchorPoint() == b.anchorPoint() &&
           a.zPosition() == b.zPosition() && a.transform() == b.transform() && a.opacity() == b.opacity() &&
           a.isHidden() == b.isHidden() && a.masksToBounds() == b.masksToBounds() &&
           sameColor(a.backgroundColor(), b.backgroundColor()) && a.cornerRadius() == b.cornerRadius() &&
           a.cornerCurve() == b.cornerCurve() && a.maskedCorners() == b.maskedCorners() &&
           a.borderWidth() == b.borderWidth() && sameColor(a.borderColor(), b.borderColor()) &&
           a.shadowOpacity() == b.shadowOpacity() && a.mask() == b.mask() && a.contents() == b.contents() &&
           a.backingStore() == b.backingStore() && a.backdropBlurRadius() == b.backdropBlurRadius();
}

// The pixels (x0, y0, x1, y1) a rectangle touches, widened by one for blended edges.
void touchedPixels(CGRect r, double& x0, double& y0, double& x1, double& y1) {
    x0 = std::floor(r.origin.x) - 1, y0 = std::floor(r.origin.y) - 1;
    x1 = std::ceil(CGRectGetMaxX(r)) + 1, y1 = std::ceil(CGRectGetMaxY(r)) + 1;
}

}  // namespace

struct KeptScroll::State final : LayerStandIn {
    struct Child {
        std::weak_ptr<CALayer> layer;
        CGRect extent;  // in the kept layer's coordinates
    };

    std::weak_ptr<CALayer> layer;
    std::vector<uint32_t>* target = nullptr;
    int winW = 0, winH = 0;
    double scale = 1;
    bool armed = false, valid = false, inexact = false;
    // The kept rectangle of the window (device pixels): the layer's bounds inside its ancestors' clips.
    int fx = 0, fy = 0, fw = 0, fh = 0;
    // Where the layer's bounds' origin lies in the window (device pixels), and the origin the picture shows.
    double baseX = 0, baseY = 0;
    CGPoint origin{};
    uint32_t colour = 0;                  // what lies under the layer, where its ancestors do not cut it
    std::vector<uint32_t> under;          // the window under the layer (fw × fh)
    std::vector<uint8_t> cover;           // how much of each pixel the ancestors' clips let through
    std::vector<int> wholeFrom, wholeTo;  // per row: the run of pixels let through whole
    cairo_region_t* partial = nullptr;    // the window's pixels the clips let through in part
    ~State() override {
        if (partial) cairo_region_destroy(partial);
    }
    // The layer drawn over `colour` (fw × fh), its rows a ring: row y of the picture is stored at row
    // (y + top) mod fh, so that a scroll moves `top` rather than the pixels.
    std::vector<uint32_t> raster;
    int top = 0;
    // Where sublayers that show a blur of what lies under them are (picture pixels): drawing there
    // needs the picture around them.
    std::vector<cairo_rectangle_int_t> blurs;
    std::vector<uint32_t> scratch;  // rows copied out of the ring to be drawn
    uint32_t* row(int y) { return &raster[size_t((y + top) % fh) * size_t(fw)]; }
    const uint32_t* row(int y) const { return &raster[size_t((y + top) % fh) * size_t(fw)]; }
    std::shared_ptr<CALayer> look;  // the layer's values when drawn
    std::vector<Child> children;
    CGRect updated = CGRectNull;

    bool draw(cairo_t* cr, CALayer& s) override;
    bool measureCover(CALayer& s, CGRect windowBounds);
    void drawRaster(CALayer& s, const cairo_region_t* region);
    void putBack(std::vector<uint32_t>& pixels) const;
    void putBackRect(std::vector<uint32_t>& pixels, int x, int y, int w, int h) const;
    void drawEdges(cairo_t* cr, CALayer& s) const;
    void keepChildren(CALayer& s) {
        children.clear();
        for (auto& c : s.sublayers()) children.push_back({c, layerDrawnExtent(*c)});
        look = s.clone();
    }
};

// Drawn in a whole composite: keeps what lies under the layer, draws the layer's picture and puts it
// in place.
bool KeptScroll::State::draw(cairo_t* cr, CALayer& s) {
    if (!armed) return false;
    armed = false;
    if (s.hasAnimations() || s.isHidden() || s.opacity() < 1 || s.mask() || !s.masksToBounds() ||
        s.backdropBlurRadius() > 0 || (s.shadowOpacity() > 0) || dynamic_cast<CATextureLayer*>(&s))
        return false;
    // Only straight into the window's pixels (not inside a faded ancestor's group).
    cairo_surface_t* into = cairo_get_group_target(cr);
    if (!target || cairo_surface_get_type(into) != CAIRO_SURFACE_TYPE_IMAGE ||
        cairo_image_surface_get_data(into) != reinterpret_cast<unsigned char*>(target->data()))
        return false;
    cairo_save(cr);
    cairo_matrix_t lm = [&] {
        CGAffineTransform t = layerToSuperlayer(s);
        cairo_matrix_t m;
        cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.tx, t.ty);
        return m;
    }();
    cairo_transform(cr, &lm);
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    double cx1, cy1, cx2, cy2;
    cairo_clip_extents(cr, &cx1, &cy1, &cx2, &cy2);
    cairo_user_to_device(cr, &cx1, &cy1);
    cairo_user_to_device(cr, &cx2, &cy2);
    cairo_restore(cr);
    if (std::fabs(m.xy) > 1e-9 || std::fabs(m.yx) > 1e-9 || std::fabs(m.xx - scale) > 1e-9 ||
        std::fabs(m.yy - scale) > 1e-9)
        return false;
    const CGRect b = s.bounds();
    baseX = m.x0 + m.xx * b.origin.x;
    baseY = m.y0 + m.yy * b.origin.y;
    const int x0 = std::max({0, int(std::floor(baseX)), int(std::floor(cx1))});
    const int y0 = std::max({0, int(std::floor(baseY)), int(std::floor(cy1))});
    const int x1 = std::min({winW, int(std::ceil(baseX + b.size.width * scale)), int(std::ceil(cx2))});
    const int y1 = std::min({winH, int(std::ceil(baseY + b.size.height * scale)), int(std::ceil(cy2))});
    if (x1 <= x0 || y1 <= y0) return false;
    fx = x0, fy = y0, fw = x1 - x0, fh = y1 - y0;
    cairo_surface_flush(into);
    under.resize(size_t(fw) * size_t(fh));
    for (int y = 0; y < fh; ++y)
        std::memcpy(&under[size_t(y) * size_t(fw)], target->data() + size_t(fy + y) * size_t(winW) + size_t(fx),
                    size_t(fw) * 4);
    CALayer* root = &s;
    while (root->superlayer()) root = root->superlayer();
    if (!measureCover(s, root->bounds())) return false;
    // One opaque colour under every pixel the clips let through whole.
    bool found = false;
    for (int y = 0; y < fh; ++y)
        for (int x = 0; x < fw; ++x) {
            if (cover[size_t(y) * size_t(fw) + size_t(x)] != 255) continue;
            const uint32_t v = under[size_t(y) * size_t(fw) + size_t(x)];
            if (!found) {
                colour = v, found = true;
                if ((v >> 24) != 0xFF) return false;
            } else if (v != colour) {
                return false;
            }
        }
    if (!found) return false;
    origin = b.origin;
    inexact = false;
    raster.assign(size_t(fw) * size_t(fh), colour);
    top = 0;
    drawRaster(s, nullptr);
    putBack(*target);
    cairo_surface_mark_dirty(into);
    drawEdges(cr, s);
    setLayerStandIn(&s, this);
    keepChildren(s);
    valid = true;
    return true;
}

// Applies to c (user space: the window's device pixels) the window's scale and the transforms and clips
// of the layer's ancestors, as the compositor applies them: c's user space is then the layer's
// superlayer's coordinates.
static void applyAncestors(cairo_t* c, CALayer& s, double scale, CGRect windowBounds) {
    std::vector<CALayer*> chain;
    for (CALayer* a = s.superlayer(); a; a = a->superlayer()) chain.push_back(a);
    std::reverse(chain.begin(), chain.end());
    cairo_scale(c, scale, scale);
    cairo_translate(c, -windowBounds.origin.x, -windowBounds.origin.y);
    for (size_t i = 0; i < chain.size(); ++i) {
        std::shared_ptr<CALayer> keep;
        const CALayer& L = shown(*chain[i], keep);
        if (i > 0) {
            CGAffineTransform t = layerToSuperlayer(L);
            cairo_matrix_t m;
            cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.tx, t.ty);
            cairo_transform(c, &m);
        }
        if (L.masksToBounds()) {
            addLayerOutline(c, L);
            cairo_clip(c);
        }
    }
}

// Draws, in a picture of its own, how much of each kept pixel the layer's ancestors' clips let through.
bool KeptScroll::State::measureCover(CALayer& s, CGRect windowBounds) {
    const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_A8, fw);
    std::vector<uint8_t> a8(size_t(stride) * size_t(fh), 0);
    cairo_surface_t* surf = cairo_image_surface_create_for_data(a8.data(), CAIRO_FORMAT_A8, fw, fh, stride);
    cairo_t* c = cairo_create(surf);
    cairo_translate(c, -fx, -fy);
    applyAncestors(c, s, scale, windowBounds);
    cairo_set_source_rgba(c, 0, 0, 0, 1);
    cairo_paint(c);
    cairo_destroy(c);
    cairo_surface_flush(surf);
    cairo_surface_destroy(surf);
    cover.resize(size_t(fw) * size_t(fh));
    wholeFrom.assign(size_t(fh), 0);
    wholeTo.assign(size_t(fh), 0);
    if (partial) cairo_region_destroy(partial);
    partial = cairo_region_create();
    for (int y = 0; y < fh; ++y) {
        const uint8_t* row = &a8[size_t(y) * size_t(stride)];
        std::memcpy(&cover[size_t(y) * size_t(fw)], row, size_t(fw));
        for (int x = 0; x < fw;) {
            if (row[x] == 0 || row[x] == 255) {
                ++x;
                continue;
            }
            int e = x;
            while (e < fw && row[e] != 0 && row[e] != 255) ++e;
            cairo_rectangle_int_t r{fx + x, fy + y, e - x, 1};
            cairo_region_union_rectangle(partial, &r);
            x = e;
        }
        int a = 0;
        while (a < fw && row[a] != 255) ++a;
        int e = a;
        while (e < fw && row[e] == 255) ++e;
        wholeFrom[size_t(y)] = a, wholeTo[size_t(y)] = e;
    }
    return true;
}

// Draws the layer over `colour` into the picture, everywhere (the ring then starts at its first row) or
// only in `region` (picture pixels).
void KeptScroll::State::drawRaster(CALayer& s, const cairo_region_t* region) {
    // The layer as the picture shows it: its bounds at the origin the picture is drawn for.
    std::shared_ptr<CALayer> at = s.clone();
    at->setBounds({origin, s.bounds().size});
    // Draws into `rows` (fw × n, picture rows from `first`), clipped to `clip` when given.
    auto paint = [&](uint32_t* rows, int first, int n, const cairo_rectangle_int_t* clip, int count) {
        cairo_surface_t* surf = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(rows),
                                                                    CAIRO_FORMAT_ARGB32, fw, n, fw * 4);
        cairo_t* c = cairo_create(surf);
        for (int i = 0; i < count; ++i) cairo_rectangle(c, clip[i].x, clip[i].y - first, clip[i].width, clip[i].height);
        if (count > 0) cairo_clip(c);
        cairo_translate(c, baseX - fx, baseY - fy - first);
        cairo_scale(c, scale, scale);
        cairo_translate(c, -origin.x, -origin.y);
        renderLayerContentAs(c, s, *at);
        cairo_destroy(c);
        cairo_surface_flush(surf);
        cairo_surface_destroy(surf);
    };
    if (!region) {
        top = 0;
        paint(raster.data(), 0, fh, nullptr, 0);
        return;
    }
    const int n = cairo_region_num_rectangles(region);
    std::vector<cairo_rectangle_int_t> rects(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) cairo_region_get_rectangle(region, i, &rects[size_t(i)]);
    std::sort(rects.begin(), rects.end(), [](const auto& a, const auto& b) { return a.y < b.y; });
    // Rects close together are drawn in one run of rows. Where a sublayer that blurs what lies under
    // it is drawn, the run is copied out of the ring with a margin around it, so that the blur finds the
    // picture it would find drawn whole, and only the rects' pixels go back; else the run is drawn in
    // place, in two parts where it wraps round the ring.
    const int margin = int(std::ceil(96 * scale));
    auto nearBlur = [&](const cairo_rectangle_int_t& r) {
        for (const auto& b : blurs)
            if (r.x < b.x + b.width && b.x < r.x + r.width && r.y < b.y + b.height && b.y < r.y + r.height) return true;
        return false;
    };
    std::vector<uint32_t>& rows = scratch;
    for (size_t i = 0; i < rects.size();) {
        bool blurred = nearBlur(rects[i]);
        int m = blurred ? margin : 0;
        int from = std::max(0, rects[i].y - m), to = std::min(fh, rects[i].y + rects[i].height + m);
        size_t j = i + 1;
        for (; j < rects.size(); ++j) {
            const bool near = nearBlur(rects[j]);
            if (rects[j].y - ((blurred || near) ? margin : 0) >= to) break;
            if (near && !blurred) {
                blurred = true, m = margin;
                from = std::max(0, rects[i].y - m);
                for (size_t k = i; k < j; ++k) to = std::max(to, std::min(fh, rects[k].y + rects[k].height + m));
            }
            to = std::max(to, std::min(fh, rects[j].y + rects[j].height + m));
        }
        const int count = to - from;
        if (!blurred) {
            for (size_t k = i; k < j; ++k) {
                const auto& r = rects[k];
                for (int y = r.y; y < r.y + r.height; ++y) std::fill_n(row(y) + r.x, r.width, colour);
            }
            // Picture row fh - top is the ring's first.
            const int seam = top == 0 ? fh : fh - top;
            const int parts[3] = {from, from < seam && seam < to ? seam : to, to};
            for (int p = 0; p < 2; ++p) {
                const int a = parts[p], len = parts[p + 1] - a;
                if (len <= 0) continue;
                if (j - i <= 8) {
                    for (size_t k = i; k < j; ++k)
                        if (rects[k].y < a + len && a < rects[k].y + rects[k].height)
                            paint(row(a), a, len, &rects[k], 1);
                } else {
                    paint(row(a), a, len, &rects[i], int(j - i));
                }
            }
            i = j;
            continue;
        }
        rows.resize(size_t(fw) * size_t(count));
        for (int y = from; y < to; ++y) std::memcpy(&rows[size_t(y - from) * size_t(fw)], row(y), size_t(fw) * 4);
        for (size_t k = i; k < j; ++k) {
            const auto& r = rects[k];
            for (int y = r.y; y < r.y + r.height; ++y)
                std::fill_n(&rows[size_t(y - from) * size_t(fw) + size_t(r.x)], r.width, colour);
        }
        // Each rectangle on its own lets the rows outside it be left out; many at once share one pass.
        if (j - i <= 8)
            for (size_t k = i; k < j; ++k) paint(rows.data(), from, count, &rects[k], 1);
        else
            paint(rows.data(), from, count, &rects[i], int(j - i));
        for (size_t k = i; k < j; ++k) {
            const auto& r = rects[k];
            for (int y = r.y; y < r.y + r.height; ++y)
                std::memcpy(row(y) + r.x, &rows[size_t(y - from) * size_t(fw) + size_t(r.x)], size_t(r.width) * 4);
        }
        i = j;
    }
}

// The picture over what lies under it, as far as the ancestors' clips let it through.
void KeptScroll::State::putBack(std::vector<uint32_t>& pixels) const { putBackRect(pixels, 0, 0, fw, fh); }

// The same for the picture's pixels (x, y, w, h) alone.
void KeptScroll::State::putBackRect(std::vector<uint32_t>& pixels, int x, int y, int w, int h) const {
    for (int r = y; r < y + h; ++r) {
        const uint32_t* src = row(r);
        const uint32_t* low = &under[size_t(r) * size_t(fw)];
        uint32_t* dst = &pixels[size_t(fy + r) * size_t(winW) + size_t(fx)];
        const int a = std::max(x, wholeFrom[size_t(r)]), e = std::min(x + w, wholeTo[size_t(r)]);
        // Pixels the clips cut keep what lies under the layer; drawEdges draws the layer over them.
        if (e > a) {
            std::memcpy(dst + a, src + a, size_t(e - a) * 4);
            std::memcpy(dst + x, low + x, size_t(a - x) * 4);
            std::memcpy(dst + e, low + e, size_t(x + w - e) * 4);
        } else {
            std::memcpy(dst + x, low + x, size_t(w) * 4);
        }
    }
}

// The pixels the ancestors' clips cut (rounded corners, edges between pixels): the layer drawn directly
// over what lies under it there, as the compositor draws it. cr's user space is the layer's superlayer's,
// its clip the ancestors'.
void KeptScroll::State::drawEdges(cairo_t* cr, CALayer& s) const {
    if (!partial || cairo_region_is_empty(partial)) return;
    cairo_save(cr);
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    cairo_identity_matrix(cr);
    for (int i = 0, n = cairo_region_num_rectangles(partial); i < n; ++i) {
        cairo_rectangle_int_t r;
        cairo_region_get_rectangle(partial, i, &r);
        cairo_rectangle(cr, r.x, r.y, r.width, r.height);
    }
    cairo_clip(cr);
    cairo_set_matrix(cr, &m);
    setLayerStandIn(nullptr, nullptr);
    renderLayer(cr, s);
    cairo_restore(cr);
}

KeptScroll::KeptScroll() : s_(std::make_unique<State>()) {}
KeptScroll::~KeptScroll() { setLayerStandIn(nullptr, nullptr); }

void KeptScroll::beginComposite(CALayer* layer, std::vector<uint32_t>& pixels, int w, int h, double scale) {
    s_->valid = false;
    s_->armed = layer != nullptr;
    s_->layer = layer ? layer->weak_from_this() : std::weak_ptr<CALayer>();
    s_->target = &pixels;
    s_->winW = w, s_->winH = h;
    s_->scale = scale;
    s_->inexact = false;
    setLayerStandIn(layer, layer ? s_.get() : nullptr);
}

void KeptScroll::endComposite() {
    setLayerStandIn(nullptr, nullptr);
    s_->armed = false;
    s_->target = nullptr;
}

void KeptScroll::reset() {
    s_->valid = false;
    s_->raster.clear();
    s_->under.clear();
    s_->children.clear();
    s_->look.reset();
}

bool KeptScroll::inexact() const { return s_->valid && s_->inexact; }

CGRect KeptScroll::updatedRect() const { return s_->updated; }

bool KeptScroll::update(CALayer& root, CGRect windowBounds, std::vector<uint32_t>& pixels, int w, int h, double scale,
                        uint64_t since) {
    State& st = *s_;
    st.updated = CGRectNull;
    auto s = st.layer.lock();
    if (!st.valid || !s || w != st.winW || h != st.winH || scale != st.scale || pixels.size() != size_t(w) * size_t(h))
        return false;
    // What changed: only the kept layer (a scroll) and the trees of its sublayers; nothing animates in it.
    bool found = false, ok = true, selfChanged = false;
    std::vector<CALayer*> changedChildren, blurringChildren;
    // `shows`: neither the layer nor an ancestor is hidden or wholly transparent.
    auto walk = [&](auto&& self, CALayer& l, CALayer* child, bool shows) -> void {
        if (!ok) return;
        if (dynamic_cast<CATextureLayer*>(&l) && !l.isHidden()) ok = false;
        const bool changed = l.changedAt() > since;
        if (&l == s.get()) {
            found = true;
            if (l.hasAnimations()) ok = false;
            selfChanged = changed;
            for (auto& c : l.sublayers()) self(self, *c, c.get(), true);
            if (auto m = l.mask()) self(self, *m, nullptr, true);
            return;
        }
        shows = shows && !l.isHidden() && l.opacity() > 0;
        if (child) {
            if (l.hasAnimations()) ok = false;
            if (shows && l.backdropBlurRadius() > 0 && (blurringChildren.empty() || blurringChildren.back() != child))
                blurringChildren.push_back(child);
            if (changed && (changedChildren.empty() || changedChildren.back() != child))
                changedChildren.push_back(child);
        } else if (changed) {
            ok = false;
        }
        for (auto& c : l.sublayers()) self(self, *c, child, shows);
        if (auto m = l.mask()) self(self, *m, child, shows);
    };
    walk(walk, root, nullptr, true);
    if (!ok || !found) return false;
    // Its own drawn pixels may change under the same store: drawn whole then.
    if (selfChanged && (!sameLookButOrigin(*s, *st.look) || s->backingStore() || s->contents())) return false;

    // Sublayers kept, gone and new; those kept must keep their order.
    std::vector<CALayer*> now;
    for (auto& c : s->sublayers()) now.push_back(c.get());
    std::vector<CGRect> damage;  // in the layer's coordinates
    std::vector<CALayer*> keptOld;
    for (auto& c : st.children) {
        auto l = c.layer.lock();
        if (!l || std::find(now.begin(), now.end(), l.get()) == now.end()) {
            damage.push_back(c.extent);
            continue;
        }
        keptOld.push_back(l.get());
        if (std::find(changedChildren.begin(), changedChildren.end(), l.get()) != changedChildren.end())
            damage.push_back(c.extent);
    }
    std::vector<CALayer*> keptNow;
    for (auto* l : now) {
        const bool wasThere = std::find(keptOld.begin(), keptOld.end(), l) != keptOld.end();
        if (wasThere) keptNow.push_back(l);
        if (!wasThere || std::find(changedChildren.begin(), changedChildren.end(), l) != changedChildren.end())
            damage.push_back(layerDrawnExtent(*l));
    }
    if (keptNow != keptOld) {
        // Reordered: those outside the longest run kept in order are drawn again where they were and are.
        const size_t n = keptOld.size();
        std::vector<std::vector<int>> run(n + 1, std::vector<int>(n + 1, 0));
        for (size_t i = n; i-- > 0;)
            for (size_t j = n; j-- > 0;)
                run[i][j] = keptOld[i] == keptNow[j] ? run[i + 1][j + 1] + 1 : std::max(run[i + 1][j], run[i][j + 1]);
        std::vector<CALayer*> inOrder;
        for (size_t i = 0, j = 0; i < n && j < n;) {
            if (keptOld[i] == keptNow[j])
                inOrder.push_back(keptOld[i]), ++i, ++j;
            else if (run[i + 1][j] >= run[i][j + 1])
                ++i;
            else
                ++j;
        }
        for (auto& c : st.children) {
            auto l = c.layer.lock();
            if (!l || std::find(keptOld.begin(), keptOld.end(), l.get()) == keptOld.end() ||
                std::find(inOrder.begin(), inOrder.end(), l.get()) != inOrder.end())
                continue;
            damage.push_back(c.extent);
            damage.push_back(layerDrawnExtent(*l));
        }
    }

    // The scroll: whole device pixels, the nearest to the new origin.
    const CGPoint o = s->bounds().origin;
    const long dx = std::lround((o.x - st.origin.x) * scale), dy = std::lround((o.y - st.origin.y) * scale);
    const CGPoint shown{st.origin.x + double(dx) / scale, st.origin.y + double(dy) / scale};
    cairo_region_t* region = cairo_region_create();
    const int fw = st.fw, fh = st.fh;
    if (std::labs(dx) >= fw || std::labs(dy) >= fh) {
        cairo_rectangle_int_t all{0, 0, fw, fh};
        cairo_region_union_rectangle(region, &all);
        st.top = 0;
    } else if (dx != 0 || dy != 0) {
        // Rows that stay in view keep their place in the ring, which starts further on; columns move
        // within their rows. Those that come into view are drawn.
        st.top = int(((long(st.top) + dy) % fh + fh) % fh);
        if (dx != 0) {
            const int sx0 = std::max(0, int(dx)), w0 = fw - int(std::labs(dx)), tx0 = std::max(0, -int(dx));
            for (int y = 0; y < fh; ++y) std::memmove(st.row(y) + tx0, st.row(y) + sx0, size_t(w0) * 4);
        }
        cairo_rectangle_int_t band;
        if (dy > 0) band = {0, fh - int(dy), fw, int(dy)}, cairo_region_union_rectangle(region, &band);
        if (dy < 0) band = {0, 0, fw, int(-dy)}, cairo_region_union_rectangle(region, &band);
        if (dx > 0) band = {fw - int(dx), 0, int(dx), fh}, cairo_region_union_rectangle(region, &band);
        if (dx < 0) band = {0, 0, int(-dx), fh}, cairo_region_union_rectangle(region, &band);
    }
    st.origin = shown;
    st.inexact = std::fabs(shown.x - o.x) * scale > 1e-6 || std::fabs(shown.y - o.y) * scale > 1e-6;
    // A rectangle in the layer's coordinates as the picture's pixels it touches, if any.
    auto toPixels = [&](const CGRect& r, cairo_rectangle_int_t& rect) {
        if (CGRectIsNull(r) || CGRectIsEmpty(r)) return false;
        CGRect px = r;
        if (CGRectIsInfinite(r)) {
            px = CGRectMake(0, 0, fw, fh);
        } else {
            px.origin.x = st.baseX - st.fx + (r.origin.x - shown.x) * scale;
            px.origin.y = st.baseY - st.fy + (r.origin.y - shown.y) * scale;
            px.size.width = r.size.width * scale, px.size.height = r.size.height * scale;
        }
        double x0, y0, x1, y1;
        touchedPixels(px, x0, y0, x1, y1);
        x0 = std::max(x0, 0.0), y0 = std::max(y0, 0.0), x1 = std::min(x1, double(fw)), y1 = std::min(y1, double(fh));
        if (x1 <= x0 || y1 <= y0) return false;
        rect = {int(x0), int(y0), int(x1 - x0), int(y1 - y0)};
        return true;
    };
    for (const CGRect& r : damage) {
        cairo_rectangle_int_t rect;
        if (toPixels(r, rect)) cairo_region_union_rectangle(region, &rect);
    }
    st.blurs.clear();
    for (CALayer* c : blurringChildren) {
        cairo_rectangle_int_t rect;
        if (toPixels(layerDrawnExtent(*c), rect)) st.blurs.push_back(rect);
    }
    if (cairo_region_is_empty(region)) {
        cairo_region_destroy(region);
        st.keepChildren(*s);
        return true;  // nothing the window shows changed
    }
    st.drawRaster(*s, region);
    cairo_region_destroy(region);
    st.putBack(pixels);
    st.keepChildren(*s);

    cairo_surface_t* surf = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(pixels.data()),
                                                                CAIRO_FORMAT_ARGB32, w, h, w * 4);
    if (st.partial && !cairo_region_is_empty(st.partial)) {
        cairo_t* edges = cairo_create(surf);
        applyAncestors(edges, *s, scale, windowBounds);
        st.drawEdges(edges, *s);
        cairo_destroy(edges);
    }
    // Then what lies above the layer there, drawn again over it.
    cairo_t* cr = cairo_create(surf);
    cairo_rectangle(cr, st.fx, st.fy, fw, fh);
    cairo_clip(cr);
    cairo_scale(cr, scale, scale);
    cairo_translate(cr, -windowBounds.origin.x, -windowBounds.origin.y);
    const bool whole = renderLayerContentAfter(cr, root, *s);
    cairo_destroy(cr);
    cairo_surface_flush(surf);
    cairo_surface_destroy(surf);
    if (!whole) {
        st.valid = false;
        return false;
    }
    st.updated = CGRectMake(st.fx, st.fy, fw, fh);
    return true;
}

}  // namespace kit
