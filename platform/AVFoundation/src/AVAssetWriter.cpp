/*
 * Encodes pictures, sound and timed metadata into a new media file through a muxer. Inputs check
 * their settings when made and are attached with addInput; startWriting then creates the muxer
 * with a track for each, and startSessionAtSourceTime sets the time that appended times are
 * measured from. Appends go straight into the muxer, a failed write ends the whole writer through
 * fail, and finishing closes the file on a background queue. The writer's mutex_ guards its status
 * and lists, while writeMutex guards the muxer; they are taken one after the other, never nested.
 */
#include <AVFoundation/AVAssetWriter.h>

#include "MediaBridge.h"

#include <Foundation/NSException.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <set>

using namespace avbridge;

// ---------------------------------------------------------------- metadata formats

namespace {
// Carries the specifications behind a plain CMFormatDescription pointer. Code that receives such a
// pointer must find it in formats() before casting it to this type, since descriptions made
// elsewhere do not have the extra field.
struct MetadataFormatDescription : CMFormatDescription {
    std::vector<CMMetadataSpecification> specifications;
};
// The descriptions made below that are alive, and their lock. Never destroyed: a description can be
// released by a worker thread while the process exits.
std::mutex& formatsMutex() {
    static auto* mutex = new std::mutex;
    return *mutex;
}
// Holds bare addresses, not owners, so being listed does not keep a description alive. Access it
// only with formatsMutex() held.
std::set<const CMFormatDescription*>& formats() {
    static auto* formats = new std::set<const CMFormatDescription*>;
    return *formats;
}
}  // namespace

// Returns null for another metadata type, for an empty list, or if a single identifier lacks the
// slash between key space and key, as in "mdta/title".
CMFormatDescriptionRef CMMetadataFormatDescriptionCreateWithMetadataSpecifications(
    FourCharCode metadataType, const std::vector<CMMetadataSpecification>& specifications) {
    if (metadataType != kCMMetadataFormatType_Boxed || specifications.empty()) return nullptr;
    for (auto& s : specifications)
        if (s.identifier.find('/') == std::string::npos) return nullptr;
    auto* d = new MetadataFormatDescription;
    d->mediaType = kCMMediaType_Metadata;
    d->mediaSubType = kCMMetadataFormatType_Boxed;
    d->specifications = specifications;
    {
        std::lock_guard lock(formatsMutex());
        formats().insert(d);
    }
    // The address leaves the set before the memory is freed. The other way round, a new
    // description could get the same address and then lose its entry. The cast back to the real
    // type makes the delete destroy the specifications too.
    return CMFormatDescriptionRef(d, [](const CMFormatDescription* p) {
        {
            std::lock_guard lock(formatsMutex());
            formats().erase(p);
        }
        delete static_cast<const MetadataFormatDescription*>(p);
    });
}

// Gives an empty list for null and for descriptions not made above. The result is a copy, so it
// stays valid after the lock and the description are gone.
std::vector<CMMetadataSpecification> CMMetadataFormatDescriptionGetSpecifications(const CMFormatDescriptionRef& desc) {
    std::lock_guard lock(formatsMutex());
    if (!desc || !formats().count(desc.get())) return {};
    return static_cast<const MetadataFormatDescription*>(desc.get())->specifications;
}

// ---------------------------------------------------------------- inputs

namespace {
// Treats a missing key, a null value and a container that is not a dictionary alike, as absent, so
// callers have one case to test.
const Plist* entry(const Plist& dict, const char* key) {
    if (!dict.isDictionary()) return nullptr;
    const Plist* v = dict.objectForKey(key);
    return v && !v->isNull() ? v : nullptr;
}

// Being noreturn, it lets callers use a pointer right after testing it, with no else branch.
[[noreturn]] void badSettings(const std::string& why) {
    throw NSException(NSInvalidArgumentException, "AVAssetWriterInput: " + why);
}
}  // namespace

