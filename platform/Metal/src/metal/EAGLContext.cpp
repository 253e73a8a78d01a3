#include <OpenGLES/EAGL.h>

namespace {
thread_local std::shared_ptr<EAGLContext> tCurrent;
}

std::shared_ptr<EAGLContext> EAGLContext::make(EAGLRenderingAPI api) {
    if (api != kEAGLRenderingAPIOpenGLES2 && api != kEAGLRenderingAPIOpenGLES3) return nullptr;
    return std::make_shared<EAGLContext>(api);
}

bool EAGLContext::setCurrentContext(const std::shared_ptr<EAGLContext>& context) {
    tCurrent = context;
    return true;
}

std::shared_ptr<EAGLContext> EAGLContext::currentContext() { return tCurrent; }

MTLTextureRef EAGLContext::boundColorTarget() const {
    auto it = state_.framebuffers.find(state_.framebuffer);
    return it == state_.framebuffers.end() ? nullptr : it->second.color;
}

uint32_t EAGLContext::bindDrawableFramebuffer(const MTLTextureRef& target) {
    // Forget names of drawables that were replaced (their framebuffer holds
    // the last reference).
    for (auto it = drawableNames_.begin(); it != drawableNames_.end();) {
        auto fb = state_.framebuffers.find(it->second);
        if (fb == state_.framebuffers.end() || fb->second.color.get() != it->first) {
            it = drawableNames_.erase(it);
        } else if (it->first != target.get() && fb->second.color.use_count() == 1) {
            state_.framebuffers.erase(fb);
            it = drawableNames_.erase(it);
        } else {
            ++it;
        }
    }
    uint32_t name;
    auto found = drawableNames_.find(target.get());
    if (found != drawableNames_.end()) {
        name = found->second;
    } else {
        name = state_.nextName++;
        state_.framebuffers[name] = Framebuffer{target, false};
        drawableNames_[target.get()] = name;
    }
    state_.framebuffer = name;
    state_.viewport = {0, 0, int32_t(target ? target->width() : 0), int32_t(target ? target->height() : 0)};
    return name;
}
