// Export benchmark. A recorded clip (the virtual camera's 10-second clip by
// default, scaled and cropped to the capture size as the camera would record
// it) is exported through the filter manager's export filter as a movie with
// sound at the default export resolution, as an animated GIF, and as a
// still+movie pair saved into a photo library. Beside it, the writer alone:
// frames already drawn go through the movie writer, and the same frames are
// piped as raw BGRA to the `ffmpeg` command-line encoder (libx264, same size,
// rate, bit rate, profile and preset, a key frame a second as the writer sets; both leave the
// encoder's thread count to the encoder, which counts the processors the
// process may use). Each encode is read back and its PSNR and SSIM against the
// drawn frames printed, with its rate in Mbit/s, so encoder settings are weighed
// at equal quality (`encode_writer_psnr`/`_ssim`: the movie writer's own rate, the one
// clips are saved at, against the frames it was given). After the
// movie, the pass-through copy alone (`movie_passthrough_`): the exported movie
// copied, every track, into a network-optimised file, as the export's last steps
// copy it.
//
// Prints one line per figure: `name value unit` (`_cpu`: the processor time the
// whole process used meanwhile, every thread, user and system; `_page_faults_per_frame`:
// the pages the process touched afresh meanwhile, a frame).
//
// Usage: export [--threads N] [--seconds S] [--only LIST] [--out DIR] [--style NAME] [clip]
//   --threads N  threads for rendering and encoding (default: 2, then 8, each in
//                a process of its own); the process (and the ffmpeg peer) run
//                on N processors
//   --seconds S  length of the clip taken (default 10; the clip loops when shorter)
//   --only LIST  the figures to take, of movie,gif,pair,encode (default: all)
//   --out DIR    keep the exported files and a frame of each as PNG in DIR
//   --style NAME the style exported (default: the live filter's first)
//   clip         a movie file (default: the app's virtual camera clip)
#include "bench/BenchSupport.h"
#include "cmake/WembleTestSound.h"
#include "app/pipeline/LiveVideoExporter.h"
#include "app/rendering/MQLineoFilterManager.h"
#include "app/rendering/MQLineoFilterManagerExport.h"
#include "app/rendering/MQLineoGlobals.h"
#include "app/pipeline/MQMPEGVideoExporter.h"
#include "app/pipeline/MQVideoBufferFrame.h"
#include "app/rendering/MQVideoLineoFilter029.h"

#include <AVFoundation/AVAsset.h>
#include <AVFoundation/AVAssetExportSession.h>
#include <AVFoundation/AVAssetReader.h>
#include <AVFoundation/AVAssetWriter.h>
#include <AVFoundation/AVMediaFormat.h>
#include <CoreImage/CIContext.h>
#include <CoreMedia/CMFormatDescription.h>
#include <CoreMedia/CMSampleBuffer.h>
#include <CoreVideo/CVPixelBuffer.h>
#include <Dispatch/Dispatch.h>
#include <Dispatch/NSRunLoop.h>
#include <Foundation/NSBundle.h>
#include <Foundation/NSFileManager.h>
#include <Foundation/NSUserDefaults.h>
#include <ImageIO/CGImageDestination.h>
#include <Photos/PHPhotoLibrary.h>
#include <UIKit/UIImage.h>

#include <opencv2/core.hpp>

#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

/// Processor time used by this process so far (user and system, every thread).
double processorSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

/// Page faults this process has taken so far (pages first touched, every thread).
double pageFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_minflt + usage.ru_majflt);
}

using bench::print;