// Checks the settings up front and throws on ones it cannot serve, so an input that exists has
// values startWriting can hand to the muxer. The hint matters only for metadata inputs.
AVAssetWriterInputRef AVAssetWriterInput::assetWriterInputWithMediaType(const std::string& mediaType,
                                                                        const Plist& settings,
                                                                        CMFormatDescriptionRef hint) {
    std::shared_ptr<AVAssetWriterInput> in(new AVAssetWriterInput);
    in->mediaType_ = mediaType;
    in->settings_ = settings;
    in->hint_ = hint;
    if (mediaType == AVMediaTypeVideo) {
        const Plist* codec = entry(settings, AVVideoCodecKey);
        if (!codec) badSettings("video output settings need a codec (pass-through writing is not supported)");
        if (codec->stringValue() != AVVideoCodecTypeH264)
            badSettings("unsupported video codec " + codec->stringValue());
        const Plist* w = entry(settings, AVVideoWidthKey);
        const Plist* h = entry(settings, AVVideoHeightKey);
        // The range is tested on the wide integers, before intValue narrows them: each side must
        // lie in 1 to 16384.
        if (!w || !h || w->integerValue() <= 0 || h->integerValue() <= 0 || w->integerValue() > 16384 ||
            h->integerValue() > 16384)
            badSettings("video output settings need a width and a height");
        in->width_ = w->intValue();
        in->height_ = h->intValue();
        // These properties are optional, and an absent one leaves the member's default in place.
        if (const Plist* c = entry(settings, AVVideoCompressionPropertiesKey)) {
            if (const Plist* b = entry(*c, AVVideoAverageBitRateKey)) in->bitRate_ = b->longLongValue();
            if (const Plist* k = entry(*c, AVVideoMaxKeyFrameIntervalKey)) in->keyInterval_ = k->intValue();
            if (const Plist* r = entry(*c, AVVideoExpectedSourceFrameRateKey)) in->frameRate_ = r->doubleValue();
            if (const Plist* p = entry(*c, AVVideoProfileLevelKey)) {
                std::string level = p->stringValue();
                // rfind with position 0 is a starts-with test. Only the profile is kept:
                // "H264_High_4_1" and "H264_High_AutoLevel" both give "high", and the level is
                // dropped.
                in->profile_ = level.rfind("H264_High", 0) == 0       ? "high"
                               : level.rfind("H264_Main", 0) == 0     ? "main"
                               : level.rfind("H264_Baseline", 0) == 0 ? "baseline"
                                                                      : "";
            }
        }
    } else if (mediaType == AVMediaTypeAudio) {
        const Plist* format = entry(settings, AVFormatIDKey);
        if (!format) badSettings("audio output settings need a format (pass-through writing is not supported)");
        if (uint32_t(format->longLongValue()) != kAudioFormatMPEG4AAC) badSettings("unsupported audio format");
        const Plist* rate = entry(settings, AVSampleRateKey);
        const Plist* ch = entry(settings, AVNumberOfChannelsKey);
        // Without explicit settings the sound is written at 44100 Hz in stereo. The limits below
        // apply to the values after these defaults.
        in->sampleRate_ = rate ? int(rate->doubleValue()) : 44100;
        in->channels_ = ch ? ch->intValue() : 2;
        if (in->sampleRate_ < 8000 || in->sampleRate_ > 96000 || in->channels_ < 1 || in->channels_ > 8)
            badSettings("unsupported sample rate or channel count");
        if (const Plist* b = entry(settings, AVEncoderBitRateKey)) in->bitRate_ = b->longLongValue();
    } else if (mediaType == AVMediaTypeMetadata) {
        // Empty for a null hint as well as for one of another kind, so this one test covers both.
        auto specifications = CMMetadataFormatDescriptionGetSpecifications(hint);
        if (specifications.empty()) badSettings("a metadata input needs a boxed-metadata format hint");
        // An identifier "mdta/title" with data type "utf8" becomes the key "mdta/title#utf8";
        // without a data type it stays as it is. The same list later describes the track and
        // encodes each group, so its order must not change in between.
        for (auto& s : specifications)
            in->metadataKeys_.push_back(s.identifier + (s.dataType.empty() ? "" : "#" + s.dataType));
    } else {
        badSettings("unsupported media type " + mediaType);
    }
    return in;
}

