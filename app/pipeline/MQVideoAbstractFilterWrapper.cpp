/*
 * Records camera frames into a frame ring and adapts Core Image filters to the wrapper interface.
 * startRecording empties the rings, optionally copies in pictures already shown, then raises
 * recording_; from then on each camera frame asks for a render target and is lent the next ring
 * slot, until a stop call lowers the flag and trims the ring's tail. recordMutex_ orders these
 * ring writes, while mutex_ guards the shared pointers; where both are needed, recordMutex_ is
 * taken first. The adapter at the end forwards a hook when the wrapped filter also implements the
 * delegate interface and reports that it responds to it.
 */
#include "MQVideoAbstractFilterWrapper.h"

#include <CoreVideo/CVPixelBuffer.h>
#include <Foundation/NSLog.h>
#include <Foundation/ProcessClock.h>
#include <UIKit/UIDevice.h>
#include <opencv2/core/types_c.h>

#include <algorithm>
#include <cmath>
#include <cstring>

// The number travels in the image's property dictionary. Properties that are not a dictionary are
// replaced by a new one so that the key can be set, and a null image comes back as it is.
CIImageRef withSourceEnlargement(const CIImageRef& image, double enlargement) {
    if (!image) return image;
    Plist properties = image->properties().isDictionary() ? image->properties() : Plist::dictionary();
    properties.setObject(Plist(enlargement), kWMImageBufferSourceEnlargementKey);
    return image->imageBySettingProperties(std::move(properties));
}

// A tag that is missing, not a number, zero or negative reads as 1, so the result is greater than
// zero and can be used as a divisor.
double sourceEnlargementOf(const CIImageRef& image) {
    if (!image || !image->properties().isDictionary()) return 1;
    const Plist* k = image->properties().objectForKey(kWMImageBufferSourceEnlargementKey);
    return k && k->isNumber() && k->doubleValue() > 0 ? k->doubleValue() : 1;
}

CIImageRef MQVideoAbstractFilterWrapper::lastProcessedCIImage() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lastProcessedCIImage_;
}

void MQVideoAbstractFilterWrapper::setLastProcessedCIImage(const CIImageRef& v) {
    std::lock_guard<std::mutex> lock(mutex_);
    lastProcessedCIImage_ = v;
}

void MQVideoAbstractFilterWrapper::stillImageCaptured(const std::shared_ptr<UIImage>&, const StillCompletion&) {
    LogDebug("%s not implemented",
             "-[MQVideoAbstractFilterWrapper stillImageCaptured:completionTarget:completionSelector:]");
}

void MQVideoAbstractFilterWrapper::processParameterChangeForKey(const std::string&, const Plist&) {
    LogDebug("%s not implemented", "-[MQVideoAbstractFilterWrapper processParameterChangeForKey:paramValue:]");
}

// ---- recording ---------------------------------------------------------------------------

namespace {
// Device orientations 1 to 4 are the two portrait and two landscape ones; 0 is unknown, and 5 and
// 6 are face up and face down, which give a clip no direction.
bool isUpright(int64_t o) { return o >= 1 && o <= 4; }
}  // namespace

MQVideoBufferFilter::MQVideoBufferFilter(const IplImage* format, uint64_t frameRate, double maxTime) {
    // A ring truncates the length to whole seconds: under one second there is nothing to record into.
    if (!(maxTime >= 1)) return;
    auto buffer = MQDoubleVideoBuffer::initWithImageHeader(format, frameRate, maxTime);
    // Both pointers hold the same ring, so swap() has no visible effect and reset() clears that
    // ring twice, unless a setter installs a second one.
    liveVideoBuffer_ = buffer;
    recordingVideoBuffer_ = buffer;
    auto device = UIDevice::currentDevice();
    device->beginGeneratingDeviceOrientationNotifications();
    deviceOrientation_ = int64_t(device->orientation());
    // Delivered on the main thread; the token goes first when the filter goes.
    orientationToken_ = NSNotificationCenter::defaultCenter().addObserverForName(
        UIDeviceOrientationDidChangeNotification, nullptr, [this](const NSNotification&) { deviceDidRotate(); });
}

