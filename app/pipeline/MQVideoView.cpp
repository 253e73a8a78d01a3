/*
 * Shows the frames of a capture session, passed through a replaceable filter wrapper, in a Metal
 * or an OpenGL preview. In the OpenCV pipeline cvFrame wraps the pixels and queues a rendering in
 * which the newest frame wins; in the Core Image pipeline ciFrame filters in the calling thread.
 * Both store the processed picture with its source and capture time, then draw it, and frameDrawn
 * adds the drawn picture to a short history from which stills and clips can be taken as they were
 * seen. Views are created through make, since the set-up needs a shared pointer to the view.
 * mutex_ guards the shared fields and is held briefly, while drawMutex_ covers a whole drawing;
 * mutex_ may be taken inside drawMutex_, never the other way round.
 */
#include "MQVideoView.h"
#include <limits>

#include "ImageFixer.h"
#include "MQVideoBufferFrame.h"

#include <CoreGraphics/CGColorSpace.h>
#include <CoreImage/CIContext.h>
#include <Dispatch/Dispatch.h>
#include <Dispatch/NSOperation.h>
#include <Dispatch/NSThread.h>
#include <Foundation/NSLog.h>
#include <Foundation/ProcessClock.h>
#include <GLKit/GLKView.h>
#include <Metal/MTLCommandBuffer.h>
#include <Metal/MTLDevice.h>
#include <MetalPerformanceShaders/MetalPerformanceShaders.h>
#include <OpenGLES/EAGL.h>
#include <OpenGLES/ES2/gl.h>
#include <QuartzCore/CAMetalLayer.h>
#include <QuartzCore/CATransaction.h>
#include <UIKit/UIApplication.h>
#include <UIKit/UIColor.h>
#include <UIKit/UIDevice.h>
#include <UIKit/UIGestureRecognizer.h>
#include <UIKit/UIImage.h>
#include <UIKit/UILabel.h>

#include <opencv2/core/core_c.h>

#include <algorithm>
#include <cmath>

namespace {

std::atomic<uint64_t> gRenderedFrameCounter{0};  // the frame-rate label's process-wide count

// An exact comparison without tolerance. A rectangle holding NaN is not even equal to itself, so
// callers must rule that out first.
bool sameRect(CGRect a, CGRect b) {
    return a.origin.x == b.origin.x && a.origin.y == b.origin.y && a.size.width == b.size.width &&
           a.size.height == b.size.height;
}

/// Makes the preview view cover `rect` of its superview. A frame set on a turned view would
/// only move it, so a turned (quarter-turn) view gets its bounds the other way round.
void placePreview(UIView& view, CGRect rect, bool turned) {
    if (!turned) {
        view.setFrame(rect);
        return;
    }
    // For a 300 by 400 rect at the origin, the bounds become 400 by 300 and the centre (150, 200);
    // after the quarter turn the view covers exactly 300 by 400.
    view.setBounds(CGRectMake(0, 0, rect.size.height, rect.size.width));
    view.setCenter(CGPointMake(CGRectGetMidX(rect), CGRectGetMidY(rect)));
}

}  // namespace

// ---- making ------------------------------------------------------------------------------

std::shared_ptr<MQVideoView> MQVideoView::make(CGRect frame, std::shared_ptr<MQVideoSessionManager> session) {
    // sharedInit hands out weak and shared pointers to the view, which do not exist until
    // make_shared has returned, so this work cannot move into the constructor.
    auto view = std::make_shared<MQVideoView>(frame);
    view->sharedInit(session ? std::move(session) : MQVideoSessionManager::sharedInstance());
    return view;
}

MQVideoView::MQVideoView(CGRect frame) : UIView(frame) {}

MQVideoView::~MQVideoView() {
    // Waiting operations hold the view weakly and would do nothing anyway; cancelling just ends
    // them sooner. The queue is null if it was never needed.
    if (operationQueue_) operationQueue_->cancelAllOperations();
}

void MQVideoView::sharedInit(std::shared_ptr<MQVideoSessionManager> session) {
    // The session goes in first because the steps below configure it. relayRawCaptureHooks comes
    // last, as it needs both the session and a filter wrapper.
    session_ = std::move(session);
    previewFrame_ = frame();
    auto self = std::static_pointer_cast<MQVideoView>(sharedView());
    std::weak_ptr<MQVideoView> weak = self;
    currentOrientation_ = int64_t(UIApplication::sharedApplication()->statusBarOrientation());
    orientationToken_ = NSNotificationCenter::defaultCenter().addObserverForName(
        UIDeviceOrientationDidChangeNotification, nullptr, [weak](const NSNotification&) {
            auto v = weak.lock();
            if (!v) return;
            const UIDeviceOrientation o = UIDevice::currentDevice()->orientation();
            // Face up, face down and unknown are passed over, so a device laid on a table keeps
            // the last upright or sideways orientation.
            if (UIDeviceOrientationIsValidInterfaceOrientation(o)) v->currentOrientation_ = o;
        });
    session_->setDelegate(self);
    setSmoothScaling(true);
    rotatePreview_ = false;
    showsProcessedFrames_ = true;
    previewDisplayMode_ = DisplayModeNone;
    session_->setPipelineMode(MQVideoSessionManager::kPipelineModeCoreImage);
    // From here on a wrapper is always present, because setFilterWrapper replaces null with a
    // plain one. That is why filterWrapper() is used without a null check.
    if (!filterWrapper_) filterWrapper_ = std::make_shared<MQVideoAbstractFilterWrapper>();
    tapGestureRecognizer_ = std::make_shared<UITapGestureRecognizer>([weak](UIGestureRecognizer* r) {
        if (auto v = weak.lock()) v->tapGestureHandler(r);
    });
    setUserInteractionEnabled(true);
    relayRawCaptureHooks();
}

