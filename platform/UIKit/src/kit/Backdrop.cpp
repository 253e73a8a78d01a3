#include "Backdrop.h"

#include <CoreImage/CIContext.h>
#include <CoreImage/CIFilter.h>
#include <CoreImage/CIImage.h>

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace kit {

namespace {

/// A part of the backdrop averaged down by `factor`: BGRA bytes (Cairo's
/// premultiplied ARGB32 words), `width` × `height`, rows without padding. The
/// part starts at target pixel (x, y), both multiples of `factor`, so that its
/// blocks are those of the whole backdrop reduced.
struct Reduced {
    int x = 0, y = 0, width = 0, height = 0, factor = 1;
    std::vector<uint8_t> bgra;
};

/// The target's pixels from (x, y) (multiples of `factor`) to (tw, th) reduced.
Reduced reduce(const unsigned char* data, int x, int y, int tw, int th, int stride, int factor) {
    Reduced r;
    r.factor = factor;
    r.x = x, r.y = y;
    data += size_t(y) * size_t(stride) + size_t(x) * 4;
    tw -= x, th -= y;
    r.width = (tw + factor - 1) / factor;
    r.height = (th + factor - 1) / factor;
    r.bgra.resize(size_t(r.width) * size_t(r.height) * 4);
    // Each band of reduced rows adds up its `factor` target rows per channel first (a loop over plain
    // bytes), then the blocks of that sum.
    auto rows = [&](size_t from, size_t to) {
        std::vector<uint32_t> column(size_t(tw) * 4);
        for (int sy = int(from); sy < int(to); ++sy) {
            std::fill(column.begin(), column.end(), 0u);
            const int y0 = sy * factor, y1 = std::min(th, y0 + factor);
            for (int y = y0; y < y1; ++y) {
                const unsigned char* row = data + size_t(y) * size_t(stride);
                uint32_t* sum = column.data();
                for (size_t i = 0, n = size_t(tw) * 4; i < n; ++i) sum[i] += row[i];
            }
            uint8_t* out = &r.bgra[size_t(sy) * size_t(r.width) * 4];
            for (int sx = 0; sx < r.width; ++sx) {
                // Blocks at the right and bottom edges may be cut short.
                const int x0 = sx * factor, x1 = std::min(tw, x0 + factor);
                uint32_t s[4] = {0, 0, 0, 0};
                for (int x = x0; x < x1; ++x)
                    for (int c = 0; c < 4; ++c) s[c] += column[size_t(x) * 4 + size_t(c)];
                const uint32_t n = uint32_t((x1 - x0) * (y1 - y0));
                for (int c = 0; c < 4; ++c) out[sx * 4 + c] = uint8_t((s[c] + n / 2) / n);
            }
        }
    };
    // On the calling thread (the compositor's) alone: bands handed to workers made it wait for them
    // whenever they were busy (a movie decoding, a render), far longer than the reduction takes.
    rows(0, size_t(r.height));
    return r;
}

/// One kept blur: the reduced backdrop it was made from, how, and the result.
struct Kept {
    Reduced backdrop;
    double sigma = 0, saturation = 1;
    std::shared_ptr<cairo_surface_t> blurred;
};

// Kept for the whole process (never destroyed), so a window composited while
// the process exits does not reach freed state.
struct KeptBlurs {
    std::mutex mutex;
    std::deque<Kept> blurs;  // newest first
    unsigned long made = 0;
};
KeptBlurs& kept() {
    static auto* state = new KeptBlurs;
    return *state;
}
constexpr size_t kKeptBlurs = 4;  // a few materials over different backdrops at once

bool sameBackdrop(const Reduced& a, const Reduced& b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height && a.factor == b.factor &&
           a.bgra == b.bgra;
}

/// The reduced backdrop blurred by `sigma` (reduced pixels), saturated, as an
/// image surface of the same size; nullptr when the engine fails.
std::shared_ptr<cairo_surface_t> blurReduced(Reduced& backdrop, double sigma, double saturation) {
    CIImageRef source = CIImage::imageWithBitmapDataNoCopy(backdrop.bgra.data(), size_t(backdrop.width) * 4,
                                                           CGSizeMake(backdrop.width, backdrop.height), kCIFormatBGRA8);
    if (!source) return nullptr;
    CIImageRef blurred =
        source->imageByClampingToExtent()->imageByApplyingFilter("CIGaussianBlur", {{kCIInputRadiusKey, sigma}});
    if (blurred && saturation != 1)
        blurred = blurred->imageByApplyingFilter("CIColorControls", {{kCIInputSaturationKey, saturation}});
    if (!blurred) return nullptr;
    cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, backdrop.width, backdrop.height);
    cairo_surface_flush(out);
    static const auto context = CIContext::context();
    context->render(blurred, cairo_image_surface_get_data(out), cairo_image_surface_get_stride(out),
                    CGRectMake(0, 0, backdrop.width, backdrop.height), kCIFormatBGRA8);
    cairo_surface_mark_dirty(out);
    return std::shared_ptr<cairo_surface_t>(out, cairo_surface_destroy);
}

/// The blur of this backdrop: the kept one when the backdrop and the blur are
/// the same as then, else made now and kept.
std::shared_ptr<cairo_surface_t> blurOf(Reduced backdrop, double sigma, double saturation) {
    KeptBlurs& k = kept();
    {
        std::lock_guard lock(k.mutex);
        for (auto it = k.blurs.begin(); it != k.blurs.end(); ++it)
            if (it->sigma == sigma && it->saturation == saturation && sameBackdrop(it->backdrop, backdrop)) {
                Kept hit = std::move(*it);
                k.blurs.erase(it);
                k.blurs.push_front(std::move(hit));
                return k.blurs.front().blurred;
            }
    }
    auto blurred = blurReduced(backdrop, sigma, saturation);
    if (!blurred) return nullptr;
    std::lock_guard lock(k.mutex);
    ++k.made;
    k.blurs.push_front(Kept{std::move(backdrop), sigma, saturation, blurred});
    if (k.blurs.size() > kKeptBlurs) k.blurs.pop_back();
    return blurred;
}

}  // namespace

