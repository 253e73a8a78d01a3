/*
 * Turns camera or simulated sample buffers into scaled, cropped frames and hands them to the
 * installed blocks. Starting builds the session's inputs and outputs; buffers then pass through
 * processSampleBuffer, which picks the OpenCV or the Core Image path. Both call prepareFrame for
 * the geometry, and the OpenCV path goes on to writeIntoTarget, which fills a reusable target.
 * sessionMutex_ guards the capture objects, frameMutex_ the current frame and its targets, and
 * configMutex_ the blocks, size, preset and delegate. configMutex_ is not recursive, so it is
 * released before a block or another method that takes it is called.
 */
#include "MQVideoSessionManager.h"
#include "MQVideoAbstractFilterWrapper.h"
#include "MQVideoBufferFrame.h"

#include <AVFoundation/AVCaptureDevice.h>
#include <AVFoundation/AVMediaFormat.h>
#include <CoreImage/CIContext.h>
#include <CoreImage/CIFilter.h>
#include <CoreVideo/CVPixelBuffer.h>
#include <Foundation/NSBundle.h>
#include <Foundation/PixelRows.h>
#include <Foundation/NSLog.h>
#include <UIKit/UIApplication.h>
#include <UIKit/UIImage.h>

#include <opencv2/core/core_c.h>

#include <algorithm>
#include <cmath>
#include <cstring>

// One render target of the manager's own. The manager keeps every target in
// its pool; a target is reused only when nothing but the pool holds it.
/// A render target: an image of the manager's own, or a header over the bytes of a camera frame
/// that is already the frame asked for (the frame kept from reuse while the target lives).
struct MQVideoSessionManager::Target {
    IplImage* image = nullptr;
    // Set when `image` is a mere header over a camera frame; the destructor tells the two kinds of
    // target apart by it.
    CVPixelBufferRef pixels;
    explicit Target(IplImage* i) : image(i) {}
    explicit Target(const CVPixelBufferRef& frame) : pixels(frame) {
        // The lock lasts as long as the target, because `image` points straight at the buffer's
        // base address, which is valid only while locked.
        CVPixelBufferLockBaseAddress(pixels, 0);
        image = cvCreateImageHeader(cvSize(int(CVPixelBufferGetWidth(pixels)), int(CVPixelBufferGetHeight(pixels))),
                                    IPL_DEPTH_8U, 4);
        cvSetData(image, CVPixelBufferGetBaseAddress(pixels), int(CVPixelBufferGetBytesPerRow(pixels)));
    }
    ~Target() {
        if (!pixels) {
            cvReleaseImage(&image);
            return;
        }
        // Frees the header alone, since the bytes belong to the pixel buffer. The buffer is
        // unlocked afterwards, when nothing here points into it.
        cvReleaseImageHeader(&image);
        CVPixelBufferUnlockBaseAddress(pixels, 0);
    }
};

namespace {

std::string queueLabel(const char* suffix) {
    auto bundle = NSBundle::mainBundle();
    std::string id = bundle ? bundle->bundleIdentifier() : std::string();
    if (id.empty()) id = "com.wemble.app";
    return id + suffix;
}

/// The frame step's scale and crop worked on the bytes: target pixel (ox, oy), rows from the
/// top, is the BGRA source sampled bilinearly at column x0 + ox / s and row y0 + oy / s (pixel
/// centres at whole numbers), transparent black outside the source, as the context's render of
/// the scaled and cropped image has it. Each source row is read once; a target row blends the
/// two rows it lies between, then samples the blend across.
void scaleAndCrop(const CVPixelBufferRef& pixels, double s, double x0, double y0, IplImage* target) {
    // Both ways out of this function must release this lock: the plain row copy below returns
    // early and unlocks for itself.
    CVPixelBufferLockBaseAddress(pixels, kCVPixelBufferLock_ReadOnly);
    const auto* base = static_cast<const uint8_t*>(CVPixelBufferGetBaseAddress(pixels));
    const size_t stride = CVPixelBufferGetBytesPerRow(pixels);
    const int w = int(CVPixelBufferGetWidth(pixels)), h = int(CVPixelBufferGetHeight(pixels));
    const int width = target->width, height = target->height;
    // A frame of the target's size (the camera gives the size asked of it): rows copied as they lie.
    if (s == 1 && x0 == std::floor(x0) && y0 == std::floor(y0) && x0 >= 0 && y0 >= 0 && x0 + width <= w &&
        y0 + height <= h) {
        // Rows go one at a time because source and target may pad their rows differently. x0
        // counts pixels, hence the factor of 4 for bytes.
        for (int oy = 0; oy < height; ++oy)
            std::memcpy(target->imageData + size_t(oy) * size_t(target->widthStep),
                        base + size_t(y0 + oy) * stride + size_t(x0) * 4, size_t(width) * 4);
        CVPixelBufferUnlockBaseAddress(pixels, kCVPixelBufferLock_ReadOnly);
        return;
    }
    // Splits a source position into the pixel before it and the weight of the next one in 256ths.
    // Position 2.25 gives first = 2 and t = 64; position -0.25 gives first = -1 and t = 192, so
    // the edge pixel counts three quarters and transparency the rest. Rounding can bring t to 256,
    // the full weight of the next pixel. Index -1 and index `size` stand for the transparent
    // surroundings.
    auto tap = [](double at, int size, int& first, uint32_t& t) {
        const double lo = std::floor(at);
        first = int(std::clamp(lo, -1.0, double(size)));
        t = uint32_t(std::lround((at - lo) * 256));
    };
    const size_t across = size_t(width);
    // The column taps depend on ox alone, so they are worked out once here and reused for the
    // whole height.
    std::vector<int> left(across), right(across);
    std::vector<uint32_t> weight(across);
    // Rows are read as 32-bit pixels where they lie, which needs a stride divisible by 4; the loop
    // below also requires that both columns of each tap are within the source.
    bool inside = stride % 4 == 0;  // rows read where they lie
    for (int ox = 0; ox < width; ++ox) {
        int first;
        tap(x0 + ox / s, w, first, weight[size_t(ox)]);
        left[size_t(ox)] = first;
        right[size_t(ox)] = std::min(first + 1, w);
        inside = inside && first >= 0 && first + 1 < w;
    }
    // Otherwise rows are copied into lines with a transparent pixel either side: index 0 and w + 1.
    const int pad = inside ? 0 : 1, length = w + 2 * pad;
    // In a padded line source column 0 sits at index 1, so the taps move up by one: -1 becomes the
    // clear pixel at 0, and w the one at w + 1.
    if (pad)
        for (size_t i = 0; i < across; ++i) ++left[i], ++right[i];
    const size_t n = size_t(length);
    // `zeros` serves for rows above and below the source. The two stores hold padded copies, one
    // per cached line, so that fetching one row does not overwrite the other.
    std::vector<uint32_t> zeros(n), storeA(n), storeB(n), blend(n);
    struct Line {
        int row;
        const uint32_t* pixels;
        // The starting row INT32_MIN cannot equal a tapped row, which is at least -1, so the first
        // pass fetches both lines.
        std::vector<uint32_t>* store;
    } upper{INT32_MIN, nullptr, &storeA}, lower{INT32_MIN, nullptr, &storeB};
    auto fetch = [&](Line& line, int row) {
        line.row = row;
        if (row < 0 || row >= h) {
            line.pixels = zeros.data();
        } else if (!pad) {
            line.pixels = reinterpret_cast<const uint32_t*>(base + size_t(row) * stride);
        } else {
            std::memcpy(line.store->data() + 1, base + size_t(row) * stride, size_t(w) * 4);
            line.store->front() = line.store->back() = 0;
            line.pixels = line.store->data();
        }
    };
    for (int oy = 0; oy < height; ++oy) {
        int r0;
        uint32_t t;
        tap(y0 + oy / s, h, r0, t);
        const int r1 = std::min(r0 + 1, h);
        // Going down by one source row, the old lower line becomes the upper one and a single new
        // row is fetched. The swap exchanges the store pointers too, so the next fetch writes into
        // the buffer no longer needed. When enlarging, neighbouring target rows often lie between
        // the same two source rows and fetch nothing.
        if (upper.row != r0) {
            if (lower.row == r0)
                std::swap(upper, lower);
            else
                fetch(upper, r0);
        }
        if (lower.row != r1) fetch(lower, r1);
        const uint32_t* blended = upper.pixels;
        // A weight of zero means the target row falls exactly on a source row, which is then
        // sampled directly without blending.
        if (t != 0) {
            wemble::blendBGRARows(upper.pixels, lower.pixels, t, blend.data(), length);
            blended = blend.data();
        }
        wemble::sampleBGRAAlong(blended, left.data(), right.data(), weight.data(),
                                reinterpret_cast<uint32_t*>(target->imageData + size_t(oy) * size_t(target->widthStep)),
                                width);
    }
    CVPixelBufferUnlockBaseAddress(pixels, kCVPixelBufferLock_ReadOnly);
}

}  // namespace

