/*
 * Tests the helpers behind the filters on small synthetic frames, where the expected pixels can be
 * worked out by hand. The two line extractors, one on OpenCV and one on Core Image, get the same
 * step edge and have to agree at chosen columns. The spot palettes are checked through the colours
 * they find and through their lookup tables, and the radius search under an older and a newer
 * system version. Device profile, random seed and search results are shared by the whole process,
 * so tests set, restore or compare them explicitly.
 */
#include "MQDifferenceOfGaussiansHelper.h"
#include "MQLineoLinesCI.h"
#include "MQLineoLinesCV.h"
#include "MQLineoSpotColorCV01.h"
#include "MQLineoSpotColorCV02.h"
#include "MQSeededRandom.h"
#include "app/rendering/MQSpeckPass.h"

#include <CoreImage/CIContext.h>
#include <UIKit/UIDevice.h>

#include <gtest/gtest.h>

#include <opencv2/core/core_c.h>
#include <opencv2/imgproc.hpp>

#include <cmath>

namespace {

/// An 8-bit BGRA frame owned by the test.
struct Frame {
    Frame(int w, int h, cv::Scalar fill = cv::Scalar(0, 0, 0, 255)) {
        image = cvCreateImage(cvSize(w, h), IPL_DEPTH_8U, 4);
        // Assigning a scalar fills the pixels the header points to; assigning another matrix would
        // only redirect the temporary header and leave the frame untouched.
        mat() = fill;
    }
    ~Frame() { cvReleaseImage(&image); }
    cv::Mat mat() { return cv::cvarrToMat(image); }
    // Copies the pixels into an NSData, so the image does not depend on later changes to the frame
    // or on its lifetime.
    CIImageRef ci() const {
        return CIImage::imageWithBitmapData(NSData(reinterpret_cast<uint8_t*>(image->imageData),
                                                   reinterpret_cast<uint8_t*>(image->imageData) + image->imageSize),
                                            size_t(image->widthStep), CGSizeMake(image->width, image->height),
                                            kCIFormatBGRA8);
    }
    IplImage* image;
};

/// A black left half and a white right half.
void stepEdge(Frame& f) {
    cv::Mat m = f.mat();
    m = cv::Scalar(0, 0, 0, 255);
    // With 200 columns, 0 to 99 are black and 100 to 199 white, so the edge lies between 99 and
    // 100.
    m.colRange(m.cols / 2, m.cols) = cv::Scalar(255, 255, 255, 255);
}

MQLineoSettingsV1Ref edgeStyle() {
    auto s = MQLineoSettingsV1::make();
    // Equals the 100 rows of the step edge frame. The test with 48 rows sets this to 48 for the
    // same reason.
    s->setFilterBaseResolution(100);
    s->setHighFreqBlurRadiusLower(1);
    s->setHighFreqBlurRadiusUpper(3);
    s->setHighFreqUnsharpMaskStrength(10);
    s->setHighFreqUnsharpMaskGain(0);
    s->setNoiseReductionThresholdDk(0.1);
    s->setNoiseReductionThresholdLt(0.9);
    s->setNoiseReductionEnabled(true);
    s->setNoiseReductionFactorLt(1);
    s->setNoiseReductionFactorDk(1);
    return s;
}

/// Red bytes of an image's extent.
cv::Mat redOf(const CIImageRef& image) {
    // The extent must be finite. The rendering is RGBA, so channel 0 of the split is red.
    const CGRect e = image->extent();
    cv::Mat out(int(e.size.height), int(e.size.width), CV_8UC4);
    CIContext::contextWithOptions({})->render(image, out.data, ptrdiff_t(out.step), e, kCIFormatRGBA8);
    std::vector<cv::Mat> ch;
    cv::split(out, ch);
    return ch[0];
}

}  // namespace

