// Picker benchmark. Prints `name value unit` lines:
//   album_list                 show() until the album list is on screen with its albums
//   first_screen               Recents pushed until every cell of the first screen shows its final thumbnail
//   peer_first_screen          libjpeg-turbo decoding the same JPEG originals at the same reduction on N threads
//   fling_frame_p95, fling_frame_max   main-thread time per frame of a fling through 1,000 items (3 screens/s)
//   fling_frame_cpu_p95        the main thread's processor time per frame (95th percentile): the frame's cost
//                              apart from waiting for a processor on a loaded machine
//   fling_frames_over_16_7     frames over 16.7 ms
//   fling_cells_empty_over_100ms, fling_cell_empty_max   cells that showed no image for that long
//
// The library (5,000 assets: the shared photographs at 4032 × 3024 as JPEG, some PNG, 200 movies,
// 60 albums, every tenth asset only in the cloud) is built once and kept beside the binary, with the small
// previews the library keeps of what it has decoded once (as in a library that has been browsed before).
// --threads N runs the whole process on N cores (the first N of those `taskset` allows).
//
// Usage: picker [--threads N] [--library DIR] [--photos DIR]

#include "bench/BenchSupport.h"
#include "MarlquinCommonUI/helpers/MQPhotoLibraryObserver.h"
#include "MarlquinCommonUI/hub/MarlquinCommonUIHub.h"
#include "MarlquinCommonUI/picker/MQImagePicker.h"
#include "MarlquinCommonUI/picker/MQImagePickerPhotoCell.h"

#include <Dispatch/NSRunLoop.h>
#include <Foundation/NSFileManager.h>
#include <Foundation/NSURL.h>
#include <Photos/PHAsset.h>
#include <Photos/PHAssetChangeRequest.h>
#include <Photos/PHAssetResource.h>
#include <Photos/PHImageManager.h>
#include <Photos/PHPhotoLibrary.h>
#include <UIKit/UIDevice.h>
#include <UIKit/UIImage.h>
#include <UIKit/UIWindow.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <jpeglib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sched.h>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double msSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

void print(const char* name, double value, const char* unit) { std::printf("%s %.2f %s\n", name, value, unit); }

// main looks only for the existence of the `complete` file and does not compare the number in it,
// so a new asset or album count takes effect once the library folder is built again.
constexpr int kAssets = 5000, kMovies = 200, kAlbums = 60;

/// Sources at full size: every photograph as a 4032 × 3024 JPEG, two as PNG too, the clip.
bool makeSources(const fs::path& photos, const fs::path& out, std::vector<fs::path>& jpegs, std::vector<fs::path>& pngs,
                 fs::path& clip) {
    fs::create_directories(out);
    std::vector<fs::path> inputs;
    for (auto& e : fs::directory_iterator(photos)) {
        auto ext = e.path().extension().string();
        if (ext == ".jpg" || ext == ".png") inputs.push_back(e.path());
        if (ext == ".avi" || ext == ".mov") clip = e.path();
    }
    // A directory is listed in no fixed order. Sorting makes the position of each photograph in
    // `jpegs`, and so the picture behind a given asset number, the same from one build to the
    // next.
    std::sort(inputs.begin(), inputs.end());
    for (size_t i = 0; i < inputs.size(); ++i) {
        cv::Mat image = cv::imread(inputs[i].string(), cv::IMREAD_COLOR);
        // imread reports an unreadable file by an empty image and does not throw, so such a file
        // is left out and the others still count.
        if (image.empty()) continue;
        cv::Mat big;
        cv::resize(image, big, cv::Size(4032, 3024), 0, 0, cv::INTER_CUBIC);
        auto jpeg = out / (inputs[i].stem().string() + ".jpg");
        cv::imwrite(jpeg.string(), big, {cv::IMWRITE_JPEG_QUALITY, 90});
        jpegs.push_back(jpeg);
        // Only inputs that were PNG to begin with qualify, and the first two in sorted order are
        // taken. Each of them is in `jpegs` as well, since the JPEG was written first.
        if (pngs.size() < 2 && inputs[i].extension() == ".png") {
            auto png = out / (inputs[i].stem().string() + ".png");
            cv::imwrite(png.string(), big);
            pngs.push_back(png);
        }
    }
    // At least one photograph and the clip are required. PNGs are optional, because buildLibrary
    // uses a JPEG wherever it finds none.
    return !jpegs.empty() && !clip.empty();
}

