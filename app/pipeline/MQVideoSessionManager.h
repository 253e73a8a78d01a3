#pragma once
// MQVideoSessionManager: the process-wide owner of the camera. It runs one
// capture session with a back and a front camera input, a BGRA video output
// and a JPEG still output; thins the camera's frames to the processing rate,
// scales and centre-crops each kept frame to `maxVideoSize` and hands it on —
// rendered into a BGRA IplImage (the CV pipeline) or as a Core Image image
// (the CI pipeline) — to the blocks the live preview installs. In a simulated
// mode a movie, an image or a list of images stands in for the camera.
//
// Frames: every kept frame is rendered into a target the manager owns (or into
// a ring slot the delegate lends while recording). A target stays untouched
// while anything still holds the lease handed on with it (currentFrameOwner),
// so a slow render never reads a frame that a newer one is overwriting.
//
// Threads: configure on the main thread; frames arrive on the output queue,
// where the per-frame work runs under the manager's frame lock; start, stop,
// focus and exposure work runs on the session queue.
#include "MQVideoSimulatedCameraInputReader.h"

#include <AVFoundation/AVCaptureDevice.h>
#include <AVFoundation/AVCaptureOutput.h>
#include <CoreGraphics/CGGeometry.h>
#include <CoreImage/CIImage.h>
#include <CoreVideo/CVPixelBuffer.h>
#include <Dispatch/Dispatch.h>
#include <Foundation/NSNotificationCenter.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct _IplImage;
typedef struct _IplImage IplImage;
class CIContext;
class UIImage;
class MQVideoSessionManager;

class MQVideoSessionManagerDelegate {
public:
    virtual ~MQVideoSessionManagerDelegate() = default;
    virtual void videoSessionDidSwitchCamera(MQVideoSessionManager*) {}
    virtual void videoSessionWillPause(MQVideoSessionManager*) {}
    virtual void videoSessionWillResume(MQVideoSessionManager*) {}
    /// A render target for the next frame (8-bit BGRA, exactly width × height, owned by the
    /// delegate), or nullptr for the manager's own.
    virtual IplImage* videoSessionWouldLikeCustomBGRAFrameBufferForSize(MQVideoSessionManager*, int width, int height) {
        (void)width, (void)height;
        return nullptr;
    }
    /// A frame was rendered into `image`.
    virtual void videoSessionDidWriteTo(MQVideoSessionManager*, IplImage* image) { (void)image; }
    /// The camera's ISO changed; called on the thread that saw the change.
    virtual void videoSessionISOchangeFractionOfRange(MQVideoSessionManager*, double fraction, double actualISO,
                                                      double maxISO, double exposureTargetOffset) {
        (void)fraction, (void)actualISO, (void)maxISO, (void)exposureTargetOffset;
    }
};