/// The clip's frames at the capture size (scaled to cover it, centred), `count` of them, looping.
std::vector<MQVideoBufferFrameRef> recordClip(const std::string& path, size_t count) {
    std::vector<MQVideoBufferFrameRef> frames;
    const CGSize size = MQLineoGlobals::CaptureBufferSize();
    while (frames.size() < count) {
        auto asset = AVAsset::assetWithURL(NSURL::fileURLWithPath(path));
        auto tracks = asset ? asset->tracksWithMediaType(AVMediaTypeVideo) : std::vector<AVAssetTrackRef>{};
        if (tracks.empty()) break;
        auto reader = AVAssetReader::assetReaderWithAsset(asset, nullptr);
        auto output = AVAssetReaderTrackOutput::assetReaderTrackOutputWithTrack(
            tracks[0], Plist::dictionary({{kCVPixelBufferPixelFormatTypeKey, (long long)kCVPixelFormatType_32BGRA}}));
        reader->addOutput(output);
        if (!reader->startReading()) break;
        const size_t before = frames.size();
        while (frames.size() < count) {
            auto sample = output->copyNextSampleBuffer();
            if (!sample) break;
            auto frame = MQVideoIplImageBufferFrame::initWithSize(size, 8, 4);
            frame->setOrientation(3);  // landscape, as the camera held sideways records
            frame->frameAsImageCV();   // the frame's pixels are made on first use
            frame->setFrame(CIImage::imageWithCVPixelBuffer(CMSampleBufferGetImageBuffer(sample)));
            frames.push_back(frame);
        }
        if (frames.size() == before) break;
    }
    return frames;
}

/// The frames of the clip, and the outcome of each export.
class Recorder : public std::enable_shared_from_this<Recorder> {
public:
    std::vector<MQVideoBufferFrameRef> frames;
    std::mutex mutex;
    std::condition_variable cv;
    bool finished = false;
    bool success = false;
    std::vector<NSURL> urls;
    std::atomic<uint64_t> progress{0};

    MQLineoExportJob::Frames source() {
        return [self = shared_from_this()](uint64_t index) {
            return index < self->frames.size() ? self->frames[index] : nullptr;
        };
    }
    /// Starts the job with its reports coming here.
    void start(const MQLineoExportJobRef& job) {
        job->setProgress(
            [self = shared_from_this()](uint64_t, uint64_t, const std::shared_ptr<UIImage>&) { ++self->progress; });
        job->setFinished([self = shared_from_this()](const std::vector<NSURL>& u, bool ok) {
            std::lock_guard lock(self->mutex);
            self->finished = true;
            self->success = ok;
            self->urls = u;
            self->cv.notify_all();
        });
        MQLineoFilterManager::sharedFilterManager()->startExport(job);
    }
    void reset() {
        std::lock_guard lock(mutex);
        finished = false;
        success = false;
        urls.clear();
        progress = 0;
    }
    /// Drains the main queue (progress and results arrive there) until the export finishes.
    bool wait() {
        NSRunLoop::mainRunLoop()->runUntilCondition(
            [this] {
                std::lock_guard lock(mutex);
                return finished;
            },
            3600);
        NSRunLoop::mainRunLoop()->runUntilIdle();
        return success;
    }
};

/// Frames already drawn at the movie's size, handed to the writer as they are.
class DrawnFrames : public MQMPEGVideoExporterDataSource {
public:
    int width = 0, height = 0;
    std::vector<std::vector<uint8_t>> bgra;  // tightly packed rows
    CGSize sizeForFrameIndex(uint64_t, double) override { return CGSizeMake(width, height); }
    void getFrameIndex(uint64_t index, uint64_t, double, bool, bool, const CVPixelBufferRef& buffer) override {
        const auto& src = bgra[index % bgra.size()];
        CVPixelBufferLockBaseAddress(buffer, 0);
        auto* dst = static_cast<uint8_t*>(CVPixelBufferGetBaseAddress(buffer));
        const size_t stride = CVPixelBufferGetBytesPerRow(buffer), row = size_t(width) * 4;
        for (int y = 0; y < height; ++y) std::memcpy(dst + size_t(y) * stride, &src[size_t(y) * row], row);
        CVPixelBufferUnlockBaseAddress(buffer, 0);
    }
    bool hasCancelledForExporter(const MQMPEGVideoExporter&) override { return false; }
};

/// A 220 Hz tone at 0.3 of full scale, `seconds` long.
bool writeSound(const std::string& path, double seconds) {
    return wembletest::writeSound(path, seconds, [](double t) { return float(0.3 * std::sin(2 * M_PI * 220 * t)); });
}