// True only between startWriting and the end of writing, and only until markAsFinished. A writer
// that has been destroyed counts as not ready.
bool AVAssetWriterInput::isReadyForMoreMediaData() const {
    auto w = writer_.lock();
    return w && !finished_ && w->status() == AVAssetWriterStatusWriting;
}

// Calls the block again and again on the queue while the input is ready. The first run that finds
// it not ready ends the pump for good, so call this once writing has started, and have the block
// call markAsFinished when its data runs out.
void AVAssetWriterInput::requestMediaDataWhenReadyOnQueue(const dispatch_queue_t& queue, std::function<void()> block) {
    struct Pump : std::enable_shared_from_this<Pump> {
        // Weak, so that a queued run does not keep the input alive.
        std::weak_ptr<AVAssetWriterInput> input;
        dispatch_queue_t queue;
        std::function<void()> block;
        void run() {
            auto in = input.lock();
            if (!in || !in->isReadyForMoreMediaData()) return;
            block();
            // Queues a fresh run instead of looping, which lets other work on the same queue take
            // its turn. The test is repeated because the block may just have finished the input.
            if (in->isReadyForMoreMediaData()) dispatch_async(queue, [self = shared_from_this()] { self->run(); });
        }
    };
    auto pump = std::make_shared<Pump>();
    pump->input = weak_from_this();
    pump->queue = queue;
    pump->block = std::move(block);
    dispatch_async(queue, [pump] { pump->run(); });
}

void AVAssetWriterInput::markAsFinished() { finished_ = true; }

struct AVAssetWriter::Impl {
    // Null until startWriting succeeds and again after finishing, failing or cancelling; test it
    // with writeMutex held.
    std::unique_ptr<avmedia::Muxer> muxer;
    std::mutex writeMutex;  // one append at a time into the muxer
};

// Writes one picture at its time within the session. Returns false without touching the writer's
// status when the input is not ready; a wrong format, a wrong size or a missing session fails the
// whole writer.
bool AVAssetWriterInput::appendPicture(const CVPixelBufferRef& buffer, CMTime time) {
    auto w = writer_.lock();
    if (!w || mediaType_ != AVMediaTypeVideo || !isReadyForMoreMediaData() || !buffer) return false;
    const bool argb = buffer->pixelFormatType() == kCVPixelFormatType_32ARGB;
    // Nothing is scaled or converted here, so the buffer must match the width and height in the
    // settings exactly.
    if ((buffer->pixelFormatType() != kCVPixelFormatType_32BGRA && !argb) || buffer->width() != size_t(width_) ||
        buffer->height() != size_t(height_)) {
        w->fail(makeError(AVErrorInvalidSourceMedia, "Cannot Encode",
                          "pixel buffers must be 32-bit BGRA or ARGB of the input's width and height"));
        return false;
    }
    CMTime start = w->sessionStart_;
    if (!CMTIME_IS_NUMERIC(time) || !CMTIME_IS_NUMERIC(start)) {
        w->fail(makeError(AVErrorSessionNotRunning, "Cannot Encode", "no session was started"));
        return false;
    }
    if (time < start) return true;  // before the session: dropped
    // The session's end is exclusive. A picture outside the session is left out but still reported
    // as success, so the caller carries on.
    if (CMTIME_IS_NUMERIC(w->sessionEnd_) && time >= w->sessionEnd_) return true;
    std::string why;
    bool ok;
    {
        std::lock_guard lock(w->impl_->writeMutex);
        // finishNow, fail or cancelWriting may have removed the muxer since the readiness test, so
        // it is checked again under the lock that guards it.
        if (!w->impl_->muxer) return false;
        CVPixelBufferLockBaseAddress(buffer, kCVPixelBufferLock_ReadOnly);
        // The base address may be used only between lock and unlock. Times are written relative to
        // the session: with a start of 10 s, a picture at 12 s lands at 2 s in the file.
        ok = w->impl_->muxer->writeVideo(track_, static_cast<const uint8_t*>(CVPixelBufferGetBaseAddress(buffer)),
                                         CVPixelBufferGetBytesPerRow(buffer), rational(time - start), &why, argb);
        CVPixelBufferUnlockBaseAddress(buffer, kCVPixelBufferLock_ReadOnly);
    }
    // Must come after the lock above is released: fail takes writeMutex itself, and a std::mutex
    // locked twice by one thread deadlocks.
    if (!ok) w->fail(makeError(writeErrorCode(why, AVErrorUnknown), "Cannot Encode", why));
    return ok;
}

