/*
 * Supplies the texts and numbers by which settings, file types and errors are matched; nothing
 * here runs or keeps state. As inline variables the constants can sit in a header many sources
 * include and still be one object each. The strings are bare C pointers, so == between two of them
 * compares addresses; one side must be a std::string for the text to decide. Some constants hold
 * their own name and others a shorter text, so use the constant as the key and do not spell out
 * its name.
 */
#pragma once
// Names shared by the media classes: media types, file types, export presets,
// output-settings keys and the error codes this layer reports.

#include <cstdint>

inline const char* const AVMediaTypeVideo = "vide";
inline const char* const AVMediaTypeAudio = "soun";
inline const char* const AVMediaTypeMetadata = "meta";

inline const char* const AVFileTypeQuickTimeMovie = "com.apple.quicktime-movie";
inline const char* const AVFileTypeMPEG4 = "public.mpeg-4";
inline const char* const AVFileTypeAppleM4V = "com.apple.m4v-video";
inline const char* const AVFileTypeAppleM4A = "com.apple.m4a-audio";

inline const char* const AVAssetExportPresetPassthrough = "AVAssetExportPresetPassthrough";
inline const char* const AVAssetExportPresetHighestQuality = "AVAssetExportPresetHighestQuality";

// Video output settings (a Plist dictionary).
inline const char* const AVVideoCodecKey = "AVVideoCodecKey";
inline const char* const AVVideoCodecTypeH264 = "avc1";
// The same text as AVVideoCodecTypeH264, so settings written with either name pass one comparison
// with "avc1".
inline const char* const AVVideoCodecH264 = "avc1";
inline const char* const AVVideoWidthKey = "AVVideoWidthKey";
inline const char* const AVVideoHeightKey = "AVVideoHeightKey";
inline const char* const AVVideoCompressionPropertiesKey = "AVVideoCompressionPropertiesKey";
// On the platform, this key and the ones down to the profile level go in the dictionary stored
// under AVVideoCompressionPropertiesKey, not beside the width and height.
inline const char* const AVVideoAverageBitRateKey = "AverageBitRate";
inline const char* const AVVideoMaxKeyFrameIntervalKey = "MaxKeyFrameInterval";
inline const char* const AVVideoExpectedSourceFrameRateKey = "ExpectedFrameRate";
inline const char* const AVVideoProfileLevelKey = "ProfileLevel";
inline const char* const AVVideoProfileLevelH264HighAutoLevel = "H264_High_AutoLevel";
inline const char* const AVVideoProfileLevelH264MainAutoLevel = "H264_Main_AutoLevel";
inline const char* const AVVideoProfileLevelH264BaselineAutoLevel = "H264_Baseline_AutoLevel";

// Audio settings.
inline const char* const AVFormatIDKey = "AVFormatIDKey";
inline const char* const AVSampleRateKey = "AVSampleRateKey";
inline const char* const AVNumberOfChannelsKey = "AVNumberOfChannelsKey";
inline const char* const AVEncoderBitRateKey = "AVEncoderBitRateKey";
inline const char* const AVEncoderAudioQualityKey = "AVEncoderAudioQualityKey";
// Four ASCII characters, the first in the top byte: 0x61, 0x61, 0x63, 0x20. The closing space is
// part of the code.
inline constexpr uint32_t kAudioFormatMPEG4AAC = 0x61616320;     // 'aac '
inline constexpr uint32_t kAudioFormatLinearPCMID = 0x6c70636d;  // 'lpcm'

// Reader output settings.
inline const char* const kCVPixelBufferPixelFormatTypeKey = "PixelFormatType";
// Differs in text from AVVideoWidthKey, so a width stored under one key is not found under the
// other.
inline const char* const kCVPixelBufferWidthKey = "Width";
inline const char* const kCVPixelBufferHeightKey = "Height";

inline const char* const AVFoundationErrorDomain = "AVFoundationErrorDomain";
// Unscoped, so a value converts to an integer error code without a cast. No enumerator is 0.
enum AVError : long {
    AVErrorUnknown = -11800,
    AVErrorDiskFull = -11807,
    AVErrorSessionNotRunning = -11803,
    AVErrorExportFailed = -11820,
    AVErrorDecodeFailed = -11821,
    AVErrorFileAlreadyExists = -11823,
    AVErrorInvalidSourceMedia = -11822,
    AVErrorNoDataCaptured = -11805,
    AVErrorFileFormatNotRecognized = -11828,
    AVErrorFileFailedToParse = -11829,
    AVErrorOperationCancelled = -11818,
    AVErrorOperationNotAllowed = -11862,
    AVErrorEncoderNotFound = -11834,
    AVErrorInvalidVideoComposition = -11841,
    AVErrorNoImageAtTime = -11832,
};

// Still-image file types, named here as on the platform.
inline const char* const AVFileTypeHEIC = "public.heic";
inline const char* const AVFileTypeJPEG = "public.jpeg";
inline const char* const AVFileTypeDNG = "com.adobe.raw-image";
