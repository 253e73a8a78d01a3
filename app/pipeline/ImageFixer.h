#pragma once
// ImageFixer: turns a rendered frame upright for export from the orientation
// the device had when it was taken, mirroring front-camera frames.
#include <CoreImage/CIImage.h>

#include <cstdint>

class ImageFixer {
public:
    ImageFixer() = delete;
    /// Interface orientations: 1 portrait, 2 upside down, 3 landscape left, 4 landscape right.
    /// No translation follows the rotation, so the extent may lie at negative coordinates.
    static CIImageRef normalizeCIImageForExport(const CIImageRef& image, int64_t startOrientation, bool flip);
    static CIImageRef normalizeCIImageForExportDevice(const CIImageRef& image, int64_t deviceOrientation, bool flip) {
        return normalizeCIImageForExport(image, interfaceOrientationForDeviceOrientation(deviceOrientation), flip);
    }
    static int64_t interfaceOrientationForDeviceOrientation(int64_t deviceOrientation);
    /// The transform normalizeCIImageForExportDevice applies (the identity when it applies none).
    static CGAffineTransform exportTransformForDevice(int64_t deviceOrientation, bool flip);
};
