#pragma once
// Recording sound to a file (AAC in an .m4a/.mp4/.mov container). While the
// virtual camera films a clip with sound, that sound is what the recorder hears
// (as a camera's microphone hears its scene), on either clock: the clip's sound
// of the times it was recording. Otherwise, on the system clock, the recorder
// captures from the machine's sound input through libavdevice (PulseAudio, then
// ALSA); when there is no input, or under the manual clock, it records silence of
// the length it was recording and logs that it did. The file appears when
// recording stops.

#include <Foundation/NSError.h>
#include <Foundation/NSURL.h>
#include <Foundation/Plist.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

class AVAudioRecorder;

class AVAudioRecorderDelegate {
public:
    virtual ~AVAudioRecorderDelegate() = default;
    virtual void audioRecorderDidFinishRecording(AVAudioRecorder&, bool /*successfully*/) {}
    virtual void audioRecorderEncodeErrorDidOccur(AVAudioRecorder&, const NSErrorPtr&) {}
};

class AVAudioRecorder : public std::enable_shared_from_this<AVAudioRecorder> {
public:
    /// Settings: AVFormatIDKey kAudioFormatMPEG4AAC, AVSampleRateKey,
    /// AVNumberOfChannelsKey, optional AVEncoderBitRateKey. nullptr (and an
    /// error) for other formats or a URL that is not a file URL.
    static std::shared_ptr<AVAudioRecorder> make(const NSURL& url, const Plist& settings, NSErrorPtr* outError);
    ~AVAudioRecorder();

    const NSURL& url() const { return url_; }
    const Plist& settings() const { return settings_; }
    void setDelegate(std::weak_ptr<AVAudioRecorderDelegate> d) { delegate_ = std::move(d); }
    std::shared_ptr<AVAudioRecorderDelegate> delegate() const { return delegate_.lock(); }

    /// Checks that the file can be made; false when its folder is missing.
    bool prepareToRecord();
    /// Starts or resumes recording.
    bool record();
    void pause();
    /// Finishes the file; the delegate hears of it on the main queue.
    void stop();
    bool isRecording() const { return recording_; }
    /// Seconds recorded so far (pauses excluded); 0 when not recording.
    double currentTime() const;
    bool deleteRecording();

    bool isMeteringEnabled() const { return metering_; }
    void setMeteringEnabled(bool on) { metering_ = on; }
    void updateMeters();
    /// Decibels full scale, -160 for silence.
    float averagePowerForChannel(unsigned long channel) const;
    float peakPowerForChannel(unsigned long channel) const;

    /// Whether this recording comes from a real sound input (false: silence, or the camera's sound).
    bool isCapturingFromDevice() const { return capturing_; }
    /// Whether this recording is the sound of the clip the virtual camera films.
    bool isRecordingCameraSound() const;
    /// Whether a recording made now would hear anything: the virtual camera's clip has sound, or
    /// the machine has a sound input.
    static bool hasSoundSource();

private:
    AVAudioRecorder() = default;
    struct Impl;
    bool startCapture();
    void captureLoop();
    double recordedSecondsLocked() const;
    /// Writes the camera's sound of the stretches recorded; false (and why) when it cannot.
    bool writeCameraSoundLocked(std::string* why);

    NSURL url_;
    Plist settings_;
    int rate_ = 44100, channels_ = 2;
    int64_t bitRate_ = 128000;
    std::weak_ptr<AVAudioRecorderDelegate> delegate_;
    std::atomic<bool> recording_{false};
    std::atomic<bool> metering_{false};
    std::atomic<bool> capturing_{false};
    mutable std::mutex mutex_;
    std::unique_ptr<Impl> impl_;
    std::vector<float> average_, peak_;
};
