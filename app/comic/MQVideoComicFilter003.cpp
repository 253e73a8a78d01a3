/*
 * Runs the shared stages, returning nullptr if they fail, and passes the two-tone image through
 * speck removal only when noise reduction is on.
 */
#include "MQVideoComicFilter003.h"

CIImageRef MQVideoComicFilter003::outputImage() const {
    Stages st;
    if (!buildStages(st)) return nullptr;
    if (!doNoiseReduction()) return st.twoTone;
    // At the origin, as 001's.
    return removeSpecks(st.twoTone, CGRect{CGPointZero, st.input->extent().size}, speck::Removal::Binary,
                        lightMinArea(), darkMinArea());
}