void savePNG(const std::shared_ptr<UIImage>& image, const std::string& path) {
    if (!image || !image->CGImage()) return;
    auto dest = CGImageDestinationCreateWithURL(NSURL::fileURLWithPath(path), kUTTypePNG, 1);
    CGImageDestinationAddImage(dest, image->CGImage());
    CGImageDestinationFinalize(dest);
}

/// The structural similarity of two grey pictures (the mean over 8 × 8 windows a step of 4 apart,
/// the usual constants for 8-bit values).
double greySSIM(const std::vector<float>& a, const std::vector<float>& b, int width, int height) {
    constexpr double c1 = (0.01 * 255) * (0.01 * 255), c2 = (0.03 * 255) * (0.03 * 255);
    double total = 0;
    size_t windows = 0;
    for (int y = 0; y + 8 <= height; y += 4)
        for (int x = 0; x + 8 <= width; x += 4) {
            double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
            for (int j = 0; j < 8; ++j)
                for (int i = 0; i < 8; ++i) {
                    const size_t k = size_t(y + j) * size_t(width) + size_t(x + i);
                    sa += a[k], sb += b[k], saa += double(a[k]) * a[k], sbb += double(b[k]) * b[k],
                        sab += double(a[k]) * b[k];
                }
            const double ma = sa / 64, mb = sb / 64;
            const double va = saa / 64 - ma * ma, vb = sbb / 64 - mb * mb, cov = sab / 64 - ma * mb;
            total += ((2 * ma * mb + c1) * (2 * cov + c2)) / ((ma * ma + mb * mb + c1) * (va + vb + c2));
            ++windows;
        }
    return windows ? total / double(windows) : 1;
}

struct Fidelity {
    double psnr = -1;  // dB, over blue, green and red
    double ssim = -1;  // of the luma, 1 is identical
};

/// A movie's frames against the frames it was made of (frame i against drawn frame i): the peak
/// signal-to-noise ratio and the structural similarity; negative when the movie cannot be read or
/// its frames are of another size or count. Tells whether encoder settings keep the quality.
Fidelity encodeFidelity(const std::string& path, const DrawnFrames& drawn, size_t count) {
    auto asset = AVAsset::assetWithURL(NSURL::fileURLWithPath(path));
    auto tracks = asset ? asset->tracksWithMediaType(AVMediaTypeVideo) : std::vector<AVAssetTrackRef>{};
    if (tracks.empty()) return {};
    auto reader = AVAssetReader::assetReaderWithAsset(asset, nullptr);
    auto output = AVAssetReaderTrackOutput::assetReaderTrackOutputWithTrack(
        tracks[0], Plist::dictionary({{kCVPixelBufferPixelFormatTypeKey, (long long)kCVPixelFormatType_32BGRA}}));
    reader->addOutput(output);
    if (!reader->startReading()) return {};
    double squares = 0, ssim = 0;
    size_t frames = 0;
    const size_t pixels = size_t(drawn.width) * size_t(drawn.height);
    std::vector<float> greyA(pixels), greyB(pixels);
    auto luma = [](const uint8_t* p) { return float(0.114 * p[0] + 0.587 * p[1] + 0.299 * p[2]); };
    const size_t row = size_t(drawn.width) * 4;
    while (auto sample = output->copyNextSampleBuffer()) {
        CVPixelBufferRef buffer = CMSampleBufferGetImageBuffer(sample);
        if (!buffer || frames >= count || int(CVPixelBufferGetWidth(buffer)) != drawn.width ||
            int(CVPixelBufferGetHeight(buffer)) != drawn.height)
            return {};
        const auto& src = drawn.bgra[frames % drawn.bgra.size()];
        CVPixelBufferLockBaseAddress(buffer, kCVPixelBufferLock_ReadOnly);
        const auto* base = static_cast<const uint8_t*>(CVPixelBufferGetBaseAddress(buffer));
        const size_t stride = CVPixelBufferGetBytesPerRow(buffer);
        for (int y = 0; y < drawn.height; ++y) {
            const uint8_t* a = base + size_t(y) * stride;
            const uint8_t* b = &src[size_t(y) * row];
            uint64_t sum = 0;
            for (size_t i = 0; i < row; i += 4) {
                for (size_t c = 0; c < 3; ++c) {
                    const int d = int(a[i + c]) - int(b[i + c]);
                    sum += uint64_t(d * d);
                }
                const size_t k = size_t(y) * size_t(drawn.width) + i / 4;
                greyA[k] = luma(a + i);
                greyB[k] = luma(b + i);
            }
            squares += double(sum);
        }
        CVPixelBufferUnlockBaseAddress(buffer, kCVPixelBufferLock_ReadOnly);
        ssim += greySSIM(greyA, greyB, drawn.width, drawn.height);
        ++frames;
    }
    if (frames != count) return {};
    const double mse = squares / (double(frames) * double(pixels) * 3);
    return {mse > 0 ? 10 * std::log10(255.0 * 255.0 / mse) : 99, ssim / double(frames)};
}