void MQVideoView::relayRawCaptureHooks() {
    if (!session_) return;
    if (!filterWrapper()->usesRawCapturePreprocess()) {
        // Hooks left from an earlier wrapper are cleared, so the session does not go on calling
        // into preprocessing that the present wrapper does not ask for.
        session_->setAvPreprocessBlock(nullptr);
        session_->setCiPreprocessBlock(nullptr);
        return;
    }
    std::weak_ptr<MQVideoView> weak = std::static_pointer_cast<MQVideoView>(sharedView());
    // The block looks up the wrapper on each call instead of capturing it, so it reaches whichever
    // wrapper is set when the frame arrives.
    session_->setAvPreprocessBlock([weak](const CVPixelBufferRef& pixels) {
        auto v = weak.lock();
        if (!v) return;
        v->filterWrapper()->preprocessRawCaptureAVImage(pixels, v->session_->maxVideoSize());
    });
    session_->setCiPreprocessBlock([weak](const CIImageRef& image) -> CIImageRef {
        auto v = weak.lock();
        // Without a view the picture goes on unchanged, so the session still has a frame to work
        // with.
        if (!v) return image;
        return v->filterWrapper()->preprocessRawCaptureCIImage(image, v->session_->maxVideoSize());
    });
}

std::shared_ptr<MQVideoAbstractFilterWrapper> MQVideoView::filterWrapper() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // The caller gets a strong reference: a frame in progress keeps the wrapper it started with,
    // even if another is set meanwhile.
    return filterWrapper_;
}

void MQVideoView::setFilterWrapper(std::shared_ptr<MQVideoAbstractFilterWrapper> wrapper) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        filterWrapper_ = wrapper ? std::move(wrapper) : std::make_shared<MQVideoAbstractFilterWrapper>();
    }
    // Called after the lock is released, because it takes the same non-recursive mutex through
    // filterWrapper().
    relayRawCaptureHooks();
}

void MQVideoView::setFrameDrawnHandler(std::function<void(double)> handler) {
    std::lock_guard<std::mutex> lock(mutex_);
    frameDrawnHandler_ = std::move(handler);
}

CIImageRef MQVideoView::processedImage() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return processedImage_;
}

void MQVideoView::setSmoothScaling(bool v) {
    // The choice is stored even when there is no preview yet; installPreview applies it to each
    // new one. Linear blends enlarged pixels, nearest keeps their edges hard.
    smoothScaling_ = v;
    std::shared_ptr<UIView> preview;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        preview = previewView_;
    }
    if (preview) preview->layer()->setMagnificationFilter(v ? kCAFilterLinear : kCAFilterNearest);
}

const std::shared_ptr<NSOperationQueue>& MQVideoView::operationQueue() {
    // Created on first use and without a lock, so start() calls this once before it sets the frame
    // blocks. One operation at a time keeps the renderings in order.
    if (!operationQueue_) {
        operationQueue_ = NSOperationQueue::make();
        operationQueue_->setMaxConcurrentOperationCount(1);
        operationQueue_->setQualityOfService(NSQualityOfService::UserInteractive);
        operationQueue_->setName("MQVideoView.render");
    }
    return operationQueue_;
}

// ---- running -----------------------------------------------------------------------------

void MQVideoView::start() {
    if (session_->sessionIsRunning()) return;
    if (!session_->startCaptureSession()) NSLog("error starting capture session");
    std::weak_ptr<MQVideoView> weak = std::static_pointer_cast<MQVideoView>(sharedView());
    operationQueue();
    if (session_->pipelineMode() == MQVideoSessionManager::kPipelineModeOpenCV)
        session_->setCvProcessBlock([weak](IplImage* image) {
            if (auto v = weak.lock()) v->cvFrame(image);
        });
    // DisplayModeNone leaves the choice to the device: Metal when the performance shaders support
    // it, otherwise OpenGL. The set-up methods store the mode they installed, so a later start
    // keeps to it.
    if (previewDisplayMode_ == DisplayModeNone || previewDisplayMode_ == DisplayModeMetal) {
        device_ = MTLCreateSystemDefaultDevice();
        if (previewDisplayMode_ == DisplayModeMetal || MPSSupportsMTLDevice(device_)) {
            LogInfo("Using Metal...");
            setUpMetalUI(frame());
        } else {
            LogInfo("Using OpenGL...");
            initOpenGL();
            setUpOpenGLUI(frame());
        }
    } else {
        LogInfo("Using OpenGL...");
        initOpenGL();
        setUpOpenGLUI(frame());
    }
    relayRawCaptureHooks();
    session_->setCiProcessBlock([weak](const CIImageRef& image) {
        if (auto v = weak.lock()) v->ciFrame(image);
    });
    // The wrapper hears of the beginning last, when the preview and the frame blocks are in place.
    if (auto w = filterWrapper(); w->usesSessionEvents()) w->videoSessionDidBegin(session_.get());
}

