// The simulated camera: a movie that repeats, one image that repeats, a list
// of images played once; reads that fail end; the images' movie is the
// reader's own temporary file.
#include "MQVideoSessionManager.h"
#include "MQVideoSimulatedCameraInputReader.h"
#include "PipelineTestSupport.h"

#include <AVFoundation/AVAsset.h>
#include <Foundation/NSFileManager.h>
#include <UIKit/UIImage.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>

namespace {

namespace fs = std::filesystem;

// Drives the simulated camera reader, alone or through a session manager, with plain grey
// pictures, so that one pixel is enough to tell which frame arrived. The pictures are written as
// movies or a PNG into a folder of the test's own, and where a reader is made by file name that
// folder first becomes the main bundle. Tests with a sink set it as the delegate before reading
// starts, and it notes the grey of each frame delivered. Results arrive while the test polls, so
// shared values are guarded by a mutex or are atomic.
std::shared_ptr<UIImage> solidImage(int w, int h, uint8_t grey) {
    std::vector<uint8_t> rgba(size_t(w * h * 4), grey);
    // The fill also wrote the grey into each pixel's fourth byte, the alpha; 255 puts it back to
    // opaque.
    for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
    return UIImage::imageWithCGImage(CGImageCreateWithRGBA(size_t(w), size_t(h), rgba, true));
}

struct Sink : MQVideoSimulatedCameraInputReaderDelegate {
    std::mutex mutex;
    std::vector<int> greys;  // the centre pixel's blue value of each frame
    void inputReaderDidCreateSampleBuffer(MQVideoSimulatedCameraInputReader*,
                                          const CMSampleBufferRef& sample) override {
        CVPixelBufferRef px = CMSampleBufferGetImageBuffer(sample);
        CVPixelBufferLockBaseAddress(px, kCVPixelBufferLock_ReadOnly);
        auto* base = static_cast<const uint8_t*>(CVPixelBufferGetBaseAddress(px));
        // The row offset uses the buffer's own bytes per row, since rows may be padded beyond
        // width * 4. For 64 x 48 this reads row 24, column 32, and the first byte of that pixel is
        // blue.
        const int v =
            base[CVPixelBufferGetHeight(px) / 2 * CVPixelBufferGetBytesPerRow(px) + CVPixelBufferGetWidth(px) / 2 * 4];
        CVPixelBufferUnlockBaseAddress(px, kCVPixelBufferLock_ReadOnly);
        std::lock_guard<std::mutex> lock(mutex);
        greys.push_back(v);
    }
    size_t count() {
        std::lock_guard<std::mutex> lock(mutex);
        return greys.size();
    }
};

class SimulatedCameraTest : public pipeline_test::CameraFixture {
protected:
    void SetUp() override {
        CameraFixture::SetUp();
        std::random_device rd;
        dir_ = fs::temp_directory_path() / ("simulated-camera-" + std::to_string(rd()));
        fs::create_directories(dir_);
    }
    void TearDown() override {
        CameraFixture::TearDown();
        // The tests point the main bundle at their own folder, so it has to be put back or later
        // tests would look for resources in a folder deleted by the next line.
        NSBundle::setMainBundle(NSBundle::bundleWithPath(WEMBLE_APP_RESOURCES_DIR));
        fs::remove_all(dir_);
    }
    static bool waitFor(const std::function<bool()>& condition) { return waitUntil(condition); }
    /// Writes a movie of `n` frames of rising grey into the test's folder.
    std::string writeMovie(const std::string& name, int n) {
        std::vector<std::shared_ptr<UIImage>> images;
        // Greys run 10, 30, 50 and so on. A byte holds them up to n = 13 (250); a fourteenth frame
        // would wrap from 270 to 14.
        for (int i = 0; i < n; ++i) images.push_back(solidImage(64, 48, uint8_t(20 * i + 10)));
        auto writer = std::make_shared<MQVideoSimulatedCameraInputReader>();
        std::atomic<int> calls{0};
        std::string written;
        writer->writeImagesAsMovie(images, (dir_ / name).string(), {64, 48}, [&](const std::string& p, NSErrorPtr e) {
            EXPECT_FALSE(e);
            written = p;
            // Counted last, after the path is stored, so that once the waiting test sees 1 it can
            // read the path.
            ++calls;
        });
        EXPECT_TRUE(waitFor([&] { return calls.load() == 1; }));
        return written;
    }
    fs::path dir_;
};

TEST_F(SimulatedCameraTest, AMovieRepeatsUntilStopped) {
    writeMovie("clip.mp4", 10);
    NSBundle::setMainBundle(NSBundle::bundleWithPath(dir_.string()));
    auto reader = MQVideoSimulatedCameraInputReader::simulatedInputReaderWithVideoName("clip.mp4");
    ASSERT_TRUE(reader);
    auto sink = std::make_shared<Sink>();
    reader->setDelegate(sink);
    reader->readInput();
    // 25 frames of a ten-frame clip reach into a third pass, which is why at least 3 passes are
    // expected below.
    ASSERT_TRUE(waitFor([&] { return sink->count() >= 25; }));
    reader->stopReading();
    ASSERT_TRUE(waitFor([&] { return !reader->isReading(); }));
    EXPECT_GE(reader->passes(), 3u);
    std::lock_guard<std::mutex> lock(sink->mutex);
    // Frame 13, for instance, is the fourth of the second pass and should be 20 * 3 + 10 = 70. The
    // tolerance of 6 leaves room for lossy coding yet stays under half the step of 20, so a
    // dropped or swapped frame shows.
    for (size_t i = 0; i < 20; ++i) EXPECT_NEAR(sink->greys[i], 20 * int(i % 10) + 10, 6) << i;
    EXPECT_EQ(MQVideoSimulatedCameraInputReader::simulatedInputReaderWithVideoName("missing.mp4"), nullptr);
}

TEST_F(SimulatedCameraTest, ImagesPlayOnceOneASecondAndStartWhenTheirMovieIsWritten) {
    auto manager = std::make_shared<MQVideoSessionManager>();
    std::mutex m;
    std::vector<int> tags;
    manager->setPipelineMode(MQVideoSessionManager::kPipelineModeCoreImage);
    manager->setMaxVideoSize({64, 48});
    manager->setCiProcessBlock([&](const CIImageRef& image) {
        std::lock_guard<std::mutex> lock(m);
        tags.push_back(int(image->extent().size.width));
    });
    std::vector<std::shared_ptr<UIImage>> images = {solidImage(64, 48, 30), solidImage(64, 48, 120),
                                                    solidImage(64, 48, 220)};
    manager->setSimulatedCaptureMode(3, {}, images);
    auto reader = manager->simulatedInputReader();
    ASSERT_TRUE(reader);
    EXPECT_TRUE(manager->processFrames());
    EXPECT_TRUE(manager->startCaptureSession());  // asks before the movie is written
    // Not reading is also true of a reader that has yet to begin, so the finished pass has to be
    // checked as well.
    ASSERT_TRUE(waitFor([&] { return reader->passes() == 1 && !reader->isReading(); }));
    EXPECT_EQ(reader->framesDelivered(), 3u);
    auto asset = reader->videoAsset();
    ASSERT_TRUE(asset);
    // Three images at one second each.
    EXPECT_NEAR(CMTimeGetSeconds(asset->duration()), 3.0, 0.05);
    {
        std::lock_guard<std::mutex> lock(m);
        EXPECT_EQ(tags, (std::vector<int>{64, 64, 64}));
    }
    // The movie was the reader's own temporary file, gone with the reader; nothing in Documents.
    EXPECT_FALSE(fs::exists(NSDocumentsDirectory() + "/movie.mp4"));
    manager->setSimulatedCaptureMode(0, {});
    EXPECT_FALSE(manager->simulatedInputReader());
    // This pointer still holds the reader after the manager has let go of it.
    reader.reset();
}

TEST_F(SimulatedCameraTest, OneImageRepeats) {
    fs::create_directories(dir_ / "pics");
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the reader looks for it.
    std::ofstream(dir_ / "pics/grey.png", std::ios::binary) << [&] {
        auto d = UIImagePNGRepresentation(solidImage(64, 48, 150));
        return std::string(d.begin(), d.end());
    }();
    NSBundle::setMainBundle(NSBundle::bundleWithPath(dir_.string()));
    auto reader = MQVideoSimulatedCameraInputReader::simulatedInputReaderWithSingleImageNamed("pics/grey");
    auto sink = std::make_shared<Sink>();
    reader->setDelegate(sink);
    reader->readInput();
    ASSERT_TRUE(waitFor([&] { return sink->count() >= 4; }));
    reader->stopReading();
    ASSERT_TRUE(waitFor([&] { return !reader->isReading(); }));
    // One image makes a pass of one frame, so four frames mean four passes.
    EXPECT_GE(reader->passes(), 4u);
    EXPECT_NEAR(sink->greys[0], 150, 6);
}

TEST_F(SimulatedCameraTest, AMovieThatCannotBeReadEndsTheReading) {
    std::ofstream(dir_ / "broken.mp4") << "not a movie at all";
    NSBundle::setMainBundle(NSBundle::bundleWithPath(dir_.string()));
    auto reader = MQVideoSimulatedCameraInputReader::simulatedInputReaderWithVideoName("broken.mp4");
    // A file that exists is enough to get a reader; bad content shows only once reading starts.
    ASSERT_TRUE(reader);
    auto sink = std::make_shared<Sink>();
    reader->setDelegate(sink);
    reader->readInput();
    ASSERT_TRUE(waitFor([&] { return !reader->isReading(); }));
    // A failed read must not be repeated the way a good movie is.
    EXPECT_LE(reader->passes(), 1u);
    EXPECT_EQ(sink->count(), 0u);
}

TEST_F(SimulatedCameraTest, AWriterThatCannotBeMadeCompletesOnce) {
    auto reader = std::make_shared<MQVideoSimulatedCameraInputReader>();
    std::atomic<int> calls{0};
    NSErrorPtr error;
    reader->writeImagesAsMovie({solidImage(16, 16, 1)}, "/no/such/folder/x.mov-not", {16, 16},
                               [&](const std::string& path, NSErrorPtr e) {
                                   EXPECT_TRUE(path.empty());
                                   error = e;
                                   ++calls;
                               });
    // Waits for a second call that should not come, so running out the 0.3 seconds is the expected
    // result. Waiting for the first call would return too early to notice a repeat.
    waitUntil([&] { return calls.load() > 1; }, 0.3);
    EXPECT_EQ(calls.load(), 1);
    EXPECT_TRUE(error);
}

}  // namespace
