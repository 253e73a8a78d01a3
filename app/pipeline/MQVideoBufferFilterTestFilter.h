#pragma once
// A recording wrapper for trying the frame ring with a visible effect: every
// frame is toned with a stock Core Image filter before the base class offers
// it to the rings.
#include "MQVideoAbstractFilterWrapper.h"

class MQVideoBufferFilterTestFilter : public MQVideoBufferFilter {
public:
    using MQVideoBufferFilter::MQVideoBufferFilter;
    /// The image toned by "CIPhotoEffectTonal", then handed to the base class.
    CIImageRef processCIImage(const CIImageRef& image) override;
};