class MQVideoSessionManager : public AVCaptureVideoDataOutputSampleBufferDelegate,
                              public MQVideoSimulatedCameraInputReaderDelegate,
                              public std::enable_shared_from_this<MQVideoSessionManager> {
public:
    using PixelBufferBlock = std::function<void(const CVPixelBufferRef&)>;
    using CVProcessBlock = std::function<void(IplImage*)>;
    using CIPreprocessBlock = std::function<CIImageRef(const CIImageRef&)>;
    using CIProcessBlock = std::function<void(const CIImageRef&)>;
    using StillCompletion = std::function<void(const std::shared_ptr<UIImage>&)>;

    /// The app's manager, made on first use and kept for the life of the process.
    static std::shared_ptr<MQVideoSessionManager> sharedInstance();
    /// A manager of its own (the shared one is made this way); it listens for the app
    /// going to the background once it is held by a shared_ptr and started.
    MQVideoSessionManager();
    ~MQVideoSessionManager() override;

    // ---- configuration (main thread) ----
    CGSize maxVideoSize() const;
    void setMaxVideoSize(CGSize size);
    bool aspectFillToMaxVideoSize() const { return aspectFill_; }
    void setAspectFillToMaxVideoSize(bool v) { aspectFill_ = v; }
    /// How frames reach the view: as Core Image images, or scaled into OpenCV images first.
    enum PipelineMode : int64_t { kPipelineModeCoreImage = 0, kPipelineModeOpenCV = 1 };
    PipelineMode pipelineMode() const { return pipelineMode_; }
    void setPipelineMode(PipelineMode v) { pipelineMode_ = v; }
    AVCaptureDevicePosition devicePosition() const { return devicePosition_; }
    void setDevicePosition(AVCaptureDevicePosition v) { devicePosition_ = v; }
    uint32_t outputPixelFormat() const { return outputPixelFormat_; }
    void setOutputPixelFormat(uint32_t v) { outputPixelFormat_ = v; }
    std::shared_ptr<MQVideoSessionManagerDelegate> delegate() const;
    void setDelegate(const std::shared_ptr<MQVideoSessionManagerDelegate>& d);
    uint64_t framesPerSecond() const { return framesPerSecond_; }
    /// Keeps one raw frame in trunc(max(30 / rate, 1)) and restarts the count.
    void setFramesPerSecond(uint64_t rate);
    int64_t fpsModulo() const { return fpsModulo_; }
    bool alwaysRawCaptureAt30FPS() const { return alwaysRaw30_; }
    void setAlwaysRawCaptureAt30FPS(bool v) { alwaysRaw30_ = v; }
    bool preferVideoStabilizationAndBinning() const { return preferStabilization_; }
    void setPreferVideoStabilizationAndBinning(bool v);
    std::string captureSessionPreset() const;
    void setCaptureSessionPreset(const std::string& preset);
    bool processFrames() const { return processFrames_; }
    void setProcessFrames(bool v) { processFrames_ = v; }
    void setAvPreprocessBlock(PixelBufferBlock b);
    void setCvProcessBlock(CVProcessBlock b);
    CVProcessBlock cvProcessBlock() const;
    void setCiPreprocessBlock(CIPreprocessBlock b);
    void setCiProcessBlock(CIProcessBlock b);
    /// Size of the last cropped frame.
    CGSize finalVideoSizePoints() const;

    // ---- running ----
    /// Builds and starts the session (or the simulated reader); false when it cannot.
    bool startCaptureSession();
    /// Stops the session on the caller's thread.
    void stopCaptureSession();
    bool sessionIsRunning() const;
    /// Whether a start of the session is still waiting on the session queue or under way: the
    /// camera's first frames are still to come, however long opening the camera takes.
    bool isStartingSession() const { return startsPending_->load() > 0; }
    void pause();
    void resume();
    /// Swaps the front and back camera; false (with the old camera kept) when that fails.
    bool switchCameras();
    bool isFrontCameraInput() const;
    void setFrameRate(long rate);
    /// A JPEG still from the camera; the handler gets nullptr when the capture failed.
    void captureStillImageWithCompletionHandler(StillCompletion handler);
    void cameraFocusAtPoint(CGPoint point);
    void focusWithMode(AVCaptureFocusMode focusMode, AVCaptureExposureMode exposureMode, CGPoint devicePoint,
                       bool monitorSubjectAreaChange);
    void autoFocusWithMode(AVCaptureFocusMode focusMode, AVCaptureExposureMode exposureMode);

    // ---- simulated input ----
    int64_t simulatedCaptureMode() const { return simulatedCaptureMode_; }
    /// 0 camera, 1 a movie resource, 2 an image resource, 3 the images given (names are ignored).
    void setSimulatedCaptureMode(int64_t mode, const std::vector<std::string>& fileNames,
                                 const std::vector<std::shared_ptr<UIImage>>& images = {});
    std::shared_ptr<MQVideoSimulatedCameraInputReader> simulatedInputReader() const;
    void setSimulatedInputReader(std::shared_ptr<MQVideoSimulatedCameraInputReader> reader);
    void inputReaderDidCreateSampleBuffer(MQVideoSimulatedCameraInputReader* reader,
                                          const CMSampleBufferRef& sampleBuffer) override;

    // ---- parts, open for the preview and tests ----
    std::shared_ptr<CIContext> ciContext();
    static AVCaptureDeviceRef cameraWithDevicePosition(AVCaptureDevicePosition position);
    bool configureActiveCameraInput();
    const AVCaptureSessionRef& captureSession() const { return captureSession_; }
    AVCaptureDeviceInputRef activeCameraInput() const;
    /// What keeps the current frame's own target from being reused: valid inside the CV block,
    /// nullptr when the frame went into a lent buffer.
    std::shared_ptr<const void> currentFrameOwner() const;
    /// How many own targets exist (two, more while slow renders hold earlier frames).
    size_t ownTargetCount() const;
    /// The camera time (media time, seconds) of the frame being processed.
    double currentFrameTime() const;
    /// How many of the frame's pixels one pixel of its picture's own source covers (a clip the
    /// camera films, enlarged to its frames and by this session's scale), 1 where it is no more.
    /// The frames the CI block receives carry it as the property kWMImageBufferSourceEnlargementKey.
    double currentFrameSourceEnlargement() const;
    /// A copy of the newest camera frame written (scaled and cropped, BGRA), or nullptr before the
    /// first. Taken under the frame lock, so never a frame half written.
    std::shared_ptr<class MQVideoIplImageBufferFrame> copyOfNewestFrame() const;
    dispatch_queue_t outputQueue() const;
    dispatch_queue_t serialSessionQueue() const { return sessionQueue_; }
    /// Raw frames seen and frames processed since start (for measurement).
    uint64_t rawFrameCount() const { return rawFrames_; }
    uint64_t processedFrameCount() const { return processedFrames_; }

    // AVCaptureVideoDataOutputSampleBufferDelegate
    void captureOutputDidOutputSampleBuffer(AVCaptureOutput* output, const CMSampleBufferRef& sampleBuffer,
                                            AVCaptureConnection* connection) override;
    void captureOutputDidDropSampleBuffer(AVCaptureOutput* output, const CMSampleBufferRef& sampleBuffer,
                                          AVCaptureConnection* connection) override;

    // Frame steps.
    /// The frame down the pipeline mode's path (cv… or ci…).
    void processSampleBuffer(const CMSampleBufferRef& sampleBuffer);
    void cvProcessSampleBuffer(const CMSampleBufferRef& sampleBuffer);
    void ciProcessSampleBuffer(const CMSampleBufferRef& sampleBuffer);
    /// The frame scaled and cropped; with flatten, rendered into the current target and
    /// returned as an image over the target's bytes.
    CIImageRef ciImageFromProcessSampleBuffer(const CMSampleBufferRef& sampleBuffer, bool flatten);
    /// The frame scaled and cropped into the next target (a ring slot the delegate lends, else one
    /// of the session's own); the target written, or nullptr when there was no frame or target.
    IplImage* writeSampleBufferIntoTarget(const CMSampleBufferRef& sampleBuffer);
    /// Chooses the next frame's target: a target the delegate lends, else `frame` itself where
    /// given (a camera frame that already is the frame asked for), else an own target.
    void incrementFrameBuffers(int width, int height, const CVPixelBufferRef& frame = nullptr);

    // App life.
    void didEnterBackground();
    void willEnterForeground();

private:
    /// A camera frame on its way to a target: its pixels, the picture scaled and cropped to the
    /// session's frame size, the camera picture's height, the scale, and whether a preprocess
    /// block changed the picture.
    struct PreparedFrame {
        CVPixelBufferRef pixels;
        CIImageRef image;
        double cameraHeight = 0;
        double scale = 1;
        bool preprocessed = false;
    };
    std::optional<PreparedFrame> prepareFrame(const CMSampleBufferRef& sampleBuffer);
    IplImage* writeIntoTarget(const PreparedFrame& frame);
    struct Target;
    /// Asks the video output for frames of the largest video size (called with sessionMutex_ held).
    void askForFrameSize();
    bool addCaptureOutput();
    void addStillImageOutput();
    /// Queues the session's start on the session queue, counted while it waits and runs.
    void startSessionOnSessionQueue();
    void observeISO(const AVCaptureDeviceRef& device);
    void stopObservingISO();
    void reportISO();
    void listenForAppNotifications();

    // configuration
    mutable std::mutex configMutex_;
    CGSize maxVideoSize_{0, 0};
    std::string captureSessionPreset_;
    std::weak_ptr<MQVideoSessionManagerDelegate> delegate_;
    PixelBufferBlock avPreprocessBlock_;
    CVProcessBlock cvProcessBlock_;
    CIPreprocessBlock ciPreprocessBlock_;
    CIProcessBlock ciProcessBlock_;
    std::atomic<bool> aspectFill_{false}, alwaysRaw30_{false}, preferStabilization_{true}, processFrames_{false};
    std::atomic<PipelineMode> pipelineMode_{kPipelineModeOpenCV};
    std::atomic<AVCaptureDevicePosition> devicePosition_{AVCaptureDevicePositionBack};
    std::atomic<uint32_t> outputPixelFormat_{kCVPixelFormatType_32BGRA};
    std::atomic<uint64_t> framesPerSecond_{30};
    std::atomic<int64_t> fpsFrameCounter_{0}, fpsModulo_{1};
    std::atomic<int64_t> simulatedCaptureMode_{0};
    std::atomic<uint64_t> rawFrames_{0}, processedFrames_{0};

    // session
    mutable std::recursive_mutex sessionMutex_;
    AVCaptureSessionRef captureSession_;
    AVCaptureDeviceInputRef frontCameraInput_, rearCameraInput_, activeCameraInput_;
    std::shared_ptr<AVCaptureVideoDataOutput> videoOutput_;
    std::shared_ptr<AVCaptureStillImageOutput> stillImageOutput_;
    AVCaptureConnectionRef captureConnection_;
    dispatch_queue_t sessionQueue_, outputQueue_;
    // Starts queued on the session queue and not yet done (shared with the queued blocks).
    std::shared_ptr<std::atomic<int>> startsPending_ = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<MQVideoSimulatedCameraInputReader> simulatedInputReader_;
    AVCaptureDeviceRef isoDevice_;
    uint64_t isoToken_ = 0;
    std::vector<NSNotificationToken> appTokens_;

    // frames (under frameMutex_)
    mutable std::recursive_mutex frameMutex_;
    std::vector<std::shared_ptr<Target>> ownTargets_;
    IplImage* currentTarget_ = nullptr;
    std::shared_ptr<const void> currentOwner_;
    CGSize finalVideoSizePoints_{0, 0};
    double currentFrameTime_ = 0;
    double currentFrameSourceEnlargement_ = 1;
    bool currentTargetWritten_ = false;
    bool currentTargetIsFrame_ = false;  // the current target is the camera's frame itself
    std::shared_ptr<CIContext> ciContext_;
};
