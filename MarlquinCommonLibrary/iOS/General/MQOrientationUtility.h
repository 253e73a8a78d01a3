#pragma once
// MQOrientationUtility: conversions between the four orientation vocabularies (device,
// interface, image, image-property) and a small filter of device-orientation changes.
//
// Device orientations: 0 unknown, 1 portrait, 2 upside down, 3 landscape left,
// 4 landscape right, 5 face up, 6 face down. Interface orientations: 1 to 4 as above.
// Image orientations: 0 up, 1 down, 2 left, 3 right, 4-7 their mirrored forms.
// Image-property orientations: 1-8.

#include <CoreGraphics/CGGeometry.h>

#include <cstdint>

class MQOrientationUtility {
public:
    /// Rotation for an interface orientation (1: -pi/2, 2: pi/2, 3: pi, else 0); with
    /// flip, points are mirrored vertically first.
    static CGAffineTransform transformForOrientation(int64_t orientation, bool flip);
    static int CGImagePropertyOrientationForUIImageOrientation(int64_t imageOrientation);
    static int64_t UIImageOrientationForCGImagePropertyOrientation(int propertyOrientation);
    static int CGImagePropertyOrientationForUIInterfaceOrientation(int64_t interfaceOrientation);
    static int CGImagePropertyOrientationForUIDeviceOrientation(int64_t deviceOrientation, int defaultOrientation);
    static int64_t UIInterfaceOrientationForUIDeviceOrientation(int64_t deviceOrientation);

    /// Whether a change to `orientation` (the device's current one) matters: flat
    /// orientations never do; after a flat one, only a change from the last meaningful one.
    bool deviceOrientationChangeWasMeaningful(int64_t orientation);

    int64_t lastOrientation() const { return lastOrientation_; }
    int64_t lastMeaningfulOrientation() const { return lastMeaningfulOrientation_; }

private:
    int64_t lastOrientation_ = 0;
    int64_t lastMeaningfulOrientation_ = 0;
};
