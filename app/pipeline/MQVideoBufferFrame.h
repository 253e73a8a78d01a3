#pragma once
// Video frames: one picture of a recorded clip or an imported photo, held
// either as an 8-bit BGRA IplImage (MQVideoIplImageBufferFrame) or as a Core
// Image image (MQVideoCIImageBufferFrame). Frames are shared objects; a ring
// owns its frames, a frame owns its pixels.
#include <CoreGraphics/CGGeometry.h>
#include <CoreImage/CIImage.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

struct _IplImage;
typedef struct _IplImage IplImage;
class CVPixelBuffer;
class UIImage;
class CIContext;

class MQVideoBufferFrame;
using MQVideoBufferFrameRef = std::shared_ptr<MQVideoBufferFrame>;

class MQVideoBufferFrame : public std::enable_shared_from_this<MQVideoBufferFrame> {
public:
    virtual ~MQVideoBufferFrame() = default;

    /// Type 0: an IplImage frame; type 1: a Core Image frame; any other type: nullptr.
    static MQVideoBufferFrameRef frameOfType(uint64_t type, CGSize size, uint64_t depth, uint64_t channels);
    /// A Core Image frame of the image's extent size holding the image.
    static MQVideoBufferFrameRef bufferFrameWithImageCI(const CIImageRef& image);
    /// An IplImage frame of the image scaled to fit `maxSide`, both sides even.
    static MQVideoBufferFrameRef CVFrameFromCIImage(const CIImageRef& image, double maxSide);

    virtual void setFrame(const CIImageRef&) {}
    virtual CIImageRef frameAsImageCI() { return nullptr; }
    virtual IplImage* frameAsImageCV() { return nullptr; }
    virtual std::shared_ptr<UIImage> imageForDisplay() { return nullptr; }
    virtual void imageAsCVPixelBuffer(const std::shared_ptr<CVPixelBuffer>&) {}
    virtual void changeToResolution(CGSize) {}
    virtual void freeImage() {}
    /// What keeps the pixels of frameAsImageCV() alive for a reader that wraps them without
    /// copying (freeImage then only lets the frame go of them); nullptr without pixels.
    virtual std::shared_ptr<const void> pixelsOwner() const { return nullptr; }

    bool needsFlip() const { return needsFlip_; }
    void setNeedsFlip(bool v) { needsFlip_ = v; }
    bool doNotRelease() const { return doNotRelease_; }
    void setDoNotRelease(bool v) { doNotRelease_ = v; }
    int64_t orientation() const { return orientation_; }
    void setOrientation(int64_t v) { orientation_ = v; }
    CGSize maxResolution() const { return maxResolution_; }
    void setMaxResolution(CGSize v) { maxResolution_ = v; }
    /// How many of the frame's pixels one pixel of its picture's own source covers: 1 for a photo
    /// or a camera's frame, k for a clip the camera filmed enlarged k times. The drawings of the
    /// frame (photo, movie, GIF, previews) measure its detail by it, as the live preview did.
    double sourceEnlargement() const { return sourceEnlargement_; }
    void setSourceEnlargement(double v) { sourceEnlargement_ = v; }

    /// The class-wide context (no colour management) frames render with.
    static const std::shared_ptr<CIContext>& sharedContext();

protected:
    MQVideoBufferFrame() = default;
    /// `image` mirrored top to bottom with its extent unchanged.
    static CIImageRef flippedVertically(const CIImageRef& image);

private:
    std::atomic<bool> needsFlip_{false};
    std::atomic<bool> doNotRelease_{false};
    std::atomic<int64_t> orientation_{0};
    CGSize maxResolution_{0, 0};
    std::atomic<double> sourceEnlargement_{1};
};

class MQVideoIplImageBufferFrame : public MQVideoBufferFrame {
public:
    MQVideoIplImageBufferFrame(CGSize size, uint64_t depth, uint64_t channels);
    ~MQVideoIplImageBufferFrame() override;
    static std::shared_ptr<MQVideoIplImageBufferFrame> initWithSize(CGSize size, uint64_t depth, uint64_t channels) {
        return std::make_shared<MQVideoIplImageBufferFrame>(size, depth, channels);
    }

    /// The frame's image, made on first use; borrowed by the caller.
    IplImage* frameAsImageCV() override;
    /// Only a Core Image image is taken: it is scaled to cover the frame's image and rendered into it.
    void setFrame(const CIImageRef& image) override;
    /// A Core Image image over the frame's bytes (not copied); mirrored when `needsFlip`.
    /// The image keeps the frame alive while it exists, so a render can always read the pixels.
    CIImageRef ciImage();
    CIImageRef frameAsImageCI() override { return ciImage(); }
    std::shared_ptr<UIImage> imageForDisplay() override;
    void imageAsCVPixelBuffer(const std::shared_ptr<CVPixelBuffer>& buffer) override;
    /// Re-describes the storage with a new width and height; ignored without an image or
    /// when the new size needs more bytes than the storage holds.
    void changeToResolution(CGSize size) override;
    void freeImage() override;
    std::shared_ptr<const void> pixelsOwner() const override;
    /// A new frame with the same fields and a copy of the pixels; nullptr without an image.
    std::shared_ptr<MQVideoIplImageBufferFrame> copy();
    /// Calls `read` with the frame's image under the frame's lock, as copy() reads it, but without
    /// copying; false (and no call) without an image.
    bool readImage(const std::function<void(const IplImage&)>& read) const;

    uint64_t depth() const { return depth_; }
    uint64_t channels() const { return channels_; }
    CGSize resolution() const;
    void setResolution(CGSize v);
    bool holdsImage() const;

private:
    mutable std::recursive_mutex mutex_;
    // Shared with the Core Image images made over the bytes, so freeing the frame's
    // image never pulls pixels from under a render that still reads them.
    std::shared_ptr<IplImage> imageData_;
    size_t storageBytes_ = 0;
    std::atomic<uint64_t> depth_;
    std::atomic<uint64_t> channels_;
    CGSize resolution_;
};

class MQVideoCIImageBufferFrame : public MQVideoBufferFrame {
public:
    MQVideoCIImageBufferFrame();
    static std::shared_ptr<MQVideoCIImageBufferFrame> initWithSize(CGSize, uint64_t, uint64_t) {
        return std::make_shared<MQVideoCIImageBufferFrame>();
    }
    void setFrame(const CIImageRef& image) override;
    CIImageRef frameAsImageCI() override;
    CIImageRef flippedAppropiately();
    std::shared_ptr<UIImage> imageForDisplay() override;
    void imageAsCVPixelBuffer(const std::shared_ptr<CVPixelBuffer>& buffer) override;

private:
    mutable std::mutex mutex_;
    CIImageRef image_;
};
