/*
 * Draws named symbols as black shapes in an alpha bitmap. A table, built on first use, maps each
 * name to a design box and a drawing function. renderSymbol looks the name up, turns the
 * configuration into a stroke width and a scale, maps design units to pixels and hands a Pen to
 * the drawing function, then keeps just the alpha of the result. The shapes of a symbol share one
 * surface, so the order of drawing and erasing inside an entry decides what stays visible.
 */
#include "SymbolArtwork.h"

#include <CoreGraphics/CGContextCairo.h>

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <memory>

namespace symbols {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Drawing helpers over a Cairo context whose user space is the symbol's design
// box (y grows downward). `sw` is the stroke width of the weight, in units.
class Pen {
public:
    // The context is borrowed: its creator destroys it, and the pen must not be used after that.
    // Round caps make an open line reach half a stroke beyond its end points, which the
    // coordinates in the table have to allow for.
    Pen(cairo_t* cr, double sw) : cr_(cr), sw_(sw) {
        cairo_set_line_cap(cr_, CAIRO_LINE_CAP_ROUND);
        cairo_set_line_join(cr_, CAIRO_LINE_JOIN_ROUND);
        cairo_set_source_rgba(cr_, 0, 0, 0, 1);
    }
    using Path = std::function<void(cairo_t*)>;

    double sw() const { return sw_; }
    cairo_t* cr() const { return cr_; }

    /// The path's line at the weight's width.
    void outline(const Path& path, double widthFactor = 1) {
        // Starting from an empty path means the path function has no current point, so a bare
        // cairo_arc is not joined to an earlier shape by a line.
        cairo_new_path(cr_);
        path(cr_);
        cairo_set_line_width(cr_, sw_ * widthFactor);
        cairo_stroke(cr_);
    }
    /// The path's inside, grown by half a stroke so heavier weights look heavier.
    void solid(const Path& path) {
        cairo_new_path(cr_);
        path(cr_);
        // The fill keeps the path so that the same edge can be stroked. The stroke is centred on
        // that edge: at sw 0.1 it is 0.05 wide and adds 0.025 units outside the shape.
        cairo_fill_preserve(cr_);
        cairo_set_line_width(cr_, sw_ * 0.5);
        cairo_stroke(cr_);
    }
    /// Erases the path's inside and a margin of `gap` units plus half a stroke around it,
    /// so a shape drawn on top stands clear of what lies below.
    void clear(const Path& path, double gap) {
        // The saved state brings back the normal operator and line width afterwards; without it,
        // the next shape would erase instead of draw.
        cairo_save(cr_);
        cairo_set_operator(cr_, CAIRO_OPERATOR_CLEAR);
        cairo_new_path(cr_);
        path(cr_);
        cairo_fill_preserve(cr_);
        // Half of this width falls outside the edge. With sw 0.1 and a gap of 0.02 the stroke is
        // 0.14 wide, so it erases 0.07 units around the shape: the half stroke of a later outline,
        // 0.05, plus the gap.
        cairo_set_line_width(cr_, sw_ + 2 * gap);
        cairo_stroke(cr_);
        cairo_restore(cr_);
    }
    /// Erases along the path's line, `widthFactor` strokes wide (cuts in filled shapes).
    void cut(const Path& path, double widthFactor) {
        cairo_save(cr_);
        cairo_set_operator(cr_, CAIRO_OPERATOR_CLEAR);
        cairo_new_path(cr_);
        path(cr_);
        // Without a fill, this removes just a band centred on the line, even when the path is
        // closed.
        cairo_set_line_width(cr_, sw_ * widthFactor);
        cairo_stroke(cr_);
        cairo_restore(cr_);
    }
    /// One outline around the union of the shapes: each is stroked two strokes
    /// wide and then every inside is erased, leaving one stroke outside them.
    void unionOutline(const std::vector<Path>& shapes) {
        // All strokes must come before the first erasure. Handled shape by shape, the stroke of a
        // later shape would stay visible where it runs through the inside of an earlier one. At sw
        // 0.085 each stroke is 0.17 wide, and the outer 0.085 survives.
        for (const auto& s : shapes) outline(s, 2);
        cairo_save(cr_);
        cairo_set_operator(cr_, CAIRO_OPERATOR_CLEAR);
        for (const auto& s : shapes) {
            cairo_new_path(cr_);
            s(cr_);
            cairo_fill(cr_);
        }
        cairo_restore(cr_);
    }

private:
    cairo_t* cr_;
    double sw_;
};

// The radius is held to half the shorter side, so a large value gives a capsule instead of
// overlapping corners.
void roundRect(cairo_t* cr, double x, double y, double w, double h, double r) {
    CGCairoAddRoundedRect(cr, x, y, w, h, std::min({r, w / 2, h / 2}));
}

void polyline(cairo_t* cr, std::initializer_list<std::pair<double, double>> points, bool closed = false) {
    CGCairoAddPolyline(cr, points, closed);
}

// The new sub-path keeps cairo_arc from drawing a line from the current point to the start of the
// circle.
void circle(cairo_t* cr, double cx, double cy, double r) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, cx, cy, r, 0, 2 * kPi);
    cairo_close_path(cr);
}

