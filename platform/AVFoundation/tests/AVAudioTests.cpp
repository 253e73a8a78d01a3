// The audio session and the recorder. Under the manual clock the recorder
// records silence of the clock's length, so these tests are the same on
// every machine.

#include <AVFoundation/AVAudioRecorder.h>
#include <AVFoundation/AVAudioSession.h>
#include <AVFoundation/AVMediaFormat.h>
#include <Dispatch/Dispatch.h>
#include <Dispatch/NSRunLoop.h>
#include <Foundation/ProcessClock.h>

#include "MediaEngine.h"
#include "TestMedia.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace avmedia;

// The session is one shared object, so what this test sets stays set for the tests after it. That
// is why the permission is put back at the end.
TEST(AVAudioSession, CategoriesAndPermission) {
    auto& s = AVAudioSession::sharedInstance();
    NSErrorPtr error;
    EXPECT_TRUE(
        s.setCategory(AVAudioSessionCategoryPlayAndRecord, AVAudioSessionCategoryOptionDefaultToSpeaker, &error));
    EXPECT_EQ(s.category(), AVAudioSessionCategoryPlayAndRecord);
    EXPECT_EQ(s.categoryOptions(), AVAudioSessionCategoryOptionDefaultToSpeaker);
    EXPECT_FALSE(s.setCategory("NoSuchCategory", &error));
    EXPECT_TRUE(error);
    // The speaker option goes only with the play-and-record category, so the pair is refused. The
    // null error pointer shows that a caller may ignore the reason.
    EXPECT_FALSE(s.setCategory(AVAudioSessionCategoryPlayback, AVAudioSessionCategoryOptionDefaultToSpeaker, nullptr));
    EXPECT_EQ(s.category(), AVAudioSessionCategoryPlayAndRecord) << "a refused change keeps the old category";
    EXPECT_TRUE(s.setActive(true, nullptr));
    EXPECT_TRUE(s.isActive());

    // Undetermined permission is granted on request, and a denied one stays denied.
    for (auto [preset, expected] : {std::pair{AVAudioSessionRecordPermissionUndetermined, true},
                                    std::pair{AVAudioSessionRecordPermissionDenied, false}}) {
        s.setRecordPermission(preset);
        auto done = dispatch_semaphore_create(0);
        // Starts as the opposite of the expected answer, so a handler that doesn't deliver the
        // right value can't pass by luck.
        bool granted = !expected;
        s.requestRecordPermission([&](bool g) {
            granted = g;
            dispatch_semaphore_signal(done);
        });
        dispatch_semaphore_wait(done, DISPATCH_TIME_FOREVER);
        EXPECT_EQ(granted, expected);
    }
    s.setRecordPermission(AVAudioSessionRecordPermissionUndetermined);
}

namespace {
// Keeps one entry for each call, so a single comparison checks both how often the recorder
// reported and whether it reported success.
struct Delegate : AVAudioRecorderDelegate {
    std::vector<bool> finished;
    void audioRecorderDidFinishRecording(AVAudioRecorder&, bool ok) override { finished.push_back(ok); }
};

Plist memoSettings() {
    return Plist::dictionary(
        {{AVFormatIDKey, (long long)kAudioFormatMPEG4AAC}, {AVSampleRateKey, 44100.0}, {AVNumberOfChannelsKey, 2}});
}
}  // namespace

