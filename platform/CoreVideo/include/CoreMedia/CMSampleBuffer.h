#pragma once
// Sample buffers: one video frame (a pixel buffer) or a run of interleaved
// PCM audio frames, with presentation/decode times, a duration and
// string-valued attachments (e.g. why a frame was dropped).

#include <CoreMedia/CMFormatDescription.h>
#include <CoreMedia/CMTime.h>
#include <CoreVideo/CVPixelBuffer.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

using OSStatus = int32_t;
inline constexpr OSStatus noErr = 0;
inline constexpr OSStatus kCMSampleBufferError_RequiredParameterMissing = -12731;
inline constexpr OSStatus kCMSampleBufferError_InvalidMediaFormat = -12743;
inline constexpr OSStatus kCMSampleBufferError_InvalidMediaTypeForOperation = -12744;
inline constexpr OSStatus kCMSampleBufferError_BufferNotReady = -12733;

struct CMSampleTimingInfo {
    CMTime duration = kCMTimeInvalid;
    CMTime presentationTimeStamp = kCMTimeInvalid;
    CMTime decodeTimeStamp = kCMTimeInvalid;
};

inline const char* const kCMSampleBufferAttachmentKey_DroppedFrameReason = "DroppedFrameReason";
inline const char* const kCMSampleBufferDroppedFrameReason_FrameWasLate = "FrameWasLate";
inline const char* const kCMSampleBufferDroppedFrameReason_OutOfBuffers = "OutOfBuffers";
inline const char* const kCMSampleBufferDroppedFrameReason_Discontinuity = "Discontinuity";

/// Fills a sample's image buffer; noErr when its data is ready.
using CMSampleBufferMakeDataReadyCallback = std::function<OSStatus()>;

class CMSampleBuffer {
public:
    CMFormatDescriptionRef format;
    CMSampleTimingInfo timing;
    CVPixelBufferRef imageBuffer;     // video
    std::vector<uint8_t> audioBytes;  // audio, interleaved
    int64_t numSamples = 0;           // 1 for a frame, frame count for audio
    bool valid = true;

    void setAttachment(const std::string& key, std::string value);
    std::optional<std::string> attachment(const std::string& key) const;
    void removeAttachment(const std::string& key);

private:
    friend OSStatus CMSampleBufferCreateForImageBuffer(const CVPixelBufferRef&, bool,
                                                       CMSampleBufferMakeDataReadyCallback,
                                                       const CMFormatDescriptionRef&, const CMSampleTimingInfo&,
                                                       std::shared_ptr<CMSampleBuffer>*);
    friend OSStatus CMSampleBufferMakeDataReady(const std::shared_ptr<CMSampleBuffer>&);
    friend bool CMSampleBufferDataIsReady(const std::shared_ptr<CMSampleBuffer>&);

    mutable std::mutex mutex_;
    std::map<std::string, std::string> attachments_;
    std::mutex readyMutex_;  // held while the data is made
    bool dataReady_ = true;
    CMSampleBufferMakeDataReadyCallback makeDataReady_;
};

using CMSampleBufferRef = std::shared_ptr<CMSampleBuffer>;

/// A video sample over the pixel buffer (not copied). A missing format
/// description is made from the buffer.
OSStatus CMSampleBufferCreateReadyWithImageBuffer(const CVPixelBufferRef& imageBuffer,
                                                  const CMFormatDescriptionRef& formatDescription,
                                                  const CMSampleTimingInfo& timing, CMSampleBufferRef* sampleBufferOut);
/// A video sample over the pixel buffer (not copied) whose pixels, unless `dataReady`, are
/// filled by `makeDataReady` when first needed: once, by the first reader of the image buffer
/// or CMSampleBufferMakeDataReady. A sample nobody reads costs nothing more.
OSStatus CMSampleBufferCreateForImageBuffer(const CVPixelBufferRef& imageBuffer, bool dataReady,
                                            CMSampleBufferMakeDataReadyCallback makeDataReady,
                                            const CMFormatDescriptionRef& formatDescription,
                                            const CMSampleTimingInfo& timing, CMSampleBufferRef* sampleBufferOut);
/// Makes the data ready (calls the sample's callback the first time); noErr when it is.
OSStatus CMSampleBufferMakeDataReady(const CMSampleBufferRef& sbuf);
bool CMSampleBufferDataIsReady(const CMSampleBufferRef& sbuf);
/// An audio sample holding a copy of `numFrames` interleaved frames.
/// A missing duration becomes numFrames / sampleRate.
OSStatus CMSampleBufferCreateWithAudioData(const CMFormatDescriptionRef& audioFormat, const void* bytes,
                                           int64_t numFrames, CMTime presentationTimeStamp,
                                           CMSampleBufferRef* sampleBufferOut);

/// nullptr for audio samples. The data is made ready first (nullptr when that fails), so no
/// reader sees a buffer whose pixels are not there yet.
CVPixelBufferRef CMSampleBufferGetImageBuffer(const CMSampleBufferRef& sbuf);
CMFormatDescriptionRef CMSampleBufferGetFormatDescription(const CMSampleBufferRef& sbuf);
CMTime CMSampleBufferGetPresentationTimeStamp(const CMSampleBufferRef& sbuf);
CMTime CMSampleBufferGetDecodeTimeStamp(const CMSampleBufferRef& sbuf);
CMTime CMSampleBufferGetDuration(const CMSampleBufferRef& sbuf);
CMTime CMSampleBufferGetOutputPresentationTimeStamp(const CMSampleBufferRef& sbuf);
int64_t CMSampleBufferGetNumSamples(const CMSampleBufferRef& sbuf);
size_t CMSampleBufferGetTotalSampleSize(const CMSampleBufferRef& sbuf);
bool CMSampleBufferIsValid(const CMSampleBufferRef& sbuf);
void CMSampleBufferInvalidate(const CMSampleBufferRef& sbuf);
/// Interleaved audio bytes (nullptr, 0 for video).
const uint8_t* CMSampleBufferGetAudioBytes(const CMSampleBufferRef& sbuf, size_t* lengthOut);
/// Same pixel buffer / audio, new timing.
OSStatus CMSampleBufferCreateCopyWithNewTiming(const CMSampleBufferRef& sbuf, const CMSampleTimingInfo& timing,
                                               CMSampleBufferRef* sampleBufferOut);

void CMSetAttachment(const CMSampleBufferRef& sbuf, const std::string& key, std::string value);
std::optional<std::string> CMGetAttachment(const CMSampleBufferRef& sbuf, const std::string& key);
void CMRemoveAttachment(const CMSampleBufferRef& sbuf, const std::string& key);
