#include "MediaEngine.h"
#include "MovieBoxes.h"
#include "TestMedia.h"
#include "TestMovies.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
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

TEST(MediaEngine, MovieBoxRewrittenInPlaceKeepsEveryPicture) {
    // The same pictures written with the movie box behind the media data and moved in
    // front of it (the media data shifted within the file): both carry the metadata
    // track's keys and decode to the same pictures, the sound and key intact.
    TempDir dir;
    const int w = 96, h = 64, frames = 12;
    std::vector<std::vector<uint8_t>> decoded[2];
    for (int fastStart = 0; fastStart < 2; ++fastStart) {
        const std::string path = dir.file(fastStart ? "front.mov" : "back.mov");
        std::string error;
        auto mux = Muxer::create(path, "mov", &error);
        ASSERT_TRUE(mux) << error;
        mux->setFastStart(fastStart);
        VideoSettings vs;
        vs.width = w, vs.height = h, vs.bitRate = 4000000, vs.keyFrameInterval = 1, vs.timeScale = 15;
        const int v = mux->addVideoEncoder(vs, &error);
        const int a = mux->addAudioEncoder(AudioSettings{44100, 2, 128000}, &error);
        const int m = mux->addMetadataTrack({"mdta/com.apple.quicktime.still-image-time"}, 600);
        ASSERT_TRUE(v >= 0 && a >= 0 && m >= 0) << error;
        ASSERT_TRUE(mux->begin(&error)) << error;
        ASSERT_TRUE(mux->writeMetadataSample(m, {0, 0, 0, 9, 0, 0, 0, 1, 0}, {0, 600}, {50, 600}, &error));
        for (int i = 0; i < frames; ++i) {
            auto px = drawTestFrame(w, h, i);
            ASSERT_TRUE(mux->writeVideo(v, px.data(), size_t(w) * 4, {i, 15}, &error)) << error;
        }
        auto tone = sineTone(44100, 2, 0.8, 440);
        ASSERT_TRUE(mux->writeAudio(a, tone.data(), tone.size() / 2, &error)) << error;
        ASSERT_TRUE(mux->finish(&error)) << error;

        const auto boxes = topLevelBoxes(path);
        const auto moov = std::find(boxes.begin(), boxes.end(), "moov");
        const auto mdat = std::find(boxes.begin(), boxes.end(), "mdat");
        ASSERT_TRUE(moov != boxes.end() && mdat != boxes.end());
        EXPECT_EQ(moov < mdat, bool(fastStart));
        auto keys = readMetadataTrackKeys(path);
        ASSERT_EQ(keys.size(), 1u);
        EXPECT_EQ(keys[0].second, std::vector<std::string>{"mdta/com.apple.quicktime.still-image-time"});
        auto info = probeMedia(path, &error);
        ASSERT_TRUE(info) << error;
        ASSERT_TRUE(info->firstOf(StreamKind::Audio));
        EXPECT_NEAR(info->firstOf(StreamKind::Audio)->duration, 0.8, 0.05);
        auto dec = VideoDecoder::open(path, info->firstOf(StreamKind::Video)->index, &error);
        ASSERT_TRUE(dec) << error;
        while (auto f = dec->next()) decoded[fastStart].push_back(f->pixels);
    }
    ASSERT_EQ(decoded[0].size(), size_t(frames));
    EXPECT_EQ(decoded[0], decoded[1]);
}

