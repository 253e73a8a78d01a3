#include "PixelConversion.h"

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

using namespace avmedia;

namespace {

/// A smooth BGRA picture (colour changes slowly, as in photographs).
std::vector<uint8_t> smoothPicture(int w, int h) {
    std::vector<uint8_t> px(size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &px[(size_t(y) * w + x) * 4];
            p[0] = uint8_t(128 + 100 * std::sin(x * 0.01 + y * 0.02));
            p[1] = uint8_t(128 + 100 * std::cos(x * 0.013));
            p[2] = uint8_t(128 + 120 * std::sin(y * 0.011));
            p[3] = 255;
        }
    return px;
}

/// 4:2:0 planes of w × h inside larger buffers whose margins hold a marker byte.
struct GuardedPlanes {
    static constexpr int kMargin = 64;
    static constexpr uint8_t kMarker = 0xE7;
    int w, h;
    std::vector<uint8_t> bytes[3];
    YUV420Planes planes;
    GuardedPlanes(int width, int height) : w(width), h(height) {
        planes.width = w, planes.height = h;
        for (int p = 0; p < 3; ++p) {
            const int pw = p ? (w + 1) / 2 : w, ph = p ? (h + 1) / 2 : h;
            planes.linesize[p] = pw + kMargin;
            bytes[p].assign(size_t(planes.linesize[p]) * (ph + 2) + kMargin, kMarker);
            planes.data[p] = bytes[p].data() + planes.linesize[p];  // a guard row above
        }
    }
    uint8_t at(int p, int x, int y) const { return planes.data[p][y * planes.linesize[p] + x]; }
    /// Bytes outside the planes' pictures that changed.
    int touchedOutside() const {
        int touched = 0;
        for (int p = 0; p < 3; ++p) {
            const int pw = p ? (w + 1) / 2 : w, ph = p ? (h + 1) / 2 : h;
            for (size_t i = 0; i < bytes[p].size(); ++i) {
                const long offset = long(i) - planes.linesize[p];
                const long y = offset >= 0 ? offset / planes.linesize[p] : -1, x = offset - y * planes.linesize[p];
                const bool inside = offset >= 0 && y < ph && x < pw;
                if (!inside && bytes[p][i] != kMarker) ++touched;
            }
        }
        return touched;
    }
};

}  // namespace

TEST(PixelConversion, MatchesSwscaleWithinOneLevelAndRunsInBands) {
    // Large enough to be split into bands; odd width as a movie's frames may have.
    const int w = 1631, h = 1081, W = 1632, H = 1082;
    auto px = smoothPicture(w, h);
    AVFrame* ref = av_frame_alloc();
    ref->format = AV_PIX_FMT_YUV420P, ref->width = W, ref->height = H;
    ASSERT_GE(av_frame_get_buffer(ref, 0), 0);
    SwsContext* sws =
        sws_getContext(w, h, AV_PIX_FMT_BGRA, w, h, AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr);
    const uint8_t* src[4] = {px.data(), nullptr, nullptr, nullptr};
    int srcStride[4] = {w * 4, 0, 0, 0};
    sws_scale(sws, src, srcStride, 0, h, ref->data, ref->linesize);
    sws_freeContext(sws);

    GuardedPlanes ours(W, H);
    convertPackedToYUV420(px.data(), size_t(w) * 4, w, h, false, ours.planes);
    int worst[3] = {0, 0, 0};
    double sum[3] = {0, 0, 0};
    for (int p = 0; p < 3; ++p) {
        const int pw = p ? w / 2 : w, ph = p ? h / 2 : h;  // the part both computed from source pixels alone
        for (int y = 0; y < ph; ++y)
            for (int x = 0; x < pw; ++x) {
                const int d = std::abs(int(ours.at(p, x, y)) - int(ref->data[p][y * ref->linesize[p] + x]));
                worst[p] = std::max(worst[p], d);
                sum[p] += d;
            }
        sum[p] /= double(pw) * ph;
    }
    av_frame_free(&ref);
    // Luma is the same arithmetic; chroma is the mean of each 2 × 2 block where the
    // reference filters with a wider kernel, so it may differ a little where colour changes.
    EXPECT_LE(worst[0], 1);
    EXPECT_LE(worst[1], 2);
    EXPECT_LE(worst[2], 2);
    EXPECT_LT(sum[1], 0.5);
    EXPECT_LT(sum[2], 0.5);
    EXPECT_EQ(ours.touchedOutside(), 0);
}

TEST(PixelConversion, EvenPlanesRepeatTheLastColumnAndRowAndNothingOutsideIsWritten) {
    struct Case {
        int w, h;
    };
    for (Case c : {Case{1, 1}, Case{2, 2}, Case{3, 5}, Case{17, 9}, Case{40, 30}, Case{41, 31}, Case{130, 67}}) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        const int W = (c.w + 1) & ~1, H = (c.h + 1) & ~1;
        // The source rows exactly as large as the picture: a read past them is a fault the sanitizers see.
        auto bgra = smoothPicture(c.w, c.h);
        std::vector<uint8_t> argb(bgra.size());
        for (size_t i = 0; i < bgra.size(); i += 4) {
            argb[i] = bgra[i + 3], argb[i + 1] = bgra[i + 2], argb[i + 2] = bgra[i + 1], argb[i + 3] = bgra[i];
        }
        GuardedPlanes fromBGRA(W, H), fromARGB(W, H);
        convertPackedToYUV420(bgra.data(), size_t(c.w) * 4, c.w, c.h, false, fromBGRA.planes);
        convertPackedToYUV420(argb.data(), size_t(c.w) * 4, c.w, c.h, true, fromARGB.planes);
        EXPECT_EQ(fromBGRA.touchedOutside(), 0);
        EXPECT_EQ(fromARGB.touchedOutside(), 0);
        for (int p = 0; p < 3; ++p)
            for (int y = 0; y < (p ? H / 2 : H); ++y)
                for (int x = 0; x < (p ? W / 2 : W); ++x)
                    ASSERT_EQ(fromBGRA.at(p, x, y), fromARGB.at(p, x, y)) << "plane " << p << " at " << x << "," << y;
        for (int y = 0; y < H; ++y) EXPECT_EQ(fromBGRA.at(0, W - 1, y), fromBGRA.at(0, c.w - 1, std::min(y, c.h - 1)));
        for (int x = 0; x < W; ++x) EXPECT_EQ(fromBGRA.at(0, x, H - 1), fromBGRA.at(0, std::min(x, c.w - 1), c.h - 1));
    }
}

TEST(PixelConversion, WhiteBlackAndGreyLandOnTheStudioRange) {
    // White and black land on the studio range's ends; grey has no colour.
    struct Case {
        uint8_t level;
        int luma;
    };
    GuardedPlanes one(2, 2);
    for (Case c : {Case{255, 235}, Case{0, 16}, Case{128, 126}}) {
        const std::vector<uint8_t> flat(16, c.level);  // alpha too: it is not read
        convertPackedToYUV420(flat.data(), 8, 2, 2, false, one.planes);
        const int expected = c.luma;
        EXPECT_NEAR(one.at(0, 1, 1), expected, 1);
        EXPECT_NEAR(one.at(1, 0, 0), 128, 1);
        EXPECT_NEAR(one.at(2, 0, 0), 128, 1);
    }
}
