/*
 * Builds media samples, each a picture or a block of PCM audio with its format and timing. The
 * creators check their arguments and fill a shared CMSampleBuffer, which the getters then read. An
 * image sample may be created before its pixels are ready: CMSampleBufferMakeDataReady runs the
 * stored callback, and CMSampleBufferGetImageBuffer triggers that on access. Readiness is guarded
 * by readyMutex_ and attachments by the separate mutex_, while format, timing and payload are
 * filled in at creation. Getters accept a null sample and answer with an empty or invalid value.
 */
#include <CoreMedia/CMFormatDescription.h>
#include <CoreMedia/CMSampleBuffer.h>

#include <cmath>
#include <cstring>

AudioStreamBasicDescription CMAudioMakeLinearPCMDescription(double sampleRate, uint32_t channels, bool isFloat) {
    AudioStreamBasicDescription d;
    d.mSampleRate = sampleRate;
    d.mFormatID = kAudioFormatLinearPCM;
    d.mFormatFlags = (isFloat ? kAudioFormatFlagIsFloat : kAudioFormatFlagIsSignedInteger) | kAudioFormatFlagIsPacked;
    d.mBitsPerChannel = isFloat ? 32 : 16;
    d.mChannelsPerFrame = channels;
    // Channels are interleaved, so a frame holds one value per channel: stereo float gives 2 * (32
    // / 8) = 8 bytes, stereo 16-bit gives 4. With one frame per packet, the packet size is the
    // same.
    d.mBytesPerFrame = channels * (d.mBitsPerChannel / 8);
    d.mFramesPerPacket = 1;
    d.mBytesPerPacket = d.mBytesPerFrame;
    return d;
}

CMFormatDescriptionRef CMVideoFormatDescriptionCreate(FourCharCode codecType, int32_t width, int32_t height) {
    if (width <= 0 || height <= 0) return nullptr;
    auto d = std::make_shared<CMFormatDescription>();
    d->mediaType = kCMMediaType_Video;
    d->mediaSubType = codecType;
    d->dimensions = {width, height};
    return d;
}

CMFormatDescriptionRef CMVideoFormatDescriptionCreateForImageBuffer(const CVPixelBufferRef& b) {
    if (!b) return nullptr;
    // The casts to int32_t keep the value, because CVPixelBufferFactory admits no side above
    // 65536.
    return CMVideoFormatDescriptionCreate(b->pixelFormatType(), int32_t(b->width()), int32_t(b->height()));
}

CMFormatDescriptionRef CMAudioFormatDescriptionCreate(const AudioStreamBasicDescription& a) {
    const bool isFloat = a.mFormatFlags & kAudioFormatFlagIsFloat;
    const bool isS16 = (a.mFormatFlags & kAudioFormatFlagIsSignedInteger) && a.mBitsPerChannel == 16;
    // Written as !(rate > 0), the test also turns away NaN, which a plain rate <= 0 would let
    // through.
    if (a.mFormatID != kAudioFormatLinearPCM || !(a.mSampleRate > 0) || a.mChannelsPerFrame == 0) return nullptr;
    if (!(isFloat && a.mBitsPerChannel == 32) && !isS16) return nullptr;
    // Requires packed, interleaved samples: 16-bit stereo must state 2 * 16 / 8 = 4 bytes per
    // frame, and 2 is refused. CMSampleBufferCreateWithAudioData sizes its copy from this figure.
    if (a.mBytesPerFrame != a.mChannelsPerFrame * a.mBitsPerChannel / 8) return nullptr;
    auto d = std::make_shared<CMFormatDescription>();
    d->mediaType = kCMMediaType_Audio;
    d->mediaSubType = kAudioFormatLinearPCM;
    d->audio = a;
    return d;
}

CMMediaType CMFormatDescriptionGetMediaType(const CMFormatDescriptionRef& d) { return d ? d->mediaType : 0; }
FourCharCode CMFormatDescriptionGetMediaSubType(const CMFormatDescriptionRef& d) { return d ? d->mediaSubType : 0; }
CMVideoDimensions CMVideoFormatDescriptionGetDimensions(const CMFormatDescriptionRef& d) {
    return d && d->mediaType == kCMMediaType_Video ? d->dimensions : CMVideoDimensions{};
}
// The pointer refers into the description itself, so it is good only while the caller keeps a
// reference to `d`.
const AudioStreamBasicDescription* CMAudioFormatDescriptionGetStreamBasicDescription(const CMFormatDescriptionRef& d) {
    return d && d->mediaType == kCMMediaType_Audio ? &d->audio : nullptr;
}