std::shared_ptr<MQVideoSessionManager> MQVideoSessionManager::sharedInstance() {
    static std::once_flag once;
    static std::shared_ptr<MQVideoSessionManager> shared;
    std::call_once(once, [] { shared = std::make_shared<MQVideoSessionManager>(); });
    return shared;
}

MQVideoSessionManager::MQVideoSessionManager()
    : captureSessionPreset_(AVCaptureSessionPresetPhoto),
      captureSession_(AVCaptureSession::make()),
      sessionQueue_(dispatch_queue_create(queueLabel(".sessionQueue").c_str(), DISPATCH_QUEUE_SERIAL)) {
    // At 30 the divisor becomes 1, so no camera frame is skipped until another rate is set.
    setFramesPerSecond(30);
}

MQVideoSessionManager::~MQVideoSessionManager() {
    stopObservingISO();
    if (captureSession_) captureSession_->stopRunning();
    if (simulatedInputReader_) simulatedInputReader_->stopReading();
}

void MQVideoSessionManager::listenForAppNotifications() {
    // The stored tokens make repeated starts harmless: the observers are added once. They capture
    // a weak pointer, so the notification centre does not keep the manager alive. shared_from_this
    // requires that a shared_ptr already owns the object, which is why this is not done in the
    // constructor.
    if (!appTokens_.empty()) return;
    std::weak_ptr<MQVideoSessionManager> weak = shared_from_this();
    auto& centre = NSNotificationCenter::defaultCenter();
    appTokens_.push_back(
        centre.addObserverForName(UIApplicationDidEnterBackgroundNotification, nullptr, [weak](const NSNotification&) {
            if (auto self = weak.lock()) self->didEnterBackground();
        }));
    appTokens_.push_back(
        centre.addObserverForName(UIApplicationWillEnterForegroundNotification, nullptr, [weak](const NSNotification&) {
            if (auto self = weak.lock()) self->willEnterForeground();
        }));
}

// ---- configuration -----------------------------------------------------------------------

CGSize MQVideoSessionManager::maxVideoSize() const {
    std::lock_guard<std::mutex> lock(configMutex_);
    return maxVideoSize_;
}

void MQVideoSessionManager::setMaxVideoSize(CGSize size) {
    {
        // This scope must end before askForFrameSize, which reads the size through maxVideoSize()
        // and would deadlock on the same mutex.
        std::lock_guard<std::mutex> lock(configMutex_);
        maxVideoSize_ = size;
    }
    std::lock_guard<std::recursive_mutex> lock(sessionMutex_);
    if (videoOutput_) askForFrameSize();
}

void MQVideoSessionManager::askForFrameSize() {
    // Frames are scaled to fill the largest size and cropped to it: the camera gives them at
    // that size, scaled once from its own pixels.
    const CGSize size = maxVideoSize();
    const long width = std::lround(size.width), height = std::lround(size.height);
    Plist settings = Plist::dictionary({{"PixelFormatType", Plist(static_cast<long long>(outputPixelFormat_.load()))}});
    // The size is requested only when both sides are whole pixels. A width of 720.5 rounds to 721,
    // which differs, so the size keys are left out and the pixel format alone is set.
    if (width >= 1 && height >= 1 && width == size.width && height == size.height) {
        settings.setObject(Plist(width), kCVPixelBufferWidthKey);
        settings.setObject(Plist(height), kCVPixelBufferHeightKey);
    }
    videoOutput_->setVideoSettings(settings);
}

std::shared_ptr<MQVideoSessionManagerDelegate> MQVideoSessionManager::delegate() const {
    std::lock_guard<std::mutex> lock(configMutex_);
    return delegate_.lock();
}

void MQVideoSessionManager::setDelegate(const std::shared_ptr<MQVideoSessionManagerDelegate>& d) {
    std::lock_guard<std::mutex> lock(configMutex_);
    delegate_ = d;
}

void MQVideoSessionManager::setFramesPerSecond(uint64_t rate) {
    framesPerSecond_ = rate;
    fpsFrameCounter_ = 0;
    // Gives how many 30 fps camera frames make one delivered frame: 15 gives 2, 10 gives 3. The
    // quotient is truncated, so 20 (1.5) gives 1, and rates above 30 are held at 1. Zero is caught
    // before the division.
    fpsModulo_ = rate == 0 ? 1 : int64_t(std::max(30.0 / double(rate), 1.0));
}

std::string MQVideoSessionManager::captureSessionPreset() const {
    std::lock_guard<std::mutex> lock(configMutex_);
    return captureSessionPreset_;
}

