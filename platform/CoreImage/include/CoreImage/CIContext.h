#pragma once
// CIContext renders recipes into caller memory, pixel buffers and CGImages.
// No colour management here: the working space is the images' own values
// (colour space arguments are accepted and not used). Output conversion
// clamps to [0, 1], maps NaN to 0 and rounds (0.5 → 128).

#include <CoreImage/CIImage.h>

#include <memory>

class CGColorSpace;
class CGImage;
class CVPixelBuffer;
class EAGLContext;
class MTLCommandBuffer;
class MTLDevice;
class MTLTexture;
namespace ci {
class LowPriorityRenders;
}

struct CIContextOptions {
    /// kCIContextWorkingColorSpace = null: no colour management (the only mode).
    bool workingColorSpaceNull = true;
    /// kCIContextCacheIntermediates.
    bool cacheIntermediates = true;
};

class CIContext {
public:
    static std::shared_ptr<CIContext> context() { return contextWithOptions({}); }
    static std::shared_ptr<CIContext> contextWithOptions(const CIContextOptions& options);
    /// A context that renders for a Metal device (into its textures).
    static std::shared_ptr<CIContext> contextWithMTLDevice(const std::shared_ptr<MTLDevice>& device,
                                                           const CIContextOptions& options = {});
    /// A context that draws into the framebuffer bound in a GL context.
    static std::shared_ptr<CIContext> contextWithEAGLContext(const std::shared_ptr<EAGLContext>& context,
                                                             const CIContextOptions& options = {});

    /// Writes `bounds` of the image into `bitmap`: row 0 is the top of
    /// `bounds`; points outside the image's extent are transparent black.
    /// Nothing is written for a null image, null bitmap, empty bounds, an
    /// unknown format or rows too short for the width.
    void render(const CIImageRef& image, void* bitmap, ptrdiff_t rowBytes, CGRect bounds, CIFormat format,
                const std::shared_ptr<CGColorSpace>& colorSpace = nullptr) const;
    /// Renders `bounds` (default: the buffer's size at the origin) into the
    /// buffer's top-left corner; what does not fit is not written.
    void render(const CIImageRef& image, const std::shared_ptr<CVPixelBuffer>& buffer) const;
    void render(const CIImageRef& image, const std::shared_ptr<CVPixelBuffer>& buffer, CGRect bounds,
                const std::shared_ptr<CGColorSpace>& colorSpace = nullptr) const;
    /// Renders `bounds` into the texture when the command buffer runs (at
    /// once without a buffer): row 0 of the texture is the top of `bounds`,
    /// what does not fit is not written. Nothing happens for a null image or
    /// texture, empty bounds, or a framebuffer-only texture (logged).
    void render(const CIImageRef& image, const std::shared_ptr<MTLTexture>& texture,
                const std::shared_ptr<MTLCommandBuffer>& commandBuffer, CGRect bounds,
                const std::shared_ptr<CGColorSpace>& colorSpace) const;
    /// Draws `fromRect` of the image scaled into `inRect` (pixels, origin at
    /// the bottom left) of the framebuffer bound in this context's GL
    /// context, with the GL context's blending (source over for ONE,
    /// ONE_MINUS_SRC_ALPHA). Nothing without a GL context or a bound
    /// framebuffer with colour storage.
    void drawImage(const CIImageRef& image, CGRect inRect, CGRect fromRect) const;
    const std::shared_ptr<MTLDevice>& device() const { return device_; }
    const std::shared_ptr<EAGLContext>& eaglContext() const { return eaglContext_; }

    /// An RGBA8 premultiplied device-RGB CGImage of `fromRect`; nullptr for a
    /// null image or an empty or infinite rect.
    std::shared_ptr<const CGImage> createCGImage(const CIImageRef& image, CGRect fromRect) const;

    const CIContextOptions& options() const { return options_; }

    /// Threads used by every render (the calling thread included).
    static void setThreadCount(int threads);
    /// While one lives, the renders a thread asks for run at low priority, on workers of their own
    /// (the thread waits for them): background work, such as drawing a photo to save, leaves the
    /// processors to renders that are watched, such as a live preview's.
    class LowPriorityScope {
    public:
        LowPriorityScope();
        ~LowPriorityScope();
        LowPriorityScope(const LowPriorityScope&) = delete;
        LowPriorityScope& operator=(const LowPriorityScope&) = delete;

    private:
        std::unique_ptr<ci::LowPriorityRenders> scope_;
    };
    /// Gives back the intermediate buffers kept for reuse by renders (whole pictures' float
    /// buffers among them) that no render holds now; renders after it allocate afresh.
    void clearCaches();
    static int threadCount();

private:
    CIContextOptions options_;
    std::shared_ptr<MTLDevice> device_;
    std::shared_ptr<EAGLContext> eaglContext_;
};
