/*
 * Records AAC audio to a file, taking sound from the virtual camera's clip, from a capture device,
 * or from neither, in which case silence is written. make() checks the settings, record() opens
 * the muxer and picks the source, pause() and record() bracket the running stretches, and stop()
 * completes the file and tells the delegate. Device sound is written live by a capture thread,
 * whereas camera sound is only noted as time ranges and decoded in stop(). The mutex guards the
 * muxer and timing state shared with that thread, and methods ending in Locked expect the caller
 * to hold it.
 */
#include <AVFoundation/AVAudioRecorder.h>

#include "MediaBridge.h"
#include "capture/CaptureBackend.h"
#include <AVFoundation/AVAudioSession.h>

#include <Dispatch/Dispatch.h>
#include <Foundation/NSLog.h>
#include <Foundation/ProcessClock.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>
#include <thread>

using namespace avbridge;

struct AVAudioRecorder::Impl {
    // Non-null from a successful record() until stop(), pauses included, so it tells a resume from
    // a new recording.
    std::unique_ptr<avmedia::Muxer> muxer;
    int track = -1;
    double accumulated = 0;   // seconds recorded before the running stretch
    double stretchStart = 0;  // media time when the running stretch began
    bool running = false;     // a stretch is running (recording, not paused)
    std::unique_ptr<avmedia::AudioDecoder> device;
    std::thread thread;
    // Checked once per block by captureLoop(), so joining the thread waits for the read in
    // progress.
    std::atomic<bool> stopCapture{false};
    std::vector<float> meterSamples;  // captured since the last meter update
    // Set by captureLoop() when a write fails. The recording still counts as running, and the
    // failure is reported when stop() is called.
    bool failed = false;
    std::string failure;
    // The virtual camera's sound, when it is what this recording hears, and the stretches of media
    // time recorded (written from the clip when the recording stops).
    std::optional<capture::CameraSound> cameraSound;
    // Start and end pairs, filled only while cameraSound is set.
    std::vector<std::pair<double, double>> stretches;
};

namespace {
// Lower-casing makes "A.MOV" give "mov". Any other extension, or none, gives "ipod". The unsigned
// char parameter matters because tolower is undefined for negative values.
std::string containerForPath(const std::string& path) {
    std::string ext = std::filesystem::path(path).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (ext == ".mov") return "mov";
    if (ext == ".mp4") return "mp4";
    return "ipod";
}
}  // namespace

std::shared_ptr<AVAudioRecorder> AVAudioRecorder::make(const NSURL& url, const Plist& settings, NSErrorPtr* outError) {
    if (!url.isFileURL() || url.path().empty()) {
        setError(outError, makeError(AVErrorUnknown, "Cannot Record", "the URL is not a file URL"));
        return nullptr;
    }
    auto r = std::shared_ptr<AVAudioRecorder>(new AVAudioRecorder);
    r->url_ = url;
    r->settings_ = settings;
    auto get = [&](const char* key) -> const Plist* {
        return settings.isDictionary() ? settings.objectForKey(key) : nullptr;
    };
    // A missing format key is accepted; only an explicit format other than AAC is refused.
    if (const Plist* f = get(AVFormatIDKey); f && uint32_t(f->longLongValue()) != kAudioFormatMPEG4AAC) {
        setError(outError, makeError(AVErrorEncoderNotFound, "Cannot Record", "only AAC recording is available"));
        return nullptr;
    }
    if (const Plist* v = get(AVSampleRateKey)) r->rate_ = int(v->doubleValue());
    if (const Plist* v = get(AVNumberOfChannelsKey)) r->channels_ = v->intValue();
    if (const Plist* v = get(AVEncoderBitRateKey)) r->bitRate_ = v->longLongValue();
    if (r->rate_ < 8000 || r->rate_ > 96000 || r->channels_ < 1 || r->channels_ > 2) {
        setError(outError,
                 makeError(AVErrorInvalidSourceMedia, "Cannot Record", "unsupported sample rate or channel count"));
        return nullptr;
    }
    // Created only once every check has passed, so a recorder dropped by a failed check has no
    // impl_, which is why the destructor tests for null.
    r->impl_ = std::make_unique<Impl>();
    r->average_.assign(size_t(r->channels_), -160.0f);
    r->peak_.assign(size_t(r->channels_), -160.0f);
    return r;
}