void MQVideoSessionManager::setCaptureSessionPreset(const std::string& preset) {
    {
        std::lock_guard<std::mutex> lock(configMutex_);
        captureSessionPreset_ = preset;
    }
    std::lock_guard<std::recursive_mutex> lock(sessionMutex_);
    // When the session is stopped the preset is just stored, and startCaptureSession applies it
    // later.
    if (!captureSession_->isRunning()) return;
    captureSession_->beginConfiguration();
    if (captureSession_->canSetSessionPreset(preset)) captureSession_->setSessionPreset(preset);
    captureSession_->commitConfiguration();
    // Runs after the commit because a new preset can select another device format, so the
    // connection settings and frame durations have to be applied again.
    configureActiveCameraInput();
}

void MQVideoSessionManager::setPreferVideoStabilizationAndBinning(bool v) {
    preferStabilization_ = v;
    std::lock_guard<std::recursive_mutex> lock(sessionMutex_);
    if (captureSession_->isRunning()) configureActiveCameraInput();
}

namespace {
/// Sets a block the capture thread reads, under the mutex that guards it.
template <class Block>
void setLocked(std::mutex& mutex, Block& block, Block value) {
    // Covers just the assignment. The frame methods copy a block out under this mutex and call it
    // after letting go, so a block may itself install another one.
    std::lock_guard<std::mutex> lock(mutex);
    block = std::move(value);
}
}  // namespace

void MQVideoSessionManager::setAvPreprocessBlock(PixelBufferBlock b) {
    setLocked(configMutex_, avPreprocessBlock_, std::move(b));
}
void MQVideoSessionManager::setCvProcessBlock(CVProcessBlock b) {
    setLocked(configMutex_, cvProcessBlock_, std::move(b));
}
MQVideoSessionManager::CVProcessBlock MQVideoSessionManager::cvProcessBlock() const {
    std::lock_guard<std::mutex> lock(configMutex_);
    return cvProcessBlock_;
}
void MQVideoSessionManager::setCiPreprocessBlock(CIPreprocessBlock b) {
    setLocked(configMutex_, ciPreprocessBlock_, std::move(b));
}
void MQVideoSessionManager::setCiProcessBlock(CIProcessBlock b) {
    setLocked(configMutex_, ciProcessBlock_, std::move(b));
}

CGSize MQVideoSessionManager::finalVideoSizePoints() const {
    std::lock_guard<std::recursive_mutex> lock(frameMutex_);
    return finalVideoSizePoints_;
}

std::shared_ptr<CIContext> MQVideoSessionManager::ciContext() {
    std::lock_guard<std::recursive_mutex> lock(frameMutex_);
    if (!ciContext_) {
        CIContextOptions options;
        // Without a working colour space the context does no colour matching, so channel values
        // are not converted on their way into a target.
        options.workingColorSpaceNull = true;
        ciContext_ = CIContext::contextWithOptions(options);
    }
    return ciContext_;
}

dispatch_queue_t MQVideoSessionManager::outputQueue() const {
    std::lock_guard<std::recursive_mutex> lock(sessionMutex_);
    return outputQueue_;
}

AVCaptureDeviceInputRef MQVideoSessionManager::activeCameraInput() const {
    std::lock_guard<std::recursive_mutex> lock(sessionMutex_);
    return activeCameraInput_;
}

bool MQVideoSessionManager::isFrontCameraInput() const {
    std::lock_guard<std::recursive_mutex> lock(sessionMutex_);
    // The first test matters when there is no input at all: two null pointers would compare equal
    // and report the front camera.
    return activeCameraInput_ && activeCameraInput_ == frontCameraInput_;
}

// ---- starting and stopping -----------------------------------------------------------------

AVCaptureDeviceRef MQVideoSessionManager::cameraWithDevicePosition(AVCaptureDevicePosition position) {
    for (const auto& device : AVCaptureDevice::devicesWithMediaType(AVMediaTypeVideo))
        if (device->position() == position) return device;
    return nullptr;
}

bool MQVideoSessionManager::startCaptureSession() {
    listenForAppNotifications();
    // Simulated input skips the camera setup altogether. Success is returned even when no reader
    // is installed, in which case no frames arrive.
    if (simulatedCaptureMode_ != 0) {
        if (auto reader = simulatedInputReader()) reader->readInput();
        return true;
    }
    std::lock_guard<std::recursive_mutex> lock(sessionMutex_);
    // Checked before anything is taken down, so a missing camera leaves an earlier setup as it
    // was.
    if (!cameraWithDevicePosition(devicePosition_)) {
        NSLog("couldn't get capture device");
        return false;
    }
    frontCameraInput_ = rearCameraInput_ = nullptr;
    // A session started before (for an earlier preview in this process) is set up anew.
    for (const auto& old : captureSession_->inputs()) captureSession_->removeInput(old);
    for (const auto& old : captureSession_->outputs()) captureSession_->removeOutput(old);
    // Inputs are opened for both cameras now so that switchCameras can swap them later without
    // creating one. A device that is not at the back goes into the front slot, and a single
    // failure ends the start.
    for (const auto& device : AVCaptureDevice::devicesWithMediaType(AVMediaTypeVideo)) {
        NSErrorPtr error;
        auto input = AVCaptureDeviceInput::deviceInputWithDevice(device, &error);
        if (!input || error) {
            NSLog("%s", error ? error->localizedDescription.c_str() : "no input");
            return false;
        }
        (device->position() == AVCaptureDevicePositionBack ? rearCameraInput_ : frontCameraInput_) = input;
    }
    auto input = devicePosition_ == AVCaptureDevicePositionBack ? rearCameraInput_ : frontCameraInput_;
    if (!input || !captureSession_->canAddInput(input)) {
        NSLog("couldn't add the device input port");
        return false;
    }
    captureSession_->addInput(input);
    // Must be set before the outputs are added, because addCaptureOutput picks the video
    // orientation through isFrontCameraInput().
    activeCameraInput_ = input;
    const std::string preset = captureSessionPreset();
    if (captureSession_->canSetSessionPreset(preset)) captureSession_->setSessionPreset(preset);
    // The video output goes in before the still output: configureActiveCameraInput takes its
    // connection from the first output in the session.
    if (!addCaptureOutput()) return false;
    addStillImageOutput();
    if (!configureActiveCameraInput()) return false;
    startSessionOnSessionQueue();
    processFrames_ = true;
    return true;
}

void MQVideoSessionManager::startSessionOnSessionQueue() {
    // startRunning blocks until the session is up, so it runs on the serial queue and not on the
    // caller. The block holds the session and the counter themselves, not the manager, and can
    // therefore finish after the manager is gone. The counter goes up before queueing, so a start
    // that is still waiting is already counted.
    auto session = captureSession_;
    auto pending = startsPending_;
    ++*pending;
    dispatch_async(sessionQueue_, [session, pending] {
        session->startRunning();
        --*pending;
    });
}

