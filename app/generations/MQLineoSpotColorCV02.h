#pragma once
// MQLineoSpotColorCV02: a palette of three spot colours by k-means (three
// clusters, one attempt of at most ten iterations) of a frame's Lab colours on
// a 64 × 64 copy, lightness raised to at least 127 (the middle). A table colour
// is near a palette colour within an RGB distance of 0.25. The samples are
// shuffled from the seeded random source and the clustering's own generator
// starts from all bits set on every call.

#include "MQLineoSpotColorPalette.h"

class MQLineoSpotColorCV02 : public MQLineoSpotColorPalette {
public:
    MQLineoSpotColorCV02();
    ~MQLineoSpotColorCV02() override;
    MQLineoSpotColorCV02(const MQLineoSpotColorCV02&) = delete;
    MQLineoSpotColorCV02& operator=(const MQLineoSpotColorCV02&) = delete;
    static std::shared_ptr<MQLineoSpotColorCV02> make() { return std::make_shared<MQLineoSpotColorCV02>(); }

    IplImage* processCVImage(IplImage* frame) override;

protected:
    bool isNear(double r, double g, double b, double h, double cr, double cg, double cb, double ch) const override;

private:
    IplImage *bgraSmall_ = nullptr, *bgrSmall_ = nullptr, *labSmall_ = nullptr;
};