MQVideoBufferFilter::~MQVideoBufferFilter() {
    // No token means the constructor returned early and never began orientation notifications.
    // UIKit nests begin and end calls, so an end without its begin would take away another user's.
    if (!orientationToken_) return;
    orientationToken_.reset();
    auto device = UIDevice::currentDevice();
    if (device->isGeneratingDeviceOrientationNotifications()) device->endGeneratingDeviceOrientationNotifications();
}

MQDoubleVideoBufferRef MQVideoBufferFilter::liveVideoBuffer() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return liveVideoBuffer_;
}
void MQVideoBufferFilter::setLiveVideoBuffer(MQDoubleVideoBufferRef v) {
    std::lock_guard<std::mutex> lock(mutex_);
    liveVideoBuffer_ = std::move(v);
}
MQDoubleVideoBufferRef MQVideoBufferFilter::recordingVideoBuffer() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return recordingVideoBuffer_;
}
void MQVideoBufferFilter::setRecordingVideoBuffer(MQDoubleVideoBufferRef v) {
    std::lock_guard<std::mutex> lock(mutex_);
    recordingVideoBuffer_ = std::move(v);
}
MQVideoBufferFrameRef MQVideoBufferFilter::activeFrame() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return activeFrame_;
}

void MQVideoBufferFilter::startRecording(const std::vector<ShownPicture>& shown) {
    deviceOrientation_ = int64_t(UIDevice::currentDevice()->orientation());
    // A device lying flat or in an unknown position leaves startOrientation_ at its last upright
    // value.
    if (isUpright(deviceOrientation_)) startOrientation_ = deviceOrientation_.load();
    // Held for the whole setup: a camera frame arriving meanwhile either finds recording_ false or
    // waits in lendNextSlot until the ring is ready.
    std::lock_guard<std::mutex> lock(recordMutex_);
    reset();
    haveFirstCaptureTime_ = false;
    recordStartTime_ = ProcessClock::mediaTime();
    swap();
    auto live = liveVideoBuffer();
    // Without a ring the flag still rises, so isRecording() answers true, but lendNextSlot finds
    // no live buffer and lends nothing.
    if (!live) {
        recording_ = true;
        return;
    }
    // The pictures a person saw from the press on open the clip, each at its entry of the clip's
    // rate from the first on (the previous one standing for entries no picture reached): the
    // camera's frames after them (filmed before the press too, still on their way to the screen)
    // follow at their times.
    const auto& ring = live->preProcessedVideoBuffer();
    // Null until the first picture is copied; the steps below that set the size and the clip's
    // time origin depend on it.
    MQVideoBufferFrameRef previous;
    for (const auto& picture : shown) {
        const auto* image =
            picture.frame && std::isfinite(picture.captureTime) ? picture.frame->frameAsImageCV() : nullptr;
        if (!image || !image->imageData) continue;
        const CGSize size{double(image->width), double(image->height)};
        // The size is changed only before the first copy, because it applies to every frame the
        // ring holds. A later picture of another size takes the mismatch branch below instead.
        if (!previous && (ring->resolution().width != size.width || ring->resolution().height != size.height))
            setResolution(size);
        // At 30 frames a second, with the first picture at 10.00 s in entry 0, one filmed at 10.10
        // s belongs to entry 3. Entries 1 and 2 are filled with the previous picture, and the copy
        // goes into entry 3.
        if (previous) {
            const int64_t entry =
                int64_t(std::llround((picture.captureTime - firstCaptureTime_) * double(ring->frameRate())));
            int64_t next = ring->lastFrame() + 1;
            if (entry < next) continue;  // ahead of the clip's rate
            // Caps the repeats at one less than the slot count, so that together with the new
            // picture a long gap writes at most one full turn of the ring.
            const int64_t limit = std::min<int64_t>(entry, next + int64_t(ring->slotCount()) - 1);
            for (; next < limit; ++next) ring->setNextFrame(previous);
        }
        auto slot = ring->retrieveNextFrame();
        IplImage* pixels = slot ? slot->frameAsImageCV() : nullptr;
        if (!pixels || !pixels->imageData || pixels->width != image->width || pixels->height != image->height ||
            pixels->nChannels != image->nChannels) {
            // A picture of another size than the clip's: the recording begins with the camera's frames.
            live->reset();
            // Forgetting the first capture time lets the next timed camera frame become entry 0,
            // and moving the start time to now turns away frames filmed before this moment.
            previous = nullptr;
            haveFirstCaptureTime_ = false;
            recordStartTime_ = ProcessClock::mediaTime();
            break;
        }
        // Rows are copied one by one because the two images may pad their rows differently. The
        // length counts one byte per channel: 1080 pixels of 4 channels make 4320 bytes.
        const size_t row = size_t(image->width) * size_t(image->nChannels);
        for (int y = 0; y < image->height; ++y)
            std::memcpy(pixels->imageData + size_t(y) * size_t(pixels->widthStep),
                        image->imageData + size_t(y) * size_t(image->widthStep), row);
        slot->setNeedsFlip(needsFlip_);
        slot->setOrientation(startOrientation_);
        slot->setSourceEnlargement(picture.frame->sourceEnlargement());
        // The first copy sets the time origin for all later entries. Moving recordStartTime_ back
        // to it lets lendNextSlot accept camera frames filmed after this picture but before the
        // press.
        if (!previous) {
            firstCaptureTime_ = picture.captureTime;
            haveFirstCaptureTime_ = true;
            recordStartTime_ = picture.captureTime;
        }
        previous = slot;
        // As the active frame, the last copied picture is what lendNextSlot repeats when the first
        // camera frame arrives several periods later.
        std::lock_guard<std::mutex> l(mutex_);
        if (activeFrame_ && activeFrame_ != slot) activeFrame_->setDoNotRelease(false);
        activeFrame_ = slot;
    }
    // Raised last, since lendNextSlot first tests the flag without holding the lock.
    recording_ = true;
}

