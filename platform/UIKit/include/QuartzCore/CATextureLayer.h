#pragma once
// The base of layers whose content is a texture presented to them by a
// renderer (the Metal layer's drawables, the GL layer's renderbuffer). The
// compositor paints the presented texture straight from its memory, scaled
// to the bounds by the contents gravity (resize by default); presenting and
// painting may happen on different threads. Such a layer never draws a
// backing store of its own: display() only asks its delegate.

#include <QuartzCore/CALayer.h>

#include <Metal/MTLTexture.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace kit {
class ScaledPicture;
}

class CATextureLayer : public CALayer {
public:
    CATextureLayer();
    /// Copies share the presented texture (presentation layers show it too).
    CATextureLayer(const CATextureLayer& other);

    struct Presentation;

    void display() override;
    std::shared_ptr<CALayer> clone() const override { return std::make_shared<CATextureLayer>(*this); }

    /// Shows `texture` (BGRA8Unorm) from now on; nullptr shows nothing.
    void presentTexture(MTLTextureRef texture);
    MTLTextureRef presentedTexture() const;
    /// Internal (compositor): called on the UI thread just before the layer
    /// is painted, for layers that pull their picture (a player's frame).
    virtual void updatePresentedTexture() {}
    /// Internal (compositor): calls fn with the presented texture while no
    /// renderer may reuse it; nothing when none is presented. fn may use the
    /// presentation's generation and compositor copy meanwhile.
    void withPresentedTexture(const std::function<void(const MTLTexture&, Presentation&)>& fn) const;

    /// Internal: the presented texture, shared by the layer's copies and by
    /// the drawables that present to it.
    struct Presentation {
        mutable std::mutex mutex;
        MTLTextureRef front;
        /// Grows with every presentation: the front texture's pixels are new (it may be the same texture).
        uint64_t generation = 0;
        /// The compositor's copy of the picture at the window's pixels.
        std::shared_ptr<kit::ScaledPicture> scaled;
    };
    const std::shared_ptr<Presentation>& presentation() const { return presentation_; }

    /// How many pictures were presented to texture layers in this process so far (any layer, any thread).
    static uint64_t presentationCount();
    /// Internal (layers and drawables): counts a presentation and wakes waitForPresentation.
    static void notePresentation();
    /// Waits until presentationCount() is no longer `seen` or the steady clock reaches `until`; returns
    /// whether a picture was presented.
    static bool waitForPresentation(uint64_t seen, std::chrono::steady_clock::time_point until);

private:
    std::shared_ptr<Presentation> presentation_;
};
