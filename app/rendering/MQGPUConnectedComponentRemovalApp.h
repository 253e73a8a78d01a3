#pragma once
// The app's component removal on Core Image: the framework's flood passes with
// the renderer's limits, which are scaled by 0.65 before use.

#include <CoreImage/CIImage.h>

namespace app {

class MQGPUConnectedComponentRemoval {
public:
    /// The limit the flood passes use for a limit in pixels: 0.65 × limit, truncated.
    static long scaledLimit(long limit);
    /// The line image with dark and light components smaller than the scaled limits
    /// turned to the other tone; nullptr for no image.
    static CIImageRef removeDetail(const CIImageRef& image, long darkThreshold, long lightThreshold);
};

}  // namespace app