// Builds the library from nothing: whatever `folder` held goes first, including the
// `previews-made` marker, so main has the previews made again after a rebuild. The `complete`
// marker is written as the last step; a build that fails or is interrupted leaves none, and the
// next run starts over.
bool buildLibrary(const fs::path& folder, const fs::path& photos) {
    std::error_code ec;
    fs::remove_all(folder, ec);
    std::vector<fs::path> jpegs, pngs;
    fs::path clip;
    const fs::path sources = folder / "sources";
    if (!makeSources(photos, sources, jpegs, pngs, clip)) return false;
    NSErrorPtr error;
    auto library = PHPhotoLibrary::openLibraryAtPath((folder / "library").string(), &error);
    if (!library) return false;
    const fs::path staging = folder / "staging";
    fs::create_directories(staging);
    // Filled in creation order across the batches, so ids[i] belongs to asset number i. The albums
    // and the cloud-only step below pick assets by that position.
    std::vector<std::string> ids;
    const int batch = 100;
    // 5,000 assets in steps of 100 make 50 change blocks. Each call waits for its block, which is
    // why the block may capture `first` and `ids` by reference.
    for (int first = 0; first < kAssets; first += batch) {
        library->performChangesAndWait([&] {
            for (int i = first; i < std::min(kAssets, first + batch); ++i) {
                // Every 25th asset a movie, every tenth still a PNG, the rest JPEG; hard links keep the disk small.
                const bool movie = i % 25 == 0;
                // Numbers divisible by 25 end in 0 or 5 and so never meet the PNG numbers, which
                // end in 3. Of 5,000 assets 200 are movies, 500 are PNG and 4,300 are JPEG: 25 is
                // a movie, 33 a PNG, 34 a JPEG.
                const fs::path source = movie                            ? clip
                                        : (i % 10 == 3 && !pngs.empty()) ? pngs[size_t(i) % pngs.size()]
                                                                         : jpegs[size_t(i) % jpegs.size()];
                // Each asset gets a staging file of its own, named by its number, because the
                // library takes the file over (shouldMoveFile below). Handing it the source itself
                // would leave nothing for the next asset with the same picture.
                const fs::path link = staging / (std::to_string(i) + source.extension().string());
                fs::create_hard_link(source, link, ec);
                // Reached where the file system refuses a hard link; the asset then costs a full
                // copy on disk.
                if (ec) fs::copy_file(source, link, ec);
                auto r = PHAssetCreationRequest::creationRequestForAsset();
                PHAssetResourceCreationOptions o;
                o.originalFilename = "IMG_" + std::to_string(1000 + i) + source.extension().string();
                o.shouldMoveFile = true;
                r->addResourceWithType(movie ? PHAssetResourceType::video : PHAssetResourceType::photo,
                                       NSURL::fileURLWithPath(link.string()), o);
                // Dates lie one minute apart and rise with the asset number, so no two assets
                // share a date and ordering by date is unambiguous: asset 10 is 600 seconds after
                // asset 0.
                r->setCreationDate(7e8 + i * 60.0);
                if (i % 17 == 0) r->setFavorite(true);
                ids.push_back(r->placeholderForCreatedAsset()->localIdentifier());
            }
        });
        std::fprintf(stderr, "library: %d assets\r", std::min(kAssets, first + batch));
    }
    // The fixed seed makes every build draw the same album sizes and the same asset positions,
    // which keeps runs on separately built libraries comparable.
    std::mt19937 random(7);
    library->performChangesAndWait([&] {
        for (int a = 0; a < kAlbums; ++a) {
            auto r = PHAssetCollectionChangeRequest::creationRequestForAssetCollectionWithTitle("Album " +
                                                                                                std::to_string(a + 1));
            std::vector<std::string> members;
            // Between 5 and 124 draws. This is an upper bound for the album, since an asset drawn
            // twice is kept once.
            const int count = 5 + int(random() % 120);
            for (int k = 0; k < count; ++k) members.push_back(ids[random() % ids.size()]);
            // unique removes only neighbouring duplicates, so the identifiers have to be sorted
            // first.
            std::sort(members.begin(), members.end());
            members.erase(std::unique(members.begin(), members.end()), members.end());
            r->addAssets(PHAsset::fetchAssetsWithLocalIdentifiers(members, {}, library));
        }
    });
    // Assets 5, 15, 25 and so on up to 4,995: 500 in all. Those are 100 movies (25, 75, 125 and so
    // on) and 400 JPEGs; no PNG is among them.
    for (size_t i = 5; i < ids.size(); i += 10) library->setAssetLocallyAvailable(ids[i], false);
    fs::remove_all(staging, ec);
    std::ofstream(folder / "complete") << kAssets << "\n";
    std::fprintf(stderr, "\n");
    return true;
}

