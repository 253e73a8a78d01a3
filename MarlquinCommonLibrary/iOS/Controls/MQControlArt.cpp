#include "MQControlArt.h"

#include "MQCoreImageUtilities.h"
#include "MQImageFixer.h"

#include <CoreGraphics/CGContext.h>
#include <UIKit/UIGraphics.h>
#include <UIKit/UIImage.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <mutex>
#include <utility>

namespace {

using Painter = std::function<void(const CGContextRef&, CGSize)>;

struct Art {
    CGSize size;
    Painter paint;
};

void roundedRect(const CGContextRef& c, CGRect r, CGFloat radius) {
    CGFloat x0 = CGRectGetMinX(r), y0 = CGRectGetMinY(r), x1 = CGRectGetMaxX(r), y1 = CGRectGetMaxY(r);
    CGContextBeginPath(c);
    CGContextMoveToPoint(c, x0 + radius, y0);
    CGContextAddArcToPoint(c, x1, y0, x1, y1, radius);
    CGContextAddArcToPoint(c, x1, y1, x0, y1, radius);
    CGContextAddArcToPoint(c, x0, y1, x0, y0, radius);
    CGContextAddArcToPoint(c, x0, y0, x1, y0, radius);
    CGContextClosePath(c);
}

/// A vertical two-colour gradient over the current path (rgba top, rgba
/// bottom): one band per pixel row, drawn without antialiasing so the bands
/// do not show through one another (the clip keeps its smooth edge).
void fillVertical(const CGContextRef& c, CGRect r, const CGFloat top[4], const CGFloat bottom[4]) {
    CGContextSaveGState(c);
    CGContextClip(c);
    CGContextSetShouldAntialias(c, false);
    const int steps = std::max(2, int(std::ceil(r.size.height * UIImage::screenScale())));
    for (int i = 0; i < steps; ++i) {
        CGFloat t = (i + 0.5) / steps;
        CGContextSetRGBFillColor(c, top[0] + (bottom[0] - top[0]) * t, top[1] + (bottom[1] - top[1]) * t,
                                 top[2] + (bottom[2] - top[2]) * t, top[3] + (bottom[3] - top[3]) * t);
        CGFloat y0 = r.origin.y + r.size.height * i / steps, y1 = r.origin.y + r.size.height * (i + 1) / steps;
        CGContextFillRect(c, CGRectMake(r.origin.x, y0, r.size.width, y1 - y0));
    }
    CGContextRestoreGState(c);
}

/// The whole image in a vertical gradient.
void fillAllVertical(const CGContextRef& c, CGSize s, const CGFloat top[4], const CGFloat bottom[4]) {
    const CGRect r = CGRectMake(0, 0, s.width, s.height);
    CGContextAddRect(c, r);
    fillVertical(c, r, top, bottom);
}

/// A grid cell's tile: a rounded square inset in the 68-point cell.
void gridTile(const CGContextRef& c, CGSize s, const CGFloat top[4], const CGFloat bottom[4], const CGFloat edge[4]) {
    CGRect r = CGRectInset(CGRectMake(0, 0, s.width, s.height), 3, 3);
    roundedRect(c, r, 10);
    fillVertical(c, r, top, bottom);
    if (edge) {
        roundedRect(c, CGRectInset(r, 0.5, 0.5), 9.5);
        CGContextSetRGBStrokeColor(c, edge[0], edge[1], edge[2], edge[3]);
        CGContextSetLineWidth(c, 1);
        CGContextStrokePath(c);
    }
}

/// A disc with a one-point outline.
void outlinedDisc(const CGContextRef& c, CGRect r, const CGFloat fill[4], const CGFloat edge[4]) {
    CGContextSetRGBFillColor(c, fill[0], fill[1], fill[2], fill[3]);
    CGContextFillEllipseInRect(c, r);
    CGContextSetRGBStrokeColor(c, edge[0], edge[1], edge[2], edge[3]);
    CGContextSetLineWidth(c, 1);
    CGContextStrokeEllipseInRect(c, CGRectInset(r, 0.5, 0.5));
}

/// A header tab: rounded top corners, square bottom.
void tabPath(const CGContextRef& c, CGRect r, CGFloat radius) {
    CGFloat x0 = CGRectGetMinX(r), y0 = CGRectGetMinY(r), x1 = CGRectGetMaxX(r), y1 = CGRectGetMaxY(r);
    CGContextBeginPath(c);
    CGContextMoveToPoint(c, x0, y1);
    CGContextAddArcToPoint(c, x0, y0, x1, y0, radius);
    CGContextAddArcToPoint(c, x1, y0, x1, y1, radius);
    CGContextAddLineToPoint(c, x1, y1);
    CGContextClosePath(c);
}

const std::map<std::string, Art>& artTable() {
    static const std::map<std::string, Art> table = {
        // The HUD buttons' face: the buttons show it through their icon's shape,
        // so it is the icon's colour — a light, slightly shaded white.
        {"HUDToolbarToolBackground-2.png",
         {{44, 44},
          [](const CGContextRef& c, CGSize s) {
              static const CGFloat top[4] = {1, 1, 1, 1}, bottom[4] = {0.80, 0.82, 0.85, 1};
              fillAllVertical(c, s, top, bottom);
          }}},
        {"grid_background_unselected_dark_72.png",
         {{68, 68},
          [](const CGContextRef& c, CGSize s) {
              static const CGFloat top[4] = {0.24, 0.25, 0.27, 1}, bottom[4] = {0.16, 0.17, 0.18, 1},
                                   edge[4] = {1, 1, 1, 0.08};
              gridTile(c, s, top, bottom, edge);
          }}},
        {"grid_background_selected_dark_72.png",
         {{68, 68},
          [](const CGContextRef& c, CGSize s) {
              static const CGFloat top[4] = {0.10, 0.11, 0.12, 1}, bottom[4] = {0.05, 0.05, 0.06, 1},
                                   edge[4] = {0.35, 0.78, 0.95, 0.9};
              gridTile(c, s, top, bottom, edge);
          }}},
        {"grid_background_blank_72.png",
         {{68, 68},
          [](const CGContextRef& c, CGSize s) {
              static const CGFloat top[4] = {0.19, 0.20, 0.21, 0.55}, bottom[4] = {0.15, 0.16, 0.17, 0.55};
              gridTile(c, s, top, bottom, nullptr);
          }}},
        // The tint the selected cell shows through its item's shape.
        {"grid_background_selected_aqua_72.png",
         {{68, 68},
          [](const CGContextRef& c, CGSize s) {
              static const CGFloat top[4] = {0.45, 0.88, 1.0, 1}, bottom[4] = {0.10, 0.62, 0.86, 1};
              fillAllVertical(c, s, top, bottom);
          }}},
        // Behind a strip button that holds others: two discs peeking out
        // above the button's own image, like a small stack.
        {"Multistate Background Two 06 - Meridian.png",
         {{66, 76},
          [](const CGContextRef& c, CGSize s) {
              static const CGFloat back[4] = {0.52, 0.54, 0.58, 1}, middle[4] = {0.68, 0.70, 0.74, 1},
                                   front[4] = {0.86, 0.87, 0.89, 1}, edge[4] = {0.16, 0.17, 0.19, 0.55};
              const CGFloat d = s.width - 2;
              outlinedDisc(c, CGRectMake(1, 1, d, d), back, edge);
              outlinedDisc(c, CGRectMake(1, 5.5, d, d), middle, edge);
              outlinedDisc(c, CGRectMake(1, s.height - d - 1, d, d), front, edge);
          }}},
        // The wheel picker's header tabs. The selected one is stretched through
        // its middle column, so its rounded corners keep their shape; the
        // unselected one is stretched whole, so it has no corners to distort.
        {"New Wheel 21 TAB SELECTED.png",
         {{36, 22},
          [](const CGContextRef& c, CGSize s) {
              static const CGFloat top[4] = {0.30, 0.31, 0.34, 0.95}, bottom[4] = {0.18, 0.19, 0.21, 0.95},
                                   rim[4] = {1, 1, 1, 0.28};
              const CGRect r = CGRectMake(0, 0, s.width, s.height);
              tabPath(c, r, 7);
              fillVertical(c, r, top, bottom);
              tabPath(c, CGRectMake(0.5, 0.5, s.width - 1, s.height), 6.5);
              CGContextSetRGBStrokeColor(c, rim[0], rim[1], rim[2], rim[3]);
              CGContextSetLineWidth(c, 1);
              CGContextStrokePath(c);
          }}},
        {"New Wheel 21 TAB UNSELECTED.png",
         {{36, 22},
          [](const CGContextRef& c, CGSize s) {
              static const CGFloat top[4] = {0.30, 0.31, 0.34, 0}, bottom[4] = {0.30, 0.31, 0.34, 0.45};
              fillAllVertical(c, s, top, bottom);
              CGContextSetRGBFillColor(c, 1, 1, 1, 0.35);
              CGContextFillRect(c, CGRectMake(0, s.height - 1, s.width, 1));
          }}},
        // The wheel's "more" mark beside a row that opens further wheels.
        {"More Chevron.png",
         {{9, 15},
          [](const CGContextRef& c, CGSize s) {
              CGContextSetRGBStrokeColor(c, 0, 0, 0, 1);
              CGContextSetLineWidth(c, 2);
              CGContextSetLineCap(c, kCGLineCapRound);
              CGContextSetLineJoin(c, kCGLineJoinRound);
              CGContextBeginPath(c);
              CGContextMoveToPoint(c, 1.5, 1.5);
              CGContextAddLineToPoint(c, s.width - 1.5, s.height / 2);
              CGContextAddLineToPoint(c, 1.5, s.height - 1.5);
              CGContextStrokePath(c);
          }}},
        // Stands in for an image that is missing: nothing to see.
        {"Blank.png", {{44, 44}, [](const CGContextRef&, CGSize) {}}},
    };
    return table;
}

}  // namespace

bool MQControlArt::drawsImageNamed(const std::string& name) { return artTable().count(name) != 0; }

std::shared_ptr<UIImage> MQControlArt::imageNamed(const std::string& name) {
    if (auto file = MQImage::imageNamed(name, MQCoreImageUtilities::frameworkBundle())) return file;
    auto it = artTable().find(name);
    if (it == artTable().end()) return nullptr;
    const CGFloat scale = UIImage::screenScale();
    static std::mutex mutex;
    static std::map<std::pair<std::string, CGFloat>, std::shared_ptr<UIImage>> cache;
    std::lock_guard<std::mutex> lock(mutex);
    auto& slot = cache[{name, scale}];
    if (!slot) {
        UIGraphicsBeginImageContextWithOptions(it->second.size, false, scale);
        if (auto c = UIGraphicsGetCurrentContext()) it->second.paint(c, it->second.size);
        slot = UIGraphicsGetImageFromCurrentImageContext();
        UIGraphicsEndImageContext();
    }
    return slot;
}
