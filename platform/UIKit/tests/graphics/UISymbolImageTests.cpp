/*
 * Checks symbol images mostly by their pixels: names in use are drawn and their alpha counted,
 * unknown names must give null, configurations must merge and fall back to defaults, and tints
 * must keep the shape of the picture they came from. The fixture fixes the screen scale at 2 and
 * empties the named image cache before each test, so sizes and pixel counts don't depend on what
 * ran earlier. Pixels are read through CGImageCopyRGBA and indexed as four bytes each, row after
 * row without padding, with alpha last.
 */
#include <UIKit/UIKitGraphics.h>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// The system symbols the program asks for by name.
const char* const kNamesInUse[] = {
    "ellipsis",
    "photo",
    "doc.on.doc",
    "printer",
    "message",
    "envelope",
    "doc.fill",
    "doc.on.clipboard",
    "arrow.right.doc.on.clipboard",
    "star.fill",
    "envelope.fill",
    "link",
    "newspaper.fill",
    "speaker.wave.2",
    "speaker.slash",
    "arrowtriangle.left.and.arrowtriangle.right.fill",
    // bar and navigation glyphs
    "chevron.left",
    "chevron.backward",
    "chevron.right",
    "chevron.forward",
    "xmark",
    "xmark.circle.fill",
    "plus",
    "checkmark",
};

// Two measures of the same glyph: covered counts whole pixels and suits comparisons with the
// image's area, while alphaSum also notices strokes that differ only in their soft edges.
struct Ink {
    size_t covered = 0, total = 0, alphaSum = 0;
    bool touchesEdge = false;
};

// Pixels at least half covered, whether any lies on the image's border, and the sum of all alpha.
Ink inkOf(const UIImageRef& image) {
    Ink ink;
    const size_t w = CGImageGetWidth(image->CGImage()), h = CGImageGetHeight(image->CGImage());
    auto rgba = CGImageCopyRGBA(image->CGImage());
    ink.total = w * h;
    for (size_t y = 0; y < h; ++y)
        for (size_t x = 0; x < w; ++x) {
            // Alpha is the fourth byte of a pixel: in an image 10 wide, x = 3 and y = 2 is pixel
            // 23, so its alpha is byte 95.
            ink.alphaSum += rgba[(y * w + x) * 4 + 3];
            if (rgba[(y * w + x) * 4 + 3] >= 128) {
                ++ink.covered;
                if (x == 0 || y == 0 || x + 1 == w || y + 1 == h) ink.touchesEdge = true;
            }
        }
    return ink;
}

class UISymbolImage : public ::testing::Test {
protected:
    void SetUp() override {
        UIImage::setScreenScale(2);
        UIImage::clearNamedImageCache();
    }
    // The scale is static state on UIImage and would otherwise carry over into tests outside this
    // fixture.
    void TearDown() override { UIImage::setScreenScale(1); }
};

TEST_F(UISymbolImage, EveryNameInUseDrawsInsideItsImageAtTwoSizes) {
    // 30 points against the default 17 is a ratio of about 1.76, which leaves room above the
    // factor of 1.5 asked for below.
    auto big =
        UIImageSymbolConfiguration::configurationWithPointSize(30, UIImageSymbolWeightBold, UIImageSymbolScaleLarge);
    for (const char* name : kNamesInUse) {
        SCOPED_TRACE(name);
        auto small = UIImage::systemImageNamed(name);
        auto large = UIImage::systemImageNamed(name, big);
        // An assertion rather than an expectation, because the lines below dereference both
        // images; the first missing name therefore ends the test.
        ASSERT_TRUE(small && large);
        EXPECT_TRUE(small->isSymbolImage());
        EXPECT_TRUE(small->rendersAsTemplate());
        EXPECT_EQ(small->scale(), 2);
        EXPECT_GT(large->size().width, small->size().width * 1.5);
        EXPECT_GT(large->size().height, small->size().height * 1.5);
        for (const auto& image : {small, large}) {
            Ink ink = inkOf(image);
            // A visible glyph: neither a speck nor a block, and not cut off at the border.
            EXPECT_GT(ink.covered, ink.total / 20);
            // Multiplies before dividing to keep the integer precision: of 1600 pixels, more than
            // 80 and fewer than 1360 must be covered.
            EXPECT_LT(ink.covered, ink.total * 17 / 20);
            EXPECT_FALSE(ink.touchesEdge);
        }
    }
}

