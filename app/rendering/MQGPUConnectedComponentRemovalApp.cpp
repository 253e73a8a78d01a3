/*
 * Scales the dark and light limits, then leaves the removal itself to the framework's binary pass.
 */
#include "MQGPUConnectedComponentRemovalApp.h"

#include "MarlquinCommonLibrary/Cross-Platform/Graphics/CoreImage/MQGPUConnectedComponentRemoval.h"

namespace app {

// The cast drops the fraction: 10 gives 6.5 and so 6, and 1 gives 0.
long MQGPUConnectedComponentRemoval::scaledLimit(long limit) { return long(double(limit) * 0.65); }

CIImageRef MQGPUConnectedComponentRemoval::removeDetail(const CIImageRef& image, long darkThreshold,
                                                        long lightThreshold) {
    return ::MQGPUConnectedComponentRemoval::removeDetailBinary(image, scaledLimit(darkThreshold),
                                                                scaledLimit(lightThreshold));
}

}  // namespace app