// A page with its top right corner folded down by `fold`.
void page(cairo_t* cr, double x, double y, double w, double h, double fold) {
    // Just the three unfolded corners are rounded. Each cairo_arc first draws a line from the
    // current point to its own start, which supplies the right, bottom and left sides. With y
    // growing downward the angles run clockwise on screen, and the last arc ends at the starting
    // point (x + r, y).
    const double r = 0.08;
    cairo_new_sub_path(cr);
    cairo_move_to(cr, x + r, y);
    cairo_line_to(cr, x + w - fold, y);
    cairo_line_to(cr, x + w, y + fold);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, kPi / 2);
    cairo_arc(cr, x + r, y + h - r, r, kPi / 2, kPi);
    cairo_arc(cr, x + r, y + r, r, kPi, 3 * kPi / 2);
    cairo_close_path(cr);
}

// A loudspeaker: the magnet box and its cone, its left edge at x.
void speaker(cairo_t* cr, double x) {
    // The heights are fixed, so the shape suits a box one unit high: the magnet spans 0.35 to 0.65
    // and the cone opens to 0.1 to 0.9.
    polyline(cr, {{x, 0.35}, {x + 0.2, 0.35}, {x + 0.48, 0.1}, {x + 0.48, 0.9}, {x + 0.2, 0.65}, {x, 0.65}}, true);
}

// A clipboard whose board spans x … x + 0.8, its clip on top.
void clipboard(Pen& p, double x) {
    // The board's top edge at y = 0.1 runs through the clip, which spans 0 to 0.2, so that stretch
    // is erased before the clip is filled. The clip is centred: 0.22 + 0.36 / 2 is half the
    // board's 0.8.
    p.outline([x](cairo_t* cr) { roundRect(cr, x, 0.1, 0.8, 1.08, 0.12); });
    auto clip = [x](cairo_t* cr) { roundRect(cr, x + 0.22, 0, 0.36, 0.2, 0.07); };
    p.clear(clip, 0.02);
    p.solid(clip);
}

// One table entry. The drawing functions capture nothing and take their stroke width from the pen,
// so one entry serves every weight and size. Strokes may spill over the box edge into the padding
// that renderSymbol adds.
struct Symbol {
    double width, height;  // design box in units
    std::function<void(Pen&)> draw;
};

// Swapping the two x values mirrors the shape. Pointing left, the ends are at 0.48 and the tip at
// 0.08; the two add up to the box width of 0.56, so both directions sit alike in their boxes.
void chevron(Pen& p, bool left) {
    p.outline([left](cairo_t* cr) {
        double a = left ? 0.48 : 0.08, b = left ? 0.08 : 0.48;
        polyline(cr, {{a, 0.04}, {b, 0.5}, {a, 0.96}});
    });
}

