// System sounds: decoded from a real WAV file once, played through the sound
// output (nothing, quietly, on a machine without an audio device).

#include <AVFoundation/AudioServices.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// A mono 16-bit PCM WAV of a 440 Hz tone.
void writeWav(const fs::path& path, int rate, double seconds) {
    const uint32_t frames = uint32_t(rate * seconds), bytes = frames * 2;
    std::ofstream out(path, std::ios::binary);
    auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out << "RIFF";
    u32(36 + bytes);
    out << "WAVEfmt ";
    u32(16), u16(1), u16(1), u32(uint32_t(rate)), u32(uint32_t(rate) * 2), u16(2), u16(16);
    out << "data";
    u32(bytes);
    for (uint32_t i = 0; i < frames; ++i) u16(uint16_t(int16_t(8000 * std::sin(2 * M_PI * 440 * i / rate))));
}

}  // namespace

TEST(AudioServices, SoundFilesDecodeOncePlayAndDispose) {
    fs::path dir = fs::temp_directory_path() / ("wemble-sounds-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    writeWav(dir / "click.wav", 22050, 0.2);
    SystemSoundID id = 0;
    ASSERT_EQ(AudioServicesCreateSystemSoundID(NSURL::fileURLWithPath((dir / "click.wav").string()), &id),
              kAudioServicesNoError);
    EXPECT_GE(id, 4096u);
    // 0.2 s at the output's 44 100 Hz, give or take the resampler's edges.
    EXPECT_NEAR(double(AudioServicesSystemSoundFrameCount(id)), 8820, 200);
    AudioServicesPlaySystemSound(id);  // through the output when there is one
    AudioServicesPlaySystemSound(kSystemSoundIDKeyboardClick);
    EXPECT_GT(AudioServicesSystemSoundFrameCount(kSystemSoundIDKeyboardClick), 0u);
    EXPECT_EQ(AudioServicesDisposeSystemSoundID(id), kAudioServicesNoError);
    EXPECT_EQ(AudioServicesSystemSoundFrameCount(id), 0u);
    AudioServicesPlaySystemSound(id);  // disposed: nothing

    std::ofstream(dir / "noise.wav") << "not a sound";
    SystemSoundID bad = 0;
    EXPECT_EQ(AudioServicesCreateSystemSoundID(NSURL::fileURLWithPath((dir / "noise.wav").string()), &bad),
              kAudioServicesUnsupportedPropertyError);
    EXPECT_EQ(AudioServicesCreateSystemSoundID(NSURL::fileURLWithPath((dir / "missing.wav").string()), &bad),
              kAudioServicesUnsupportedPropertyError);
    EXPECT_EQ(AudioServicesCreateSystemSoundID(NSURL::URLWithString("https://example.org/a.wav"), &bad),
              kAudioServicesUnsupportedPropertyError);
    fs::remove_all(dir);
}