TEST(MediaEngine, DecodedPicturesOfAnyWidthAreWholeToTheLastColumn) {
    // Widths that are no multiple of the colour converter's blocks: every pixel of every
    // row arrives, the last columns too.
    TempDir dir;
    for (int w : {42, 46, 64, 90}) {
        SCOPED_TRACE("width " + std::to_string(w));
        const int h = 24;
        const std::string path = dir.file("flat-" + std::to_string(w) + ".mov");
        std::string error;
        auto mux = Muxer::create(path, "mov", &error);
        ASSERT_TRUE(mux) << error;
        VideoSettings vs;
        vs.width = w, vs.height = h, vs.bitRate = 2000000, vs.keyFrameInterval = 1, vs.timeScale = 15;
        const int v = mux->addVideoEncoder(vs, &error);
        ASSERT_GE(v, 0) << error;
        ASSERT_TRUE(mux->begin(&error)) << error;
        std::vector<uint8_t> flat(size_t(w) * h * 4);
        for (size_t i = 0; i < flat.size(); i += 4)
            flat[i] = 60, flat[i + 1] = 150, flat[i + 2] = 210, flat[i + 3] = 255;
        ASSERT_TRUE(mux->writeVideo(v, flat.data(), size_t(w) * 4, {0, 15}, &error)) << error;
        ASSERT_TRUE(mux->finish(&error)) << error;
        auto dec = VideoDecoder::open(path, 0, &error);
        ASSERT_TRUE(dec) << error;
        auto f = dec->next();
        ASSERT_TRUE(f);
        ASSERT_EQ(f->pixels.size(), flat.size());
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 4; ++c)
                    ASSERT_NEAR(f->pixels[(size_t(y) * w + x) * 4 + c], flat[c], 6)
                        << x << "," << y << " channel " << c;
    }
}

TEST(MediaEngine, PicturesTakenFromTheDecoderAreThoseItWouldCopy) {
    // Taking pictures (no copies, the taker's old bytes reused) gives what frameAt gives, at
    // every time, a picture asked for again after it was taken included.
    TempDir dir;
    const std::string path = dir.file("clip.mov");
    TestMovie recipe;
    recipe.width = 96, recipe.height = 64, recipe.frames = 12;
    ASSERT_EQ(writeTestMovie(path, recipe).status, AVAssetWriterStatusCompleted);
    auto copying = VideoDecoder::open(path, -1), taking = VideoDecoder::open(path, -1);
    ASSERT_TRUE(copying && taking);
    BGRAFrame picture;
    for (double t : {0.0, 1 / 30.0, 2 / 30.0, 2.5 / 30.0, 5 / 30.0, 5 / 30.0, 11 / 30.0, 11 / 30.0, 3 / 30.0, 0.0}) {
        SCOPED_TRACE(t * 30);
        auto expected = copying->frameAt(t);
        ASSERT_TRUE(expected);
        ASSERT_TRUE(taking->takePictureAt(t, picture));
        EXPECT_EQ(picture.time, expected->time);
        EXPECT_EQ(picture.width, expected->width);
        EXPECT_TRUE(picture.pixels == expected->pixels);
    }
}

