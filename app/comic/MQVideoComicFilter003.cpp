#include "MQVideoComicFilter003.h"

CIImageRef MQVideoComicFilter003::outputImage() const {
    Stages st;
    if (!buildStages(st)) return nullptr;
    const CGSize size = st.input->extent().size;
    const bool haveMap = comic::ensurePixelMap(pixelMapInput_, size);
    if (!doNoiseReduction()) return st.twoTone;
    if (!haveMap) return nullptr;
    comic::ensureComponentBuffer(connectedComponents_, int64_t(size.width), int64_t(size.height),
                                 pixelMapInput_->width());
    const CIImageRef bytes = comic::reduceDetail(*ciContext_, st.twoTone, *pixelMapInput_, connectedComponents_.get(),
                                                 comic::Removal::Binary, lightMinArea(), darkMinArea());
    return bytes ? copyImageRtoGB(bytes) : nullptr;
}