void MQVideoView::pause() {
    if (auto w = filterWrapper(); w->usesSessionEvents()) w->videoSessionWillPause(session_.get());
    session_->pause();
}

void MQVideoView::resume() {
    if (auto w = filterWrapper(); w->usesSessionEvents()) w->videoSessionWillResume(session_.get());
    session_->resume();
}

void MQVideoView::stopAndFinishRendering() {
    // The order matters: the session stops first so that no new frames are queued, waiting
    // renderings are cancelled, and then the one already running is waited for. An operation of
    // this queue must not call it, as it would wait for itself.
    session_->stopCaptureSession();
    auto queue = operationQueue_;
    if (!queue) return;
    queue->cancelAllOperations();
    queue->waitUntilAllOperationsAreFinished();
}

bool MQVideoView::switchCameras() { return session_->switchCameras(); }

void MQVideoView::capture() {
    // While this is set, drawInMTKView draws nothing and the last picture stays on screen. The
    // wrapper clears it by calling the completion it is given, and a failed capture clears it
    // directly below.
    busyCapturingImage_ = true;
    std::weak_ptr<MQVideoView> weak = std::static_pointer_cast<MQVideoView>(sharedView());
    session_->captureStillImageWithCompletionHandler([weak](const std::shared_ptr<UIImage>& image) {
        auto v = weak.lock();
        if (!v) return;
        v->filterWrapper()->stillImageCaptured(image, [weak](const std::shared_ptr<UIImage>&) {
            if (auto view = weak.lock()) view->busyCapturingImage_ = false;
        });
        if (!image) v->busyCapturingImage_ = false;  // nothing to wait for
    });
}

// ---- frames --------------------------------------------------------------------------------

void MQVideoView::cvFrame(IplImage* image) {
    if (!showsProcessedFrames_ || !image) return;
    auto wrapper = filterWrapper();
    IplImage* out = wrapper->processCVImage(image);
    if (!out || !out->imageData) return;
    // The session's frame is wrapped, not copied; the image keeps the frame's target from reuse, or
    // the pixels of a ring slot the wrapper lent alive when the ring lets its pictures go.
    std::shared_ptr<const void> owner;
    // The same pointer back means that the wrapper worked in place. The pixels then belong to the
    // session's frame or, if the session names no owner, to a buffer that the wrapper lent.
    if (out == image) {
        owner = session_->currentFrameOwner();
        if (!owner) owner = wrapper->ownerOfLentFrameBuffer(image);
    }
    CIImageRef frameImage = CIImage::imageWithBitmapDataNoCopy(
        out->imageData, size_t(out->widthStep), CGSizeMake(out->width, out->height), kCIFormatBGRA8, owner);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        currentImage_ = frameImage;
        // Set before the operation is queued, so the operation always finds this frame or a newer one.
        previousImage_ = frameImage;
        // Time and enlargement are stored under the same lock as the picture, so a reader never
        // pairs them with another frame.
        previousCaptureTime_ = session_->currentFrameTime();
        previousSourceEnlargement_ = session_->currentFrameSourceEnlargement();
    }
    std::weak_ptr<MQVideoView> weak = std::static_pointer_cast<MQVideoView>(sharedView());
    auto operation = std::make_shared<NSBlockOperation>();
    // Held weakly because the operation owns this block; a strong reference would be a cycle and
    // neither would ever be freed.
    std::weak_ptr<NSBlockOperation> weakOperation = operation;
    operation->addExecutionBlock([weak, weakOperation] {
        auto op = weakOperation.lock();
        auto v = weak.lock();
        if (!op || op->isCancelled() || !v) return;
        v->renderNewestFrame();
    });
    auto& queue = operationQueue();
    // Cancelling first keeps at most one rendering worth doing in the queue. If frames 2 and 3
    // arrive while frame 1 is rendered, 3 cancels 2, and the screen goes from 1 to 3. The running
    // operation is past its check and finishes.
    queue->cancelAllOperations();
    queue->addOperation(operation);
}

void MQVideoView::renderNewestFrame() {
    CIImageRef image;
    double captureTime;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Takes the newest frame at the time of running, which may be later than the one this
        // operation was queued for.
        image = previousImage_;
        captureTime = previousCaptureTime_;
        if (image && previousSourceEnlargement_ > 1) image = withSourceEnlargement(image, previousSourceEnlargement_);
    }
    if (!image) return;
    // The filter runs outside the lock, so a slow one does not hold up cvFrame storing the next
    // camera frame.
    CIImageRef processed = filterWrapper()->processCIImage(image);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        processedImage_ = processed;
        processedSource_ = image;
        processedCaptureTime_ = captureTime;
    }
    ++renderedFrames_;
    drawProcessedImage();
    updateFrameRateLabel();
}

