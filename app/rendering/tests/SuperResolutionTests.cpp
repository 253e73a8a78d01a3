#include "MQSuperResolution.h"
#include "MQSuperResolutionFuzzy.h"

#include <UIKit/UIImage.h>
#include <gtest/gtest.h>

#include "MarlquinCommonLibrary/Cross-Platform/Graphics/OpenCV/MarlquinOpenCV.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

namespace {

using Pixels = std::vector<uint8_t>;

Pixels filled(int w, int h, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    Pixels p(size_t(w) * h * 4);
    for (size_t i = 0; i < p.size(); i += 4) {
        p[i] = r;
        p[i + 1] = g;
        p[i + 2] = b;
        p[i + 3] = a;
    }
    return p;
}

void setPixel(Pixels& p, int w, int x, int y, uint8_t v) {
    uint8_t* q = &p[(size_t(y) * w + x) * 4];
    q[0] = q[1] = q[2] = v;
    q[3] = 255;
}

// ---- the reference: the enlargement as first written, on square buffers with transposes ----

constexpr uint32_t kEmpty = 0xFFFFFFFFu, kFollowBelow = 65535u, kRises = 4278190335u, kFlat = 16711935u;

// A tolerance of kExact compares all four bytes for equality (the earlier upscaler).
constexpr int kExact = -1000;

bool differ(const uint8_t* a, const uint8_t* b, int t) {
    if (t == kExact) return std::memcmp(a, b, 4) != 0;
    return std::abs(a[1] - b[1]) > t || std::abs(a[2] - b[2]) > t || std::abs(a[3] - b[3]) > t;
}
bool match(const uint8_t* a, const uint8_t* b, int t) {
    if (t == kExact) return std::memcmp(a, b, 4) == 0;
    return std::abs(a[1] - b[1]) < t && std::abs(a[2] - b[2]) < t && std::abs(a[3] - b[3]) < t;
}

void referenceHorizontal(const cv::Mat& S, const cv::Rect& roi, int t, cv::Mat& B, cv::Mat& O) {
    const int x0 = roi.x, y0 = roi.y, w = roi.width, h = roi.height;
    auto px = [&](int r, int c) { return S.ptr<uint8_t>(r) + 4 * c; };
    for (int r = y0; r < y0 + h; ++r) {
        uint32_t* b = B.ptr<uint32_t>(r);
        uint32_t previous = kEmpty;
        b[x0 - 1] = kEmpty;
        for (int c = x0; c < x0 + w; ++c) {
            previous = differ(px(r, c), px(r + 1, c), t) ? std::min(previous, uint32_t(c)) : kEmpty;
            b[c] = previous;
        }
        b[x0 + w] = kEmpty;
    }
    std::fill_n(B.ptr<uint32_t>(y0 + h) + x0 - 1, w + 2, kEmpty);
    for (int r = y0 + h; r >= y0 + 1; --r) {
        uint32_t* b = B.ptr<uint32_t>(r);
        bool inRun = false;
        uint32_t E = 0, F = 0;
        int V = 0, s = 0;
        for (int c = x0 + w; c >= x0 + 1; --c) {
            if (b[c] == kEmpty) {
                inRun = false;
                continue;
            }
            if (!inRun) {
                inRun = true;
                const int i = c;
                s = int(b[c]);
                const uint8_t* P = px(r, i);
                E = match(P, px(r + 1, i + 1), t)                                  ? kFollowBelow
                    : (match(P, px(r - 1, i), t) || match(P, px(r - 1, i + 1), t)) ? kRises
                                                                                   : kFlat;
                F = match(P, px(r + 1, s - 1), t)                                  ? kFollowBelow
                    : (match(P, px(r - 1, s), t) || match(P, px(r - 1, i - 1), t)) ? kRises
                                                                                   : kFlat;
                V = (i - s) / 2;
            }
            b[c] = (c - s > V) ? E : F;
        }
    }
    for (int r = y0 + h; r >= y0 + 1; --r) {
        const uint32_t* b = B.ptr<uint32_t>(r);
        if (2 * r + 2 >= O.rows) continue;
        for (int c = x0 + w; c >= x0 + 1; --c) {
            if (b[c] == kEmpty || b[c] == kRises) continue;
            std::memcpy(O.ptr<uint8_t>(2 * r + 2) + 8 * c, O.ptr<uint8_t>(2 * r) + 8 * c, 8);
        }
    }
}

Pixels referenceEnlarge(const Pixels& rgba, int width, int height, int power, int t, bool jitter) {
    const int g = std::max(width, height) + 8;
    cv::Mat current(g, g, CV_8UC4);
    cv::copyMakeBorder(cv::Mat(height, width, CV_8UC4, const_cast<uint8_t*>(rgba.data())), current, 4, g - height - 4,
                       4, g - width - 4, cv::BORDER_REPLICATE);
    cv::Rect roi(4, 4, width, height);
    for (int i = 0; i < power; ++i) {
        const int n = current.rows;
        cv::Mat out, ids(n, n, CV_32SC1);
        cv::resize(current, out, cv::Size(2 * n, 2 * n), 0, 0, cv::INTER_NEAREST);
        referenceHorizontal(current, roi, t, ids, out);
        cv::Mat currentT = current.t(), outT = out.t();
        referenceHorizontal(currentT, cv::Rect(roi.y, roi.x, roi.height, roi.width), t, ids, outT);
        out = outT.t();
        roi = cv::Rect(2 * roi.x, 2 * roi.y, 2 * roi.width, 2 * roi.height);
        current = out;
    }
    cv::Mat region = current(roi).clone();
    if (jitter) {
        cv::Mat scratch = region.clone();
        IplImage src = cvIplImage(region), dst = cvIplImage(scratch);
        MarlquinOpenCV::diffuseFilter3(&src, &dst);
        cv::medianBlur(scratch, region, 3);
    }
    return Pixels(region.data, region.data + region.total() * 4);
}

// Patches of a few colours with diagonal strokes: edges of every slope, runs of every length.
Pixels drawing(int w, int h, uint32_t seed) {
    std::mt19937 random(seed);
    const uint8_t palette[4][4] = {{255, 255, 255, 255}, {0, 0, 0, 255}, {90, 140, 60, 255}, {0, 0, 0, 0}};
    Pixels p(size_t(w) * h * 4);
    for (size_t i = 0; i < p.size(); i += 4) std::copy_n(palette[0], 4, &p[i]);
    for (int k = 0; k < 3 + w * h / 40; ++k) {
        const uint8_t* colour = palette[random() % 4];
        const int x0 = int(random() % uint32_t(w)), y0 = int(random() % uint32_t(h));
        const int len = 1 + int(random() % 12), dx = int(random() % 5) - 2, dy = int(random() % 3);
        for (int j = 0; j < len; ++j) {
            const int x = x0 + j * dx / 2, y = y0 + j * dy / 2;
            if (x < 0 || y < 0 || x >= w || y >= h) break;
            std::copy_n(colour, 4, &p[(size_t(y) * w + x) * 4]);
            if (x + 1 < w) std::copy_n(colour, 4, &p[(size_t(y) * w + x + 1) * 4]);
        }
    }
    // Some colours close to others, within and just outside the tolerance.
    for (size_t i = 0; i < p.size(); i += 4)
        if (random() % 7 == 0) p[i + 1] = uint8_t(std::clamp(int(p[i + 1]) + int(random() % 41) - 20, 0, 255));
    return p;
}

// The plain nearest-neighbour enlargement of p by 2^power.
Pixels nearest(const Pixels& p, int w, int h, int power) {
    const int s = 1 << power;
    Pixels out(size_t(w) * s * h * s * 4);
    for (int y = 0; y < h * s; ++y)
        for (int x = 0; x < w * s; ++x)
            for (int c = 0; c < 4; ++c) out[(size_t(y) * w * s + x) * 4 + c] = p[(size_t(y / s) * w + x / s) * 4 + c];
    return out;
}

TEST(SuperResolution, SizesAndFlatImages) {
    MQSuperResolutionFuzzy upscaler;
    const Pixels flat = filled(100, 50, 40, 90, 200, 255);
    for (int power : {1, 2}) {
        const Pixels big = upscaler.enlargePixels(flat.data(), 100, 50, power, 16, false);
        EXPECT_EQ(big, nearest(flat, 100, 50, power)) << "power " << power;
    }
    EXPECT_TRUE(upscaler.enlargePixels(flat.data(), 100, 50, 0, 16, false).empty());

    // Through images, read back with the real decoder's image type.
    auto image = UIImage::imageWithData(UIImagePNGRepresentation(
        UIImage::imageWithContentsOfFile(std::string(WEMBLE_APP_RESOURCES_DIR "/Textures/Style Mask.png"))));
    ASSERT_TRUE(image);
    auto doubled = upscaler.superResolution(image, 1, 16, true);
    ASSERT_TRUE(doubled && doubled->CGImage());
    EXPECT_EQ(doubled->CGImage()->width, 400u);
    EXPECT_EQ(doubled->CGImage()->height, 400u);
    EXPECT_FALSE(upscaler.superResolution(image, 0, 16, false));
}

TEST(SuperResolution, StaircasesAreSmoothedWithinTolerance) {
    // A dark staircase on white: each step of a diagonal edge is moved by half a source pixel.
    const int w = 12, h = 12;
    Pixels stairs = filled(w, h, 255, 255, 255, 255);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (x + 2 < y * 2) setPixel(stairs, w, x, y, 0);
    MQSuperResolutionFuzzy upscaler;
    const Pixels smooth = upscaler.enlargePixels(stairs.data(), w, h, 1, 16, false);
    const Pixels plain = nearest(stairs, w, h, 1);
    EXPECT_NE(smooth, plain);
    // Only whole colours move: every output pixel is one of the two input colours.
    for (size_t i = 1; i < smooth.size(); i += 4) ASSERT_TRUE(smooth[i] == 0 || smooth[i] == 255);
    // The dark area grows or shrinks by at most a half-pixel band along the edge.
    int changed = 0;
    for (size_t i = 1; i < smooth.size(); i += 4) changed += smooth[i] != plain[i];
    EXPECT_GT(changed, 0);
    EXPECT_LT(changed, 2 * w * 2);

    // Green differing by exactly the tolerance is no edge; by one more it is.
    for (int delta : {16, 17}) {
        Pixels soft = filled(w, h, 100, 100, 100, 255);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (x + 2 < y * 2) soft[(size_t(y) * w + x) * 4 + 1] = uint8_t(100 + delta);
        const Pixels out = upscaler.enlargePixels(soft.data(), w, h, 1, 16, false);
        if (delta == 16)
            EXPECT_EQ(out, nearest(soft, w, h, 1));
        else
            EXPECT_NE(out, nearest(soft, w, h, 1));
    }
}

TEST(SuperResolution, BandedDoublingMatchesTheSquareReferenceOnAwkwardSizes) {
    // One upscaler for all cases, so buffers left from a larger image are reused for smaller ones.
    MQSuperResolutionFuzzy upscaler;
    const struct {
        int w, h, power, tolerance;
    } cases[] = {{1, 1, 1, 16},   {1, 9, 2, 16},      {9, 1, 2, 16},     {2, 2, 3, 16},    {3, 5, 1, 0},
                 {17, 9, 2, 16},  {64, 3, 1, 16},     {5, 63, 3, 16},    {101, 67, 1, 16}, {101, 67, 2, -1},
                 {33, 47, 3, 16}, {250, 130, 1, 256}, {250, 130, 1, 16}, {7, 7, 2, 30}};
    uint32_t seed = 1;
    for (const auto& c : cases) {
        for (bool jitter : {false, true}) {
            const Pixels in = drawing(c.w, c.h, seed++);
            MarlquinOpenCV::setRandomSeed(seed);
            const Pixels want = referenceEnlarge(in, c.w, c.h, c.power, c.tolerance, jitter);
            MarlquinOpenCV::setRandomSeed(seed);
            const Pixels got = upscaler.enlargePixels(in.data(), c.w, c.h, c.power, c.tolerance, jitter);
            ASSERT_EQ(got.size(), want.size()) << c.w << "x" << c.h << " power " << c.power;
            size_t first = 0;
            while (first < got.size() && got[first] == want[first]) ++first;
            EXPECT_EQ(first, got.size()) << c.w << "x" << c.h << " power " << c.power << " tolerance " << c.tolerance
                                         << (jitter ? " jittered" : "") << ": first difference at pixel " << first / 4;
        }
    }
}

// Neighbours whose channels differ by exactly the tolerance or one more (the first byte of
// each pixel, not looked at, at random): the edge marks, found sixteen pixels at a time where a
// row allows, decide as the reference does, on rows with and without a tail.
TEST(SuperResolution, EdgesAtTheToleranceMatchTheReference) {
    MQSuperResolutionFuzzy upscaler;
    for (int t : {0, 1, 16, 254}) {
        for (int over : {0, 1}) {
            for (int w : {37, 300, 1001}) {
                const int h = 9, delta = t + over;
                std::mt19937 random(uint32_t(t * 100 + w + over));
                Pixels in(size_t(w) * h * 4);
                for (size_t i = 0; i < in.size(); i += 4) {
                    const uint8_t v = uint8_t(random() % 2 ? delta : 0);
                    in[i] = uint8_t(random());
                    in[i + 1] = in[i + 2] = in[i + 3] = v;
                }
                const Pixels want = referenceEnlarge(in, w, h, 1, t, false);
                const Pixels got = upscaler.enlargePixels(in.data(), w, h, 1, t, false);
                EXPECT_EQ(got, want) << "tolerance " << t << " + " << over << ", width " << w;
            }
        }
    }
}

// The image padded as the whole enlargement pads it: square, four replicated pixels round the
// picture, which is the region of interest.
struct Padded {
    cv::Mat pixels;
    IplImage header;
    IplROI roi;
    Padded(const Pixels& rgba, int w, int h) {
        const int g = std::max(w, h) + 8;
        cv::copyMakeBorder(cv::Mat(h, w, CV_8UC4, const_cast<uint8_t*>(rgba.data())), pixels, 4, g - h - 4, 4,
                           g - w - 4, cv::BORDER_REPLICATE);
        header = cvIplImage(pixels);
        roi = IplROI{0, 4, 4, w, h};
        header.roi = &roi;
    }
};

Pixels regionOf(const IplImage* image) {
    const cv::Mat all(image->height, image->width, CV_8UC4, image->imageData, size_t(image->widthStep));
    const cv::Mat region =
        all(cv::Rect(image->roi->xOffset, image->roi->yOffset, image->roi->width, image->roi->height)).clone();
    return Pixels(region.data, region.data + region.total() * 4);
}

// A doubling as the steps name it: the whole source doubled by nearest neighbour, the
// horizontal edge pass, then the same pass on the transposed images.
cv::Mat doublingBySteps(const Padded& source, const std::function<void(IplImage*, IplImage*, IplImage*)>& pass) {
    const int n = source.pixels.rows;
    cv::Mat out, ids(n, n, CV_32SC1);
    cv::resize(source.pixels, out, cv::Size(2 * n, 2 * n), 0, 0, cv::INTER_NEAREST);
    IplImage S = cvIplImage(source.pixels), B = cvIplImage(ids), O = cvIplImage(out);
    IplROI roi = source.roi;
    S.roi = &roi;
    pass(&S, &B, &O);
    cv::Mat sourceT = source.pixels.t(), outT = out.t();
    IplImage ST = cvIplImage(sourceT), OT = cvIplImage(outT);
    IplROI roiT{0, roi.yOffset, roi.xOffset, roi.height, roi.width};
    ST.roi = &roiT;
    pass(&ST, &B, &OT);
    return outT.t();
}

// The doubling and the horizontal pass, on their own, give what the whole enlargement does:
// a doubling is the nearest-neighbour doubling with the horizontal pass before and after a
// transpose, and p doublings of the padded picture are the enlargement by 2^p. For both
// upscalers (with and without a tolerance), on drawings of awkward sizes.
TEST(SuperResolution, TheDoublingStepsAgreeWithTheWholeEnlargement) {
    MQSuperResolutionFuzzy fuzzy;
    MQSuperResolution exact;
    const struct {
        int w, h, power, tolerance;
    } cases[] = {{1, 1, 2, 16},       {9, 4, 1, 16},      {17, 9, 3, 16},    {40, 23, 2, 0},
                 {23, 40, 2, kExact}, {64, 3, 1, kExact}, {6, 11, 3, kExact}};
    uint32_t seed = 77;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " power " << c.power << " tolerance " << c.tolerance);
        const bool isExact = c.tolerance == kExact;
        Pixels in = drawing(c.w, c.h, seed++);
        // The earlier upscaler's main entry takes an image: opaque pixels pass through it unchanged.
        if (isExact)
            for (size_t i = 3; i < in.size(); i += 4) in[i] = 255;
        Padded padded(in, c.w, c.h);

