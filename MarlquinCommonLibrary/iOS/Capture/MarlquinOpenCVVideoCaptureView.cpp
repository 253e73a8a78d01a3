/*
 * Carries camera frames from an AVFoundation session through a delegate to the view's layer.
 * initCapture builds and starts the session; after that captureOutput wraps each pixel buffer in
 * an IplImage header without copying it, resizes it if asked, calls the delegate and passes the
 * converted result to showResult. frameMutex_ guards the per-frame work and its buffers, while
 * lastFrameMutex_ guards just the finished UIImage, so lastFrame() need not wait for a frame in
 * progress. Stills take a separate path through their own output, with a flag that admits one
 * request at a time.
 */
#include "MarlquinOpenCVVideoCaptureView.h"

#include "MarlquinOpenCV.h"
#include "MarlquinUtilities.h"

#include <AVFoundation/AVCaptureOutput.h>
#include <AVFoundation/AVCaptureSession.h>
#include <AVFoundation/AVMediaFormat.h>
#include <CoreVideo/CVPixelBuffer.h>
#include <Dispatch/Dispatch.h>
#include <Dispatch/NSThread.h>
#include <Foundation/NSLog.h>
#include <Foundation/ProcessClock.h>
#include <QuartzCore/CATransform3D.h>
#include <UIKit/UIGeometry.h>
#include <UIKit/UIGestureRecognizer.h>
#include <UIKit/UIImage.h>
#include <UIKit/UIMenuController.h>

#include <opencv2/imgproc/imgproc_c.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace {

const char* baseName(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// fmt must be a string literal, since it is joined to the prefix at compile time; __VA_OPT__ drops
// the comma when no arguments follow.
#define CAPTURE_LOG(fmt, ...) NSLog("%s(%d): " fmt, baseName(__FILE__), __LINE__ __VA_OPT__(, ) __VA_ARGS__)

/// Hands the video output's frames to the view for as long as it lives.
class FrameReceiver : public AVCaptureVideoDataOutputSampleBufferDelegate {
public:
    explicit FrameReceiver(std::weak_ptr<MarlquinOpenCVVideoCaptureView> view) : view_(std::move(view)) {}
    void captureOutputDidOutputSampleBuffer(AVCaptureOutput* output, const CMSampleBufferRef& sample,
                                            AVCaptureConnection* connection) override {
        // The view owns this receiver through frameReceiver_, so a strong pointer back would be a
        // cycle. Locking it here keeps the view alive until the callback returns.
        if (auto view = view_.lock()) view->captureOutput(output, sample, connection);
    }

private:
    std::weak_ptr<MarlquinOpenCVVideoCaptureView> view_;
};

}  // namespace

std::shared_ptr<MarlquinOpenCVVideoCaptureView> MarlquinOpenCVVideoCaptureView::make(CGRect frame) {
    // initCapture calls shared_from_this, so the view has to be owned by a shared_ptr before then.
    return std::make_shared<MarlquinOpenCVVideoCaptureView>(frame);
}

MarlquinOpenCVVideoCaptureView::MarlquinOpenCVVideoCaptureView(CGRect frame)
    : MarlquinOpenCVFilterSource(frame),
      deviceCameraPosition_(AVCaptureDevicePositionBack),
      deviceCapturePreset_(AVCaptureSessionPresetPhoto) {}

MarlquinOpenCVVideoCaptureView::~MarlquinOpenCVVideoCaptureView() {
    // The source of frames is detached and stopped first, then the buffers that the frames use are
    // released.
    if (videoOutput_) videoOutput_->setSampleBufferDelegate(nullptr, nullptr);
    if (session_ && session_->isRunning()) session_->stopRunning();
    std::lock_guard<std::mutex> lock(frameMutex_);
    // This image is a header over the camera's memory, so just the header is freed; customBuffer_
    // owns its pixels and needs the full release.
    if (lastFrameCV_) cvReleaseImageHeader(&lastFrameCV_);
    if (customBuffer_) cvReleaseImage(&customBuffer_);
}