bool MQVideoSessionManager::addCaptureOutput() {
    // A serial queue delivers the sample buffers one after another, in order, so frame callbacks
    // from the camera do not overlap.
    outputQueue_ = dispatch_queue_create(queueLabel(".outputQueue").c_str(), DISPATCH_QUEUE_SERIAL);
    videoOutput_ = AVCaptureVideoDataOutput::make();
    askForFrameSize();
    videoOutput_->setSampleBufferDelegate(shared_from_this(), outputQueue_);
    if (!captureSession_->canAddOutput(videoOutput_)) {
        NSLog("couldn't add capture output");
        return false;
    }
    captureSession_->addOutput(videoOutput_);
    if (auto connection = videoOutput_->connectionWithMediaType(AVMediaTypeVideo))
        if (connection->isVideoOrientationSupported())
            connection->setVideoOrientation(isFrontCameraInput() ? AVCaptureVideoOrientationLandscapeLeft
                                                                 : AVCaptureVideoOrientationLandscapeRight);
    return true;
}

void MQVideoSessionManager::addStillImageOutput() {
    auto output = AVCaptureStillImageOutput::make();
    output->setOutputSettings(Plist::dictionary({{"AVVideoCodecKey", Plist(AVVideoCodecJPEG)}}));
    // Asked first: a session that cannot take the output runs without stills.
    if (!captureSession_->canAddOutput(output)) {
        NSLog("couldn't add still image output");
        stillImageOutput_ = nullptr;
        return;
    }
    captureSession_->addOutput(output);
    stillImageOutput_ = output;
}

bool MQVideoSessionManager::configureActiveCameraInput() {
    std::lock_guard<std::recursive_mutex> lock(sessionMutex_);
    auto outputs = captureSession_->outputs();
    // A session without outputs gives no connection. The connection settings are then skipped,
    // while the device below is still configured.
    captureConnection_ = outputs.empty() ? nullptr : outputs.front()->connectionWithMediaType(AVMediaTypeVideo);
    if (captureConnection_) {
        if (captureConnection_->isVideoOrientationSupported())
            captureConnection_->setVideoOrientation(isFrontCameraInput() ? AVCaptureVideoOrientationLandscapeLeft
                                                                         : AVCaptureVideoOrientationLandscapeRight);
        captureConnection_->setPreferredVideoStabilizationMode(
            preferStabilization_ ? AVCaptureVideoStabilizationModeStandard : AVCaptureVideoStabilizationModeOff);
    }
    // Reports failure when there is no camera to configure, as after a switch in which neither
    // input could be added.
    if (!activeCameraInput_) return false;
    auto device = activeCameraInput_->device();
    NSErrorPtr error;
    if (!device->lockForConfiguration(&error)) {
        // A failed lock is a failed configuration, whether or not it says why.
        NSLog("Error: %s", error ? error->localizedDescription.c_str() : "the camera could not be locked");
        return false;
    }
    // Continuous focus is preferred and single autofocus is the fallback; a camera with neither
    // keeps its present mode.
    if (device->isFocusModeSupported(AVCaptureFocusModeContinuousAutoFocus))
        device->setFocusMode(AVCaptureFocusModeContinuousAutoFocus);
    else if (device->isFocusModeSupported(AVCaptureFocusModeAutoFocus))
        device->setFocusMode(AVCaptureFocusModeAutoFocus);
    if (device->isLowLightBoostSupported()) device->setAutomaticallyEnablesLowLightBoostWhenAvailable(true);
    observeISO(device);
    // With alwaysRaw30_ the camera runs at 30 fps and captureOutputDidOutputSampleBuffer thins the
    // frames; otherwise the camera itself is given the wanted rate. At 30 the duration is
    // 1000/30000 s. The minimum of 1 keeps the timescale from being zero.
    const double rate = alwaysRaw30_ ? 30.0 : double(std::max<uint64_t>(framesPerSecond_, 1));
    const CMTime duration = CMTimeMake(1000, int32_t(std::lround(rate * 1000)));
    // An unsupported duration is raised as an exception. Catching it here lets the method reach
    // the unlock below and carry on at the camera's existing rate.
    try {
        device->setActiveVideoMinFrameDuration(duration);
        device->setActiveVideoMaxFrameDuration(duration);
    } catch (const std::exception& e) {
        NSLog("active device format does not support %.0f fps", rate);
    }
    device->unlockForConfiguration();
    return true;
}

void MQVideoSessionManager::observeISO(const AVCaptureDeviceRef& device) {
    // One observation at a time: the previous device's is removed first.
    stopObservingISO();
    // Held weakly, so an ISO change reported during teardown finds no manager and does nothing,
    // and the device does not keep the manager alive.
    std::weak_ptr<MQVideoSessionManager> weak = weak_from_this();
    isoDevice_ = device;
    isoToken_ = device->addObserverForKeyPath("ISO", [weak](const std::string& keyPath) {
        if (keyPath != "ISO") return;
        if (auto self = weak.lock()) self->reportISO();
    });
}

void MQVideoSessionManager::stopObservingISO() {
    std::lock_guard<std::recursive_mutex> lock(sessionMutex_);
    // Device and token are cleared together afterwards, so a second call removes nothing.
    if (isoDevice_ && isoToken_) isoDevice_->removeObserver(isoToken_);
    isoDevice_ = nullptr;
    isoToken_ = 0;
}

void MQVideoSessionManager::reportISO() {
    auto input = activeCameraInput();
    auto d = delegate();
    if (!input || !d) return;
    const auto& device = input->device();
    auto format = device->activeFormat();
    if (!format) return;
    const float iso = device->ISO();
    // Places the ISO within the active format's range: for a range of 100 to 1100, ISO 350 gives
    // 250 / 1000 = 0.25. A format with equal limits reports 0 and avoids dividing by zero.
    const float above = iso - format->minISO, range = format->maxISO - format->minISO;
    const double fraction = range != 0 ? double(above) / double(range) : 0.0;
    d->videoSessionISOchangeFractionOfRange(this, fraction, iso, format->maxISO, device->exposureTargetOffset());
}

void MQVideoSessionManager::stopCaptureSession() {
    // Starting runs on the session queue: a start still waiting there would otherwise run after
    // this stop and leave the session running with nobody's blocks (the next preview then finds it
    // running and never installs its own, and gets no frames).
    AVCaptureSessionRef session;
    {
        // The mutex guards just the copying of the pointer. It is released before waiting on the
        // session queue, so that work there is not held up by this thread.
        std::lock_guard<std::recursive_mutex> lock(sessionMutex_);
        session = captureSession_;
    }
    // Waiting synchronously on the serial queue from within that queue would deadlock, so in that
    // case the session is stopped directly.
    if (dispatch_get_current_queue() != sessionQueue_)
        dispatch_sync(sessionQueue_, [session] { session->stopRunning(); });
    else
        session->stopRunning();
    if (auto reader = simulatedInputReader()) reader->stopReading();
    std::lock_guard<std::recursive_mutex> lock(frameMutex_);
    // Forgets the newest frame, after which copyOfNewestFrame returns nullptr. The pool of own
    // targets stays for the next start, and a holder of the old owner keeps its pixels.
    currentTarget_ = nullptr;
    currentOwner_ = nullptr;
}

