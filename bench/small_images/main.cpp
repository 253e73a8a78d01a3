// Small image files that declare a lot of work. Makes each shape, then takes it the way a person's
// picture is taken, each in a process of its own so that its peak memory is its own:
//   import       the file added to a new photo library (read to its end first, as every import is)
//   thumbnail    the library's square thumbnail of it (270 px, high quality, exact: the picker's)
//   image        the library's 2048 px picture of it, a quick one first (as a photo screen asks,
//                opportunistic and asynchronous)
//   source_thumbnail   an image source's 270 px thumbnail of the file's bytes (the sheet's picker)
// Prints, one `name value unit` line each, for every shape:
//   <shape>_import, <shape>_thumbnail, <shape>_image, <shape>_source_thumbnail   wall time of each step
//   <shape>_cpu          the processor time of the whole process (every thread's)
//   <shape>_peak_rss     the process's peak resident memory (its own high-water mark)
//   <shape>_file_bytes   the file's size
// The shapes:
//   gif_screen_8192_two_pixels      an 8192 × 8192 screen with two 1 × 1 frames
//   gif_4096_restore_previous_8     a 4096 × 4096 screen with eight 64 × 64 frames, each restoring what
//                                   lay before it
//   gif_4096_restore_previous_8_full   the same with eight full-screen frames (part of each transparent):
//                                   the most frame pixels a file may hold
//   jpeg_8192_progressive_32_scans  an 8192 × 8192 progressive JPEG of a photograph, in 32 scans
//
// Usage: small_images [--threads N] [--keep DIR] | small_images --take FILE
//   --threads N  run on N of the processors this process may use (default 2)
//   --keep DIR   write the shapes into DIR and keep them (default: a temporary folder, removed)
//   --take FILE  one file through the steps in this process (what each shape's process runs)
#include "bench/BenchSupport.h"

#include <CoreGraphics/CGImage.h>
#include <Foundation/NSData.h>
#include <Foundation/NSFileManager.h>
#include <Foundation/NSURL.h>
#include <ImageIO/CGImageSource.h>
#include <Photos/PHAsset.h>
#include <Photos/PHAssetChangeRequest.h>
#include <Photos/PHImageManager.h>
#include <Photos/PHPhotoLibrary.h>
#include <UIKit/UIImage.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <gif_lib.h>
#include <jpeglib.h>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kThumbnailSide = 270;

int gifWrite(GifFileType* gif, const GifByteType* bytes, int length) {
    static_cast<std::ofstream*>(gif->UserData)->write(reinterpret_cast<const char*>(bytes), length);
    return length;
}

struct GifFrameSpec {
    int left, top, width, height;
    int disposal;
    std::function<uint8_t(int x, int y)> index;  // 0 is transparent
};

bool writeGif(const fs::path& path, int width, int height, const std::vector<GifFrameSpec>& frames) {
    std::ofstream out(path, std::ios::binary);
    int error = 0;
    GifFileType* gif = EGifOpen(&out, gifWrite, &error);
    if (!gif) return false;
    std::vector<GifColorType> colors(8);
    for (int i = 0; i < 8; ++i)
        colors[size_t(i)] = {GifByteType(i & 1 ? 230 : 20), GifByteType(i & 2 ? 200 : 40),
                             GifByteType(i & 4 ? 180 : 60)};
    ColorMapObject* map = GifMakeMapObject(8, colors.data());
    EGifSetGifVersion(gif, true);
    bool ok = EGifPutScreenDesc(gif, width, height, 8, 0, map) == GIF_OK;
    for (const GifFrameSpec& f : frames) {
        GraphicsControlBlock gcb{};
        gcb.DisposalMode = f.disposal;
        gcb.DelayTime = 10;
        gcb.TransparentColor = 0;
        GifByteType ext[4];
        EGifGCBToExtension(&gcb, ext);
        ok = ok && EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, ext) == GIF_OK &&
             EGifPutImageDesc(gif, f.left, f.top, f.width, f.height, false, nullptr) == GIF_OK;
        std::vector<GifPixelType> line(size_t(f.width));
        for (int y = 0; ok && y < f.height; ++y) {
            for (int x = 0; x < f.width; ++x) line[size_t(x)] = f.index(x, y);
            ok = EGifPutLine(gif, line.data(), f.width) == GIF_OK;
        }
    }
    GifFreeMapObject(map);
    return EGifCloseFile(gif, &error) == GIF_OK && ok;
}