bool MarlquinOpenCVVideoCaptureView::initCapture() {
    // Any custom size set earlier is dropped here, so callers must set it after initCapture.
    setCustomBufferSize({0, 0});
    AVCaptureDeviceRef camera;
    for (const auto& d : AVCaptureDevice::devicesWithMediaType(AVMediaTypeVideo))
        if (long(d->position()) == deviceCameraPosition_) camera = d;  // the last one that matches
    if (!camera) {
        CAPTURE_LOG("No camera at position %ld", deviceCameraPosition_);
        return false;
    }
    NSErrorPtr error;
    auto input = AVCaptureDeviceInput::deviceInputWithDevice(camera, &error);
    if (!input) {
        CAPTURE_LOG("Cannot open the camera: %s", error ? error->localizedDescription.c_str() : "");
        return false;
    }
    device_ = camera;
    input_ = input;

    videoOutput_ = AVCaptureVideoDataOutput::make();
    // When the delegate is slower than the camera, late frames are dropped instead of piling up in
    // the queue.
    videoOutput_->setAlwaysDiscardsLateVideoFrames(true);
    // captureOutput describes the pixels as four channels of 8 bits, so the format requested here
    // and that header must change together.
    videoOutput_->setVideoSettings(
        Plist::dictionary({{kCVPixelBufferPixelFormatTypeKey, Plist(long(kCVPixelFormatType_32BGRA))}}));
    auto receiver =
        std::make_shared<FrameReceiver>(std::static_pointer_cast<MarlquinOpenCVVideoCaptureView>(shared_from_this()));
    frameReceiver_ = receiver;
    // A serial queue keeps frames in order and delivers them one at a time.
    videoOutput_->setSampleBufferDelegate(receiver, dispatch_queue_create("cameraQueue", DISPATCH_QUEUE_SERIAL));

    stillOutput_ = AVCaptureStillImageOutput::make();
    stillOutput_->setOutputSettings(Plist::dictionary({{"AVVideoCodecKey", Plist(std::string(AVVideoCodecJPEG))}}));

    session_ = AVCaptureSession::make();
    // The changes up to commitConfiguration are applied to the session as one batch.
    session_->beginConfiguration();
    // A preset the session can't take is skipped, and the session keeps the one it has.
    if (session_->canSetSessionPreset(deviceCapturePreset_)) session_->setSessionPreset(deviceCapturePreset_);
    // Both calls act on device_ and return quietly without it, which is why it is assigned before
    // this point.
    setFocusMode(AVCaptureFocusModeContinuousAutoFocus);
    setExposureMode(AVCaptureExposureModeContinuousAutoExposure);
    if (session_->canAddInput(input_)) session_->addInput(input_);
    if (session_->canAddOutput(videoOutput_)) session_->addOutput(videoOutput_);
    if (session_->canAddOutput(stillOutput_)) session_->addOutput(stillOutput_);
    session_->commitConfiguration();

    layer()->setContentsGravity(kCAGravityResizeAspect);
    layer()->setMagnificationFilter(kCAFilterNearest);
    // Must come after commitConfiguration: a session may not be started in the middle of a
    // configuration.
    session_->startRunning();
    return session_->isRunning();
}

void MarlquinOpenCVVideoCaptureView::startRunning() {
    if (!session_ || session_->isRunning()) return;
    session_->startRunning();
    CAPTURE_LOG("Starting capture");
}

void MarlquinOpenCVVideoCaptureView::stopRunning() {
    if (!session_ || !session_->isRunning()) return;
    {
        // Waits for a frame in progress to finish before the session is stopped.
        std::lock_guard<std::mutex> lock(frameMutex_);
        session_->stopRunning();
    }
    CAPTURE_LOG("Stopping capture");
}