// Writes one group of items as a single sample lasting the group's time range, placed relative to
// the session start.
bool AVAssetWriterInput::appendGroup(const AVTimedMetadataGroup& group) {
    auto w = writer_.lock();
    if (!w || mediaType_ != AVMediaTypeMetadata || !isReadyForMoreMediaData()) return false;
    CMTimeRange r = group.timeRange();
    if (!CMTIME_IS_NUMERIC(w->sessionStart_) || !CMTIME_IS_NUMERIC(r.start) || !CMTIME_IS_NUMERIC(r.duration)) {
        w->fail(makeError(AVErrorSessionNotRunning, "Cannot Encode", "no session was started"));
        return false;
    }
    auto payload = metadataSample(group.items(), metadataKeys_);
    // A group that yields no bytes for this input's keys is refused, but the writer stays usable.
    if (payload.empty()) return false;
    std::string why;
    bool ok;
    {
        std::lock_guard lock(w->impl_->writeMutex);
        if (!w->impl_->muxer) return false;
        ok = w->impl_->muxer->writeMetadataSample(track_, payload, rational(r.start - w->sessionStart_),
                                                  rational(r.duration), &why);
    }
    if (!ok) w->fail(makeError(AVErrorUnknown, "Cannot Encode", why));
    return ok;
}