// ---------------------------------------------------------------------------

void CMSampleBuffer::setAttachment(const std::string& key, std::string value) {
    std::lock_guard<std::mutex> lock(mutex_);
    attachments_[key] = std::move(value);
}

std::optional<std::string> CMSampleBuffer::attachment(const std::string& key) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = attachments_.find(key);
    if (it == attachments_.end()) return std::nullopt;
    // Returns a copy, since a reference into the map could be changed or erased by another thread
    // once the lock is released.
    return it->second;
}

void CMSampleBuffer::removeAttachment(const std::string& key) {
    std::lock_guard<std::mutex> lock(mutex_);
    attachments_.erase(key);
}

OSStatus CMSampleBufferCreateReadyWithImageBuffer(const CVPixelBufferRef& imageBuffer,
                                                  const CMFormatDescriptionRef& formatDescription,
                                                  const CMSampleTimingInfo& timing, CMSampleBufferRef* out) {
    if (!out) return kCMSampleBufferError_RequiredParameterMissing;
    *out = nullptr;
    if (!imageBuffer) return kCMSampleBufferError_RequiredParameterMissing;
    if (formatDescription && formatDescription->mediaType != kCMMediaType_Video)
        return kCMSampleBufferError_InvalidMediaTypeForOperation;
    auto s = std::make_shared<CMSampleBuffer>();
    // Without a description, one is derived from the buffer's own pixel format and size.
    s->format = formatDescription ? formatDescription : CMVideoFormatDescriptionCreateForImageBuffer(imageBuffer);
    s->timing = timing;
    s->imageBuffer = imageBuffer;
    s->numSamples = 1;
    *out = std::move(s);
    return noErr;
}

OSStatus CMSampleBufferCreateForImageBuffer(const CVPixelBufferRef& imageBuffer, bool dataReady,
                                            CMSampleBufferMakeDataReadyCallback makeDataReady,
                                            const CMFormatDescriptionRef& formatDescription,
                                            const CMSampleTimingInfo& timing, CMSampleBufferRef* out) {
    // A sample that is not ready needs a callback: CMSampleBufferMakeDataReady calls
    // makeDataReady_ without testing it.
    if (!dataReady && !makeDataReady) return kCMSampleBufferError_RequiredParameterMissing;
    OSStatus r = CMSampleBufferCreateReadyWithImageBuffer(imageBuffer, formatDescription, timing, out);
    if (r != noErr) return r;
    (*out)->dataReady_ = dataReady;
    if (!dataReady) (*out)->makeDataReady_ = std::move(makeDataReady);
    return noErr;
}

// Runs the callback until it succeeds once. A failure is returned with dataReady_ still false and
// the callback kept, so a later call tries again; after a success further calls return noErr at
// once.
OSStatus CMSampleBufferMakeDataReady(const CMSampleBufferRef& s) {
    if (!s) return kCMSampleBufferError_RequiredParameterMissing;
    std::lock_guard<std::mutex> lock(s->readyMutex_);
    if (s->dataReady_) return noErr;
    // Called with readyMutex_ held, so concurrent callers wait for one result instead of running
    // it twice. The callback must not ask this same sample for its readiness or image buffer, as
    // the mutex is not recursive and would deadlock.
    const OSStatus r = s->makeDataReady_();
    if (r != noErr) return r;
    s->dataReady_ = true;
    s->makeDataReady_ = nullptr;  // what it held goes now
    return noErr;
}

bool CMSampleBufferDataIsReady(const CMSampleBufferRef& s) {
    if (!s) return false;
    std::lock_guard<std::mutex> lock(s->readyMutex_);
    return s->dataReady_;
}

OSStatus CMSampleBufferCreateWithAudioData(const CMFormatDescriptionRef& format, const void* bytes, int64_t numFrames,
                                           CMTime pts, CMSampleBufferRef* out) {
    if (!out) return kCMSampleBufferError_RequiredParameterMissing;
    *out = nullptr;
    const AudioStreamBasicDescription* a = CMAudioFormatDescriptionGetStreamBasicDescription(format);
    if (!a) return kCMSampleBufferError_InvalidMediaFormat;
    // Zero frames with null bytes is allowed and gives an empty sample; hence the memcpy below is
    // skipped when size is 0.
    if (numFrames < 0 || (numFrames > 0 && !bytes)) return kCMSampleBufferError_RequiredParameterMissing;
    auto s = std::make_shared<CMSampleBuffer>();
    s->format = format;
    s->numSamples = numFrames;
    const size_t size = size_t(numFrames) * a->mBytesPerFrame;
    s->audioBytes.resize(size);
    if (size) std::memcpy(s->audioBytes.data(), bytes, size);
    s->timing.presentationTimeStamp = pts;
    // The sample rate is the natural timescale when it is a whole number.
    const double rate = a->mSampleRate;
    // At 44100 Hz, 1024 frames last exactly 1024/44100. A fractional rate such as 44099.5 cannot
    // be a timescale, so its duration is rounded to microseconds. The upper bound keeps the cast
    // to int32_t in range.
    if (rate == std::floor(rate) && rate <= kCMTimeMaxTimescale)
        s->timing.duration = CMTimeMake(numFrames, int32_t(rate));
    else
        s->timing.duration = CMTimeMakeWithSeconds(double(numFrames) / rate, 1000000);
    *out = std::move(s);
    return noErr;
}

