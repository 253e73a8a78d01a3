// make_sharing_images: draws the sharing screen's bundled pictures (share-method
// icons, adjustment buttons, toggles, scrubber handles, the stripe pattern) as
// @3x PNGs into a folder (app/Resources). Deterministic.
//
//   build/tools/make_sharing_images app/Resources

#include <CoreGraphics/CGContext.h>
#include <CoreGraphics/CGPath.h>
#include <Foundation/NSData.h>
#include <UIKit/NSAttributedString.h>
#include <UIKit/UIColor.h>
#include <UIKit/UIFont.h>
#include <UIKit/UIGraphics.h>
#include <UIKit/UIImage.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>

namespace {

// Components run from 0 to 1, as the CoreGraphics colour calls take them, so byte values have to
// be divided by 255 first.
struct RGBA {
    double r, g, b, a;
};
// The divisor is written 255.0 because 41 / 255 would be an integer division and give 0.
const RGBA kDark{41 / 255.0, 43 / 255.0, 47 / 255.0, 1};
const RGBA kAccent{232 / 255.0, 87 / 255.0, 36 / 255.0, 1};
const RGBA kWhite{1, 1, 1, 1};

// Set by main before the first picture is drawn; draw() reads it to build each output path.
std::string folder;

// Renders one picture and writes it as a PNG. The size is in points and the bitmap has three
// pixels to the point, so 58 × 58 points become 174 × 174 pixels. The body runs once, before
// draw() returns, which is why callers can hand in lambdas that capture locals by reference. The
// result is false if encoding or writing fails.
bool draw(const std::string& name, CGSize size, const std::function<void(CGContextRef)>& body) {
    // Passing false for opaque keeps the background transparent. The scale of 3 has to agree with
    // the "@3x" in the file name below.
    UIGraphicsBeginImageContextWithOptions(size, false, 3);
    auto ctx = UIGraphicsGetCurrentContext();
    // Round caps and joins are set before the body runs, so its strokes inherit them.
    CGContextSetLineCap(ctx, kCGLineCapRound);
    CGContextSetLineJoin(ctx, kCGLineJoinRound);
    body(ctx);
    // The image has to be taken while the context is still current, that is, before the End call.
    auto image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    const NSData png = UIImagePNGRepresentation(image);
    const std::string path = folder + "/" + name + "@3x.png";
    // An empty encoding is caught before the write, so it never produces an empty file.
    if (png.empty() || !NSDataWriteToFile(png, path)) {
        std::fprintf(stderr, "could not write %s\n", path.c_str());
        return false;
    }
    return true;
}

// Paints nothing: it sets colour and width, which hold for later strokes in the same picture until
// the next call.
void stroke(CGContextRef c, RGBA k, double width) {
    CGContextSetRGBStrokeColor(c, k.r, k.g, k.b, k.a);
    CGContextSetLineWidth(c, width);
}
void fill(CGContextRef c, RGBA k) { CGContextSetRGBFillColor(c, k.r, k.g, k.b, k.a); }
// Each line is a path of its own, and stroking it empties the path again. Glyphs built from
// several calls therefore meet with overlapping round caps, not with joins, so their shared end
// points must match exactly.
void line(CGContextRef c, double x0, double y0, double x1, double y1) {
    CGContextMoveToPoint(c, x0, y0);
    CGContextAddLineToPoint(c, x1, y1);
    CGContextStrokePath(c);
}
// Draws into UIKit's current context, not the one passed in, so it works only inside a draw()
// body. The paragraph style centres the text across the box, and the measured height centres it
// vertically: text 20 high in a 46-high box at y = 6 starts at 6 + (46 - 20) / 2 = 19.
void text(CGContextRef, const std::string& s, CGRect r, double size, RGBA k, bool bold = true) {
    NSTextAttributes a;
    a.font = bold ? UIFont::boldSystemFontOfSize(size) : UIFont::systemFontOfSize(size);
    a.foregroundColor = UIColor::colorWithRed(k.r, k.g, k.b, k.a);
    auto p = NSParagraphStyle::defaultParagraphStyle();
    p->alignment = NSTextAlignmentCenter;
    a.paragraphStyle = p;
    const CGSize t = NSStringSizeWithAttributes(s, a);
    NSStringDrawInRect(s, CGRectMake(r.origin.x, r.origin.y + (r.size.height - t.height) / 2, r.size.width, t.height),
                       a);
}

// ---- share-method icons: a ring with a glyph, 58 points ----

void methodIcon(const std::string& base, const std::function<void(CGContextRef, double cx, double cy)>& glyph) {
    draw(base + " Icon M", CGSizeMake(58, 58), [&](CGContextRef c) {
        stroke(c, kDark, 1.5);
        // The ring spans 6 to 52, so its centre is (29, 29), the point handed to the glyph. Glyphs
        // place their parts relative to it and must stay within the radius of 23.
        CGContextStrokeEllipseInRect(c, CGRectMake(6, 6, 46, 46));
        glyph(c, 29, 29);
    });
}

// ---- adjustment buttons: 44 points, three looks ----

void editButton(const std::string& base, const std::function<void(CGContextRef, RGBA)>& glyph) {
    // The same glyph serves all three looks, so it must paint only in the colour it is given; a
    // fixed colour could vanish against the filled disc of the selected look.
    draw(base, CGSizeMake(44, 44), [&](CGContextRef c) { glyph(c, kDark); });
    draw(base + " Changed", CGSizeMake(44, 44), [&](CGContextRef c) { glyph(c, kAccent); });
    draw(base + " Selected", CGSizeMake(44, 44), [&](CGContextRef c) {
        fill(c, kAccent);
        // The disc goes down before the glyph, because later painting covers earlier painting.
        CGContextFillEllipseInRect(c, CGRectMake(2, 2, 40, 40));
        glyph(c, kWhite);
    });
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: make_sharing_images OUTPUT_FOLDER\n");
        return 2;
    }
    folder = argv[1];

