// Export sheet benchmark. The exporter shows its sheet off screen on a phone
// (375 × 812 points at 3×) for a 4032 × 3024 JPEG (a photograph enlarged) and
// prints, one `name value unit` line each:
//   still_show_to_preview     show() until the preview shows the still (the sheet at its medium height)
//   reencode_<format>_<size>  the sheet's re-encoding of the still in that format and size
//   peer_<format>_<size>      the same from the same JPEG bytes with libjpeg-turbo (decode),
//                             OpenCV (resize), and libjpeg-turbo / libpng / libheif (encode,
//                             same quality; JPEG with the same chroma sampling as ours, printed
//                             as jpeg_chroma_sampling), on the same thread count
//   ratio_<format>_<size>     the first over the second
//   *_cpu                     beside each of the two: the processor time of every thread meanwhile
//                             (work, without the waits for a processor a loaded machine adds)
//   still_show_max_main_stall the longest main-thread turn (run loop, layout, drawing) from
//                             the turn that calls show() (as a tap's would) until the first preparations ended and the screen settled
//                             (its show animations over; the re-encodings are timed after that)
//   reencode_max_main_stall   the same while every re-encoding ran
//   movie_show_to_first_frame show() until a 1080p movie's first frame is on screen (large sheet)
//   movie_max_main_stall      the longest main-thread turn meanwhile
//   *_max_main_work           beside each stall: the longest turn's own processor time (the main
//                             thread's work, without the waits for a processor a loaded machine adds)
// --threads N runs the whole process on N of the processors it may use; --only movie shows the
// movie alone (the first screen shown, as when a person shares a movie first); --only heic shows
// the still and times its HEIC original alone (the sheet's default format and size).
//
// Usage: export_screen [--threads N] [--photo FILE] [--only movie|heic]   (WEMBLE_PHOTOS_DIR: where leuvenB.jpg is)
#include "bench/BenchSupport.h"
#include "MarlquinCommonUI/export/MQMediaExporter.h"
#include "MarlquinCommonUI/media/MQImageHelper.h"
#include "MarlquinCommonUI/media/MQStoringManager.h"
#include "MarlquinCommonUI/hub/MarlquinCommonUIHub.h"
#include "SessionBus.h"

#include <AVFoundation/AVPlayer.h>
#include <AVFoundation/AVPlayerLayer.h>
#include <Dispatch/NSRunLoop.h>
#include <Foundation/NSData.h>
#include <Foundation/NSFileManager.h>
#include <Foundation/NSUserDefaults.h>
#include <Photos/PHPhotoLibrary.h>
#include <QuartzCore/CALayer.h>
#include <UIKit/UIDevice.h>
#include <UIKit/UIGraphics.h>
#include <UIKit/UIImage.h>
#include <UIKit/UIImageView.h>
#include <UIKit/UILabel.h>
#include <UIKit/UIWindow.h>

#include <jpeglib.h>
#include <libheif/heif.h>
#include <opencv2/imgproc.hpp>
#include <png.h>

#include <algorithm>
#include <chrono>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <sched.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double msSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }
void print(const std::string& name, double value, const char* unit) {
    std::printf("%s %.2f %s\n", name.c_str(), value, unit);
}

// The time this thread has waited for a processor while runnable, in ms (the kernel's schedstat).
double threadRunQueueMs() {
    std::FILE* f = std::fopen("/proc/thread-self/schedstat", "r");
    if (!f) return 0;
    unsigned long long run = 0, wait = 0;
    const int n = std::fscanf(f, "%llu %llu", &run, &wait);
    std::fclose(f);
    return n == 2 ? wait / 1e6 : 0;
}