void MQVideoView::updateFrameRateLabel() {
    const double now = ProcessClock::absoluteTime();
    // Only each tenth count changes the text, so the label stays readable. The rate comes from the
    // gap between the last two calls, not from an average over ten.
    const uint64_t n = gRenderedFrameCounter++;
    if (n % 10 == 0 && startTime_ > 0 && now > startTime_) {
        const double fps = 1.0 / (now - startTime_);
        const double rate = double(session_->framesPerSecond());
        // A gap of 0.03125 s is 32 frames a second; with the session set to 30, the label reads
        // "30 fps +2". The part after the plus is how far rendering ran ahead of the session's
        // rate.
        std::string text = std::to_string(int(std::min(fps, rate))) + " fps";
        if (fps > rate) text += " +" + std::to_string(int(fps - rate));
        std::weak_ptr<UILabel> label = fpsCounter_;
        // Labels may be changed only on the main thread. The weak reference allows the label to go
        // before the block runs.
        dispatch_async(dispatch_get_main_queue(), [label, text] {
            if (auto l = label.lock()) l->setText(text);
        });
    }
    startTime_ = now;
}

void MQVideoView::ciFrame(const CIImageRef& image) {
    auto wrapper = filterWrapper();
    CIImageRef processed = mirroredForFrontCamera(wrapper->processCIImage(image));
    // Kept in the wrapper as well, since lastProcessedImageAsUIImage asks there before it falls
    // back on the view's own picture.
    wrapper->setLastProcessedCIImage(processed);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        processedImage_ = processed;
        // The source is the picture before filtering, so copies taken from the history show the
        // camera frame without the effect.
        processedSource_ = image;
        processedCaptureTime_ = session_->currentFrameTime();
    }
    ++renderedFrames_;
    drawProcessedImage();
}

void MQVideoView::drawProcessedImage() {
    std::shared_ptr<MTKView> mtk;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        mtk = mtkView_;
    }
    if (previewDisplayMode_ == DisplayModeMetal && mtk)
        mtk->draw();
    else if (previewDisplayMode_ == DisplayModeOpenGL)
        updateEAGLpreviewViewGLWithCIImage(processedImage());
}

CIImageRef MQVideoView::mirroredForFrontCamera(const CIImageRef& image) const {
    if (!image || !session_->isFrontCameraInput()) return image;
    const double h = image->extent().size.height;
    // Turns y into h - y: with a height of 480, y = 100 goes to 380. The shift by h brings the
    // flipped picture back into the range 0 to 480.
    return image->imageByApplyingTransform(
        CGAffineTransformConcat(CGAffineTransformMakeScale(1, -1), CGAffineTransformMakeTranslation(0, h)));
}

// ---- Metal ------------------------------------------------------------------------------------

void MQVideoView::installPreview(const std::shared_ptr<UIView>& view, CGRect rect) {
    // Index 0 puts the preview behind the other subviews, so labels and buttons stay visible on
    // top.
    insertSubviewAtIndex(view, 0);
    // Reapplies the stored choice to the new layer. This finds the view through previewView_, so
    // callers must have stored it there before.
    setSmoothScaling(smoothScaling_);
    view->addGestureRecognizer(tapGestureRecognizer_);
    view->setUserInteractionEnabled(true);
    if (rotatePreview_) {
        view->setTransform(CGAffineTransformMakeRotation(M_PI_2));
        placePreview(*view, CGRectMake(0, 0, rect.size.width, rect.size.height), true);
    }
}

void MQVideoView::setUpMetalUI(CGRect rect) {
    std::shared_ptr<UIView> old;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        old = previewView_;
    }
    // The old preview leaves the view tree before its successor is built; rotatePreview relies on
    // this to swap previews.
    if (old) old->removeFromSuperview();
    previewDisplayMode_ = DisplayModeMetal;
    if (!device_) device_ = MTLCreateSystemDefaultDevice();
    auto queue = device_->newCommandQueue();
    CIContextOptions options;
    // Without a working colour space Core Image filters the values as they are and saves the
    // conversions.
    options.workingColorSpaceNull = true;
    auto context = CIContext::contextWithMTLDevice(device_, options);
    auto view = MTKView::make(rect, device_);
    view->setDelegate(std::static_pointer_cast<MQVideoView>(sharedView()));
    // Core Image writes into the drawable's texture, which a framebuffer-only texture does not
    // allow.
    view->setFramebufferOnly(false);
    view->setPreferredFramesPerSecond(int(session_->framesPerSecond()));
    // Paused and without setNeedsDisplay, the view draws only on an explicit draw(), so the screen
    // follows the frames and not a timer.
    view->setPaused(true);
    view->setEnableSetNeedsDisplay(false);
    view->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    {
        // Queue, context and view change together, and the view of the other kind is dropped, so a
        // drawing thread never sees a mixture of Metal and OpenGL.
        std::lock_guard<std::mutex> lock(mutex_);
        commandQueue_ = queue;
        ciContext_ = context;
        mtkView_ = view;
        glkView_ = nullptr;
        previewView_ = view;
    }
    installPreview(view, rect);
}

