#include "ControlDrawing.h"

#include <UIKit/UIColor.h>

#include <CoreGraphics/CGContextCairo.h>

#include <cairo.h>

#include <algorithm>
#include <cmath>

namespace kit {

void fillRounded(const CGContextRef& ctx, CGRect r, CGFloat radius, const std::shared_ptr<UIColor>& color) {
    if (!ctx || !color) return;
    auto path = CGPathCreateWithRoundedRect(r, std::min(radius, r.size.width / 2), std::min(radius, r.size.height / 2),
                                            nullptr);
    CGContextAddPath(ctx, path);
    CGContextSetFillColorWithColor(ctx, color->CGColor());
    CGContextFillPath(ctx);
}

void thumbShadow(const CGContextRef& ctx, CGRect thumb) {
    cairo_t* cr = ctx ? CGContextBeginCairoDrawing(ctx) : nullptr;
    if (!cr) return;
    double r = std::min(thumb.size.width, thumb.size.height) / 2;
    double cx = CGRectGetMidX(thumb), cy = CGRectGetMidY(thumb) + 1.5;
    cairo_pattern_t* p = cairo_pattern_create_radial(cx, cy, r - 2, cx, cy, r + 3.5);
    cairo_pattern_add_color_stop_rgba(p, 0, 0, 0, 0, 0.22);
    cairo_pattern_add_color_stop_rgba(p, 1, 0, 0, 0, 0);
    cairo_arc(cr, cx, cy, r + 3.5, 0, 2 * M_PI);
    cairo_set_source(cr, p);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
    // A hairline edge, as fine as the screen allows.
    cairo_arc(cr, CGRectGetMidX(thumb), CGRectGetMidY(thumb), r - 0.25, 0, 2 * M_PI);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.06);
    cairo_set_line_width(cr, 0.5);
    cairo_stroke(cr);
    CGContextEndCairoDrawing(ctx);
}

}  // namespace kit
