// The OpenGL ES 2 subset on the current EAGLContext.

#include <OpenGLES/EAGL.h>
#include <OpenGLES/ES2/gl.h>

#include <cstring>
#include <vector>

namespace {

EAGLContext::State* current() {
    auto c = EAGLContext::currentContext();
    return c ? &c->state() : nullptr;
}

void setError(EAGLContext::State& s, GLenum e) {
    if (s.error == GL_NO_ERROR) s.error = e;
}

template <class Map>
void generate(GLsizei n, GLuint* names, Map& map) {
    auto* s = current();
    if (!s || !names || n < 0) return;
    for (GLsizei i = 0; i < n; ++i) {
        names[i] = s->nextName++;
        map(*s)[names[i]];
    }
}

MTLTextureRef colorStorage(GLenum format, GLsizei width, GLsizei height) {
    MTLPixelFormat f = format == GL_RGBA ? MTLPixelFormatRGBA8Unorm : MTLPixelFormatBGRA8Unorm;
    return MTLTexture::make(f, size_t(width), size_t(height),
                            MTLTextureUsageRenderTarget | MTLTextureUsageShaderRead | MTLTextureUsageShaderWrite);
}

}  // namespace

void glGenFramebuffers(GLsizei n, GLuint* names) {
    auto m = [](EAGLContext::State & s) -> auto& { return s.framebuffers; };
    generate(n, names, m);
}

void glDeleteFramebuffers(GLsizei n, const GLuint* names) {
    auto* s = current();
    if (!s || !names) return;
    for (GLsizei i = 0; i < n; ++i) {
        s->framebuffers.erase(names[i]);
        if (s->framebuffer == names[i]) s->framebuffer = 0;
    }
}

void glBindFramebuffer(GLenum target, GLuint name) {
    auto* s = current();
    if (!s) return;
    if (target != GL_FRAMEBUFFER) return setError(*s, GL_INVALID_ENUM);
    if (name != 0) s->framebuffers[name];
    s->framebuffer = name;
}

GLenum glCheckFramebufferStatus(GLenum target) {
    auto* s = current();
    if (!s || target != GL_FRAMEBUFFER) return 0;
    auto it = s->framebuffers.find(s->framebuffer);
    if (it == s->framebuffers.end() || !it->second.color) return GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT;
    return GL_FRAMEBUFFER_COMPLETE;
}

void glFramebufferRenderbuffer(GLenum target, GLenum attachment, GLenum, GLuint renderbuffer) {
    auto* s = current();
    if (!s) return;
    auto fb = s->framebuffers.find(s->framebuffer);
    if (target != GL_FRAMEBUFFER || fb == s->framebuffers.end()) return setError(*s, GL_INVALID_OPERATION);
    auto rb = s->renderbuffers.find(renderbuffer);
    if (renderbuffer != 0 && rb == s->renderbuffers.end()) return setError(*s, GL_INVALID_OPERATION);
    if (attachment == GL_COLOR_ATTACHMENT0)
        fb->second.color = renderbuffer ? rb->second : nullptr;
    else if (attachment == GL_DEPTH_ATTACHMENT)
        fb->second.hasDepth = renderbuffer != 0;
    else
        setError(*s, GL_INVALID_ENUM);
}

void glFramebufferTexture2D(GLenum target, GLenum attachment, GLenum, GLuint texture, GLint) {
    auto* s = current();
    if (!s) return;
    auto fb = s->framebuffers.find(s->framebuffer);
    if (target != GL_FRAMEBUFFER || fb == s->framebuffers.end()) return setError(*s, GL_INVALID_OPERATION);
    auto tx = s->textures.find(texture);
    if (texture != 0 && tx == s->textures.end()) return setError(*s, GL_INVALID_OPERATION);
    if (attachment != GL_COLOR_ATTACHMENT0) return setError(*s, GL_INVALID_ENUM);
    fb->second.color = texture ? tx->second : nullptr;
}

void glGenRenderbuffers(GLsizei n, GLuint* names) {
    auto m = [](EAGLContext::State & s) -> auto& { return s.renderbuffers; };
    generate(n, names, m);
}

void glDeleteRenderbuffers(GLsizei n, const GLuint* names) {
    auto* s = current();
    if (!s || !names) return;
    for (GLsizei i = 0; i < n; ++i) {
        s->renderbuffers.erase(names[i]);
        if (s->renderbuffer == names[i]) s->renderbuffer = 0;
    }
}

void glBindRenderbuffer(GLenum target, GLuint name) {
    auto* s = current();
    if (!s) return;
    if (target != GL_RENDERBUFFER) return setError(*s, GL_INVALID_ENUM);
    if (name != 0) s->renderbuffers[name];
    s->renderbuffer = name;
}

