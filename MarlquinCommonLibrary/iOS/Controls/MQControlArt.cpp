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

const std::map<std::string, Art>& artTable() {
    static const std::map<std::string, Art> table = {
        // The HUD buttons' face: the buttons show it through their icon's shape,
        // so it is the icon's colour — a light, slightly shaded white.
        {"HUDToolbarToolBackground-2.png",
         {{44, 44},
          [](const CGContextRef& c, CGSize s) {
              static const CGFloat top[4] = {1, 1, 1, 1}, bottom[4] = {0.80, 0.82, 0.85, 1};
              CGContextAddRect(c, CGRectMake(0, 0, s.width, s.height));
              fillVertical(c, CGRectMake(0, 0, s.width, s.height), top, bottom);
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
              CGContextAddRect(c, CGRectMake(0, 0, s.width, s.height));
              fillVertical(c, CGRectMake(0, 0, s.width, s.height), top, bottom);
          }}},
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
