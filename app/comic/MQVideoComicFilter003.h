#pragma once
// Comic filter 003: comic filter 001 whose speck removal works through a
// reusable component buffer (work arrays allocated once per frame size).

#include "app/comic/MQComicParameterFilter.h"

class MQVideoComicFilter003 : public MQComicParameterFilter {
public:
    MQVideoComicFilter003() : MQComicParameterFilter("MQVideoComicFilter003") {}
    static std::shared_ptr<MQVideoComicFilter003> make() { return std::make_shared<MQVideoComicFilter003>(); }
    CIImageRef outputImage() const override;
};
