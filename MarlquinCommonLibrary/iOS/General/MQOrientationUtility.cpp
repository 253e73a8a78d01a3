/*
 * Translates between the numberings used for image, interface, device and image-property
 * orientations, with a fallback for values outside each table, and tells real device turns from
 * the device being laid flat and picked up again.
 */
#include "MQOrientationUtility.h"

#include <cmath>

namespace {
bool isFlat(int64_t o) { return o == 5 || o == 6; }
}  // namespace

CGAffineTransform MQOrientationUtility::transformForOrientation(int64_t orientation, bool flip) {
    double angle = 0;
    if (orientation == 1) angle = -M_PI / 2;
    if (orientation == 2) angle = M_PI / 2;
    if (orientation == 3) angle = M_PI;
    CGAffineTransform t = CGAffineTransformRotate(CGAffineTransformIdentity, angle);
    // The flip applies to a point before the rotation: with orientation 2, (0,1) becomes (0,-1),
    // then (1,0).
    if (flip) t = CGAffineTransformScale(t, 1, -1);
    return t;
}

int MQOrientationUtility::CGImagePropertyOrientationForUIImageOrientation(int64_t o) {
    static constexpr int table[8] = {1, 3, 8, 6, 2, 4, 5, 7};
    return o >= 0 && o < 8 ? table[o] : 1;
}

// Inverse of the table above: 8 gives 2, and 2 gives 8 there. Change both together.
int64_t MQOrientationUtility::UIImageOrientationForCGImagePropertyOrientation(int p) {
    static constexpr int64_t table[9] = {0, 0, 4, 1, 5, 6, 3, 7, 2};
    return p >= 1 && p <= 8 ? table[p] : 0;
}

int MQOrientationUtility::CGImagePropertyOrientationForUIInterfaceOrientation(int64_t o) {
    switch (o) {
    case 2: return 3;
    case 3: return 6;
    case 4: return 8;
    default: return 1;
    }
}

int MQOrientationUtility::CGImagePropertyOrientationForUIDeviceOrientation(int64_t o, int defaultOrientation) {
    switch (o) {
    case 1: return 1;
    case 2: return 3;
    case 3: return 8;
    case 4: return 6;
    default: return defaultOrientation;
    }
}

int64_t MQOrientationUtility::UIInterfaceOrientationForUIDeviceOrientation(int64_t o) {
    switch (o) {
    case 1: return 1;
    case 2: return 2;
    case 3: return 4;
    case 4: return 3;
    default: return 0;
    }
}

bool MQOrientationUtility::deviceOrientationChangeWasMeaningful(int64_t o) {
    bool meaningful = false;
    // Returning from flat to the same orientation does not count: 1, 5, 1 ends in false, 1, 5, 3
    // in true. Judged before the two fields are updated.
    if (!isFlat(o)) meaningful = !isFlat(lastOrientation_) || o != lastMeaningfulOrientation_;
    lastOrientation_ = o;
    if (!isFlat(o)) lastMeaningfulOrientation_ = o;
    return meaningful;
}