    methodIcon("Facebook", [](CGContextRef c, double, double) { text(c, "f", CGRectMake(6, 6, 46, 46), 26, kDark); });
    methodIcon("Instagram", [](CGContextRef c, double cx, double cy) {
        stroke(c, kDark, 1.8);
        CGContextAddPath(c, CGPathCreateWithRoundedRect(CGRectMake(cx - 11, cy - 11, 22, 22), 6, 6, nullptr));
        CGContextStrokePath(c);
        CGContextStrokeEllipseInRect(c, CGRectMake(cx - 5, cy - 5, 10, 10));
        fill(c, kDark);
        // The small dot sits in the upper right of the rounded square, whose sides lie 11 from the
        // centre; y grows downwards here, so cy - 8 is near the top.
        CGContextFillEllipseInRect(c, CGRectMake(cx + 5, cy - 8, 2.4, 2.4));
    });
    methodIcon("iMessage", [](CGContextRef c, double cx, double cy) {
        stroke(c, kDark, 1.8);
        CGContextStrokeEllipseInRect(c, CGRectMake(cx - 12, cy - 9, 24, 17));
        // The tail leaves the ellipse near its lower left, comes to a point at (cx - 10, cy + 11)
        // and returns to the bottom of the ellipse at cy + 8.
        line(c, cx - 7, cy + 6, cx - 10, cy + 11);
        line(c, cx - 10, cy + 11, cx - 3, cy + 8);
    });
    methodIcon("Gif", [](CGContextRef c, double, double) { text(c, "GIF", CGRectMake(6, 6, 46, 46), 14, kDark); });
    methodIcon("Live Photos", [](CGContextRef c, double cx, double cy) {
        stroke(c, kDark, 1.5);
        CGContextStrokeEllipseInRect(c, CGRectMake(cx - 12, cy - 12, 24, 24));
        CGContextStrokeEllipseInRect(c, CGRectMake(cx - 7, cy - 7, 14, 14));
        fill(c, kDark);
        CGContextFillEllipseInRect(c, CGRectMake(cx - 3, cy - 3, 6, 6));
    });
    auto saveGlyph = [](CGContextRef c, double cx, double cy) {
        stroke(c, kDark, 1.8);
        // A downward arrow: the two barbs end where the shaft does, at cy + 4, level with the top
        // of the tray's sides.
        line(c, cx, cy - 11, cx, cy + 4);
        line(c, cx - 6, cy - 2, cx, cy + 4);
        line(c, cx + 6, cy - 2, cx, cy + 4);
        line(c, cx - 11, cy + 4, cx - 11, cy + 10);
        line(c, cx - 11, cy + 10, cx + 11, cy + 10);
        line(c, cx + 11, cy + 10, cx + 11, cy + 4);
    };
    methodIcon("Still", saveGlyph);
    methodIcon("Still Photo", [](CGContextRef c, double cx, double cy) {
        stroke(c, kDark, 1.8);
        CGContextStrokeRect(c, CGRectMake(cx - 12, cy - 9, 24, 18));
        line(c, cx - 9, cy + 6, cx - 3, cy - 1);
        line(c, cx - 3, cy - 1, cx + 2, cy + 4);
        line(c, cx + 2, cy + 4, cx + 5, cy + 1);
        line(c, cx + 5, cy + 1, cx + 9, cy + 6);
    });
    methodIcon("Video", [](CGContextRef c, double cx, double cy) {
        stroke(c, kDark, 1.8);
        CGContextAddPath(c, CGPathCreateWithRoundedRect(CGRectMake(cx - 13, cy - 8, 18, 16), 3, 3, nullptr));
        CGContextStrokePath(c);
        // The lens is left open on the side where it touches the body, whose right edge is at cx -
        // 13 + 18 = cx + 5.
        CGContextMoveToPoint(c, cx + 5, cy - 2);
        CGContextAddLineToPoint(c, cx + 12, cy - 7);
        CGContextAddLineToPoint(c, cx + 12, cy + 7);
        CGContextAddLineToPoint(c, cx + 5, cy + 2);
        CGContextStrokePath(c);
    });
    methodIcon("Other", [](CGContextRef c, double cx, double cy) {
        stroke(c, kDark, 1.8);
        line(c, cx, cy - 12, cx, cy + 3);
        line(c, cx - 5, cy - 7, cx, cy - 12);
        line(c, cx + 5, cy - 7, cx, cy - 12);
        // The box's top edge stops at cx - 5 and resumes at cx + 5, leaving a gap for the arrow's
        // shaft.
        line(c, cx - 5, cy - 3, cx - 10, cy - 3);
        line(c, cx - 10, cy - 3, cx - 10, cy + 11);
        line(c, cx - 10, cy + 11, cx + 10, cy + 11);
        line(c, cx + 10, cy + 11, cx + 10, cy - 3);
        line(c, cx + 10, cy - 3, cx + 5, cy - 3);
    });