/// The rate of a movie file, all its tracks, in Mbit/s.
double megabitsPerSecond(const std::string& path, double seconds) {
    std::error_code ec;
    const auto bytes = fs::file_size(path, ec);
    return ec || seconds <= 0 ? -1 : double(bytes) * 8 / 1e6 / seconds;
}

/// Pipes the frames to ffmpeg's libx264 (the writer's rate and a key frame a second) and returns
/// the wall time (negative when ffmpeg fails).
double ffmpegEncode(const DrawnFrames& drawn, size_t count, int fps, long long bitRate, const std::string& out) {
    char command[1024];
    std::snprintf(command, sizeof command,
                  "ffmpeg -y -loglevel error -f rawvideo -pix_fmt bgra -s %dx%d -r %d -i - -c:v libx264 "
                  "-preset veryfast -profile:v high -pix_fmt yuv420p -b:v %lld -maxrate %lld -bufsize %lld "
                  "-g %d -bf 0 -f mov '%s'",
                  drawn.width, drawn.height, fps, bitRate, bitRate, bitRate, fps, out.c_str());
    const auto t0 = Clock::now();
    FILE* pipe = popen(command, "w");
    if (!pipe) return -1;
    bool ok = true;
    for (size_t i = 0; i < count && ok; ++i) {
        const auto& frame = drawn.bgra[i % drawn.bgra.size()];
        ok = std::fwrite(frame.data(), 1, frame.size(), pipe) == frame.size();
    }
    const int status = pclose(pipe);
    return ok && status == 0 ? secondsSince(t0) : -1;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<int> threadCounts;
    double clipSeconds = 10;
    std::string outDir, style;
    std::string only = "movie,gif,pair,encode";
    std::string clip = std::string(WEMBLE_APP_RESOURCES_DIR) + "/Camera/VirtualCamera.mp4";
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--threads" && i + 1 < argc) {
            threadCounts = {std::max(1, std::atoi(argv[++i]))};
        } else if (a == "--seconds" && i + 1 < argc) {
            clipSeconds = std::max(1.0, std::atof(argv[++i]));
        } else if (a == "--only" && i + 1 < argc) {
            only = argv[++i];
        } else if (a == "--out" && i + 1 < argc) {
            outDir = argv[++i];
        } else if (a == "--style" && i + 1 < argc) {
            style = argv[++i];
        } else if (a == "-h" || a == "--help") {
            std::printf("usage: export [--threads N] [--seconds S] [--only LIST] [--out DIR] [--style NAME] [clip]\n");
            return 0;
        } else {
            clip = a;
        }
    }
    if (threadCounts.empty()) {
        // Each thread count in a process of its own: thread pools sized once (OpenCV's) keep
        // the first count for the rest of a process.
        int status = 0;
        for (int threads : {2, 8}) {
            std::string command = "'" + std::string(argv[0]) + "' --threads " + std::to_string(threads);
            for (int i = 1; i < argc; ++i) command += " '" + std::string(argv[i]) + "'";
            std::fflush(stdout);
            if (std::system(command.c_str()) != 0) status = 1;
        }
        return status;
    }

    // A data folder, settings and photo library of the benchmark's own.
    const fs::path home = fs::temp_directory_path() / ("wemble-export-bench-" + std::to_string(getpid()));
    fs::create_directories(home);
    WembleSetDataDirectory(home.string());
    NSUserDefaults::resetStandardForTesting((home / "config").string());
    auto library = PHPhotoLibrary::openLibraryAtPath((home / "PhotoLibrary").string());
    PHPhotoLibrary::setSharedPhotoLibrary(library);
    library->setAuthorizationStatus(PHAccessLevel::readWrite, PHAuthorizationStatus::authorized);
    NSBundle::setMainBundle(NSBundle::bundleWithPath(WEMBLE_APP_RESOURCES_DIR));
    if (!outDir.empty()) fs::create_directories(outDir);

    const int fps = int(MQLineoGlobals::FramesPerSecond());
    auto recorder = std::make_shared<Recorder>();
    recorder->frames = recordClip(clip, size_t(std::lround(clipSeconds * fps)));
    if (recorder->frames.empty()) {
        std::fprintf(stderr, "export: cannot read %s\n", clip.c_str());
        return 1;
    }
    const size_t count = recorder->frames.size();
    const double duration = double(count) / fps;
    const std::string sound = (home / "sound.m4a").string();
    if (!writeSound(sound, duration)) {
        std::fprintf(stderr, "export: cannot write the sound track\n");
        return 1;
    }
    auto audio = AVAsset::assetWithURL(NSURL::fileURLWithPath(sound));
    std::vector<double> indices;
    for (size_t i = 0; i < count; ++i) indices.push_back(double(i));
    const double resolution = MQLineoGlobals::DefaultVideoExportPixelSize();
    print("clip_frames", double(count), "frames");
    print("clip_duration", duration, "s");
    print("export_resolution", resolution, "p");

    auto manager = MQLineoFilterManager::sharedFilterManager();
    if (!style.empty()) manager->filterWrapper()->useFilterName(style);
    manager->copyLiveFilterStateToExportFilter();

    auto wanted = [&](const char* part) {
        return ("," + only + ",").find(std::string(",") + part + ",") != std::string::npos;
    };
    for (int threads : threadCounts) {
        bench::useProcessors(threads);
        CIContext::setThreadCount(threads);
        cv::setNumThreads(threads);
        const std::string t = "_t" + std::to_string(threads);
        auto keep = [&](const NSURL& url, const std::string& name) {
            if (outDir.empty() || !url.isValid()) return;
            std::error_code ec;
            fs::copy_file(url.path(), fs::path(outDir) / name, fs::copy_options::overwrite_existing, ec);
        };

        auto t0 = Clock::now();
        // The movie with sound.
        if (wanted("movie")) {
            recorder->reset();
            t0 = Clock::now();
            const double cpu0 = processorSeconds(), faults0 = pageFaults();
            recorder->start(
                MQLineoExportJob::movie(manager, recorder->source(), indices, audio, "BENCH-MOVIE", resolution, 0));
            const bool movieOk = recorder->wait();
            const double movie = secondsSince(t0);
            if (!movieOk) std::fprintf(stderr, "export: the movie export failed\n");
            print("movie_wall" + t, movie, "s");
            print("movie_cpu" + t, processorSeconds() - cpu0, "s");
            print("movie_page_faults_per_frame" + t, (pageFaults() - faults0) / double(count), "faults");
            print("movie_fps" + t, double(count) / movie, "frames/s");
            print("movie_ratio_to_clip" + t, movie / duration, "x");
            if (movieOk) print("movie_rate" + t, megabitsPerSecond(recorder->urls[0].path(), duration), "Mbit/s");
            if (movieOk) keep(recorder->urls[0], "movie" + t + ".mov");
            // The pass-through copy alone, as the export's last steps copy its movie: every track of the
            // exported movie into a network-optimised file (the movie box ahead of the media data).
            if (movieOk) {
                auto session = AVAssetExportSession::exportSessionWithAsset(AVAsset::assetWithURL(recorder->urls[0]),
                                                                            AVAssetExportPresetPassthrough);
                const std::string copy = (home / ("passthrough" + t + ".mov")).string();
                session->setOutputURL(NSURL::fileURLWithPath(copy));
                session->setOutputFileType(AVFileTypeQuickTimeMovie);
                session->setShouldOptimizeForNetworkUse(true);
                auto copied = dispatch_semaphore_create(0);
                const auto c0 = Clock::now();
                const double copyCpu0 = processorSeconds();
                session->exportAsynchronouslyWithCompletionHandler([&] { dispatch_semaphore_signal(copied); });
                dispatch_semaphore_wait(copied, DISPATCH_TIME_FOREVER);
                if (session->status() == AVAssetExportSessionStatusCompleted) {
                    print("movie_passthrough_wall" + t, secondsSince(c0), "s");
                    print("movie_passthrough_cpu" + t, processorSeconds() - copyCpu0, "s");
                } else {
                    std::fprintf(stderr, "export: the pass-through copy failed\n");
                }
                std::error_code ec;
                fs::remove(copy, ec);
            }
        }

        // The GIF.
        if (wanted("gif")) {
            recorder->reset();
            t0 = Clock::now();
            const double cpu0 = processorSeconds();
            recorder->start(MQLineoExportJob::gif(manager, recorder->source(), indices));
            const bool gifOk = recorder->wait();
            const double gif = secondsSince(t0);
            if (!gifOk) std::fprintf(stderr, "export: the GIF export failed\n");
            print("gif_wall" + t, gif, "s");
            print("gif_cpu" + t, processorSeconds() - cpu0, "s");
            print("gif_fps" + t, double(count) / gif, "frames/s");
            print("gif_ratio_to_clip" + t, gif / duration, "x");
            if (gifOk) keep(recorder->urls[0], "clip" + t + ".gif");
        }

        // The still+movie pair: the still, the movie, both saved into the library.
        if (wanted("pair")) {
            recorder->reset();
            t0 = Clock::now();
            const double cpu0 = processorSeconds();
            auto still = manager->exportNewPhotoWithFrame(recorder->frames[0]);
            const double stillWall = secondsSince(t0);
            recorder->start(
                MQLineoExportJob::movie(manager, recorder->source(), indices, audio, "BENCH-PAIR", resolution, 0));
            bool pairOk = recorder->wait() && still;
            const double movieWall = secondsSince(t0) - stillWall;
            if (pairOk) {
                std::mutex m;
                std::condition_variable cv;
                bool saved = false, done = false;
                LiveVideoExporter::exportLivePhotoFromVideoURL(recorder->urls, still, "BENCH-PAIR",
                                                               [&](bool ok, NSErrorPtr) {
                                                                   std::lock_guard lock(m);
                                                                   saved = ok;
                                                                   done = true;
                                                                   cv.notify_all();
                                                               });
                std::unique_lock lock(m);
                cv.wait(lock, [&] { return done; });
                pairOk = saved;
            }
            const double pair = secondsSince(t0);
            if (!pairOk) std::fprintf(stderr, "export: the still+movie export failed\n");
            print("pair_wall" + t, pair, "s");
            print("pair_cpu" + t, processorSeconds() - cpu0, "s");
            print("pair_still_wall" + t, stillWall, "s");
            print("pair_movie_wall" + t, movieWall, "s");
            print("pair_save_wall" + t, pair - stillWall - movieWall, "s");
            print("pair_fps" + t, double(count) / pair, "frames/s");
            print("pair_ratio_to_clip" + t, pair / duration, "x");
            if (!outDir.empty()) savePNG(still, outDir + "/still" + t + ".png");
        }
        if (!wanted("encode")) continue;

        // The writer alone, beside ffmpeg: frames drawn once, then encoded by both.
        auto drawn = std::make_shared<DrawnFrames>();
        auto drawing =
            MQLineoExportJob::movie(manager, recorder->source(), indices, nullptr, "BENCH-ENCODE", resolution, 0);
        const CGSize size = drawing->sizeForFrameIndex(0, resolution);
        drawn->width = int(size.width);
        drawn->height = int(size.height);
        // Consecutive frames, as a clip's are (a movie codes each picture as its change from the last).
        const size_t distinct = std::min<size_t>(count, 45);
        for (size_t i = 0; i < distinct; ++i) {
            CVPixelBufferRef buffer;
            CVPixelBufferCreate(size_t(drawn->width), size_t(drawn->height), kCVPixelFormatType_32BGRA, nullptr,
                                &buffer);
            drawing->getFrameIndex(i, count, resolution, true, false, buffer);
            std::vector<uint8_t> packed(size_t(drawn->width) * drawn->height * 4);
            CVPixelBufferLockBaseAddress(buffer, kCVPixelBufferLock_ReadOnly);
            const auto* base = static_cast<const uint8_t*>(CVPixelBufferGetBaseAddress(buffer));
            for (int y = 0; y < drawn->height; ++y)
                std::memcpy(&packed[size_t(y) * drawn->width * 4],
                            base + size_t(y) * CVPixelBufferGetBytesPerRow(buffer), size_t(drawn->width) * 4);
            CVPixelBufferUnlockBaseAddress(buffer, kCVPixelBufferLock_ReadOnly);
            drawn->bgra.push_back(std::move(packed));
        }
        NSRunLoop::mainRunLoop()->runUntilIdle();
        auto writer = MQMPEGVideoExporter::make();
        writer->setExporterDelegate(drawn);
        std::mutex m;
        std::condition_variable cv;
        bool written = false, writerDone = false;
        NSURL writtenURL;
        t0 = Clock::now();
        writer->makeQuickTimeMovieWithFrameRange(NSMakeRange(0, count), resolution, uint64_t(fps), 0, nullptr,
                                                 "BENCH-ENCODE", true, "encode", [&](const NSURL& url, bool ok) {
                                                     std::lock_guard lock(m);
                                                     written = ok;
                                                     writtenURL = url;
                                                     writerDone = true;
                                                     cv.notify_all();
                                                 });
        {
            std::unique_lock lock(m);
            cv.wait(lock, [&] { return writerDone; });
        }
        const double ours = secondsSince(t0);
        if (!written) std::fprintf(stderr, "export: the writer failed\n");
        const std::string peerPath = (home / ("peer" + t + ".mov")).string();
        const double written_mbps = written ? megabitsPerSecond(writtenURL.path(), double(count) / fps) : -1;
        const double peer =
            ffmpegEncode(*drawn, count, fps, written_mbps > 0 ? (long long)(written_mbps * 1e6) : 17000000, peerPath);
        print("encode_size_width", drawn->width, "px");
        print("encode_size_height", drawn->height, "px");
        print("encode_writer_wall" + t, ours, "s");
        print("encode_writer_fps" + t, double(count) / ours, "frames/s");
        if (written) {
            const Fidelity f = encodeFidelity(writtenURL.path(), *drawn, count);
            print("encode_writer_psnr" + t, f.psnr, "dB");
            print("encode_writer_ssim" + t, f.ssim, "");
            print("encode_writer_rate" + t, written_mbps, "Mbit/s");
            print("encode_writer_mb_per_second" + t, written_mbps / 8, "MB/s");
        }
        if (peer > 0) {
            print("encode_ffmpeg_wall" + t, peer, "s");
            print("encode_ffmpeg_fps" + t, double(count) / peer, "frames/s");
            print("encode_ratio_writer_to_ffmpeg" + t, ours / peer, "x");
            const Fidelity f = encodeFidelity(peerPath, *drawn, count);
            print("encode_ffmpeg_psnr" + t, f.psnr, "dB");
            print("encode_ffmpeg_ssim" + t, f.ssim, "");
            print("encode_ffmpeg_rate" + t, megabitsPerSecond(peerPath, double(count) / fps), "Mbit/s");
        } else {
            std::fprintf(stderr, "export: ffmpeg is missing or failed (the peer needs the ffmpeg package)\n");
        }
        if (written) keep(writtenURL, "encode" + t + ".mov");
        std::error_code ec;
        if (written) fs::remove(writtenURL.path(), ec);
    }
    PHPhotoLibrary::setSharedPhotoLibrary(nullptr);
    std::error_code ec;
    fs::remove_all(home, ec);
    return 0;
}