// The capture thread holds a plain this pointer, so it must be joined before the members go away.
// The file is not finished here; that happens only in stop().
AVAudioRecorder::~AVAudioRecorder() {
    if (!impl_) return;
    impl_->stopCapture = true;
    if (impl_->thread.joinable()) impl_->thread.join();
}

// Creates nothing and only checks that the target folder exists. A bare file name has an empty
// parent and passes. The error_code overload turns a file system error into false instead of an
// exception.
bool AVAudioRecorder::prepareToRecord() {
    std::error_code ec;
    auto folder = std::filesystem::path(url_.path()).parent_path();
    return folder.empty() || std::filesystem::is_directory(folder, ec);
}

// With 5 s accumulated and a stretch begun at media time 20, the answer at time 23 is 8 s; while
// paused it stays at the accumulated value.
double AVAudioRecorder::recordedSecondsLocked() const {
    return impl_->accumulated + (impl_->running ? ProcessClock::mediaTime() - impl_->stretchStart : 0.0);
}

double AVAudioRecorder::currentTime() const {
    std::lock_guard lock(mutex_);
    if (!recording_ && !impl_->muxer) return 0;
    // With a device, the position is the audio actually written, not the clock time elapsed.
    if (capturing_ && impl_->muxer) return impl_->muxer->audioSeconds(impl_->track);
    return recordedSecondsLocked();
}

bool AVAudioRecorder::startCapture() {
    // A real device only on the real clock: a manual clock cannot pace it.
    if (ProcessClock::isManual()) return false;
    std::string why;
    impl_->device = avmedia::AudioDecoder::openCaptureDevice(rate_, channels_, &why);
    if (!impl_->device) return false;
    impl_->stopCapture = false;
    impl_->thread = std::thread([this] { captureLoop(); });
    return true;
}

void AVAudioRecorder::captureLoop() {
    std::vector<float> buf;
    while (!impl_->stopCapture) {
        buf.clear();
        // Asks for a twentieth of a second, such as 2205 frames at 44100 Hz. A result of zero
        // frames ends the thread.
        size_t n = impl_->device->read(buf, size_t(rate_ / 20));
        if (n == 0) break;
        std::lock_guard lock(mutex_);
        // Reading goes on during a pause, so resuming needs neither a new thread nor a reopened
        // device.
        if (!impl_->running || !impl_->muxer) continue;  // paused: sound is dropped
        std::string why;
        if (!impl_->muxer->writeAudio(impl_->track, buf.data(), n, &why)) {
            impl_->failed = true;
            impl_->failure = why;
            break;
        }
        if (metering_) impl_->meterSamples.insert(impl_->meterSamples.end(), buf.begin(), buf.end());
    }
}

bool AVAudioRecorder::record() {
    std::unique_lock lock(mutex_);
    if (recording_) return true;
    // After a pause the muxer still exists, so this block is skipped and the new stretch continues
    // the same file with its accumulated time.
    if (!impl_->muxer) {
        std::string why;
        impl_->muxer = avmedia::Muxer::create(url_.path(), containerForPath(url_.path()), &why);
        if (impl_->muxer) impl_->track = impl_->muxer->addAudioEncoder({rate_, channels_, bitRate_}, &why);
        if (!impl_->muxer || impl_->track < 0 || !impl_->muxer->begin(&why)) {
            impl_->muxer.reset();
            NSLog("AVAudioRecorder: cannot record to %s: %s", url_.path().c_str(), why.c_str());
            return false;
        }
        impl_->accumulated = 0;
        impl_->failed = false;
        impl_->stretches.clear();
        impl_->cameraSound = capture::runningCameraSound();
        if (!impl_->cameraSound) {
            // The mutex is released so that other callers are not held up while the device opens.
            // Blocks captured before running is set below are dropped by captureLoop().
            lock.unlock();
            capturing_ = startCapture();
            if (!capturing_)
                NSLog("AVAudioRecorder: no sound input available; recording silence to %s",
                      url_.lastPathComponent().c_str());
            lock.lock();
        }
    }
    impl_->running = true;
    impl_->stretchStart = ProcessClock::mediaTime();
    recording_ = true;
    return true;
}

