/*
 * Works out how a window's status bar should look and draws it with cairo. statusBarLook turns the
 * controller hierarchy and the composited pixels into a StatusBarLook, which carries what
 * drawStatusBar needs to paint the items; statusBarTime supplies text for the clock. Nothing is
 * kept between calls, so a caller can compare two looks to tell whether the bar changed.
 */
#include "StatusBar.h"

#include <UIKit/UIColor.h>
#include <UIKit/UIDevice.h>
#include <UIKit/UIFont.h>
#include <UIKit/UINavigationController.h>
#include <UIKit/UIWindow.h>

#include "Compositor.h"
#include "KitText.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <ctime>

namespace kit {

namespace {

// Styles that hand the bar to the presented controller. With any other, such as a page sheet, the
// presenter keeps it.
bool coversTheScreen(UIModalPresentationStyle s) {
    return s == UIModalPresentationFullScreen || s == UIModalPresentationOverFullScreen ||
           s == UIModalPresentationCurrentContext || s == UIModalPresentationOverCurrentContext ||
           s == UIModalPresentationCustom;
}

// Mean luminance (0–1) of the composited pixels under `band`.
double meanLuminance(const std::vector<uint32_t>& pixels, int width, int height, CGFloat scale, CGRect band) {
    // The band is in points and the buffer in device pixels, so the edges are scaled and then
    // clamped to the buffer. A band wholly outside it leaves the loops nothing to visit.
    int x0 = std::max(0, int(band.origin.x * scale)), x1 = std::min(width, int(CGRectGetMaxX(band) * scale));
    int y0 = std::max(0, int(band.origin.y * scale)), y1 = std::min(height, int(CGRectGetMaxY(band) * scale));
    double sum = 0;
    long n = 0;
    // Takes about one sample per point each way: at scale 3, every third pixel of every third row.
    const int step = std::max(1, int(scale));
    for (int y = y0; y < y1; y += step)
        for (int x = x0; x < x1; x += step) {
            uint32_t v = pixels[size_t(y) * size_t(width) + size_t(x)];
            // The weights add up to 1, so a white pixel adds 255 and the division by 255 · n below
            // brings the mean back to 0–1.
            sum += 0.2126 * ((v >> 16) & 0xFF) + 0.7152 * ((v >> 8) & 0xFF) + 0.0722 * (v & 0xFF);
            ++n;
        }
    // With no samples the result is 0, which the default style reads as a dark background and
    // answers with light items.
    return n ? sum / (255.0 * double(n)) : 0;
}

}  // namespace

StatusBarLook statusBarLook(UIWindow& window, const std::string& time, const std::vector<uint32_t>& pixels, int width,
                            int height, CGFloat scale) {
    StatusBarLook look;
    const CGFloat top = window.safeAreaInsets().top;
    auto root = window.rootViewController();
    if (!root || top <= 0) return look;
    // The controller that owns the screen: the root, or what it presents over the whole screen. A sheet
    // leaves the bar to the screen behind it, which then stands shrunk on black.
    UIViewController* owner = root.get();
    bool overSheet = false;
    while (auto presented = owner->presentedViewController()) {
        if (!coversTheScreen(presented->effectivePresentationStyle())) {
            overSheet = true;
            break;
        }
        owner = presented.get();
    }
    // A navigation stack lets its top screen say whether the bar shows.
    UIViewController* hiding = owner;
    if (auto* nav = dynamic_cast<UINavigationController*>(owner))
        if (nav->topViewController()) hiding = nav->topViewController();
    // Either the owner or its top screen can hide the bar, but the style below is asked of the
    // owner alone.
    if (owner->prefersStatusBarHidden() || hiding->prefersStatusBarHidden()) return look;
    look.hidden = false;
    look.time = time;
    // The items sit at the bottom of the inset: an inset of 47 gives a band from y = 23 to 47, and
    // one of 20 gives a band from 0 to 20.
    const CGFloat h = std::min(top, kStatusBarItemsHeight);
    look.band = CGRectMake(0, top - h, window.bounds().size.width, h);
    switch (owner->preferredStatusBarStyle()) {
    case UIStatusBarStyleLightContent: look.light = true; break;
    case UIStatusBarStyleDarkContent: look.light = false; break;
    default: look.light = meanLuminance(pixels, width, height, scale, look.band) < 0.5; break;
    }
    // Comes after the switch so that it overrides even an explicit dark style: dark items would
    // vanish on the black around the shrunk screen.
    if (overSheet && UIDevice::profile().idiom == UIUserInterfaceIdiomPhone) look.light = true;
    return look;
}

std::string statusBarTime() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[16];
    std::strftime(text, sizeof text, "%H:%M", &local);
    std::string s = text;
    // "09:41" becomes "9:41" and "00:05" becomes "0:05", while "13:05" stays as it is.
    if (s.size() == 5 && s[0] == '0') s.erase(0, 1);  // "9:41", as a phone writes it
    return s;
}