TEST(LineExtractors, BothDrawAStepEdgeAsADarkAndALightLine) {
    Frame frame(200, 100);
    stepEdge(frame);
    MQLineoLinesCV cpu;
    MQLineoLinesCI gpu;
    const cv::Mat a = redOf(cpu.createLines(frame.image, edgeStyle()));
    const cv::Mat b = redOf(gpu.createLines(frame.ci(), edgeStyle()));
    for (const cv::Mat& m : {a, b}) {
        ASSERT_EQ(m.cols, 200);
        // Columns 98 and 101 lie at equal distances on either side of the edge. The value 128 is
        // the neutral grey that stands for no line.
        EXPECT_EQ(m.at<uint8_t>(50, 98), 0) << "dark line on the dark side";
        EXPECT_EQ(m.at<uint8_t>(50, 101), 255) << "light line on the light side";
        EXPECT_EQ(m.at<uint8_t>(50, 20), 128) << "no line far from the edge";
        EXPECT_EQ(m.at<uint8_t>(50, 180), 128);
    }
    // 200 is not a multiple of 16; the next one is 13 × 16 = 208.
    EXPECT_EQ(gpu.speckBufferSize().width, 208) << "rows padded to 16";
}

TEST(LineExtractors, BoxSizesAreOddAndSpeckLimitsRoundOrTruncate) {
    struct Box {
        double product, size;
    };
    for (const Box c : {Box{0, 1}, Box{2.9, 3}, Box{3.0, 3}, Box{4.0, 5}})
        EXPECT_EQ(MQLineoLinesCV::boxSize(1.0, c.product / 2), c.size) << c.product;
    // The CPU extractor rounds (1.5² = 2.25 → 2, 1.6² = 2.56 → 3); the Core Image one truncates (2, 2).
    EXPECT_EQ(MQLineoLinesCV::speckLimit(1.5, 1), 2);
    EXPECT_EQ(MQLineoLinesCV::speckLimit(1.6, 1), 3);
    EXPECT_EQ(speck::minimumArea(1.5, 1), 2);
    EXPECT_EQ(speck::minimumArea(1.6, 1), 2);
}

TEST(LineExtractors, AnEarlierResultKeepsItsPixelsThroughLaterCalls) {
    Frame edge(64, 48), flat(64, 48, cv::Scalar(90, 90, 90, 255));
    stepEdge(edge);
    auto style = edgeStyle();
    style->setFilterBaseResolution(48);
    MQLineoLinesCV cpu;
    MQLineoLinesCI gpu;
    const CIImageRef first = cpu.createLines(edge.image, style), firstCI = gpu.createLines(edge.ci(), style);
    // The bytes are taken before the later calls. Rendering the images again afterwards reads
    // their sources anew, so a reused buffer would show.
    const cv::Mat before = redOf(first).clone(), beforeCI = redOf(firstCI).clone();
    for (int i = 0; i < 2; ++i) {
        // The flat frames have no edges, so drawing them into the buffers of the first result
        // would wipe out its lines.
        cpu.createLines(flat.image, style);
        gpu.createLines(flat.ci(), style);
    }
    EXPECT_EQ(cv::norm(before, redOf(first), cv::NORM_INF), 0);
    EXPECT_EQ(cv::norm(beforeCI, redOf(firstCI), cv::NORM_INF), 0);
    EXPECT_GT(cv::countNonZero(before != 128), 0) << "the first frame had lines to keep";
}

TEST(SpotPalettes, GreyFrameGivesTheFirstThreeHueBins) {
    Frame grey(320, 240, cv::Scalar(128, 128, 128, 255));
    MQLineoSpotColorCV01 palette;
    palette.processCVImage(grey.image);
    ASSERT_EQ(palette.spotColors().size(), 3u);
    for (int i = 0; i < 3; ++i) {
        CGFloat h, s, v, a;
        palette.spotColors()[size_t(i)]->getHue(&h, &s, &v, &a);
        // The bins are 10° wide: the expected hues are 10°, 20° and 30°, that is 1/36, 2/36 and
        // 3/36 of the circle.
        EXPECT_NEAR(h, (i + 1) / 36.0, 1e-6);
        EXPECT_NEAR(s, 0.2, 1e-6);
        EXPECT_NEAR(v, 1.0, 1e-6);
    }
    // A frame of another height makes the scratch image anew.
    Frame taller(320, 300, cv::Scalar(0, 0, 255, 255));
    EXPECT_NO_THROW(palette.processCVImage(taller.image));
}

