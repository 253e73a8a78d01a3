#pragma once
// The app's audio session: category and options, activation, and the
// recording permission. The desktop has no permission prompt: a request is
// granted when the machine has a sound input, or when it has none (recording
// then writes silence), and answered on a background queue.

#include <Foundation/NSError.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

inline const char* const AVAudioSessionCategoryAmbient = "AVAudioSessionCategoryAmbient";
inline const char* const AVAudioSessionCategorySoloAmbient = "AVAudioSessionCategorySoloAmbient";
inline const char* const AVAudioSessionCategoryPlayback = "AVAudioSessionCategoryPlayback";
inline const char* const AVAudioSessionCategoryRecord = "AVAudioSessionCategoryRecord";
inline const char* const AVAudioSessionCategoryPlayAndRecord = "AVAudioSessionCategoryPlayAndRecord";

using AVAudioSessionCategoryOptions = unsigned long;
inline constexpr AVAudioSessionCategoryOptions AVAudioSessionCategoryOptionMixWithOthers = 0x1;
inline constexpr AVAudioSessionCategoryOptions AVAudioSessionCategoryOptionDuckOthers = 0x2;
inline constexpr AVAudioSessionCategoryOptions AVAudioSessionCategoryOptionAllowBluetooth = 0x4;
inline constexpr AVAudioSessionCategoryOptions AVAudioSessionCategoryOptionDefaultToSpeaker = 0x8;

enum AVAudioSessionRecordPermission : unsigned long {
    AVAudioSessionRecordPermissionUndetermined = 0x756e6474,  // 'undt'
    AVAudioSessionRecordPermissionDenied = 0x64656e79,        // 'deny'
    AVAudioSessionRecordPermissionGranted = 0x67726e74,       // 'grnt'
};

class AVAudioSession {
public:
    static AVAudioSession& sharedInstance();

    std::string category() const;
    AVAudioSessionCategoryOptions categoryOptions() const;
    /// false (and an error) for an unknown category.
    bool setCategory(const std::string& category, NSErrorPtr* outError);
    bool setCategory(const std::string& category, AVAudioSessionCategoryOptions options, NSErrorPtr* outError);
    bool setActive(bool active, NSErrorPtr* outError);
    bool isActive() const { return active_; }
    /// Whether the machine has a sound input this layer can record from.
    bool isInputAvailable() const;

    AVAudioSessionRecordPermission recordPermission() const { return permission_; }
    void requestRecordPermission(std::function<void(bool granted)> response);
    /// Tests (and a settings screen) can fix the answer.
    void setRecordPermission(AVAudioSessionRecordPermission permission) { permission_ = permission; }

private:
    AVAudioSession() = default;
    mutable std::mutex mutex_;
    std::string category_ = AVAudioSessionCategorySoloAmbient;
    AVAudioSessionCategoryOptions options_ = 0;
    std::atomic<bool> active_{false};
    std::atomic<AVAudioSessionRecordPermission> permission_{AVAudioSessionRecordPermissionUndetermined};
};