void MarlquinOpenCVVideoCaptureView::setCustomBufferSize(CGSize size) {
    // The lock order is frameMutex_, then propertiesMutex_ inside the base class. captureOutput
    // takes them in the same order when it reads the custom size.
    std::lock_guard<std::mutex> lock(frameMutex_);
    MarlquinOpenCVFilterSource::setCustomBufferSize(size);
}

std::shared_ptr<UIImage> MarlquinOpenCVVideoCaptureView::lastFrame() const {
    std::lock_guard<std::mutex> lock(lastFrameMutex_);
    return lastFrame_;
}

// ---- frames ------------------------------------------------------------------------------

void MarlquinOpenCVVideoCaptureView::captureOutput(AVCaptureOutput*, const CMSampleBufferRef& sampleBuffer,
                                                   AVCaptureConnection*) {
    // Preview frames are dropped while a still is being taken, before any lock is touched.
    if (stillOutput_ && stillOutput_->isCapturingStillImage()) return;
    std::lock_guard<std::mutex> lock(frameMutex_);
    CVPixelBufferRef pixels = CMSampleBufferGetImageBuffer(sampleBuffer);
    if (!pixels) return;
    // The base address is valid just between this call and the matching unlock, so every return
    // below has to unlock with the same flag.
    CVPixelBufferLockBaseAddress(pixels, kCVPixelBufferLock_ReadOnly);
    const int width = int(CVPixelBufferGetWidth(pixels)), height = int(CVPixelBufferGetHeight(pixels));
    // Rows may be padded: 1080 BGRA pixels take 4320 bytes, yet a row might occupy 4352. The real
    // row length therefore goes into the header.
    const int rowBytes = int(CVPixelBufferGetBytesPerRow(pixels));
    auto* base = static_cast<char*>(CVPixelBufferGetBaseAddress(pixels));
    if (!base || width <= 0 || height <= 0) {
        CVPixelBufferUnlockBaseAddress(pixels, kCVPixelBufferLock_ReadOnly);
        return;
    }
    // The header follows the frame's layout: a camera that changes its size
    // mid-stream must not have its new frames read with the old row length.
    if (lastFrameCV_ &&
        (lastFrameCV_->width != width || lastFrameCV_->height != height || lastFrameCV_->widthStep != rowBytes))
        cvReleaseImageHeader(&lastFrameCV_);
    // The header is reused from frame to frame; the release above sets the pointer to null, so a
    // changed layout leads to a new one here.
    if (!lastFrameCV_) lastFrameCV_ = cvCreateImageHeader(cvSize(width, height), IPL_DEPTH_8U, 4);
    // No pixels are copied: the header now points into the locked buffer, and its data may be read
    // just until the unlock below.
    cvSetData(lastFrameCV_, base, rowBytes);
    IplImage* working = lastFrameCV_;

    const CGSize custom = customBufferSize();
    if (custom.width > 0 && custom.height > 0) {
        // The sides are truncated, so 640.9 becomes 640 and 0.5 becomes 0. The second test catches
        // that zero and leaves the frame at its full size.
        const int cw = int(custom.width), ch = int(custom.height);
        if (cw > 0 && ch > 0) {
            if (customBuffer_ && (customBuffer_->width != cw || customBuffer_->height != ch))
                cvReleaseImage(&customBuffer_);
            // One buffer serves all frames of the same size and is made anew when the size
            // changes.
            if (!customBuffer_) customBuffer_ = cvCreateImage(cvSize(cw, ch), IPL_DEPTH_8U, 4);
            // Each side is scaled on its own, so the proportions may change: 1920 by 1080 into 640
            // by 640 scales by 0.33 across and 0.59 down.
            cvResize(lastFrameCV_, customBuffer_, CV_INTER_LINEAR);
            working = customBuffer_;
        }
    }

    // Stays null without a delegate, without a result or with an unhandled channel count;
    // showResult then clears the layer.
    std::shared_ptr<UIImage> image;
    if (auto delegate = videoCaptureDelegate()) {
        // Sent before every frame, so the delegate knows the size even when it changes midway.
        delegate->setFrameBufferSize({double(working->width), double(working->height)});
        // Runs on the camera queue with frameMutex_ held. The mutex is not recursive, so the
        // delegate must not call setCustomBufferSize or stop a running view from here.
        IplImage* result = delegate->processFrameBuffer(working);
        if (result) {
            switch (result->nChannels) {
            case 4: image = MarlquinOpenCV::MQImageFromRGBAIplImage(result); break;
            case 3: image = MarlquinOpenCV::MQImageFromRGBIplImage(result); break;
            case 1: image = MarlquinOpenCV::MQImageFromGrayIplImage(result); break;
            default: break;
            }
            // The view owns what the delegate made; the frames are its own.
            if (result != working && result != lastFrameCV_ && result != customBuffer_) cvReleaseImage(&result);
        }
    }
    // Comes before the unlock, while pixels that the result may refer to are still readable.
    showResult(image);
    CVPixelBufferUnlockBaseAddress(pixels, kCVPixelBufferLock_ReadOnly);
}