// May block while the callback runs. Null means no sample, an audio sample, or a callback that
// failed.
CVPixelBufferRef CMSampleBufferGetImageBuffer(const CMSampleBufferRef& s) {
    if (!s || !s->imageBuffer || CMSampleBufferMakeDataReady(s) != noErr) return nullptr;
    return s->imageBuffer;
}
CMFormatDescriptionRef CMSampleBufferGetFormatDescription(const CMSampleBufferRef& s) {
    return s ? s->format : nullptr;
}
CMTime CMSampleBufferGetPresentationTimeStamp(const CMSampleBufferRef& s) {
    return s ? s->timing.presentationTimeStamp : kCMTimeInvalid;
}
CMTime CMSampleBufferGetDecodeTimeStamp(const CMSampleBufferRef& s) {
    return s ? s->timing.decodeTimeStamp : kCMTimeInvalid;
}
CMTime CMSampleBufferGetDuration(const CMSampleBufferRef& s) { return s ? s->timing.duration : kCMTimeInvalid; }
CMTime CMSampleBufferGetOutputPresentationTimeStamp(const CMSampleBufferRef& s) {
    return CMSampleBufferGetPresentationTimeStamp(s);
}
int64_t CMSampleBufferGetNumSamples(const CMSampleBufferRef& s) { return s ? s->numSamples : 0; }
size_t CMSampleBufferGetTotalSampleSize(const CMSampleBufferRef& s) {
    if (!s) return 0;
    // Reads the size without making the data ready, so asking for it does not run the callback.
    return s->imageBuffer ? s->imageBuffer->dataSize() : s->audioBytes.size();
}
bool CMSampleBufferIsValid(const CMSampleBufferRef& s) { return s && s->valid; }
void CMSampleBufferInvalidate(const CMSampleBufferRef& s) {
    if (s) s->valid = false;
}
// The length is set to 0 before any check, so a null result always comes with length 0. The bytes
// belong to the sample and last as long as it does.
const uint8_t* CMSampleBufferGetAudioBytes(const CMSampleBufferRef& s, size_t* lengthOut) {
    if (lengthOut) *lengthOut = 0;
    if (!s || s->imageBuffer) return nullptr;
    if (lengthOut) *lengthOut = s->audioBytes.size();
    return s->audioBytes.data();
}

OSStatus CMSampleBufferCreateCopyWithNewTiming(const CMSampleBufferRef& s, const CMSampleTimingInfo& timing,
                                               CMSampleBufferRef* out) {
    if (!out) return kCMSampleBufferError_RequiredParameterMissing;
    *out = nullptr;
    if (!s) return kCMSampleBufferError_RequiredParameterMissing;
    // The copy shares the pixels: they are made first.
    if (s->imageBuffer && CMSampleBufferMakeDataReady(s) != noErr) return kCMSampleBufferError_BufferNotReady;
    auto c = std::make_shared<CMSampleBuffer>();
    c->format = s->format;
    c->timing = timing;
    c->imageBuffer = s->imageBuffer;
    // Audio bytes are duplicated, while the image buffer above is shared by reference. Attachments
    // are not carried over.
    c->audioBytes = s->audioBytes;
    c->numSamples = s->numSamples;
    *out = std::move(c);
    return noErr;
}

void CMSetAttachment(const CMSampleBufferRef& s, const std::string& key, std::string value) {
    if (s) s->setAttachment(key, std::move(value));
}
std::optional<std::string> CMGetAttachment(const CMSampleBufferRef& s, const std::string& key) {
    return s ? s->attachment(key) : std::nullopt;
}
void CMRemoveAttachment(const CMSampleBufferRef& s, const std::string& key) {
    if (s) s->removeAttachment(key);
}