// Video buffers are passed on to appendPicture and metadata inputs are refused, so the rest deals
// with sound alone: convert to interleaved float, fit the channel count, then place it in time.
bool AVAssetWriterInput::appendSampleBuffer(const CMSampleBufferRef& sbuf) {
    if (!sbuf || !CMSampleBufferIsValid(sbuf)) return false;
    if (mediaType_ == AVMediaTypeVideo)
        return appendPicture(CMSampleBufferGetImageBuffer(sbuf), CMSampleBufferGetPresentationTimeStamp(sbuf));
    auto w = writer_.lock();
    if (mediaType_ != AVMediaTypeAudio || !w || !isReadyForMoreMediaData()) return false;
    const auto* asbd = CMAudioFormatDescriptionGetStreamBasicDescription(CMSampleBufferGetFormatDescription(sbuf));
    size_t length = 0;
    const uint8_t* bytes = CMSampleBufferGetAudioBytes(sbuf, &length);
    if (!asbd || !bytes || asbd->mChannelsPerFrame == 0) return false;
    // There is no resampling, so a differing rate fails the writer. Rounding lets a rate such as
    // 44100.0001 pass as 44100.
    if (int(std::lround(asbd->mSampleRate)) != sampleRate_) {
        w->fail(
            makeError(AVErrorInvalidSourceMedia, "Cannot Encode", "audio samples must have the input's sample rate"));
        return false;
    }
    const bool isFloat = asbd->mFormatFlags & kAudioFormatFlagIsFloat;
    const size_t inCh = asbd->mChannelsPerFrame, bytesPerSample = isFloat ? 4 : 2;
    // A frame is one sample for each channel. 4096 bytes of 16-bit stereo give 4096 / (2 * 2) =
    // 1024 frames, and leftover bytes of a partial frame are ignored.
    const size_t frames = length / (inCh * bytesPerSample);
    std::vector<float> samples(frames * channels_);
    for (size_t f = 0; f < frames; ++f)
        for (int c = 0; c < channels_; ++c) {
            // An output channel the source lacks repeats the source's last one: for mono into
            // stereo, c = 1 gives min(1, 0) = 0, so both sides carry the same sound. Source
            // channels beyond channels_ are dropped.
            size_t src = (f * inCh + std::min<size_t>(c, inCh - 1)) * bytesPerSample;
            float v;
            if (isFloat) {
                // memcpy because the bytes need not be aligned for a float.
                std::memcpy(&v, bytes + src, 4);
            } else {
                int16_t s;
                std::memcpy(&s, bytes + src, 2);
                // Scales to -1 up to just under 1: -32768 becomes -1.0 and 16384 becomes 0.5.
                v = float(s) / 32768.0f;
            }
            samples[f * channels_ + c] = v;
        }
    // Sound is laid down continuously: a sample that starts later than the
    // sound so far is preceded by silence.
    CMTime pts = CMSampleBufferGetPresentationTimeStamp(sbuf);
    std::string why;
    bool ok;
    {
        std::lock_guard lock(w->impl_->writeMutex);
        if (!w->impl_->muxer) return false;
        double at = seconds(pts - w->sessionStart_);
        // Sound from before the session start is cut off.
        size_t skip = at < 0 ? std::min(frames, size_t(std::llround(-at * sampleRate_))) : 0;
        ok = true;
        // Half a sample of slack, about 10 microseconds at 48000 Hz, keeps rounding in the times
        // from adding silence between buffers that really follow on.
        if (at > w->impl_->muxer->audioSeconds(track_) + 0.5 / sampleRate_)
            ok = w->impl_->muxer->padAudio(track_, at, &why);
        // A buffer starting 0.01 s before the session at 48000 Hz loses its first 480 frames. One
        // that lies wholly before it has skip equal to frames, so nothing is written and the call
        // still succeeds.
        if (ok && skip < frames)
            ok = w->impl_->muxer->writeAudio(track_, samples.data() + skip * channels_, frames - skip, &why);
    }
    if (!ok) w->fail(makeError(writeErrorCode(why, AVErrorUnknown), "Cannot Encode", why));
    return ok;
}

// ---------------------------------------------------------------- writer

std::shared_ptr<AVAssetWriter> AVAssetWriter::assetWriterWithURL(const NSURL& url, const std::string& fileType,
                                                                 NSErrorPtr* outError) {
    // Only the arguments are checked here; the disk is first looked at in startWriting.
    if (!url.isFileURL() || url.path().empty()) {
        setError(outError, makeError(AVErrorUnknown, "Cannot Save", "the output URL is not a file URL"));
        return nullptr;
    }
    if (containerForFileType(fileType).empty()) {
        setError(outError,
                 makeError(AVErrorFileFormatNotRecognized, "Cannot Save", "unsupported file type " + fileType));
        return nullptr;
    }
    std::shared_ptr<AVAssetWriter> w(new AVAssetWriter);
    w->url_ = url;
    w->fileType_ = fileType;
    // Made here and not in startWriting, because fail and cancelWriting lock its writeMutex even
    // when writing never began.
    w->impl_ = std::make_unique<Impl>();
    return w;
}

AVAssetWriter::~AVAssetWriter() = default;  // an unfinished muxer removes its temporary file

std::vector<AVMetadataItemRef> AVAssetWriter::metadata() const {
    std::lock_guard lock(mutex_);
    return metadata_;
}

// startWriting reads the items once, so a list set after that does not reach the muxer.
void AVAssetWriter::setMetadata(std::vector<AVMetadataItemRef> items) {
    std::lock_guard lock(mutex_);
    metadata_ = std::move(items);
}

