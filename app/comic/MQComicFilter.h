#pragma once
// MQComicFilter: what every comic filter holds besides its own steps: the
// frame's scale, its Core Image context (no working colour space) and the
// buffers of the CPU speck pass (the pixel map the lines are rendered into and
// the component buffer over the frame's columns), with the speck pass itself.
//
// One outputImage at a time per instance: it writes filterScale and the CPU
// buffers.

#include "app/rendering/MQSpeckPass.h"

#include <CoreImage/CIContext.h>
#include <CoreImage/CIFilter.h>

#include <atomic>
#include <memory>
#include <string>

class MQComicFilter : public CIFilter {
public:
    /// The frame's scale, set by every outputImage; 0 before the first.
    double filterScale() const { return filterScale_.load(); }
    void setFilterScale(double v) { filterScale_.store(v); }
    const MarlquinPixelMapRef& pixelMapInput() const { return pixelMapInput_; }
    void setPixelMapInput(MarlquinPixelMapRef m) { pixelMapInput_ = std::move(m); }
    const MarlquinPixelMapRef& pixelMapOutput() const { return pixelMapOutput_; }
    void setPixelMapOutput(MarlquinPixelMapRef m) { pixelMapOutput_ = std::move(m); }
    const std::shared_ptr<CIContext>& ciContext() const { return ciContext_; }
    void setCiContext(std::shared_ptr<CIContext> c) { ciContext_ = std::move(c); }
    const std::shared_ptr<MQConnectedComponentBuffer>& connectedComponents() const { return connectedComponents_; }
    void setConnectedComponents(std::shared_ptr<MQConnectedComponentBuffer> b) { connectedComponents_ = std::move(b); }

protected:
    explicit MQComicFilter(std::string name);

    /// The speck pass (speck::removeSpecks) over `image` within `frame`, in this filter's
    /// pixel map and, with `withComponentBuffer`, its component buffer (without it the
    /// library's binary removal runs).
    CIImageRef removeSpecks(const CIImageRef& image, CGRect frame, speck::Removal removal, int64_t lightLimit,
                            int64_t darkLimit, bool withComponentBuffer = true,
                            const speck::PhaseMark& mark = {}) const {
        return speck::removeSpecks(*ciContext_, image, frame, pixelMapInput_,
                                   withComponentBuffer ? &connectedComponents_ : nullptr, removal, lightLimit,
                                   darkLimit, mark);
    }

    mutable std::atomic<double> filterScale_{0.0};
    mutable MarlquinPixelMapRef pixelMapInput_, pixelMapOutput_;
    std::shared_ptr<CIContext> ciContext_;
    mutable std::shared_ptr<MQConnectedComponentBuffer> connectedComponents_;
};
