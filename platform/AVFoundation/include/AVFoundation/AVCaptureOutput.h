#pragma once
// Capture outputs: a video data output that hands camera frames to a delegate
// on the delegate's serial queue, and a still-image output that takes JPEG
// stills.

#include <AVFoundation/AVCaptureSession.h>
#include <Dispatch/Dispatch.h>
#include <Foundation/NSData.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>

class AVCaptureVideoDataOutput;

class AVCaptureVideoDataOutputSampleBufferDelegate {
public:
    virtual ~AVCaptureVideoDataOutputSampleBufferDelegate() = default;
    virtual void captureOutputDidOutputSampleBuffer(AVCaptureOutput* output, const CMSampleBufferRef& sampleBuffer,
                                                    AVCaptureConnection* connection) {
        (void)output, (void)sampleBuffer, (void)connection;
    }
    /// The sample has no pixels, only timing and the
    /// kCMSampleBufferAttachmentKey_DroppedFrameReason attachment.
    virtual void captureOutputDidDropSampleBuffer(AVCaptureOutput* output, const CMSampleBufferRef& sampleBuffer,
                                                  AVCaptureConnection* connection) {
        (void)output, (void)sampleBuffer, (void)connection;
    }
};

class AVCaptureVideoDataOutput : public AVCaptureOutput {
public:
    static std::shared_ptr<AVCaptureVideoDataOutput> make();

    /// {kCVPixelBufferPixelFormatTypeKey: 1111970369} by default. Any format other than BGRA
    /// throws NSInvalidArgumentException. kCVPixelBufferWidthKey and kCVPixelBufferHeightKey
    /// (both, positive) ask for frames of that size: the session's frame for the connection
    /// scaled to fill it, its centre kept (never stretched). Other sizes are ignored.
    const Plist& videoSettings() const { return videoSettings_; }
    void setVideoSettings(const Plist& settings);
    std::vector<uint32_t> availableVideoCVPixelFormatTypes() const;

    /// YES (default): while the delegate is busy, only the newest frame waits;
    /// the one it replaces is reported dropped as late. NO: up to a few frames
    /// wait; beyond that the newest is dropped as out of buffers.
    bool alwaysDiscardsLateVideoFrames() const { return discardLate_.load(); }
    void setAlwaysDiscardsLateVideoFrames(bool on) { discardLate_.store(on); }

    /// The queue must be serial; a nullptr queue with a delegate throws.
    void setSampleBufferDelegate(const std::shared_ptr<AVCaptureVideoDataOutputSampleBufferDelegate>& delegate,
                                 const dispatch_queue_t& queue);
    std::shared_ptr<AVCaptureVideoDataOutputSampleBufferDelegate> sampleBufferDelegate() const;
    dispatch_queue_t sampleBufferCallbackQueue() const;

    void consumeFrame(const CVPixelBufferRef& pixels, const CMSampleBufferMakeDataReadyCallback& makeReady, CMTime time,
                      const AVCaptureConnectionRef& connection) override;
    void sessionStopped() override;
    std::pair<int, int> requestedFrameSize() const override;

private:
    AVCaptureVideoDataOutput();
    void drain();
    void reportDrop(CMTime time, const char* reason);

    Plist videoSettings_;
    std::atomic<int> frameWidth_{0}, frameHeight_{0};  // asked in the settings; 0: the preset's
    std::atomic<bool> discardLate_{true};
    std::weak_ptr<AVCaptureVideoDataOutputSampleBufferDelegate> delegate_;
    dispatch_queue_t queue_;
    struct Pending {
        CMSampleBufferRef sample;
        AVCaptureConnectionRef connection;
    };
    std::deque<Pending> waiting_;  // guarded by outputMutex_
    bool drainScheduled_ = false;  // guarded by outputMutex_
};

// ---------------------------------------------------------------------------

inline const char* const AVVideoCodecJPEG = "jpeg";
inline const char* const AVVideoQualityKey = "AVVideoQualityKey";

class AVCaptureStillImageOutput : public AVCaptureOutput {
public:
    static std::shared_ptr<AVCaptureStillImageOutput> make();

    /// {"AVVideoCodecKey": "jpeg"} by default; "AVVideoQualityKey" (0 … 1) sets the JPEG quality.
    const Plist& outputSettings() const { return outputSettings_; }
    void setOutputSettings(const Plist& settings);
    bool isCapturingStillImage() const { return capturing_.load(); }

    using CompletionHandler = std::function<void(const CMSampleBufferRef& imageDataSampleBuffer, NSErrorPtr error)>;
    /// Takes the next frame the camera delivers (turned for this connection)
    /// and calls the handler on a global queue with a sample whose
    /// "JPEGData" is filled, or with an error when the session is not running
    /// or the connection is disabled.
    void captureStillImageAsynchronouslyFromConnection(const AVCaptureConnectionRef& connection,
                                                       CompletionHandler handler);
    /// The JPEG bytes of a sample made by this output (empty for any other).
    static NSData jpegStillImageNSDataRepresentation(const CMSampleBufferRef& sampleBuffer);

    void consumeFrame(const CVPixelBufferRef& pixels, const CMSampleBufferMakeDataReadyCallback& makeReady, CMTime time,
                      const AVCaptureConnectionRef& connection) override;
    void sessionStopped() override;
    bool needsFrames() const override { return capturing_.load(); }

private:
    AVCaptureStillImageOutput();
    void finish(const CVPixelBufferRef& pixels, CMTime time, NSErrorPtr error);

    Plist outputSettings_;
    std::atomic<bool> capturing_{false};
    std::vector<CompletionHandler> handlers_;  // guarded by outputMutex_
};
