#pragma once
// Sound to the machine's audio output through SDL2, fed from a track.

#include <AVFoundation/AVAsset.h>

#include <memory>
#include <vector>

class SoundOutput {
public:
    /// Whether an output device can be opened (asked once per process).
    static bool available();
    /// Starts playing the track from `seconds`; nullptr when no device opens.
    static std::unique_ptr<SoundOutput> start(const AVAssetTrackRef& track, double seconds, float volume);
    /// Queues interleaved float samples on a shared output device (opened on
    /// first use); nothing without a device.
    static void playSamples(const std::vector<float>& samples, int sampleRate, int channels);
    ~SoundOutput();
    void setVolume(float volume);

private:
    SoundOutput() = default;
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
