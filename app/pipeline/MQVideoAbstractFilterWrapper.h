#pragma once
// Filter wrappers: the object the live preview hands every camera frame to.
// MQVideoAbstractFilterWrapper answers everything with pass-through defaults;
// MQVideoBufferFilter adds clip recording into a frame ring, lending ring slots
// to the camera session as render targets; MQVideoFilterWrapper adapts any
// Core Image filter.
#include "MQVideoBuffer.h"

#include <CoreImage/CIFilter.h>
#include <Foundation/NSNotificationCenter.h>

#include <functional>
#include <string>

class MQVideoSessionManager;
class CVPixelBuffer;
class UIImage;
class UIGestureRecognizer;

/// The frame tagged with how many of its pixels one pixel of its picture's own source covers (a
/// clip enlarged to the camera's frames): a filter that draws detail reads it.
CIImageRef withSourceEnlargement(const CIImageRef& image, double enlargement);
/// That number for a frame, 1 for one not tagged.
double sourceEnlargementOf(const CIImageRef& image);

class MQVideoAbstractFilterWrapper : public std::enable_shared_from_this<MQVideoAbstractFilterWrapper> {
public:
    using StillCompletion = std::function<void(const std::shared_ptr<UIImage>&)>;
    virtual ~MQVideoAbstractFilterWrapper() = default;

    virtual IplImage* processCVImage(IplImage* image) { return image; }
    virtual CIImageRef processCIImage(const CIImageRef& image) { return image; }
    virtual void preprocessRawCaptureAVImage(const std::shared_ptr<CVPixelBuffer>&, CGSize) {}
    virtual CIImageRef preprocessRawCaptureCIImage(const CIImageRef& image, CGSize) { return image; }
    virtual IplImage* preprocessRawCaptureCVImage(IplImage* image, CGSize) { return image; }
    /// Logs that it is not implemented; the completion is never called here.
    virtual void stillImageCaptured(const std::shared_ptr<UIImage>& image, const StillCompletion& completion);
    /// Logs that it is not implemented.
    virtual void processParameterChangeForKey(const std::string& key, const Plist& value);
    virtual CIImageRef preferedImageForExport() { return nullptr; }
    virtual void videoSessionDidBegin(MQVideoSessionManager*) {}
    virtual void videoSessionDidSwitchCamera(MQVideoSessionManager*) {}
    virtual void videoSessionDidEnd(MQVideoSessionManager*) {}
    virtual void videoSessionWillPause(MQVideoSessionManager*) {}
    virtual void videoSessionWillResume(MQVideoSessionManager*) {}
    virtual bool handleTapOnImage(UIGestureRecognizer*, CGPoint) { return false; }
    virtual bool handlePanOnImage(UIGestureRecognizer*, CGPoint) { return false; }
    /// A render target for the next camera frame, or nullptr for the session's own.
    virtual IplImage* customBGRAFrameBufferForSize(int width, int height) {
        (void)width, (void)height;
        return nullptr;
    }
    /// The same for a camera frame filmed at `captureTime` (seconds of the camera's clock).
    virtual IplImage* customBGRAFrameBufferForSizeAtTime(int width, int height, double captureTime) {
        (void)captureTime;
        return customBGRAFrameBufferForSize(width, height);
    }
    virtual void recordImage(IplImage*) {}
    /// What keeps the pixels of a render target this wrapper lent (customBGRAFrameBufferForSize…)
    /// alive while a render still reads them; nullptr when it lent none or `target` is not its.
    virtual std::shared_ptr<const void> ownerOfLentFrameBuffer(const IplImage* target) const {
        (void)target;
        return nullptr;
    }
    /// The source enlargement of the camera frame written into a target this wrapper lent (see
    /// MQVideoBufferFrame::sourceEnlargement); nothing when `target` is not its.
    virtual void setSourceEnlargementOfLentFrameBuffer(const IplImage* target, double enlargement) {
        (void)target, (void)enlargement;
    }