void MQVideoView::clearInMTKView(MTKView* view) {
    // Clearing shows something only on a framebuffer-only view, which this preview is not.
    if (!view->framebufferOnly()) return;
    std::lock_guard<std::recursive_mutex> lock(drawMutex_);
    auto pass = view->currentRenderPassDescriptor();
    auto drawable = view->currentDrawable();
    if (!pass || !drawable || !commandQueue_) return;
    auto buffer = commandQueue_->commandBuffer();
    // The encoder is ended without a draw call; starting the pass is enough to apply its load
    // action, which does the clearing.
    if (auto encoder = buffer->renderCommandEncoderWithDescriptor(*pass)) encoder->endEncoding();
    buffer->presentDrawable(drawable);
    buffer->commit();
}

void MQVideoView::drawInMTKView(MTKView* view) {
    if (resizeInProgress_) {
        clearInMTKView(view);
        return;  // the drawable is being resized on the main queue
    }
    CIImageRef image, source;
    double captureTime;
    CGRect frameNow;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        image = processedImage_;
        source = processedSource_;
        captureTime = processedCaptureTime_;
        frameNow = previewFrame_;
    }
    // No picture has been processed yet, the filter returned none, or a still is being taken. What
    // is on screen stays.
    if (!image || busyCapturingImage_) return;
    const CGSize extent = image->extent().size;
    const double fw = frameNow.size.width, fh = frameNow.size.height, w = extent.width, h = extent.height;
    CGRect place;
    if (!rotatePreview_) {
        // The largest fit that keeps the proportions, centred. An 800 by 600 picture in a 400 by
        // 600 frame has scale min(0.5, 1) = 0.5 and lands at (0, 150) with 400 by 300.
        const double s = std::min(fw / w, fh / h);
        place = CGRectMake((fw - s * w) / 2, (fh - s * h) / 2, s * w, s * h);
    } else {
        // The picture is shown turned, so its height runs along the frame's width. 800 by 600 in a
        // 300 by 400 frame gives min(300 / 600, 400 / 800) = 0.5 and fills it completely.
        const double s = std::min(fw / h, fh / w);
        place = CGRectMake((fw - s * h) / 2, (fh - s * w) / 2, s * h, s * w);
    }
    place = CGRectIntegral(place);
    // A picture of 0 by 0 makes the scale infinite and the sides NaN, and such a place is not
    // applied. The comparison avoids queueing a layout for each frame once the view is where it
    // belongs.
    if (!std::isnan(place.size.width) && !sameRect(place, view->frame())) {
        std::weak_ptr<UIView> weakView = view->sharedView();
        const bool turned = rotatePreview_;
        dispatch_async(dispatch_get_main_queue(), [weakView, place, turned] {
            if (auto v = weakView.lock()) placePreview(*v, place, turned);
        });
    }
    const CGSize drawable = view->drawableSize();
    // The drawable has the picture's own pixel size, and the layer scales it to the view. Hence a
    // new picture size means a new drawable size, not a scaled drawing.
    if (drawable.width != extent.width || drawable.height != extent.height) {
        // This draw is skipped; the next one draws at the new size once the main queue has applied it.
        resizeInProgress_ = true;
        std::weak_ptr<MQVideoView> weak = std::static_pointer_cast<MQVideoView>(sharedView());
        std::weak_ptr<UIView> weakView = view->sharedView();
        dispatch_async(dispatch_get_main_queue(), [weak, weakView, extent] {
            auto mtk = std::static_pointer_cast<MTKView>(weakView.lock());
            if (mtk) {
                CATransaction::begin();
                // A duration of zero keeps the layer from animating the change of size.
                CATransaction::setAnimationDuration(0);
                mtk->setDrawableSize(extent);
                CATransaction::commit();
            }
            // Cleared even when the Metal view is gone; otherwise a new preview would find the
            // flag set and never draw.
            if (auto v = weak.lock()) v->resizeInProgress_ = false;
        });
        return;
    }
    std::lock_guard<std::recursive_mutex> lock(drawMutex_);
    std::shared_ptr<MTLCommandQueue> queue;
    std::shared_ptr<CIContext> context;
    {
        // Local references keep the queue and context alive for this drawing if setUpMetalUI
        // replaces them meanwhile.
        std::lock_guard<std::mutex> l(mutex_);
        queue = commandQueue_;
        context = ciContext_;
    }
    if (!queue || !context) return;
    auto buffer = queue->commandBuffer();
    buffer->setLabel("MetalCommandBuffer");
    CIImageRef shown = mirroredForFrontCamera(image);
    bool presented = false;
    // There may be no drawable free. The buffer is then committed empty and frameDrawn is not
    // called, so the history and the handler hear only of pictures that were presented.
    if (auto current = view->currentDrawable()) {
        static const auto rgb = CGColorSpaceCreateDeviceRGB();
        context->render(shown, current->texture(), buffer, shown->extent(), rgb);
        buffer->presentDrawable(current);
        presented = true;
    }
    buffer->commit();
    if (presented) frameDrawn(captureTime, source);
}

// ---- OpenGL -------------------------------------------------------------------------------------

