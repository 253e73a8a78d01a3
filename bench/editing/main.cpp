// Editing benchmark. A 60-second 1080p clip at 30 frames a second with a key
// frame every 2 seconds is written once (the shared clip, scaled to 1920 ×
// 1080 and looped), then, off screen on the real clock:
//   - thumbnails: a 375-point scrubber is given the clip and timed until it
//     reports its thumbnails loaded; beside it the peer takes the same six
//     frames by libavformat key-frame seeks, libavcodec and libswscale, scaled
//     to the same height;
//   - scrub: a drag of 60 moves in one second over ten seconds of the clip,
//     each a drag's move of the editable video (scrubTo), then the drag's end
//     (an exact seek); the player's picture is fetched on a thread of its own
//     at the editing screen's preview size, as the player layer fetches it when
//     painted on the compositor's. Printed first, what a person sees: the share
//     of moves that showed their own frame, how many frames of clip the pictures
//     shown while moving trail the pointer (median, 95th percentile), and the time
//     from the drag's end to its own frame; then the pictures shown a second while
//     dragging (any picture: one decoded on the way may stand in for a move's)
//     and how far in the clip those trail the newest move made when each shows,
//     the latency of a move until its exact frame is shown (moves overtaken by a
//     later one before their frame was shown are counted apart), the time from
//     the drag's end to its exact frame, whether the final frame is the last
//     time asked for, and the process's processor time per picture shown
//     (what a loaded machine does not inflate); beside it, the same 60 times each sought exactly
//     one after another (a fixed amount of work): the processor time per picture;
//   - frame step: one frame forward, until the picture is shown;
//   - export: a 10-second trimmed range written as an H.264 QuickTime movie,
//     beside `ffmpeg` encoding the same range with the same encoder settings
//     (libx264, preset veryfast, CRF 18, no B-frames, no sound).
//
// Prints `name value unit` lines. Usage:
//   editing [--threads N] [--clip FILE] [--out DIR] [--only PART]
//   --threads N  processors for the process and the peers (default: 2, then 8,
//                each in a process of its own)
//   --clip FILE  the 1080p clip (written there when missing)
//   --out DIR    where the clip and the exports go (default: a temporary folder)
//   --only PART  one measurement alone, for profiling: thumbnails, scrub, step or export
#include "bench/BenchSupport.h"
#include "MarlquinCommonUI/editing/MQEditableAVAssetVideo.h"
#include "MarlquinCommonUI/editing/MQScrubber.h"

#include <AVFoundation/AVAsset.h>
#include <AVFoundation/AVAssetReader.h>
#include <AVFoundation/AVAssetWriter.h>
#include <AVFoundation/AVPlayer.h>
#include <CoreMedia/CMSampleBuffer.h>
#include <CoreVideo/CVPixelBuffer.h>
#include <Dispatch/Dispatch.h>
#include <Dispatch/NSRunLoop.h>
#include <Foundation/NSFileManager.h>
#include <UIKit/UIDevice.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;
double secondsSince(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// The processor time the whole process has used, in seconds (every thread's, apart from waits for
// a processor): the measure of work that a loaded machine does not inflate.
double processSeconds() { return bench::processCpuMs() / 1e3; }

void print(const std::string& name, double value, const char* unit) {
    std::printf("%s %.4g %s\n", name.c_str(), value, unit);
    std::fflush(stdout);
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return NAN;
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, size_t(std::lround(p * double(v.size() - 1))));
    return v[i];
}

constexpr int kWidth = 1920, kHeight = 1080, kFps = 30, kSeconds = 60, kKeyInterval = 60;