TEST(SpotPalettes, BlackFrameGivesThreeMidGreysInLab) {
    // The palette draws on the shared random source, so a fixed seed makes the run repeatable
    // whatever ran before.
    MQSeededRandom::seed(3);
    Frame black(320, 240);
    MQLineoSpotColorCV02 palette;
    palette.processCVImage(black.image);
    ASSERT_EQ(palette.spotColors().size(), 3u);
    for (const auto& c : palette.spotColors()) {
        CGFloat r, g, b, a;
        c->getRed(&r, &g, &b, &a);
        // Near-equal channels mean grey; the small tolerance leaves room for the conversion from
        // Lab and back.
        EXPECT_NEAR(r, g, 0.02);
        EXPECT_NEAR(g, b, 0.02);
        EXPECT_GT(r, 0.35);
        EXPECT_LT(r, 0.6);
    }
}

TEST(SpotPalettes, TablesStartWhiteAndHueDistancesWrapAround) {
    MQLineoSpotColorCV01 palette;
    // The table has 16 steps per channel with red running fastest and four floats per entry: 16 ×
    // 16 × 16 = 4096 entries, the last at index 4095.
    auto entry = [&](int r, int g, int b) { return palette.spot2RGBColorCubeData() + 4 * (r + 16 * g + 256 * b); };
    // Before any palette: the empty palette's white, so a spot mode draws white, not garbage.
    for (int i : {0, 100, 4095}) {
        const float* e = palette.spot2RGBColorCubeData() + 4 * i;
        EXPECT_EQ(e[0] + e[1] + e[2] + e[3], 4.0f);
    }
    // A red of hue 5° and the table colour (1, 0, 1/15) of hue 356° are 9° apart.
    palette.setSpotColors({UIColor::colorWithHue(5.0 / 360.0, 1, 1, 1)});
    const float* e = entry(15, 0, 1);
    // The entry holds a marker for the first spot colour, not the colour itself, whose green would
    // be 5 / 60, about 0.083. The index is 15 + 256 × 1 = 271.
    EXPECT_EQ(e[0], 1.0f);
    EXPECT_EQ(e[1], 0.0f);
    EXPECT_EQ(e[2], 0.0f);
    // Pure green stays white, and the channel-to-spot table leaves green and blue white.
    EXPECT_EQ(entry(0, 15, 0)[1], 1.0f);
    EXPECT_EQ(entry(0, 15, 0)[0], 1.0f);
    // Index 16 × 15 = 240 is full green with no red or blue.
    const float* back = palette.RGB2SpotColorCubeData() + 4 * (16 * 15);
    EXPECT_EQ(back[0] + back[1] + back[2], 3.0f);
}

TEST(SpotPalettes, AnEntryNearTwoColoursTakesTheFirst) {
    MQLineoSpotColorCV02 palette;
    palette.setSpotColors({UIColor::colorWithRed(0.6, 0.6, 0.6, 1), UIColor::colorWithRed(0, 0, 1, 1),
                           UIColor::colorWithRed(0.6, 0.6, 0.6, 1)});
    // Step 9 of 15 is 0.6 in each channel, exactly the first and the third colour. The tie goes to
    // the first, whose marker is (1, 0, 0).
    const float* e = palette.spot2RGBColorCubeData() + 4 * (9 + 16 * 9 + 256 * 9);
    EXPECT_EQ(e[0], 1.0f);
    EXPECT_EQ(e[1], 0.0f);
    EXPECT_EQ(e[2], 0.0f);
}

