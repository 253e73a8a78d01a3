// Styles are outside input: their values are checked when they load, the
// files they name stay inside the bundle, and a frame that cannot be drawn
// is dropped without taking the program down.
#include "LineoFilterStyleSet.h"
#include "MQBundleResource.h"
#include "MQVideoLineoFilter029.h"

#include <CoreImage/CIContext.h>
#include <Foundation/ProcessClock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <vector>

namespace fs = std::filesystem;

namespace {

size_t countLines(const std::string& text, const std::string& needle) {
    std::istringstream in(text);
    size_t n = 0;
    for (std::string line; std::getline(in, line);) n += line.find(needle) != std::string::npos;
    return n;
}

}  // namespace

TEST(StyleSafety, ValuesOutsideTheirRangeAreClampedWithOneLineNamingKeyAndFile) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* key;
        Plist value;
        double expected;
    };
    const Case cases[] = {
        {"filterBaseResolution", Plist(0.0), 320},
        {"lowFreqBlurRadiusUpper", Plist(1e30), 128},
        {"highFreqBlurRadiusUpper", Plist(nan), 0.05},
        {"weightedResultThreshold", Plist(-2.0), 0.001},
        {"postPaperAddTextureCycle", Plist(static_cast<long long>(-5)), 1},
    };
    auto style = MQLineoSettingsV3::make();
    Plist d = Plist::dictionary();
    for (auto& c : cases) d.setObject(c.value, c.key);
    d.setObject(Plist(2.2), "highFreqBlurRadiusLower");  // in range: kept, not logged
    testing::internal::CaptureStderr();
    style->fromDictionary(d, "Settings/Hostile.plist");
    const std::string log = testing::internal::GetCapturedStderr();
    for (auto& c : cases) {
        EXPECT_EQ(countLines(log, std::string(c.key) + " ="), 1u) << c.key << "\n" << log;
        const auto dict = style->toDictionary();
        EXPECT_NEAR(dict.objectForKey(c.key)->doubleValue(), c.expected, 1e-6) << c.key;
    }
    EXPECT_EQ(countLines(log, "Settings/Hostile.plist"), std::size(cases));
    EXPECT_EQ(countLines(log, "highFreqBlurRadiusLower"), 0u);
    EXPECT_NEAR(style->highFreqBlurRadiusLower(), 2.2, 1e-6);
    // Every bundled style is inside the ranges as authored.
    testing::internal::CaptureStderr();
    lineoBundledStyleSet();
    EXPECT_EQ(countLines(testing::internal::GetCapturedStderr(), "is outside"), 0u);
}

TEST(StyleSafety, ResourceNamesResolveInsideTheBundleToRegularFilesOnly) {
    std::random_device rd;
    const fs::path root = fs::temp_directory_path() / ("wemble-bundle-" + std::to_string(rd()));
    fs::create_directories(root / "Resources" / "Textures");
    std::ofstream(root / "Resources" / "Textures" / "paper.png") << "png";
    std::ofstream(root / "secret.png") << "outside";
    ASSERT_EQ(::mkfifo((root / "Resources" / "Textures" / "pipe.png").c_str(), 0600), 0);
    fs::create_symlink(root / "secret.png", root / "Resources" / "Textures" / "link.png");
    NSBundle::setMainBundle(NSBundle::bundleWithPath((root / "Resources").string()));

    EXPECT_EQ(MQBundleResourcePath("Textures/paper.png"),
              fs::canonical(root / "Resources/Textures/paper.png").string());
    const std::vector<std::string> bad = {
        "../secret.png",     "Textures/../../secret.png", (root / "secret.png").string(),
        "Textures/pipe.png", "Textures/link.png",         "",
        "Textures/",         "./Textures/paper.png"};
    for (const std::string& name : bad) EXPECT_EQ(MQBundleResourcePath(name), "") << name;
    // Only the bundle counts: the source tree's resources never stand in for it.
    EXPECT_EQ(MQBundleResourcePath("Settings/README.md"), "");
    NSBundle::setMainBundle(NSBundle::bundleWithPath(WEMBLE_APP_RESOURCES_DIR));
    fs::remove_all(root);
}

