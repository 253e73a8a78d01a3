#pragma once
// A camera view: runs a capture session on the device camera, hands every
// frame (BGRA, optionally resized to the custom buffer size) to the video
// delegate as an IplImage, shows what the delegate returns as the layer's
// contents and takes JPEG stills for the photo delegate.
//
// Frames arrive on the serial "cameraQueue" queue; the per-frame work,
// stopRunning and setCustomBufferSize hold the view's frame lock, so the
// custom size never changes in the middle of a frame. The layer is updated
// on the main queue.

#include "MarlquinOpenCVFilterSource.h"

#include <CoreGraphics/CGImage.h>
#include <CoreMedia/CMSampleBuffer.h>
#include <Foundation/NSError.h>

#include <memory>
#include <mutex>
#include <string>

class AVCaptureConnection;
class AVCaptureDevice;
class AVCaptureDeviceInput;
class AVCaptureOutput;
class AVCaptureSession;
class AVCaptureStillImageOutput;
class AVCaptureVideoDataOutput;
class UIImage;
class UITapGestureRecognizer;

class MarlquinOpenCVVideoCaptureView : public MarlquinOpenCVFilterSource {
public:
    /// Back camera, photo preset; no session until initCapture.
    static std::shared_ptr<MarlquinOpenCVVideoCaptureView> make(CGRect frame = CGRectZero);
    explicit MarlquinOpenCVVideoCaptureView(CGRect frame = CGRectZero);
    ~MarlquinOpenCVVideoCaptureView() override;

    long deviceCameraPosition() const { return deviceCameraPosition_; }
    void setDeviceCameraPosition(long position) { deviceCameraPosition_ = position; }
    const std::string& deviceCapturePreset() const { return deviceCapturePreset_; }
    void setDeviceCapturePreset(const std::string& preset) { deviceCapturePreset_ = preset; }

    /// Builds the session on the camera at deviceCameraPosition and starts it.
    /// NO (logged) when there is no such camera or it cannot be opened.
    bool initCapture();
    void startRunning() override;
    void stopRunning() override;
    void setFramesPerSeconds(double fps) override { (void)fps; }
    void setCustomBufferSize(CGSize size) override;

    /// The newest camera frame (BGRA); nullptr before the first frame. Read it
    /// only from the video delegate's processFrameBuffer.
    IplImage* lastFrameCV() const { return lastFrameCV_; }
    /// The image made from the delegate's last result (nullptr when it gave none).
    std::shared_ptr<UIImage> lastFrame() const;

    bool captureFrame(const std::shared_ptr<MarlquinOpenCVPhotoCaptureDelegate>& delegate) override;
    /// The still output is taking a still now.
    bool captureInProgress() const;

    /// Platform focus and exposure mode numbers. A failed device lock shows
    /// the "Device Configuration Lock Failure" alert.
    void setFocusMode(long mode);
    void setExposureMode(long mode);
    /// Point of interest in the camera's coordinates (0 … 1).
    void focusAtPoint(CGPoint point);
    void exposureAtPoint(CGPoint point);
    void focusPreviewViewPoint(CGPoint viewPoint);
    void resetFocus();
    void tapToFocusHandler(UITapGestureRecognizer* tap);
    CGPoint convertToPointOfInterestFromViewCoordinates(CGPoint viewPoint) const;
    /// The camera format's clean aperture, origin at the top left; empty without a camera.
    CGRect cleanAperture() const;
    void acquiringDeviceLockFailedWithError(const NSErrorPtr& error);

    /// Turns the preview a quarter turn (the first call only).
    void rotatePreview();
    bool previewIsRotated() const { return previewRotated_; }
    void logFrameRate();
    /// Lists the PNG files of Documents/Frames (it delivers no frames).
    void simulateCapture();

    /// The video output's per-frame callback.
    void captureOutput(AVCaptureOutput* output, const CMSampleBufferRef& sampleBuffer, AVCaptureConnection* connection);

    std::shared_ptr<AVCaptureSession> session() const { return session_; }
    std::shared_ptr<AVCaptureDevice> device() const { return device_; }

private:
    void showResult(const std::shared_ptr<UIImage>& image);

    long deviceCameraPosition_;
    std::string deviceCapturePreset_;

    std::shared_ptr<AVCaptureSession> session_;
    std::shared_ptr<AVCaptureDevice> device_;
    std::shared_ptr<AVCaptureDeviceInput> input_;
    std::shared_ptr<AVCaptureVideoDataOutput> videoOutput_;
    std::shared_ptr<AVCaptureStillImageOutput> stillOutput_;
    std::shared_ptr<void> frameReceiver_;  // the output's delegate, forwarding to captureOutput

    mutable std::mutex frameMutex_;  // the view's lock
    IplImage* lastFrameCV_ = nullptr;
    IplImage* customBuffer_ = nullptr;
    mutable std::mutex lastFrameMutex_;
    std::shared_ptr<UIImage> lastFrame_;
    bool previewRotated_ = false;
};