TEST(MediaEngine, ADecoderFollowingNewerTimesLandsExactlyOnTheNewest) {
    // Newer times come in while a picture decodes: ahead in the same run of frames (decoding
    // goes on), past a key frame or behind (a seek), several in turn, or none. The picture is
    // always the newest time's own, and says so.
    TempDir dir;
    const std::string path = dir.file("clip.mov");
    TestMovie recipe;
    recipe.width = 96, recipe.height = 64, recipe.frames = 40, recipe.keyFrameInterval = 10;
    ASSERT_EQ(writeTestMovie(path, recipe).status, AVAssetWriterStatusCompleted);
    auto reference = VideoDecoder::open(path, -1);
    ASSERT_TRUE(reference);
    struct Case {
        const char* name;
        int start;
        std::vector<double> newer;  // frame numbers, one per frame decoded (the last stays); NaN: none
        int landed;
    };
    const double none = std::nan("");
    const Case cases[] = {
        {"ahead", 2, {6}, 6},
        {"past key frames", 3, {25}, 25},
        {"behind", 14, {11}, 11},
        {"far behind", 14, {3}, 3},
        {"several in turn", 5, {8, 9, 23, 24}, 24},
        {"nothing newer", 7, {none}, 7},
        {"between two frames", 4, {16.5}, 16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto decoder = VideoDecoder::open(path, -1);
        ASSERT_TRUE(decoder);
        size_t asked = 0;
        auto newest = [&] {
            const double n = c.newer[std::min(asked, c.newer.size() - 1)];
            ++asked;
            return std::isnan(n) ? n : n / 30.0;
        };
        double settled = -1;
        const BGRAFrame* picture = decoder->pictureAt(c.start / 30.0, newest, &settled);
        ASSERT_TRUE(picture);
        auto expected = reference->frameAt(c.landed / 30.0);
        ASSERT_TRUE(expected);
        EXPECT_NEAR(picture->time * 30, c.landed, 1e-4);
        EXPECT_TRUE(picture->pixels == expected->pixels);
        EXPECT_LT(frameDifference(*picture, drawTestFrame(96, 64, c.landed)), 8.0);
        const double lastAsked = c.newer.back();
        EXPECT_NEAR(settled * 30, std::isnan(lastAsked) ? c.start : lastAsked, 1e-4) << asked;
    }
}

namespace {

// 30 fps frames of a small square moving over grey (no scene cut, so key frames come only at the
// interval); the numbers of the key frames written.
std::vector<int> writeMovingSquareClip(const std::string& path, int frames, int keyFrameInterval) {
    std::string error;
    {
        auto mux = Muxer::create(path, "mov", &error);
        if (!mux) return {};
        VideoSettings vs;
        vs.width = 96, vs.height = 64, vs.keyFrameInterval = keyFrameInterval, vs.timeScale = 30;
        const int v = mux->addVideoEncoder(vs, &error);
        if (v < 0 || !mux->begin(&error)) return {};
        for (int i = 0; i < frames; ++i) {
            std::vector<uint8_t> px(96 * 64 * 4, 128);
            for (int y = 20; y < 28; ++y)
                for (int x = i % 80; x < i % 80 + 8 && x < 96; ++x) std::fill_n(&px[(size_t(y) * 96 + x) * 4], 3, 250);
            if (!mux->writeVideo(v, px.data(), 96 * 4, {i, 30}, &error)) return {};
        }
        if (!mux->finish(&error)) return {};
    }
    auto packets = PacketReader::open(path, 0, &error);
    if (!packets) return {};
    std::vector<int> keys;
    int n = 0;
    while (AVPacket* p = packets->next()) {
        if (packets->isKey(p)) keys.push_back(n);
        ++n;
    }
    return keys;
}

}  // namespace

TEST(MediaEngine, ANewerTimeCostsASeekOnlyEarlyInAPicturesDecoding) {
    // One key frame every 60 frames (a small square moving over grey makes no scene cut): a
    // picture 40 frames past the key frame takes 41 frames to decode. A newer time in the next
    // run of frames is followed by a seek early on, but after the first 30 frames the picture
    // asked for comes out first unless the newer one would come out no later. A newer time
    // reached by decoding on waits for the picture asked for: following it would put every
    // picture off while a scrub keeps moving ahead faster than frames decode.
    TempDir dir;
    const std::string path = dir.file("long-gop.mov");
    ASSERT_EQ(writeMovingSquareClip(path, 80, 60), (std::vector<int>{0, 60}))
        << "the premise: key frames at 0 and 60 only";
    struct Case {
        const char* name;
        int askedAtFrame;  // the newer time comes with this frame decoded (counted from 1)
        int newer;
        int landed;
    };
    const Case cases[] = {
        {"a seek early on", 20, 70, 70},
        {"no seek late", 35, 70, 40},
        {"a seek late that gives its picture sooner", 35, 61, 61},
        {"on from here early", 5, 45, 40},
        {"on from here late", 35, 45, 40},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto decoder = VideoDecoder::open(path, -1);
        ASSERT_TRUE(decoder);
        int asked = 0;
        auto newest = [&] { return ++asked >= c.askedAtFrame ? c.newer / 30.0 : std::nan(""); };
        double settled = -1;
        const BGRAFrame* picture = decoder->pictureAt(40 / 30.0, newest, &settled);
        ASSERT_TRUE(picture);
        EXPECT_NEAR(picture->time * 30, c.landed, 1e-4);
        EXPECT_NEAR(settled * 30, c.landed, 1e-4);
        // The newer time is then a picture of its own.
        picture = decoder->pictureAt(c.newer / 30.0);
        ASSERT_TRUE(picture);
        EXPECT_NEAR(picture->time * 30, c.newer, 1e-4);
    }
}

TEST(MediaEngine, AReaderThatJumpsGetsEachPictureForItsOwnPackets) {
    // A scrub seeks at almost every move: its decoder hands out the picture asked for as soon as
    // the packets up to it are decoded, with none read ahead for other threads to work on (which
    // held each seek's picture back by a packet per thread). Counted in packets, not timed.
    TempDir dir;
    const std::string path = dir.file("clip.mov");
    ASSERT_EQ(writeMovingSquareClip(path, 40, 10), (std::vector<int>{0, 10, 20, 30}));
    auto decoder = VideoDecoder::open(path, -1, nullptr, 2, true), reference = VideoDecoder::open(path, -1);
    ASSERT_TRUE(decoder && reference);
    struct Step {
        int asked;
        int packets;  // decoded for it: from the key frame before it, or on from the last picture
    };
    const Step steps[] = {{20, 1}, {23, 3}, {24, 1}, {31, 2}, {12, 3}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.asked);
        const int before = decoder->packetsDecoded();
        const BGRAFrame* picture = decoder->pictureAt(step.asked / 30.0);
        ASSERT_TRUE(picture);
        EXPECT_NEAR(picture->time * 30, step.asked, 1e-4);
        EXPECT_EQ(decoder->packetsDecoded() - before, step.packets);
        auto expected = reference->frameAt(step.asked / 30.0);
        ASSERT_TRUE(expected);
        EXPECT_TRUE(picture->pixels == expected->pixels);
    }
}

