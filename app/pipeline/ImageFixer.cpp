#include "ImageFixer.h"

#include <cmath>

int64_t ImageFixer::interfaceOrientationForDeviceOrientation(int64_t o) {
    switch (o) {
    case 1: return 1;
    case 2: return 2;
    case 3: return 4;
    case 4: return 3;
    default: return 0;
    }
}

CIImageRef ImageFixer::normalizeCIImageForExport(const CIImageRef& image, int64_t orientation, bool flip) {
    if (!image) return nullptr;
    double angle = 0;
    if (orientation == 1)
        angle = -M_PI / 2;
    else if (orientation == 2)
        angle = M_PI / 2;
    else if (orientation == 3)
        angle = M_PI;
    CGAffineTransform t = CGAffineTransformMakeRotation(angle);
    if (flip) t = CGAffineTransformConcat(CGAffineTransformMakeScale(1, -1), t);
    if (!flip && angle == 0) return image;
    return image->imageByApplyingTransform(t);
}
