/*
 * Turns frames handed over by the capture session into delegate callbacks or JPEG stills. A video
 * data output keeps samples in waiting_, from which drain passes them one at a time to the
 * delegate on its queue, while frames that don't fit go to reportDrop. A still image output holds
 * completion handlers until the next usable frame, which finish then encodes on a global queue to
 * answer them all. outputMutex_ guards the state shared by the capture side and client calls, and
 * is released before delegates or handlers run.
 */
#include <AVFoundation/AVCaptureOutput.h>

#include "CaptureBackend.h"

#include <Foundation/NSException.h>

namespace {

constexpr size_t kMaxWaitingFrames = 4;  // when late frames are kept
// finish stores the encoded bytes under this key and jpegStillImageNSDataRepresentation reads them
// back.
const char* const kJPEGDataAttachment = "JPEGData";

// Without makeReady the sample is marked ready at once, so the pixels must already be filled in.
// With it, the sample starts as not ready and the callback fills the pixels on demand. Returns
// nullptr if the sample cannot be created.
CMSampleBufferRef sampleOf(const CVPixelBufferRef& pixels, CMTime time,
                           const CMSampleBufferMakeDataReadyCallback& makeReady = nullptr) {
    CMSampleTimingInfo timing;
    timing.presentationTimeStamp = time;
    CMSampleBufferRef sample;
    if (CMSampleBufferCreateForImageBuffer(pixels, !makeReady, makeReady, nullptr, timing, &sample) != noErr)
        return nullptr;
    return sample;
}

}  // namespace

// --- Video data output ---------------------------------------------------------------

AVCaptureVideoDataOutput::AVCaptureVideoDataOutput()
    : videoSettings_(Plist::dictionary({{kCVPixelBufferPixelFormatTypeKey, Plist(long(kCVPixelFormatType_32BGRA))}})) {}

std::shared_ptr<AVCaptureVideoDataOutput> AVCaptureVideoDataOutput::make() {
    return std::shared_ptr<AVCaptureVideoDataOutput>(new AVCaptureVideoDataOutput());
}

// A bad pixel format raises before anything is stored, so the old settings survive. The dictionary
// is then rebuilt from the format and size alone, which leaves out other keys the caller passed.
void AVCaptureVideoDataOutput::setVideoSettings(const Plist& settings) {
    if (const Plist* format = settings.objectForKey(kCVPixelBufferPixelFormatTypeKey)) {
        if (!format->isInteger() || uint32_t(format->integerValue()) != kCVPixelFormatType_32BGRA)
            NSRaise(NSInvalidArgumentException, "the video data output delivers 32-bit BGRA only");
    }
    // A frame size counts when both sides are given and positive.
    auto side = [&](const char* key) {
        const Plist* v = settings.objectForKey(key);
        const long n = v && v->isNumber() ? v->integerValue() : 0;
        return n > 0 && n <= 16384 ? int(n) : 0;
    };
    int width = side(kCVPixelBufferWidthKey), height = side(kCVPixelBufferHeightKey);
    // Half a size counts as none: a width of 640 without a height gives 0 × 0, which the session
    // reads as a wish for the preset's size.
    if (!width || !height) width = height = 0;
    std::lock_guard<std::mutex> lock(outputMutex_);
    videoSettings_ = Plist::dictionary({{kCVPixelBufferPixelFormatTypeKey, Plist(long(kCVPixelFormatType_32BGRA))}});
    if (width) {
        videoSettings_.setObject(Plist(long(width)), kCVPixelBufferWidthKey);
        videoSettings_.setObject(Plist(long(height)), kCVPixelBufferHeightKey);
    }
    frameWidth_ = width;
    frameHeight_ = height;
}

std::pair<int, int> AVCaptureVideoDataOutput::requestedFrameSize() const {
    std::lock_guard<std::mutex> lock(outputMutex_);
    return {frameWidth_.load(), frameHeight_.load()};
}

std::vector<uint32_t> AVCaptureVideoDataOutput::availableVideoCVPixelFormatTypes() const {
    return {kCVPixelFormatType_32BGRA};
}

// The output holds the delegate weakly, so the caller must keep it alive. Frames waiting for the
// former delegate are discarded without a drop report, and clearing drainScheduled_ lets the next
// frame schedule a drain on the new queue.
void AVCaptureVideoDataOutput::setSampleBufferDelegate(
    const std::shared_ptr<AVCaptureVideoDataOutputSampleBufferDelegate>& delegate, const dispatch_queue_t& queue) {
    if (delegate && !queue) NSRaise(NSInvalidArgumentException, "a sample buffer delegate needs a queue");
    std::lock_guard<std::mutex> lock(outputMutex_);
    delegate_ = delegate;
    queue_ = delegate ? queue : nullptr;
    waiting_.clear();
    drainScheduled_ = false;
}

std::shared_ptr<AVCaptureVideoDataOutputSampleBufferDelegate> AVCaptureVideoDataOutput::sampleBufferDelegate() const {
    std::lock_guard<std::mutex> lock(outputMutex_);
    return delegate_.lock();
}