// Never destroyed: a worker may still draw a symbol while the program exits.
const std::map<std::string, Symbol>& table() {
    // The initialiser of a local static runs once even if several threads arrive together, and the
    // map is handed out as const, so lookups need no lock. New symbols belong inside this lambda.
    static const auto* t = [] {
        auto* made = new std::map<std::string, Symbol>;
        auto& m = *made;
        m["ellipsis"] = {1.15, 0.24, [](Pen& p) {
                             for (double x : {0.12, 0.575, 1.03})
                                 p.solid([x](cairo_t* cr) { circle(cr, x, 0.12, 0.1); });
                         }};
        m["photo"] = {1.3, 1.0, [](Pen& p) {
                          p.outline([](cairo_t* cr) { roundRect(cr, 0, 0.02, 1.3, 0.96, 0.16); });
                          p.solid([](cairo_t* cr) { circle(cr, 0.94, 0.32, 0.1); });
                          p.solid([](cairo_t* cr) {
                              polyline(cr, {{0.16, 0.8}, {0.46, 0.46}, {0.74, 0.74}, {0.9, 0.59}, {1.14, 0.8}}, true);
                          });
                      }};
        m["doc.on.doc"] = {1.05, 1.2, [](Pen& p) {
                               p.outline([](cairo_t* cr) { roundRect(cr, 0.3, 0, 0.75, 0.92, 0.1); });
                               auto front = [](cairo_t* cr) { roundRect(cr, 0, 0.28, 0.75, 0.92, 0.1); };
                               // The margin follows the weight. At sw 0.1 this erases 0.13 units
                               // beyond the front sheet's edge; its own outline then covers 0.05,
                               // leaving a gap of 0.08 in which the back sheet is hidden.
                               p.clear(front, p.sw() * 0.8);
                               p.outline(front);
                           }};
        m["doc.fill"] = {0.82, 1.05, [](Pen& p) {
                             p.solid([](cairo_t* cr) { page(cr, 0, 0, 0.82, 1.05, 0.3); });
                             // The fold's corner is at x = 0.82 - 0.3 = 0.52, y = 0.3. The cut
                             // starts above the page and ends to its right, so it goes right
                             // through both edges.
                             p.cut([](cairo_t* cr) { polyline(cr, {{0.52, -0.05}, {0.52, 0.3}, {0.9, 0.3}}); }, 0.8);
                         }};
        m["doc.on.clipboard"] = {1.05, 1.2, [](Pen& p) {
                                     clipboard(p, 0);
                                     auto doc = [](cairo_t* cr) { roundRect(cr, 0.45, 0.5, 0.6, 0.7, 0.08); };
                                     p.clear(doc, p.sw() * 0.8);
                                     p.outline(doc);
                                 }};
        m["arrow.right.doc.on.clipboard"] = {
            1.15, 1.2, [](Pen& p) {
                // The board moves 0.35 to the right to make room for the arrow's tail, and ends at
                // 1.15, the box width.
                clipboard(p, 0.35);
                for (double y : {0.46, 0.64}) p.outline([y](cairo_t* cr) { polyline(cr, {{0.82, y}, {0.98, y}}); });
                auto arrow = [](cairo_t* cr) {
                    polyline(cr, {{0.02, 0.9}, {0.76, 0.9}});
                    polyline(cr, {{0.56, 0.7}, {0.76, 0.9}, {0.56, 1.1}});
                };
                // A channel 3.2 strokes wide is erased first; the arrow then fills one stroke of
                // it, leaving 1.1 strokes clear on either side.
                p.cut(arrow, 3.2);
                p.outline(arrow);
            }};
        m["gearshape"] = {1.1, 1.1, [](Pen& p) {
                              // Eight teeth around a ring, a hole in the middle.
                              p.outline([](cairo_t* cr) {
                                  const double cx = 0.55, cy = 0.55, outer = 0.52, inner = 0.40;
                                  cairo_new_sub_path(cr);
                                  for (int k = 0; k < 32; ++k) {
                                      const double a = k * 2 * kPi / 32 + kPi / 32;
                                      // Points go in pairs: k = 0 and 1 lie on the outer radius, 2
                                      // and 3 on the inner, and so on. Four points make one tooth
                                      // and one notch, so 32 points give eight teeth.
                                      const double r = (k / 2) % 2 == 0 ? outer : inner;
                                      const double x = cx + r * std::cos(a), y = cy + r * std::sin(a);
                                      if (k == 0)
                                          cairo_move_to(cr, x, y);
                                      else
                                          cairo_line_to(cr, x, y);
                                  }
                                  cairo_close_path(cr);
                              });
                              p.outline([](cairo_t* cr) { circle(cr, 0.55, 0.55, 0.16); });
                          }};
        m["timeline.selection"] = {1.2, 1.0, [](Pen& p) {
                                       p.outline([](cairo_t* cr) { roundRect(cr, 0.1, 0.25, 1.0, 0.5, 0.08); });
                                       for (double x : {0.1, 1.1})
                                           p.outline([x](cairo_t* cr) { polyline(cr, {{x, 0.05}, {x, 0.95}}); }, 1.6);
                                   }};
        m["checkmark.circle.fill"] = {
            1.0, 1.0, [](Pen& p) {
                p.solid([](cairo_t* cr) { circle(cr, 0.5, 0.5, 0.5); });
                // The tick is a transparent hole, so whatever lies behind the image shows through
                // it.
                p.cut([](cairo_t* cr) { polyline(cr, {{0.27, 0.52}, {0.44, 0.68}, {0.74, 0.34}}); }, 1.4);
            }};
        m["exclamationmark.triangle"] = {
            1.15, 1.0, [](Pen& p) {
                p.outline([](cairo_t* cr) { polyline(cr, {{0.575, 0.03}, {1.12, 0.97}, {0.03, 0.97}}, true); });
                p.outline([](cairo_t* cr) { polyline(cr, {{0.575, 0.36}, {0.575, 0.64}}); }, 1.1);
                p.solid([](cairo_t* cr) { circle(cr, 0.575, 0.81, 0.05); });
            }};
        m["printer"] = {
            1.3, 1.1, [](Pen& p) {
                p.outline([](cairo_t* cr) { polyline(cr, {{0.3, 0.3}, {0.3, 0.02}, {1.0, 0.02}, {1.0, 0.3}}); });
                p.outline([](cairo_t* cr) { roundRect(cr, 0, 0.3, 1.3, 0.52, 0.12); });
                auto sheet = [](cairo_t* cr) { roundRect(cr, 0.3, 0.6, 0.7, 0.48, 0.04); };
                // The printer body's lower edge, at y = 0.82, runs across the sheet and has to go
                // before the sheet is outlined. A gap of 0 still erases half a stroke around it,
                // just what the new outline covers. The text lines come last, or this would erase
                // them.
                p.clear(sheet, 0);
                p.outline(sheet);
                p.solid([](cairo_t* cr) { circle(cr, 1.1, 0.46, 0.045); });
                for (double y : {0.76, 0.92})
                    p.outline([y](cairo_t* cr) { polyline(cr, {{0.46, y}, {0.84, y}}); }, 0.8);
            }};
        m["message"] = {1.2, 1.05, [](Pen& p) {
                            // The outline lies outside the shapes: the bubble is inset by a stroke.
                            const double inset = p.sw();
                            p.unionOutline({
                                [inset](cairo_t* cr) {
                                    // The ellipse is a unit circle under a scale. Restoring the
                                    // state before the path is stroked keeps the points where they
                                    // are but returns the pen to a uniform width; stroked under
                                    // the scale, the line would vary in thickness around the
                                    // bubble.
                                    cairo_save(cr);
                                    cairo_translate(cr, 0.6, 0.44);
                                    cairo_scale(cr, 0.6 - inset, 0.44 - inset);
                                    cairo_new_sub_path(cr);
                                    cairo_arc(cr, 0, 0, 1, 0, 2 * kPi);
                                    cairo_restore(cr);
                                },
                                [](cairo_t* cr) {
                                    cairo_move_to(cr, 0.24, 0.7);
                                    cairo_curve_to(cr, 0.23, 0.85, 0.17, 0.93, 0.08, 0.98);
                                    cairo_curve_to(cr, 0.24, 0.98, 0.36, 0.93, 0.46, 0.84);
                                    cairo_close_path(cr);
                                },
                            });
                        }};
        m["envelope"] = {1.3, 0.92, [](Pen& p) {
                             p.outline([](cairo_t* cr) { roundRect(cr, 0, 0, 1.3, 0.92, 0.12); });
                             p.outline([](cairo_t* cr) { polyline(cr, {{0.1, 0.12}, {0.65, 0.54}, {1.2, 0.12}}); });
                         }};
        m["envelope.fill"] = {
            1.3, 0.92, [](Pen& p) {
                p.solid([](cairo_t* cr) { roundRect(cr, 0, 0, 1.3, 0.92, 0.12); });
                p.cut([](cairo_t* cr) { polyline(cr, {{0.04, 0.06}, {0.65, 0.54}, {1.26, 0.06}}); }, 0.9);
            }};
        m["star.fill"] = {1.12, 1.07, [](Pen& p) {
                              p.solid([](cairo_t* cr) {
                                  for (int i = 0; i < 10; ++i) {
                                      // Even points are tips, odd ones the inner corners, 36
                                      // degrees apart. Starting at -kPi / 2 puts the first tip
                                      // straight up, at (0.56, 0.04), since y grows downward.
                                      double r = i % 2 ? 0.23 : 0.56, a = -kPi / 2 + i * kPi / 5;
                                      double x = 0.56 + r * std::cos(a), y = 0.6 + r * std::sin(a);
                                      if (i == 0)
                                          cairo_move_to(cr, x, y);
                                      else
                                          cairo_line_to(cr, x, y);
                                  }
                                  cairo_close_path(cr);
                              });
                          }};
        m["link"] = {1.1, 1.1, [](Pen& p) {
                         cairo_t* cr = p.cr();
                         // The links are laid out along a horizontal axis around the origin and
                         // turned by 45 degrees as a whole. Several pen calls need this transform,
                         // so it is set on the context and must be restored at the end.
                         cairo_save(cr);
                         cairo_translate(cr, 0.55, 0.55);
                         cairo_rotate(cr, -kPi / 4);
                         auto ring = [](double cx) {
                             return [cx](cairo_t* c) { roundRect(c, cx - 0.34, -0.17, 0.68, 0.34, 0.17); };
                         };
                         p.outline(ring(-0.21));
                         // The right link passes over the left one at its lower crossing.
                         p.cut([](cairo_t* c) { polyline(c, {{-0.08, 0.17}, {0.1, 0.17}}); }, 2.6);
                         // The links span -0.55 to 0.13 and -0.13 to 0.55, so they overlap by
                         // 0.26. This one is drawn after the cut so that it stays whole there; the
                         // short line after it puts back part of the left link's lower side that
                         // the cut removed.
                         p.outline(ring(0.21));
                         p.outline([](cairo_t* c) { polyline(c, {{-0.13, 0.17}, {-0.03, 0.17}}); });
                         cairo_restore(cr);
                     }};
        m["newspaper.fill"] = {
            1.25, 1.0, [](Pen& p) {
                p.solid([](cairo_t* cr) { roundRect(cr, 0, 0, 1.25, 1.0, 0.12); });
                // Cutting along the line leaves a picture frame with its inside still filled. The
                // first two text lines start at 0.68, to the right of the frame's edge at 0.53;
                // the other two run below it.
                p.cut([](cairo_t* cr) { roundRect(cr, 0.17, 0.17, 0.36, 0.3, 0.03); }, 0.7);
                for (auto [x0, x1, y] :
                     {std::tuple{0.68, 1.08, 0.22}, {0.68, 1.08, 0.42}, {0.17, 1.08, 0.63}, {0.17, 0.8, 0.82}})
                    p.cut([=](cairo_t* cr) { polyline(cr, {{x0, y}, {x1, y}}); }, 0.7);
            }};
        m["speaker.wave.2"] = {1.15, 1.0, [](Pen& p) {
                                   p.outline([](cairo_t* cr) { speaker(cr, 0.02); });
                                   // Each pair is a radius and a half angle in radians. The arcs
                                   // share the centre (0.5, 0.5) and run from -a to a, so they
                                   // open to the right of the cone.
                                   for (auto [r, a] : {std::pair{0.3, 0.8}, {0.56, 0.85}})
                                       p.outline([=](cairo_t* cr) { cairo_arc(cr, 0.5, 0.5, r, -a, a); });
                               }};
        m["speaker.slash"] = {1.0, 1.0, [](Pen& p) {
                                  p.outline([](cairo_t* cr) { speaker(cr, 0.06); });
                                  auto slash = [](cairo_t* cr) { polyline(cr, {{0.2, 0.04}, {0.96, 0.96}}); };
                                  // Erasing 2.6 strokes and drawing one leaves 0.8 strokes clear
                                  // on either side of the slash.
                                  p.cut(slash, 2.6);
                                  p.outline(slash);
                              }};
        m["arrowtriangle.left.and.arrowtriangle.right.fill"] = {
            1.3, 0.62, [](Pen& p) {
                p.solid([](cairo_t* cr) { polyline(cr, {{0.02, 0.31}, {0.52, 0.02}, {0.52, 0.6}}, true); });
                // The mirror image of the first triangle: each x is 1.3 minus its counterpart, as
                // in 1.28 and 0.02.
                p.solid([](cairo_t* cr) { polyline(cr, {{1.28, 0.31}, {0.78, 0.02}, {0.78, 0.6}}, true); });
            }};
        m["chevron.left"] = {0.56, 1.0, [](Pen& p) { chevron(p, true); }};
        m["chevron.right"] = {0.56, 1.0, [](Pen& p) { chevron(p, false); }};
        m["xmark"] = {0.86, 0.86, [](Pen& p) {
                          p.outline([](cairo_t* cr) {
                              polyline(cr, {{0.04, 0.04}, {0.82, 0.82}});
                              polyline(cr, {{0.82, 0.04}, {0.04, 0.82}});
                          });
                      }};
        m["xmark.circle.fill"] = {1.0, 1.0, [](Pen& p) {
                                      p.solid([](cairo_t* cr) { circle(cr, 0.5, 0.5, 0.5); });
                                      p.cut(
                                          [](cairo_t* cr) {
                                              polyline(cr, {{0.33, 0.33}, {0.67, 0.67}});
                                              polyline(cr, {{0.67, 0.33}, {0.33, 0.67}});
                                          },
                                          1.1);
                                  }};
        m["plus"] = {0.9, 0.9, [](Pen& p) {
                         p.outline([](cairo_t* cr) {
                             polyline(cr, {{0.45, 0.02}, {0.45, 0.88}});
                             polyline(cr, {{0.02, 0.45}, {0.88, 0.45}});
                         });
                     }};
        m["checkmark"] = {1.0, 0.9, [](Pen& p) {
                              p.outline([](cairo_t* cr) { polyline(cr, {{0.04, 0.5}, {0.36, 0.84}, {0.96, 0.06}}); });
                          }};
        // Names that draw like another symbol.
        m["chevron.backward"] = m["chevron.left"];
        // An alias is a copy of the entry, so it must come after the symbol it copies. A misspelt
        // source name would not fail here: operator[] would insert an empty entry, and calling its
        // empty draw function throws.
        m["chevron.forward"] = m["chevron.right"];
        return made;
    }();
    return *t;
}

}  // namespace

