#include "MQVideoComicFilter001.h"

CIImageRef MQVideoComicFilter001::outputImage() const {
    Stages st;
    if (!buildStages(st)) return nullptr;
    // The map follows the frame's size, so a larger frame never lands in a smaller buffer.
    const bool haveMap = comic::ensurePixelMap(pixelMapInput_, st.input->extent().size);
    if (!doNoiseReduction()) return st.twoTone;
    if (!haveMap) return nullptr;
    const CIImageRef bytes = comic::reduceDetail(*ciContext_, st.twoTone, *pixelMapInput_, nullptr,
                                                 comic::Removal::Binary, lightMinArea(), darkMinArea());
    return bytes ? copyImageRtoGB(bytes) : nullptr;
}
