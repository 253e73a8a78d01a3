#pragma once
// MQLineoSpotColorCV01: a palette of three spot colours from a histogram of a
// frame's bright, saturated hues (36 hue bins × 5 saturation bins over
// saturation 128 … 254 and value 64 … 254 on OpenCV's 8-bit HSV scale, the
// frame squeezed to 256 × 256). A table colour is near a palette colour within
// an RGB distance of 0.35 and a hue distance (around the circle) of 20°.

#include "MQLineoSpotColorPalette.h"

struct CvHistogram;

class MQLineoSpotColorCV01 : public MQLineoSpotColorPalette {
public:
    MQLineoSpotColorCV01();
    ~MQLineoSpotColorCV01() override;
    MQLineoSpotColorCV01(const MQLineoSpotColorCV01&) = delete;
    MQLineoSpotColorCV01& operator=(const MQLineoSpotColorCV01&) = delete;
    static std::shared_ptr<MQLineoSpotColorCV01> make() { return std::make_shared<MQLineoSpotColorCV01>(); }

    IplImage* processCVImage(IplImage* frame) override;

    int hBins() const { return hBins_; }
    int sBins() const { return sBins_; }
    int vBins() const { return vBins_; }

protected:
    bool isNear(double r, double g, double b, double h, double cr, double cg, double cb, double ch) const override;

private:
    IplImage *bgraSmall_ = nullptr, *bgrSmall_ = nullptr, *hsvSmall_ = nullptr, *hSmall_ = nullptr, *sSmall_ = nullptr,
             *vSmall_ = nullptr, *bgr_ = nullptr;
    CvHistogram* hist_ = nullptr;
    int hBins_ = 36, sBins_ = 5, vBins_ = 1;
};
