/*
 * Lays the lines, cleaned when noise reduction is on, over separately thresholded blobs.
 */
#include "MQVideoComicFilter007.h"

CIImageRef MQVideoComicFilter007::outputImage() const {
    Stages st;
    if (!buildStages(st, false)) return nullptr;
    CIImageRef lines = st.lines;
    if (doNoiseReduction()) {
        lines = removeSpecks(lines, st.input->extent(), speck::Removal::ZeroCrossing, lightMinArea(), darkMinArea());
        if (!lines) return nullptr;
    }
    // Thresholded 0 and 1 become 0.65 and 1.0; a neutral line of 0.5 then adds 2 × 0.5 − 1 = 0,
    // leaving the tone unchanged.
    const CIImageRef tone = scaleRange(thresholdImage(st.blobs, threshold(), 1.0), 0.35, 0.65);
    return mergeLines(lines, tone);
}
