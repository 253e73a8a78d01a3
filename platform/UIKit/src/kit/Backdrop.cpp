#include "Backdrop.h"

#include <CoreImage/CIContext.h>
#include <CoreImage/CIFilter.h>
#include <CoreImage/CIImage.h>

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace kit {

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

    // The shape's extent in the target's pixels.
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
    double pixelsPerUnit = std::sqrt(std::fabs(m.xx * m.yy - m.xy * m.yx));
    double sigma = radius * pixelsPerUnit;
    int margin = int(std::ceil(sigma * 3));
    // The area the shape covers, and around it what the blur reads.
    int ax = std::max(0, int(std::floor(minX + ox))), ay = std::max(0, int(std::floor(minY + oy)));
    int bx = std::min(tw, int(std::ceil(maxX + ox))), by = std::min(th, int(std::ceil(maxY + oy)));
    if (bx <= ax || by <= ay) return;
    int rx = std::max(0, ax - margin), ry = std::max(0, ay - margin);
    int rw = std::min(tw, bx + margin) - rx, rh = std::min(th, by + margin) - ry;

    // Cairo's ARGB32 words are B, G, R, A bytes here: the engine's BGRA8.
    CIImageRef source = CIImage::imageWithBitmapDataNoCopy(data + size_t(ry) * size_t(stride) + size_t(rx) * 4,
                                                           size_t(stride), CGSizeMake(rw, rh), kCIFormatBGRA8);
    if (!source) return;
    CIImageRef blurred =
        source->imageByClampingToExtent()->imageByApplyingFilter("CIGaussianBlur", {{kCIInputRadiusKey, sigma}});
    if (blurred && saturation != 1)
        blurred = blurred->imageByApplyingFilter("CIColorControls", {{kCIInputSaturationKey, saturation}});
    if (!blurred) return;
    int w = bx - ax, h = by - ay;
    cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_surface_flush(out);
    // The region of the source image (its rows run from the top) under the shape.
    static const auto context = CIContext::context();
    context->render(blurred, cairo_image_surface_get_data(out), cairo_image_surface_get_stride(out),
                    CGRectMake(ax - rx, rh - (ay - ry) - h, w, h), kCIFormatBGRA8);
    cairo_surface_mark_dirty(out);

    cairo_save(cr);
    cairo_new_path(cr);
    shape(cr);
    cairo_clip(cr);
    cairo_identity_matrix(cr);
    cairo_set_source_surface(cr, out, ax - ox, ay - oy);
    cairo_paint_with_alpha(cr, alpha);
    cairo_restore(cr);
    cairo_surface_destroy(out);
}

}  // namespace kit