bool MQVideoSessionManager::sessionIsRunning() const {
    std::lock_guard<std::recursive_mutex> lock(sessionMutex_);
    return captureSession_->isRunning();
}

void MQVideoSessionManager::pause() {
    std::lock_guard<std::recursive_mutex> lock(sessionMutex_);
    if (captureConnection_) captureConnection_->setEnabled(false);
    auto session = captureSession_;
    // Queued, not waited for. A resume that follows puts its start on the same serial queue, so
    // the two take effect in the order they were called.
    dispatch_async(sessionQueue_, [session] { session->stopRunning(); });
    processFrames_ = false;
}

void MQVideoSessionManager::resume() {
    std::lock_guard<std::recursive_mutex> lock(sessionMutex_);
    if (captureConnection_) captureConnection_->setEnabled(true);
    startSessionOnSessionQueue();
    processFrames_ = true;
}

void MQVideoSessionManager::didEnterBackground() {
    // The delegate is told before frames are cut off. The session itself is not stopped here;
    // processFrames_ just turns arriving buffers away.
    if (auto d = delegate()) d->videoSessionWillPause(this);
    processFrames_ = false;
}

void MQVideoSessionManager::willEnterForeground() {
    if (auto d = delegate()) d->videoSessionWillResume(this);
    processFrames_ = true;
}

bool MQVideoSessionManager::switchCameras() {
    bool ok;
    {
        std::lock_guard<std::recursive_mutex> lock(sessionMutex_);
        auto previous = activeCameraInput_;
        // The rear camera's counterpart is the front one; from any other state, including no
        // active camera, the rear camera is next.
        auto next = previous == rearCameraInput_ ? frontCameraInput_ : rearCameraInput_;
        captureSession_->beginConfiguration();
        // The old input is removed before the new one is tested, because a session may refuse a
        // second camera while the first is attached.
        if (previous) captureSession_->removeInput(previous);
        bool switched = false;
        if (next && captureSession_->canAddInput(next)) {
            captureSession_->addInput(next);
            activeCameraInput_ = next;
            switched = true;
        } else if (previous && captureSession_->canAddInput(previous)) {
            // The other camera cannot be used: keep the one there was rather than none.
            captureSession_->addInput(previous);
        } else {
            activeCameraInput_ = nullptr;
        }
        captureSession_->commitConfiguration();
        // The configuration call stands first so that it also runs after falling back to the
        // previous camera, whose connection may be new. The method still returns false then,
        // because the switch did not take place.
        ok = configureActiveCameraInput() && switched;
    }
    // The delegate is called after the session mutex is released, so its work does not block other
    // threads that need the session.
    if (ok) {
        if (auto d = delegate()) d->videoSessionDidSwitchCamera(this);
        fpsFrameCounter_ = 0;
    }
    return ok;
}

void MQVideoSessionManager::setFrameRate(long rate) {
    std::lock_guard<std::recursive_mutex> lock(sessionMutex_);
    auto device = cameraWithDevicePosition(devicePosition_);
    if (!device) return;
    captureSession_->beginConfiguration();
    NSErrorPtr error;
    if (device->lockForConfiguration(&error)) {
        auto format = device->activeFormat();
        const auto& ranges = format ? format->videoSupportedFrameRateRanges : std::vector<AVFrameRateRange>{};
        // The rate is compared with the first supported range alone; outside it, or without
        // ranges, the device is left unchanged and the refusal is logged.
        if (ranges.empty() || rate < ranges.front().minFrameRate || rate > ranges.front().maxFrameRate) {
            NSLog("active device format does not support %ld fps", rate);
        } else {
            // The shortest frame stays at 1/30 s and the longest becomes 1/rate. For a rate of 15
            // the camera may thus vary between 30 and 15 fps, so the value acts as a lower limit.
            device->setActiveVideoMinFrameDuration(CMTimeMake(1, 30));
            device->setActiveVideoMaxFrameDuration(CMTimeMake(1, int32_t(rate)));
        }
        LogDebug("max frame duration %f s", CMTimeGetSeconds(device->activeVideoMaxFrameDuration()));
        device->unlockForConfiguration();
    }
    captureSession_->commitConfiguration();
}

void MQVideoSessionManager::captureStillImageWithCompletionHandler(StillCompletion handler) {
    std::shared_ptr<AVCaptureStillImageOutput> output;
    AVCaptureConnectionRef connection;
    {
        std::lock_guard<std::recursive_mutex> lock(sessionMutex_);
        output = stillImageOutput_;
        // Takes the first connection that has a video input port; the remaining ones are passed
        // over once it is found.
        if (output)
            for (const auto& c : output->connections())
                for (const auto& port : c->inputPorts())
                    if (port->mediaType() == AVMediaTypeVideo && !connection) connection = c;
        // The still takes over the video connection's orientation, so that the photo is turned the
        // same way as the frames.
        if (connection && captureConnection_) connection->setVideoOrientation(captureConnection_->videoOrientation());
    }
    if (!output || !connection) {
        if (handler) handler(nullptr);  // no still without a camera: said, not left hanging
        return;
    }
    output->captureStillImageAsynchronouslyFromConnection(
        connection, [handler](const CMSampleBufferRef& sample, NSErrorPtr error) {
            // Stays null after an error or when the sample yields no JPEG data. The handler is
            // called in those cases too, so the caller gets one answer per request.
            std::shared_ptr<UIImage> image;
            if (!error && sample) {
                const NSData data = AVCaptureStillImageOutput::jpegStillImageNSDataRepresentation(sample);
                if (!data.empty()) image = UIImage::imageWithData(data);
            }
            if (error) NSLog("still capture failed: %s", error->localizedDescription.c_str());
            if (handler) handler(image);
        });
}

void MQVideoSessionManager::cameraFocusAtPoint(CGPoint point) {
    focusWithMode(AVCaptureFocusModeAutoFocus, AVCaptureExposureModeContinuousAutoExposure, point, true);
}

void MQVideoSessionManager::focusWithMode(AVCaptureFocusMode focusMode, AVCaptureExposureMode exposureMode,
                                          CGPoint point, bool monitor) {
    // The position is copied out so that the queued block does not refer to the manager, which may
    // be gone by the time it runs. On the serial queue the request also waits behind session
    // starts and stops queued earlier.
    const AVCaptureDevicePosition position = devicePosition_;
    dispatch_async(sessionQueue_, [position, focusMode, exposureMode, point, monitor] {
        auto device = cameraWithDevicePosition(position);
        if (!device) return;
        NSErrorPtr error;
        if (!device->lockForConfiguration(&error)) {
            NSLog("%s", error ? error->localizedDescription.c_str() : "the camera could not be locked");
            return;
        }
        // Focus and exposure are tested separately, so a camera that cannot focus on a point can
        // still expose for it.
        if (device->isFocusPointOfInterestSupported() && device->isFocusModeSupported(focusMode)) {
            device->setFocusMode(focusMode);
            device->setFocusPointOfInterest(point);
        }
        if (device->isExposurePointOfInterestSupported() && device->isExposureModeSupported(exposureMode)) {
            device->setExposureMode(exposureMode);
            device->setExposurePointOfInterest(point);
        }
        device->setSubjectAreaChangeMonitoringEnabled(monitor);
        device->unlockForConfiguration();
    });
}

