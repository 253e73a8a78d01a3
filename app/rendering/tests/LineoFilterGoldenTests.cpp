// Golden pictures of the line-drawing filter: tiny frames of flat regions,
// rendered for real, whose pixels were worked out by hand from the kernel
// formulas. The styles keep the tone layer exact: both tone blurs have radius 0
// (the tone image is the picture), the tone gain is 1 with no mid value, and
// the line strength and gain are 0 (no strokes, so the merge shows the tones
// unchanged over white paper in multiply).
//
// The quadrant frame: top left dark grey, top right light grey, bottom left
// red, bottom right sea blue. Grey modes read the largest channel of a
// region, colour modes its colour; thr(v, t) reads red.
#include "MQGPUConnectedComponentRemovalApp.h"
#include "MQLineoGlobals.h"
#include "MQVideoLineoFilter029.h"
#include "app/rendering/tests/LineoTestFrames.h"

#include <CoreImage/CIContext.h>
#include <CoreImage/CIFilter.h>
#include <Foundation/NSBundle.h>
#include <Foundation/ProcessClock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

namespace {
using namespace lineotest;

CIImageRef flat(int w, int h, float v) {
    return frameOf(w, h, [v](int, int) { return RGB{v, v, v}; });
}

// The threshold modes' step at 0.5 is a ramp over 0.5 ± 0.15 (half the default ramp width, 0.6,
// of the level under it): 0 below 0.35, 1 above 0.65, smoothstep between.
float thrAtHalf(float x) {
    const float t = std::clamp((x - 0.35f) / 0.3f, 0.0f, 1.0f);
    return t * t * (3 - 2 * t);
}
// Mode 30 on a grey x: x × (0.5 or 1), by thrAtHalf.
float mode30(float x) { return x * (0.5f + 0.5f * thrAtHalf(x)); }

struct Picture {
    int width = 0;
    std::vector<float> px;
    RGB at(int x, int y) const {
        const float* p = &px[(size_t(y) * size_t(width) + size_t(x)) * 4];
        return {p[0], p[1], p[2]};
    }
};
Picture picture(const CIImageRef& image) {
    const CGRect e = image->extent();
    Picture p;
    p.width = int(e.size.width);
    p.px.resize(size_t(e.size.width * e.size.height * 4));
    CIContext::context()->render(image, p.px.data(), ptrdiff_t(e.size.width * 16), e, kCIFormatRGBAf);
    return p;
}
// The centre pixels of the four quadrants, in the order of the comment above.
std::array<RGB, 4> centres(const Picture& p) {
    const int a = kSide / 4, b = 3 * kSide / 4;
    return {p.at(a, a), p.at(b, a), p.at(a, b), p.at(b, b)};
}

class LineoFilterGolden : public ::testing::Test {
protected:
    static void SetUpTestSuite() { NSBundle::setMainBundle(NSBundle::bundleWithPath(WEMBLE_APP_RESOURCES_DIR)); }
    void SetUp() override {
        ProcessClock::useManualClock();
        filter = MQVideoLineoFilter029::makeForSize({kSide, kSide});
        filter->setIgnoreTransitions(true);
    }
    void TearDown() override {
        ProcessClock::useSystemClock();
        MQLineoGlobals::SetUseGPUDetailReduction(false);
    }
    Picture render(const MQLineoSettingsV3Ref& style, const CIImageRef& frame = quadrants()) {
        filter->setFilterSettings({style});
        filter->setCurrentFilterIndex(0);
        auto out = filter->processCIImage(frame);
        EXPECT_NE(out, nullptr);
        return out ? picture(out) : Picture{};
    }
    std::array<RGB, 4> regions(const MQLineoSettingsV3Ref& style) { return centres(render(style)); }
    /// The colour map the filter holds, applied to one colour.
    RGB mapped(const RGB& c) const {
        const auto& cube = filter->colorize();
        if (!cube) return {NAN, NAN, NAN};
        cube->setValue(CIImage::imageWithColor(CIColor(c.r, c.g, c.b, 1))->imageByCroppingToRect({0, 0, 1, 1}),
                       kCIInputImageKey);
        return picture(cube->outputImage()).at(0, 0);
    }
    std::shared_ptr<MQVideoLineoFilter029> filter;
};

// ---- every blob-threshold mode ---------------------------------------------------------

TEST_F(LineoFilterGolden, ThresholdRowsReadGreyOrRed) {
    // Y = thr(X, 0.45). Grey modes threshold the largest channel (sea: 0.6 → white); colour
    // modes threshold red (sea: 0.2 → black). Mode 68 is a grey mode.
    for (int32_t mode : {0, 3, 5, 6, 68}) {
        SCOPED_TRACE(mode);
        expectRegions(regions(goldenStyle(mode)), {grey(0), grey(1), grey(1), grey(1)});
    }
    for (int32_t mode : {8,  9,  10, 12, 13, 14, 15, 17, 18, 21, 22, 28, 40, 41, 42, 43, 44, 45, 46,
                         47, 48, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63, 64, 65, 66, 67}) {
        SCOPED_TRACE(mode);
        expectRegions(regions(goldenStyle(mode)), {grey(0), grey(1), grey(1), grey(0)});
    }
}

TEST_F(LineoFilterGolden, LevelsAndSpot) {
    // 1: dark 0.2 ≤ T: P = 0.2 × 0.5/0.45, quantised in 3 levels → 0, range → 0 × 1.2 + 0.2,
    //    atop white, screened with 0.2: 0.2 + 0.2 − 0.04 = 0.36. Above T the pixel is
    //    transparent with colour 0.2 → atop white 1.2, screened 1.16, merged to 1.
    expectRegions(regions(goldenStyle(1)), {grey(0.36f), grey(1), grey(1), grey(1)});
    // 2: dark: floor(0.667)/3 = 0, bump (0.222 mod 1/3 − 1/6) × 0.5 = 0.0278 → clamp 0 → 0.2
    //    multiplied by γ = 0.5 → 0.1; light pixels are transparent over γ → 0.5.
    expectRegions(regions(goldenStyle(2)), {grey(0.1f), grey(0.5f), grey(0.5f), grey(0.5f)});
    // 7: as 1 on the colour source: the sea (red 0.2) is below T like the dark grey.
    expectRegions(regions(goldenStyle(7)), {grey(0.36f), grey(1), grey(1), grey(0.36f)});
}

TEST_F(LineoFilterGolden, FlatModes) {
    // 16: blue × 3, saturation^0.8 × luma^0.8 > 0.2 only for red (0.213) and sea (0.208):
    //    inverted → black, screened over X → X; K = 1 where max > 0.5 else 0.75.
    expectRegions(regions(goldenStyle(16)), {grey(0.75f), grey(1), RGB{1, 0.35f, 0.35f}, RGB{0.35f, 0.7f, 1}});
    // 23: W = X × gain(5000 K → 5500 K) = X × (0.96008, 1, 1.03614); sat × (1 − v) > 0.2 for red
    //    (0.233) and sea (0.226) → Q = W; K = 0.75 where max ≤ 0.35, else 1.
    const RGB redW{0.7681f, 0.2f, 0.2072f}, seaW{0.1920f, 0.4f, 0.6217f};
    expectRegions(regions(goldenStyle(23)), {grey(0.75f), grey(1), redW, seaW});
    // 24: the same mask over W (no colour map): white where inverted mask is white.
    expectRegions(regions(goldenStyle(24)), {grey(1), grey(1), redW, seaW});
    // 25: luma > 0.2, not inverted: only the dark grey (luma 0.198) keeps W.
    expectRegions(regions(goldenStyle(25)), {RGB{0.1920f, 0.2f, 0.2072f}, grey(1), grey(1), grey(1)});
    // 26, 27: P = posterize(X, 4); Q = mean(P) at alpha 0.75 screened over S; Y = P at alpha 0.5
    //    over Q. Dark: P = 0.25, Q = 0.25 × 0.75 + 0.2 − 0.0375 = 0.35, Y = 0.125 + 0.175 = 0.3.
    for (int32_t mode : {26, 27})
        expectRegions(regions(goldenStyle(mode)),
                      {grey(0.3f), grey(0.8312f), RGB{0.8062f, 0.35f, 0.35f}, RGB{0.35f, 0.5437f, 0.6125f}});
}

TEST_F(LineoFilterGolden, IllustrationModes) {
    // 29: S × thr(X, 0.5). 30: S × (0.5 or 1). 31: overlay of 0.375/0.625 on X: 0.75 X below
    // the threshold, 0.625 + 0.375 (2X − 1) above. 33: linear burn of 0.85/1 with S.
    expectRegions(regions(goldenStyle(29)), {grey(0), grey(0.8f), kRed, grey(0)});
    expectRegions(regions(goldenStyle(30)), {grey(0.1f), grey(0.8f), kRed, RGB{0.1f, 0.2f, 0.3f}});
    expectRegions(regions(goldenStyle(31)),
                  {grey(0.15f), grey(0.85f), RGB{0.85f, 0.25f, 0.25f}, RGB{0.15f, 0.3f, 0.5f}});
    expectRegions(regions(goldenStyle(33)), {grey(0.05f), grey(0.8f), kRed, RGB{0.05f, 0.25f, 0.45f}});
    // 32: threshold to alpha (all three above 0.5 → transparent), mean → 0.5 + 0.5 m; colour,
    //    posterise 5, hue and atop over S. Light grey: transparent Q → S shows. Dark grey: Q =
    //    0.5 and posterise(0.5, 5) = floor(2.5 + 0.5) / 5 = 0.6 (the luminance of grey 0.5 comes
    //    to 0.5 in single precision, exactly at the rounding point).
    expectRegions(regions(goldenStyle(32)), {grey(0.6f), grey(0.8f), RGB{1, 0.6f, 0.6f}, RGB{0.6f, 0.8f, 1}});
    // 34 (α = 4 levels): the tones keep their hue at the luminance of posterise(X, 4), colour-burnt
    //    by 0.1 (X ≤ 0.25) or 1.
    Knobs four;
    four.alpha = 4;
    expectRegions(regions(goldenStyle(34, four)),
                  {grey(0.1667f), grey(0.75f), RGB{0.82f, 0.22f, 0.22f}, RGB{0.1811f, 0.4033f, 0.6256f}});
    // 35: X at the luminance of minChannelColor(posterise(X, 3)).
    expectRegions(regions(goldenStyle(35)),
                  {grey(0.6067f), grey(0.8033f), RGB{1, 0.4381f, 0.4381f}, RGB{0.4447f, 0.6447f, 0.8447f}});
    // 36: X at the luminance of the six-threshold bands (0.5 inside 0.2…0.9), burnt as in 34.
    expectRegions(regions(goldenStyle(36)),
                  {grey(0.4444f), grey(0.5f), RGB{0.92f, 0.32f, 0.32f}, RGB{0.2644f, 0.4867f, 0.7089f}});
    // 37: X at the luminance of posterise(X, 3) with each step a ramp over 0.6 of a level
    //    (softlyPosterised): grey 0.2 lies on the step at 1/6, 3 × 0.2 + 0.5 + 0.3 = 1.4, so
    //    (0 + smoothstep(0, 0.6, 0.4)) / 3 = 0.2469; grey 0.8 on the step at 5/6: (2 + 0.2593) / 3.
    expectRegions(regions(goldenStyle(37)),
                  {grey(0.2469f), grey(0.7531f), RGB{0.8188f, 0.2188f, 0.2188f}, RGB{0.1821f, 0.3821f, 0.5821f}});
    // 38: X at the luminance of S × (posterise(X^0.75, 3) × β + α).
    expectRegions(regions(goldenStyle(38)),
                  {grey(0.0933f), grey(0.8f), RGB{0.7253f, 0.1253f, 0.1253f}, RGB{0.0875f, 0.2875f, 0.4875f}});
    // 39 (α = 4): X at the luminance of posterise(X^β, 4)^γ.
    expectRegions(regions(goldenStyle(39, four)),
                  {grey(0.5f), grey(0.866f), RGB{1, 0.4426f, 0.4426f}, RGB{0.5005f, 0.7005f, 0.9005f}});
}

TEST_F(LineoFilterGolden, ComicsModes) {
    // 49 (α 0.7, β 2.0 on the sum of the channels: dark 0.6, light 2.4, red and sea 1.2; γ 0):
    // lines 0 / 1 / 0.5 merged with S: S − 1 (no clamp below 0), white, S.
    Knobs comics;
    comics.alpha = 0.7;
    comics.beta = 2.0;
    comics.gamma = 0;
    expectRegions(regions(goldenStyle(49, comics)), {grey(-0.8f), grey(1), kRed, kSea});
    // 49 with γ 0.5 and β 1.5: the light level a tint, S + γ (1 − S), where three times the darkest
    // channel passes β + 0.3 (light 2.4); red and sea (0.6 there) keep S. The dark level goes S − 1
    // only as far as the pixel's own luminance is below 0.2 (down to 0.05): the dark region's 0.2
    // keeps S.
    Knobs tinted = comics;
    tinted.beta = 1.5;
    tinted.gamma = 0.5;
    expectRegions(regions(goldenStyle(49, tinted)), {grey(0.2f), grey(0.9f), kRed, kSea});
    // 50: lines thr(X, T) on red: S − 1 where red ≤ 0.45, white above.
    expectRegions(regions(goldenStyle(50)), {grey(-0.8f), grey(1), grey(1), RGB{-0.8f, -0.6f, -0.4f}});
    // 51: lower threshold α + 0.5 (+ δ × low light, 0 here) = 0.7 with α 0.2 (γ leaves it white).
    comics.alpha = 0.2;
    comics.gamma = 0.5;
    expectRegions(regions(goldenStyle(51, comics)), {grey(-0.8f), grey(1), kRed, kSea});
}

TEST_F(LineoFilterGolden, ColourMapModes) {
    // Cz is the colour cube of the mode's default map; each row gives what goes into it.
    auto check = [&](int32_t mode, const Knobs& k, const std::array<RGB, 4>& into, const char* map) {
        SCOPED_TRACE(mode);
        const auto got = regions(goldenStyle(mode, k));
        EXPECT_EQ(filter->colorizeColorMapName(), map);
        std::array<RGB, 4> want;
        for (size_t i = 0; i < 4; ++i) want[i] = std::isnan(into[i].r) ? grey(1) : mapped(into[i]);
        return std::make_pair(got, want);
    };
    const RGB white{NAN, NAN, NAN};  // a region that stays white whatever the map
    // 4: Cz(S). 20: Cz(X), X = S.
    for (int32_t mode : {4, 20}) {
        auto [got, want] =
            check(mode, {}, {kDark, kLight, kRed, kSea},
                  mode == 4 ? "Textures/RGB-Map-S0.5.png" : "Textures/kMQLineoBlobThresholdModeFlat10-v05.png");
        expectRegions(got, want);
    }
    // 11: U1 = 0.5 (white where every channel of thr(X, 0.5) is 1), X given U1's luminance,
    //     mapped, times U2 (0.75 where every channel is 0, else 1).
    {
        auto [got, want] = check(11, {}, {grey(0.5f), grey(1), RGB{0.92f, 0.32f, 0.32f}, RGB{0.338f, 0.538f, 0.738f}},
                                 "Textures/Color-+-Neutrals-v09.png");
        want[0] = {want[0].r * 0.75f, want[0].g * 0.75f, want[0].b * 0.75f};
        expectRegions(got, want);
    }
    // 19 (α 0.05): W = X × gain(5000 K → 5250 K) = X × (0.97916, 1, 1.01909); sat^0.8 × luma > 0.05
    //     for red and sea: inverted black screens over Cz(W); the greys turn white.
    {
        Knobs k;
        k.alpha = 0.05;
        auto [got, want] = check(19, k, {white, white, RGB{0.78333f, 0.2f, 0.20382f}, RGB{0.19583f, 0.4f, 0.61145f}},
                                 "Textures/kMQLineoBlobThresholdModeFlat10-v02.png");
        expectRegions(got, want, 1e-3);
    }
}

// ---- accent marks ----------------------------------------------------------------------

TEST_F(LineoFilterGolden, BlobModeAccentMarks) {
    // Radii 0, strength 1, gain 1, mid 0: A = red of the blob source. K = rng(thr(A, δ 0.5),
    // γ 0.5, ε 0.25): 0.75 on red above 0.5, else 0.25; the fill is multiplied by K.
    Knobs k;
    k.delta = 0.5;
    k.epsilon = 0.25;
    auto accented = [&](int32_t mode) {
        auto s = goldenStyle(mode, k);
        s->setAccentMarks(true);
        s->setAccentMarksStrength(1);
        s->setAccentMarksGain(1);
        s->setAccentMarksApplyMode(kMQLineoAccentApplyModeCustom);  // no line or merge accents
        return s;
    };
    // 7: the spot fill (0.36 below T; above T the transparent 0.2 atop white screened: 1.16).
    expectRegions(regions(accented(7)), {grey(0.09f), grey(0.87f), grey(0.87f), grey(0.09f)});
    expectRegions(regions(accented(24)),
                  {grey(0.25f), grey(0.75f), RGB{0.576f, 0.15f, 0.1554f}, RGB{0.048f, 0.1f, 0.1554f}});
    expectRegions(regions(accented(25)), {RGB{0.048f, 0.05f, 0.0518f}, grey(0.75f), grey(0.75f), grey(0.25f)});
}

TEST_F(LineoFilterGolden, AccentMarksWithLinesAndWithBlobs) {
    // Mode 30: Y = S × 0.5 where the tones are at most 0.5, else S. The mid value −0.9 is
    // shared: tones X = 2 v − 0.9 (threshold on red: light and red above 0.5), accents (radii
    // 0, so both blurs are the source; strength 1, gain 3) A = 3 × red − 0.9 → 0 for red 0.2,
    // 1 for red 0.8, kept by the 0…1 mask.
    auto style = [&](int32_t applyMode) {
        auto s = goldenStyle(30);
        s->setLowFreqUnsharpMaskGain(2);
        s->setLowFreqMidValue(-0.9);
        s->setAccentMarks(true);
        s->setAccentMarksStrength(1);
        s->setAccentMarksGain(3);
        s->setAccentMarksApplyMode(applyMode);
        return s;
    };
    const std::array<RGB, 4> tones = {grey(0.1f), grey(0.8f), kRed, RGB{0.1f, 0.2f, 0.3f}};
    expectRegions(regions(style(kMQLineoAccentApplyModeCustom)), tones);
    // With the lines: a dark mark multiplies the tones by the black line colour, a light mark
    // adds white.
    expectRegions(regions(style(kMQLineoAccentApplyModeWithLines)), {grey(0), grey(1), grey(1), grey(0)});
    // With the blobs: the merged picture is the lines of the merge, A its blobs:
    // min(1, A + 2 M − 1).
    expectRegions(regions(style(kMQLineoAccentApplyModeWithBlobs)),
                  {grey(-0.8f), grey(1), RGB{1, 0.4f, 0.4f}, RGB{-0.8f, -0.6f, -0.4f}});
}

// ---- after the mode: alpha removal, paper ----------------------------------------------

TEST_F(LineoFilterGolden, AlphaRemovalAtTheFadedFrame) {
    // A 480 × 384 grey 0.2 frame drawn with the framed fade mask at its own size over a grey 0.4
    // background, mode 30. Inside (mask alpha 1) Y = 0.1; in the corner (alpha 0) the
    // background shows and Y = mode30(0.4) (0.4 lies on the threshold's ramp: 0.2148). Removal
    // lays Y source-in on the mask first.
    filter = MQVideoLineoFilter029::makeForSize({480, 384});
    filter->setIgnoreTransitions(true);
    auto style = [&](bool remove, int32_t mode) {
        auto s = goldenStyle(30);
        s->setFilterBaseResolution(384);
        s->setCompositionUseFrame(true);
        s->setCompositionBackgroundColor(UIColor::colorWithWhite(0.4, 1));
        s->setPostBlobsRemoveAlpha(remove);
        s->setPostBlobsRemoveAlphaMode(mode);
        return s;
    };
    const CIImageRef frame = flat(480, 384, 0.2f);
    const Picture plain = render(style(false, 0), frame);
    const Picture mask = picture(filter->processPipelineComposition(frame, *style(false, 0), filter->frameControls())
                                     .fadeMask->imageByCroppingToRect({0, 0, 480, 384}));
    auto alpha = [&](int x, int y) { return mask.px[(size_t(y) * 480 + size_t(x)) * 4 + 3]; };
    ASSERT_EQ(alpha(2, 2), 0.0f);
    ASSERT_EQ(alpha(240, 192), 1.0f);
    // A pixel of the feather with alpha between 0.25 and 0.5, on the middle row.
    int fx = 0;
    while (fx < 240 && !(alpha(fx, 192) > 0.27f && alpha(fx, 192) < 0.48f)) ++fx;
    ASSERT_LT(fx, 240);
    const float a = alpha(fx, 192), y = plain.at(fx, 192).r;
    expectRGB(plain.at(240, 192), grey(0.1f), "inside");
    expectRGB(plain.at(2, 2), grey(mode30(0.4f)), "corner");

    struct Case {
        int32_t mode;
        float inside, corner, feather;
    };
    // Fade: value where alpha > 0.5, else rgb + (1 − alpha) (rgb premultiplied: Y × alpha).
    // Hard: value where alpha < 0.25, else rgb ÷ alpha (capped at 1), that is Y.
    const Case cases[] = {
        {kMQLineoPostBlobsRemoveAlphaModeFadeWhite, 1, 1, y * a + 1 - a},
        {kMQLineoPostBlobsRemoveAlphaModeHardWhite, 0.1f, 1, y},
        {kMQLineoPostBlobsRemoveAlphaModeFadeBlack, 0, 1, y * a + 1 - a},
        {kMQLineoPostBlobsRemoveAlphaModeHardBlack, 0.1f, 0, y},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        const Picture p = render(style(true, c.mode), frame);
        expectRGB(p.at(240, 192), grey(c.inside), "inside");
        expectRGB(p.at(2, 2), grey(c.corner), "corner");
        expectRGB(p.at(fx, 192), grey(c.feather), "feather");
    }
    // A mode number outside the table changes nothing.
    const Picture other = render(style(true, 7), frame);
    expectRGB(other.at(fx, 192), grey(y), "feather");
    expectRGB(other.at(2, 2), grey(mode30(0.4f)), "corner");
}

TEST_F(LineoFilterGolden, PaperBlendModes) {
    // Mode 30 tones (dark 0.1, light 0.8, red 0.8/0.2/0.2, sea 0.1/0.2/0.3) laid on paper
    // (0.9, 0.7, 0.5). Overlay reads the paper as backdrop: 2YP where P ≤ 0.5, else
    // Y + (2P − 1) − Y (2P − 1).
    struct Case {
        int32_t mode;
        std::array<RGB, 4> want;
    };
    const std::array<RGB, 4> multiply = {RGB{0.09f, 0.07f, 0.05f}, RGB{0.72f, 0.56f, 0.4f}, RGB{0.72f, 0.14f, 0.1f},
                                         RGB{0.09f, 0.14f, 0.15f}};
    const Case cases[] = {
        {kMQLineoPaperCompositeModeMultiply, multiply},
        {kMQLineoPaperCompositeModeScreen,
         {RGB{0.91f, 0.73f, 0.55f}, RGB{0.98f, 0.94f, 0.9f}, RGB{0.98f, 0.76f, 0.6f}, RGB{0.91f, 0.76f, 0.65f}}},
        {kMQLineoPaperCompositeModeOverlay,
         {RGB{0.82f, 0.46f, 0.1f}, RGB{0.96f, 0.88f, 0.8f}, RGB{0.96f, 0.52f, 0.2f}, RGB{0.82f, 0.52f, 0.3f}}},
        {5, multiply},  // any other number multiplies
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        auto s = goldenStyle(30);
        s->setColorPaper(UIColor::colorWithRed(0.9, 0.7, 0.5, 1));
        s->setPaperCompositeMode(c.mode);
        expectRegions(regions(s), c.want);
    }
}

// ---- source preparation and the post-enhancement factors --------------------------------

TEST_F(LineoFilterGolden, AdaptiveEqualisationOfAFlatFrame) {
    // 40 × 40 grey 0.2, 5 × 5 tiles of 64 pixels: clip limit max(1, 0.75 × 64 / 256) = 1, so
    // 63 pixels are spread over 256 bins; the mapping at bin 51 is (1 + 52 × 63/256) / 64 =
    // 0.215576. Mode 30 halves it.
    filter = MQVideoLineoFilter029::makeForSize({40, 40});
    filter->setIgnoreTransitions(true);
    auto s = goldenStyle(30);
    s->setFilterBaseResolution(40);
    const CIImageRef frame = flat(40, 40, 0.2f);
    expectRGB(render(s, frame).at(20, 20), grey(0.1f), "plain");
    filter->setUseEnhancement(true);
    const Picture p = render(s, frame);
    expectRGB(p.at(20, 20), grey(0.5f * 0.215576f), "equalised");
    expectRGB(p.at(3, 36), grey(0.5f * 0.215576f), "near a corner");
}

TEST_F(LineoFilterGolden, PostEnhancementShadowsAndBrightness) {
    filter = MQVideoLineoFilter029::makeForSize({40, 40});
    filter->setIgnoreTransitions(true);
    const CIImageRef frame = flat(40, 40, 0.2f);
    auto s31 = goldenStyle(31), s30 = goldenStyle(30);
    s31->setFilterBaseResolution(40);
    s30->setFilterBaseResolution(40);
    // Factors act only while post-enhancement is on.
    filter->setPostEnhancementShadowsFactor(0.5);
    filter->setPostEnhancementBrightnessFactor(0.5);
    expectRGB(render(s31, frame).at(20, 20), grey(0.15f), "off");
    filter->setUsePostEnhancement(true);
    filter->setPostEnhancementBrightnessFactor(0);
    // Shadows add to the tone gain: X = 0.2 × 1.5 = 0.3; mode 31 gives 0.75 X.
    expectRGB(render(s31, frame).at(20, 20), grey(0.225f), "shadows");
    // Brightness: S = 0.2^(1 − 0.75 × 0.5) = 0.365724; mode 30 about halves it (X just on the
    // threshold's ramp).
    filter->setPostEnhancementShadowsFactor(0);
    filter->setPostEnhancementBrightnessFactor(0.5);
    expectRGB(render(s30, frame).at(20, 20), grey(mode30(0.365724f)), "brightness");
}

TEST_F(LineoFilterGolden, PostEnhancementContrast) {
    // A 64 × 32 frame, left half 0.2, right half 0.8, filterScale 1, mode 30. Contrast c blurs
    // the source with radius 128 |c| (inverted for c < 0) and sharpens with intensity c × 0.5
    // (c > 0) or c × 0.25: S' = clamp((S − b) k + S).
    filter = MQVideoLineoFilter029::makeForSize({64, 32});
    filter->setIgnoreTransitions(true);
    filter->setUsePostEnhancement(true);
    const CIImageRef frame = frameOf(64, 32, [](int x, int) { return x < 32 ? kDark : kLight; });
    const Picture blurred = picture(frame->imageByClampingToExtent()
                                        ->imageByApplyingFilter("CIGaussianBlur", {{"inputRadius", 128.0}})
                                        ->imageByCroppingToRect(frame->extent()));
    auto s = goldenStyle(30);
    for (double c : {1.0, -1.0}) {
        SCOPED_TRACE(c);
        filter->setPostEnhancementContrastFactor(c);
        const Picture p = render(s, frame);
        for (int x : {16, 48}) {
            const float v = x < 32 ? 0.2f : 0.8f, b0 = blurred.at(x, 16).r;
            const float b = c > 0 ? b0 : 1 - b0, k = float(c) * (c > 0 ? 0.5f : 0.25f);
            const float sharpened = std::clamp((v - b) * k + v, 0.0f, 1.0f);
            expectRGB(p.at(x, 16), grey(sharpened * (x < 32 ? 0.5f : 1.0f)), x < 32 ? "dark side" : "light side", 1e-3);
        }
    }
}

TEST_F(LineoFilterGolden, PostEnhancementLineWeight) {
    // A 64 × 32 step (0.2 | 0.8), lines: lower radius 0, upper radius 2, strength 4, gain 0:
    // D = 4 (L − U) + 0.5 clamped; a dark line (black) where U − L ≥ 0.125, a light line (white)
    // where L − U ≥ 0.125, else the tones (mode 30). Line weight 1 doubles the upper radius.
    filter = MQVideoLineoFilter029::makeForSize({64, 32});
    filter->setIgnoreTransitions(true);
    filter->setUsePostEnhancement(true);
    const CIImageRef frame = frameOf(64, 32, [](int x, int) { return x < 32 ? kDark : kLight; });
    auto s = goldenStyle(30);
    s->setHighFreqBlurRadiusUpper(2);
    s->setHighFreqUnsharpMaskStrength(4);
    for (double weight : {0.0, 1.0}) {
        SCOPED_TRACE(weight);
        filter->setPostEnhancementLineWeight(weight);
        const Picture p = render(s, frame);
        const Picture upper = picture(frame->imageByClampingToExtent()
                                          ->imageByApplyingFilter("CIGaussianBlur", {{"inputRadius", 2 * (1 + weight)}})
                                          ->imageByCroppingToRect(frame->extent()));
        int lines = 0;
        for (int x = 0; x < 64; ++x) {
            const float L = x < 32 ? 0.2f : 0.8f, d = 4 * (L - upper.at(x, 16).r);
            const float tones = x < 32 ? 0.1f : 0.8f;
            const float want = d <= -0.5f ? 0.0f : d >= 0.5f ? 1.0f : tones;
            lines += want != tones;
            EXPECT_NEAR(p.at(x, 16).r, want, 1e-4) << x;
        }
        EXPECT_EQ(lines, weight == 0 ? 4 : 6);  // one line pixel more on each side
    }
}

// ---- final composite and flags ------------------------------------------------------------

TEST_F(LineoFilterGolden, AntiAliasingIsFxaaThenSharpenedLuminance) {
    auto s = goldenStyle(30);
    const Picture plain = render(s);
    filter->setUseAA(true);
    const Picture smooth = render(s);
    // The same frame through the two filters by hand.
    filter->setUseAA(false);
    const CIImageRef F = filter->processCIImage(quadrants());
    auto fxaa = CIFilter::filterWithName(kWMFXAAFilterName);
    fxaa->setValue(F, kCIInputImageKey);
    const Picture want =
        picture(fxaa->outputImage()->imageByApplyingFilter("CISharpenLuminance", {{"inputSharpness", 0.2}}));
    float changed = 0;
    for (size_t i = 0; i < want.px.size(); ++i) {
        ASSERT_NEAR(smooth.px[i], want.px[i], 1e-5) << i;
        changed = std::max(changed, std::fabs(smooth.px[i] - plain.px[i]));
    }
    EXPECT_GT(changed, 0.05f);  // the region edges were smoothed
    // Flat pixels stay as they are.
    expectRegions(centres(smooth), centres(plain), 1e-5);
}

TEST_F(LineoFilterGolden, IgnoreBordersDropsTheFrame) {
    // The framed mask's corner is transparent: there the background grey 0.4 is drawn
    // (mode30(0.4)); ignoring borders draws the picture (0.1) up to the corner.
    filter = MQVideoLineoFilter029::makeForSize({480, 384});
    filter->setIgnoreTransitions(true);
    auto s = goldenStyle(30);
    s->setFilterBaseResolution(384);
    s->setCompositionUseFrame(true);
    s->setCompositionBackgroundColor(UIColor::colorWithWhite(0.4, 1));
    const CIImageRef frame = flat(480, 384, 0.2f);
    expectRGB(render(s, frame).at(2, 2), grey(mode30(0.4f)), "framed");
    filter->setIgnoreBorders(true);
    const Picture p = render(s, frame);
    expectRGB(p.at(2, 2), grey(0.1f), "ignored");
    expectRGB(p.at(240, 192), grey(0.1f), "inside");
}

TEST_F(LineoFilterGolden, PausedFramesPassUnchanged) {
    auto s = goldenStyle(30);
    const CIImageRef frame = quadrants();
    render(s, frame);
    const CIImageRef drawn = filter->preferedImageForExport();
    filter->setIsPaused(true);
    const CIImageRef out = filter->processCIImage(frame);
    const Picture in = picture(frame), p = picture(out);
    EXPECT_EQ(p.px, in.px);
    EXPECT_EQ(filter->preferedImageForExport(), drawn);  // nothing new was drawn
    filter->setIsPaused(false);
    expectRGB(centres(picture(filter->processCIImage(frame)))[0], grey(0.1f), "drawn again");
}

// ---- detail reduction --------------------------------------------------------------------

// A 64 × 64 light frame (0.8) with a dark 2 × 2 dot and a dark 6 × 6 block. Lines: lower
// radius 0, upper radius 1, strength 4. Tones: mode 2 with T 0.01 makes every tone pixel
// transparent over γ 0.4, so the drawing shows the line image: 0 (dark line), 1 (light line),
// about 0.4 (no line).
CIImageRef dottedFrame() {
    return frameOf(64, 64, [](int x, int y) {
        const bool dot = x >= 16 && x < 18 && y >= 16 && y < 18, block = x >= 36 && x < 42 && y >= 36 && y < 42;
        return dot || block ? kDark : kLight;
    });
}
MQLineoSettingsV3Ref dotStyle() {
    Knobs k;
    k.gamma = 0.4;
    k.threshold = 0.01;
    auto s = goldenStyle(kMQLineoBlobThresholdModeSmoothLevels, k);
    s->setFilterBaseResolution(64);
    s->setHighFreqBlurRadiusUpper(1);
    s->setHighFreqUnsharpMaskStrength(4);
    return s;
}
/// The line value (0, 0.5 or 1) of each pixel of a drawing of dotStyle.
std::vector<float> lineValues(const Picture& p) {
    std::vector<float> v;
    for (size_t i = 0; i < p.px.size(); i += 4) {
        const float r = p.px[i];
        EXPECT_TRUE(std::fabs(r) < 1e-4f || std::fabs(r - 0.4f) < 0.01f || std::fabs(r - 1) < 1e-4f) << r;
        v.push_back(r < 0.2f ? 0.0f : r < 0.7f ? 0.5f : 1.0f);
    }
    return v;
}
/// Dark line pixels within `reach` of (cx, cy).
int darkNear(const std::vector<float>& lines, int cx, int cy, int reach = 5) {
    int n = 0;
    for (int y = cy - reach; y <= cy + reach; ++y)
        for (int x = cx - reach; x <= cx + reach; ++x) n += lines[size_t(y) * 64 + size_t(x)] == 0;
    return n;
}

TEST_F(LineoFilterGolden, DetailFactorScalesTheDotLimits) {
    // The dark limit is trunc((factor × df × filterScale × adjust)²) pixels, adjust 1 here.
    // Find the smallest limit n that removes the dot's dark line; a factor with n ≤ factor² <
    // n ÷ 0.5625 then removes it at detail 0 and keeps it at detail 1 (df 0.75).
    filter = MQVideoLineoFilter029::makeForSize({64, 64});
    filter->setIgnoreTransitions(true);
    auto s = dotStyle();
    const auto raw = lineValues(render(s, dottedFrame()));
    const int dot = darkNear(raw, 17, 17), block = darkNear(raw, 39, 39, 6);
    ASSERT_GT(dot, 0);
    ASSERT_GT(block, 2 * dot);
    s->setNoiseReductionEnabled(true);
    s->setNoiseReductionFactorLt(0);
    int n = 1;
    for (; n < 64; ++n) {
        s->setNoiseReductionFactorDk(std::sqrt(n) + 1e-6);
        if (darkNear(lineValues(render(s, dottedFrame())), 17, 17) == 0) break;
    }
    ASSERT_LT(n, 64);
    s->setNoiseReductionFactorDk(std::sqrt(1.2 * n));
    const auto cleaned = lineValues(render(s, dottedFrame()));
    EXPECT_EQ(darkNear(cleaned, 17, 17), 0);
    EXPECT_EQ(darkNear(cleaned, 39, 39, 6), block);
    filter->setUsePostEnhancement(true);
    filter->setPostEnhancementDetailFactor(1);
    EXPECT_EQ(darkNear(lineValues(render(s, dottedFrame())), 17, 17), dot);
}

TEST_F(LineoFilterGolden, GpuDetailReductionSwitch) {
    // With the switch on, the line image is cleaned by the GPU component removal with the same
    // limits (dark, light): the drawing is the raw line image through that removal.
    filter = MQVideoLineoFilter029::makeForSize({64, 64});
    filter->setIgnoreTransitions(true);
    auto s = dotStyle();
    const auto raw = lineValues(render(s, dottedFrame()));
    s->setNoiseReductionEnabled(true);
    s->setNoiseReductionFactorDk(4);  // 16 pixels, 10 after the GPU's scaling
    s->setNoiseReductionFactorLt(3);  // 9, and 5
    const auto cpu = lineValues(render(s, dottedFrame()));

    std::vector<uint8_t> bytes(raw.size());
    for (size_t i = 0; i < raw.size(); ++i) bytes[i] = uint8_t(std::lround(raw[i] * 255));
    const CIImageRef rawLines = CIImage::imageWithBitmapData(bytes, 64, {64, 64}, kCIFormatL8);
    const auto want = lineValues([&] {
        Picture p = picture(app::MQGPUConnectedComponentRemoval::removeDetail(rawLines, 16, 9));
        for (size_t i = 0; i < p.px.size(); i += 4) {
            const float v = p.px[i] < 0.25f ? 0.0f : p.px[i] < 0.75f ? 0.4f : 1.0f;
            p.px[i] = p.px[i + 1] = p.px[i + 2] = v;
        }
        return p;
    }());
    ASSERT_NE(want, raw);  // the removal has work to do on this frame

    MQLineoGlobals::SetUseGPUDetailReduction(true);
    const auto gpu = lineValues(render(s, dottedFrame()));
    MQLineoGlobals::SetUseGPUDetailReduction(false);
    EXPECT_EQ(gpu, want);
    EXPECT_EQ(lineValues(render(s, dottedFrame())), cpu);
}

}  // namespace