void MQVideoBufferFilter::stopRecording() {
    // Waits until a slot being lent is registered in the ring, so no entry is added after the
    // trim.
    std::lock_guard<std::mutex> lock(recordMutex_);
    recording_ = false;
    if (auto buffer = recordingVideoBuffer())
        buffer->preProcessedVideoBuffer()->trimFramesCurrentlyInProgressFromRecording();
}

// Fits the ring to the length of the hold. Two seconds at 30 frames a second want 60 entries: with
// 57 left after the trim the newest is repeated three times, and with 62 the last two are cut. The
// wanted number never exceeds the slot count.
void MQVideoBufferFilter::stopRecordingAfter(double heldSeconds) {
    std::lock_guard<std::mutex> lock(recordMutex_);
    recording_ = false;
    auto buffer = recordingVideoBuffer();
    if (!buffer) return;
    const auto& ring = buffer->preProcessedVideoBuffer();
    ring->trimFramesCurrentlyInProgressFromRecording();
    const int64_t held = ring->maxFrames();
    // With no complete frame left there is nothing to repeat, so the recording stays empty however
    // long the hold was.
    if (held <= 0) return;
    auto newest = ring->frameAtIndex(held - 1);
    const int64_t wanted = std::min<int64_t>(
        int64_t(std::llround(std::max(heldSeconds, 0.0) * double(ring->frameRate()))), int64_t(ring->slotCount()));
    for (int64_t k = held; k < wanted && newest; ++k) ring->setNextFrame(newest);
    // A hold that rounds to zero entries does not empty the ring; the frames that came in are
    // kept.
    if (wanted > 0 && held > wanted) ring->setLastFrame(wanted - 1);
    NSLog("Recorded %lld frames for a hold of %.2f s (%lld came in)", static_cast<long long>(ring->maxFrames()),
          heldSeconds, static_cast<long long>(held));
}

