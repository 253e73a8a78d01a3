/*
 * Keeps the process-wide audio session settings: category with options, active flag and record
 * permission. A category change is checked as a whole before anything is stored, so a refused call
 * leaves the earlier setting in force. The methods record state and route no sound themselves.
 */
#include <AVFoundation/AVAudioSession.h>

#include "MediaBridge.h"

#include <Dispatch/Dispatch.h>

AVAudioSession& AVAudioSession::sharedInstance() {
    static AVAudioSession session;
    return session;
}

std::string AVAudioSession::category() const {
    std::lock_guard lock(mutex_);
    return category_;
}

AVAudioSessionCategoryOptions AVAudioSession::categoryOptions() const {
    std::lock_guard lock(mutex_);
    return options_;
}

bool AVAudioSession::setCategory(const std::string& category, NSErrorPtr* outError) {
    return setCategory(category, 0, outError);
}

// A known category can still be refused for its options: DefaultToSpeaker passes with
// PlayAndRecord but fails with Playback.
bool AVAudioSession::setCategory(const std::string& category, AVAudioSessionCategoryOptions options,
                                 NSErrorPtr* outError) {
    static const char* known[] = {AVAudioSessionCategoryAmbient, AVAudioSessionCategorySoloAmbient,
                                  AVAudioSessionCategoryPlayback, AVAudioSessionCategoryRecord,
                                  AVAudioSessionCategoryPlayAndRecord};
    bool ok = false;
    for (const char* k : known) ok = ok || category == k;
    // Speaker routing only means something when the session also records.
    if (!ok ||
        ((options & AVAudioSessionCategoryOptionDefaultToSpeaker) && category != AVAudioSessionCategoryPlayAndRecord)) {
        avbridge::setError(outError, NSError::make(NSOSStatusErrorDomain, -50, "The operation couldn't be completed.",
                                                   "invalid category or options"));
        return false;
    }
    // Category and options change under one lock, after the checks, so a reader cannot see half of
    // a refused pair.
    std::lock_guard lock(mutex_);
    category_ = category;
    options_ = options;
    return true;
}

bool AVAudioSession::setActive(bool active, NSErrorPtr*) {
    active_ = active;
    return true;
}

bool AVAudioSession::isInputAvailable() const {
    // Probed by opening a capture device on the first call; the answer then holds for the life of
    // the process.
    static const bool available = [] { return avmedia::AudioDecoder::openCaptureDevice(44100, 2) != nullptr; }();
    return available;
}

void AVAudioSession::requestRecordPermission(std::function<void(bool)> response) {
    // An undetermined permission becomes granted here without a prompt; an earlier denial stays.
    if (permission_ == AVAudioSessionRecordPermissionUndetermined) permission_ = AVAudioSessionRecordPermissionGranted;
    const bool granted = permission_ == AVAudioSessionRecordPermissionGranted;
    if (response)
        dispatch_async(dispatch_get_global_queue(QOS_CLASS_DEFAULT, 0), [response, granted] { response(granted); });
}