        // One doubling against its steps, over the whole doubled buffer.
        const cv::Mat bySteps = doublingBySteps(padded, [&](IplImage* S, IplImage* B, IplImage* O) {
            if (isExact)
                exact.superResolution_double_processHorizontalFromSource(S, B, O);
            else
                fuzzy.superResolution_double_processHorizontalFromSource(S, c.tolerance, B, O);
        });
        IplImage* once = isExact ? exact.superResolution_double(&padded.header)
                                 : fuzzy.superResolution_double(&padded.header, c.tolerance);
        ASSERT_TRUE(once);
        ASSERT_EQ(once->width, bySteps.cols);
        const cv::Mat onceAll(once->height, once->width, CV_8UC4, once->imageData, size_t(once->widthStep));
        EXPECT_EQ(cv::norm(onceAll, bySteps, cv::NORM_INF), 0) << "one doubling against its steps";
        EXPECT_EQ(regionOf(&padded.header), in) << "the source is left alone";

        // p doublings against the whole enlargement (and the reference of the steps).
        IplImage* current = once;
        for (int i = 1; i < c.power; ++i) {
            IplImage* next =
                isExact ? exact.superResolution_double(current) : fuzzy.superResolution_double(current, c.tolerance);
            ASSERT_TRUE(next);
            if (isExact) cvReleaseImage(&current);
            current = next;
        }
        EXPECT_EQ(current->roi->width, c.w << c.power);
        const Pixels doubled = regionOf(current);
        if (isExact) cvReleaseImage(&current);
        const Pixels want = referenceEnlarge(in, c.w, c.h, c.power, c.tolerance, false);
        EXPECT_EQ(doubled, want) << "doublings against the reference";
        Pixels whole;
        if (isExact) {
            cv::Mat picture(c.h, c.w, CV_8UC4, const_cast<uint8_t*>(in.data()));
            IplImage ipl = cvIplImage(picture);
            auto image = exact.superResolution(MarlquinOpenCV::MQImageFromRGBAIplImage(&ipl), c.power, false);
            ASSERT_TRUE(image && image->CGImage());
            IplImage* back = cvCreateImage(cvSize(c.w << c.power, c.h << c.power), IPL_DEPTH_8U, 4);
            MarlquinOpenCV::CopyCGImage(image->CGImage(), back);
            cvSetImageROI(back, cvRect(0, 0, back->width, back->height));
            whole = regionOf(back);
            cvReleaseImage(&back);
        } else {
            whole = fuzzy.enlargePixels(in.data(), c.w, c.h, c.power, c.tolerance, false);
        }
        EXPECT_EQ(whole, doubled) << "the main entry against the doublings";
    }
    // A region without a pixel of the image round it is refused.
    const Pixels small = drawing(4, 4, 1);
    cv::Mat tight(4, 4, CV_8UC4, const_cast<uint8_t*>(small.data()));
    IplImage header = cvIplImage(tight);
    EXPECT_EQ(fuzzy.superResolution_double(&header, 16), nullptr);
    EXPECT_EQ(exact.superResolution_double(&header), nullptr);
}

// The earlier upscaler's jitter roughens the enlargement and keeps its size.
TEST(SuperResolution, TheEarlierUpscalerJitters) {
    const Pixels in = drawing(30, 20, 5);
    cv::Mat picture(20, 30, CV_8UC4, const_cast<uint8_t*>(in.data()));
    IplImage ipl = cvIplImage(picture);
    auto image = MarlquinOpenCV::MQImageFromRGBAIplImage(&ipl);
    MQSuperResolution exact;
    for (int power : {1, 3}) {
        MarlquinOpenCV::setRandomSeed(9);
        auto plain = exact.superResolution(image, power, false), rough = exact.superResolution(image, power, true);
        ASSERT_TRUE(plain && rough);
        EXPECT_EQ(rough->CGImage()->width, size_t(30) << power);
        EXPECT_EQ(rough->CGImage()->height, size_t(20) << power);
        EXPECT_NE(UIImagePNGRepresentation(plain), UIImagePNGRepresentation(rough)) << "power " << power;
    }
    EXPECT_FALSE(exact.superResolution(image, 0, false));
}

}  // namespace