void MQVideoBufferFilter::reset() {
    if (auto b = recordingVideoBuffer()) b->reset();
    if (auto b = liveVideoBuffer()) b->reset();
}

void MQVideoBufferFilter::swap() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::swap(liveVideoBuffer_, recordingVideoBuffer_);
}

IplImage* MQVideoBufferFilter::customBGRAFrameBufferForSize(int width, int height) {
    return lendNextSlot(width, height, 0, false);
}

IplImage* MQVideoBufferFilter::customBGRAFrameBufferForSizeAtTime(int width, int height, double captureTime) {
    return lendNextSlot(width, height, captureTime, true);
}

// Picks the slot for one camera frame and returns its image to draw into, or nullptr when the
// frame is not to be recorded. Untimed calls skip the pacing and take the next slot each time.
IplImage* MQVideoBufferFilter::lendNextSlot(int width, int height, double captureTime, bool timed) {
    if (!recording_) return nullptr;
    std::lock_guard<std::mutex> recordLock(recordMutex_);
    // Tested again under the lock, because a stop may have lowered the flag after the first test.
    if (!recording_) return nullptr;
    auto live = liveVideoBuffer();
    if (!live) return nullptr;
    const auto& ring = live->preProcessedVideoBuffer();
    const CGSize r = ring->resolution();
    if (r.width != width || r.height != height) setResolution({double(width), double(height)});
    // If no upright orientation was known at the start, the first frame settles it from the latest
    // one heard of, or else uses 1, portrait.
    if (!isUpright(startOrientation_))
        startOrientation_ = isUpright(deviceOrientation_) ? deviceOrientation_.load() : 1;
    // The start time is relaxed by half a frame period, about 17 ms at 30 frames a second, so a
    // frame filmed just before it still counts. The lower bound of 1 on the rate avoids a division
    // by zero.
    if (timed) {
        // A frame filmed before the press, processed late, belongs to no recording.
        if (captureTime < recordStartTime_ - 0.5 / double(std::max<uint64_t>(ring->frameRate(), 1))) return nullptr;
        if (!haveFirstCaptureTime_) {
            firstCaptureTime_ = captureTime;
            haveFirstCaptureTime_ = true;
        }
        // The entry this frame belongs to, at the ring's frame rate from the first frame on.
        const int64_t entry = int64_t(std::llround((captureTime - firstCaptureTime_) * double(ring->frameRate())));
        int64_t next = ring->lastFrame() + 1;
        // At 30 frames a second, with only entry 0 filled, a frame 10 ms after the first rounds to
        // entry 0 and is dropped, while one 20 ms after it rounds to entry 1 and is kept.
        if (entry < next) return nullptr;
        // The previous frame is complete (the camera writes one frame at a time): it stands for
        // the periods that no frame reached.
        MQVideoBufferFrameRef previous;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            previous = activeFrame_;
        }
        // In an empty ring next is 0, and the active frame may then be left over from an earlier
        // recording, so it must not be repeated into this one.
        if (previous && next > 0) {
            const int64_t limit = std::min<int64_t>(entry, next + int64_t(ring->slotCount()) - 1);
            for (; next < limit; ++next) ring->setNextFrame(previous);
        }
    }
    auto frame = ring->retrieveNextFrame();
    if (!frame) return nullptr;
    frame->setNeedsFlip(needsFlip_);
    frame->setOrientation(startOrientation_);
    // The mark makes releaseImages() skip this frame while the camera draws into it. It is taken
    // off the former active frame below, once this one replaces it.
    frame->setDoNotRelease(true);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (activeFrame_ && activeFrame_ != frame) activeFrame_->setDoNotRelease(false);
        activeFrame_ = frame;
    }
    return frame->frameAsImageCV();
}

// The target is recognised by address and only against the slot lent last, so an image lent
// earlier gets nullptr once another slot is active.
std::shared_ptr<const void> MQVideoBufferFilter::ownerOfLentFrameBuffer(const IplImage* target) const {
    MQVideoBufferFrameRef frame = activeFrame();
    if (!frame || !target) return nullptr;
    auto owner = frame->pixelsOwner();
    return owner.get() == target ? owner : nullptr;
}