// The source is chosen when a new recording opens, so the answer stays the same after stop() until
// the next one.
bool AVAudioRecorder::isRecordingCameraSound() const {
    std::lock_guard lock(mutex_);
    return impl_->cameraSound.has_value();
}

bool AVAudioRecorder::hasSoundSource() {
    return capture::runningCameraSound().has_value() || AVAudioSession::sharedInstance().isInputAvailable();
}

void AVAudioRecorder::pause() {
    std::lock_guard lock(mutex_);
    if (!recording_) return;
    // Must come before running is cleared, or the current stretch would be left out of the total.
    impl_->accumulated = recordedSecondsLocked();
    if (impl_->cameraSound) impl_->stretches.emplace_back(impl_->stretchStart, ProcessClock::mediaTime());
    impl_->running = false;
    recording_ = false;
}

// Needs the muxer still in impl_. As an example, with origin 100, a 4 s clip and a stretch from
// 109 to 113, reading starts at fmod(9, 4) = 1 s, plays 3 s to the clip's end, then wraps for the
// last 1 s. At 48000 Hz that is 192000 frames, about 144000 of them before the wrap.
bool AVAudioRecorder::writeCameraSoundLocked(std::string* why) {
    const auto& sound = *impl_->cameraSound;
    auto decoder = avmedia::AudioDecoder::open(sound.path, sound.stream, rate_, channels_, why);
    if (!decoder) return false;
    std::vector<float> buf;
    for (const auto& [from, to] : impl_->stretches) {
        // The clip's sound from where the camera's picture was at the stretch's start, looping as
        // the picture does.
        double at = std::fmod(std::max(0.0, from - sound.origin), sound.duration);
        size_t left = size_t(std::llround(std::max(0.0, to - from) * rate_));
        if (!decoder->seek(at)) return false;
        while (left > 0) {
            buf.clear();
            size_t n = decoder->read(buf, std::min<size_t>(left, size_t(rate_ / 10)));
            // Frames left before the picture loops. Rounding up keeps a fraction of a frame from
            // counting as zero, so this reaches zero only once the position is at or past the
            // clip's end.
            const size_t untilLoop = size_t(std::max(0.0, std::ceil((sound.duration - at) * rate_)));
            if (n == 0 || untilLoop == 0) {
                // The clip's end (its sound may be shorter than its picture): on from its start.
                if (at == 0) break;  // a clip with no sound at all at its start
                at = 0;
                if (!decoder->seek(0)) return false;
                continue;
            }
            // Anything decoded past the loop point or the stretch's end is discarded.
            n = std::min({n, left, untilLoop});
            if (!impl_->muxer->writeAudio(impl_->track, buf.data(), n, why)) return false;
            left -= n;
            at += double(n) / rate_;
        }
    }
    return true;
}