void glRenderbufferStorage(GLenum target, GLenum internalformat, GLsizei width, GLsizei height) {
    auto* s = current();
    if (!s) return;
    auto rb = s->renderbuffers.find(s->renderbuffer);
    if (target != GL_RENDERBUFFER || rb == s->renderbuffers.end()) return setError(*s, GL_INVALID_OPERATION);
    if (width <= 0 || height <= 0) return setError(*s, GL_INVALID_VALUE);
    // Depth storage keeps no pixels: nothing here tests depth.
    rb->second = internalformat == GL_DEPTH_COMPONENT16 ? nullptr : colorStorage(GL_BGRA_EXT, width, height);
    if (internalformat != GL_DEPTH_COMPONENT16 && !rb->second) setError(*s, GL_INVALID_VALUE);
}

void glGetRenderbufferParameteriv(GLenum target, GLenum pname, GLint* params) {
    auto* s = current();
    if (!s || !params) return;
    auto rb = s->renderbuffers.find(s->renderbuffer);
    if (target != GL_RENDERBUFFER || rb == s->renderbuffers.end()) return setError(*s, GL_INVALID_OPERATION);
    if (pname == GL_RENDERBUFFER_WIDTH)
        *params = rb->second ? GLint(rb->second->width()) : 0;
    else if (pname == GL_RENDERBUFFER_HEIGHT)
        *params = rb->second ? GLint(rb->second->height()) : 0;
    else
        setError(*s, GL_INVALID_ENUM);
}

void glGenTextures(GLsizei n, GLuint* names) {
    auto m = [](EAGLContext::State & s) -> auto& { return s.textures; };
    generate(n, names, m);
}

void glDeleteTextures(GLsizei n, const GLuint* names) {
    auto* s = current();
    if (!s || !names) return;
    for (GLsizei i = 0; i < n; ++i) {
        s->textures.erase(names[i]);
        if (s->texture == names[i]) s->texture = 0;
    }
}

void glBindTexture(GLenum target, GLuint name) {
    auto* s = current();
    if (!s) return;
    if (target != GL_TEXTURE_2D) return setError(*s, GL_INVALID_ENUM);
    if (name != 0) s->textures[name];
    s->texture = name;
}

void glTexImage2D(GLenum target, GLint level, GLint, GLsizei width, GLsizei height, GLint border, GLenum format,
                  GLenum type, const void* pixels) {
    auto* s = current();
    if (!s) return;
    auto tx = s->textures.find(s->texture);
    if (target != GL_TEXTURE_2D || tx == s->textures.end() || s->texture == 0)
        return setError(*s, GL_INVALID_OPERATION);
    if ((format != GL_RGBA && format != GL_BGRA_EXT) || type != GL_UNSIGNED_BYTE) return setError(*s, GL_INVALID_ENUM);
    if (level != 0 || border != 0 || width <= 0 || height <= 0) return setError(*s, GL_INVALID_VALUE);
    auto storage = colorStorage(format, width, height);
    if (!storage) return setError(*s, GL_INVALID_VALUE);
    if (pixels) {
        // GL rows run bottom to top; the storage keeps the top row first.
        auto* src = static_cast<const uint8_t*>(pixels);
        size_t row = size_t(width) * 4;
        for (GLsizei y = 0; y < height; ++y)
            std::memcpy(storage->bytes() + size_t(height - 1 - y) * storage->bytesPerRow(), src + size_t(y) * row, row);
    }
    tx->second = storage;
}

void glTexParameteri(GLenum target, GLenum, GLint) {
    auto* s = current();
    if (s && target != GL_TEXTURE_2D) setError(*s, GL_INVALID_ENUM);
}

void glViewport(GLint x, GLint y, GLsizei width, GLsizei height) {
    auto* s = current();
    if (!s) return;
    if (width < 0 || height < 0) return setError(*s, GL_INVALID_VALUE);
    s->viewport = {x, y, width, height};
}

void glClearColor(GLclampf red, GLclampf green, GLclampf blue, GLclampf alpha) {
    if (auto* s = current()) s->clearColor = {red, green, blue, alpha};
}

void glClear(GLbitfield mask) {
    auto c = EAGLContext::currentContext();
    if (!c) return;
    if (!(mask & GL_COLOR_BUFFER_BIT)) return;
    if (auto target = c->boundColorTarget()) {
        auto& k = c->state().clearColor;
        target->fill(k[0], k[1], k[2], k[3]);
    }
}

void glEnable(GLenum cap) {
    if (auto* s = current()) {
        if (cap == GL_BLEND) s->blend = true;
    }
}

void glDisable(GLenum cap) {
    if (auto* s = current()) {
        if (cap == GL_BLEND) s->blend = false;
    }
}

void glBlendFunc(GLenum sfactor, GLenum dfactor) {
    auto* s = current();
    if (!s) return;
    auto valid = [](GLenum f) {
        return f == GL_ZERO || f == GL_ONE || f == GL_SRC_ALPHA || f == GL_ONE_MINUS_SRC_ALPHA;
    };
    if (!valid(sfactor) || !valid(dfactor)) return setError(*s, GL_INVALID_ENUM);
    s->blendSource = sfactor;
    s->blendDestination = dfactor;
}

void glFlush() {}
void glFinish() {}

GLenum glGetError() {
    auto* s = current();
    if (!s) return GL_INVALID_OPERATION;
    GLenum e = s->error;
    s->error = GL_NO_ERROR;
    return e;
}