// Returns a copy, which lets startWriting and finishNow walk the inputs without holding the lock.
std::vector<AVAssetWriterInputRef> AVAssetWriter::inputs() const {
    std::lock_guard lock(mutex_);
    return inputs_;
}

AVAssetWriterStatus AVAssetWriter::status() const {
    std::lock_guard lock(mutex_);
    return status_;
}

NSErrorPtr AVAssetWriter::error() const {
    std::lock_guard lock(mutex_);
    return error_;
}

// Inputs can be added only before writing starts, and only if no living writer has them.
bool AVAssetWriter::canAddInput(const AVAssetWriterInputRef& input) const {
    if (!input || !input->writer_.expired()) return false;
    std::lock_guard lock(mutex_);
    if (status_ != AVAssetWriterStatusUnknown) return false;
    // Timed metadata needs the "mov" container, and an M4A file takes sound only.
    if (input->mediaType() == AVMediaTypeMetadata && containerForFileType(fileType_) != "mov") return false;
    if (fileType_ == AVFileTypeAppleM4A && input->mediaType() != AVMediaTypeAudio) return false;
    return std::find(inputs_.begin(), inputs_.end(), input) == inputs_.end();
}

void AVAssetWriter::addInput(const AVAssetWriterInputRef& input) {
    if (!canAddInput(input)) throw NSException(NSInvalidArgumentException, "AVAssetWriter: cannot add this input");
    std::lock_guard lock(mutex_);
    // Weak, as the writer owns its inputs. It also requires the writer itself to be held by a
    // shared_ptr, as assetWriterWithURL arranges.
    input->writer_ = weak_from_this();
    inputs_.push_back(input);
}

// Ends writing with an error and throws the muxer away. The first final status wins, so a later
// error neither replaces the stored one nor overrides a cancel or a completed file. Callers must
// hold neither lock.
void AVAssetWriter::fail(NSErrorPtr e) {
    {
        std::lock_guard lock(mutex_);
        if (status_ != AVAssetWriterStatusWriting && status_ != AVAssetWriterStatusUnknown) return;
        status_ = AVAssetWriterStatusFailed;
        error_ = std::move(e);
    }
    std::lock_guard lock(impl_->writeMutex);
    if (impl_->muxer) impl_->muxer->abort();
    impl_->muxer.reset();
}

// Builds the muxer completely in a local variable and publishes it only once begin has succeeded.
// On an early return the local is destroyed, and the unfinished file goes with it.
bool AVAssetWriter::startWriting() {
    {
        std::lock_guard lock(mutex_);
        if (status_ != AVAssetWriterStatusUnknown)
            throw NSException(NSInternalInconsistencyException, "AVAssetWriter: startWriting called twice");
    }
    std::error_code ec;
    // An existing file is never overwritten; the caller has to remove it first.
    if (std::filesystem::exists(url_.path(), ec)) {
        fail(makeError(AVErrorFileAlreadyExists, "Cannot Save", "a file already exists at " + url_.path()));
        return false;
    }
    std::string why;
    auto muxer = avmedia::Muxer::create(url_.path(), containerForFileType(fileType_), &why);
    if (!muxer) {
        fail(makeError(AVErrorUnknown, "Cannot Save", why));
        return false;
    }
    // File metadata, the fast-start choice and the tracks are all given to the muxer before begin.
    for (const auto& [k, v] : fileMetadata(metadata())) muxer->setMetadata(k, v);
    muxer->setFastStart(fastStart_);
    for (auto& in : inputs()) {
        int track = -1;
        if (in->mediaType() == AVMediaTypeVideo) {
            avmedia::VideoSettings vs;
            vs.width = in->width_, vs.height = in->height_;
            vs.bitRate = in->bitRate_, vs.keyFrameInterval = in->keyInterval_, vs.profile = in->profile_;
            vs.frameRate = in->frameRate_;
            vs.timeScale = kVideoTimeScale;
            CGAffineTransform t = in->transform();
            // The order a, b, c, d, tx, ty is the one in which the six values are copied into
            // vs.transform.
            double m[6] = {t.a, t.b, t.c, t.d, t.tx, t.ty};
            std::copy(m, m + 6, vs.transform);
            track = muxer->addVideoEncoder(vs, &why);
        } else if (in->mediaType() == AVMediaTypeAudio) {
            // 128000 bits per second is used when the settings gave no positive bit rate.
            track = muxer->addAudioEncoder({in->sampleRate_, in->channels_, in->bitRate_ > 0 ? in->bitRate_ : 128000},
                                           &why);
        } else {
            track = muxer->addMetadataTrack(in->metadataKeys_, 600);
        }
        if (track < 0) {
            fail(makeError(AVErrorEncoderNotFound, "Cannot Encode", why));
            return false;
        }
        // The appends use this number to tell the muxer which track they write to.
        in->track_ = track;
    }
    if (!muxer->begin(&why)) {
        fail(makeError(writeErrorCode(why, AVErrorUnknown), "Cannot Save", why));
        return false;
    }
    {
        std::lock_guard lock(impl_->writeMutex);
        impl_->muxer = std::move(muxer);
    }
    std::lock_guard lock(mutex_);
    // Set last, with the muxer already in place, because this status is what makes the inputs
    // ready and lets appends through.
    status_ = AVAssetWriterStatusWriting;
    return true;
}