void AVAudioRecorder::stop() {
    std::unique_ptr<avmedia::Muxer> muxer;
    double length;
    {
        std::lock_guard lock(mutex_);
        // A second stop() ends here, so the delegate hears once per recording.
        if (!impl_->muxer) return;
        length = recordedSecondsLocked();
        // A paused recording had its last stretch stored by pause() already.
        if (impl_->cameraSound && impl_->running)
            impl_->stretches.emplace_back(impl_->stretchStart, ProcessClock::mediaTime());
        impl_->running = false;
        recording_ = false;
    }
    impl_->stopCapture = true;
    // Joined without the mutex, because captureLoop() takes it for each block and would otherwise
    // deadlock with this thread. The device is released only afterwards, since the loop reads from
    // it.
    if (impl_->thread.joinable()) impl_->thread.join();
    impl_->device.reset();
    bool ok;
    std::string why;
    {
        std::lock_guard lock(mutex_);
        ok = !impl_->failed;
        why = impl_->failure;
        // The camera's sound of the times recorded (a sound that cannot be read is said, and
        // silence stands in for it); silence fills what the input did not deliver (all of it
        // without an input).
        if (std::string unread; ok && impl_->cameraSound && !writeCameraSoundLocked(&unread))
            NSLog("AVAudioRecorder: the camera's sound could not be read (%s); silence stands in for it",
                  unread.c_str());
        // Moving the muxer out marks the recording as closed, so the next record() starts a new
        // file.
        muxer = std::move(impl_->muxer);
        // A device recording keeps the length of the sound delivered; otherwise the file is padded
        // to the clock length measured above.
        if (ok && !capturing_) ok = muxer->padAudio(impl_->track, length, &why);
        ok = ok && muxer->finish(&why);
        if (!ok) muxer->abort();
        impl_->accumulated = 0;
    }
    if (!ok) NSLog("AVAudioRecorder: recording failed: %s", why.c_str());
    // The weak pointer lets the recorder be destroyed before the main queue runs the block, in
    // which case the delegate is not called.
    std::weak_ptr<AVAudioRecorder> weak = weak_from_this();
    dispatch_async(dispatch_get_main_queue(), [weak, ok] {
        auto self = weak.lock();
        if (!self) return;
        if (auto d = self->delegate()) d->audioRecorderDidFinishRecording(*self, ok);
    });
}

bool AVAudioRecorder::deleteRecording() {
    if (recording_) return false;
    std::error_code ec;
    return std::filesystem::remove(url_.path(), ec);
}

// Turns the samples captured since the last call into RMS and peak levels per channel, then starts
// a new window. The samples are interleaved, so channel c of frame f sits at f * channels_ + c. A
// constant amplitude of 0.5 gives about -6 dB for both. With no new samples, both drop to -160.
void AVAudioRecorder::updateMeters() {
    if (!metering_) return;
    std::lock_guard lock(mutex_);
    std::vector<double> sum(size_t(channels_), 0.0), peak(size_t(channels_), 0.0);
    const size_t frames = impl_->meterSamples.size() / size_t(channels_);
    for (size_t f = 0; f < frames; ++f)
        for (int c = 0; c < channels_; ++c) {
            double v = std::abs(impl_->meterSamples[f * channels_ + c]);
            sum[c] += v * v;
            peak[c] = std::max(peak[c], v);
        }
    auto dB = [](double amplitude) {
        // An amplitude of 1e-8 is exactly -160 dB, so the cutoff meets the floor and log10 never
        // sees zero.
        return amplitude > 1e-8 ? float(std::max(-160.0, 20 * std::log10(amplitude))) : -160.0f;
    };
    for (int c = 0; c < channels_; ++c) {
        average_[c] = frames ? dB(std::sqrt(sum[c] / double(frames))) : -160.0f;
        peak_[c] = frames ? dB(peak[c]) : -160.0f;
    }
    impl_->meterSamples.clear();
}

// Returns the level stored by the last updateMeters() call; an out-of-range channel reads as the
// floor.
float AVAudioRecorder::averagePowerForChannel(unsigned long channel) const {
    std::lock_guard lock(mutex_);
    return channel < average_.size() ? average_[channel] : -160.0f;
}

float AVAudioRecorder::peakPowerForChannel(unsigned long channel) const {
    std::lock_guard lock(mutex_);
    return channel < peak_.size() ? peak_[channel] : -160.0f;
}
