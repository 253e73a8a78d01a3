#include "SoundOutput.h"

#include "MediaBridge.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

namespace {
constexpr int kRate = 44100;
constexpr int kChannels = 2;
}  // namespace

struct SoundOutput::Impl {
    SDL_AudioDeviceID device = 0;
    std::mutex mutex;
    std::unique_ptr<avbridge::TrackSoundReader> reader;
    std::atomic<float> volume{1.0f};
    std::vector<float> buffer;

    static void callback(void* user, Uint8* stream, int len) {
        auto* self = static_cast<Impl*>(user);
        const size_t frames = size_t(len) / (sizeof(float) * kChannels);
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
    static const bool ok = [] {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
        if (SDL_GetNumAudioDevices(0) <= 0) {
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            return false;
        }
        return true;
    }();
    return ok;
}

std::unique_ptr<SoundOutput> SoundOutput::start(const AVAssetTrackRef& track, double seconds, float volume) {
    if (!available() || !track) return nullptr;
    std::unique_ptr<SoundOutput> out(new SoundOutput);
    out->impl_ = std::make_unique<Impl>();
    Impl* impl = out->impl_.get();
    impl->reader = std::make_unique<avbridge::TrackSoundReader>(track, kRate, kChannels);
    impl->reader->restart(seconds, avbridge::seconds(CMTimeRangeGetEnd(track->timeRange())));
    impl->volume = volume;
    SDL_AudioSpec want{}, have{};
    want.freq = kRate;
    want.format = AUDIO_F32SYS;
    want.channels = kChannels;
    want.samples = 2048;
    want.callback = &Impl::callback;
    want.userdata = impl;
    impl->device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (!impl->device) return nullptr;
    SDL_PauseAudioDevice(impl->device, 0);
    return out;
}

SoundOutput::~SoundOutput() {
    if (impl_ && impl_->device) SDL_CloseAudioDevice(impl_->device);
}

void SoundOutput::setVolume(float volume) { impl_->volume = volume; }

void SoundOutput::playSamples(const std::vector<float>& samples, int sampleRate, int channels) {
    if (samples.empty() || !available()) return;
    static std::mutex mutex;
    static SDL_AudioDeviceID device = 0;
    static int openRate = 0, openChannels = 0;
    std::lock_guard lock(mutex);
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
    SDL_QueueAudio(device, samples.data(), Uint32(samples.size() * sizeof(float)));
}
