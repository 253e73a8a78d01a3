/*
 * Maps a device orientation to an interface orientation and turns that, with the mirror flag, into
 * one transform, which is either applied to an image or handed out by itself.
 */
#include "ImageFixer.h"

#include "MarlquinCommonLibrary/iOS/General/MQOrientationUtility.h"

int64_t ImageFixer::interfaceOrientationForDeviceOrientation(int64_t o) {
    return MQOrientationUtility::UIInterfaceOrientationForUIDeviceOrientation(o);
}

CIImageRef ImageFixer::normalizeCIImageForExport(const CIImageRef& image, int64_t orientation, bool flip) {
    if (!image) return nullptr;
    const CGAffineTransform t = MQOrientationUtility::transformForOrientation(orientation, flip);
    // An identity transform returns the caller's own image, so no further step is added to it.
    if (CGAffineTransformIsIdentity(t)) return image;  // upright already, and not mirrored
    return image->imageByApplyingTransform(t);
}

CGAffineTransform ImageFixer::exportTransformForDevice(int64_t deviceOrientation, bool flip) {
    return MQOrientationUtility::transformForOrientation(interfaceOrientationForDeviceOrientation(deviceOrientation),
                                                         flip);
}
