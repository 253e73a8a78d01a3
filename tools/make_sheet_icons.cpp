// Draws the share and import icons of the library's sheets and the back
// chevron of their second toolbar, at 1×, 2× and 3×:
//   build/tools/make_sheet_icons MarlquinCommonLibrary/Resources
// Each icon is a rounded square in its colour with a white glyph: a system
// symbol of the view toolkit, a letter, or a shape drawn here.

#include <CoreGraphics/CGContextCairo.h>
#include <Foundation/NSData.h>
#include <UIKit/UIColor.h>
#include <UIKit/UIGraphics.h>
#include <UIKit/UIImage.h>
#include <UIKit/UIImageSymbolConfiguration.h>

#include <cairo.h>
#include <pango/pangocairo.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>

namespace {

// In points. The drawing helpers below assume this square: letter() centres with kSide, while
// camera() and gear() have the centre 30 written into their coordinates, so a new size means
// changing those too.
constexpr double kSide = 60, kRadius = 14;

// Centres white text on the tile by its measured layout box. The size is cut to a whole number for
// the font description, so 26 gives "DejaVu Sans Bold 26".
void letter(cairo_t* cr, const char* text, double size) {
    PangoLayout* layout = pango_cairo_create_layout(cr);
    std::string font = "DejaVu Sans Bold " + std::to_string(int(size));
    PangoFontDescription* desc = pango_font_description_from_string(font.c_str());
    pango_layout_set_font_description(layout, desc);
    pango_layout_set_text(layout, text, -1);
    int w = 0, h = 0;
    pango_layout_get_pixel_size(layout, &w, &h);
    cairo_set_source_rgb(cr, 1, 1, 1);
    // A Pango layout is placed by its top left corner, not its baseline. kSide is a double, so
    // halves survive: a width of 21 starts at 19.5.
    cairo_move_to(cr, (kSide - w) / 2, (kSide - h) / 2);
    pango_cairo_show_layout(cr, layout);
    // Both objects belong to this function. The layout keeps its own copy of the description, so
    // the order of release does not matter.
    pango_font_description_free(desc);
    g_object_unref(layout);
}

// Draws one of two cameras: the outlined one returns early, the solid one follows.
void camera(cairo_t* cr, bool outline) {
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_set_line_width(cr, 3.5);
    if (outline) {
        CGCairoAddRoundedRect(cr, 14, 14, 32, 32, 9);
        cairo_stroke(cr);
        cairo_arc(cr, 30, 30, 7.5, 0, 2 * M_PI);
        cairo_stroke(cr);
        cairo_arc(cr, 39.5, 20.5, 2, 0, 2 * M_PI);
        cairo_fill(cr);
        return;
    }
    CGCairoAddRoundedRect(cr, 11, 20, 38, 26, 5);
    cairo_rectangle(cr, 23, 15, 14, 7);
    cairo_fill(cr);
    // Translucent black over the white body gives a grey of 1 - 0.45 = 0.55, whatever the tile's
    // colour. The white disc of radius 5 then leaves a grey ring from 5 to 8.
    cairo_set_source_rgba(cr, 0, 0, 0, 0.45);
    cairo_arc(cr, 30, 33, 8, 0, 2 * M_PI);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_arc(cr, 30, 33, 5, 0, 2 * M_PI);
    cairo_fill(cr);
}

void gear(cairo_t* cr) {
    cairo_set_source_rgb(cr, 1, 1, 1);
    for (int i = 0; i < 8; ++i) {
        double a = i * M_PI / 4;
        // Saving and restoring keeps the turns from adding up, as each angle is measured from the
        // upright position.
        cairo_save(cr);
        cairo_translate(cr, 30, 30);
        cairo_rotate(cr, a);
        // The tooth spans 11 to 19 from the centre, so its inner 2 points disappear under the disc
        // of radius 13 and the two join without a gap.
        cairo_rectangle(cr, -3.5, -19, 7, 8);
        cairo_fill(cr);
        cairo_restore(cr);
    }
    cairo_arc(cr, 30, 30, 13, 0, 2 * M_PI);
    cairo_fill(cr);
    // Clearing removes the tile's colour along with the white, so the hub is a transparent hole.
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_arc(cr, 30, 30, 5.5, 0, 2 * M_PI);
    cairo_fill(cr);
    // The operator stays set on the context, so normal painting is restored for whatever is drawn
    // next.
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
}

// Draws the icon afresh at each scale instead of resizing one bitmap, so edges stay sharp. Either
// callback may be empty and is then skipped. The name must end in a four-character extension such
// as ".png". The first failure ends the loop, so larger scales of that icon are not written.
bool writeIcon(const std::string& folder, const std::string& name, double w, double h,
               const std::function<void(cairo_t*)>& drawShape, const std::function<void()>& drawKit = {}) {
    const char* suffixes[] = {"", "@2x", "@3x"};
    for (int scale = 1; scale <= 3; ++scale) {
        UIGraphicsBeginImageContextWithOptions(CGSizeMake(w, h), false, scale);
        auto c = UIGraphicsGetCurrentContext();
        if (drawShape) {
            cairo_t* cr = CGContextBeginCairoDrawing(c);
            drawShape(cr);
            // Cairo drawing is closed before the UIKit callback starts, which puts symbols on top
            // of the tile.
            CGContextEndCairoDrawing(c);
        }
        if (drawKit) drawKit();
        auto image = UIGraphicsGetImageFromCurrentImageContext();
        UIGraphicsEndImageContext();
        std::string stem = name.substr(0, name.size() - 4);
        std::string path = folder + "/" + stem + suffixes[scale - 1] + ".png";
        if (!image || !NSDataWriteToFile(UIImagePNGRepresentation(image), path)) {
            std::fprintf(stderr, "make_sheet_icons: cannot write %s\n", path.c_str());
            return false;
        }
    }
    return true;
}

// One row of the icon table. The tile colour's components run from 0 to 1, and a row sets either
// symbol or glyph and leaves the other null.
struct Icon {
    const char* file;
    double r, g, b;
    const char* symbol;                   // a system symbol, or
    std::function<void(cairo_t*)> glyph;  // a glyph drawn here
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_sheet_icons RESOURCES_FOLDER\n");
        return 2;
    }
    std::string folder = argv[1];
    const Icon icons[] = {
        {"ShareInstagram_iOS9.png", 0.80, 0.20, 0.55, nullptr, [](cairo_t* cr) { camera(cr, true); }},
        {"ShareThreads_iOS9.png", 0.08, 0.08, 0.08, nullptr, [](cairo_t* cr) { letter(cr, "@", 26); }},
        {"ShareMastodon_iOS9.png", 0.39, 0.39, 1.00, nullptr, [](cairo_t* cr) { letter(cr, "M", 24); }},
        {"ShareFacebook_iOS9.png", 0.09, 0.47, 0.95, nullptr, [](cairo_t* cr) { letter(cr, "f", 28); }},
        {"ShareOther_iOS9.png", 0.55, 0.56, 0.60, "ellipsis", nullptr},
        {"ImportFilmRoll_iOS9.png", 0.98, 0.62, 0.10, "photo", nullptr},
        {"ShareCopyToClipboard_iOS9.png", 0.13, 0.62, 0.62, "doc.on.doc", nullptr},
        {"ShareFile_iOS9.png", 0.35, 0.45, 0.58, "doc.fill", nullptr},
        {"ShareMail_iOS9.png", 0.16, 0.50, 0.96, "envelope.fill", nullptr},
        {"ShareMessages_iOS9.png", 0.20, 0.78, 0.35, "message", nullptr},
        {"ShareAirPrint_iOS9.png", 0.38, 0.42, 0.50, "printer", nullptr},
        {"ShareSettings_iOS9.png", 0.50, 0.50, 0.53, nullptr, gear},
        {"ImportCamera_iOS9.png", 0.25, 0.27, 0.30, nullptr, [](cairo_t* cr) { camera(cr, false); }},
        {"ImportClipboard_iOS9.png", 0.72, 0.50, 0.25, "doc.on.clipboard", nullptr},
    };
    bool ok = true;
    for (auto& icon : icons) {
        // Capturing the row by reference is enough, because writeIcon calls both lambdas before
        // the loop moves on.
        auto shape = [&icon](cairo_t* cr) {
            CGCairoAddRoundedRect(cr, 0, 0, kSide, kSide, kRadius);
            cairo_set_source_rgb(cr, icon.r, icon.g, icon.b);
            cairo_fill(cr);
            if (icon.glyph) icon.glyph(cr);
        };
        // Stays empty for rows without a symbol, and writeIcon tests for that.
        std::function<void()> symbol;
        if (icon.symbol)
            symbol = [&icon] {
                auto config = UIImageSymbolConfiguration::configurationWithPointSize(26, UIImageSymbolWeightSemibold);
                auto s = UIImage::systemImageNamed(icon.symbol, config);
                // An unknown symbol name leaves a plain coloured tile, which is still written and
                // does not count as a failure.
                if (!s) return;
                s = s->imageWithTintColor(UIColor::whiteColor());
                CGSize z = s->size();
                // Drawn at its own size, not stretched: a 30 × 24 symbol lands at (15, 18).
                s->drawInRect(CGRectMake((kSide - z.width) / 2, (kSide - z.height) / 2, z.width, z.height));
            };
        // The call comes before "&& ok" on purpose: the other way round, one failure would
        // short-circuit and skip the remaining icons.
        ok = writeIcon(folder, icon.file, kSide, kSide, shape, symbol) && ok;
    }
    // The back chevron of the second toolbar (tinted by the sheet).
    // The back button's background: the chevron at its left end, the rest clear for the title.
    ok = writeIcon(folder, "MQIconActionSheet_Button_Nav_Back-v04-style11.png", 100, 44,
                   [](cairo_t* cr) {
                       cairo_set_source_rgb(cr, 0, 0, 0);
                       cairo_set_line_width(cr, 3);
                       cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
                       cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
                       cairo_move_to(cr, 10.5, 12);
                       cairo_line_to(cr, 2.5, 22);
                       cairo_line_to(cr, 10.5, 32);
                       cairo_stroke(cr);
                   }) &&
         ok;
    return ok ? 0 : 1;
}
