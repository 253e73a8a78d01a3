/*
 * Decodes short sound files into memory and plays them by number. Creating a sound reads the audio
 * track into interleaved floats at one fixed rate and channel count, then files them in a shared
 * registry under a fresh id. Playing looks the id up and hands the samples to the sound output.
 * The registry's mutex guards both the table and the next id, and is not held while a file is
 * decoded or samples are played.
 */
#include <AVFoundation/AVAsset.h>
#include <AVFoundation/AVMediaFormat.h>
#include <AVFoundation/AudioServices.h>

#include "MediaBridge.h"
#include "SoundOutput.h"

#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace {

constexpr int kRate = 44100;
constexpr int kChannels = 2;
constexpr size_t kMaxFrames = size_t(kRate) * 30;  // system sounds are short: at most 30 s kept
constexpr SystemSoundID kFirstFileSound = 4096;

struct Registry {
    std::mutex mutex;
    std::map<SystemSoundID, std::shared_ptr<const std::vector<float>>> sounds;
    SystemSoundID next = kFirstFileSound;
};

Registry& registry() {
    static Registry r;
    return r;
}

// A short percussive tick: a decaying 2.2 kHz burst, 12 ms.
std::shared_ptr<const std::vector<float>> click() {
    // Built once, on first use: 44100 * 0.012 gives 529 frames, the same value going to both
    // channels.
    static const auto samples = [] {
        const size_t frames = size_t(kRate * 0.012);
        auto s = std::make_shared<std::vector<float>>(frames * kChannels);
        for (size_t i = 0; i < frames; ++i) {
            double t = double(i) / kRate;
            float v = float(0.35 * std::exp(-t * 450) * std::sin(2 * M_PI * 2200 * t));
            (*s)[2 * i] = (*s)[2 * i + 1] = v;
        }
        return std::shared_ptr<const std::vector<float>>(std::move(s));
    }();
    return samples;
}

// Ids below 4096 share the built-in click and are never in the registry. The returned shared
// pointer keeps samples alive even if the sound is disposed of while in use.
std::shared_ptr<const std::vector<float>> find(SystemSoundID id) {
    if (id < kFirstFileSound) return click();
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.sounds.find(id);
    return it == r.sounds.end() ? nullptr : it->second;
}

}  // namespace

OSStatus AudioServicesCreateSystemSoundID(const NSURL& url, SystemSoundID* outID) {
    if (!outID) return kAudioServicesBadSpecifierSizeError;
    auto asset = url.isFileURL() ? AVURLAsset::URLAssetWithURL(url) : nullptr;
    auto tracks =
        asset && asset->isReadable() ? asset->tracksWithMediaType(AVMediaTypeAudio) : std::vector<AVAssetTrackRef>{};
    if (tracks.empty()) return kAudioServicesUnsupportedPropertyError;
    avbridge::TrackSoundReader reader(tracks.front(), kRate, kChannels);
    reader.restart(0, avbridge::seconds(CMTimeRangeGetEnd(tracks.front()->timeRange())));
    auto samples = std::make_shared<std::vector<float>>();
    std::vector<float> chunk;
    // Checked before each chunk, so the total can pass the limit slightly: 323 chunks of 4096 make
    // 1323008 frames against 1323000.
    while (samples->size() < kMaxFrames * kChannels) {
        chunk.clear();
        size_t got = reader.read(chunk, 4096);
        if (got == 0) break;
        samples->insert(samples->end(), chunk.begin(), chunk.begin() + long(got * kChannels));
    }
    if (samples->empty()) return kAudioServicesUnsupportedPropertyError;
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    *outID = r.next++;
    r.sounds[*outID] = std::move(samples);
    return kAudioServicesNoError;
}

OSStatus AudioServicesDisposeSystemSoundID(SystemSoundID soundID) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    // Built-in ids have no entry, so disposing of one returns the error.
    return r.sounds.erase(soundID) ? kAudioServicesNoError : kAudioServicesUnsupportedPropertyError;
}

void AudioServicesPlaySystemSound(SystemSoundID soundID) {
    if (auto samples = find(soundID)) SoundOutput::playSamples(*samples, kRate, kChannels);
}

size_t AudioServicesSystemSoundFrameCount(SystemSoundID soundID) {
    auto samples = find(soundID);
    return samples ? samples->size() / kChannels : 0;
}