unsigned long backdropBlursMade() {
    std::lock_guard lock(kept().mutex);
    return kept().made;
}

void forgetKeptBackdropBlurs() {
    std::lock_guard lock(kept().mutex);
    kept().blurs.clear();
}

void blurBackdrop(cairo_t* cr, const std::function<void(cairo_t*)>& shape, double radius, double saturation,
                  double alpha) {
    if (radius <= 0 || alpha <= 0) return;
    cairo_surface_t* target = cairo_get_group_target(cr);
    if (!target || cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE) return;
    cairo_surface_flush(target);
    int tw = cairo_image_surface_get_width(target), th = cairo_image_surface_get_height(target);
    int stride = cairo_image_surface_get_stride(target);
    unsigned char* data = cairo_image_surface_get_data(target);
    if (!data || tw <= 0 || th <= 0 || cairo_image_surface_get_format(target) != CAIRO_FORMAT_ARGB32) return;

    // The shape's extent in the target's pixels: nothing to do where it shows nothing.
    cairo_save(cr);
    cairo_new_path(cr);
    shape(cr);
    double x0, y0, x1, y1;
    cairo_fill_extents(cr, &x0, &y0, &x1, &y1);
    cairo_new_path(cr);
    double xs[4] = {x0, x1, x0, x1}, ys[4] = {y0, y0, y1, y1};
    double minX = 1e18, minY = 1e18, maxX = -1e18, maxY = -1e18;
    for (int i = 0; i < 4; ++i) {
        double x = xs[i], y = ys[i];
        cairo_user_to_device(cr, &x, &y);
        minX = std::min(minX, x), maxX = std::max(maxX, x), minY = std::min(minY, y), maxY = std::max(maxY, y);
    }
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    cairo_restore(cr);
    double ox = 0, oy = 0;
    cairo_surface_get_device_offset(target, &ox, &oy);
    int ax = std::max(0, int(std::floor(minX + ox))), ay = std::max(0, int(std::floor(minY + oy)));
    int bx = std::min(tw, int(std::ceil(maxX + ox))), by = std::min(th, int(std::ceil(maxY + oy)));
    if (bx <= ax || by <= ay) return;
    const double sigma = radius * std::sqrt(std::fabs(m.xx * m.yy - m.xy * m.yx));

    // The backdrop, reduced and blurred (or the kept blur of it), the edges of
    // the picture clamped as they continue outwards. Only the part the shape's
    // pixels read is blurred: the shape's extent and, around it, as far as the
    // Gaussian reaches before its weights round to nothing in 8 bits (4 sigma).
    // Where that part is most of the backdrop the whole is taken, so a material
    // sliding over a still backdrop keeps reading one kept blur.
    const int factor = std::clamp(int(sigma / 8), 1, 8);
    const int reach = (int(std::ceil(4 * sigma / factor)) + 2) * factor;
    auto down = [&](int v) { return std::max(0, (v - reach) / factor * factor); };
    auto up = [&](int from, int v, int limit) {
        return std::min(limit, from + (v - from + factor - 1) / factor * factor);
    };
    int rx0 = down(ax), ry0 = down(ay);
    int rx1 = up(rx0, bx + reach, tw), ry1 = up(ry0, by + reach, th);
    if (double(rx1 - rx0) * double(ry1 - ry0) >= 0.5 * double(tw) * double(th)) rx0 = ry0 = 0, rx1 = tw, ry1 = th;
    auto blurred = blurOf(reduce(data, rx0, ry0, rx1, ry1, stride, factor), sigma / factor, saturation);
    if (!blurred) return;

    // Enlarged back inside the shape: target pixel t covers reduced pixels t / factor.
    cairo_save(cr);
    cairo_new_path(cr);
    shape(cr);
    cairo_clip(cr);
    cairo_identity_matrix(cr);
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(blurred.get());
    cairo_matrix_t toReduced;
    cairo_matrix_init(&toReduced, 1.0 / factor, 0, 0, 1.0 / factor, (ox - rx0) / factor, (oy - ry0) / factor);
    cairo_pattern_set_matrix(pattern, &toReduced);
    cairo_pattern_set_filter(pattern, factor > 1 ? CAIRO_FILTER_BILINEAR : CAIRO_FILTER_NEAREST);
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    cairo_set_source(cr, pattern);
    cairo_paint_with_alpha(cr, alpha);
    cairo_pattern_destroy(pattern);
    cairo_restore(cr);
}

}  // namespace kit