bool hasSymbol(const std::string& name) { return table().count(name) != 0; }

std::vector<std::string> symbolNames() {
    std::vector<std::string> names;
    // The names come out sorted because std::map iterates in key order; an unordered container
    // would need a sort here.
    for (const auto& [name, symbol] : table()) names.push_back(name);
    return names;
}

CGImageRef renderSymbol(const std::string& name, const UIImageSymbolConfiguration& configuration,
                        CGFloat pixelsPerPoint) {
    auto it = table().find(name);
    // The negated comparison also turns away NaN, which a test for <= 0 would let through.
    if (it == table().end() || !(pixelsPerPoint > 0)) return nullptr;
    const Symbol& symbol = it->second;

    // Stroke width in units for each weight, ultra light to black.
    static const double strokes[] = {0.035, 0.05, 0.068, 0.085, 0.1, 0.115, 0.135, 0.16, 0.185};
    // The weights must be consecutive from ultra light, in the order of the array, and the
    // resolved weight must be one of its nine; the index is not checked.
    const double sw = strokes[configuration.resolvedWeight() - UIImageSymbolWeightUltraLight];
    const UIImageSymbolScale scale = configuration.resolvedScale();
    const double scaleFactor = scale == UIImageSymbolScaleSmall ? 0.78 : scale == UIImageSymbolScaleLarge ? 1.29 : 1.0;
    // A 20 point configuration gives 20 * 0.8 = 16 points per unit at the middle scale, about 12.5
    // at the small one and 20.6 at the large one.
    const double unit = configuration.resolvedPointSize() * 0.8 * scaleFactor;  // points per design unit
    // Room around the design box for the heaviest strokes, so that every weight
    // gives the same image size.
    const double pad = 0.125;

    const double pixelsPerUnit = unit * pixelsPerPoint;
    // The stroke width plays no part in the size. With 16 points per unit at 2 pixels per point,
    // chevron.left becomes ceil(0.81 * 32) = 26 pixels wide and 1.25 * 32 = 40 high. The heaviest
    // stroke reaches 0.0925 beyond its line, within the padding.
    const int width = std::max(1, int(std::ceil((symbol.width + 2 * pad) * pixelsPerUnit)));
    const int height = std::max(1, int(std::ceil((symbol.height + 2 * pad) * pixelsPerUnit)));
    // Oversized requests end here, before a surface is allocated, so callers must expect nullptr
    // for a known name too.
    if (width > 8192 || height > 8192) return nullptr;

    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(surface);
    // Centre the design box in the pixel grid.
    cairo_translate(cr, width / 2.0, height / 2.0);
    // Cairo applies the latest transform first: a design point is moved by half the box, scaled,
    // then moved to the middle of the image. Pixels added by rounding up are thus shared between
    // opposite sides. The scale is the same both ways, so strokes keep an even width.
    cairo_scale(cr, pixelsPerUnit, pixelsPerUnit);
    cairo_translate(cr, -symbol.width / 2, -symbol.height / 2);
    Pen pen(cr, sw);
    symbol.draw(pen);
    cairo_destroy(cr);
    // Cairo may hold drawing back; the flush completes it before the pixels are read directly.
    cairo_surface_flush(surface);

    // Black with the drawn coverage as alpha.
    std::vector<uint8_t> rgba(size_t(width) * size_t(height) * 4, 0);
    const uint8_t* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < height; ++y) {
        // Rows are found through the stride, which Cairo chooses and which may exceed width * 4;
        // the output rows are packed without gaps.
        const auto* row = reinterpret_cast<const uint32_t*>(data + size_t(y) * size_t(stride));
        // ARGB32 pixels are 32-bit values in native byte order with alpha in the top eight bits,
        // so the shift works on either byte order. The colour bytes stay at the zero they were
        // filled with, which is black.
        for (int x = 0; x < width; ++x) rgba[(size_t(y) * size_t(width) + size_t(x)) * 4 + 3] = uint8_t(row[x] >> 24);
    }
    // The pixel data belongs to the surface, so it can be released only after the copy.
    cairo_surface_destroy(surface);
    return CGImageCreateWithRGBA(size_t(width), size_t(height), rgba, false);
}

}  // namespace symbols