/// The library's previews, made once as a browsed library has them: every asset's thumbnail asked for once
/// (the library keeps a small picture of an original the first time it decodes it).
void makePreviews(const fs::path& folder) {
    auto library = PHPhotoLibrary::openLibraryAtPath((folder / "library").string());
    // Returning here writes no marker, so the next run tries again.
    if (!library) return;
    library->setAuthorizationStatus(PHAccessLevel::readWrite, PHAuthorizationStatus::authorized);
    auto all = PHAsset::fetchAssetsWithOptions(PHFetchOptions{}, library);
    PHImageRequestOptions o;
    // Each request finishes before the next one starts. The marker after the loop therefore stands
    // for a whole pass, and an interrupted pass is repeated from the first asset.
    o.synchronous = true;
    o.deliveryMode = PHImageRequestOptionsDeliveryMode::highQualityFormat;
    o.resizeMode = PHImageRequestOptionsResizeMode::fast;
    // The same arguments as for `finalSide` in main, so the size asked for here is the size the
    // first screen is later checked against.
    const CGSize side = MQImagePickerPhotosVC::thumbnailPixelSize(375, 3);
    for (size_t i = 0; i < all->count(); ++i) {
        // No result handler is passed: the picture itself is not wanted, only what the library
        // stores while producing it.
        PHImageManager::defaultManager()->requestImageForAsset(all->objectAtIndex(i), side,
                                                               PHImageContentMode::aspectFill, o, nullptr);
        if (i % 100 == 99) std::fprintf(stderr, "previews: %zu assets\r", i + 1);
    }
    std::ofstream(folder / "previews-made") << all->count() << "\n";
    std::fprintf(stderr, "\n");
}

/// libjpeg-turbo: the file decoded at the largest DCT reduction that still covers `side` pixels.
void decodeScaled(const std::string& path, int side) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return;
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr jerr;
    // libjpeg's standard error manager exits the process on a fatal error, so an original that
    // cannot be decoded ends the benchmark.
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, f);
    jpeg_read_header(&cinfo, TRUE);
    const unsigned shortSide = std::min(cinfo.image_width, cinfo.image_height);
    // Starts at the strongest reduction and halves it until the short side covers `side`. For
    // 3,024 pixels and a side of 250, 3024 / 8 = 378 is enough and 8 stays; for a side of 400 it
    // falls to 4, giving 756. A picture smaller than `side` ends at 1, its full size.
    unsigned denom = 8;
    while (denom > 1 && shortSide / denom < unsigned(side)) denom /= 2;
    cinfo.scale_num = 1;
    cinfo.scale_denom = denom;
    cinfo.out_color_space = JCS_EXT_RGBA;
    jpeg_start_decompress(&cinfo);
    // output_width is set by jpeg_start_decompress and already includes the reduction, so the
    // buffer cannot be sized earlier. RGBA takes four bytes a pixel. One row is reused for the
    // whole picture, as only the decoding time matters.
    std::vector<uint8_t> row(size_t(cinfo.output_width) * 4);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW r = row.data();
        jpeg_read_scanlines(&cinfo, &r, 1);
    }
    // libjpeg allows this only after every scanline has been read, so the loop above must run to
    // the end.
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    std::fclose(f);
}