void MQVideoSessionManager::autoFocusWithMode(AVCaptureFocusMode focusMode, AVCaptureExposureMode exposureMode) {
    // Works like focusWithMode but sets modes alone: the points of interest and the subject-area
    // monitoring stay as they were.
    const AVCaptureDevicePosition position = devicePosition_;
    dispatch_async(sessionQueue_, [position, focusMode, exposureMode] {
        auto device = cameraWithDevicePosition(position);
        if (!device) return;
        NSErrorPtr error;
        if (!device->lockForConfiguration(&error)) {
            NSLog("%s", error ? error->localizedDescription.c_str() : "the camera could not be locked");
            return;
        }
        if (device->isFocusModeSupported(focusMode)) device->setFocusMode(focusMode);
        if (device->isExposureModeSupported(exposureMode)) device->setExposureMode(exposureMode);
        device->unlockForConfiguration();
    });
}

// ---- simulated input -------------------------------------------------------------------------

void MQVideoSessionManager::setSimulatedCaptureMode(int64_t mode, const std::vector<std::string>& fileNames,
                                                    const std::vector<std::shared_ptr<UIImage>>& images) {
    simulatedCaptureMode_ = mode;
    // Starting from the present reader means that a mode other than 0 to 3 keeps it. Modes 1 and 2
    // use the first file name and end up without a reader when the list is empty. Nothing is read
    // yet: startCaptureSession calls readInput.
    std::shared_ptr<MQVideoSimulatedCameraInputReader> reader = simulatedInputReader();
    if (mode == 0)
        reader = nullptr;
    else if (mode == 1)
        reader = fileNames.empty()
                     ? nullptr
                     : MQVideoSimulatedCameraInputReader::simulatedInputReaderWithVideoName(fileNames.front());
    else if (mode == 2)
        reader = fileNames.empty()
                     ? nullptr
                     : MQVideoSimulatedCameraInputReader::simulatedInputReaderWithSingleImageNamed(fileNames.front());
    else if (mode == 3)
        reader = MQVideoSimulatedCameraInputReader::simulatedInputReaderWithImageArray(images);
    // The delegate is attached before the reader is installed, so a start from then on finds a
    // reader that can deliver its buffers.
    if (reader) reader->setDelegate(shared_from_this());
    setSimulatedInputReader(reader);
    processFrames_ = true;
}

std::shared_ptr<MQVideoSimulatedCameraInputReader> MQVideoSessionManager::simulatedInputReader() const {
    std::lock_guard<std::recursive_mutex> lock(sessionMutex_);
    return simulatedInputReader_;
}

void MQVideoSessionManager::setSimulatedInputReader(std::shared_ptr<MQVideoSimulatedCameraInputReader> reader) {
    std::lock_guard<std::recursive_mutex> lock(sessionMutex_);
    // A replaced reader is stopped so that two sources do not feed frames at once; handing in the
    // same reader again leaves it running.
    if (simulatedInputReader_ && simulatedInputReader_ != reader) simulatedInputReader_->stopReading();
    simulatedInputReader_ = std::move(reader);
}

void MQVideoSessionManager::inputReaderDidCreateSampleBuffer(MQVideoSimulatedCameraInputReader*,
                                                             const CMSampleBufferRef& sampleBuffer) {
    // Enters behind the frame counting and thinning of the camera callback, so simulated buffers
    // are not skipped to match the frame rate.
    processSampleBuffer(sampleBuffer);
}

// ---- frames ------------------------------------------------------------------------------------

void MQVideoSessionManager::captureOutputDidOutputSampleBuffer(AVCaptureOutput*, const CMSampleBufferRef& sampleBuffer,
                                                               AVCaptureConnection*) {
    // Counts what the camera delivers, including frames that are skipped below.
    ++rawFrames_;
    if (alwaysRaw30_) {
        const int64_t modulo = std::max<int64_t>(fpsModulo_, 1);
        // With a divisor of 2 the counter runs 1, 0, 1, 0 and the frames at 0 go on, giving 15 of
        // 30 per second. With a divisor of 1 it stays at 0 and no frame is skipped.
        const int64_t counter = (fpsFrameCounter_ + 1) % modulo;
        fpsFrameCounter_ = counter;
        if (modulo >= 2 && counter != 0) return;
    }
    const CGSize size = maxVideoSize();
    if (!processFrames_ || size.width < 1 || size.height < 1) return;
    processSampleBuffer(sampleBuffer);
}

void MQVideoSessionManager::captureOutputDidDropSampleBuffer(AVCaptureOutput*, const CMSampleBufferRef& sampleBuffer,
                                                             AVCaptureConnection*) {
    auto reason =
        sampleBuffer ? sampleBuffer->attachment(kCMSampleBufferAttachmentKey_DroppedFrameReason) : std::nullopt;
    LogDebug("DROPPED FRAME: %s", reason ? reason->c_str() : "(unknown)");
}

void MQVideoSessionManager::processSampleBuffer(const CMSampleBufferRef& sampleBuffer) {
    if (pipelineMode_ == kPipelineModeOpenCV)
        cvProcessSampleBuffer(sampleBuffer);
    else
        ciProcessSampleBuffer(sampleBuffer);
}

void MQVideoSessionManager::cvProcessSampleBuffer(const CMSampleBufferRef& sampleBuffer) {
    std::lock_guard<std::recursive_mutex> lock(frameMutex_);
    CVProcessBlock block;
    {
        std::lock_guard<std::mutex> config(configMutex_);
        block = cvProcessBlock_;
    }
    // Tested before preparing the frame, so without a block no scaling or copying is done.
    if (!processFrames_ || !block) return;
    IplImage* target = writeSampleBufferIntoTarget(sampleBuffer);
    if (!target) return;
    ++processedFrames_;
    // The block runs with frameMutex_ held, so the target cannot be replaced by another thread
    // meanwhile. The mutex is recursive, so the block may ask this manager about the current
    // frame. To use the pixels after returning it needs currentFrameOwner(), which is null for a
    // target lent by the delegate.
    block(target);
}

