#include "ScaledPicture.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

namespace kit {

namespace {

// Weights are 14-bit fractions: each device pixel's add up to exactly 1 << 14.
constexpr int kWeightBits = 14;

struct Tap {
    int index;
    uint32_t weight;
};

// For each device pixel p in [lo, hi) along one axis, the source pixels its footprint covers: a box
// `1 / |scale|` source pixels wide centred where the pixel's centre falls (device = scale · source + offset),
// each weighed by the length it overlaps (source pixels are unit squares, the edges repeat outwards).
std::vector<std::vector<Tap>> axisTaps(int lo, int hi, double scale, double offset, int sourceLength) {
    std::vector<std::vector<Tap>> taps(size_t(std::max(0, hi - lo)));
    const double width = 1 / std::fabs(scale);
    for (int p = lo; p < hi; ++p) {
        const double centre = (p + 0.5 - offset) / scale, a = centre - width / 2, b = centre + width / 2;
        std::vector<std::pair<int, double>> raw;
        for (int i = int(std::floor(a)); i < int(std::ceil(b)); ++i) {
            const double w = std::min(b, i + 1.0) - std::max(a, double(i));
            if (w <= 0) continue;
            const int index = std::clamp(i, 0, sourceLength - 1);
            if (!raw.empty() && raw.back().first == index)
                raw.back().second += w;
            else
                raw.push_back({index, w});
        }
        auto& out = taps[size_t(p - lo)];
        double total = 0;
        for (auto& r : raw) total += r.second;
        uint32_t sum = 0;
        size_t largest = 0;
        for (auto& r : raw) {
            out.push_back({r.first, uint32_t(std::lround(r.second / total * (1 << kWeightBits)))});
            sum += out.back().weight;
            if (out.back().weight > out[largest].weight) largest = out.size() - 1;
        }
        if (!out.empty()) out[largest].weight += (1u << kWeightBits) - sum;
    }
    return taps;
}

bool nearInteger(double v) { return std::fabs(v - std::round(v)) < 1e-4; }

// The picture may be shrunk this much along an axis: below, Cairo's good filter is a bilinear one;
// above, it caps the footprint.
bool shrinkSuits(double scale) {
    const double r = 1 / std::fabs(scale);
    return r >= 4.0 / 3 && r <= 16;
}

}  // namespace

ScaledPicture::~ScaledPicture() {
    if (surface_) cairo_surface_destroy(surface_);
}

bool ScaledPicture::Key::operator==(const Key& o) const {
    return picture == o.picture && generation == o.generation && x == o.x && y == o.y && w == o.w && h == o.h &&
           std::equal(std::begin(m), std::end(m), std::begin(o.m));
}

bool ScaledPicture::paint(cairo_t* cr, const uint8_t* bytes, int width, int height, size_t stride, CGRect dest,
                          const void* picture, uint64_t generation) {
    if (width <= 0 || height <= 0 || dest.size.width <= 0 || dest.size.height <= 0) return false;
    // Picture pixels to device pixels: the user-space placement, then the context's matrix.
    cairo_matrix_t m, place;
    cairo_get_matrix(cr, &m);
    cairo_matrix_init(&place, dest.size.width / width, 0, 0, dest.size.height / height, dest.origin.x, dest.origin.y);
    cairo_matrix_multiply(&m, &place, &m);
    // Parts of the matrix that a quarter turn leaves at rounding noise count as zero.
    for (double* part : {&m.xx, &m.yx, &m.xy, &m.yy})
        if (std::fabs(*part) < 1e-9) *part = 0;
    const bool straight = m.xy == 0 && m.yx == 0, turned = m.xx == 0 && m.yy == 0;
    if (!straight && !turned) return false;
    // Along the picture's u (columns) and v (rows) axes: the device scale and offset, and which device axis.
    const double su = straight ? m.xx : m.yx, sv = straight ? m.yy : m.xy;
    const double ou = straight ? m.x0 : m.y0, ov = straight ? m.y0 : m.x0;
    if (!shrinkSuits(su) || !shrinkSuits(sv)) return false;
    const double u0 = ou, u1 = ou + su * width, v0 = ov, v1 = ov + sv * height;
    if (!nearInteger(u0) || !nearInteger(u1) || !nearInteger(v0) || !nearInteger(v1)) return false;
    // The device pixels the picture covers, within the clip.
    int uLo = int(std::lround(std::min(u0, u1))), uHi = int(std::lround(std::max(u0, u1)));
    int vLo = int(std::lround(std::min(v0, v1))), vHi = int(std::lround(std::max(v0, v1)));
    double cx[2], cy[2];
    cairo_clip_extents(cr, &cx[0], &cy[0], &cx[1], &cy[1]);
    double xLo = INFINITY, xHi = -INFINITY, yLo = INFINITY, yHi = -INFINITY;
    for (double x : cx)
        for (double y : cy) {
            double dx = x, dy = y;
            cairo_user_to_device(cr, &dx, &dy);
            xLo = std::min(xLo, dx), xHi = std::max(xHi, dx), yLo = std::min(yLo, dy), yHi = std::max(yHi, dy);
        }
    const double clipULo = straight ? xLo : yLo, clipUHi = straight ? xHi : yHi;
    const double clipVLo = straight ? yLo : xLo, clipVHi = straight ? yHi : xHi;
    uLo = std::max(uLo, int(std::floor(clipULo))), uHi = std::min(uHi, int(std::ceil(clipUHi)));
    vLo = std::max(vLo, int(std::floor(clipVLo))), vHi = std::min(vHi, int(std::ceil(clipVHi)));
    if (uLo >= uHi || vLo >= vHi) return true;  // nothing of it shows

    Key key;
    key.picture = picture;
    key.generation = generation;
    const double parts[6] = {m.xx, m.yx, m.xy, m.yy, m.x0, m.y0};
    std::copy(std::begin(parts), std::end(parts), std::begin(key.m));
    key.x = straight ? uLo : vLo, key.y = straight ? vLo : uLo;
    key.w = straight ? uHi - uLo : vHi - vLo, key.h = straight ? vHi - vLo : uHi - uLo;
    if (!surface_ || !(key == key_)) {
        if (surface_ &&
            (cairo_image_surface_get_width(surface_) != key.w || cairo_image_surface_get_height(surface_) != key.h)) {
            cairo_surface_destroy(surface_);
            surface_ = nullptr;
        }
        if (!surface_) surface_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, key.w, key.h);
        if (cairo_surface_status(surface_) != CAIRO_STATUS_SUCCESS) {
            cairo_surface_destroy(surface_);
            surface_ = nullptr;
            return false;
        }
        const auto uTaps = axisTaps(uLo, uHi, su, ou, width), vTaps = axisTaps(vLo, vHi, sv, ov, height);
        int rowLo = height, rowHi = -1;
        for (auto& list : vTaps)
            for (auto& t : list) rowLo = std::min(rowLo, t.index), rowHi = std::max(rowHi, t.index);
        // Along u first, row by row (8.8 fixed point), then along v into device pixels.
        const size_t columns = uTaps.size();
        rows_.resize(size_t(rowHi - rowLo + 1) * columns * 4);
        for (int v = rowLo; v <= rowHi; ++v) {
            const uint8_t* row = bytes + size_t(v) * stride;
            uint16_t* out = rows_.data() + size_t(v - rowLo) * columns * 4;
            for (size_t k = 0; k < columns; ++k, out += 4) {
                uint32_t acc[4] = {0, 0, 0, 0};
                for (const Tap& t : uTaps[k]) {
                    const uint8_t* px = row + size_t(t.index) * 4;
                    for (int c = 0; c < 4; ++c) acc[c] += t.weight * px[c];
                }
                for (int c = 0; c < 4; ++c) out[c] = uint16_t((acc[c] + 32) >> 6);
            }
        }
        cairo_surface_flush(surface_);
        uint8_t* data = cairo_image_surface_get_data(surface_);
        const size_t pitch = size_t(cairo_image_surface_get_stride(surface_));
        for (size_t j = 0; j < vTaps.size(); ++j) {
            for (size_t k = 0; k < columns; ++k) {
                uint32_t acc[4] = {0, 0, 0, 0};
                for (const Tap& t : vTaps[j]) {
                    const uint16_t* px = rows_.data() + (size_t(t.index - rowLo) * columns + k) * 4;
                    for (int c = 0; c < 4; ++c) acc[c] += t.weight * px[c];
                }
                uint8_t* dst = straight ? data + j * pitch + k * 4 : data + k * pitch + j * 4;
                const uint32_t alpha = (acc[3] + (1u << 21)) >> 22;
                for (int c = 0; c < 3; ++c) dst[c] = uint8_t(std::min(alpha, (acc[c] + (1u << 21)) >> 22));
                dst[3] = uint8_t(alpha);
            }
        }
        cairo_surface_mark_dirty(surface_);
        key_ = key;
    }
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_set_source_surface(cr, surface_, key.x, key.y);
    cairo_rectangle(cr, key.x, key.y, key.w, key.h);
    cairo_fill(cr);
    cairo_restore(cr);
    return true;
}

}  // namespace kit