TEST_F(UISymbolImage, UnknownOrEmptyNamesGiveNil) {
    // The last two names differ from "photo" only by a trailing space and by case, so the lookup
    // must neither trim nor fold case.
    for (const char* name : {"", "no.such.symbol", "Instagram SF Symbol", "photo ", "PHOTO"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(UIImage::systemImageNamed(name), nullptr);
        EXPECT_EQ(UIImage::systemImageNamed(name, UIImageSymbolConfiguration::configurationWithPointSize(20)), nullptr);
    }
}

TEST_F(UISymbolImage, ConfigurationsMergeAndResolve) {
    auto base = UIImageSymbolConfiguration::configurationWithPointSize(14, UIImageSymbolWeightMedium);
    // Fields set in the argument win and the receiver fills in the rest: 14 points and medium come
    // from base, large from the argument.
    auto merged = base->configurationByApplyingConfiguration(
        UIImageSymbolConfiguration::configurationWithScale(UIImageSymbolScaleLarge));
    EXPECT_EQ(merged->pointSize(), 14);
    EXPECT_EQ(merged->weight(), UIImageSymbolWeightMedium);
    EXPECT_EQ(merged->scale(), UIImageSymbolScaleLarge);
    EXPECT_TRUE(base->configurationByApplyingConfiguration(nullptr)->isEqualToConfiguration(base));

    auto unspecified = UIImageSymbolConfiguration::unspecifiedConfiguration();
    // Fields left unset take their defaults in the resolved getters: 17 points, regular weight and
    // medium scale.
    EXPECT_EQ(unspecified->resolvedPointSize(), 17);
    EXPECT_EQ(unspecified->resolvedWeight(), UIImageSymbolWeightRegular);
    EXPECT_EQ(UIImageSymbolConfiguration::configurationWithScale(UIImageSymbolScaleDefault)->resolvedScale(),
              UIImageSymbolScaleMedium);

    // Applying onto a symbol keeps what the symbol already had.
    auto symbol = UIImage::systemImageNamed("printer", base);
    auto applied = symbol->imageByApplyingSymbolConfiguration(
        UIImageSymbolConfiguration::configurationWithWeight(UIImageSymbolWeightBlack));
    EXPECT_EQ(applied->symbolConfiguration()->pointSize(), 14);
    EXPECT_EQ(applied->symbolConfiguration()->weight(), UIImageSymbolWeightBlack);
    // A heavier weight thickens the strokes within the same image size, so layout doesn't move;
    // only the ink grows.
    EXPECT_EQ(applied->size(), symbol->size());
    EXPECT_GT(inkOf(applied).covered, inkOf(symbol).covered);
    // Replacing it drops the point size back to the default.
    auto replaced =
        symbol->imageWithConfiguration(UIImageSymbolConfiguration::configurationWithWeight(UIImageSymbolWeightBlack));
    // The new configuration names only a weight, so the size goes from 14 points to the default 17
    // and the image gets taller.
    EXPECT_GT(replaced->size().height, symbol->size().height);

    // The same request gives the same image; plain images ignore configurations.
    EXPECT_EQ(UIImage::systemImageNamed("printer", base), symbol);
    // Four pixels of four bytes make the 16 bytes, all 255: an opaque white square.
    auto plain = UIImage::imageWithCGImage(CGImageCreateWithRGBA(2, 2, std::vector<uint8_t>(16, 255), true));
    EXPECT_EQ(plain->imageByApplyingSymbolConfiguration(base), plain);
    EXPECT_FALSE(plain->rendersAsTemplate());
    EXPECT_TRUE(plain->imageWithRenderingMode(UIImageRenderingModeAlwaysTemplate)->rendersAsTemplate());
    // An explicit rendering mode overrides the template default that symbols have, just as the
    // line above overrides the default of a plain image.
    EXPECT_FALSE(symbol->imageWithRenderingMode(UIImageRenderingModeAlwaysOriginal)->rendersAsTemplate());
}

TEST_F(UISymbolImage, WeightsThickenAndScalesGrow) {
    // Starting from zero makes the first weight prove that it draws something at all; each later
    // one must beat the weight before it.
    size_t lastInk = 0;
    for (auto weight : {UIImageSymbolWeightUltraLight, UIImageSymbolWeightLight, UIImageSymbolWeightRegular,
                        UIImageSymbolWeightBold, UIImageSymbolWeightBlack}) {
        SCOPED_TRACE(weight);
        auto image = UIImage::systemImageNamed("xmark", UIImageSymbolConfiguration::configurationWithWeight(weight));
        // Summed alpha is used because neighbouring weights may differ by less than a pixel, which
        // a count of half covered pixels could miss.
        size_t ink = inkOf(image).alphaSum;
        EXPECT_GT(ink, lastInk);
        lastInk = ink;
    }
    CGFloat lastHeight = 0;
    for (auto scale : {UIImageSymbolScaleSmall, UIImageSymbolScaleMedium, UIImageSymbolScaleLarge}) {
        auto image = UIImage::systemImageNamed("photo", UIImageSymbolConfiguration::configurationWithScale(scale));
        EXPECT_GT(image->size().height, lastHeight);
        lastHeight = image->size().height;
    }
    // Asking without a configuration must match asking for the defaults by hand.
    EXPECT_EQ(UIImage::systemImageNamed("photo")->size(),
              UIImage::systemImageNamed("photo", UIImageSymbolConfiguration::configurationWithPointSize(
                                                     17, UIImageSymbolWeightRegular, UIImageSymbolScaleMedium))
                  ->size());
}

TEST_F(UISymbolImage, TintFillsTheShapeWithTheColour) {
    auto symbol = UIImage::systemImageNamed("star.fill");
    auto tinted = symbol->imageWithTintColor(UIColor::colorWithRed(1, 0, 0, 0.5));
    EXPECT_EQ(tinted->renderingMode(), UIImageRenderingModeAlwaysOriginal);
    EXPECT_FALSE(tinted->rendersAsTemplate());
    auto before = CGImageCopyRGBA(symbol->CGImage()), after = CGImageCopyRGBA(tinted->CGImage());
    ASSERT_EQ(before.size(), after.size());
    size_t checked = 0;
    for (size_t i = 0; i < before.size(); i += 4) {
        // Only fully opaque pixels have a known result: their alpha becomes 255 × 0.5 = 127.5,
        // hence 128 with a tolerance of 1. Red still reads 255 there, so the copied colour is not
        // multiplied by alpha.
        if (before[i + 3] != 255) continue;
        EXPECT_EQ(after[i], 255);
        EXPECT_EQ(after[i + 1], 0);
        EXPECT_NEAR(after[i + 3], 128, 1);
        ++checked;
    }
    // Keeps the loop from passing without having compared anything.
    EXPECT_GT(checked, 50u);
}

// Tinted pixels are kept for pictures still alive: a tint asked again, for the
// same picture or another in any colour, is always that picture's shape in that
// colour, as tinting it afresh gives — also for pictures made and freed one after
// another (a new one may take a freed one's address).
TEST_F(UISymbolImage, TintAskedAgainIsThatPictureInThatColour) {
    // Works out the tint independently of imageWithTintColor: the colour is replaced everywhere
    // and the picture's alpha is scaled, so 255 at a quarter gives 63.75, rounded to 64.
    auto expected = [](const UIImageRef& image, uint8_t r, uint8_t g, uint8_t b, double a) {
        auto rgba = CGImageCopyRGBA(image->CGImage());
        for (size_t i = 0; i < rgba.size(); i += 4) {
            rgba[i] = r;
            rgba[i + 1] = g;
            rgba[i + 2] = b;
            rgba[i + 3] = uint8_t(std::lround(rgba[i + 3] * a));
        }
        // Read back as the tint's own pixels are (fully transparent pixels carry no colour).
        const CGImageRef& source = image->CGImage();
        return CGImageCopyRGBA(CGImageCreateWithRGBA(CGImageGetWidth(source), CGImageGetHeight(source), rgba, false));
    };
    const auto star = UIImage::systemImageNamed("star.fill"), printer = UIImage::systemImageNamed("printer");
    // The order matters: the same tint twice in a row, other colours and another opacity, a second
    // picture in a colour already used, and at last the first tint again after all of those.
    struct Case {
        UIImageRef image;
        CGFloat r, g, b, a;
    } cases[] = {{star, 1, 0, 0, 1},    {star, 1, 0, 0, 1},       {star, 1, 1, 0, 1}, {star, 1, 0, 0, 0.5},
                 {printer, 1, 0, 0, 1}, {printer, 0, 0, 1, 0.25}, {star, 1, 0, 0, 1}};
    for (const auto& c : cases) {
        auto tinted = c.image->imageWithTintColor(UIColor::colorWithRed(c.r, c.g, c.b, c.a));
        // Plain truncation to a byte is exact here because the colour components in the cases are
        // only 0 or 1.
        EXPECT_EQ(CGImageCopyRGBA(tinted->CGImage()),
                  expected(c.image, uint8_t(c.r * 255), uint8_t(c.g * 255), uint8_t(c.b * 255), c.a));
        EXPECT_EQ(tinted->size(), c.image->size());
    }
    EXPECT_EQ(star->imageWithTintColor(UIColor::redColor())->CGImage(),
              star->imageWithTintColor(UIColor::redColor())->CGImage());  // the same pixels, not made again

    // Both images go out of scope at the end of each round, so addresses can be reused.
    // Neighbouring rounds have different shapes, which makes pixels kept from a freed picture show
    // up as a mismatch.
    for (int round = 0; round < 16; ++round) {
        // An 8 × 8 picture whose opaque part is the first `round % 8 + 1` rows.
        std::vector<uint8_t> rgba(8 * 8 * 4, 0);
        // Counts pixels, not bytes: round 9 gives 2 rows, so the alpha of the first 16 pixels is
        // set.
        for (size_t i = 0; i < size_t(round % 8 + 1) * 8; ++i) rgba[i * 4 + 3] = 255;
        auto image = UIImage::imageWithCGImage(CGImageCreateWithRGBA(8, 8, rgba, false));
        auto tinted = image->imageWithTintColor(UIColor::redColor());
        EXPECT_EQ(CGImageCopyRGBA(tinted->CGImage()), expected(image, 255, 0, 0, 1)) << "round " << round;
    }
}

}  // namespace