// Call after startWriting and before the first append: this time is subtracted from the times of
// pictures, groups and sound.
void AVAssetWriter::startSessionAtSourceTime(CMTime t) {
    std::lock_guard lock(mutex_);
    if (status_ != AVAssetWriterStatusWriting)
        throw NSException(NSInternalInconsistencyException, "AVAssetWriter: startSession before startWriting");
    sessionStart_ = t;
}

// A picture at exactly t is already outside the session; see appendPicture.
void AVAssetWriter::endSessionAtSourceTime(CMTime t) {
    std::lock_guard lock(mutex_);
    sessionEnd_ = t;
}

// Closes the file and settles the final status. The muxer finishes without mutex_ held, so
// status() can still be called from other threads during what may be a long step; the price is
// that the status has to be checked again afterwards.
bool AVAssetWriter::finishNow() {
    {
        std::lock_guard lock(mutex_);
        if (status_ != AVAssetWriterStatusWriting) return false;
    }
    // Done first so that the inputs stop being ready and new appends are turned away.
    for (auto& in : inputs()) in->markAsFinished();
    std::string why;
    bool ok;
    {
        std::lock_guard lock(impl_->writeMutex);
        // An append in progress holds this lock, so it completes before the file is closed. A
        // muxer that is already gone counts as not finished.
        ok = impl_->muxer && impl_->muxer->finish(&why);
        impl_->muxer.reset();
    }
    std::lock_guard lock(mutex_);
    if (status_ != AVAssetWriterStatusWriting) return false;  // cancelled meanwhile
    if (ok) {
        status_ = AVAssetWriterStatusCompleted;
    } else {
        status_ = AVAssetWriterStatusFailed;
        error_ = makeError(writeErrorCode(why, AVErrorUnknown), "Cannot Save", why);
    }
    return ok;
}

// Returns at once. The handler runs on a global queue whether or not writing succeeded, so it
// should look at status() and error().
void AVAssetWriter::finishWritingWithCompletionHandler(std::function<void()> handler) {
    {
        std::lock_guard lock(mutex_);
        if (status_ == AVAssetWriterStatusUnknown)
            throw NSException(NSInternalInconsistencyException, "AVAssetWriter: finishWriting before startWriting");
    }
    // The strong reference keeps the writer alive until the handler has returned, even if its
    // owner lets go of it.
    auto self = shared_from_this();
    dispatch_async(dispatch_get_global_queue(QOS_CLASS_DEFAULT, 0), [self, handler = std::move(handler)] {
        self->finishNow();
        if (handler) handler();
    });
}