    // What the view relays. A hook the wrapper does not use is not called on a frame's way: the
    // view leaves the session's preprocess blocks unset, and relays no session events and no
    // written frames, unless the wrapper says it uses them.
    /// Whether preprocessRawCaptureAVImage and preprocessRawCaptureCIImage do anything.
    virtual bool usesRawCapturePreprocess() const { return false; }
    /// Whether the session's begin, end, pause, resume and camera switch matter to the wrapper.
    virtual bool usesSessionEvents() const { return false; }
    /// Whether recordImage wants the frame just written (asked for each frame).
    virtual bool usesWrittenFrames() const { return false; }

    CIImageRef lastProcessedCIImage() const;
    void setLastProcessedCIImage(const CIImageRef& v);
    IplImage* lastProcessedCVImage() const { return lastProcessedCVImage_; }
    void setLastProcessedCVImage(IplImage* v) { lastProcessedCVImage_ = v; }

private:
    mutable std::mutex mutex_;
    CIImageRef lastProcessedCIImage_;
    std::atomic<IplImage*> lastProcessedCVImage_{nullptr};
};

class MQVideoBufferFilter : public MQVideoAbstractFilterWrapper {
public:
    /// One frame ring of the header's format for maxTime seconds (whole seconds), held as both the
    /// live and the recording buffer; the filter follows the device's orientation notifications for
    /// as long as it lives. A filter made with under a second (0: one that only draws what it is
    /// given — a still, icon, preview or export filter) records nothing: no ring, no observer, and
    /// it lends no render targets.
    MQVideoBufferFilter(const IplImage* format, uint64_t frameRate, double maxTime);
    ~MQVideoBufferFilter() override;
    MQVideoBufferFilter(const MQVideoBufferFilter&) = delete;
    MQVideoBufferFilter& operator=(const MQVideoBufferFilter&) = delete;

    /// A camera frame the preview showed, filmed at `captureTime` (process media time).
    struct ShownPicture {
        MQVideoBufferFrameRef frame;
        double captureTime = 0;
    };
    /// Starts recording into the ring. With `shown` (the frame on screen at the press and those shown
    /// after it until now, oldest first), the recording begins with copies of them at their capture
    /// times: the camera's frames after them follow at theirs, and frames filmed before the first are
    /// not recorded.
    void startRecording(const std::vector<ShownPicture>& shown = {});
    void stopRecording();
    /// Ends a recording held for `heldSeconds`: the ring then holds one entry per frame period of the
    /// hold (up to its size), the newest complete frame standing for the periods at the end that no
    /// frame reached, and no more.
    void stopRecordingAfter(double heldSeconds);
    bool isRecording() const { return recording_; }
    void setRecording(bool v) { recording_ = v; }
    void reset();
    void swap();
    /// While recording, the IplImage of the next ring slot (marked not to be released); else nullptr.
    IplImage* customBGRAFrameBufferForSize(int width, int height) override;
    /// Timed: the recording holds one entry per frame period of capture time. A frame that comes after
    /// one or more periods without a frame first repeats the previous frame for the missed periods; a
    /// frame ahead of the clip's rate, or filmed before the recording started (a late one), is not
    /// recorded (nullptr). Capture times are on the process's media clock, as the cameras stamp them.
    IplImage* customBGRAFrameBufferForSizeAtTime(int width, int height, double captureTime) override;
    CIImageRef processCIImage(const CIImageRef& image) override;
    /// The pixels of the ring slot last lent, when `target` is that slot's image.
    std::shared_ptr<const void> ownerOfLentFrameBuffer(const IplImage* target) const override;
    /// Kept on the ring slot's frame, so that the recording is drawn later as the preview drew it.
    void setSourceEnlargementOfLentFrameBuffer(const IplImage* target, double enlargement) override;
    void setResolution(CGSize size);
    CGSize resolution() const;
    /// The device turned (its orientation notification): the orientation of the next recording
    /// follows it while not recording (orientations 1 to 4; face up or down changes nothing).
    void deviceDidRotate();
    void dumpLiveVideoBuffer() {}