bool MQVideoView::initOpenGL() {
    auto context = EAGLContext::make(kEAGLRenderingAPIOpenGLES2);
    // Without a context eaglContext_ stays as it was; if it was empty, setUpOpenGLUI returns
    // without installing a preview.
    if (!context) return false;
    EAGLContext::setCurrentContext(context);
    // A framebuffer with a colour renderbuffer and one with a texture; the preview draws
    // through the GLKit view's own drawable, these stay for callers that bind them.
    glGenFramebuffers(1, &glNames_[0]);
    glGenRenderbuffers(1, &glNames_[1]);
    glBindFramebuffer(GL_FRAMEBUFFER, glNames_[0]);
    glBindRenderbuffer(GL_RENDERBUFFER, glNames_[1]);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, glNames_[1]);
    glGenFramebuffers(1, &glNames_[2]);
    glGenTextures(1, &glNames_[3]);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // A context can be current on one thread at a time, so it is released here for the thread that
    // will draw.
    EAGLContext::setCurrentContext(nullptr);
    std::lock_guard<std::mutex> lock(mutex_);
    // Stored only when the names above exist, so others never meet a context that is half set up.
    eaglContext_ = context;
    return true;
}

void MQVideoView::setUpOpenGLUI(CGRect rect) {
    std::shared_ptr<UIView> old;
    std::shared_ptr<EAGLContext> gl;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        old = previewView_;
        gl = eaglContext_;
    }
    // This check comes before the old preview is removed, so a missing context leaves the present
    // one in place.
    if (!gl) return;
    CIContextOptions options;
    options.workingColorSpaceNull = true;
    auto context = CIContext::contextWithEAGLContext(gl, options);
    if (old) old->removeFromSuperview();
    previewDisplayMode_ = DisplayModeOpenGL;
    auto view = GLKView::make(rect, gl);
    view->setEnableSetNeedsDisplay(false);
    view->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ciContext_ = context;
        glkView_ = view;
        mtkView_ = nullptr;
        previewView_ = view;
    }
    view->setCenter(center());
    installPreview(view, rect);
}

void MQVideoView::updateEAGLpreviewViewGLWithCIImage(const CIImageRef& image) {
    std::shared_ptr<GLKView> view;
    std::shared_ptr<CIContext> context;
    std::shared_ptr<EAGLContext> gl;
    CIImageRef source;
    double captureTime;
    CGRect frameNow;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        view = glkView_;
        context = ciContext_;
        gl = eaglContext_;
        source = processedSource_;
        captureTime = processedCaptureTime_;
        frameNow = previewFrame_;
    }
    if (!view || !context || !gl || !image) return;
    previewDisplayMode_ = DisplayModeOpenGL;
    std::lock_guard<std::recursive_mutex> lock(drawMutex_);
    // The view always covers the whole frame here, and the picture is fitted inside it when drawn.
    // The Metal preview instead moves the view itself to the fitted place.
    if (!sameRect(view->frame(), frameNow)) {
        std::weak_ptr<GLKView> weakView = view;
        const bool turned = rotatePreview_;
        dispatch_async(dispatch_get_main_queue(), [weakView, frameNow, turned] {
            if (auto v = weakView.lock()) placePreview(*v, frameNow, turned);
        });
    }
    // The drawable is bound on the main thread. When already there it is called directly, because
    // dispatch_sync to the main queue from the main thread would wait for itself for ever.
    if (NSThread::isMainThread())
        view->bindDrawable();
    else
        dispatch_sync(dispatch_get_main_queue(), [view] { view->bindDrawable(); });
    // The current context is kept per thread, so binding on the main thread does not set it for
    // the thread that draws.
    if (EAGLContext::currentContext() != gl) EAGLContext::setCurrentContext(gl);
    // Fills what the fitted picture leaves uncovered with the view's background colour, which
    // would otherwise show old contents.
    if (auto bg = backgroundColor()) {
        CGFloat r = 0, g = 0, b = 0, a = 1;
        bg->getRed(&r, &g, &b, &a);
        glClearColor(GLclampf(r), GLclampf(g), GLclampf(b), GLclampf(a));
        glClear(GL_COLOR_BUFFER_BIT);
    }
    glEnable(GL_BLEND);
    // These factors suit colours already multiplied by their alpha, the form in which Core Image
    // delivers them.
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    const double k = UIScreen::mainScreen()->scale();
    const CGSize vs = view->frame().size;
    // D and E are the view's sides as the picture sees them. A turned view's frame has them
    // swapped, so its height counts as the width.
    const double D = rotatePreview_ ? vs.height : vs.width, E = rotatePreview_ ? vs.width : vs.height;
    const CGRect extent = image->extent();
    const double s = std::min(D / extent.size.width, E / extent.size.height);
    CIImageRef shown = mirroredForFrontCamera(image);
    context->drawImage(shown,
                       CGRectMake(std::floor(D - s * extent.size.width), std::floor(E - s * extent.size.height),
                                  std::floor(s * extent.size.width * k), std::floor(s * extent.size.height * k)),
                       shown->extent());
    view->display();
    frameDrawn(captureTime, source);
}

void MQVideoView::frameDrawn(double captureTime, const CIImageRef& source) {
    ++drawnFrames_;
    std::function<void(double)> handler;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        handler = frameDrawnHandler_;
        const double now = ProcessClock::mediaTime();
        // The entry holds the source, and with it the camera frame's bytes, so the trimming below
        // also limits how many frames are kept from reuse.
        shown_.push_back({source, captureTime, now});
        // A picture stays remembered while a newer one came less than the history's time ago.
        while (shown_.size() > kShownHistoryFrames ||
               (shown_.size() > 1 && shown_[1].shownAt < now - kShownHistorySeconds))
            shown_.pop_front();
    }
    // Called without the lock and on a copy, so the handler may call methods of this view that
    // take mutex_, or set another handler.
    if (handler) handler(captureTime);
}