void MarlquinOpenCVVideoCaptureView::showResult(const std::shared_ptr<UIImage>& image) {
    {
        // The lock covers just the assignment, so a reader of lastFrame() is held up briefly at
        // most.
        std::lock_guard<std::mutex> lock(lastFrameMutex_);
        lastFrame_ = image;
    }
    CGImageRef contents = image ? image->CGImage() : CGImageRef();
    // A block that runs after the view is gone does nothing. Because the layer is updated later on
    // the main queue, lastFrame() can be ahead of what is on screen.
    std::weak_ptr<UIView> weak = sharedView();
    dispatch_async(dispatch_get_main_queue(), [weak, contents] {
        if (auto view = weak.lock()) view->layer()->setContents(contents);
    });
}

// ---- stills ------------------------------------------------------------------------------

bool MarlquinOpenCVVideoCaptureView::captureInProgress() const {
    return stillOutput_ && stillOutput_->isCapturingStillImage();
}

bool MarlquinOpenCVVideoCaptureView::captureFrame(const std::shared_ptr<MarlquinOpenCVPhotoCaptureDelegate>& delegate) {
    // The output reports its own capture, while captureIsInProgress() stays set from the request
    // until the handler below has finished, so a second request is refused in between too.
    if (!stillOutput_ || stillOutput_->isCapturingStillImage() || captureIsInProgress()) return false;
    const auto connections = stillOutput_->connections();
    if (connections.empty() || !connections.front()) return false;
    // Set before the asynchronous call: the handler clears the flag and could run first, which
    // would leave it set for good.
    setCaptureIsInProgress(true);
    // Held weakly by the base class, so the caller must keep the delegate alive until the still
    // arrives.
    setPhotoCaptureDelegate(delegate);
    std::weak_ptr<UIView> weak = sharedView();
    stillOutput_->captureStillImageAsynchronouslyFromConnection(
        connections.front(), [weak](const CMSampleBufferRef& sample, NSErrorPtr) {
            // The downcast holds because the weak pointer was taken from this very view.
            auto view = std::static_pointer_cast<MarlquinOpenCVVideoCaptureView>(weak.lock());
            if (!view) return;
            // A failed still has no sample: the photo delegate hears nothing, but the flag is
            // cleared all the same.
            if (sample) {
                const NSData jpeg = AVCaptureStillImageOutput::jpegStillImageNSDataRepresentation(sample);
                auto photo = view->photoCaptureDelegate();
                if (photo && photo->respondsToStillImageDataCaptured()) photo->stillImageDataCaptured(jpeg);
                CAPTURE_LOG("Capture Complete");
            }
            view->setCaptureIsInProgress(false);
        });
    return true;
}