/// The shared clip's frames as BGRA at 1920 × 1080.
std::vector<std::vector<uint8_t>> sourceFrames(const std::string& path) {
    std::vector<std::vector<uint8_t>> frames;
    auto asset = AVAsset::assetWithURL(NSURL::fileURLWithPath(path));
    auto tracks = asset->tracksWithMediaType(AVMediaTypeVideo);
    if (tracks.empty()) return frames;
    auto reader = AVAssetReader::assetReaderWithAsset(asset, nullptr);
    auto output = AVAssetReaderTrackOutput::assetReaderTrackOutputWithTrack(
        tracks.front(), Plist::dictionary({{kCVPixelBufferPixelFormatTypeKey, (long long)kCVPixelFormatType_32BGRA}}));
    reader->addOutput(output);
    reader->startReading();
    SwsContext* sws = nullptr;
    while (auto sample = output->copyNextSampleBuffer()) {
        auto pb = CMSampleBufferGetImageBuffer(sample);
        if (!pb) continue;
        CVPixelBufferLockBaseAddress(pb, 0);
        const int w = int(CVPixelBufferGetWidth(pb)), h = int(CVPixelBufferGetHeight(pb));
        sws = sws_getCachedContext(sws, w, h, AV_PIX_FMT_BGRA, kWidth, kHeight, AV_PIX_FMT_BGRA, SWS_BICUBIC, nullptr,
                                   nullptr, nullptr);
        std::vector<uint8_t> out(size_t(kWidth) * kHeight * 4);
        const uint8_t* src[1] = {static_cast<const uint8_t*>(CVPixelBufferGetBaseAddress(pb))};
        const int srcStride[1] = {int(CVPixelBufferGetBytesPerRow(pb))};
        uint8_t* dst[1] = {out.data()};
        const int dstStride[1] = {kWidth * 4};
        sws_scale(sws, src, srcStride, 0, h, dst, dstStride);
        CVPixelBufferUnlockBaseAddress(pb, 0);
        frames.push_back(std::move(out));
    }
    sws_freeContext(sws);
    return frames;
}