// Stands in for the window host on the main thread. The waits in main go through until(), which
// repeats step(), while the fling calls step() directly to time single frames. The main loop and
// the window advance only inside step(), so code that waits for the picker has to keep calling it.
struct Frame {
    std::shared_ptr<UIWindow> window;
    /// One frame as the window host makes it: what is due on the main loop, then layout and drawing.
    double step() {
        // The turn of the main loop comes before the layout, so a picture delivered in this turn
        // is drawn in the same frame.
        const auto t = Clock::now();
        NSRunLoop::mainRunLoop()->runOnce();
        window->layoutAndDisplay();
        return msSince(t);
    }
    template <class Pred>
    bool until(Pred pred, double seconds) {
        // The condition is tested after each step and once more past the deadline, so it must bear
        // being called repeatedly. The limit is checked between steps only; a long step can
        // overrun it.
        const auto end = Clock::now() + std::chrono::duration<double>(seconds);
        while (Clock::now() < end) {
            step();
            if (pred()) return true;
            // Leaves the processor to the worker threads between frames. It also sets the
            // precision of the waits: a condition is noticed up to about 2 ms plus one step late.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return pred();
    }
};

}  // namespace

// The three measurements build on each other: the first leaves the picker open, the second pushes
// the grid from its album list, and the third scrolls that same grid. Their order cannot be
// changed. Returns 2 for wrong arguments and 1 when the library, the album list or the first
// screen is not ready.
int main(int argc, char** argv) {
    int threads = 2;
    fs::path folder = PICKER_BENCH_LIBRARY, photos = PICKER_BENCH_PHOTOS;
    // The variable overrides the built-in folder, and a --photos argument read below overrides
    // both. An empty variable counts as unset.
    if (const char* env = std::getenv("WEMBLE_PHOTOS_DIR"); env && *env) photos = env;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--threads" && i + 1 < argc) {
            // atoi gives 0 for text that is no number, which becomes one thread.
            threads = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--library" && i + 1 < argc) {
            folder = argv[++i];
        } else if (a == "--photos" && i + 1 < argc) {
            photos = argv[++i];
        } else {
            std::printf(
                "usage: picker [--threads N] [--library DIR] [--photos DIR]\n"
                "  --threads N    run on N of the processors this process may use (default 2)\n"
                "  --library DIR  the benchmark's photo library, built there once and kept\n"
                "                 (default %s)\n"
                "  --photos DIR   the photographs it is built from (default %s, or WEMBLE_PHOTOS_DIR)\n"
                "Runs without a window and takes no keys. Its data and settings go to a temporary folder\n"
                "(%s/wemble-picker-bench-PID), removed when it ends. Prints `name value unit` lines.\n",
                PICKER_BENCH_LIBRARY, PICKER_BENCH_PHOTOS, fs::temp_directory_path().c_str());
            // An option that lacks its value ends here too: `--threads` as the last argument
            // prints the usage and returns 2.
            return a == "--help" ? 0 : 2;
        }
    }
    setenv("WEMBLE_HEADLESS", "1", 1);
    // The process number in the name keeps the settings and data of two runs at the same time
    // apart.
    const fs::path scratch = fs::temp_directory_path() / ("wemble-picker-bench-" + std::to_string(getpid()));
    WembleSetDataDirectory((scratch / "data").string());
    WembleSetConfigDirectory((scratch / "config").string());
    if (!fs::exists(folder / "complete")) {
        std::fprintf(stderr, "Building the benchmark library in %s (once)\n", folder.c_str());
        if (!buildLibrary(folder, photos)) {
            std::fprintf(stderr, "picker: no library could be built from %s\n", photos.c_str());
            return 1;
        }
    }
    // Tested apart from `complete`, so a library whose previews were interrupted only has this
    // pass repeated, not the whole build.
    if (!fs::exists(folder / "previews-made")) {
        std::fprintf(stderr, "Making the library's previews (once)\n");
        makePreviews(folder);
    }
    // Comes after the build and the previews, so that one-time work is not held to N processors.
    bench::useProcessors(threads);
    print("threads", threads, "threads");
    auto library = PHPhotoLibrary::openLibraryAtPath((folder / "library").string());
    if (!library) return 1;
    PHPhotoLibrary::setSharedPhotoLibrary(library);
    library->setAuthorizationStatus(PHAccessLevel::readWrite, PHAuthorizationStatus::authorized);
    library->setSimulatedDownloadChunkSeconds(0);
    MQPhotoLibraryObserver::setIsRegistered(true);  // no observer: nothing changes the library meanwhile

    UIDevice::setProfile(UIDeviceProfile{});  // the phone: 375 × 812 points at 3×
    MarlquinCommonUIHub::bundle();
    Frame frame{std::make_shared<UIWindow>()};
    auto root = std::make_shared<UIViewController>();
    frame.window->setRootViewController(root);
    frame.window->makeKeyAndVisible();
    // The window's first layout is done here, before the clock starts, and so stays out of
    // `album_list`.
    frame.step();

    // 1. The album list.
    auto picker = MQImagePicker::make(MQImagePickerMediaType::imageAndVideo);
    picker->presentingController = root;
    auto t0 = Clock::now();
    picker->show();
    const bool listed = frame.until(
        [&] {
            auto albums = picker->imagePickerAlbumsVC();
            auto cv = albums ? albums->collectionView.lock() : nullptr;
            // All of this must hold at once: the picker is presented, loading has ended, a cell is
            // visible and the three sections exist. The collection view is held weakly, so it is
            // locked anew on each check, and null just means not yet.
            return root->presentedViewController() && !picker->isLoadingInProgress() && cv &&
                   !cv->visibleCells().empty() && picker->sections().size() == 3;
        },
        120);
    print("album_list", msSince(t0), "ms");
    if (!listed) return 1;
    // The condition never holds, so this runs frames for the full half second.
    frame.until([] { return false; }, 0.5);  // the presentation settles

    // 2. Recents pushed, until every first-screen cell shows its final thumbnail.
    auto albums = picker->imagePickerAlbumsVC();
    // A copy, so the new title changes only this one and not the picker's own sections. Its fetch
    // result is used further down to find the asset behind an index path.
    auto recents = picker->sections().front().albums.front();
    recents.title = "Recents";
    t0 = Clock::now();
    albums->openAlbum(recents, true);
    auto grid = albums->imagePickerPhotosVC;
    const long finalSide = std::lround(MQImagePickerPhotosVC::thumbnailPixelSize(375, 3).width);
    std::vector<NSIndexPath> firstScreen;
    const bool shown = frame.until(
        [&] {
            auto cv = grid->isViewLoaded() ? grid->collectionView.lock() : nullptr;
            if (!cv || cv->visibleCells().empty()) return false;
            for (auto& c : cv->visibleCells()) {
                auto cell = std::dynamic_pointer_cast<MQImagePickerPhotoCell>(c);
                auto image = cell ? cell->image() : nullptr;
                auto path = cv->indexPathForCell(c.get());
                // One cell without a picture or a path fails the whole check, and the next step
                // tests all of them again.
                if (!image || !path) return false;
                // Final: the cell's size, or the whole picture when it is smaller than that.
                auto asset = recents.assetsFetchedResult->objectAtIndex(size_t(path->item));
                // With a final side of 372 pixels, a 4032 × 3024 asset must show at least 372,
                // while a 300 × 200 asset can never exceed 200 and is final at that.
                const long want = std::min(finalSide, std::min(asset->pixelWidth(), asset->pixelHeight()));
                // Image sizes are in points, so they are multiplied by the scale: 124 points at 3×
                // are 372 pixels. Rounding keeps a tiny fraction from making a finished thumbnail
                // look too small.
                if (std::lround(std::min(image->size().width, image->size().height) * image->scale()) < want)
                    return false;
            }
            // Recorded only on success, so after a timeout `first_screen_cells` prints 0.
            firstScreen = cv->indexPathsForVisibleItems();
            return true;
        },
        60);
    const double firstScreenMs = msSince(t0);
    print("first_screen", firstScreenMs, "ms");
    print("first_screen_cells", double(firstScreen.size()), "cells");
    if (!shown) {
        auto cv = grid->collectionView.lock();
        std::fprintf(stderr, "first screen not complete: view loaded %d, cells %zu\n", grid->isViewLoaded(),
                     cv ? cv->visibleCells().size() : 0);
        // Lists every visible cell with its picture's pixel size, to tell cells without a picture
        // from those still showing a smaller one.
        if (cv)
            for (auto& c : cv->visibleCells()) {
                auto cell = std::dynamic_pointer_cast<MQImagePickerPhotoCell>(c);
                auto image = cell ? cell->image() : nullptr;
                std::fprintf(stderr, "  %s: %s\n", cell && cell->assetIdentifier ? cell->assetIdentifier->c_str() : "?",
                             image ? (std::to_string(image->size().width * image->scale()) + " x " +
                                      std::to_string(image->size().height * image->scale()))
                                         .c_str()
                                   : "no image");
            }
        return 1;
    }

    // The peer: the same JPEG originals, decoded at the reduction that covers a cell, on N threads.
    std::vector<std::string> originals;
    for (auto& p : firstScreen) {
        auto asset = recents.assetsFetchedResult->objectAtIndex(size_t(p.item));
        auto resources = PHAssetResource::assetResourcesForAsset(asset);
        // Movies and PNGs have no counterpart in the peer's JPEG decoding and are left out, as are
        // originals with no file on disk. The scaling of the peer's time below makes up for them.
        if (resources.empty() || resources.front()->uniformTypeIdentifier() != "public.jpeg") continue;
        std::string rel = resources.front()->record().relativePath;
        auto path = folder / "library" / rel;
        if (!fs::exists(path)) continue;
        originals.push_back(path.string());
    }
    t0 = Clock::now();
    {
        std::atomic<size_t> next{0};
        std::vector<std::thread> workers;
        for (int k = 0; k < threads; ++k)
            workers.emplace_back([&] {
                // The atomic counter gives each index to exactly one worker, so a thread that
                // finishes early takes the next file. With more threads than files, the extra ones
                // end at once.
                for (size_t i; (i = next++) < originals.size();) decodeScaled(originals[i], int(finalSide));
            });
        for (auto& w : workers) w.join();
    }
    // Scaled from the files decoded to the cells on screen: 20 originals in 100 ms for 24 cells
    // count as 120 ms. The lower bound of 1 avoids a division by zero when no original qualifies.
    const double peerMs = msSince(t0) * double(firstScreen.size()) / double(std::max<size_t>(1, originals.size()));
    print("peer_first_screen", peerMs, "ms");
    print("peer_first_screen_jpegs", double(originals.size()), "files");
    // Above 1 the picker took longer than the bare decoding. The floor keeps the ratio finite.
    print("first_screen_vs_peer", firstScreenMs / std::max(peerMs, 1e-3), "x");

    // 3. A fling through 1,000 items at three screens a second.
    auto cv = grid->collectionView.lock();
    const double screen = cv->bounds().size.height;
    const double rowHeight = MQImagePickerPhotosVC::itemSide(375) + MQImagePickerPhotosVC::itemSpacing;
    // The height of the rows that hold 1,000 items; with 4 columns that would be 250 rows. The
    // floating-point 1000.0 keeps a partial row for other column counts.
    const double distance = 1000.0 / MQImagePickerPhotosVC::columns * rowHeight;
    const double speed = 3 * screen;  // points a second
    std::vector<double> frames, frameCpu;
    // Keyed by index path and not by cell, because a collection view reuses its cells for other
    // items. An entry lives while its item is visible without a picture; its duration then moves
    // to `empties`.
    std::map<NSIndexPath, Clock::time_point> emptySince;
    std::vector<double> empties;
    const double startY = cv->contentOffset().y;
    const auto flingStart = Clock::now();
    auto nextFrame = flingStart;
    for (;;) {
        const double elapsed = std::chrono::duration<double>(Clock::now() - flingStart).count();
        // The position follows elapsed time, not the frame count, so a slow frame makes the next
        // jump larger, as in a real scroll: at 2,100 points a second, 50 ms move it by 105 points.
        // The minimum makes the last frame land exactly on the end.
        const double y = startY + std::min(distance, elapsed * speed);
        const auto t = Clock::now();
        const double cpu = bench::threadCpuMs();
        cv->setContentOffset(CGPointMake(cv->contentOffset().x, y));
        frame.step();
        frames.push_back(msSince(t));  // the offset change, the main queue's work, layout and drawing
        frameCpu.push_back(bench::threadCpuMs() - cpu);
        std::map<NSIndexPath, bool> visible;
        for (auto& c : cv->visibleCells()) {
            auto cell = std::dynamic_pointer_cast<MQImagePickerPhotoCell>(c);
            auto path = cv->indexPathForCell(c.get());
            if (!cell || !path) continue;
            visible[*path] = true;
            const bool empty = !cell->image();
            auto it = emptySince.find(*path);
            // The clock starts when an item is first seen empty after a step, so a picture that
            // arrives within that first step adds nothing to `empties`.
            if (empty && it == emptySince.end()) emptySince[*path] = Clock::now();
            if (!empty && it != emptySince.end()) {
                empties.push_back(msSince(it->second));
                emptySince.erase(it);
            }
        }
        for (auto it = emptySince.begin(); it != emptySince.end();)
            if (!visible.count(it->first)) {
                // An item that scrolled away while still empty counts with the time until it was
                // found gone.
                empties.push_back(msSince(it->second));
                it = emptySince.erase(it);
            } else {
                ++it;
            }
        // Tested after the frame was measured, so the end position is included and `frames` holds
        // at least one value, which the percentile and back() below rely on.
        if (y >= startY + distance) break;
        // Deadlines lie on a fixed 60 Hz grid and do not shift with a late frame. After a 40 ms
        // frame the next deadlines are already past, so the following frames run without a wait
        // until the loop has caught up.
        nextFrame += std::chrono::microseconds(16667);
        std::this_thread::sleep_until(nextFrame);
    }
    // Items still empty when the fling ends are counted up to now, so they are not lost from the
    // figures.
    for (auto& [path, since] : emptySince) empties.push_back(msSince(since));
    std::sort(frames.begin(), frames.end());
    // Nearest rank on the sorted times: of 150 frames, 0.95 × 150 = 142.5 rounds up to 143, which
    // is index 142. A single frame gives index 0.
    const double p95 = frames[std::min(frames.size() - 1, size_t(std::ceil(0.95 * double(frames.size()))) - 1)];
    print("fling_frames", double(frames.size()), "frames");
    print("fling_frame_p95", p95, "ms");
    print("fling_frame_max", frames.back(), "ms");
    // Sorted apart from `frames`, so the two 95th percentiles may come from different frames.
    std::sort(frameCpu.begin(), frameCpu.end());
    print("fling_frame_cpu_p95",
          frameCpu[std::min(frameCpu.size() - 1, size_t(std::ceil(0.95 * double(frameCpu.size()))) - 1)], "ms");
    print("fling_frames_over_16_7",
          double(std::count_if(frames.begin(), frames.end(), [](double f) { return f > 16.7; })), "frames");
    print("fling_cells_empty_over_100ms",
          double(std::count_if(empties.begin(), empties.end(), [](double e) { return e > 100; })), "cells");
    print("fling_cells_empty_over_250ms",
          double(std::count_if(empties.begin(), empties.end(), [](double e) { return e > 250; })), "cells");
    print("fling_cell_empty_max", empties.empty() ? 0.0 : *std::max_element(empties.begin(), empties.end()), "ms");

    picker.reset();
    std::error_code ec;
    // Only the temporary data and settings go; the library folder stays for the next run. With the
    // error code, a failed removal does not change the exit status.
    fs::remove_all(scratch, ec);
    return 0;
}