struct Frame {
    std::shared_ptr<UIWindow> window;
    double longest = 0;
    double longestWork = 0;  // the longest turn's own processor time: what a loaded machine does not add
    /// One turn; `tap` runs first in it, as a button's action runs in the turn of its tap.
    void step(const std::function<void()>& tap = nullptr) {
        const auto t = Clock::now();
        const double cpu = bench::threadCpuMs(), queued = threadRunQueueMs();
        if (tap) tap();
        NSRunLoop::mainRunLoop()->runOnce();
        const double loop = msSince(t);
        window->layoutAndDisplay();
        const double total = msSince(t), work = bench::threadCpuMs() - cpu;
        if (std::getenv("EXPORT_BENCH_TRACE") && total > 16.7)
            std::fprintf(
                stderr,
                "turn %.1f ms at %.3f s (run loop %.1f, layout and drawing %.1f; processor %.1f, waiting for one "
                "%.1f)\n",
                total, std::chrono::duration<double>(t.time_since_epoch()).count(), loop, total - loop, work,
                threadRunQueueMs() - queued);
        longest = std::max(longest, total);
        longestWork = std::max(longestWork, work);
    }
    void reset() { longest = longestWork = 0; }
    template <class Pred>
    bool until(Pred pred, double seconds) {
        const auto end = Clock::now() + std::chrono::duration<double>(seconds);
        // Frames at the display's pace, as the window host makes them: one turn every 1/60 s.
        while (Clock::now() < end) {
            const auto start = Clock::now();
            step();
            if (pred()) return true;
            std::this_thread::sleep_until(start + std::chrono::microseconds(16667));
        }
        return pred();
    }
};

// ---- the peer ----

struct Pixels {
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;
};

Pixels decodeJPEG(const NSData& data) {
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data.data(), data.size());
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    Pixels p{int(cinfo.output_width), int(cinfo.output_height), {}};
    p.rgb.resize(size_t(p.w) * p.h * 3);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = &p.rgb[size_t(cinfo.output_scanline) * p.w * 3];
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return p;
}

Pixels resized(const Pixels& p, int limit) {
    if (limit <= 0) return p;
    const double s = double(limit) / std::max(p.w, p.h);
    Pixels out{int(std::lround(p.w * s)), int(std::lround(p.h * s)), {}};
    out.rgb.resize(size_t(out.w) * out.h * 3);
    cv::Mat src(p.h, p.w, CV_8UC3, const_cast<uint8_t*>(p.rgb.data())), dst(out.h, out.w, CV_8UC3, out.rgb.data());
    cv::resize(src, dst, dst.size(), 0, 0, s < 1 ? cv::INTER_AREA : cv::INTER_LINEAR);
    return out;
}

// The image layer writes JPEG without chroma subsampling (4:4:4) from quality
// 90 on, and 4:2:0 below; the peer encodes the same way so that both write
// the same quality.
bool fullChroma(int quality) { return quality >= 90; }

size_t encodeJPEG(const Pixels& p, int quality) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = JDIMENSION(p.w);
    cinfo.image_height = JDIMENSION(p.h);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    if (fullChroma(quality))
        for (int i = 0; i < cinfo.num_components; ++i)
            cinfo.comp_info[i].h_samp_factor = cinfo.comp_info[i].v_samp_factor = 1;
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<uint8_t*>(&p.rgb[size_t(cinfo.next_scanline) * p.w * 3]);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::free(buffer);
    return size;
}

void pngWrite(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

size_t encodePNG(const Pixels& p) {
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return 0;
    }
    png_set_write_fn(png, &out, pngWrite, nullptr);
    png_set_IHDR(png, info, png_uint_32(p.w), png_uint_32(p.h), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < p.h; ++y) png_write_row(png, const_cast<uint8_t*>(&p.rgb[size_t(y) * p.w * 3]));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out.size();
}

