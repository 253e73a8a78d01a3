// Writes MarlquinCommonUI's authored images into its Resources folder:
//   app_icon_wemble.png          the app's icon for the about screen (a line
//                                drawing of a camera on the accent colour)
//   app_icon_<name>.png          the other apps of the about screen's catalogue
//   <Name> SF Symbol.png         five monogram template icons of the social
//                                share targets
//   MQCheckHEICSupport.jpg       the small JPEG the HEIC probe encodes
// Usage: make_commonui_resources <Resources folder>

#include <CoreGraphics/CGColor.h>
#include <CoreGraphics/CGContext.h>
#include <ImageIO/CGImageDestination.h>
#include <UIKit/NSAttributedString.h>
#include <UIKit/UIColor.h>
#include <UIKit/UIFont.h>
#include <UIKit/UIGraphics.h>
#include <UIKit/UIImage.h>

#include <cmath>
#include <cstdio>
#include <string>

namespace {

// Draws a set of icons and one small test image in code and writes them into the folder given as
// the argument. Each picture function passes a drawing body to draw(), which returns a bitmap one
// pixel per unit; main then hands it to writeImage(). That function returns false for a missing
// image or destination, and otherwise reports whether finalizing succeeded, the step that
// completes the file. Its quality matters only for the JPEG, as PNG is lossless. Failures are
// collected in one flag, so a bad file does not stop the others.
bool writeImage(const UIImageRef& image, const std::string& path, const char* type, double quality = 1.0) {
    if (!image || !image->CGImage()) return false;
    auto destination = CGImageDestinationCreateWithURL(NSURL::fileURLWithPath(path), type, 1);
    if (!destination) return false;
    CGImageDestinationAddImage(destination, image->CGImage(),
                               Plist::dictionary({{kCGImageDestinationLossyCompressionQuality, quality}}));
    return CGImageDestinationFinalize(destination);
}

// Fixes the scale at 1 so that a side of 512 gives 512 by 512 pixels whatever the device profile's
// scale is. The body runs before imageWithActions returns, so callers can capture their locals by
// reference.
UIImageRef draw(CGFloat side, const std::function<void(const CGContextRef&)>& body) {
    auto format = UIGraphicsImageRendererFormat::defaultFormat();
    format->scale = 1;
    UIGraphicsImageRenderer renderer(CGSizeMake(side, side), format);
    return renderer.imageWithActions([&](UIGraphicsImageRendererContext& ctx) { body(ctx.CGContext()); });
}

// Leaves a closed path in the context for the caller to stroke or fill, replacing any path begun
// before. Each arc call draws the straight edge up to the corner and then rounds it. For the
// camera body (86, 160, 340 by 230, radius 44) the path starts at (130, 160), and the first corner
// ends at (426, 204). The radius must not exceed half the shorter side, or neighbouring corners
// overlap.
void roundedRect(const CGContextRef& c, CGRect r, CGFloat radius) {
    const CGFloat x0 = r.origin.x, y0 = r.origin.y, x1 = x0 + r.size.width, y1 = y0 + r.size.height;
    CGContextBeginPath(c);
    CGContextMoveToPoint(c, x0 + radius, y0);
    CGContextAddArcToPoint(c, x1, y0, x1, y1, radius);
    CGContextAddArcToPoint(c, x1, y1, x0, y1, radius);
    CGContextAddArcToPoint(c, x0, y1, x0, y0, radius);
    CGContextAddArcToPoint(c, x0, y0, x1, y0, radius);
    CGContextClosePath(c);
}

/// The app icon: a camera drawn in white lines over the accent colour, with a
/// few pencil strokes in the lens.
UIImageRef appIcon() {
    const CGFloat s = 512;
    return draw(s, [&](const CGContextRef& c) {
        CGContextSetRGBFillColor(c, 232 / 255.0, 87 / 255.0, 36 / 255.0, 1);
        CGContextFillRect(c, CGRectMake(0, 0, s, s));
        CGContextSetRGBStrokeColor(c, 1, 1, 1, 1);
        CGContextSetLineCap(c, kCGLineCapRound);
        CGContextSetLineJoin(c, kCGLineJoinRound);
        CGContextSetLineWidth(c, 22);
        // The body spans 86 to 426, leaving 86 on both sides of the 512 square. The smaller box
        // below is centred too and reaches 16 units into the body, and the lens circle shares the
        // body's centre at (256, 275).
        roundedRect(c, CGRectMake(86, 160, 340, 230), 44);
        CGContextStrokePath(c);
        roundedRect(c, CGRectMake(190, 118, 132, 58), 18);
        CGContextStrokePath(c);
        CGContextStrokeEllipseInRect(c, CGRectMake(186, 205, 140, 140));
        CGContextSetLineWidth(c, 10);
        // Each stroke is 22 lower and 12 shorter than the one before: from 222 to 290 at y 252,
        // then 228 to 284, then 234 to 278. The control point 16 above the ends lifts the middle
        // of the curve by 8, and all three stay inside the lens.
        for (int i = 0; i < 3; ++i) {
            const CGFloat y = 252 + i * 22;
            CGContextBeginPath(c);
            CGContextMoveToPoint(c, 222 + i * 6, y);
            CGContextAddQuadCurveToPoint(c, 256, y - 16, 290 - i * 6, y);
            CGContextStrokePath(c);
        }
        // The fill colour is still the background's, as only the stroke colour was set to white,
        // so it has to be changed before the dot is filled.
        CGContextSetRGBFillColor(c, 1, 1, 1, 1);
        CGContextFillEllipseInRect(c, CGRectMake(360, 190, 28, 28));
    });
}

/// A black monogram in a rounded square outline, used as a template image.
UIImageRef monogram(const std::string& letters) {
    const CGFloat s = 96;
    return draw(s, [&](const CGContextRef& c) {
        // No background is filled, because a template image is tinted through its alpha: only the
        // outline and letters may be opaque.
        CGContextSetRGBStrokeColor(c, 0, 0, 0, 1);
        CGContextSetLineWidth(c, 7);
        roundedRect(c, CGRectMake(8, 8, s - 16, s - 16), 24);
        CGContextStrokePath(c);
        // Two letters get a smaller font to fit inside the outline: "Ig" is drawn at 30 and "f" at
        // 44. The length is counted in bytes, which equals letters only for ASCII text.
        NSTextAttributes attributes = NSTextAttributes::with(
            UIFont::systemFontOfSize(letters.size() > 1 ? 30 : 44, UIFontWeightBold), UIColor::blackColor());
        auto paragraph = std::make_shared<NSParagraphStyle>();
        paragraph->alignment = NSTextAlignmentCenter;
        attributes.paragraphStyle = paragraph;
        const CGSize size = NSStringSizeWithAttributes(letters, attributes);
        // The paragraph style centres the text across the full width, while the rectangle centres
        // it vertically: text measured at 36 high starts at y 30 in the 96 square.
        NSStringDrawInRect(letters, CGRectMake(0, (s - size.height) / 2, s, size.height), attributes);
    });
}

/// A catalogue icon: the app's initial in white on its own colour, over a soft diagonal light.
UIImageRef catalogueIcon(const std::string& letter, CGFloat r, CGFloat g, CGFloat b) {
    const CGFloat s = 256;
    return draw(s, [&](const CGContextRef& c) {
        CGContextSetRGBFillColor(c, r, g, b, 1);
        CGContextFillRect(c, CGRectMake(0, 0, s, s));
        // A white triangle at 12 percent covers the upper left half, up to the diagonal. It
        // lightens each colour component towards 1, so 0.13 becomes about 0.23. It is drawn before
        // the letter so that the letter stays pure white.
        CGContextSetRGBFillColor(c, 1, 1, 1, 0.12);
        CGContextBeginPath(c);
        CGContextMoveToPoint(c, 0, 0);
        CGContextAddLineToPoint(c, s, 0);
        CGContextAddLineToPoint(c, 0, s);
        CGContextClosePath(c);
        CGContextFillPath(c);
        NSTextAttributes attributes =
            NSTextAttributes::with(UIFont::systemFontOfSize(150, UIFontWeightBold), UIColor::whiteColor());
        auto paragraph = std::make_shared<NSParagraphStyle>();
        paragraph->alignment = NSTextAlignmentCenter;
        attributes.paragraphStyle = paragraph;
        const CGSize size = NSStringSizeWithAttributes(letter, attributes);
        NSStringDrawInRect(letter, CGRectMake(0, (s - size.height) / 2, s, size.height), attributes);
    });
}

/// A small photograph-like gradient for the HEIC probe.
UIImageRef probeImage() {
    return draw(32, [](const CGContextRef& c) {
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) {
                // Red grows with x and green with y, and dividing by 31 makes the last column and
                // row reach exactly 1. Blue follows a sine of x + y, shifted and halved to stay
                // within 0 to 1, which gives diagonal bands. Each rectangle covers one pixel
                // because draw() uses scale 1.
                CGContextSetRGBFillColor(c, x / 31.0, y / 31.0, 0.5 + 0.5 * std::sin((x + y) * 0.3), 1);
                CGContextFillRect(c, CGRectMake(x, y, 1, 1));
            }
    });
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <MarlquinCommonUI/Resources>\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    bool ok = writeImage(appIcon(), dir + "/app_icon_wemble.png", "public.png");
    const std::pair<const char*, const char*> socials[] = {
        {"Instagram", "Ig"}, {"Twitter", "Tw"}, {"Facebook", "f"}, {"TikTok", "Tk"}, {"Mastodon", "M"}};
    // The write stands before "&& ok" so that it still runs after an earlier failure; the other
    // way round, the first false would skip the remaining files.
    for (const auto& [name, letters] : socials)
        ok = writeImage(monogram(letters), dir + "/" + name + " SF Symbol.png", "public.png") && ok;
    struct Entry {
        const char* file;
        const char* letter;
        CGFloat r, g, b;
    };
    // Colour components run from 0 to 1, and the file names carry no extension, as the loop adds
    // it. The folder itself is not created here.
    const Entry catalogue[] = {{"app_icon_inkwell", "I", 0.13, 0.20, 0.42},
                               {"app_icon_tessel", "T", 0.05, 0.55, 0.55},
                               {"app_icon_dotwork", "D", 0.45, 0.25, 0.70},
                               {"app_icon_loupe", "L", 0.20, 0.60, 0.30},
                               {"app_icon_panelist", "P", 0.90, 0.68, 0.10}};
    for (const Entry& e : catalogue)
        ok = writeImage(catalogueIcon(e.letter, e.r, e.g, e.b), dir + "/" + e.file + ".png", "public.png") && ok;
    ok = writeImage(probeImage(), dir + "/MQCheckHEICSupport.jpg", "public.jpeg", 0.9) && ok;
    if (!ok) std::fprintf(stderr, "some images could not be written\n");
    return ok ? 0 : 1;
}
