#pragma once
// MQVideoView: the camera preview of the main screen. It is the camera
// session's delegate, renders each camera frame through its filter wrapper on
// a one-deep operation queue (the newest frame always wins: a frame that
// arrives while one renders cancels the one still waiting), and draws the
// result through a MetalKit view, or through a GLKit view where the Metal
// device lacks the performance shaders. It maps taps to image coordinates for
// its delegate, passes the ISO report on, and makes the last rendered frame an
// upright still.
//
// Frames: the camera frame is wrapped, not copied; the wrapper image holds the
// session's lease on the frame's target, so the bytes stay as they were for
// as long as a render can read them.
#include <limits>
#include "MQVideoAbstractFilterWrapper.h"
#include "MQVideoSessionManager.h"

#include <MetalKit/MTKView.h>
#include <UIKit/UIView.h>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class CIContext;
class EAGLContext;
class GLKView;
class MTLCommandQueue;
class MTLDevice;
class NSOperationQueue;
class UIGestureRecognizer;
class UILabel;
class MQVideoView;

class MQVideoViewDelegate {
public:
    virtual ~MQVideoViewDelegate() = default;
    virtual bool respondsToHandleTapOnImage() const { return false; }
    virtual bool handleTapOnImage(UIGestureRecognizer*, CGPoint imagePoint, CGSize imageSize, MQVideoView*) {
        (void)imagePoint, (void)imageSize;
        return false;
    }
    virtual bool respondsToHandlePanOnImage() const { return false; }
    virtual bool handlePanOnImage(UIGestureRecognizer*, CGPoint imagePoint, CGSize imageSize, MQVideoView*) {
        (void)imagePoint, (void)imageSize;
        return false;
    }
    virtual bool respondsToISOchangeFractionOfRange() const { return false; }
    virtual void ISOchangeFractionOfRange(double fraction, double actualISO, double maxISO, double exposureTargetOffset,
                                          MQVideoView*) {
        (void)fraction, (void)actualISO, (void)maxISO, (void)exposureTargetOffset;
    }
};

class MQVideoView : public UIView, public MQVideoSessionManagerDelegate, public MTKViewDelegate {
public:
    enum : int64_t { DisplayModeNone = 0, DisplayModeOpenGL = 1, DisplayModeMetal = 2 };

    /// A preview on the given session (the shared one by default), set up as the session's delegate.
    static std::shared_ptr<MQVideoView> make(CGRect frame, std::shared_ptr<MQVideoSessionManager> session = nullptr);
    explicit MQVideoView(CGRect frame);
    ~MQVideoView() override;

    const std::shared_ptr<MQVideoSessionManager>& sessionManager() const { return session_; }
    /// Starts the session (once) and builds the Metal or GL preview.
    void start();
    void pause();
    void resume();
    /// Stops the camera session and waits for the frame being rendered (the program's
    /// end: nothing may still draw while the process shuts down).
    void stopAndFinishRendering();
    bool switchCameras();
    void rotatePreview(bool rotate);
    bool isPreviewRotated() const { return rotatePreview_; }
    /// Takes a JPEG still through the session and hands it to the wrapper.
    void capture();
    /// The last rendered frame, upright for the device's orientation (mirrored for the front camera).
    std::shared_ptr<UIImage> lastProcessedImageAsUIImage();

    std::shared_ptr<MQVideoAbstractFilterWrapper> filterWrapper() const;
    void setFilterWrapper(std::shared_ptr<MQVideoAbstractFilterWrapper> wrapper);
    void setVideoDelegate(const std::shared_ptr<MQVideoViewDelegate>& d) { videoDelegate_ = d; }
    void setFpsCounter(const std::shared_ptr<UILabel>& label) { fpsCounter_ = label; }
    bool previewViewShowsProcessedFrames() const { return showsProcessedFrames_; }
    void setPreviewViewShowsProcessedFrames(bool v) { showsProcessedFrames_ = v; }
    bool smoothScaling() const { return smoothScaling_; }
    void setSmoothScaling(bool v);
    int64_t previewDisplayMode() const { return previewDisplayMode_; }
    /// Chooses the drawing path before start (tests; the device decides otherwise).
    void setPreviewDisplayMode(int64_t mode) { previewDisplayMode_ = mode; }
    const std::shared_ptr<UIView>& previewView() const { return previewView_; }
    CIImageRef processedImage() const;
    bool busyCapturingImage() const { return busyCapturingImage_; }
    int64_t currentOrientation() const { return currentOrientation_; }
    /// Rendered frames so far, and frames drawn into the preview so far.
    uint64_t renderedFrameCount() const { return renderedFrames_; }
    uint64_t drawnFrameCount() const { return drawnFrames_; }
    /// Told on the drawing thread whenever a frame reaches the preview, with the camera time of that frame.
    void setFrameDrawnHandler(std::function<void(double captureTime)> handler);
    /// A copy (8-bit BGRA, camera size) of the camera frame the picture now on screen was drawn
    /// from, or nullptr before the first frame reached the preview. `captureTime`, when given, gets
    /// that frame's camera time. With `after`: when the picture on screen was filmed no later than
    /// that (a quick second tap while the preview has not drawn anew), the camera's newest frame,
    /// the next to reach the screen, if it was filmed after it.
    std::shared_ptr<class MQVideoIplImageBufferFrame> copyOfShownFrame(
        double* captureTime = nullptr, double after = -std::numeric_limits<double>::infinity()) const;

