/*
 * Plays sound through SDL in two ways: a track pulled by SDL's audio callback, and loose samples
 * pushed onto a queue. Both first need the answer of a probe that runs once per process on a
 * worker and leaves SDL's audio subsystem initialised when it succeeds. Callers can block for that
 * answer, peek at it or leave a function to be run. A playing track shares its reader and volume
 * with the audio thread through Impl, so the device must be closed before Impl goes.
 */
#include "SoundOutput.h"

#include "MediaBridge.h"

#include <Dispatch/Dispatch.h>
#include <Foundation/ExitWaiters.h>
#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

namespace {
constexpr int kRate = 44100;
constexpr int kChannels = 2;

/// The process's one question to the audio system, asked on a worker. Never destroyed: a player's
/// continuation may still read it while the process exits.
struct Probe {
    std::mutex mutex;
    std::optional<bool> answer;
    // Filled only while the answer is empty; the probe empties it in the same locked step that
    // sets the answer, so no function is left behind.
    std::vector<std::function<void()>> waiting;
    dispatch_group_t group = dispatch_group_create();
};

Probe& probe() {
    static auto* p = new Probe;
    return *p;
}

// On success the subsystem stays initialised for the devices opened later; when no device is
// listed, the quit balances the init.
bool askTheAudioSystem() {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
    if (SDL_GetNumAudioDevices(0) <= 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    return true;
}

void startProbe() {
    static dispatch_once_t once;
    dispatch_once(&once, [] {
        // The audio system's clean-up at exit must not run under the question.
        WembleAddExitWaiter([] { dispatch_group_wait(probe().group, DISPATCH_TIME_FOREVER); });
        dispatch_group_async(probe().group, dispatch_get_global_queue(QOS_CLASS_UTILITY, 0), [] {
            const bool ok = askTheAudioSystem();
            std::vector<std::function<void()>> then;
            {
                std::lock_guard lock(probe().mutex);
                probe().answer = ok;
                then.swap(probe().waiting);
            }
            // Run after the lock is released, so a function may call whenKnown or availableIfKnown
            // without locking the mutex twice.
            for (auto& f : then) f();
        });
    });
}
}  // namespace

struct SoundOutput::Impl {
    SDL_AudioDeviceID device = 0;
    std::mutex mutex;
    std::unique_ptr<avbridge::TrackSoundReader> reader;
    std::atomic<float> volume{1.0f};
    std::vector<float> buffer;

    static void callback(void* user, Uint8* stream, int len) {
        auto* self = static_cast<Impl*>(user);
        // A frame is one float per channel, 8 bytes here: 16384 bytes ask for 2048 frames.
        const size_t frames = size_t(len) / (sizeof(float) * kChannels);
        // Silence first: with no reader, or when it returns fewer frames than asked, the rest of
        // the stream stays quiet.
        std::memset(stream, 0, size_t(len));
        std::lock_guard lock(self->mutex);
        self->buffer.clear();
        size_t got = self->reader ? self->reader->read(self->buffer, frames) : 0;
        auto* out = reinterpret_cast<float*>(stream);
        const float v = self->volume.load();
        for (size_t i = 0; i < got * kChannels; ++i) out[i] = self->buffer[i] * v;
    }
};

bool SoundOutput::available() {
    startProbe();
    dispatch_group_wait(probe().group, DISPATCH_TIME_FOREVER);
    std::lock_guard lock(probe().mutex);
    return probe().answer.value_or(false);
}

std::optional<bool> SoundOutput::availableIfKnown() {
    startProbe();
    std::lock_guard lock(probe().mutex);
    return probe().answer;
}

void SoundOutput::whenKnown(std::function<void()> then) {
    startProbe();
    {
        std::lock_guard lock(probe().mutex);
        if (!probe().answer) {
            probe().waiting.push_back(std::move(then));
            return;
        }
    }
    // Called outside the lock and on the caller's own thread, before whenKnown returns.
    then();
}

std::unique_ptr<SoundOutput> SoundOutput::start(const AVAssetTrackRef& track, double seconds, float volume) {
    if (!available() || !track) return nullptr;
    std::unique_ptr<SoundOutput> out(new SoundOutput);
    out->impl_ = std::make_unique<Impl>();
    Impl* impl = out->impl_.get();
    impl->reader = std::make_unique<avbridge::TrackSoundReader>(track, kRate, kChannels);
    // The reader is positioned before the device opens, so the first callback already finds it
    // ready, bounded by the end of the track.
    impl->reader->restart(seconds, avbridge::seconds(CMTimeRangeGetEnd(track->timeRange())));
    impl->volume = volume;
    SDL_AudioSpec want{}, have{};
    want.freq = kRate;
    want.format = AUDIO_F32SYS;
    want.channels = kChannels;
    want.samples = 2048;
    want.callback = &Impl::callback;
    want.userdata = impl;
    // With no changes allowed, SDL converts to the hardware's format itself, and the callback can
    // rely on kRate, floats and kChannels.
    impl->device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    // Dropping `out` here closes nothing, as the destructor skips a zero device.
    if (!impl->device) return nullptr;
    // SDL opens devices paused; the callback starts pulling sound from here.
    SDL_PauseAudioDevice(impl->device, 0);
    return out;
}

SoundOutput::~SoundOutput() {
    // Closing ends the callbacks, which use impl_ through their user pointer; impl_ is freed only
    // after this body.
    if (impl_ && impl_->device) SDL_CloseAudioDevice(impl_->device);
}

void SoundOutput::setVolume(float volume) { impl_->volume = volume; }

void SoundOutput::playSamples(const std::vector<float>& samples, int sampleRate, int channels) {
    if (samples.empty() || !available()) return;
    static std::mutex mutex;
    static SDL_AudioDeviceID device = 0;
    static int openRate = 0, openChannels = 0;
    std::lock_guard lock(mutex);
    // One device serves the whole process, in one format at a time. Samples of another rate or
    // channel count close it and open a new one; equal formats join the same queue.
    if (device && (openRate != sampleRate || openChannels != channels)) {
        SDL_CloseAudioDevice(device);
        device = 0;
    }
    if (!device) {
        SDL_AudioSpec want{}, have{};
        want.freq = sampleRate;
        want.format = AUDIO_F32SYS;
        want.channels = Uint8(channels);
        want.samples = 1024;
        device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);  // no callback: queued
        if (!device) return;
        openRate = sampleRate;
        openChannels = channels;
        SDL_PauseAudioDevice(device, 0);
    }
    // SDL copies the samples, so the caller's vector may go at once. The length is in bytes, not
    // samples.
    SDL_QueueAudio(device, samples.data(), Uint32(samples.size() * sizeof(float)));
}
