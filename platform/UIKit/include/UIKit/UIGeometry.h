/*
 * Provides the plain value types that layout code passes by value: insets, offsets and traits,
 * along with the idiom, appearance, size class and orientation enums. Inline helpers build,
 * compare and apply them, and a set of functions converts geometry to and from strings. Nothing
 * here holds shared state, so no order of calls matters.
 */
#pragma once
// Edge insets, offsets and the small value types views share.

#include <CoreGraphics/CGGeometry.h>

#include <string>

struct UIEdgeInsets {
    CGFloat top = 0, left = 0, bottom = 0, right = 0;
    // Compares exactly, with no tolerance, so insets computed by different routes can differ in
    // the last bit and count as unequal.
    bool operator==(const UIEdgeInsets& o) const {
        return top == o.top && left == o.left && bottom == o.bottom && right == o.right;
    }
    bool operator!=(const UIEdgeInsets& o) const { return !(*this == o); }
};
inline constexpr UIEdgeInsets UIEdgeInsetsZero{0, 0, 0, 0};
inline UIEdgeInsets UIEdgeInsetsMake(CGFloat top, CGFloat left, CGFloat bottom, CGFloat right) {
    return {top, left, bottom, right};
}
inline bool UIEdgeInsetsEqualToEdgeInsets(UIEdgeInsets a, UIEdgeInsets b) { return a == b; }
// Moves the origin by left and top and shrinks the size by both sides. A 375 × 812 rectangle at
// the origin with insets {47, 0, 34, 0} becomes {0, 47, 375, 731}. The size is not clamped: a
// width of 10 with 8 on each side gives -6, and negative insets enlarge the rectangle.
inline CGRect UIEdgeInsetsInsetRect(CGRect r, UIEdgeInsets i) {
    return CGRectMake(r.origin.x + i.left, r.origin.y + i.top, r.size.width - i.left - i.right,
                      r.size.height - i.top - i.bottom);
}

struct NSDirectionalEdgeInsets {
    CGFloat top = 0, leading = 0, bottom = 0, trailing = 0;
};
// The arguments run top, leading, bottom, trailing; l and r are the leading and trailing edges,
// not fixed left and right.
inline NSDirectionalEdgeInsets NSDirectionalEdgeInsetsMake(CGFloat t, CGFloat l, CGFloat b, CGFloat r) {
    return {t, l, b, r};
}

struct UIOffset {
    CGFloat horizontal = 0, vertical = 0;
};
inline UIOffset UIOffsetMake(CGFloat h, CGFloat v) { return {h, v}; }

std::string NSStringFromCGPoint(CGPoint p);
std::string NSStringFromCGSize(CGSize s);
std::string NSStringFromCGRect(CGRect r);
std::string NSStringFromCGVector(CGVector v);
std::string NSStringFromCGAffineTransform(CGAffineTransform t);
std::string NSStringFromUIEdgeInsets(UIEdgeInsets i);
CGPoint CGPointFromString(const std::string& s);
/// The rectangle of a "{{x, y}, {w, h}}" string (CGRectZero when it does not parse).
CGRect CGRectFromString(const std::string& s);

enum UIUserInterfaceIdiom {
    UIUserInterfaceIdiomUnspecified = -1,
    UIUserInterfaceIdiomPhone = 0,
    UIUserInterfaceIdiomPad = 1,
    UIUserInterfaceIdiomTV = 2,
    UIUserInterfaceIdiomCarPlay = 3,
    UIUserInterfaceIdiomMac = 5,
};

enum UIUserInterfaceStyle {
    UIUserInterfaceStyleUnspecified = 0,
    UIUserInterfaceStyleLight = 1,
    UIUserInterfaceStyleDark = 2,
};

enum UIUserInterfaceSizeClass {
    UIUserInterfaceSizeClassUnspecified = 0,
    UIUserInterfaceSizeClassCompact = 1,
    UIUserInterfaceSizeClassRegular = 2,
};

// The landscape values are swapped against UIDeviceOrientation, where left is 3 and right is 4. A
// numeric cast therefore turns device landscape left into interface landscape right.
enum UIInterfaceOrientation {
    UIInterfaceOrientationUnknown = 0,
    UIInterfaceOrientationPortrait = 1,
    UIInterfaceOrientationPortraitUpsideDown = 2,
    UIInterfaceOrientationLandscapeLeft = 4,
    UIInterfaceOrientationLandscapeRight = 3,
};

// Each single mask is 1 shifted by its UIInterfaceOrientation value, so landscape left (4) is 16.
// All is 2 + 4 + 8 + 16 = 30, and leaving out upside down (4) gives 26.
enum UIInterfaceOrientationMask : unsigned {
    UIInterfaceOrientationMaskPortrait = 1 << 1,
    UIInterfaceOrientationMaskLandscapeLeft = 1 << 4,
    UIInterfaceOrientationMaskLandscapeRight = 1 << 3,
    UIInterfaceOrientationMaskPortraitUpsideDown = 1 << 2,
    UIInterfaceOrientationMaskLandscape = (1 << 4) | (1 << 3),
    UIInterfaceOrientationMaskAll = 30,
    UIInterfaceOrientationMaskAllButUpsideDown = 26,
};

/// The traits a view or controller sees.
struct UITraitCollection {
    UIUserInterfaceStyle userInterfaceStyle = UIUserInterfaceStyleLight;
    UIUserInterfaceIdiom userInterfaceIdiom = UIUserInterfaceIdiomPhone;
    UIUserInterfaceSizeClass horizontalSizeClass = UIUserInterfaceSizeClassCompact;
    UIUserInterfaceSizeClass verticalSizeClass = UIUserInterfaceSizeClassRegular;
    CGFloat displayScale = 3;
    bool operator==(const UITraitCollection& o) const {
        return userInterfaceStyle == o.userInterfaceStyle && userInterfaceIdiom == o.userInterfaceIdiom &&
               horizontalSizeClass == o.horizontalSizeClass && verticalSizeClass == o.verticalSizeClass &&
               displayScale == o.displayScale;
    }
    bool operator!=(const UITraitCollection& o) const { return !(*this == o); }
    // Looks at the light or dark style alone, so a change of scale or size class makes != true but
    // leaves this false.
    bool hasDifferentColorAppearanceComparedToTraitCollection(const UITraitCollection& o) const {
        return userInterfaceStyle != o.userInterfaceStyle;
    }
};