std::vector<MQVideoView::ShownFrame> MQVideoView::framesShownSince(double time, double after) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<ShownFrame> frames;
    if (shown_.empty()) return frames;
    // The picture on screen at `time`: the last one drawn by then.
    size_t first = 0;
    while (first + 1 < shown_.size() && shown_[first + 1].shownAt <= time) ++first;
    // A moment an earlier press took already: the next picture filmed after it.
    while (first < shown_.size() && !(shown_[first].captureTime > after)) ++first;
    frames.assign(shown_.begin() + std::ptrdiff_t(std::min(first, shown_.size())), shown_.end());
    if (frames.empty()) {
        // None drawn since: the camera's newest frame, the next to reach the screen, if it is newer;
        // else the picture on screen.
        if (previousImage_ && previousCaptureTime_ > after) {
            const CIImageRef next = previousSourceEnlargement_ > 1
                                        ? withSourceEnlargement(previousImage_, previousSourceEnlargement_)
                                        : previousImage_;
            // Not on screen yet, so the present moment stands in for the time it was shown.
            frames.push_back({next, previousCaptureTime_, ProcessClock::mediaTime()});
        } else {
            frames.push_back(shown_.back());
        }
    }
    return frames;
}

std::shared_ptr<MQVideoIplImageBufferFrame> MQVideoView::copyOfFrame(const CIImageRef& source) {
    if (!source) return nullptr;
    // The source reads the camera frame's own bytes, kept from reuse while it is held: the copy is
    // the picture as it was drawn, whatever the camera has written since.
    const CGRect e = source->extent();
    auto frame = MQVideoIplImageBufferFrame::initWithSize(e.size, IPL_DEPTH_8U, 4);
    IplImage* copy = frame ? frame->frameAsImageCV() : nullptr;
    // The new frame may have no pixel memory; nothing is rendered then and the caller gets null.
    if (!copy || !copy->imageData) return nullptr;
    MQVideoBufferFrame::sharedContext()->render(source, copy->imageData, copy->widthStep, e, kCIFormatBGRA8);
    // The enlargement travels with the image object and not in the pixels, so it must be handed to
    // the copy separately.
    frame->setSourceEnlargement(sourceEnlargementOf(source));
    return frame;
}

std::shared_ptr<MQVideoIplImageBufferFrame> MQVideoView::copyOfShownFrame(double* captureTime, double after) const {
    // Infinity as the time selects the last picture drawn; after can still move the choice on to
    // the camera's newest frame.
    const auto frames = framesShownSince(std::numeric_limits<double>::infinity(), after);
    if (frames.empty()) return nullptr;
    // Filled in before copying, so it can be set although the copy fails and null is returned.
    // With an empty history it is left untouched.
    if (captureTime) *captureTime = frames.front().captureTime;
    return copyOfFrame(frames.front().source);
}

// ---- turning, stills, taps ---------------------------------------------------------------------

void MQVideoView::rotatePreview(bool rotate) {
    if (rotate == rotatePreview_) return;
    rotatePreview_ = rotate;
    // The turn is applied only when a preview is installed, so the present one is rebuilt. Without
    // a preview the flag is simply kept for the next set-up.
    if (previewDisplayMode_ == DisplayModeMetal)
        setUpMetalUI(frame());
    else if (previewDisplayMode_ == DisplayModeOpenGL)
        setUpOpenGLUI(frame());
}

std::shared_ptr<UIImage> MQVideoView::lastProcessedImageAsUIImage() {
    busyCapturingImage_ = true;
    auto wrapper = filterWrapper();
    // The wrapper's own choice for export comes first, then its last processed picture, and the
    // view's picture is the last resort. If all three are missing the result is null.
    CIImageRef image = wrapper->preferedImageForExport();
    if (!image) image = wrapper->lastProcessedCIImage();
    if (!image) image = processedImage();
    std::shared_ptr<UIImage> still;
    if (image) {
        int64_t o = currentOrientation_;
        // The two landscape values trade places because UIKit numbers them crosswise for devices
        // and interfaces: 3 is passed on as 4 and 4 as 3, while the others go unchanged.
        if (o == 3)
            o = 4;
        else if (o == 4)
            o = 3;
        CIImageRef upright = ImageFixer::normalizeCIImageForExport(image, o, session_->isFrontCameraInput());
        CIContextOptions options;
        options.workingColorSpaceNull = true;
        auto cg = CIContext::contextWithOptions(options)->createCGImage(upright, upright->extent());
        still = UIImage::imageWithCGImage(cg);
    }
    busyCapturingImage_ = false;
    return still;
}