TEST(AVAudioRecorder, RecordsSilenceOfTheRecordedLengthWithPausesLeftOut) {
    TempDir dir;
    // The clock is shared by the process, so it is switched to manual before recording starts and
    // back to the system clock once the recording is over.
    ProcessClock::useManualClock();
    auto loop = NSRunLoop::mainRunLoop();
    const std::string path = dir.file("MyAudioMemo.m4a");
    auto recorder = AVAudioRecorder::make(NSURL::fileURLWithPath(path), memoSettings(), nullptr);
    ASSERT_TRUE(recorder);
    auto delegate = std::make_shared<Delegate>();
    recorder->setDelegate(delegate);
    recorder->setMeteringEnabled(true);
    ASSERT_TRUE(recorder->prepareToRecord());
    ASSERT_TRUE(recorder->record());
    EXPECT_TRUE(recorder->isRecording());
    EXPECT_FALSE(recorder->isCapturingFromDevice());
    loop->advanceClockAndRun(1.5);
    recorder->pause();
    EXPECT_FALSE(recorder->isRecording());
    loop->advanceClockAndRun(1.0);  // not recorded
    ASSERT_TRUE(recorder->record());
    loop->advanceClockAndRun(0.5);
    // 1.5 s before the pause and 0.5 s after it. The 1.0 s in between adds nothing, although the
    // clock moved on.
    EXPECT_NEAR(recorder->currentTime(), 2.0, 1e-9);
    recorder->updateMeters();
    // -160 dB is the bottom of the meter's scale, the reading for silence.
    EXPECT_EQ(recorder->averagePowerForChannel(0), -160.0f);
    EXPECT_EQ(recorder->peakPowerForChannel(1), -160.0f);
    recorder->stop();
    // Lets the loop deliver what stop has queued, so that the delegate has been told before its
    // list is checked.
    loop->runUntilIdle();
    ProcessClock::useSystemClock();
    EXPECT_EQ(delegate->finished, std::vector<bool>{true});

    auto info = probeMedia(path);
    ASSERT_TRUE(info);
    const StreamInfo* audio = info->firstOf(StreamKind::Audio);
    ASSERT_TRUE(audio);
    EXPECT_EQ(audio->codecName, "aac");
    EXPECT_EQ(audio->sampleRate, 44100);
    EXPECT_EQ(audio->channels, 2);
    EXPECT_NEAR(audio->duration, 2.0, 0.03);
    EXPECT_FALSE(info->firstOf(StreamKind::Video));
    // Silence decodes as silence.
    auto dec = AudioDecoder::open(path, audio->index, 44100, 2);
    std::vector<float> samples;
    // Each read adds to the end of the vector and zero means the end of the sound, so afterwards
    // the vector holds the whole recording.
    while (dec->read(samples, 8192) > 0) {}
    // The samples are interleaved stereo, so half their number gives the frames: 2.0 s * 44100 =
    // 88200. The slack is one AAC packet of 1024 frames.
    EXPECT_NEAR(double(samples.size()) / 2, 88200.0, 1024.0);
    EXPECT_LT(*std::max_element(samples.begin(), samples.end()), 1e-3f);

    // A fresh recorder over the same file replaces it only when its own recording ends.
    auto again = AVAudioRecorder::make(NSURL::fileURLWithPath(path), memoSettings(), nullptr);
    ProcessClock::useManualClock();
    // There was no prepareToRecord for this recorder, so record has to do the preparing itself.
    again->record();
    EXPECT_NEAR(probeMedia(path)->duration, 2.0, 0.03) << "the old recording is intact while recording";
    loop->advanceClockAndRun(0.25);
    again->stop();
    ProcessClock::useSystemClock();
    // Once stopped, the new 0.25 s take has replaced the 2 s one at the same path.
    EXPECT_NEAR(probeMedia(path)->duration, 0.25, 0.03);
    EXPECT_TRUE(again->deleteRecording());
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(AVAudioRecorder, RefusesWhatItCannotRecord) {
    TempDir dir;
    NSErrorPtr error;
    auto pcm = Plist::dictionary({{AVFormatIDKey, (long long)kAudioFormatLinearPCMID}});
    EXPECT_FALSE(AVAudioRecorder::make(NSURL::fileURLWithPath(dir.file("a.m4a")), pcm, &error));
    EXPECT_TRUE(error);
    // Only file URLs can be recorded to, so a web address is refused when the recorder is made.
    EXPECT_FALSE(AVAudioRecorder::make(NSURL::URLWithString("https://example.com/a.m4a"), memoSettings(), nullptr));
    // A missing folder isn't noticed by make. It shows as a failure of prepareToRecord and record,
    // so callers have to check those results too.
    auto nowhere = AVAudioRecorder::make(NSURL::fileURLWithPath(dir.file("missing/a.m4a")), memoSettings(), nullptr);
    ASSERT_TRUE(nowhere);
    EXPECT_FALSE(nowhere->prepareToRecord());
    EXPECT_FALSE(nowhere->record());
    EXPECT_FALSE(nowhere->isRecording());
}