void MQVideoSessionManager::ciProcessSampleBuffer(const CMSampleBufferRef& sampleBuffer) {
    std::lock_guard<std::recursive_mutex> lock(frameMutex_);
    if (!processFrames_) return;
    // Not flattened: the image is a recipe over the camera's buffer, and its pixels are worked out
    // when someone renders it.
    CIImageRef image = ciImageFromProcessSampleBuffer(sampleBuffer, false);
    CIProcessBlock block;
    {
        std::lock_guard<std::mutex> config(configMutex_);
        block = ciProcessBlock_;
    }
    // Counted even if there is no block or the frame could not be prepared, unlike on the OpenCV
    // path, which counts after its target is written.
    ++processedFrames_;
    if (block && image) block(image);
}

std::optional<MQVideoSessionManager::PreparedFrame> MQVideoSessionManager::prepareFrame(
    const CMSampleBufferRef& sampleBuffer) {
    std::lock_guard<std::recursive_mutex> lock(frameMutex_);
    CVPixelBufferRef pixels = CMSampleBufferGetImageBuffer(sampleBuffer);
    if (!pixels) return std::nullopt;
    currentFrameTime_ = CMTimeGetSeconds(CMSampleBufferGetPresentationTimeStamp(sampleBuffer));
    PixelBufferBlock avPreprocess;
    CIPreprocessBlock ciPreprocess;
    CGSize target;
    {
        std::lock_guard<std::mutex> config(configMutex_);
        avPreprocess = avPreprocessBlock_;
        ciPreprocess = ciPreprocessBlock_;
        target = maxVideoSize_;
    }
    // Runs before the buffer is wrapped as an image, so whatever it draws into the pixels becomes
    // part of the frame.
    if (avPreprocess) avPreprocess(pixels);
    CIImageRef image = CIImage::imageWithCVPixelBuffer(pixels);
    if (!image) return std::nullopt;
    // Measured before the Core Image preprocess block, so the scale follows the camera's size even
    // if that block returns another extent.
    const CGSize camera = image->extent().size;
    const double W = target.width, H = target.height, w = camera.width, h = camera.height;
    double f = 1;
    if (!((W == 0 && H == 0) || (W == w && H == h))) f = aspectFill_ ? std::max(W / w, H / h) : std::min(W / w, H / h);
    // A preprocess block that hands back the image it was given changes nothing.
    bool preprocessed = false;
    if (ciPreprocess) {
        CIImageRef given = image;
        image = ciPreprocess(image);
        preprocessed = image != given;
    }
    if (!image) return std::nullopt;
    // The larger of the two ratios, so the picture covers the target. With aspectFill_ set, a
    // 1920×1080 camera and a 960×720 target have ratios 0.5 and 0.667; the scale is 0.667 and the
    // image becomes 1280×720.
    const double scale = f != 1 ? 1.0 / std::min(w / W, h / H) : 1.0;
    if (f != 1) {
        image = image->imageByApplyingFilter("CIAffineTransform",
                                             {{kCIInputTransformKey, CGAffineTransformMakeScale(scale, scale)}});
        if (!image) return std::nullopt;
    }
    const CGSize now = image->extent().size;
    // In that example 320 columns are too many, so the crop starts at x = 160. Rounding down keeps
    // its origin on whole pixels, which the direct route in writeIntoTarget requires.
    image = image->imageByCroppingToRect(
        CGRectMake(std::floor((now.width - W) / 2), std::floor((now.height - H) / 2), W, H));
    finalVideoSizePoints_ = image->extent().size;
    // A picture enlarged on its way here (a clip the camera films) says by how much, after this
    // frame's own scale; the drawing reads it.
    currentFrameSourceEnlargement_ = 1;
    // A clip enlarged 3 times and scaled by 0.5 is recorded as 1.5. One enlarged 2 times comes out
    // at exactly 1, is no longer enlarged, and keeps the default.
    if (auto k = CVBufferGetAttachment(pixels, kWMImageBufferSourceEnlargementKey); k && *k * scale > 1) {
        currentFrameSourceEnlargement_ = *k * scale;
        image = withSourceEnlargement(image, currentFrameSourceEnlargement_);
    }
    return PreparedFrame{pixels, image, h, scale, preprocessed};
}

CIImageRef MQVideoSessionManager::ciImageFromProcessSampleBuffer(const CMSampleBufferRef& sampleBuffer, bool flatten) {
    std::lock_guard<std::recursive_mutex> lock(frameMutex_);
    auto frame = prepareFrame(sampleBuffer);
    if (!frame || !flatten) return frame ? frame->image : nullptr;
    // Flattening renders the pixels now, so later reads do not repeat the work. If no target can
    // be had, the unrendered image is returned instead.
    IplImage* target = writeIntoTarget(*frame);
    if (!target) return frame->image;
    // Passing currentOwner_ ties the target to the image: while the image exists, its use count
    // stays above one and incrementFrameBuffers will not pick it for another frame.
    return CIImage::imageWithBitmapDataNoCopy(target->imageData, size_t(target->widthStep),
                                              CGSizeMake(target->width, target->height), kCIFormatBGRA8, currentOwner_);
}

IplImage* MQVideoSessionManager::writeSampleBufferIntoTarget(const CMSampleBufferRef& sampleBuffer) {
    std::lock_guard<std::recursive_mutex> lock(frameMutex_);
    auto frame = prepareFrame(sampleBuffer);
    return frame ? writeIntoTarget(*frame) : nullptr;
}

IplImage* MQVideoSessionManager::writeIntoTarget(const PreparedFrame& frame) {
    const CGRect cropped = frame.image->extent();
    const CVPixelBufferRef& pixels = frame.pixels;
    // A camera frame made at the size asked, that nothing changes, is the frame itself: it becomes
    // the target as it lies (unless the delegate lends a target of its own) and is not copied.
    const int frameW = int(CVPixelBufferGetWidth(pixels)), frameH = int(CVPixelBufferGetHeight(pixels));
    // Requires unscaled, unpreprocessed, packed BGRA and a crop that covers the whole buffer from
    // (0, 0). If one condition fails, the frame has to be written into a separate target.
    const bool asItLies = !frame.preprocessed && frame.scale == 1 &&
                          CVPixelBufferGetPixelFormatType(pixels) == kCVPixelFormatType_32BGRA &&
                          !CVPixelBufferIsPlanar(pixels) && CVPixelBufferGetBytesPerRow(pixels) % 4 == 0 &&
                          cropped.origin.x == 0 && cropped.origin.y == 0 && cropped.size.width == frameW &&
                          cropped.size.height == frameH && frame.cameraHeight == frameH;
    // Must come before currentTarget_ is read, since it chooses the target for this frame. Passing
    // the pixel buffer is an offer: the delegate's own target takes precedence over it.
    incrementFrameBuffers(int(cropped.size.width), int(cropped.size.height), asItLies ? pixels : nullptr);
    IplImage* target = currentTarget_;
    if (!target || !target->imageData) return nullptr;
    // The camera's bytes are already the finished frame, so the write is skipped but reported to
    // the delegate like the others.
    if (currentTargetIsFrame_) {
        currentTargetWritten_ = true;
        if (auto d = delegate()) d->videoSessionDidWriteTo(this, target);
        return target;
    }
    // Scaled and cropped straight from the camera's bytes where nothing else changes the image
    // and the crop has whole pixels; else rendered by the context.
    const bool direct = !frame.preprocessed && CVPixelBufferGetPixelFormatType(pixels) == kCVPixelFormatType_32BGRA &&
                        target->depth == IPL_DEPTH_8U && target->nChannels == 4 &&
                        target->width == cropped.size.width && target->height == cropped.size.height &&
                        cropped.origin.x == std::floor(cropped.origin.x) &&
                        cropped.origin.y == std::floor(cropped.origin.y);
    if (direct) {
        // Target pixel centres are mapped back to the camera's. For scale 2/3 and a crop at x =
        // 160, x0 = 160.5 × 1.5 - 0.5 = 240.25. Core Image counts y from the bottom while the
        // bytes start at the top, so the top target row, centred at 719.5, gives y0 = 1080 - 0.5 -
        // 1079.25 = 0.25.
        const double s = frame.scale;
        scaleAndCrop(pixels, s, (cropped.origin.x + 0.5) / s - 0.5,
                     frame.cameraHeight - 0.5 - (cropped.origin.y + cropped.size.height - 0.5) / s, target);
    } else {
        ciContext()->render(frame.image, target->imageData, target->widthStep, cropped, kCIFormatBGRA8);
    }
    // Set once the pixels are complete; until then copyOfNewestFrame treats the target as empty.
    currentTargetWritten_ = true;
    if (auto d = delegate()) d->videoSessionDidWriteTo(this, target);
    return target;
}

