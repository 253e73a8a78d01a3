/*
 * Supplies symbol images by name for bar buttons and other controls. glyphImage() first asks
 * UIImage for a system symbol and, failing that, looks the name up in glyphs(), whose entries draw
 * with cairo in a unit box. It sets up the image context, the scale, the colour and
 * gDeviceLineWidth before calling the entry, and stroke() reads that width.
 * glyphNameForSystemItem() maps bar button items to names that glyphs() holds.
 */
#include "KitGlyphs.h"

#include <UIKit/UIBarButtonItem.h>
#include <UIKit/UIColor.h>
#include <UIKit/UIGraphics.h>
#include <UIKit/UIImage.h>
#include <UIKit/UIImageSymbolConfiguration.h>
#include <CoreGraphics/CGContextCairo.h>

#include <cairo.h>

#include <cmath>
#include <functional>
#include <map>

namespace kit {

namespace {

// Each glyph draws in a unit box (0…1 both ways, y down), already scaled to
// the image; strokes use the line width the caller set.
using Draw = std::function<void(cairo_t*)>;

// Strokes are as wide in every direction however the unit box is stretched:
// they are made in device space with this width in pixels.
thread_local double gDeviceLineWidth = 1;

// Cairo stores path points already transformed, so resetting the matrix here changes the pen but
// not the shape. The path is not part of the state that cairo_save keeps: cairo_stroke uses it up,
// and the next shape starts from an empty path.
void stroke(cairo_t* cr) {
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_set_line_width(cr, gDeviceLineWidth);
    cairo_stroke(cr);
    cairo_restore(cr);
}

void line(cairo_t* cr, std::initializer_list<std::pair<double, double>> points) {
    CGCairoAddPolyline(cr, points);
    stroke(cr);
}

const std::map<std::string, Draw>& glyphs() {
    static const std::map<std::string, Draw> g = {
        {"chevron.backward",
         [](cairo_t* cr) {
             line(cr, {{0.82, 0.06}, {0.18, 0.5}, {0.82, 0.94}});
         }},
        {"chevron.forward",
         [](cairo_t* cr) {
             line(cr, {{0.18, 0.06}, {0.82, 0.5}, {0.18, 0.94}});
         }},
        {"checkmark",
         [](cairo_t* cr) {
             line(cr, {{0.08, 0.55}, {0.36, 0.86}, {0.92, 0.12}});
         }},
        {"plus",
         [](cairo_t* cr) {
             line(cr, {{0.5, 0.1}, {0.5, 0.9}});
             line(cr, {{0.1, 0.5}, {0.9, 0.5}});
         }},
        {"xmark",
         [](cairo_t* cr) {
             line(cr, {{0.15, 0.15}, {0.85, 0.85}});
             line(cr, {{0.85, 0.15}, {0.15, 0.85}});
         }},
        {"info.circle",
         [](cairo_t* cr) {
             cairo_arc(cr, 0.5, 0.5, 0.44, 0, 2 * M_PI);
             // The ring must be stroked before the dot is added, or cairo would join the two arcs
             // with a line and fill both.
             stroke(cr);
             cairo_arc(cr, 0.5, 0.29, 0.055, 0, 2 * M_PI);
             cairo_fill(cr);
             line(cr, {{0.5, 0.43}, {0.5, 0.75}});
         }},
        {"xmark.circle.fill",
         [](cairo_t* cr) {
             cairo_arc(cr, 0.5, 0.5, 0.5, 0, 2 * M_PI);
             cairo_fill(cr);
             // From here strokes erase instead of paint, so the cross becomes a hole in the disc
             // and the background shows through. It has to follow the fill.
             cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
             line(cr, {{0.33, 0.33}, {0.67, 0.67}});
             line(cr, {{0.67, 0.33}, {0.33, 0.67}});
         }},
        {"square.and.arrow.up",
         [](cairo_t* cr) {
             // The box's top edge is left open between x 0.36 and 0.64, where the arrow's shaft
             // passes through at 0.5.
             line(cr, {{0.36, 0.4}, {0.18, 0.4}, {0.18, 0.95}, {0.82, 0.95}, {0.82, 0.4}, {0.64, 0.4}});
             line(cr, {{0.5, 0.05}, {0.5, 0.62}});
             line(cr, {{0.32, 0.22}, {0.5, 0.05}, {0.68, 0.22}});
         }},
        {"camera",
         [](cairo_t* cr) {
             CGCairoAddRoundedRect(cr, 0.05, 0.28, 0.9, 0.62, 0.1);
             stroke(cr);
             line(cr, {{0.32, 0.28}, {0.38, 0.14}, {0.62, 0.14}, {0.68, 0.28}});
             cairo_arc(cr, 0.5, 0.58, 0.17, 0, 2 * M_PI);
             stroke(cr);
         }},
        {"trash",
         [](cairo_t* cr) {
             line(cr, {{0.1, 0.2}, {0.9, 0.2}});
             line(cr, {{0.36, 0.2}, {0.38, 0.06}, {0.62, 0.06}, {0.64, 0.2}});
             line(cr, {{0.2, 0.2}, {0.25, 0.95}, {0.75, 0.95}, {0.8, 0.2}});
             line(cr, {{0.41, 0.36}, {0.42, 0.8}});
             line(cr, {{0.59, 0.36}, {0.58, 0.8}});
         }},
        {"arrow.clockwise",
         [](cairo_t* cr) {
             // With y down, growing angles run clockwise. The arc starts 0.35 radians past the top
             // and stops 0.05 short of it, leaving a gap of 0.4 radians; the arrowhead's tip at
             // (0.52, 0.17) sits by the arc's end.
             cairo_arc(cr, 0.5, 0.55, 0.38, -M_PI / 2 + 0.35, 1.5 * M_PI - 0.05);
             stroke(cr);
             line(cr, {{0.38, 0.03}, {0.52, 0.17}, {0.38, 0.31}});
         }},
        {"arrow.uturn.backward",
         [](cairo_t* cr) {
             cairo_move_to(cr, 0.1, 0.35);
             cairo_line_to(cr, 0.62, 0.35);
             // A half circle bulging right, from (0.62, 0.35) to (0.62, 0.85), so it meets both
             // straight parts exactly.
             cairo_arc(cr, 0.62, 0.6, 0.25, -M_PI / 2, M_PI / 2);
             cairo_line_to(cr, 0.35, 0.85);
             stroke(cr);
             line(cr, {{0.28, 0.15}, {0.08, 0.35}, {0.28, 0.55}});
         }},
        {"arrow.uturn.forward",
         [](cairo_t* cr) {
             cairo_move_to(cr, 0.9, 0.35);
             cairo_line_to(cr, 0.38, 0.35);
             // The negative direction makes the half circle bulge left; plain cairo_arc with the
             // same angles would bend it to the right, back over the lines.
             cairo_arc_negative(cr, 0.38, 0.6, 0.25, -M_PI / 2, M_PI / 2);
             cairo_line_to(cr, 0.65, 0.85);
             stroke(cr);
             line(cr, {{0.72, 0.15}, {0.92, 0.35}, {0.72, 0.55}});
         }},
        {"play.fill",
         [](cairo_t* cr) {
             cairo_move_to(cr, 0.18, 0.08);
             cairo_line_to(cr, 0.9, 0.5);
             cairo_line_to(cr, 0.18, 0.92);
             cairo_close_path(cr);
             cairo_fill(cr);
         }},
        {"pause.fill",
         [](cairo_t* cr) {
             CGCairoAddRoundedRect(cr, 0.18, 0.1, 0.22, 0.8, 0.05);
             CGCairoAddRoundedRect(cr, 0.6, 0.1, 0.22, 0.8, 0.05);
             cairo_fill(cr);
         }},
        {"magnifyingglass",
         [](cairo_t* cr) {
             cairo_arc(cr, 0.42, 0.42, 0.3, 0, 2 * M_PI);
             stroke(cr);
             // The lens's edge on the diagonal is at 0.42 + 0.3 × 0.707 ≈ 0.63, so the handle
             // starts just outside it and its round cap closes the gap.
             line(cr, {{0.64, 0.64}, {0.92, 0.92}});
         }},
        {"square.and.pencil",
         [](cairo_t* cr) {
             line(cr, {{0.5, 0.12}, {0.12, 0.12}, {0.12, 0.9}, {0.88, 0.9}, {0.88, 0.5}});
             line(cr, {{0.42, 0.6}, {0.46, 0.46}, {0.86, 0.06}, {0.96, 0.16}, {0.56, 0.56}, {0.42, 0.6}});
         }},
        {"bookmark",
         [](cairo_t* cr) {
             line(cr, {{0.22, 0.06}, {0.78, 0.06}, {0.78, 0.94}, {0.5, 0.7}, {0.22, 0.94}, {0.22, 0.06}});
         }},
    };
    return g;
}

}  // namespace

// Returns null for a size of zero or less, and for a name that is neither a system symbol nor in
// glyphs(). Without a colour, a system symbol comes back as it is and a drawn glyph becomes a
// template.
std::shared_ptr<UIImage> glyphImage(const std::string& name, CGFloat pointSize, UIImageSymbolWeight weight,
                                    const std::shared_ptr<UIColor>& color) {
    if (pointSize <= 0) return nullptr;
    if (auto symbol =
            UIImage::systemImageNamed(name, UIImageSymbolConfiguration::configurationWithPointSize(pointSize, weight)))
        return color ? symbol->imageWithTintColor(color) : symbol;
    auto it = glyphs().find(name);
    if (it == glyphs().end()) return nullptr;
    // Strokes thicken with the weight as a font's do.
    double lineWidth =
        pointSize / 17 *
        (1.0 + 0.22 * double(std::max(
                          1, int(weight == UIImageSymbolWeightUnspecified ? UIImageSymbolWeightRegular : weight))));
    // At 17 points the height is 19.55 rounded to 20, and a chevron is 12 wide. Whole point sizes
    // keep the image's edges even.
    double height = std::round(pointSize * 1.15);
    bool narrow = name.rfind("chevron", 0) == 0;
    CGSize size{narrow ? std::round(height * 0.6) : height, height};
    UIGraphicsBeginImageContextWithOptions(size, false, 0);
    CGContextRef ctx = UIGraphicsGetCurrentContext();
    if (cairo_t* cr = ctx ? CGContextBeginCairoDrawing(ctx) : nullptr) {
        // Strokes stay inside the box: the unit box is inset by half a line.
        double inset = lineWidth / 2;
        // At 17 points and a weight value of 1 the line is 1.22 wide, so the inset is 0.61 and the
        // unit box covers 18.78 of the 20 points. A stroke centred on the box's edge then just
        // touches the image's edge.
        cairo_translate(cr, inset, inset);
        cairo_scale(cr, size.width - 2 * inset, size.height - 2 * inset);
        // Points become pixels here, since stroke() works without the matrix: 1.22 points at scale
        // 2 give 2.44 pixels. It must be set before the glyph draws.
        gDeviceLineWidth = lineWidth * UIImage::screenScale();
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        CGColorRGBA k = CGColorGetRGBA((color ? color : UIColor::blackColor())->CGColor());
        cairo_set_source_rgba(cr, k.r, k.g, k.b, k.a);
        it->second(cr);
        CGContextEndCairoDrawing(ctx);
    }
    // The image has to be taken before the context ends, and the end must run even when nothing
    // was drawn, to balance the begin above.
    auto image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    // The glyph was drawn in black; as a template only its alpha counts and the tint supplies the
    // colour. A glyph drawn in a given colour keeps its pixels.
    if (image && !color) image = image->imageWithRenderingMode(UIImageRenderingModeAlwaysTemplate);
    return image;
}

// Some items share a drawing: reply and undo, stop and close. Items not listed give an empty name.
// A name added here also needs an entry in glyphs(), or glyphImage() returns null when no system
// symbol has it.
std::string glyphNameForSystemItem(int item) {
    switch (item) {
    case UIBarButtonSystemItemAdd: return "plus";
    case UIBarButtonSystemItemCompose: return "square.and.pencil";
    case UIBarButtonSystemItemReply: return "arrow.uturn.backward";
    case UIBarButtonSystemItemAction: return "square.and.arrow.up";
    case UIBarButtonSystemItemBookmarks: return "bookmark";
    case UIBarButtonSystemItemSearch: return "magnifyingglass";
    case UIBarButtonSystemItemRefresh: return "arrow.clockwise";
    case UIBarButtonSystemItemStop:
    case UIBarButtonSystemItemClose: return "xmark";
    case UIBarButtonSystemItemCamera: return "camera";
    case UIBarButtonSystemItemTrash: return "trash";
    case UIBarButtonSystemItemPlay: return "play.fill";
    case UIBarButtonSystemItemPause: return "pause.fill";
    case UIBarButtonSystemItemUndo: return "arrow.uturn.backward";
    case UIBarButtonSystemItemRedo: return "arrow.uturn.forward";
    default: return "";
    }
}

}  // namespace kit
