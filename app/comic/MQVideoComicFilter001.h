#pragma once
// Comic filter 001: two-tone comic line art, black on white. Lines and blobs
// of the value image are added and thresholded; small specks of either colour
// are then removed on the CPU. With noise reduction the output lies at the
// origin; without it, it keeps the input's extent.

#include "app/comic/MQComicParameterFilter.h"

class MQVideoComicFilter001 : public MQComicParameterFilter {
public:
    MQVideoComicFilter001() : MQComicParameterFilter("MQVideoComicFilter001") {}
    static std::shared_ptr<MQVideoComicFilter001> make() { return std::make_shared<MQVideoComicFilter001>(); }
    CIImageRef outputImage() const override;
};
