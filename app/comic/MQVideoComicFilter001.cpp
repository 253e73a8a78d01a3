#include "MQVideoComicFilter001.h"

CIImageRef MQVideoComicFilter001::outputImage() const {
    Stages st;
    if (!buildStages(st)) return nullptr;
    if (!doNoiseReduction()) return st.twoTone;
    // At the origin, with the library's binary removal.
    return removeSpecks(st.twoTone, CGRect{CGPointZero, st.input->extent().size}, speck::Removal::Binary,
                        lightMinArea(), darkMinArea(), false);
}