// Drops the file being written. It has no effect on a completed writer, may be called before
// startWriting, and turns a failed status into a cancelled one.
void AVAssetWriter::cancelWriting() {
    {
        std::lock_guard lock(mutex_);
        if (status_ == AVAssetWriterStatusCompleted || status_ == AVAssetWriterStatusCancelled) return;
        status_ = AVAssetWriterStatusCancelled;
    }
    // Waits for an append in progress, so the muxer is not taken away in the middle of a write.
    std::lock_guard lock(impl_->writeMutex);
    if (impl_->muxer) impl_->muxer->abort();
    impl_->muxer.reset();
}

// ---------------------------------------------------------------- adaptors

std::shared_ptr<AVAssetWriterInputPixelBufferAdaptor>
AVAssetWriterInputPixelBufferAdaptor::assetWriterInputPixelBufferAdaptorWithAssetWriterInput(
    const AVAssetWriterInputRef& input, const Plist& attributes) {
    if (!input || input->mediaType() != AVMediaTypeVideo)
        throw NSException(NSInvalidArgumentException, "pixel buffer adaptor needs a video input");
    auto a = std::make_shared<AVAssetWriterInputPixelBufferAdaptor>();
    a->input_ = input;
    a->attributes_ = attributes;
    return a;
}

// Null unless the writer is writing. The pool is made on the first request and the same one is
// handed out from then on.
CVPixelBufferPoolRef AVAssetWriterInputPixelBufferAdaptor::pixelBufferPool() const {
    auto w = input_->writer_.lock();
    if (!w || w->status() != AVAssetWriterStatusWriting) return nullptr;
    std::lock_guard lock(mutex_);
    if (!pool_) {
        CVPixelBufferAttributes attrs;
        // The pool makes the kind of buffer the source attributes ask for:
        // 32-bit ARGB or (by default) BGRA.
        const Plist* format = attributes_.objectForKey("PixelFormatType");
        // Any other value, or one that is not a number, falls back to BGRA, so the pool's buffers
        // have one of the two formats appendPicture takes.
        bool argb = format && format->isNumber() && OSType(format->integerValue()) == kCVPixelFormatType_32ARGB;
        attrs.pixelFormatType = argb ? kCVPixelFormatType_32ARGB : kCVPixelFormatType_32BGRA;
        // The input's own size, as appendPicture fails the writer on any other.
        attrs.width = size_t(input_->width_);
        attrs.height = size_t(input_->height_);
        attrs.cgImageCompatibility = attrs.cgBitmapContextCompatibility = true;
        CVPixelBufferPoolAttributes poolAttrs;
        poolAttrs.minimumBufferCount = 2;
        CVPixelBufferPoolCreate(&poolAttrs, attrs, &pool_);
    }
    return pool_;
}

// The session, size and readiness rules are those of appendPicture, so a false result may mean the
// whole writer has failed.
bool AVAssetWriterInputPixelBufferAdaptor::appendPixelBuffer(const CVPixelBufferRef& buffer, CMTime time) {
    return input_->appendPicture(buffer, time);
}

std::shared_ptr<AVAssetWriterInputMetadataAdaptor>
AVAssetWriterInputMetadataAdaptor::assetWriterInputMetadataAdaptorWithAssetWriterInput(
    const AVAssetWriterInputRef& input) {
    if (!input || input->mediaType() != AVMediaTypeMetadata)
        throw NSException(NSInvalidArgumentException, "metadata adaptor needs a metadata input");
    auto a = std::make_shared<AVAssetWriterInputMetadataAdaptor>();
    a->input_ = input;
    return a;
}

// A null group gives false and leaves the writer as it was.
bool AVAssetWriterInputMetadataAdaptor::appendTimedMetadataGroup(const std::shared_ptr<AVTimedMetadataGroup>& group) {
    return group && input_->appendGroup(*group);
}