void MQVideoSessionManager::incrementFrameBuffers(int width, int height, const CVPixelBufferRef& frame) {
    std::lock_guard<std::recursive_mutex> lock(frameMutex_);
    currentTargetIsFrame_ = false;
    if (width < 1 || height < 1) {
        currentTarget_ = nullptr;
        currentOwner_ = nullptr;
        return;
    }
    // Giving up the previous owner before the search is what lets its target count as free below,
    // provided nobody else holds it.
    currentOwner_ = nullptr;
    currentTarget_ = nullptr;
    currentTargetWritten_ = false;
    // A buffer lent by the delegate comes first and has no owner here, so the delegate must keep
    // it alive while it is in use.
    if (processFrames_)
        if (auto d = delegate())
            if (IplImage* lent = d->videoSessionWouldLikeCustomBGRAFrameBufferForSize(this, width, height)) {
                currentTarget_ = lent;
                return;
            }
    if (frame) {
        auto wrapped = std::make_shared<Target>(frame);
        // Without a base address the wrapper is discarded and the frame falls through to a target
        // from the pool.
        if (wrapped->image && wrapped->image->imageData) {
            currentTarget_ = wrapped->image;
            currentOwner_ = wrapped;
            currentTargetIsFrame_ = true;
            return;
        }
    }
    // Looking at the first target is enough, because the pool is emptied on a size change and so
    // holds a single size.
    if (!ownTargets_.empty() &&
        (ownTargets_.front()->image->width != width || ownTargets_.front()->image->height != height))
        ownTargets_.clear();  // targets still held elsewhere live on with their holders
    // Two targets at least, so that one can be written while the previous frame is still being
    // read.
    while (ownTargets_.size() < 2)
        ownTargets_.push_back(std::make_shared<Target>(cvCreateImage(cvSize(width, height), IPL_DEPTH_8U, 4)));
    // The own target written longest ago that nothing else holds; a new one when a slow
    // render still reads every existing target.
    std::shared_ptr<Target> chosen;
    for (size_t i = 0; i < ownTargets_.size() && !chosen; ++i) {
        auto& candidate = ownTargets_[i];
        // A count of one means the pool's own reference is the last. An image wrapped over the
        // target or a caller's owner pointer raises it and keeps the pixels from being
        // overwritten.
        if (candidate.use_count() == 1) chosen = candidate;
    }
    if (!chosen) {
        chosen = std::make_shared<Target>(cvCreateImage(cvSize(width, height), IPL_DEPTH_8U, 4));
        ownTargets_.push_back(chosen);
    }
    // Rotate so that the next search starts after the one just used.
    ownTargets_.erase(std::find(ownTargets_.begin(), ownTargets_.end(), chosen));
    // Targets made while renders or the preview's remembered pictures held the others go once they
    // are free again, but for two.
    size_t spare = 0;
    ownTargets_.erase(
        std::remove_if(ownTargets_.begin(), ownTargets_.end(),
                       [&](const std::shared_ptr<Target>& t) { return t.use_count() == 1 && ++spare > 2; }),
        ownTargets_.end());
    // Appending the chosen target keeps the list ordered from longest unused to newest, which the
    // search from the front relies on.
    ownTargets_.push_back(chosen);
    currentTarget_ = chosen->image;
    currentOwner_ = chosen;
}

std::shared_ptr<const void> MQVideoSessionManager::currentFrameOwner() const {
    std::lock_guard<std::recursive_mutex> lock(frameMutex_);
    // Holding the returned pointer keeps the current pixels from reuse. It is null before the
    // first frame, after a stop, and for a lent target.
    return currentOwner_;
}

size_t MQVideoSessionManager::ownTargetCount() const {
    std::lock_guard<std::recursive_mutex> lock(frameMutex_);
    return ownTargets_.size();
}

std::shared_ptr<MQVideoIplImageBufferFrame> MQVideoSessionManager::copyOfNewestFrame() const {
    std::lock_guard<std::recursive_mutex> lock(frameMutex_);
    IplImage* target = currentTarget_;
    // The written flag rules out a target that was chosen for a frame but not yet filled, whose
    // bytes could belong to an older picture.
    if (!target || !target->imageData || !currentTargetWritten_) return nullptr;
    auto frame = MQVideoIplImageBufferFrame::initWithSize(CGSizeMake(target->width, target->height),
                                                          uint64_t(target->depth), uint64_t(target->nChannels));
    IplImage* copy = frame ? frame->frameAsImageCV() : nullptr;
    if (!copy) return nullptr;
    cvCopy(target, copy);
    // Target and enlargement are read under the same lock, so the copy gets the value that belongs
    // to its own frame.
    frame->setSourceEnlargement(currentFrameSourceEnlargement_);
    return frame;
}

double MQVideoSessionManager::currentFrameTime() const {
    std::lock_guard<std::recursive_mutex> lock(frameMutex_);
    // In seconds, from the buffer's presentation timestamp. prepareFrame sets it early, so it may
    // belong to a frame that was given up afterwards.
    return currentFrameTime_;
}

double MQVideoSessionManager::currentFrameSourceEnlargement() const {
    std::lock_guard<std::recursive_mutex> lock(frameMutex_);
    return currentFrameSourceEnlargement_;
}