// A photograph enlarged to 8192 × 8192 and written progressively in 32 scans, every one of them
// carrying coefficients: DC in two steps, then the luma bands and the two chroma bands each in a
// first pass and two refinements.
bool writeProgressiveJpeg(const fs::path& path) {
    cv::Mat photo = cv::imread(std::string(WEMBLE_BENCH_PHOTOS_DIR) + "/leuvenB.jpg", cv::IMREAD_COLOR);
    if (photo.empty()) return false;
    cv::Mat big;
    cv::resize(photo, big, cv::Size(8192, 8192), 0, 0, cv::INTER_LINEAR);
    cv::cvtColor(big, big, cv::COLOR_BGR2RGB);
    std::vector<jpeg_scan_info> scans;
    auto scan = [&](std::initializer_list<int> components, int ss, int se, int ah, int al) {
        jpeg_scan_info s{};
        s.comps_in_scan = int(components.size());
        int i = 0;
        for (int c : components) s.component_index[i++] = c;
        s.Ss = ss, s.Se = se, s.Ah = ah, s.Al = al;
        scans.push_back(s);
    };
    scan({0, 1, 2}, 0, 0, 0, 1);
    scan({0, 1, 2}, 0, 0, 1, 0);
    for (auto [ss, se] : {std::pair{1, 2}, {3, 5}, {6, 9}, {10, 20}, {21, 35}, {36, 63}}) {
        scan({0}, ss, se, 0, 2);
        scan({0}, ss, se, 2, 1);
        scan({0}, ss, se, 1, 0);
    }
    for (int c : {1, 2})
        for (auto [ss, se] : {std::pair{1, 5}, {6, 63}}) {
            scan({c}, ss, se, 0, 2);
            scan({c}, ss, se, 2, 1);
            scan({c}, ss, se, 1, 0);
        }
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr jerr{};
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, file);
    cinfo.image_width = 8192;
    cinfo.image_height = 8192;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 85, TRUE);
    cinfo.scan_info = scans.data();
    cinfo.num_scans = int(scans.size());
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = big.ptr<uint8_t>(int(cinfo.next_scanline));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::fclose(file);
    return scans.size() == 32;
}

struct Shape {
    const char* name;
    const char* file;
};
const Shape kShapes[] = {{"gif_screen_8192_two_pixels", "screen.gif"},
                         {"gif_4096_restore_previous_8", "restore.gif"},
                         {"gif_4096_restore_previous_8_full", "restore-full.gif"},
                         {"jpeg_8192_progressive_32_scans", "progressive.jpg"}};

bool makeShapes(const fs::path& folder) {
    fs::create_directories(folder);
    const int D = DISPOSE_PREVIOUS;
    bool ok = writeGif(folder / "screen.gif", 8192, 8192,
                       {{10, 10, 1, 1, DISPOSE_DO_NOT, [](int, int) { return uint8_t(3); }},
                        {8000, 8000, 1, 1, DISPOSE_DO_NOT, [](int, int) { return uint8_t(5); }}});
    std::vector<GifFrameSpec> small, restore;
    for (int k = 0; k < 8; ++k)
        small.push_back({512 * k, 256 * k, 64, 64, k == 0 ? DISPOSE_DO_NOT : D,
                         [k](int x, int y) { return uint8_t(1 + (x / 8 + y / 8 + k) % 7); }});
    ok = ok && writeGif(folder / "restore.gif", 4096, 4096, small);
    for (int k = 0; k < 8; ++k)
        restore.push_back({0, 0, 4096, 4096, k == 0 ? DISPOSE_DO_NOT : D, [k](int x, int y) {
                               // Bands of colour with a transparent band: what lay before shows through.
                               const int band = ((x + y + 512 * k) / 512) % 8;
                               return uint8_t(band == k % 8 ? 0 : 1 + (band + k) % 7);
                           }});
    ok = ok && writeGif(folder / "restore-full.gif", 4096, 4096, restore);
    return ok && writeProgressiveJpeg(folder / "progressive.jpg");
}

double msSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// The child: one file through each step, printing `step ms` lines.
int takeFile(const fs::path& file, const fs::path& scratch) {
    setenv("WEMBLE_HEADLESS", "1", 1);
    WembleSetDataDirectory((scratch / "data").string());
    WembleSetConfigDirectory((scratch / "config").string());
    auto library = PHPhotoLibrary::openLibraryAtPath((scratch / "library").string());
    if (!library) return 1;
    library->setAuthorizationStatus(PHAccessLevel::readWrite, PHAuthorizationStatus::authorized);
    auto t = Clock::now();
    std::string id;
    library->performChangesAndWait([&] {
        auto r = PHAssetChangeRequest::creationRequestForAssetFromImageAtFileURL(NSURL::fileURLWithPath(file.string()));
        if (r) id = r->placeholderForCreatedAsset()->localIdentifier();
    });
    std::printf("import %.3f\n", msSince(t));
    if (id.empty()) return 1;
    auto assets = PHAsset::fetchAssetsWithLocalIdentifiers({id}, {}, library);
    if (!assets || assets->count() != 1) return 1;
    PHImageRequestOptions o;
    o.synchronous = true;
    o.deliveryMode = PHImageRequestOptionsDeliveryMode::highQualityFormat;
    o.resizeMode = PHImageRequestOptionsResizeMode::exact;
    bool got = false;
    t = Clock::now();
    PHImageManager::defaultManager()->requestImageForAsset(
        assets->objectAtIndex(0), CGSizeMake(kThumbnailSide, kThumbnailSide), PHImageContentMode::aspectFill, o,
        [&](const std::shared_ptr<UIImage>& image, const PHImageResultInfo&) { got = image && image->CGImage(); });
    std::printf("thumbnail %.3f\n", msSince(t));
    if (!got) return 1;
    // Opportunistic and asynchronous: a quick result, then the final one.
    std::promise<bool> final;
    t = Clock::now();
    PHImageManager::defaultManager()->requestImageForAsset(
        assets->objectAtIndex(0), CGSizeMake(2048, 2048), PHImageContentMode::aspectFit, PHImageRequestOptions{},
        [&](const std::shared_ptr<UIImage>& image, const PHImageResultInfo& info) {
            if (!info.resultIsDegraded) final.set_value(image != nullptr);
        });
    const bool image = final.get_future().get();
    std::printf("image %.3f\n", msSince(t));
    if (!image) return 1;
    t = Clock::now();
    auto bytes = NSDataContentsOfFile(file.string());
    auto source = bytes ? CGImageSourceCreateWithData(*bytes) : nullptr;
    auto thumbnail = CGImageSourceCreateThumbnailAtIndex(
        source, 0,
        Plist::dictionary({{kCGImageSourceCreateThumbnailFromImageAlways, true},
                           {kCGImageSourceThumbnailMaxPixelSize, (long long)kThumbnailSide},
                           {kCGImageSourceCreateThumbnailWithTransform, true}}));
    std::printf("source_thumbnail %.3f\n", msSince(t));
    // The peak of this process alone (the spawning parent's memory is not counted, as it would be
    // in the rusage a child inherits).
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) std::printf("peak_rss %.3f\n", std::atof(line.c_str() + 6) / 1024.0);
    return thumbnail ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    int threads = 2;
    std::string keep, child;
    for (int i = 1; i < argc; ++i) {
        if (bench::countOption(argc, argv, i, "--threads", threads) ||
            bench::textOption(argc, argv, i, "--keep", keep) || bench::textOption(argc, argv, i, "--take", child))
            continue;
        std::fprintf(stderr, "usage: small_images [--threads N] [--keep DIR]\n");
        return 2;
    }
    const fs::path scratch = fs::temp_directory_path() / ("wemble-small-images-" + std::to_string(getpid()));
    if (!child.empty()) {
        const int status = takeFile(child, scratch);
        std::error_code ec;
        fs::remove_all(scratch, ec);
        return status;
    }

    bench::print("threads", bench::useProcessors(threads), "count");
    const fs::path folder = keep.empty() ? scratch / "shapes" : fs::path(keep);
    if (!makeShapes(folder)) {
        std::fprintf(stderr, "small_images: the shapes could not be made in %s\n", folder.c_str());
        return 1;
    }
    int failed = 0;
    for (const Shape& shape : kShapes) {
        const std::string file = (folder / shape.file).string(), self = "/proc/self/exe";
        std::vector<std::string> args = {argv[0], "--take", file};
        std::vector<char*> argvChild;
        for (auto& a : args) argvChild.push_back(a.data());
        argvChild.push_back(nullptr);
        int fds[2];
        if (pipe(fds) != 0) return 1;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        pid_t pid = 0;
        const auto t0 = Clock::now();
        if (posix_spawn(&pid, self.c_str(), &actions, nullptr, argvChild.data(), environ) != 0) return 1;
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        std::string said;
        char buffer[256];
        for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) said.append(buffer, size_t(n));
        close(fds[0]);
        int status = 0;
        rusage usage{};
        wait4(pid, &status, 0, &usage);
        const double wall = msSince(t0);
        const std::string name = shape.name;
        char step[64];
        double ms = 0;
        for (size_t at = 0; at < said.size();) {
            const size_t end = said.find('\n', at);
            if (std::sscanf(said.c_str() + at, "%63s %lf", step, &ms) == 2)
                bench::print(name + "_" + step, ms, std::strcmp(step, "peak_rss") == 0 ? "MB" : "ms");
            if (end == std::string::npos) break;
            at = end + 1;
        }
        auto seconds = [](const timeval& v) { return double(v.tv_sec) * 1e3 + double(v.tv_usec) / 1e3; };
        bench::print(name + "_wall", wall, "ms");
        bench::print(name + "_cpu", seconds(usage.ru_utime) + seconds(usage.ru_stime), "ms");
        bench::print(name + "_file_bytes", double(fs::file_size(file)), "bytes");
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            std::fprintf(stderr, "small_images: %s was not taken (status %d)\n", shape.name, status);
            ++failed;
        }
    }
    std::error_code ec;
    fs::remove_all(scratch, ec);
    return failed ? 1 : 0;
}
