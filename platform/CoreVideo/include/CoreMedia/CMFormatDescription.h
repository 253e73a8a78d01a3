#pragma once
// What a sample buffer holds: video of a pixel format and size, or linear PCM
// audio described by a stream description.

#include <CoreVideo/CVPixelBuffer.h>

#include <memory>

using CMMediaType = uint32_t;
using FourCharCode = uint32_t;

inline constexpr CMMediaType kCMMediaType_Video = CVFourCC("vide");
inline constexpr CMMediaType kCMMediaType_Audio = CVFourCC("soun");

inline constexpr FourCharCode kAudioFormatLinearPCM = CVFourCC("lpcm");
inline constexpr uint32_t kAudioFormatFlagIsFloat = 1u << 0;
inline constexpr uint32_t kAudioFormatFlagIsSignedInteger = 1u << 2;
inline constexpr uint32_t kAudioFormatFlagIsPacked = 1u << 3;

/// Interleaved linear PCM: one packet is one frame of all channels.
struct AudioStreamBasicDescription {
    double mSampleRate = 0;
    FourCharCode mFormatID = kAudioFormatLinearPCM;
    uint32_t mFormatFlags = 0;
    uint32_t mBytesPerPacket = 0;
    uint32_t mFramesPerPacket = 1;
    uint32_t mBytesPerFrame = 0;
    uint32_t mChannelsPerFrame = 0;
    uint32_t mBitsPerChannel = 0;
};

/// Interleaved float32 or signed 16-bit PCM.
AudioStreamBasicDescription CMAudioMakeLinearPCMDescription(double sampleRate, uint32_t channels, bool isFloat);

struct CMVideoDimensions {
    int32_t width = 0;
    int32_t height = 0;
};

class CMFormatDescription {
public:
    CMMediaType mediaType = 0;
    /// Pixel format for video, the audio format id for audio.
    FourCharCode mediaSubType = 0;
    CMVideoDimensions dimensions;
    AudioStreamBasicDescription audio;
};

using CMFormatDescriptionRef = std::shared_ptr<const CMFormatDescription>;
using CMVideoFormatDescriptionRef = CMFormatDescriptionRef;
using CMAudioFormatDescriptionRef = CMFormatDescriptionRef;

CMFormatDescriptionRef CMVideoFormatDescriptionCreateForImageBuffer(const CVPixelBufferRef& imageBuffer);
CMFormatDescriptionRef CMVideoFormatDescriptionCreate(FourCharCode codecType, int32_t width, int32_t height);
/// nullptr for anything but interleaved float32 / s16 linear PCM with a
/// positive rate and at least one channel.
CMFormatDescriptionRef CMAudioFormatDescriptionCreate(const AudioStreamBasicDescription& asbd);

CMMediaType CMFormatDescriptionGetMediaType(const CMFormatDescriptionRef& desc);
FourCharCode CMFormatDescriptionGetMediaSubType(const CMFormatDescriptionRef& desc);
CMVideoDimensions CMVideoFormatDescriptionGetDimensions(const CMFormatDescriptionRef& desc);
/// nullptr unless the description is audio.
const AudioStreamBasicDescription* CMAudioFormatDescriptionGetStreamBasicDescription(
    const CMFormatDescriptionRef& desc);