// Uses the same address test as ownerOfLentFrameBuffer, so a number for an older target is ignored
// rather than put on the wrong frame.
void MQVideoBufferFilter::setSourceEnlargementOfLentFrameBuffer(const IplImage* target, double enlargement) {
    MQVideoBufferFrameRef frame = activeFrame();
    if (frame && target && frame->pixelsOwner().get() == target) frame->setSourceEnlargement(enlargement);
}

CIImageRef MQVideoBufferFilter::processCIImage(const CIImageRef& image) {
    // The processed rings are never made, so nothing is stored here.
    return image;
}

void MQVideoBufferFilter::setResolution(CGSize size) {
    auto live = liveVideoBuffer(), rec = recordingVideoBuffer();
    if (live) live->setResolution(size);
    // The comparison avoids resizing the ring twice when both pointers hold the same one.
    if (rec && rec != live) rec->setResolution(size);
}

CGSize MQVideoBufferFilter::resolution() const {
    auto live = liveVideoBuffer();
    return live ? live->resolution() : CGSize{0, 0};
}

void MQVideoBufferFilter::deviceDidRotate() {
    const auto o = int64_t(UIDevice::currentDevice()->orientation());
    deviceOrientation_ = o;
    // During a recording only deviceOrientation_ follows the turn, so the clip keeps the direction
    // it started with.
    if (!recording_ && isUpright(o)) startOrientation_ = o;
}

// ---- Core Image filter adapter -----------------------------------------------------------

MQVideoAbstractFilterWrapperDelegate* MQVideoFilterWrapper::delegate() const {
    // Null when there is no filter or when it does not implement the delegate interface; the hooks
    // below treat both cases alike.
    return dynamic_cast<MQVideoAbstractFilterWrapperDelegate*>(filter_.get());
}

CIImageRef MQVideoFilterWrapper::processCIImage(const CIImageRef& image) {
    if (!filter_) return image;
    // The input has to be set before the output is asked for, as the filter computes its output
    // from its current input.
    filter_->setValue(image, kCIInputImageKey);
    return filter_->outputImage();
}

bool MQVideoFilterWrapper::usesRawCapturePreprocess() const {
    auto d = delegate();
    return d && d->respondsToPreprocessRawCapture();
}

bool MQVideoFilterWrapper::usesSessionEvents() const {
    auto d = delegate();
    return d && (d->respondsToStart() || d->respondsToStop());
}

void MQVideoFilterWrapper::preprocessRawCaptureAVImage(const std::shared_ptr<CVPixelBuffer>& buffer, CGSize size) {
    if (auto d = delegate(); d && d->respondsToPreprocessRawCapture()) d->preprocessRawCaptureAVImage(buffer, size);
}

CIImageRef MQVideoFilterWrapper::preprocessRawCaptureCIImage(const CIImageRef& image, CGSize size) {
    if (auto d = delegate(); d && d->respondsToPreprocessRawCapture())
        return d->preprocessRawCaptureCIImage(image, size);
    return image;
}

CIImageRef MQVideoFilterWrapper::preferedImageForExport() {
    if (auto d = delegate(); d && d->respondsToPreferedImageForExport()) return d->preferedImageForExport();
    return nullptr;
}

void MQVideoFilterWrapper::videoSessionDidBegin(MQVideoSessionManager*) {
    if (auto d = delegate(); d && d->respondsToStart()) d->start();
}

// Calls one of the two at most: a filter that responds to both gets stop() alone, and start() is
// used only where there is no stop.
void MQVideoFilterWrapper::videoSessionDidSwitchCamera(MQVideoSessionManager*) {
    auto d = delegate();
    if (!d) return;
    if (d->respondsToStop())
        d->stop();
    else if (d->respondsToStart())
        d->start();
}

void MQVideoFilterWrapper::videoSessionDidEnd(MQVideoSessionManager*) {
    if (auto d = delegate(); d && d->respondsToStop()) d->stop();
}