dispatch_queue_t AVCaptureVideoDataOutput::sampleBufferCallbackQueue() const {
    std::lock_guard<std::mutex> lock(outputMutex_);
    return queue_;
}

void AVCaptureVideoDataOutput::consumeFrame(const CVPixelBufferRef& pixels,
                                            const CMSampleBufferMakeDataReadyCallback& makeReady, CMTime time,
                                            const AVCaptureConnectionRef& connection) {
    // The pixels are made when the delegate first asks for them: a frame it drops, or one
    // dropped as late, is never made.
    CMSampleBufferRef sample = sampleOf(pixels, time, makeReady);
    if (!sample) return;
    std::vector<CMTime> dropped;
    const char* reason = kCMSampleBufferDroppedFrameReason_FrameWasLate;
    dispatch_queue_t queue;
    bool schedule = false;
    {
        std::lock_guard<std::mutex> lock(outputMutex_);
        if (!queue_ || delegate_.expired()) return;
        queue = queue_;
        // If frame A still waits when B arrives, A's time is kept for the drop report and B takes
        // its place.
        if (discardLate_.load()) {
            // Only the newest frame waits for the delegate.
            for (auto& p : waiting_) dropped.push_back(CMSampleBufferGetPresentationTimeStamp(p.sample));
            waiting_.clear();
            waiting_.push_back({sample, connection});
        } else if (waiting_.size() >= kMaxWaitingFrames) {
            dropped.push_back(time);
            reason = kCMSampleBufferDroppedFrameReason_OutOfBuffers;
        } else {
            waiting_.push_back({sample, connection});
        }
        // While a drain is scheduled or running, new frames just join the queue; that drain
        // reschedules itself until the queue is empty.
        if (!drainScheduled_ && !waiting_.empty()) drainScheduled_ = schedule = true;
    }
    // reportDrop locks outputMutex_ itself, so this has to come after the lock is released.
    for (CMTime t : dropped) reportDrop(t, reason);
    if (schedule) {
        std::weak_ptr<AVCaptureVideoDataOutput> weak =
            std::static_pointer_cast<AVCaptureVideoDataOutput>(shared_from_this());
        dispatch_async(queue, [weak] {
            if (auto self = weak.lock()) self->drain();
        });
    }
}

// Delivers one frame per run and queues itself again if more wait, so other work on the delegate's
// queue gets its turn in between. drainScheduled_ stays set during the callback, which keeps
// consumeFrame from scheduling a second drain.
void AVCaptureVideoDataOutput::drain() {
    Pending next;
    std::shared_ptr<AVCaptureVideoDataOutputSampleBufferDelegate> delegate;
    dispatch_queue_t queue;
    {
        std::lock_guard<std::mutex> lock(outputMutex_);
        // sessionStopped can empty the queue after a drain was scheduled. The flag is cleared here
        // so that a later frame schedules a new one.
        if (waiting_.empty()) {
            drainScheduled_ = false;
            return;
        }
        next = std::move(waiting_.front());
        waiting_.pop_front();
        delegate = delegate_.lock();
        queue = queue_;
    }
    if (delegate) delegate->captureOutputDidOutputSampleBuffer(this, next.sample, next.connection.get());
    {
        std::lock_guard<std::mutex> lock(outputMutex_);
        if (waiting_.empty() || !queue_) {
            drainScheduled_ = false;
            return;
        }
        queue = queue_;
    }
    std::weak_ptr<AVCaptureVideoDataOutput> weak =
        std::static_pointer_cast<AVCaptureVideoDataOutput>(shared_from_this());
    dispatch_async(queue, [weak] {
        if (auto self = weak.lock()) self->drain();
    });
}

// The reported sample has no pixels: it carries the lost frame's time, a sample count of 0 and the
// reason as an attachment.
void AVCaptureVideoDataOutput::reportDrop(CMTime time, const char* reason) {
    dispatch_queue_t queue;
    AVCaptureConnectionRef connection;
    {
        std::lock_guard<std::mutex> lock(outputMutex_);
        queue = queue_;
        connection = connection_;
    }
    if (!queue) return;
    CMSampleTimingInfo timing;
    timing.presentationTimeStamp = time;
    auto sample = std::make_shared<CMSampleBuffer>();
    sample->timing = timing;
    sample->numSamples = 0;
    sample->setAttachment(kCMSampleBufferAttachmentKey_DroppedFrameReason, reason);
    std::weak_ptr<AVCaptureVideoDataOutput> weak =
        std::static_pointer_cast<AVCaptureVideoDataOutput>(shared_from_this());
    dispatch_async(queue, [weak, sample, connection] {
        auto self = weak.lock();
        if (!self) return;
        if (auto delegate = self->sampleBufferDelegate())
            delegate->captureOutputDidDropSampleBuffer(self.get(), sample, connection.get());
    });
}

void AVCaptureVideoDataOutput::sessionStopped() {
    std::lock_guard<std::mutex> lock(outputMutex_);
    waiting_.clear();
}

