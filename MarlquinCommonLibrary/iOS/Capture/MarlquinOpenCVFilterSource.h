#pragma once
// A view that is a source of camera frames as OpenCV images: the frame and
// still delegates, the custom frame size and the still-capture flag. Every
// operation here does nothing; MarlquinOpenCVVideoCaptureView runs a camera.

#include <UIKit/UIView.h>

#include <opencv2/core/types_c.h>

#include <Foundation/NSData.h>

#include <atomic>
#include <memory>
#include <mutex>

/// Receives every frame. processFrameBuffer returns the image to show: the
/// frame itself, a new image (the source then owns it and releases it), or
/// NULL for nothing.
class MarlquinOpenCVVideoCaptureDelegate {
public:
    virtual ~MarlquinOpenCVVideoCaptureDelegate() = default;
    /// The width and height of the frames that follow.
    virtual void setFrameBufferSize(CGSize size) = 0;
    virtual IplImage* processFrameBuffer(IplImage* frame) = 0;
};

/// Receives the JPEG bytes of a still.
class MarlquinOpenCVPhotoCaptureDelegate {
public:
    virtual ~MarlquinOpenCVPhotoCaptureDelegate() = default;
    virtual bool respondsToStillImageDataCaptured() const { return true; }
    virtual void stillImageDataCaptured(const NSData& jpeg) { (void)jpeg; }
};

class MarlquinOpenCVFilterSource : public UIView {
public:
    explicit MarlquinOpenCVFilterSource(CGRect frame = CGRectZero) : UIView(frame) {}
    ~MarlquinOpenCVFilterSource() override = default;

    std::shared_ptr<MarlquinOpenCVVideoCaptureDelegate> videoCaptureDelegate() const;
    void setVideoCaptureDelegate(const std::shared_ptr<MarlquinOpenCVVideoCaptureDelegate>& delegate);
    std::shared_ptr<MarlquinOpenCVPhotoCaptureDelegate> photoCaptureDelegate() const;
    void setPhotoCaptureDelegate(const std::shared_ptr<MarlquinOpenCVPhotoCaptureDelegate>& delegate);

    /// When both sides are above 0, frames are resized to this size before the delegate sees them.
    CGSize customBufferSize() const;
    virtual void setCustomBufferSize(CGSize size);

    bool captureIsInProgress() const { return captureIsInProgress_.load(); }
    void setCaptureIsInProgress(bool on) { captureIsInProgress_.store(on); }

    virtual void startRunning() {}
    virtual void stopRunning() {}
    virtual void setFramesPerSeconds(double fps) { (void)fps; }
    /// NO: this source takes no stills.
    virtual bool captureFrame(const std::shared_ptr<MarlquinOpenCVPhotoCaptureDelegate>& delegate);

private:
    mutable std::mutex propertiesMutex_;
    std::weak_ptr<MarlquinOpenCVVideoCaptureDelegate> videoCaptureDelegate_;
    std::weak_ptr<MarlquinOpenCVPhotoCaptureDelegate> photoCaptureDelegate_;
    CGSize customBufferSize_{0, 0};
    std::atomic<bool> captureIsInProgress_{false};
};