namespace {

/// 30 fps frames drawn by drawTestFrame, coded with two B-frames between the others and a key
/// frame every `keyFrameInterval`: each key frame's packet is decoded before its picture's time,
/// as in most movies from cameras and other programs. False when the encoder is missing.
bool writeReorderedClip(const std::string& path, int frames, int keyFrameInterval) {
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    AVFormatContext* format = nullptr;
    if (!codec || avformat_alloc_output_context2(&format, nullptr, "mov", path.c_str()) < 0) return false;
    AVCodecContext* c = avcodec_alloc_context3(codec);
    const int w = 96, h = 64;
    c->width = w, c->height = h, c->pix_fmt = AV_PIX_FMT_YUV420P;
    c->time_base = {1, 30}, c->framerate = {30, 1};
    c->gop_size = keyFrameInterval, c->max_b_frames = 2;
    c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    av_opt_set(c->priv_data, "x264-params", "scenecut=0:b-adapt=0", 0);
    AVStream* st = avformat_new_stream(format, nullptr);
    bool ok = st && avcodec_open2(c, codec, nullptr) >= 0 && avcodec_parameters_from_context(st->codecpar, c) >= 0;
    if (ok) st->time_base = c->time_base;
    ok =
        ok && avio_open(&format->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0 && avformat_write_header(format, nullptr) >= 0;
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    SwsContext* sws =
        sws_getContext(w, h, AV_PIX_FMT_BGRA, w, h, AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
    frame->format = AV_PIX_FMT_YUV420P, frame->width = w, frame->height = h;
    ok = ok && sws && av_frame_get_buffer(frame, 0) >= 0;
    auto drain = [&] {
        while (avcodec_receive_packet(c, packet) == 0) {
            packet->duration = 1;  // the last picture lasts a frame too
            av_packet_rescale_ts(packet, c->time_base, st->time_base);
            packet->stream_index = st->index;
            ok = ok && av_interleaved_write_frame(format, packet) >= 0;
        }
    };
    for (int i = 0; ok && i <= frames; ++i) {
        if (i == frames) {
            avcodec_send_frame(c, nullptr);
        } else {
            const auto px = drawTestFrame(w, h, i);
            const uint8_t* planes[1] = {px.data()};
            const int strides[1] = {w * 4};
            ok = av_frame_make_writable(frame) >= 0;
            sws_scale(sws, planes, strides, 0, h, frame->data, frame->linesize);
            frame->pts = i;
            ok = ok && avcodec_send_frame(c, frame) >= 0;
        }
        drain();
    }
    ok = ok && av_write_trailer(format) >= 0;
    sws_freeContext(sws);
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&c);
    if (format->pb) avio_closep(&format->pb);
    avformat_free_context(format);
    return ok;
}

}  // namespace

TEST(MediaEngine, PlayingOnPastKeyFramesDecodedBeforeTheirPicturesNeverSeeks) {
    // A camera filming a movie asks for its pictures one after another. Where frames come out of
    // order, a key frame's packet is decoded before the picture just ahead of it: the index's
    // times (decoding times) put the key frame before that picture, and each picture up to the
    // key frame's own cost a seek, then decoding anew from it (the virtual camera held its picture
    // for a third of a second at every key frame).
    TempDir dir;
    const std::string path = dir.file("reordered.mov");
    ASSERT_TRUE(writeReorderedClip(path, 40, 12));
    std::string error;
    auto packets = PacketReader::open(path, 0, &error);
    ASSERT_TRUE(packets) << error;
    bool decodedEarly = false;
    while (AVPacket* p = packets->next())
        if (packets->isKey(p) && p->dts != AV_NOPTS_VALUE && p->pts != AV_NOPTS_VALUE && p->dts < p->pts)
            decodedEarly = true;
    ASSERT_TRUE(decodedEarly) << "the premise: key frames decoded before their pictures' times";

    auto decoder = VideoDecoder::open(path, -1);
    ASSERT_TRUE(decoder);
    BGRAFrame picture;
    for (int k = 0; k < 40; ++k) {
        ASSERT_TRUE(decoder->takePictureAt(k / 30.0, picture)) << k;
        EXPECT_NEAR(picture.time * 30, k, 1e-4);
        EXPECT_LT(frameDifference(picture, drawTestFrame(96, 64, k)), 8.0) << k;
    }
    EXPECT_LE(decoder->seeks(), 1) << "played straight through: at most the first read's seek";
}

TEST(MediaEngine, APictureDecodedOnTheWayStandsInForATolerantRequest) {
    // A scrub's move may show a picture decoded on the way to its time, no more than the tolerance
    // before it, once decoding has taken the budget (0 here: at once); asked again, the decoder
    // goes on from there, so the pictures move towards the time and then stay on it. Past a key
    // frame it seeks; without a tolerance, or before the budget is spent, the picture is exact.
    TempDir dir;
    const std::string path = dir.file("clip.mov");
    ASSERT_EQ(writeMovingSquareClip(path, 40, 10), (std::vector<int>{0, 10, 20, 30}));
    auto decoder = VideoDecoder::open(path, -1), reference = VideoDecoder::open(path, -1);
    ASSERT_TRUE(decoder && reference);
    struct Step {
        int asked;
        EarlyPicture early;
        int shown;
    };
    const EarlyPicture threeFrames{[] { return 3 / 30.0; }, 0};
    const Step steps[] = {
        {7, threeFrames, 4},
        {7, threeFrames, 5},
        {7, threeFrames, 6},
        {7, threeFrames, 7},
        {7, threeFrames, 7},
        {17, threeFrames, 14},
        {17, {}, 17},
        {27, {[] { return 1.0; }, 3600}, 27},
        {33, {[] { return 0.5; }, 0}, 30},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.asked);
        double settled = -1;
        const BGRAFrame* picture = decoder->pictureAt(step.asked / 30.0, {}, &settled, step.early);
        ASSERT_TRUE(picture);
        EXPECT_NEAR(picture->time * 30, step.shown, 1e-4);
        EXPECT_NEAR(settled * 30, step.shown, 1e-4);
        auto expected = reference->frameAt(step.shown / 30.0);
        ASSERT_TRUE(expected);
        EXPECT_TRUE(picture->pixels == expected->pixels);
    }
}

// A 2 KB movie whose metadata box claims 268 million keys asks the demuxer for
// one 2 GB block; the bound on single blocks refuses it at once. A read budget
// that is spent interrupts an open of a sound movie, which opens again once
// the budget is back.
TEST(MediaEngine, AHeaderClaimingHugeCountsAndASpentReadBudgetAreRefused) {
    std::string error;
    EXPECT_FALSE(probeMedia(
        std::string(WEMBLE_TEST_SOURCE_DIR) + "/fuzz/regressions/movies/meta-keys-count-268-million.mp4", &error));
    EXPECT_EQ(error, "the file asks for more memory than any movie needs");

    TempDir dir;
    const std::string path = dir.file("sound.mov");
    TestMovie recipe;
    recipe.frames = 3;
    ASSERT_EQ(writeTestMovie(path, recipe).status, AVAssetWriterStatusCompleted);
    setReadBudget(0);
    error.clear();
    EXPECT_FALSE(probeMedia(path, &error));
    EXPECT_EQ(error, "reading the file took too long");
    setReadBudget(5);
    EXPECT_TRUE(probeMedia(path, &error)) << error;
}