// ---- focus and exposure --------------------------------------------------------------------

void MarlquinOpenCVVideoCaptureView::setFocusMode(long mode) {
    if (!device_) return;
    const auto m = AVCaptureFocusMode(mode);
    // An unsupported mode would raise an exception, and a mode already set is not worth taking the
    // device lock for.
    if (!device_->isFocusModeSupported(m) || device_->focusMode() == m) return;
    NSErrorPtr error;
    // The device accepts changes just while it is locked for configuration.
    if (!device_->lockForConfiguration(&error)) return acquiringDeviceLockFailedWithError(error);
    device_->setFocusMode(m);
    device_->unlockForConfiguration();
}

void MarlquinOpenCVVideoCaptureView::setExposureMode(long mode) {
    if (!device_) return;
    const auto m = AVCaptureExposureMode(mode);
    // The same guards as in setFocusMode, for exposure.
    if (!device_->isExposureModeSupported(m) || device_->exposureMode() == m) return;
    NSErrorPtr error;
    if (!device_->lockForConfiguration(&error)) return acquiringDeviceLockFailedWithError(error);
    device_->setExposureMode(m);
    device_->unlockForConfiguration();
}

void MarlquinOpenCVVideoCaptureView::acquiringDeviceLockFailedWithError(const NSErrorPtr& error) {
    // Copied into the block below, which may run after the caller's error is gone.
    const std::string message = error ? error->localizedDescription : std::string();
    auto show = [message] {
        auto alert =
            std::make_shared<UIAlertView>("Device Configuration Lock Failure", message,
                                          std::weak_ptr<UIAlertViewDelegate>(), "OK", std::vector<std::string>{});
        alert->show();
    };
    // Alerts belong on the main thread; a caller already there sees it at once, others have it
    // queued.
    if (NSThread::isMainThread())
        show();
    else
        dispatch_async(dispatch_get_main_queue(), show);
}

void MarlquinOpenCVVideoCaptureView::focusAtPoint(CGPoint point) {
    if (!device_ || !device_->isFocusPointOfInterestSupported() ||
        !device_->isFocusModeSupported(AVCaptureFocusModeAutoFocus))
        return;
    NSErrorPtr error;
    // Unlike setFocusMode, a failed lock is logged here and raises no alert.
    if (!device_->lockForConfiguration(&error)) {
        CAPTURE_LOG("Focus At Point: Error: %s [%s]", error ? error->localizedDescription.c_str() : "",
                    error ? error->failureReason.c_str() : "");
        return;
    }
    // The point goes first because setting it starts nothing; the mode change starts a focus scan
    // at that point. Auto focus scans once and then locks, so this ends the continuous focus
    // chosen in initCapture.
    device_->setFocusPointOfInterest(point);
    device_->setFocusMode(AVCaptureFocusModeAutoFocus);
    device_->unlockForConfiguration();
}

void MarlquinOpenCVVideoCaptureView::exposureAtPoint(CGPoint point) {
    if (!device_ || !device_->isExposurePointOfInterestSupported() ||
        !device_->isExposureModeSupported(AVCaptureExposureModeContinuousAutoExposure))
        return;
    NSErrorPtr error;
    if (!device_->lockForConfiguration(&error)) {
        CAPTURE_LOG("Exposure At Point: Error: %s [%s]", error ? error->localizedDescription.c_str() : "",
                    error ? error->failureReason.c_str() : "");
        return;
    }
    device_->setExposurePointOfInterest(point);
    // Exposure goes on adapting around the new point.
    device_->setExposureMode(AVCaptureExposureModeContinuousAutoExposure);
    device_->unlockForConfiguration();
}

void MarlquinOpenCVVideoCaptureView::focusPreviewViewPoint(CGPoint viewPoint) {
    const CGPoint p = convertToPointOfInterestFromViewCoordinates(viewPoint);
    focusAtPoint(p);
    exposureAtPoint(p);
}

