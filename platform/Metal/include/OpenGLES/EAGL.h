#pragma once
// OpenGL ES contexts for the GL image-view path. The GL of this platform is
// the small part of OpenGL ES 2 that image views use (framebuffers,
// renderbuffers and textures as storage, clear, blending state), carried
// out on the CPU; Core Image draws into the bound framebuffer. Colour storage
// is kept with its top row first in memory, as the window shows it; GL
// coordinates count rows from the bottom.

#include <Metal/MTLTexture.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>

enum EAGLRenderingAPI {
    kEAGLRenderingAPIOpenGLES1 = 1,
    kEAGLRenderingAPIOpenGLES2 = 2,
    kEAGLRenderingAPIOpenGLES3 = 3,
};

class EAGLContext : public std::enable_shared_from_this<EAGLContext> {
public:
    /// A context for API 2 or 3; nullptr for API 1 (fixed-function GL is not
    /// offered) or an unknown API.
    static std::shared_ptr<EAGLContext> make(EAGLRenderingAPI api);
    EAGLRenderingAPI API() const { return api_; }
    /// The calling thread's current context.
    static bool setCurrentContext(const std::shared_ptr<EAGLContext>& context);
    static std::shared_ptr<EAGLContext> currentContext();

    explicit EAGLContext(EAGLRenderingAPI api) : api_(api) {}

    // ---- GL state (the gl* functions and the renderers of this platform) ----
    struct Framebuffer {
        MTLTextureRef color;  // colour attachment 0
        bool hasDepth = false;
    };
    struct State {
        uint32_t nextName = 1;
        std::map<uint32_t, Framebuffer> framebuffers;
        std::map<uint32_t, MTLTextureRef> renderbuffers;  // nullptr until storage (or depth only)
        std::map<uint32_t, MTLTextureRef> textures;
        uint32_t framebuffer = 0, renderbuffer = 0, texture = 0;
        std::array<float, 4> clearColor{0, 0, 0, 0};
        bool blend = false;
        uint32_t blendSource = 1, blendDestination = 0;  // GL_ONE, GL_ZERO
        std::array<int32_t, 4> viewport{0, 0, 0, 0};
        uint32_t error = 0;
    };
    State& state() { return state_; }
    /// The colour storage of the bound framebuffer (nullptr when none).
    MTLTextureRef boundColorTarget() const;
    /// Binds a framebuffer whose colour attachment is `target` (a view's
    /// drawable), reusing its name while the target stays the same; sets the
    /// viewport to the whole target. Returns the framebuffer's name.
    uint32_t bindDrawableFramebuffer(const MTLTextureRef& target);

private:
    EAGLRenderingAPI api_;
    State state_;
    std::map<const MTLTexture*, uint32_t> drawableNames_;
};
using EAGLContextRef = std::shared_ptr<EAGLContext>;