    editButton("Edit Brightness", [](CGContextRef c, RGBA k) {
        stroke(c, k, 1.8);
        CGContextStrokeEllipseInRect(c, CGRectMake(16, 16, 12, 12));
        for (int i = 0; i < 8; ++i) {
            // Eight rays, 45 degrees apart, run from radius 9 to 13 around (22, 22), clear of the
            // circle of radius 6. For i = 0 the ray goes from (31, 22) to (35, 22).
            const double a = i * M_PI / 4;
            line(c, 22 + 9 * std::cos(a), 22 + 9 * std::sin(a), 22 + 13 * std::cos(a), 22 + 13 * std::sin(a));
        }
    });
    editButton("Edit Contrast", [](CGContextRef c, RGBA k) {
        stroke(c, k, 1.8);
        CGContextStrokeEllipseInRect(c, CGRectMake(10, 10, 24, 24));
        fill(c, k);
        CGContextMoveToPoint(c, 22, 10);
        // The arc starts at the top point just moved to, so no stray line joins them, and passes
        // through the right side to (22, 34). Closing the path adds the vertical diameter, which
        // leaves the right half filled.
        CGContextAddArc(c, 22, 22, 12, -M_PI / 2, M_PI / 2, 0);
        CGContextClosePath(c);
        CGContextFillPath(c);
    });
    editButton("Edit Shadows", [](CGContextRef c, RGBA k) {
        stroke(c, k, 1.8);
        CGContextStrokeEllipseInRect(c, CGRectMake(10, 10, 24, 24));
        stroke(c, k, 1.2);
        // The lines shade the right half and shorten towards the rim to stay inside the circle:
        // the first runs from 13 to 31 at x = 22, the last from 16.6 to 27.4 at x = 31.
        for (int i = 0; i < 4; ++i) line(c, 22 + i * 3, 13 + i * 1.2, 22 + i * 3, 31 - i * 1.2);
    });
    editButton("Edit Detail", [](CGContextRef c, RGBA k) {
        fill(c, k);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) CGContextFillEllipseInRect(c, CGRectMake(12 + x * 6, 12 + y * 6, 3, 3));
    });
    editButton("Edit Line Weight", [](CGContextRef c, RGBA k) {
        for (int i = 0; i < 3; ++i) {
            // The width changes on each pass, giving 1, 2.5 and 4 points at heights 14, 22 and 30.
            stroke(c, k, 1 + i * 1.5);
            line(c, 11, 14 + i * 8, 33, 14 + i * 8);
        }
    });

    // Shared by both audio pictures so that the speaker stays identical. It sets only the fill
    // colour; callers set their own stroke afterwards.
    auto speaker = [](CGContextRef c) {
        fill(c, kDark);
        CGContextMoveToPoint(c, 6, 13);
        CGContextAddLineToPoint(c, 11, 13);
        CGContextAddLineToPoint(c, 17, 8);
        CGContextAddLineToPoint(c, 17, 24);
        CGContextAddLineToPoint(c, 11, 19);
        CGContextAddLineToPoint(c, 6, 19);
        CGContextClosePath(c);
        CGContextFillPath(c);
    };
    draw("Audio On", CGSizeMake(32, 32), [&](CGContextRef c) {
        speaker(c);
        stroke(c, kDark, 1.6);
        CGContextAddArc(c, 17, 16, 5, -M_PI / 3, M_PI / 3, 0);
        // Stroking between the arcs empties the path; otherwise the second arc would be joined to
        // the end of the first by a straight line.
        CGContextStrokePath(c);
        CGContextAddArc(c, 17, 16, 9, -M_PI / 3, M_PI / 3, 0);
        CGContextStrokePath(c);
    });
    draw("Audio Off", CGSizeMake(32, 32), [&](CGContextRef c) {
        speaker(c);
        stroke(c, kDark, 1.6);
        line(c, 20, 12, 27, 20);
        line(c, 27, 12, 20, 20);
    });
    draw("Enhance", CGSizeMake(32, 32), [](CGContextRef c) {
        stroke(c, kDark, 1.6);
        line(c, 8, 24, 20, 12);
        for (int i = 0; i < 4; ++i) {
            const double a = i * M_PI / 2;
            // The sparkle's centre (23, 9) lies on the extension of the wand's diagonal, where x +
            // y = 32. Its rays start 2 out, leaving the middle open.
            line(c, 23 + 2 * std::cos(a), 9 + 2 * std::sin(a), 23 + 5 * std::cos(a), 9 + 5 * std::sin(a));
        }
    });
    draw("Aspect Ratio", CGSizeMake(32, 32), [](CGContextRef c) {
        stroke(c, kDark, 1.6);
        line(c, 6, 12, 6, 8);
        line(c, 6, 8, 11, 8);
        line(c, 21, 8, 26, 8);
        line(c, 26, 8, 26, 12);
        line(c, 26, 20, 26, 24);
        line(c, 26, 24, 21, 24);
        line(c, 11, 24, 6, 24);
        line(c, 6, 24, 6, 20);
    });
    draw("Trim", CGSizeMake(32, 32), [](CGContextRef c) {
        stroke(c, kDark, 1.6);
        CGContextStrokeRect(c, CGRectMake(5, 10, 22, 12));
        stroke(c, kDark, 3);
        // The thick bars run from 8 to 24 and so stick out 2 points above and below the strip,
        // which spans 10 to 22.
        line(c, 9, 8, 9, 24);
        line(c, 23, 8, 23, 24);
    });

    // Scrubber handles: 20 × 60 trimmers with a grip, a 6 × 60 playhead.
    for (const bool active : {false, true}) {
        const RGBA k = active ? kAccent : kDark;
        for (const bool left : {true, false}) {
            // Gives four names, such as "Scrubber Right Active" for the accent-coloured right
            // handle.
            draw(std::string("Scrubber ") + (left ? "Left" : "Right") + (active ? " Active" : " Normal"),
                 CGSizeMake(20, 60), [&](CGContextRef c) {
                     fill(c, k);
                     CGContextAddPath(c, CGPathCreateWithRoundedRect(CGRectMake(0, 0, 20, 60), 3, 3, nullptr));
                     CGContextFillPath(c);
                     stroke(c, kWhite, 2);
                     // The sign of dir mirrors the chevron. On the left handle it runs (12, 24),
                     // (8, 30), (12, 36) and points left; on the right handle it runs (8, 24),
                     // (12, 30), (8, 36).
                     const double x = 10, dir = left ? -1 : 1;
                     line(c, x - 2 * dir, 24, x + 2 * dir, 30);
                     line(c, x + 2 * dir, 30, x - 2 * dir, 36);
                 });
        }
    }
    draw("Scrubber Middle Normal", CGSizeMake(6, 60), [](CGContextRef c) {
        fill(c, kDark);
        CGContextAddPath(c, CGPathCreateWithRoundedRect(CGRectMake(0, 0, 6, 60), 2, 2, nullptr));
        CGContextFillPath(c);
        fill(c, kWhite);
        CGContextFillRect(c, CGRectMake(2, 3, 2, 54));
    });
    // Diagonal stripes that tile every 13 points along the bar.
    draw("indeterminateStateBarPattern", CGSizeMake(13, 6), [](CGContextRef c) {
        fill(c, RGBA{1, 1, 1, 0.0});
        stroke(c, kWhite, 3);
        // The step must equal the picture's width of 13 for the tiles to match. The part of the
        // stripe at x = 0 that is cut off at the left edge reappears at the right edge as the near
        // side of the stripe at x = 13.
        for (double x = -13; x <= 26; x += 13) line(c, x, 6, x + 6, 0);
    });
    return 0;
}
