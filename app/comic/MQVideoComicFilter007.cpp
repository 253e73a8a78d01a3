#include "MQVideoComicFilter007.h"

CIImageRef MQVideoComicFilter007::outputImage() const {
    Stages st;
    if (!buildStages(st, false)) return nullptr;
    const CGRect e = st.input->extent();
    const bool haveMap = comic::ensurePixelMap(pixelMapInput_, e.size);
    CIImageRef lines = st.lines;
    if (doNoiseReduction()) {
        if (!haveMap) return nullptr;
        comic::ensureComponentBuffer(connectedComponents_, int64_t(e.size.width), int64_t(e.size.height),
                                     pixelMapInput_->width());
        const CIImageRef bytes = comic::reduceDetail(*ciContext_, lines, *pixelMapInput_, connectedComponents_.get(),
                                                     comic::Removal::ZeroCrossing, lightMinArea(), darkMinArea());
        if (!bytes) return nullptr;
        lines = copyImageRtoGB(bytes);
        if (e.origin.x != 0 || e.origin.y != 0) lines = comic::translate(lines, e.origin.x, e.origin.y);
    }
    const CIImageRef tone = scaleRange(thresholdImage(st.blobs, threshold(), 1.0), 0.35, 0.65);
    return mergeLines(lines, tone);
}