    /// A picture the preview drew: the camera frame it came from (its bytes kept from reuse while
    /// held), that frame's camera time and when the picture reached the preview (media time).
    struct ShownFrame {
        CIImageRef source;
        double captureTime = 0, shownAt = 0;
    };
    /// How long the pictures drawn are remembered, and at most how many: a press handled late by a
    /// busy main thread still finds the picture on screen at its moment.
    static constexpr double kShownHistorySeconds = 1.5;
    static constexpr size_t kShownHistoryFrames = 30;
    /// The pictures on screen from `time` (media time) on, oldest first: the one on screen then (the
    /// oldest remembered for a time before them all) and each drawn after it. With `after`, as for
    /// copyOfShownFrame: the first is one filmed after `after`, the camera's newest frame (not yet
    /// drawn) when none drawn was. Empty before the first picture.
    std::vector<ShownFrame> framesShownSince(double time,
                                             double after = -std::numeric_limits<double>::infinity()) const;
    /// An 8-bit BGRA copy of a shown frame's camera frame, at the camera's size.
    static std::shared_ptr<class MQVideoIplImageBufferFrame> copyOfFrame(const CIImageRef& source);

    // Drawing steps.
    void setUpMetalUI(CGRect rect);
    bool initOpenGL();
    void setUpOpenGLUI(CGRect rect);
    void updateEAGLpreviewViewGLWithCIImage(const CIImageRef& image);
    void drawInMTKView(MTKView* view) override;
    void mtkView(MTKView*, CGSize) override {}
    void clearInMTKView(MTKView* view);
    /// Renders the frame waiting (the newest) and draws it; what the queue's operation runs.
    void renderNewestFrame();

    // Taps.
    CGPoint pointRelativeToImageFromTouchPoint(CGPoint point) const;
    CGRect imageRectForPreviewViewForSize(CGSize size, bool usePixelsInsteadOfPoints) const;
    void tapGestureHandler(UIGestureRecognizer* recognizer);

    // MQVideoSessionManagerDelegate
    void videoSessionDidSwitchCamera(MQVideoSessionManager* session) override;
    void videoSessionWillPause(MQVideoSessionManager* session) override;
    void videoSessionWillResume(MQVideoSessionManager* session) override;
    IplImage* videoSessionWouldLikeCustomBGRAFrameBufferForSize(MQVideoSessionManager*, int width, int height) override;
    void videoSessionDidWriteTo(MQVideoSessionManager*, IplImage* image) override;
    void videoSessionISOchangeFractionOfRange(MQVideoSessionManager*, double fraction, double actualISO, double maxISO,
                                              double exposureTargetOffset) override;

    // UIView
    void layoutSubviews() override;

private:
    void sharedInit(std::shared_ptr<MQVideoSessionManager> session);
    /// Sets the session's preprocess blocks to relay to the wrapper when it uses them; unsets them otherwise.
    void relayRawCaptureHooks();
    void cvFrame(IplImage* image);
    void ciFrame(const CIImageRef& image);
    void drawProcessedImage();
    void frameDrawn(double captureTime, const CIImageRef& source);
    CIImageRef mirroredForFrontCamera(const CIImageRef& image) const;
    /// A new drawing view (Metal or GL) made the preview: rearmost, smoothed as asked, taking taps,
    /// turned a quarter when the preview is rotated.
    void installPreview(const std::shared_ptr<UIView>& view, CGRect rect);
    void updateFrameRateLabel();
    const std::shared_ptr<NSOperationQueue>& operationQueue();

    std::shared_ptr<MQVideoSessionManager> session_;
    mutable std::mutex mutex_;  // wrapper, images, preview objects
    std::shared_ptr<MQVideoAbstractFilterWrapper> filterWrapper_;
    std::weak_ptr<MQVideoViewDelegate> videoDelegate_;
    std::weak_ptr<UILabel> fpsCounter_;
    std::shared_ptr<UIView> previewView_;
    std::shared_ptr<MTKView> mtkView_;
    std::shared_ptr<GLKView> glkView_;
    std::shared_ptr<CIContext> ciContext_;
    std::shared_ptr<EAGLContext> eaglContext_;
    std::shared_ptr<MTLDevice> device_;
    std::shared_ptr<MTLCommandQueue> commandQueue_;
    std::shared_ptr<UIGestureRecognizer> tapGestureRecognizer_;
    std::shared_ptr<NSOperationQueue> operationQueue_;
    CIImageRef processedImage_, previousImage_, currentImage_;
    double previousCaptureTime_ = 0, processedCaptureTime_ = 0;
    double previousSourceEnlargement_ = 1;
    // The camera frame each drawn picture came from: of the one rendered last, and of those drawn
    // lately (the newest last).
    CIImageRef processedSource_;
    std::deque<ShownFrame> shown_;
    CGRect previewFrame_{};
    std::function<void(double)> frameDrawnHandler_;
    std::recursive_mutex drawMutex_;  // one Metal command buffer at a time
    std::atomic<bool> rotatePreview_{false}, showsProcessedFrames_{true}, smoothScaling_{true},
        resizeInProgress_{false}, busyCapturingImage_{false};
    std::atomic<int64_t> previewDisplayMode_{DisplayModeNone}, currentOrientation_{0};
    std::atomic<uint64_t> renderedFrames_{0}, drawnFrames_{0};
    double startTime_ = 0;
    uint32_t glNames_[5] = {};
    NSNotificationToken orientationToken_;
};
