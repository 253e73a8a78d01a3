#pragma once
// Test and benchmark support: a sound file written through the movie writer, as a recording
// would leave one.
//
//   ASSERT_TRUE(wembletest::writeSound(path, 2.0, [](double t) { return float(std::sin(t)); }));

#include <AVFoundation/AVAssetWriter.h>
#include <AVFoundation/AVMediaFormat.h>
#include <CoreMedia/CMFormatDescription.h>
#include <CoreMedia/CMSampleBuffer.h>
#include <Dispatch/Dispatch.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace wembletest {

/// Interleaved stereo samples at 44.1 kHz handed to the input in runs of 4096 frames, as a recorder delivers
/// them, and the input marked finished; false when an append failed.
inline bool appendStereoSound(AVAssetWriterInput& input, const std::vector<float>& samples) {
    const size_t n = samples.size() / 2;
    auto format = CMAudioFormatDescriptionCreate(CMAudioMakeLinearPCMDescription(44100, 2, true));
    bool appended = true;
    for (size_t at = 0; at < n && appended; at += 4096) {
        const size_t count = std::min<size_t>(4096, n - at);
        CMSampleBufferRef buffer;
        CMSampleBufferCreateWithAudioData(format, &samples[at * 2], int64_t(count), CMTimeMake(int64_t(at), 44100),
                                          &buffer);
        appended = input.appendSampleBuffer(buffer);
    }
    input.markAsFinished();
    return appended;
}

/// An AAC sound file (44.1 kHz, stereo, 128 kbit/s) of `seconds`, sample value f(t) on both
/// channels, handed to the writer in runs of 4096 frames; false when it cannot be written.
inline bool writeSound(const std::string& path, double seconds, const std::function<float(double)>& f) {
    auto writer = AVAssetWriter::assetWriterWithURL(NSURL::fileURLWithPath(path), AVFileTypeAppleM4A, nullptr);
    if (!writer) return false;
    auto input = AVAssetWriterInput::assetWriterInputWithMediaType(
        AVMediaTypeAudio, Plist::dictionary({{AVFormatIDKey, (long long)kAudioFormatMPEG4AAC},
                                             {AVSampleRateKey, 44100.0},
                                             {AVNumberOfChannelsKey, 2},
                                             {AVEncoderBitRateKey, 128000}}));
    writer->addInput(input);
    if (!writer->startWriting()) return false;
    writer->startSessionAtSourceTime(kCMTimeZero);
    const size_t n = size_t(std::llround(seconds * 44100));
    std::vector<float> samples(n * 2);
    for (size_t i = 0; i < n; ++i) samples[2 * i] = samples[2 * i + 1] = f(double(i) / 44100);
    if (!appendStereoSound(*input, samples)) return false;
    auto done = dispatch_semaphore_create(0);
    writer->finishWritingWithCompletionHandler([&] { dispatch_semaphore_signal(done); });
    dispatch_semaphore_wait(done, DISPATCH_TIME_FOREVER);
    return writer->status() == AVAssetWriterStatusCompleted;
}

}  // namespace wembletest
