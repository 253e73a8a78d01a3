#pragma once
// Fixtures of the export tests: a private data folder (so the temporary folder
// and Documents are the test's own), a frame source for the movie writer, a
// sound file maker and a wait for completions.

#include "app/pipeline/MQMPEGVideoExporter.h"
#include "WembleTestSound.h"
#include "WembleTestWait.h"

#include <AVFoundation/AVAssetWriter.h>
#include <AVFoundation/AVMediaFormat.h>
#include <CoreMedia/CMFormatDescription.h>
#include <CoreMedia/CMSampleBuffer.h>
#include <CoreVideo/CVPixelBuffer.h>
#include <Dispatch/Dispatch.h>
#include <Foundation/NSFileManager.h>
#include <UIKit/UIImage.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace exporttest {

namespace fs = std::filesystem;

/// A data folder of the test's own, with its "tmp" and "Documents" folders;
/// or, when not `usable`, one whose folders cannot exist (a file stands where
/// the data folder's parent should be).
struct DataFolder {
    fs::path root;
    explicit DataFolder(bool usable = true) {
        char tmpl[] = "/tmp/wemble-export-XXXXXX";
        root = mkdtemp(tmpl);
        if (usable) {
            fs::create_directories(root / "tmp");
            fs::create_directories(root / "Documents");
            WembleSetDataDirectory(root.string());
        } else {
            { std::ofstream(root / "blocked") << "a file"; }
            WembleSetDataDirectory((root / "blocked" / "data").string());
        }
    }
    ~DataFolder() {
        WembleSetDataDirectory("");
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    fs::path tmp() const { return root / "tmp"; }
    std::vector<std::string> filesIn(const fs::path& folder) const {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(folder, ec)) names.push_back(e.path().filename().string());
        return names;
    }
};

/// BGRA picture of frame `index`: a gradient with a bright square whose place
/// follows the index, and the index in the blue of the top-left corner block.
inline void drawFrame(uint8_t* base, size_t stride, int w, int h, uint64_t index) {
    const int sq = h / 3, sx = int(index * 9) % std::max(1, w - sq), sy = int(index * 5) % std::max(1, h - sq);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = base + size_t(y) * stride + size_t(x) * 4;
            const bool in = x >= sx && x < sx + sq && y >= sy && y < sy + sq;
            const bool corner = x < 16 && y < 16;
            p[0] = corner ? uint8_t(index * 8 % 256) : in ? 40 : uint8_t(x * 255 / w);
            p[1] = corner ? 128 : in ? 200 : uint8_t(y * 255 / h);
            p[2] = corner ? 128 : in ? 250 : 90;
            p[3] = 255;
        }
}

/// Frame `index` (drawFrame) as an opaque image.
inline std::shared_ptr<UIImage> picture(int w, int h, uint64_t index) {
    std::vector<uint8_t> bgra(size_t(w) * h * 4);
    drawFrame(bgra.data(), size_t(w) * 4, w, h, index);
    return UIImage::imageWithCGImage(CGImageCreate(
        size_t(w), size_t(h), 8, 32, size_t(w) * 4, CGColorSpaceCreateDeviceRGB(),
        kCGImageAlphaNoneSkipFirst | kCGBitmapByteOrder32Little,
        CGDataProviderCreateWithCFData(NSData(bgra.begin(), bgra.end())), nullptr, false, kCGRenderingIntentDefault));
}

class FrameSource : public MQMPEGVideoExporterDataSource {
public:
    FrameSource(int w, int h) : width(w), height(h) {}
    CGSize sizeForFrameIndex(uint64_t, double) override { return CGSizeMake(width, height); }
    void getFrameIndex(uint64_t index, uint64_t total, double, bool, bool status,
                       const CVPixelBufferRef& buffer) override {
        CVPixelBufferLockBaseAddress(buffer, 0);
        drawFrame(static_cast<uint8_t*>(CVPixelBufferGetBaseAddress(buffer)), CVPixelBufferGetBytesPerRow(buffer),
                  int(CVPixelBufferGetWidth(buffer)), int(CVPixelBufferGetHeight(buffer)), index);
        CVPixelBufferUnlockBaseAddress(buffer, 0);
        std::lock_guard lock(mutex);
        indices.push_back(index);
        totals.push_back(total);
        statusUpdates = statusUpdates && status;
    }
    bool hasCancelledForExporter(const MQMPEGVideoExporter&) override {
        std::lock_guard lock(mutex);
        return cancelAfter >= 0 && int(indices.size()) >= cancelAfter;
    }
    int width, height;
    int cancelAfter = -1;  // cancel once this many frames were given
    std::mutex mutex;
    std::vector<uint64_t> indices, totals;
    bool statusUpdates = true;
};

/// A completion that a test waits for (a wall-time guard, not a timing).
struct Outcome {
    std::mutex mutex;
    std::condition_variable cv;
    bool called = false;
    int calls = 0;
    NSURL url;
    bool success = false;
    MQMPEGVideoExporter::Completion completion() {
        return [this](const NSURL& u, bool ok) {
            std::lock_guard lock(mutex);
            ++calls;
            called = true;
            url = u;
            success = ok;
            cv.notify_all();
        };
    }
    bool wait() {
        std::unique_lock lock(mutex);
        return cv.wait_for(lock, std::chrono::duration<double>(wembletest::kWaitSeconds), [this] { return called; });
    }
};

using wembletest::writeSound;

inline float tone(double t) { return float(0.5 * std::sin(2 * M_PI * 440 * t)); }

}  // namespace exporttest