heif_error heifWrite(heif_context*, const void* data, size_t size, void* userdata) {
    auto* out = static_cast<std::vector<uint8_t>*>(userdata);
    out->insert(out->end(), static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
    return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

size_t encodeHEIC(const Pixels& p, int quality) {
    heif_context* ctx = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    heif_context_get_encoder_for_format(ctx, heif_compression_HEVC, &encoder);
    if (!encoder) {
        heif_context_free(ctx);
        return 0;
    }
    heif_encoder_set_logging_level(encoder, 0);
    heif_encoder_set_lossy_quality(encoder, quality);
    heif_image* image = nullptr;
    heif_image_create(p.w, p.h, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image);
    heif_image_add_plane(image, heif_channel_interleaved, p.w, p.h, 8);
    int stride = 0;
    uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    for (int y = 0; y < p.h; ++y) std::memcpy(plane + size_t(y) * stride, &p.rgb[size_t(y) * p.w * 3], size_t(p.w) * 3);
    heif_context_encode_image(ctx, image, encoder, nullptr, nullptr);
    std::vector<uint8_t> out;
    heif_writer writer{};
    writer.writer_api_version = 1;
    writer.write = heifWrite;
    heif_context_write(ctx, &writer, &out);
    heif_image_release(image);
    heif_encoder_release(encoder);
    heif_context_free(ctx);
    return out.size();
}

}  // namespace

int main(int argc, char** argv) {
    int threads = 2;
    std::string photo = EXPORT_BENCH_PHOTO, only;
    if (const char* env = std::getenv("WEMBLE_PHOTOS_DIR"); env && *env) photo = std::string(env) + "/leuvenB.jpg";
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--threads" && i + 1 < argc)
            threads = std::max(1, std::atoi(argv[++i]));
        else if (a == "--photo" && i + 1 < argc)
            photo = argv[++i];
        else if (a == "--only" && i + 1 < argc &&
                 (std::string(argv[i + 1]) == "movie" || std::string(argv[i + 1]) == "heic"))
            only = argv[++i];
        else {
            std::printf(
                "usage: export_screen [--threads N] [--photo FILE] [--only movie|heic]\n"
                "  --threads N   run on N of the processors this process may use (default 2)\n"
                "  --only movie  the movie alone, shown first (no screen shown before it), for profiling\n"
                "  --only heic   the still shown and its HEIC original alone (no other format, no movie)\n"
                "  --photo FILE  the photograph the still is made from (default %s;\n"
                "                WEMBLE_PHOTOS_DIR names a folder holding leuvenB.jpg)\n"
                "Runs without a window and takes no keys. Its still, movie, exports, data and settings go\n"
                "to a temporary folder (%s/wemble-export-bench-PID), removed when it ends.\n"
                "Prints `name value unit` lines.\n",
                EXPORT_BENCH_PHOTO, fs::temp_directory_path().c_str());
            return a == "--help" ? 0 : 2;
        }
    }
    setenv("WEMBLE_HEADLESS", "1", 1);
    // A private session bus when the environment has none, ended (by its pid) when the benchmark returns.
    shell::SessionBus bus;
    bus.startIfMissing();
    const fs::path scratch = fs::temp_directory_path() / ("wemble-export-bench-" + std::to_string(getpid()));
    fs::create_directories(scratch);
    WembleSetDataDirectory((scratch / "data").string());
    WembleSetConfigDirectory((scratch / "config").string());
    NSUserDefaults::resetStandardForTesting((scratch / "config").string());
    print("threads", bench::useProcessors(threads), "threads");

    // The still: the photograph enlarged to 4032 × 3024 and stored as JPEG 0.9.
    auto source = UIImage::imageWithContentsOfFile(photo);
    if (!source) {
        std::fprintf(stderr, "export_screen: %s cannot be read\n", photo.c_str());
        return 1;
    }
    auto format = UIGraphicsImageRendererFormat::defaultFormat();
    format->scale = 1;
    UIGraphicsImageRenderer renderer(CGSizeMake(4032, 3024), format);
    auto big = renderer.imageWithActions(
        [&](UIGraphicsImageRendererContext&) { source->drawInRect(CGRectMake(0, 0, 4032, 3024)); });
    const NSData still = UIImageJPEGRepresentation(big, 0.9);
    // The movie: five seconds of 1080p H.264 made by ffmpeg.
    const std::string movie = (scratch / "movie1080.mov").string();
    const std::string make =
        "ffmpeg -loglevel error -y -f lavfi -i testsrc=size=1920x1080:rate=30 -f lavfi -i "
        "sine=frequency=440 -t 5 -c:v libx264 -pix_fmt yuv420p -c:a aac '" +
        movie + "'";
    const bool haveMovie = only != "heic" && std::system(make.c_str()) == 0;

    auto library = PHPhotoLibrary::openLibraryAtPath((scratch / "library").string());
    if (library) {
        PHPhotoLibrary::setSharedPhotoLibrary(library);
        library->setAuthorizationStatus(PHAccessLevel::readWrite, PHAuthorizationStatus::authorized);
    }
    UIDeviceProfile profile;  // the phone at 3×; before 16.0 the sheet opens at its medium height
    profile.systemVersion = "15.7";
    UIDevice::setProfile(profile);
    MarlquinCommonUIHub::bundle();
    MQStoringManager::registerDefaults();
    MQStoringManager::MediaExport::setImageFormat(1);
    MQStoringManager::MediaExport::setImageSize(0);
    Frame frame{std::make_shared<UIWindow>()};
    auto root = std::make_shared<UIViewController>();
    frame.window->setRootViewController(root);
    frame.window->makeKeyAndVisible();
    if (only == "movie") {
        // A person shares a movie from a screen that shows text, drawn before any tap could
        // come: the process's text set-up (font configuration, the faces screens use) is under
        // way or done by then, and the movie's turns do not wait for its start.
        auto label = std::make_shared<UILabel>();
        label->setText("Movies");
        label->sizeToFit();
        root->view()->addSubview(label);
    }
    frame.step();

    const bool stills = only.empty() || only == "heic";
    if (std::getenv("EXPORT_BENCH_TRACE") && stills) {
        auto t0 = Clock::now();
        MQImageHelper::getImageFormat(MQImageSourceType::data(still));
        std::fprintf(stderr, "format sniff %.1f ms\n", msSince(t0));
        t0 = Clock::now();
        MQImageHelper::getMetadataProperties(still);
        std::fprintf(stderr, "properties %.1f ms\n", msSince(t0));
        t0 = Clock::now();
        auto opts = std::make_shared<MQExportMediaViewOptions>();
        auto probe = std::make_shared<MQExportMediaVC>(MQMediaData::imageData(still), opts);
        probe->view();
        std::fprintf(stderr, "view load %.1f ms\n", msSince(t0));
        t0 = Clock::now();
        probe->view()->layoutIfNeeded();
        std::fprintf(stderr, "first layout %.1f ms\n", msSince(t0));
        frame.until([&] { return probe->pendingPreparations() == 0; }, 60);
    }
    auto t = Clock::now();
    if (stills) {
        // 1. show() to the preview on screen.
        frame.reset();
        t = Clock::now();
        std::shared_ptr<MQMediaExporter> exporter;
        double showCall = 0;
        frame.step([&] {
            exporter = MQMediaExporter::make(root, MQMediaData::imageData(still),
                                             std::make_shared<MQExportMediaViewOptions>());
            exporter->show();
            showCall = msSince(t);
        });
        print("still_show_call", showCall, "ms");
        auto vc = exporter->exportMediaVC();
        const bool previewed = frame.until(
            [&] {
                auto p = vc->previewImageView.lock();
                return p && p->image() && !p->isHidden();
            },
            30);
        print("still_show_to_preview", previewed ? msSince(t) : -1, "ms");
        frame.until([&] { return vc->pendingPreparations() == 0; }, 60);
        // The screen settles (the sheet's and the preview's show animations end;
        // their turns count here) before the re-encodings are timed, so that those
        // are measured alone, as the peer's are.
        auto animating = [](auto&& self, const std::shared_ptr<CALayer>& layer) -> bool {
            if (layer->hasAnimations()) return true;
            for (const auto& sub : layer->sublayers())
                if (self(self, sub)) return true;
            return false;
        };
        frame.until([&] { return !animating(animating, frame.window->layer()); }, 3);
        print("still_show_max_main_stall", frame.longest, "ms");
        print("still_show_max_main_work", frame.longestWork, "ms");
        frame.reset();

        // 2. Every format and size, the sheet's way and the peer's.
        struct Format {
            long raw;
            const char* name;
        };
        struct Size {
            long raw;
            const char* name;
            int limit;
        };
        std::printf("jpeg_chroma_sampling %s (ours and the peer's)\n", fullChroma(90) ? "4:4:4" : "4:2:0");
        const Format formats[] = {{1, "jpeg"}, {2, "png"}, {0, "heic"}};
        const Size sizes[] = {{0, "original", 0}, {1, "small", 1024}, {2, "medium", 2048}, {3, "large", 3072}};
        for (const auto& f : formats)
            for (const auto& s : sizes) {
                if (f.raw == 1 && s.raw == 0) continue;  // JPEG at its own size keeps the bytes: nothing to encode
                if (only == "heic" && (f.raw != 0 || s.raw != 0)) continue;
                MQStoringManager::MediaExport::setImageFormat(f.raw);
                MQStoringManager::MediaExport::setImageSize(s.raw);
                t = Clock::now();
                double cpu = bench::processCpuMs();
                vc->prepareExportImageData(nullptr, false);
                frame.until([&] { return vc->pendingPreparations() == 0; }, 120);
                const double ours = msSince(t), oursCpu = bench::processCpuMs() - cpu;
                t = Clock::now();
                cpu = bench::processCpuMs();
                const Pixels decoded = decodeJPEG(still);
                const Pixels out = resized(decoded, s.limit);
                const size_t bytes = f.raw == 1   ? encodeJPEG(out, 90)
                                     : f.raw == 2 ? encodePNG(out)
                                                  : encodeHEIC(out, 60);
                const double peer = msSince(t), peerCpu = bench::processCpuMs() - cpu;
                const std::string key = std::string(f.name) + "_" + s.name;
                print("reencode_" + key, ours, "ms");
                print("peer_" + key, bytes ? peer : -1, "ms");
                print("ratio_" + key, ours / peer, "x");
                print("reencode_" + key + "_cpu", oursCpu, "ms");
                print("peer_" + key + "_cpu", bytes ? peerCpu : -1, "ms");
            }
        print("reencode_max_main_stall", frame.longest, "ms");
        print("reencode_max_main_work", frame.longestWork, "ms");
        root->dismissViewControllerAnimated(false);
        frame.until([] { return false; }, 0.3);
        exporter.reset();
        vc.reset();
    }

    // 3. A 1080p movie: show() to its first looping frame, the sheet at its large height.
    if (haveMovie) {
        frame.reset();
        t = Clock::now();
        std::shared_ptr<MQMediaExporter> movieExporter;
        std::shared_ptr<MQExportMediaVC> mvc;
        frame.step([&] {
            movieExporter = MQMediaExporter::make(root, MQMediaData::videoURL(NSURL::fileURLWithPath(movie)),
                                                  std::make_shared<MQExportMediaViewOptions>());
            movieExporter->show();
            mvc = movieExporter->exportMediaVC();
            if (auto sheet = mvc->sheetPresentationController()) {
                sheet->setSelectedDetentIdentifier("large");
                mvc->view()->setFrame(
                    sheet->frameOfPresentedViewInContainerView(frame.window->bounds(), frame.window->safeAreaInsets()));
            }
        });
        // The player layer's picture is made on a worker: the frame after the one in which it
        // is ready paints it (and counts).
        bool ready = false;
        const bool playing = frame.until(
            [&] {
                if (ready) return true;
                auto layer = mvc->preview().playerLayer();
                ready = layer && layer->isReadyForDisplay() && mvc->preview().player() &&
                        mvc->preview().player()->rate() > 0;
                return false;
            },
            30);
        print("movie_show_to_first_frame", playing ? msSince(t) : -1, "ms");
        print("movie_max_main_stall", frame.longest, "ms");
        print("movie_max_main_work", frame.longestWork, "ms");
        root->dismissViewControllerAnimated(false);
        frame.until([] { return false; }, 0.2);
    } else if (only != "heic") {
        std::fprintf(stderr, "export_screen: no movie (ffmpeg missing)\n");
    }
    std::error_code ec;
    fs::remove_all(scratch, ec);
    return 0;
}