CGRect MQVideoView::imageRectForPreviewViewForSize(CGSize size, bool usePixels) const {
    std::shared_ptr<UIView> preview;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        preview = previewView_;
    }
    if (!preview) return CGRectZero;
    // Points become pixels by the screen's scale; without usePixels the factor is 1 and the result
    // stays in points.
    const double k = usePixels ? UIScreen::mainScreen()->scale() : 1.0;
    const CGSize v = preview->frame().size;
    const double W = size.width, H = size.height;
    if (!rotatePreview_) {
        // A size of 800 by 600 in a 400 by 600 preview gives the scale 0.5 and the rectangle (0,
        // 150, 400, 300); in pixels at a screen scale of 2 it is (0, 300, 800, 600).
        const double s = std::min(v.width / W, v.height / H);
        return CGRectMake(k * (v.width - s * W) / 2, k * (v.height - s * H) / 2, s * W * k, s * H * k);
    }
    // The rectangle is in the preview's own unturned coordinates, so the sides of its frame are
    // exchanged. 800 by 600 in a turned 300 by 400 frame gives (0, 0, 400, 300).
    const double s = std::min(v.height / W, v.width / H);
    return CGRectMake(k * (v.height - s * W) / 2, k * (v.width - s * H) / 2, s * W * k, s * H * k);
}

CGPoint MQVideoView::pointRelativeToImageFromTouchPoint(CGPoint p) const {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Without a preview there is nothing to convert, and the point goes back unchanged. The
        // lock ends with this block because imageRectForPreviewViewForSize takes it again.
        if (!previewView_) return p;
    }
    const CGSize size = session_->finalVideoSizePoints();
    const CGRect R = imageRectForPreviewViewForSize(size, false);
    if (R.size.width <= 0 || R.size.height <= 0) return p;
    // A touch on the bars beside the picture counts as its nearest edge. With the rectangle (0,
    // 150, 400, 300) and a size of 800 by 600, the point (100, 100) becomes x = 100 and y = 0,
    // which gives (200, 0).
    const double x = std::clamp(p.x - R.origin.x, 0.0, R.size.width);
    const double y = std::clamp(p.y - R.origin.y, 0.0, R.size.height);
    return CGPointMake(size.width * x / R.size.width, size.height * y / R.size.height);
}

void MQVideoView::tapGestureHandler(UIGestureRecognizer* recognizer) {
    if (!recognizer || recognizer->numberOfTouches() < 1) return;
    std::shared_ptr<UIView> preview;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        preview = previewView_;
    }
    // The location is taken in the preview's own coordinates, the ones the conversion below
    // expects, so a turned preview needs no extra step.
    const CGPoint p = recognizer->locationInView(preview ? preview.get() : this);
    const CGPoint q = pointRelativeToImageFromTouchPoint(p);
    auto d = videoDelegate_.lock();
    if (d && d->respondsToHandleTapOnImage())
        d->handleTapOnImage(recognizer, q, session_->finalVideoSizePoints(), this);
}

// ---- session delegate ------------------------------------------------------------------------------

void MQVideoView::videoSessionDidSwitchCamera(MQVideoSessionManager* s) {
    if (auto w = filterWrapper(); w->usesSessionEvents()) w->videoSessionDidSwitchCamera(s);
}
void MQVideoView::videoSessionWillPause(MQVideoSessionManager* s) {
    if (auto w = filterWrapper(); w->usesSessionEvents()) w->videoSessionWillPause(s);
}
void MQVideoView::videoSessionWillResume(MQVideoSessionManager* s) {
    if (auto w = filterWrapper(); w->usesSessionEvents()) w->videoSessionWillResume(s);
}

IplImage* MQVideoView::videoSessionWouldLikeCustomBGRAFrameBufferForSize(MQVideoSessionManager* s, int width,
                                                                         int height) {
    // A frame without a capture time (no timestamp on its sample) is recorded as it comes.
    const double time = s ? s->currentFrameTime() : std::numeric_limits<double>::quiet_NaN();
    auto wrapper = filterWrapper();
    // The capture time is passed on only when it is finite. NaN, which is also what a missing
    // session gives, leads to the variant without a time.
    IplImage* lent = std::isfinite(time) ? wrapper->customBGRAFrameBufferForSizeAtTime(width, height, time)
                                         : wrapper->customBGRAFrameBufferForSize(width, height);
    // The recorded frame is drawn later (a clip's movie, GIF or still) as this one is now.
    if (lent && s) wrapper->setSourceEnlargementOfLentFrameBuffer(lent, s->currentFrameSourceEnlargement());
    return lent;
}

void MQVideoView::videoSessionDidWriteTo(MQVideoSessionManager*, IplImage* image) {
    // Written frames are passed on only to a wrapper that asks for them, so others cost nothing
    // here.
    if (auto w = filterWrapper(); w->usesWrittenFrames()) w->recordImage(image);
}

void MQVideoView::videoSessionISOchangeFractionOfRange(MQVideoSessionManager*, double fraction, double actualISO,
                                                       double maxISO, double offset) {
    auto d = videoDelegate_.lock();
    if (d && d->respondsToISOchangeFractionOfRange())
        d->ISOchangeFractionOfRange(fraction, actualISO, maxISO, offset, this);
}

void MQVideoView::layoutSubviews() {
    UIView::layoutSubviews();
    std::lock_guard<std::mutex> lock(mutex_);
    // Drawing threads need the frame but should not ask UIKit for it off the main thread, so they
    // read this copy under the lock.
    previewFrame_ = frame();
}