// Values set around the loader (a base resolution of 0: an infinite scale)
// still give a frame or none, and the next frame draws.
TEST(StyleSafety, AHostileStyleNeverEndsTheRender) {
    ProcessClock::useManualClock();
    auto styles = lineoBundledStyleSet();
    auto hostile = MQLineoSettingsV3::make();
    hostile->fromDictionary(styles[0]->toDictionary());
    hostile->setFilterBaseResolution(0);
    hostile->setLowFreqBlurRadiusUpper(1e12);
    hostile->setHighFreqBlurRadiusUpper(std::numeric_limits<double>::infinity());
    hostile->setPostPaperAddTextureName("../../../../../../dev/zero");
    const CIImageRef in =
        CIImage::imageWithColor(CIColor(0.6, 0.5, 0.4, 1))->imageByCroppingToRect(CGRectMake(0, 0, 96, 64));
    auto f = MQVideoLineoFilter029::makeForSize(in->extent().size);
    f->setIgnoreTransitions(true);
    f->setFilterSettings({hostile, styles[0]});
    f->setCurrentFilterIndex(0);
    std::vector<uint8_t> px(96 * 64 * 4);
    if (auto out = f->processCIImage(in))
        CIContext::context()->render(out, px.data(), 96 * 4, in->extent(), kCIFormatRGBA8);
    f->setCurrentFilterIndex(1);
    const CIImageRef next = f->processCIImage(in);
    ASSERT_NE(next, nullptr);
    CIContext::context()->render(next, px.data(), 96 * 4, in->extent(), kCIFormatRGBA8);
    ProcessClock::useSystemClock();
}

// A colour map or texture missing from the bundle is reported once and the style
// falls back: to its mode's own colour map (still coloured), or to no texture.
TEST(StyleSafety, AMissingResourceIsReportedOnceAndTheStyleFallsBack) {
    ProcessClock::useManualClock();
    NSBundle::setMainBundle(NSBundle::bundleWithPath(WEMBLE_APP_RESOURCES_DIR));
    // A picture with colour on the left and grey on the right, so a colour map shows.
    const CIImageRef in = CIImage::imageWithColor(CIColor(0.8, 0.3, 0.2, 1))
                              ->imageByCroppingToRect(CGRectMake(0, 0, 48, 64))
                              ->imageByCompositingOverImage(CIImage::imageWithColor(CIColor(0.5, 0.5, 0.5, 1)))
                              ->imageByCroppingToRect(CGRectMake(0, 0, 96, 64));
    auto render = [&](const MQLineoSettingsV3Ref& style) {
        auto f = MQVideoLineoFilter029::makeForSize(in->extent().size);
        f->setIgnoreTransitions(true);
        f->setFilterSettings({style});
        std::vector<uint8_t> px(96 * 64 * 4);
        const CIImageRef out = f->processCIImage(in);
        EXPECT_NE(out, nullptr);
        if (out) CIContext::context()->render(out, px.data(), 96 * 4, in->extent(), kCIFormatRGBA8);
        return px;
    };
    auto style = [](const std::string& map, const std::string& paper) {
        auto s = MQLineoSettingsV3::initWithSettingsFile("Settings/Default/Gradient.plist");
        s->setBlobThresholdMode(20);  // Flat11: the tone layer through the colour map
        s->setPostBlobsColorizeMapName(map);
        s->setPostPaperAddTexture(!paper.empty());
        s->setPostPaperAddTextureName(paper);
        return s;
    };
    testing::internal::CaptureStderr();
    const auto missing = render(style("Textures/No-Such-Map.png", "Textures/No-Such-Paper.png"));
    const auto again = render(style("Textures/No-Such-Map.png", "Textures/No-Such-Paper.png"));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(countLines(log, "Textures/No-Such-Map.png"), 1u) << log;
    EXPECT_EQ(countLines(log, "Textures/No-Such-Paper.png"), 1u) << log;
    // The mode's own map stands in, without the paper texture, and the colour shows.
    const auto fallback = render(style("Textures/kMQLineoBlobThresholdModeFlat10-v05.png", ""));
    EXPECT_EQ(missing, fallback);
    EXPECT_EQ(again, fallback);
    const size_t i = (32 * 96 + 20) * 4;
    EXPECT_GT(
        std::max({missing[i], missing[i + 1], missing[i + 2]}) - std::min({missing[i], missing[i + 1], missing[i + 2]}),
        20);
    ProcessClock::useSystemClock();
}