void MarlquinOpenCVVideoCaptureView::resetFocus() {
    const CGRect b = bounds();
    focusPreviewViewPoint(CGPointMake(CGRectGetMidX(b), CGRectGetMidY(b)));
}

void MarlquinOpenCVVideoCaptureView::tapToFocusHandler(UITapGestureRecognizer* tap) {
    CAPTURE_LOG("Doing focus...");
    if (tap) focusPreviewViewPoint(tap->locationInView(this));
}

CGPoint MarlquinOpenCVVideoCaptureView::convertToPointOfInterestFromViewCoordinates(CGPoint viewPoint) const {
    double fw = frame().size.width, fh = frame().size.height;
    double x = viewPoint.x, y = viewPoint.y;
    const CGSize aperture = cleanAperture().size;
    const double aw = aperture.width, ah = aperture.height;
    if (previewRotated_) std::swap(x, y), std::swap(fw, fh);
    // The centre is the answer while the view or the aperture has no area, for example before
    // initCapture.
    CGPoint result{0.5, 0.5};
    if (fw > 0 && fh > 0 && aw > 0 && ah > 0) {
        if (fw / fh > ah / aw) {
            // The axes are crossed: camera x follows view y, and camera y runs against view x.
            // With a 400 by 400 frame and a 1920 by 1080 aperture, 1 > 0.5625, so s = 1920 * 400 /
            // 1080 = 711.1, and the point (100, 200) gives ((200 + 155.6) / 711.1, 300 / 400) =
            // (0.5, 0.75).
            const double s = aw * fw / ah;
            result = CGPointMake((y + (s - fh) / 2) / s, (fw - x) / fw);
        } else {
            const double s = ah * fh / aw;
            result = CGPointMake(y / fh, 1 - (x + (s - fw) / 2) / s);
        }
    }
    CAPTURE_LOG("Touch Point Transformed: %s", NSStringFromCGPoint(result).c_str());
    return result;
}

CGRect MarlquinOpenCVVideoCaptureView::cleanAperture() const {
    if (!input_) return CGRectZero;
    for (const auto& port : input_->ports())
        if (port && port->mediaType() == AVMediaTypeVideo) return port->cleanAperture();
    return CGRectZero;
}

// ---- preview and diagnostics ----------------------------------------------------------------

void MarlquinOpenCVVideoCaptureView::rotatePreview() {
    // A second pass would swap the sides back, so the turn is made once.
    if (previewRotated_) return;
    previewRotated_ = true;
    layer()->setTransform(CATransform3DMakeRotation(M_PI / 2, 0, 0, 1));
    const CGRect b = bounds();
    // The transform leaves the bounds alone, so their sides are swapped to match: 320 by 480
    // becomes 480 by 320, which covers 320 by 480 again once turned.
    setBounds(CGRectMake(0, 0, b.size.height, b.size.width));
}

void MarlquinOpenCVVideoCaptureView::logFrameRate() {
    // Shared by all views, so the figure is the time between successive calls from anywhere: 0.04
    // s logs 25 FPS. The first call measures from zero.
    static double previous = 0;
    const double t = ProcessClock::mediaTime();
    const double dt = t - previous;
    previous = t;
    CAPTURE_LOG("%f FPS", dt > 0 ? 1 / dt : 0.0);
}

void MarlquinOpenCVVideoCaptureView::simulateCapture() {
    namespace fs = std::filesystem;
    const fs::path folder = fs::path(MarlquinUtilities::pathToDocumentsFolder()) / "Frames";
    // With an error_code the filesystem calls do not throw; a missing folder or a failed step just
    // ends the listing.
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return;
    CAPTURE_LOG("Using /Documents/Frames/ folder");
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().extension() == ".png") CAPTURE_LOG("%s", it->path().string().c_str());
}
