#pragma once
// Render passes: the colour attachments a pass draws into, what happens to
// them when the pass begins (load, clear) and ends (store), and the encoder
// that records the pass into a command buffer. The passes of this platform
// draw nothing but their load action: image views render through Core Image.

#include <Metal/MTLTexture.h>

#include <array>
#include <memory>
#include <string>

class MTLCommandBuffer;

struct MTLClearColor {
    double red = 0, green = 0, blue = 0, alpha = 1;
};
inline MTLClearColor MTLClearColorMake(double red, double green, double blue, double alpha) {
    return {red, green, blue, alpha};
}

enum MTLLoadAction : unsigned { MTLLoadActionDontCare = 0, MTLLoadActionLoad = 1, MTLLoadActionClear = 2 };
enum MTLStoreAction : unsigned { MTLStoreActionDontCare = 0, MTLStoreActionStore = 1 };

class MTLRenderPassColorAttachmentDescriptor {
public:
    MTLTextureRef texture() const { return texture_; }
    void setTexture(MTLTextureRef t) { texture_ = std::move(t); }
    MTLLoadAction loadAction() const { return loadAction_; }
    void setLoadAction(MTLLoadAction a) { loadAction_ = a; }
    MTLStoreAction storeAction() const { return storeAction_; }
    void setStoreAction(MTLStoreAction a) { storeAction_ = a; }
    MTLClearColor clearColor() const { return clearColor_; }
    void setClearColor(MTLClearColor c) { clearColor_ = c; }

private:
    MTLTextureRef texture_;
    MTLLoadAction loadAction_ = MTLLoadActionDontCare;
    MTLStoreAction storeAction_ = MTLStoreActionStore;
    MTLClearColor clearColor_{0, 0, 0, 1};
};

class MTLRenderPassDescriptor {
public:
    static std::shared_ptr<MTLRenderPassDescriptor> renderPassDescriptor() {
        return std::make_shared<MTLRenderPassDescriptor>();
    }
    static constexpr size_t maxColorAttachments = 8;
    /// Colour attachment i (0 ≤ i < 8); out of range throws.
    MTLRenderPassColorAttachmentDescriptor& colorAttachments(size_t i);
    const MTLRenderPassColorAttachmentDescriptor& colorAttachments(size_t i) const;

private:
    std::array<MTLRenderPassColorAttachmentDescriptor, maxColorAttachments> colorAttachments_;
};
using MTLRenderPassDescriptorRef = std::shared_ptr<MTLRenderPassDescriptor>;

class MTLRenderCommandEncoder {
public:
    const std::string& label() const { return label_; }
    void setLabel(const std::string& l) { label_ = l; }
    /// Ends the pass; the command buffer accepts new encoders after this.
    void endEncoding();
    bool isEnded() const { return ended_; }

    explicit MTLRenderCommandEncoder(std::weak_ptr<MTLCommandBuffer> buffer) : buffer_(std::move(buffer)) {}

private:
    std::weak_ptr<MTLCommandBuffer> buffer_;
    std::string label_;
    bool ended_ = false;
};
using MTLRenderCommandEncoderRef = std::shared_ptr<MTLRenderCommandEncoder>;
