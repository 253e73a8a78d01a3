#pragma once
// Sound to the machine's audio output through SDL2, fed from a track.

#include <AVFoundation/AVAsset.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class SoundOutput {
public:
    /// Whether an output device can be opened (asked once per process, on a worker: opening the
    /// audio system takes tens of milliseconds). Blocks until the answer is known.
    static bool available();
    /// The answer if it is known; else nothing, and the question is asked (on a worker) if it
    /// was not yet: never blocks.
    static std::optional<bool> availableIfKnown();
    /// Runs `then` once the answer is known: at once if it is, else on the worker that asked.
    static void whenKnown(std::function<void()> then);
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