bool writeClip(const std::string& source, const std::string& path) {
    auto frames = sourceFrames(source);
    if (frames.empty()) return false;
    NSErrorPtr error;
    auto writer = AVAssetWriter::assetWriterWithURL(NSURL::fileURLWithPath(path), AVFileTypeQuickTimeMovie, &error);
    if (!writer) return false;
    auto input = AVAssetWriterInput::assetWriterInputWithMediaType(
        AVMediaTypeVideo,
        Plist::dictionary({{AVVideoCodecKey, AVVideoCodecTypeH264},
                           {AVVideoWidthKey, kWidth},
                           {AVVideoHeightKey, kHeight},
                           {AVVideoCompressionPropertiesKey,
                            Plist::dictionary({{AVVideoAverageBitRateKey, 12000000},
                                               {AVVideoMaxKeyFrameIntervalKey, kKeyInterval},
                                               {AVVideoProfileLevelKey, AVVideoProfileLevelH264HighAutoLevel}})}}));
    input->setExpectsMediaDataInRealTime(false);
    writer->addInput(input);
    auto adaptor = AVAssetWriterInputPixelBufferAdaptor::assetWriterInputPixelBufferAdaptorWithAssetWriterInput(
        input, Plist::dictionary({{kCVPixelBufferPixelFormatTypeKey, (long long)kCVPixelFormatType_32BGRA}}));
    if (!writer->startWriting()) return false;
    writer->startSessionAtSourceTime(kCMTimeZero);
    const int total = kSeconds * kFps;
    for (int k = 0; k < total; ++k) {
        while (!input->isReadyForMoreMediaData()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        CVPixelBufferRef buf;
        if (CVPixelBufferPoolCreatePixelBuffer(adaptor->pixelBufferPool(), &buf) != kCVReturnSuccess) return false;
        CVPixelBufferLockBaseAddress(buf, 0);
        auto* base = static_cast<uint8_t*>(CVPixelBufferGetBaseAddress(buf));
        const auto& px = frames[size_t(k) % frames.size()];
        for (int y = 0; y < kHeight; ++y)
            std::memcpy(base + size_t(y) * CVPixelBufferGetBytesPerRow(buf), &px[size_t(y) * kWidth * 4],
                        size_t(kWidth) * 4);
        CVPixelBufferUnlockBaseAddress(buf, 0);
        if (!adaptor->appendPixelBuffer(buf, CMTimeMake(k, kFps))) return false;
    }
    input->markAsFinished();
    auto done = dispatch_semaphore_create(0);
    writer->finishWritingWithCompletionHandler([=] { dispatch_semaphore_signal(done); });
    dispatch_semaphore_wait(done, DISPATCH_TIME_FOREVER);
    return writer->status() == AVAssetWriterStatusCompleted;
}

class ThumbnailWatch : public MQScrubberDelegate {
public:
    bool loaded = false;
    void scrubberWillInterruptPlayback(MQScrubber*) override {}
    void scrubberMarkerDidChange(MQScrubber*, double, CMTime) override {}
    void scrubberMarkerDidEndScrubbing(MQScrubber*, double, CMTime) override {}
    void scrubberTimeStartDidChange(MQScrubber*, double, CMTime) override {}
    void scrubberTimeEndDidChange(MQScrubber*, double, CMTime) override {}
    bool scrubberThumbnailsShouldLoad(MQScrubber*) override { return true; }
    void scrubberThumbnailsDidLoad(MQScrubber*) override { loaded = true; }
    void scrubberSplitDidFinishAnimating(MQScrubber*) override {}
};

/// Our thumbnails: a 375-point scrubber until it reports them loaded (seconds; negative on failure).
double scrubberThumbnails(const std::string& clip, std::vector<CMTime>* times) {
    auto asset = AVAsset::assetWithURL(NSURL::fileURLWithPath(clip));
    asset->duration();  // the file is probed before the clock starts, as a host's asset would be
    auto scrubber = MQScrubber::make(CGRectMake(0, 0, 375, 80));
    auto watch = std::make_shared<ThumbnailWatch>();
    scrubber->setScrubberViewDelegate(watch);
    const auto t0 = Clock::now();
    scrubber->setVideoAsset(asset);
    if (!NSRunLoop::mainRunLoop()->runUntilCondition([&] { return watch->loaded; }, 60)) return -1;
    const double s = secondsSince(t0);
    *times =
        MQScrubber::thumbnailTimes(long(scrubber->thumbnailSet->imageCount), scrubber->startTime, scrubber->endTime);
    return s;
}

/// The peer: the same frames by key-frame seek, decoded and scaled to the same height.
double peerThumbnails(const std::string& clip, const std::vector<CMTime>& times, int threads, int height) {
    const auto t0 = Clock::now();
    AVFormatContext* f = nullptr;
    if (avformat_open_input(&f, clip.c_str(), nullptr, nullptr) < 0) return -1;
    avformat_find_stream_info(f, nullptr);
    const int stream = av_find_best_stream(f, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const AVCodec* codec = avcodec_find_decoder(f->streams[stream]->codecpar->codec_id);
    AVCodecContext* c = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(c, f->streams[stream]->codecpar);
    c->thread_count = threads;
    avcodec_open2(c, codec, nullptr);
    AVPacket* p = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    SwsContext* sws = nullptr;
    const double tb = av_q2d(f->streams[stream]->time_base);
    int made = 0;
    for (const CMTime& t : times) {
        av_seek_frame(f, stream, int64_t(CMTimeGetSeconds(t) / tb), AVSEEK_FLAG_BACKWARD);
        avcodec_flush_buffers(c);
        bool got = false;
        while (!got && av_read_frame(f, p) >= 0) {
            if (p->stream_index == stream && avcodec_send_packet(c, p) >= 0) got = avcodec_receive_frame(c, frame) == 0;
            av_packet_unref(p);
        }
        if (!got) {
            avcodec_send_packet(c, nullptr);
            got = avcodec_receive_frame(c, frame) == 0;
        }
        if (!got) continue;
        const int w = int(std::lround(double(frame->width) * height / frame->height));
        sws = sws_getCachedContext(sws, frame->width, frame->height, AVPixelFormat(frame->format), w, height,
                                   AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
        std::vector<uint8_t> out(size_t(w) * height * 4);
        uint8_t* dst[1] = {out.data()};
        const int dstStride[1] = {w * 4};
        sws_scale(sws, frame->data, frame->linesize, 0, frame->height, dst, dstStride);
        av_frame_unref(frame);
        ++made;
    }
    sws_freeContext(sws);
    av_frame_free(&frame);
    av_packet_free(&p);
    avcodec_free_context(&c);
    avformat_close_input(&f);
    return made == int(times.size()) ? secondsSince(t0) : -1;
}

/// The moves of the timed scrub.
constexpr int kScrubMoves = 60;

struct ScrubResult {
    std::vector<double> latencies;
    int overtaken = 0;
    int picturesWhileDragging = 0;  // pictures shown from the first move until the drag ended
    std::vector<double> trailing;   // for each of those: how far (clip seconds) it trails the newest move then
    double dragSeconds = 0;
    double releaseToExact = -1;  // from the drag's end until its exact frame is shown
    double cpuSeconds = 0;       // the process's processor time over the whole scrub
    int pictures = 0;            // pictures shown over the whole scrub
    bool finalExact = false;
};

/// 60 moves in one second over ten seconds of the clip, each a drag's move (scrubTo: a picture
/// decoded on the way may stand in), then the drag's end: an exact seek to the last time. The
/// moves are made on the main thread, each at its time; the pictures are fetched on a thread of
/// their own at the editing screen's preview size, as the player layer fetches them on the
/// compositor's, so a move never waits for a picture being decoded. The picture at the clip's
/// current time is on screen before the drag starts, as on the editing screen.
ScrubResult scrub(MQEditableAVAssetVideo& video) {
    ScrubResult r;
    auto player = video.avQueuePlayer;
    const int moves = kScrubMoves;
    // The player view across a 375-point phone at 3×, 16:9.
    const int previewWidth = 1125, previewHeight = 633;
    std::vector<CMTime> targets;
    for (int i = 0; i < moves; ++i)
        targets.push_back(CMTimeMake(20 * kFps + int64_t(i) * 10 * kFps / (moves - 1), kFps));
    struct Shown {
        CMTime time;
        Clock::time_point at;
    };
    std::mutex shownMutex;
    std::vector<Shown> shown;
    std::atomic<bool> painting{true};
    // The screen shows the clip's current picture before a person starts to drag: that picture is
    // on screen (and its decoder open) before the drag's clock starts.
    CMTime onScreen = kCMTimeInvalid;
    if (!player->currentPixelBuffer(&onScreen, previewWidth, previewHeight)) onScreen = kCMTimeInvalid;
    const CMTime onScreenAsked = player->currentTime();
    std::thread painter([&] {
        CMTime last = onScreen, lastAsked = onScreenAsked;
        while (painting) {
            CMTime at = kCMTimeInvalid;
            const CMTime now = player->currentTime();
            // A new time, or a picture that stood in for the time asked for: fetched again.
            if (!CMTIME_IS_VALID(last) || now != lastAsked || last != now) {
                if (player->currentPixelBuffer(&at, previewWidth, previewHeight) && at != last) {
                    last = at;
                    lastAsked = now;
                    std::lock_guard lock(shownMutex);
                    shown.push_back({at, Clock::now()});
                    continue;
                }
            }
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    });
    std::vector<Clock::time_point> asked(moves);
    int issued = 0;
    const double cpu0 = processSeconds();
    const auto t0 = Clock::now();
    Clock::time_point released{};
    bool ended = false;
    auto lastShown = [&] {
        std::lock_guard lock(shownMutex);
        return shown.empty() ? kCMTimeInvalid : shown.back().time;
    };
    while (!ended || video.isSeekInProgress || lastShown() != player->currentTime()) {
        const double elapsed = secondsSince(t0);
        while (issued < moves && elapsed >= double(issued) / moves) {
            asked[size_t(issued)] = Clock::now();
            video.scrubTo(targets[size_t(issued)]);
            ++issued;
        }
        if (issued == moves && !ended && elapsed >= 1.0) {
            released = Clock::now();
            video.seekTo(targets.back());
            ended = true;
        }
        NSRunLoop::mainRunLoop()->runUntilIdle();
        if (secondsSince(t0) > 30) break;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    painting = false;
    painter.join();
    r.cpuSeconds = processSeconds() - cpu0;
    r.pictures = int(shown.size());
    r.dragSeconds = std::chrono::duration<double>(released - t0).count();
    std::vector<bool> done(moves, false);
    for (const auto& s : shown) {
        if (s.at <= released) {
            ++r.picturesWhileDragging;
            int newest = -1;
            for (int j = 0; j < moves; ++j)
                if (asked[size_t(j)] <= s.at) newest = j;
            if (newest >= 0) r.trailing.push_back(CMTimeGetSeconds(targets[size_t(newest)] - s.time));
        }
        for (int j = 0; j < moves; ++j)
            if (!done[size_t(j)] && targets[size_t(j)] == s.time && asked[size_t(j)] <= s.at) {
                done[size_t(j)] = true;
                r.latencies.push_back(std::chrono::duration<double>(s.at - asked[size_t(j)]).count());
            }
    }
    for (int j = 0; j < moves; ++j)
        if (!done[size_t(j)]) ++r.overtaken;
    for (const auto& s : shown)
        if (s.at >= released && s.time == targets.back()) {
            r.releaseToExact = std::chrono::duration<double>(s.at - released).count();
            break;
        }
    r.finalExact = !shown.empty() && shown.back().time == targets.back() && player->currentTime() == targets.back();
    return r;
}

/// The drag's 60 times, each sought exactly and its picture made at the preview's size, one after
/// another: a fixed amount of work, so its processor time per picture does not depend on how busy
/// the machine is (the drag's own figures do: it shows what fits in its second).
double fixedScrubProcessorPerPicture(MQEditableAVAssetVideo& video) {
    auto player = video.avQueuePlayer;
    video.seekTo(CMTimeMake(20 * kFps - 1, kFps));
    NSRunLoop::mainRunLoop()->runUntilCondition([&] { return !video.isSeekInProgress; }, 10);
    player->currentPixelBuffer(nullptr, 1125, 633);
    const int moves = 60;
    const double cpu0 = processSeconds();
    for (int i = 0; i < moves; ++i) {
        video.seekTo(CMTimeMake(20 * kFps + int64_t(i) * 10 * kFps / (moves - 1), kFps));
        NSRunLoop::mainRunLoop()->runUntilCondition([&] { return !video.isSeekInProgress; }, 10);
        if (!player->currentPixelBuffer(nullptr, 1125, 633)) return -1;
    }
    return (processSeconds() - cpu0) / moves;
}

/// One frame forward from 25 s, until the picture is shown (median of ten).
double frameStep(MQEditableAVAssetVideo& video) {
    std::vector<double> steps;
    for (int i = 0; i < 10; ++i) {
        video.seekTo(CMTimeMake(25 * kFps + i * 15, kFps));
        NSRunLoop::mainRunLoop()->runUntilCondition([&] { return !video.isSeekInProgress; }, 10);
        video.avQueuePlayer->currentPixelBuffer();
        const auto t0 = Clock::now();
        const CMTime before = video.avQueuePlayer->currentTime();
        video.seekToDirection(MQVideoSeekDirection::forward);
        NSRunLoop::mainRunLoop()->runUntilCondition(
            [&] { return !video.isSeekInProgress && video.avQueuePlayer->currentTime() != before; }, 10);
        if (!video.avQueuePlayer->currentPixelBuffer()) return -1;
        steps.push_back(secondsSince(t0));
    }
    return percentile(steps, 0.5);
}

double ourExport(MQEditableAVAssetVideo& video, const std::string& out) {
    video.editStartTime = CMTimeMake(20, 1);
    video.editEndTime = CMTimeMake(30, 1);
    bool done = false, ok = false;
    const auto t0 = Clock::now();
    video.exportTo(NSURL::fileURLWithPath(out), nullptr, [&](bool success) {
        done = true;
        ok = success;
    });
    NSRunLoop::mainRunLoop()->runUntilCondition([&] { return done; }, 300);
    return ok ? secondsSince(t0) : -1;
}

double peerExport(const std::string& clip, const std::string& out) {
    const std::string command = "ffmpeg -y -loglevel error -ss 20 -i '" + clip +
                                "' -t 10 -an -c:v libx264 -preset veryfast -crf 18 -bf 0 -pix_fmt yuv420p '" + out +
                                "'";
    const auto t0 = Clock::now();
    if (std::system(command.c_str()) != 0) return -1;
    return secondsSince(t0);
}

}  // namespace

int main(int argc, char** argv) {
    int threads = 0;
    std::string clip, outDir, only;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--threads" && i + 1 < argc) {
            threads = std::atoi(argv[++i]);
        } else if (a == "--clip" && i + 1 < argc) {
            clip = argv[++i];
        } else if (a == "--out" && i + 1 < argc) {
            outDir = argv[++i];
        } else if (a == "--only" && i + 1 < argc) {
            only = argv[++i];
        } else {
            std::printf(
                "usage: editing [--threads N] [--clip FILE] [--out DIR] [--only PART]\n"
                "  --threads N  processors for the process and the peers (default: 2, then 8, each in a\n"
                "               process of its own)\n"
                "  --clip FILE  the 1080p clip (written there from the shared tree.avi when missing)\n"
                "  --out DIR    where the clip and the exports go (default: a new folder\n"
                "               /tmp/wemble-bench-editing-XXXXXX, kept after the run)\n"
                "  --only PART  one measurement alone, for profiling: thumbnails, scrub, step or export\n"
                "Runs without a window and takes no keys. Prints `name value unit` lines.\n");
            return a == "--help" ? 0 : 2;
        }
    }
    if (outDir.empty()) {
        char pattern[] = "/tmp/wemble-bench-editing-XXXXXX";
        outDir = mkdtemp(pattern);
    }
    fs::create_directories(outDir);
    if (clip.empty()) clip = outDir + "/clip-1080p30.mov";
    if (!fs::exists(clip)) {
        const char* photos = std::getenv("WEMBLE_PHOTOS_DIR");
        std::string source = std::string(photos ? photos : WEMBLE_PHOTOS_DEFAULT) + "/tree.avi";
        if (!fs::exists(source)) source = "/work/shared/photos/tree.avi";
        const auto t0 = Clock::now();
        if (!writeClip(source, clip)) {
            std::fprintf(stderr, "editing: could not write the clip from %s\n", source.c_str());
            return 1;
        }
        print("clip_write_wall", secondsSince(t0), "s");
    }
    if (threads <= 0) {
        int status = 0;
        for (int n : {2, 8}) {
            const std::string command = "'" + std::string(argv[0]) + "' --threads " + std::to_string(n) + " --clip '" +
                                        clip + "' --out '" + outDir + "'" + (only.empty() ? "" : " --only " + only);
            status |= std::system(command.c_str());
        }
        return status == 0 ? 0 : 1;
    }
    bench::useProcessors(threads);
    const std::string t = "_t" + std::to_string(threads);

    auto wanted = [&](const char* part) { return only.empty() || only == part; };
    std::vector<CMTime> times;
    std::vector<double> ours, peers;
    for (int run = 0; run < 3 && wanted("thumbnails"); ++run) {
        ours.push_back(scrubberThumbnails(clip, &times));
        peers.push_back(peerThumbnails(clip, times, threads, int(UIScreen::mainScreen()->scale() * 50)));
    }
    if (wanted("thumbnails")) {
        const double thumbs = percentile(ours, 0.5), peer = percentile(peers, 0.5);
        print("thumbnails_count" + t, double(times.size()), "images");
        print("thumbnails_wall" + t, thumbs * 1000, "ms");
        print("thumbnails_peer_wall" + t, peer * 1000, "ms");
        print("thumbnails_ratio_to_peer" + t, thumbs / peer, "x");
    }

    // Held as a host holds it: its completions reach it through a weak reference.
    auto held = std::make_shared<MQEditableAVAssetVideo>(NSURL::fileURLWithPath(clip));
    MQEditableAVAssetVideo& video = *held;
    if (!video.load()) {
        std::fprintf(stderr, "editing: the clip does not load\n");
        return 1;
    }
    if (wanted("scrub")) {
        auto result = scrub(video);
        // The figures a person sees: how many moves showed their own frame, how far the pictures shown
        // while moving trail the pointer (frames of clip), and how soon a scrub that stops shows its frame.
        std::vector<double> lagFrames;
        for (double seconds : result.trailing) lagFrames.push_back(seconds * kFps);
        print("scrub_own_frame_share" + t, 100.0 * double(result.latencies.size()) / kScrubMoves, "%");
        print("scrub_lag_median" + t, percentile(lagFrames, 0.5), "frames");
        print("scrub_lag_p95" + t, percentile(lagFrames, 0.95), "frames");
        print("scrub_stop_to_own_frame" + t, result.releaseToExact * 1000, "ms");
        print("scrub_latency_median" + t, percentile(result.latencies, 0.5) * 1000, "ms");
        print("scrub_latency_p95" + t, percentile(result.latencies, 0.95) * 1000, "ms");
        print("scrub_moves_shown" + t, double(result.latencies.size()), "moves");
        print("scrub_moves_overtaken" + t, double(result.overtaken), "moves");
        print("scrub_final_frame_exact" + t, result.finalExact ? 1 : 0, "bool");
        print("scrub_pictures_per_second" + t,
              result.dragSeconds > 0 ? result.picturesWhileDragging / result.dragSeconds : 0, "pictures/s");
        print("scrub_trailing_median" + t, percentile(result.trailing, 0.5) * 1000, "ms of clip");
        print("scrub_processor_per_picture" + t, result.pictures > 0 ? result.cpuSeconds / result.pictures * 1000 : -1,
              "ms");
        print("scrub_fixed_processor_per_picture" + t, fixedScrubProcessorPerPicture(video) * 1000, "ms");
    }
    if (wanted("step")) print("frame_step_median" + t, frameStep(video) * 1000, "ms");
    if (!wanted("export")) return 0;

    fs::remove(outDir + "/trimmed" + t + ".mov");  // an export never overwrites: a run before left it
    const double exportWall = ourExport(video, outDir + "/trimmed" + t + ".mov");
    const double peerWall = peerExport(clip, outDir + "/peer" + t + ".mov");
    print("export_10s_wall" + t, exportWall, "s");
    print("export_10s_ffmpeg_wall" + t, peerWall, "s");
    print("export_ratio_to_ffmpeg" + t, exportWall / peerWall, "x");
    print("export_speed_vs_realtime" + t, 10.0 / exportWall, "x");
    return 0;
}