void drawStatusBar(cairo_t* cr, const StatusBarLook& look) {
    if (look.hidden) return;
    const CGRect b = look.band;
    const double c = look.light ? 1.0 : 0.0;
    const double midY = CGRectGetMidY(b);
    cairo_save(cr);
    // The time, in the left third.
    TextStyle style;
    style.numberOfLines = 1;
    style.alignment = NSTextAlignmentCenter;
    style.defaultFont = UIFont::systemFontOfSize(15, UIFontWeightSemibold);
    style.defaultColor = look.light ? UIColor::whiteColor() : UIColor::blackColor();
    NSAttributedString text(look.time);
    CGSize size = measureText(text, 0, style);
    const double leftWidth = b.size.width * 0.3;
    drawText(cr, text,
             CGRectMake(b.origin.x + (leftWidth - size.width) / 2, midY - size.height / 2, size.width, size.height),
             style);
    cairo_set_source_rgb(cr, c, c, c);
    // The battery, at the right: an outline, its charge and the nub.
    const double bw = 25, bh = 12, right = CGRectGetMaxX(b) - 20;
    const double bx = right - bw, by = midY - bh / 2;
    cairo_set_line_width(cr, 1);
    // The half-point inset keeps the 1-point stroke, which is centred on its path, inside the 25 ×
    // 12 box.
    addRoundedRect(cr, CGRectMake(bx + 0.5, by + 0.5, bw - 1, bh - 1), 3.5);
    cairo_save(cr);
    cairo_set_source_rgba(cr, c, c, c, 0.4);
    cairo_stroke(cr);
    cairo_restore(cr);
    // The filled part is a fixed four fifths of the inner width: (25 - 4) * 0.8 = 16.8 points.
    addRoundedRect(cr, CGRectMake(bx + 2, by + 2, (bw - 4) * 0.8, bh - 4), 1.5);
    cairo_fill(cr);
    cairo_save(cr);
    cairo_set_source_rgba(cr, c, c, c, 0.4);
    cairo_arc(cr, right + 1, midY, 2, -M_PI / 2, M_PI / 2);
    cairo_fill(cr);
    cairo_restore(cr);
    // The wireless signal: three arcs over a dot, left of the battery.
    const double wx = bx - 13, wy = midY + 4.5;
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_width(cr, 1.8);
    for (int k = 1; k <= 3; ++k) {
        cairo_new_sub_path(cr);
        // Cairo's y axis points down here, so the angles from -135° to -45° open the arc upwards.
        // The radii are 3.2, 6.4 and 9.6.
        cairo_arc(cr, wx, wy, 3.2 * k, -M_PI * 0.75, -M_PI * 0.25);
        cairo_stroke(cr);
    }
    cairo_arc(cr, wx, wy - 0.6, 1.2, 0, 2 * M_PI);
    cairo_fill(cr);
    // The cellular bars, left of that.
    const double sx = wx - 13 - 17;
    for (int k = 0; k < 4; ++k) {
        // Heights run 3.5, 5.7, 7.9 and 10.1. Subtracting each from the same baseline lines the
        // bars up at their feet.
        double barH = 3.5 + 2.2 * k;
        addRoundedRect(cr, CGRectMake(sx + k * 4.5, wy + 1 - barH, 3, barH), 1);
        cairo_fill(cr);
    }
    cairo_restore(cr);
}

}  // namespace kit
