// The animated GIF writer, read back with giflib: loop count, delays, the
// maximum side, skipped elements, size retries and failures.

#include "ExportReadBack.h"
#include "ExportTestSupport.h"
#include "MarlquinCommonUI/media/MQGIFUtilities.h"

#include <UIKit/UIImage.h>

#include <gtest/gtest.h>

#include <fstream>

using namespace exporttest;

// A 1200 × 800 image is scaled to 640 on its longer side, 600 × 400 image data
// is added unchanged, anything else adds no frame; delays are 1/15 s (in hundredths that add up); loop YES
// writes loop count 0 (for ever), NO writes 1.
TEST(GifWriter, FramesDelaysLoopAndMaximumSide) {
    DataFolder folder;
    for (bool loop : {true, false}) {
        SCOPED_TRACE(loop);
        const std::string path = (folder.tmp() / (loop ? "loop.gif" : "once.gif")).string();
        std::vector<MQGIFUtilities::Frame> frames{picture(1200, 800, 1),
                                                  UIImageJPEGRepresentation(picture(600, 400, 2), 1.0),
                                                  std::monostate{}, std::shared_ptr<UIImage>()};
        ASSERT_TRUE(MQGIFUtilities::makeAnimatedGif(frames, NSURL::fileURLWithPath(path), 640,
                                                    std::numeric_limits<double>::max(), 15, loop));
        auto gif = readback::readGif(path);
        ASSERT_TRUE(gif.ok);
        ASSERT_EQ(gif.frameSizes.size(), 2u);
        EXPECT_EQ(std::make_pair(gif.width, gif.height), std::make_pair(640, 426)) << "the largest frame";
        // 1/15 s in hundredths, rounded where each frame ends: 7 then 6, two fifteenths of a second in all.
        EXPECT_EQ(gif.delays, (std::vector<int>{7, 6}));
        EXPECT_EQ(gif.loopCount, loop ? 0 : 1);
        if (loop) {
            EXPECT_TRUE(readback::writePNG(gif.firstFrameBGRA, gif.width, gif.height,
                                           readback::pictureFolder() + "/gif-frame-0.png"));
        }
    }
    // A frame within the maximum side keeps its size.
    const std::string path = (folder.tmp() / "small.gif").string();
    ASSERT_TRUE(MQGIFUtilities::makeAnimatedGif({UIImageJPEGRepresentation(picture(600, 400, 2), 1.0)},
                                                NSURL::fileURLWithPath(path), 640, std::numeric_limits<double>::max(),
                                                15, true));
    auto gif = readback::readGif(path);
    EXPECT_EQ(std::make_pair(gif.width, gif.height), std::make_pair(600, 400));
}

// The shorter forms take the first image's longer side; an existing file at the
// path is replaced.
TEST(GifWriter, ShorterFormsKeepTheFirstImagesSide) {
    DataFolder folder;
    const std::string path = (folder.tmp() / "short.gif").string();
    { std::ofstream(path) << "old"; }
    std::vector<MQGIFUtilities::Frame> frames{picture(300, 200, 1), picture(900, 600, 2)};
    ASSERT_TRUE(MQGIFUtilities::makeAnimatedGif(frames, NSURL::fileURLWithPath(path), 10.0, true));
    auto gif = readback::readGif(path);
    ASSERT_TRUE(gif.ok);
    ASSERT_EQ(gif.frameSizes.size(), 2u);
    EXPECT_EQ(std::make_pair(gif.width, gif.height), std::make_pair(300, 200)) << "the second frame scaled to 300";
    EXPECT_EQ(gif.delays[0], 10);
}

// A size limit is met by writing again with smaller frames (each retry at most
// 0.9 of the side); a limit no frame size can meet ends with false and no file.
TEST(GifWriter, SizeLimitRetriesAreBounded) {
    DataFolder folder;
    std::vector<MQGIFUtilities::Frame> frames;
    for (int i = 0; i < 4; ++i) frames.push_back(picture(480, 320, uint64_t(i)));
    const std::string full = (folder.tmp() / "full.gif").string();
    ASSERT_TRUE(MQGIFUtilities::makeAnimatedGif(frames, NSURL::fileURLWithPath(full), 480,
                                                std::numeric_limits<double>::max(), 15, true));
    const double kB = double(fs::file_size(full) / 1024);
    ASSERT_GT(kB, 20);

    const std::string limited = (folder.tmp() / "limited.gif").string();
    const double limit = std::floor(kB * 0.7);
    ASSERT_TRUE(MQGIFUtilities::makeAnimatedGif(frames, NSURL::fileURLWithPath(limited),
                                                std::numeric_limits<double>::max(), limit, 15, true));
    EXPECT_LE(double(fs::file_size(limited) / 1024), limit);
    auto gif = readback::readGif(limited);
    ASSERT_TRUE(gif.ok);
    EXPECT_EQ(gif.frameSizes.size(), 4u);
    EXPECT_LE(gif.width, int(480 * 0.9)) << "smaller frames, from the side actually written";

    const std::string impossible = (folder.tmp() / "impossible.gif").string();
    EXPECT_FALSE(MQGIFUtilities::makeAnimatedGif(frames, NSURL::fileURLWithPath(impossible), 480, 0, 15, true));
    EXPECT_FALSE(fs::exists(impossible));
}

// Nothing to write, or a folder that does not exist: false, and no file.
TEST(GifWriter, FailuresAreReported) {
    DataFolder folder;
    const std::string missing = (folder.root / "no" / "such" / "a.gif").string();
    EXPECT_FALSE(MQGIFUtilities::makeAnimatedGif({picture(64, 48, 1)}, NSURL::fileURLWithPath(missing), 15.0, true));
    EXPECT_FALSE(fs::exists(folder.root / "no"));
    const std::string empty = (folder.tmp() / "empty.gif").string();
    EXPECT_FALSE(MQGIFUtilities::makeAnimatedGif({std::monostate{}}, NSURL::fileURLWithPath(empty), 15.0, true));
    EXPECT_FALSE(fs::exists(empty));
}
