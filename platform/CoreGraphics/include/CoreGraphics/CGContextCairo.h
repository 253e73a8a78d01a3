#pragma once
// Drawing into a CGContext with Cairo directly (text and other drawing this
// layer does not offer). Between Begin and End the returned cairo_t has the
// context's transform (device flip and CTM), clip and fill colour as source;
// End writes the result into the bitmap's memory. Cairo's header is not needed
// here: callers that use the cairo_t include <cairo.h> themselves.

#include <CoreGraphics/CGContext.h>

typedef struct _cairo cairo_t;

#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

/// nullptr when `c` is nullptr. Calls may not nest; other CGContext calls may not
/// be made until CGContextEndCairoDrawing.
cairo_t* CGContextBeginCairoDrawing(const CGContextRef& c);
void CGContextEndCairoDrawing(const CGContextRef& c);

/// The image (with its attached mask applied) as Cairo's native pixels: width × height 32-bit words
/// 0xAARRGGBB, premultiplied, rows packed. Empty when the image is nullptr.
std::vector<uint32_t> CGImageCopyCairoPixels(const CGImageRef& image);

/// Path pieces for drawing with Cairo (in a y-down space). A new sub-path: the rectangle (x, y, w, h)
/// with its corners rounded by quarter circles of the radii given (0: a square corner).
void CGCairoAddRoundedRect(cairo_t* cr, double x, double y, double w, double h, double topLeft, double topRight,
                           double bottomRight, double bottomLeft);
/// The same with one radius for every corner.
inline void CGCairoAddRoundedRect(cairo_t* cr, double x, double y, double w, double h, double radius) {
    CGCairoAddRoundedRect(cr, x, y, w, h, radius, radius, radius, radius);
}
/// Moves to the first point and draws lines through the rest, back to the first when `closed`.
void CGCairoAddPolyline(cairo_t* cr, std::initializer_list<std::pair<double, double>> points, bool closed = false);
