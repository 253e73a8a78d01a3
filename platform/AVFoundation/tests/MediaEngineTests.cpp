#include "MediaEngine.h"
#include "TestMedia.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

using namespace avmedia;
namespace fs = std::filesystem;

TEST(MediaEngine, WritesAndReadsBackVideoAudioMetadataAndTimedTrack) {
    TempDir dir;
    const std::string path = dir.file("clip.mov");
    std::string error;
    auto mux = Muxer::create(path, "mov", &error);
    ASSERT_TRUE(mux) << error;
    mux->setMetadata("com.apple.quicktime.make", "Wemble");
    VideoSettings vs;
    vs.width = 160, vs.height = 120, vs.bitRate = 2000000, vs.keyFrameInterval = 1, vs.profile = "high";
    vs.timeScale = 30;
    int v = mux->addVideoEncoder(vs, &error);
    ASSERT_GE(v, 0) << error;
    int a = mux->addAudioEncoder(AudioSettings{44100, 2, 128000}, &error);
    ASSERT_GE(a, 0) << error;
    int m = mux->addMetadataTrack({"mdta/com.apple.quicktime.still-image-time#com.apple.metadata.datatype.int8"}, 600);
    ASSERT_GE(m, 0);
    ASSERT_TRUE(mux->begin(&error)) << error;
    ASSERT_TRUE(mux->writeMetadataSample(m, {0, 0, 0, 9, 0, 0, 0, 1, 0}, {0, 600}, {50, 600}, &error)) << error;
    for (int i = 0; i < 30; ++i) {
        auto px = drawTestFrame(160, 120, i);
        ASSERT_TRUE(mux->writeVideo(v, px.data(), 160 * 4, {i, 30}, &error)) << error;
    }
    auto tone = sineTone(44100, 2, 1.0, 440);
    ASSERT_TRUE(mux->writeAudio(a, tone.data(), tone.size() / 2, &error)) << error;
    ASSERT_TRUE(mux->finish(&error)) << error;
    ASSERT_TRUE(fs::exists(path));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 1) << "temporary left over";

    auto info = probeMedia(path, &error);
    ASSERT_TRUE(info) << error;
    const StreamInfo* video = info->firstOf(StreamKind::Video);
    const StreamInfo* audio = info->firstOf(StreamKind::Audio);
    const StreamInfo* meta = info->firstOf(StreamKind::Metadata);
    ASSERT_TRUE(video && audio && meta);
    EXPECT_EQ(video->codecName, "h264");
    EXPECT_EQ(video->frameCount, 30);
    EXPECT_NEAR(video->duration, 1.0, 1e-6);
    EXPECT_EQ(audio->codecName, "aac");
    EXPECT_NEAR(audio->duration, 1.0, 0.03);
    EXPECT_EQ(meta->codecTag, uint32_t('m' | 'e' << 8 | 'b' << 16 | 'x' << 24));
    EXPECT_EQ(info->metadataValue("com.apple.quicktime.make").value_or(""), "Wemble");

    auto dec = VideoDecoder::open(path, video->index, &error);
    ASSERT_TRUE(dec) << error;
    int n = 0;
    while (auto f = dec->next()) {
        EXPECT_NEAR(f->time, n / 30.0, 1e-6);
        EXPECT_LT(frameDifference(*f, drawTestFrame(160, 120, n)), 6.0) << n;
        ++n;
    }
    EXPECT_EQ(n, 30);
    auto f = dec->frameAt(0.51);
    ASSERT_TRUE(f);
    EXPECT_NEAR(f->time, 15 / 30.0, 1e-6);
    f = dec->frameAt(0.1);
    ASSERT_TRUE(f);
    EXPECT_NEAR(f->time, 3 / 30.0, 1e-6);
}
