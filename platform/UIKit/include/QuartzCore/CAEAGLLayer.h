#pragma once
// The GL layer: shows the colour renderbuffer a GL view presents.

#include <QuartzCore/CATextureLayer.h>

class CAEAGLLayer : public CATextureLayer {
public:
    static std::shared_ptr<CAEAGLLayer> layer() { return std::make_shared<CAEAGLLayer>(); }
    std::shared_ptr<CALayer> clone() const override { return std::make_shared<CAEAGLLayer>(*this); }
};