// --- Still image output ----------------------------------------------------------------

AVCaptureStillImageOutput::AVCaptureStillImageOutput()
    : outputSettings_(Plist::dictionary({{AVVideoCodecKey, AVVideoCodecJPEG}})) {}

std::shared_ptr<AVCaptureStillImageOutput> AVCaptureStillImageOutput::make() {
    return std::shared_ptr<AVCaptureStillImageOutput>(new AVCaptureStillImageOutput());
}

// Settings other than the codec are kept as given, so finish can read the quality from them; a
// missing codec is filled in as JPEG.
void AVCaptureStillImageOutput::setOutputSettings(const Plist& settings) {
    const Plist* codec = settings.objectForKey(AVVideoCodecKey);
    if (codec && (!codec->isString() || codec->stringValue() != AVVideoCodecJPEG))
        NSRaise(NSInvalidArgumentException, "the still image output writes JPEG only");
    std::lock_guard<std::mutex> lock(outputMutex_);
    outputSettings_ = settings;
    if (!codec) outputSettings_.setObject(AVVideoCodecJPEG, AVVideoCodecKey);
}

// The request is parked in handlers_ until consumeFrame gets a frame, and requests made before
// then share that one still. Failures also reach the handler asynchronously, so it is not run
// inside this call.
void AVCaptureStillImageOutput::captureStillImageAsynchronouslyFromConnection(const AVCaptureConnectionRef& connection,
                                                                              CompletionHandler handler) {
    if (!handler) NSRaise(NSInvalidArgumentException, "a still capture needs a completion handler");
    NSErrorPtr error;
    {
        std::lock_guard<std::mutex> lock(outputMutex_);
        if (!connection || connection != connection_)
            error = NSError::make(AVFoundationErrorDomain, AVErrorUnknown, "The connection is not this output's.");
    }
    if (!error && !connection->isActive())
        error = NSError::make(AVFoundationErrorDomain, AVErrorSessionNotRunning, "The capture session is not running.");
    if (error) {
        dispatch_async(dispatch_get_global_queue(0, 0),
                       [handler = std::move(handler), error] { handler(nullptr, error); });
        return;
    }
    std::lock_guard<std::mutex> lock(outputMutex_);
    handlers_.push_back(std::move(handler));
    capturing_.store(true);
}

void AVCaptureStillImageOutput::consumeFrame(const CVPixelBufferRef& pixels,
                                             const CMSampleBufferMakeDataReadyCallback& makeReady, CMTime time,
                                             const AVCaptureConnectionRef&) {
    // The atomic flag lets frames pass cheaply while no still is wanted: without the lock and
    // without making their pixels.
    if (!capturing_.load()) return;
    if (makeReady && makeReady() != noErr) return;  // the next frame serves
    finish(pixels, time, nullptr);
}

void AVCaptureStillImageOutput::sessionStopped() {
    if (!capturing_.load()) return;
    finish(nullptr, kCMTimeInvalid,
           NSError::make(AVFoundationErrorDomain, AVErrorSessionNotRunning, "The capture session stopped."));
}

void AVCaptureStillImageOutput::finish(const CVPixelBufferRef& pixels, CMTime time, NSErrorPtr error) {
    std::vector<CompletionHandler> handlers;
    double quality = 0.9;
    {
        std::lock_guard<std::mutex> lock(outputMutex_);
        // Swapping the list out under the lock gives each handler one answer, even if a frame and
        // a stop arrive together: the second call finds the list empty and returns.
        handlers.swap(handlers_);
        capturing_.store(false);
        if (const Plist* q = outputSettings_.objectForKey(AVVideoQualityKey); q && q->isNumber())
            quality = q->doubleValue();
    }
    if (handlers.empty()) return;
    // Encoding on a global queue leaves the capture side free for the next frame. The quality was
    // copied under the lock, so later changes of the settings don't touch this still.
    dispatch_async(dispatch_get_global_queue(0, 0), [handlers = std::move(handlers), pixels, time, error, quality] {
        CMSampleBufferRef sample;
        NSErrorPtr failure = error;
        if (!failure) {
            auto jpeg = capture::encodeJPEG(pixels, quality);
            sample = jpeg.empty() ? nullptr : sampleOf(pixels, time);
            if (sample)
                sample->setAttachment(kJPEGDataAttachment, std::string(jpeg.begin(), jpeg.end()));
            else
                failure = NSError::make(AVFoundationErrorDomain, AVErrorUnknown, "The still could not be encoded.");
        }
        for (auto& handler : handlers) handler(sample, failure);
    });
}

// Gives empty data for a null sample or for one without the attachment, such as a frame from the
// video data output.
NSData AVCaptureStillImageOutput::jpegStillImageNSDataRepresentation(const CMSampleBufferRef& sampleBuffer) {
    if (!sampleBuffer) return {};
    auto bytes = sampleBuffer->attachment(kJPEGDataAttachment);
    return bytes ? NSData(bytes->begin(), bytes->end()) : NSData{};
}