    bool needsFlip() const { return needsFlip_; }
    void setNeedsFlip(bool v) { needsFlip_ = v; }
    MQDoubleVideoBufferRef liveVideoBuffer() const;
    void setLiveVideoBuffer(MQDoubleVideoBufferRef v);
    MQDoubleVideoBufferRef recordingVideoBuffer() const;
    void setRecordingVideoBuffer(MQDoubleVideoBufferRef v);
    int64_t startOrientation() const { return startOrientation_; }
    void setStartOrientation(int64_t v) { startOrientation_ = v; }
    MQVideoBufferFrameRef activeFrame() const;
    /// The device orientation the filter last heard of (0 unknown).
    int64_t deviceOrientation() const { return deviceOrientation_; }

private:
    std::atomic<bool> recording_{false};
    std::atomic<bool> needsFlip_{false};
    mutable std::mutex mutex_;
    MQDoubleVideoBufferRef liveVideoBuffer_, recordingVideoBuffer_;
    std::atomic<int64_t> startOrientation_{0};
    std::atomic<int64_t> deviceOrientation_{0};
    MQVideoBufferFrameRef activeFrame_;
    NSNotificationToken orientationToken_;
    // Orders the ring's writes between the camera's queue and the main thread's stop.
    std::mutex recordMutex_;
    // Capture time of the recording's first frame (haveFirstCaptureTime_ once there is one), and
    // the camera clock's time when the recording started.
    double firstCaptureTime_ = 0;
    bool haveFirstCaptureTime_ = false;
    double recordStartTime_ = 0;

    IplImage* lendNextSlot(int width, int height, double captureTime, bool timed);
};

/// The optional operations a wrapped Core Image filter may offer.
class MQVideoAbstractFilterWrapperDelegate {
public:
    virtual ~MQVideoAbstractFilterWrapperDelegate() = default;
    virtual bool respondsToStart() const { return false; }
    virtual void start() {}
    virtual bool respondsToStop() const { return false; }
    virtual void stop() {}
    virtual bool respondsToPreferedImageForExport() const { return false; }
    virtual CIImageRef preferedImageForExport() { return nullptr; }
    virtual bool respondsToPreprocessRawCapture() const { return false; }
    virtual void preprocessRawCaptureAVImage(const std::shared_ptr<CVPixelBuffer>&, CGSize) {}
    virtual CIImageRef preprocessRawCaptureCIImage(const CIImageRef& image, CGSize) { return image; }
};

class MQVideoFilterWrapper : public MQVideoAbstractFilterWrapper {
public:
    CIImageRef processCIImage(const CIImageRef& image) override;
    void preprocessRawCaptureAVImage(const std::shared_ptr<CVPixelBuffer>& buffer, CGSize size) override;
    CIImageRef preprocessRawCaptureCIImage(const CIImageRef& image, CGSize size) override;
    CIImageRef preferedImageForExport() override;
    void videoSessionDidBegin(MQVideoSessionManager*) override;
    void videoSessionDidSwitchCamera(MQVideoSessionManager*) override;
    void videoSessionDidEnd(MQVideoSessionManager*) override;
    void stillImageCaptured(const std::shared_ptr<UIImage>&, const StillCompletion&) override {}
    /// The wrapped filter's answers (respondsToPreprocessRawCapture, respondsToStart/Stop).
    bool usesRawCapturePreprocess() const override;
    bool usesSessionEvents() const override;

    const std::shared_ptr<CIFilter>& filter() const { return filter_; }
    /// Hand the wrapper to the view again after a change: the view relays what the filter uses.
    void setFilter(std::shared_ptr<CIFilter> f) { filter_ = std::move(f); }
    int32_t framingMode() const { return framingMode_; }
    void setFramingMode(int32_t v) { framingMode_ = v; }
    int32_t aspectRatio() const { return aspectRatio_; }
    void setAspectRatio(int32_t v) { aspectRatio_ = v; }

private:
    MQVideoAbstractFilterWrapperDelegate* delegate() const;
    std::shared_ptr<CIFilter> filter_;
    int32_t framingMode_ = 0, aspectRatio_ = 0;
};

/// A Core Image filter whose output is its input.
class MQVideoNullFilter : public CIFilter {
public:
    MQVideoNullFilter() : CIFilter("MQVideoNullFilter") {}
    CIImageRef outputImage() const override { return inputImage(); }
};
