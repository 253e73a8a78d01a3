#pragma once
// MQImage: the library's image class name; its named-image constructors return what
// UIImage returns. MQImageFixer: turns a captured Core Image image into export
// orientation. MQConversion: Core Image images to and from raw bitmaps, through a Core
// Image context of its own.

#include "MarlquinCommonLibrary/Cross-Platform/Graphics/Bitmaps/MarlquinImageUtilities.h"

#include <cstdint>
#include <memory>
#include <string>

class CIContext;
class CIImage;
class NSBundle;
class UIImage;

class MQImage {
public:
    MQImage() = delete;
    static std::shared_ptr<UIImage> imageNamed(const std::string& name);
    static std::shared_ptr<UIImage> imageNamed(const std::string& name, const std::shared_ptr<NSBundle>& bundle);
};

class MQImageFixer {
public:
    using CIImageRef = std::shared_ptr<const CIImage>;
    /// Rotated about the origin by the angle for the interface orientation at capture
    /// start and the camera (the extent is not moved back to the origin).
    static CIImageRef normalizeCIImageForExport(const CIImageRef& image, int64_t startOrientation, bool isFrontCamera);
    static CIImageRef normalizeCIImageForExportFromDevice(const CIImageRef& image, int64_t startDeviceOrientation,
                                                          bool isFrontCamera);
    /// The angle normalizeCIImageForExport turns by.
    static double exportRotationAngle(int64_t startOrientation, bool isFrontCamera);
};

class MQConversion {
public:
    using CIImageRef = std::shared_ptr<const CIImage>;
    static std::shared_ptr<CIContext> sharedCIContext();
    /// The image moved to the origin, rendered into a new allocation (the caller frees data).
    static MQVImageBuffer CIImageToVImage(const CIImageRef& image, int format, size_t componentByteCount);
    /// A CIImage over the buffer's bytes, not copied (freed with free() with the image
    /// when freeWhenDone).
    static CIImageRef VImageToCIImage(const MQVImageBuffer& buffer, int format, bool freeWhenDone);
};
