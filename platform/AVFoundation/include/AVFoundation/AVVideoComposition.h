#pragma once
// A video composition: a per-frame function that turns each source picture
// (32-bit BGRA) into the picture shown. Players, image generators and
// re-encoding exports apply it; pass-through exports copy samples and cannot.
// A handler that gives pictures of another size than the source's (a crop)
// says so with its render size, which a re-encoding export writes.

#include <CoreGraphics/CGGeometry.h>
#include <CoreMedia/CMTime.h>
#include <CoreVideo/CVPixelBuffer.h>

#include <functional>
#include <memory>

class AVVideoComposition {
public:
    /// Returns the picture to show for `source` at `time`; nullptr keeps the source.
    using FrameHandler = std::function<CVPixelBufferRef(const CVPixelBufferRef& source, CMTime time)>;
    static std::shared_ptr<AVVideoComposition> videoCompositionWithFrameHandler(FrameHandler handler) {
        auto c = std::make_shared<AVVideoComposition>();
        c->handler_ = std::move(handler);
        return c;
    }
    /// The handler's picture, or the source when there is no handler or it gives nothing.
    CVPixelBufferRef apply(const CVPixelBufferRef& source, CMTime time) const {
        if (!handler_ || !source) return source;
        CVPixelBufferRef out = handler_(source, time);
        return out ? out : source;
    }
    CMTime frameDuration() const { return frameDuration_; }
    void setFrameDuration(CMTime t) { frameDuration_ = t; }
    /// The size of the handler's pictures in whole pixels; zero (the default): the source's size.
    CGSize renderSize() const { return renderSize_; }
    void setRenderSize(CGSize size) { renderSize_ = size; }

private:
    FrameHandler handler_;
    CMTime frameDuration_ = kCMTimeInvalid;
    CGSize renderSize_ = CGSizeZero;
};

using AVVideoCompositionRef = std::shared_ptr<AVVideoComposition>;
