/*
 * Turns captured images upright for export and moves Core Image pictures into and out of plain
 * memory. The device variant maps its orientation to an interface orientation first, then shares
 * the angle table with the other. The bitmap conversions use malloc-family memory on both sides,
 * so a buffer made by one can be handed to the other with freeWhenDone.
 */
#include "MQImageFixer.h"

#include "MQOrientationUtility.h"
#include "MarlquinDeviceAndSystem.h"

#include <CoreImage/CIContext.h>
#include <CoreImage/CIImage.h>
#include <Foundation/NSBundle.h>
#include <UIKit/UIImage.h>

#include <cmath>
#include <cstdlib>
#include <mutex>

std::shared_ptr<UIImage> MQImage::imageNamed(const std::string& name) { return UIImage::imageNamed(name); }

std::shared_ptr<UIImage> MQImage::imageNamed(const std::string& name, const std::shared_ptr<NSBundle>& bundle) {
    return UIImage::imageNamed(name, bundle);
}

// The result also depends on the interface orientation at the time of the call. When that is 4, a
// front camera start of 1 is treated as 2 (a quarter turn of +90 degrees instead of -90), and a
// start of 2 as 1 for either camera.
double MQImageFixer::exportRotationAngle(int64_t s, bool front) {
    const MarlquinDeviceProfile profile = MarlquinDeviceProfile::current();
    const bool landscapeRight = profile.interfaceOrientation == 4;
    int64_t k = s;
    if (front && s == 1 && landscapeRight)
        k = 2;
    else if (s == 2 && landscapeRight)
        k = 1;
    switch (k) {
    case 1: return -M_PI / 2;
    case 2: return M_PI / 2;
    case 3: return front ? M_PI : 0;
    // On a pad, 4 gives the same angles as 3; elsewhere it gives the opposite half turn.
    case 4:
        if (!profile.padIdiom) return front ? 0 : M_PI;
        return front ? M_PI : 0;
    default: return 0;
    }
}

MQImageFixer::CIImageRef MQImageFixer::normalizeCIImageForExport(const CIImageRef& image, int64_t s, bool front) {
    if (!image) return nullptr;
    return image->imageByApplyingTransform(CGAffineTransformMakeRotation(exportRotationAngle(s, front)));
}

// Landscape values swap on the way: device 3 becomes interface 4. Flat or unknown becomes 0, which
// gives no turn.
MQImageFixer::CIImageRef MQImageFixer::normalizeCIImageForExportFromDevice(const CIImageRef& image, int64_t device,
                                                                           bool front) {
    return normalizeCIImageForExport(image, MQOrientationUtility::UIInterfaceOrientationForUIDeviceOrientation(device),
                                     front);
}

// Made on the first call and kept for reuse; the static's initialisation runs once even if threads
// race.
std::shared_ptr<CIContext> MQConversion::sharedCIContext() {
    // A context of its own, apart from the image utilities' one.
    static const std::shared_ptr<CIContext> context = MarlquinImageUtilities::newUnmanagedCIContext();
    return context;
}

MQVImageBuffer MQConversion::CIImageToVImage(const CIImageRef& image, int format, size_t componentByteCount) {
    MQVImageBuffer out;
    if (!image || componentByteCount == 0) return out;
    const CGRect e = image->extent();
    // Written as !(x >= 1) so that NaN is rejected too. Failures return a buffer with null data.
    if (CGRectIsInfinite(e) || CGRectIsNull(e) || !(e.size.width >= 1) || !(e.size.height >= 1)) return out;
    out.width = size_t(e.size.width);
    out.height = size_t(e.size.height);
    // componentByteCount has to cover a whole pixel, as it is multiplied by the width alone: 100
    // pixels at 4 bytes make rows of 400, without padding.
    out.rowBytes = out.width * componentByteCount;
    out.data = std::calloc(out.height, out.rowBytes);
    if (!out.data) return {};
    // Rendering starts at 0,0, but a rotated image can lie elsewhere: 100x50 turned by +90 degrees
    // spans x from -50 to 0 and is shifted by 50.
    const CIImageRef moved =
        image->imageByApplyingTransform(CGAffineTransformMakeTranslation(-e.origin.x, -e.origin.y));
    sharedCIContext()->render(moved, out.data, ptrdiff_t(out.rowBytes),
                              CGRectMake(0, 0, double(out.width), double(out.height)), CIFormat(format));
    return out;
}

MQConversion::CIImageRef MQConversion::VImageToCIImage(const MQVImageBuffer& buffer, int format, bool freeWhenDone) {
    // An empty buffer is refused before ownership is taken, so its data stays with the caller.
    if (!buffer.data || buffer.width == 0 || buffer.height == 0) return nullptr;
    std::shared_ptr<const void> owner;
    if (freeWhenDone) owner = std::shared_ptr<void>(buffer.data, [](void* p) { std::free(p); });
    return CIImage::imageWithBitmapDataNoCopy(
        buffer.data, buffer.rowBytes, CGSizeMake(double(buffer.width), double(buffer.height)), CIFormat(format), owner);
}
