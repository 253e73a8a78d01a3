// Draws the camera screen's icons (white line art on transparent, at 3×) into
// the app's resources: the flip arrows, the border and stabilisation options,
// the menu marker, the about button and the styles-manager cell's gear.
//   make_shell_icons OUTPUT_FOLDER
#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>

namespace {

// Pixels per point. The "@3x" in the file name is written out separately, so the two must change
// together.
constexpr double kScale = 3;

// Draws one icon on a fresh transparent surface and saves it. Width and height are in points, so
// 30 × 30 gives 90 × 90 pixels. The context lasts for one icon, so colours or widths a callback
// changes do not carry over to the next.
void write(const std::string& folder, const std::string& name, double w, double h,
           const std::function<void(cairo_t*)>& draw) {
    cairo_surface_t* surface =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(std::lround(w * kScale)), int(std::lround(h * kScale)));
    cairo_t* cr = cairo_create(surface);
    // Scaling first lets callbacks work in points; it enlarges line widths too, so 1.6 becomes 4.8
    // pixels.
    cairo_scale(cr, kScale, kScale);
    cairo_set_source_rgba(cr, 1, 1, 1, 1);
    cairo_set_line_width(cr, 1.6);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    draw(cr);
    // The surface has its own reference and outlives the context, so it can still be written out
    // below.
    cairo_destroy(cr);
    const std::string path = folder + "/" + name + "@3x.png";
    if (cairo_surface_write_to_png(surface, path.c_str()) != CAIRO_STATUS_SUCCESS)
        std::fprintf(stderr, "could not write %s\n", path.c_str());
    cairo_surface_destroy(surface);
}

void arrowHead(cairo_t* cr, double x, double y, double angle) {
    const double len = 4.5;
    cairo_move_to(cr, x + len * std::cos(angle + 2.6), y + len * std::sin(angle + 2.6));
    cairo_line_to(cr, x, y);
    cairo_line_to(cr, x + len * std::cos(angle - 2.6), y + len * std::sin(angle - 2.6));
    cairo_stroke(cr);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: make_shell_icons OUTPUT_FOLDER\n");
        return 2;
    }
    const std::string out = argv[1];

    // Two half circles chasing each other.
    write(out, "Flip Arrows Icon", 30, 30, [](cairo_t* cr) {
        const double c = 15, r = 10;
        // Angles grow clockwise on screen because y points down, so this is the upper arc, from
        // 198 to 342 degrees. The gaps of 36 degrees between the arcs leave room for the heads.
        cairo_arc(cr, c, c, r, M_PI * 1.1, M_PI * 1.9);
        cairo_stroke(cr);
        // The head sits at the arc's end point; adding a quarter turn to the end angle gives the
        // direction of travel there.
        arrowHead(cr, c + r * std::cos(M_PI * 1.9), c + r * std::sin(M_PI * 1.9), M_PI * 1.9 + M_PI / 2);
        cairo_arc(cr, c, c, r, M_PI * 0.1, M_PI * 0.9);
        cairo_stroke(cr);
        arrowHead(cr, c + r * std::cos(M_PI * 0.9), c + r * std::sin(M_PI * 0.9), M_PI * 0.9 + M_PI / 2);
    });
    // A frame inside a frame.
    write(out, "Border Icon", 26, 22, [](cairo_t* cr) {
        cairo_rectangle(cr, 2, 2, 22, 18);
        cairo_stroke(cr);
        cairo_rectangle(cr, 7, 6.5, 12, 9);
        cairo_fill(cr);
    });
    // A hand-held camera outline with motion marks (on) or without (off).
    auto stabilizer = [](bool on) {
        // The flag is copied into the returned function, which runs after this call has ended; a
        // reference would dangle.
        return [on](cairo_t* cr) {
            cairo_rectangle(cr, 6, 6, 14, 11);
            cairo_stroke(cr);
            cairo_arc(cr, 13, 11.5, 3, 0, 2 * M_PI);
            cairo_stroke(cr);
            if (on) {
                for (double x : {2.0, 24.0}) {
                    // Each move starts a new subpath, so one stroke draws both marks without a
                    // line between them. They stand 4 points clear of the body, which spans 6 to
                    // 20.
                    cairo_move_to(cr, x, 7);
                    cairo_line_to(cr, x, 16);
                }
                cairo_stroke(cr);
            } else {
                cairo_move_to(cr, 3, 20);
                cairo_line_to(cr, 23, 3);
                cairo_stroke(cr);
            }
        };
    };
    write(out, "Stabilization Icon On", 26, 22, stabilizer(true));
    write(out, "Stabilization Icon Off", 26, 22, stabilizer(false));
    // The marker under the active menu title.
    write(out, "Menu Triangle", 10, 6, [](cairo_t* cr) {
        cairo_set_source_rgba(cr, 232 / 255.0, 87 / 255.0, 36 / 255.0, 1);
        cairo_move_to(cr, 0, 6);
        cairo_line_to(cr, 5, 0);
        cairo_line_to(cr, 10, 6);
        cairo_close_path(cr);
        cairo_fill(cr);
    });
    // An "i" in a circle.
    write(out, "About Icon", 24, 24, [](cairo_t* cr) {
        cairo_arc(cr, 12, 12, 10, 0, 2 * M_PI);
        cairo_stroke(cr);
        cairo_arc(cr, 12, 7.5, 1.3, 0, 2 * M_PI);
        cairo_fill(cr);
        cairo_move_to(cr, 12, 11);
        cairo_line_to(cr, 12, 17.5);
        cairo_stroke(cr);
    });
    // A gear, in the accent colour, for the strip's last cell.
    write(out, "Styles Settings Icon", 30, 30, [](cairo_t* cr) {
        cairo_set_source_rgba(cr, 232 / 255.0, 87 / 255.0, 36 / 255.0, 1);
        const double c = 15;
        for (int i = 0; i < 8; ++i) {
            const double a = i * M_PI / 4;
            // The teeth gather in one path and are stroked together after the loop. For i = 0 the
            // tooth runs from (22.5, 15) to (26, 15).
            cairo_move_to(cr, c + 7.5 * std::cos(a), c + 7.5 * std::sin(a));
            cairo_line_to(cr, c + 11 * std::cos(a), c + 11 * std::sin(a));
        }
        // Cairo reads the width when it strokes, so setting it after building the path still
        // thickens the teeth.
        cairo_set_line_width(cr, 3);
        cairo_stroke(cr);
        cairo_set_line_width(cr, 1.8);
        // Drawn after the teeth at the radius where they begin, so the ring covers the line of
        // their inner ends.
        cairo_arc(cr, c, c, 7.5, 0, 2 * M_PI);
        cairo_stroke(cr);
        cairo_arc(cr, c, c, 3, 0, 2 * M_PI);
        cairo_stroke(cr);
    });
    return 0;
}