namespace {

class RadiusSearch : public testing::Test {
protected:
    void SetUp() override {
        UIDeviceProfile p = UIDevice::profile();
        // Only the version is changed in a copy of the current profile. The search raises radii on
        // systems before 11, and TearDown restores the profile for other tests.
        p.systemVersion = "10.3";
        UIDevice::setProfile(p);
    }
    void TearDown() override { UIDevice::resetProfile(); }
};

}  // namespace

TEST_F(RadiusSearch, OldSystemsRaiseTheUpperRadiusUntilThePeakPasses) {
    using H = MQDifferenceOfGaussiansHelper;
    EXPECT_EQ(H::testImage()->extent().size.width, 16);
    EXPECT_EQ(H::blurImage(H::testImage(), 2)->extent().size.width, 16);
    // Equal radii blur alike and their difference is zero everywhere, so this pair cannot pass.
    EXPECT_FALSE(H::testGaussainPairsLowerRadius(1, 1));
    EXPECT_TRUE(H::testGaussainPairsLowerRadius(0.5, 2));
    // The search starts at an upper radius of 0.5, equal to the lower one, and goes up in steps of
    // 0.25 until the peak exceeds 20. The first pair fails, so at least one step is needed.
    const double found = H::getValidGaussanBlurUpperRadiusForLowerRadius(0.5, 0.5, 0.25, 20);
    EXPECT_GT(found, 0.5);
    EXPECT_FALSE(H::testGaussainPairsLowerRadius(0.5, found - 0.25) &&
                 H::peakOf(H::addWeightedValueImage(H::blurImage(H::testImage(), 0.5),
                                                    H::blurImage(H::testImage(), found - 0.25), 1, -1, 0)) > 20)
        << "one step less does not pass";
    // The key is made of the lower radius and the starting upper radius, with six decimals each;
    // step and threshold are not part of it.
    EXPECT_EQ(H::gaussianPairTestResults().at("0.500000|0.500000"), found);
    // A threshold the peak can never pass ends after the bound with the radius given.
    EXPECT_EQ(H::getValidGaussanBlurUpperRadiusForLowerRadius(0.5, 0.5, 0.25, 255), 0.5);
    EXPECT_EQ(H::gaussianPairTestResults().count("0.500000|0.500000"), 1u);
}

TEST_F(RadiusSearch, NewerSystemsKeepTheUpperRadius) {
    UIDevice::resetProfile();
    // The results outlive a single test, so the size is compared with its earlier value and not
    // with zero.
    const size_t before = MQDifferenceOfGaussiansHelper::gaussianPairTestResults().size();
    EXPECT_EQ(MQDifferenceOfGaussiansHelper::getValidGaussanBlurUpperRadiusForLowerRadius(1, 1.5, 1, 10), 1.5);
    EXPECT_EQ(MQDifferenceOfGaussiansHelper::gaussianPairTestResults().size(), before);
    EXPECT_LT(MQDifferenceOfGaussiansHelper::compareVersions("10.3", "11"), 0);
    EXPECT_GT(MQDifferenceOfGaussiansHelper::compareVersions("16.4", "11"), 0);
}

TEST(SpotPalettes, AnImageKeepsItsColoursWhenThePaletteChangesLater) {
    MQLineoSpotColorCV01 palette;
    palette.setSpotColors({UIColor::colorWithRed(1, 0, 0, 1)});
    const CIImageRef red = CIImage::imageWithColor(CIColor(1, 0, 0, 1))->imageByCroppingToRect(CGRectMake(0, 0, 4, 4));
    const CIImageRef mapped = palette.RGB2Spot(red);
    palette.setSpotColors({UIColor::colorWithRed(0, 0, 1, 1)});
    // Rendered only after the palette has changed, so the image must carry its own table. Pure red
    // stands for the first spot colour: red under the old palette, blue with a red byte of 0 under
    // the new one.
    const cv::Mat m = redOf(mapped);
    EXPECT_EQ(m.at<uint8_t>(0, 0), 255) << "still the palette it was made with";
    EXPECT_EQ(redOf(palette.RGB2Spot(red)).at<uint8_t>(0, 0), 0);
}
