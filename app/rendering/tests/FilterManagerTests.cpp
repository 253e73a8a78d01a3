// The filter manager: the four filters, the app's style set from the bundled
// plists, one icon per style and per pack, and the style list it hands on.
#include "MQLineoFilterManager.h"
#include "MQLineoTexturePlacement.h"
#include "MQVideoLineoFilter029.h"
#include "StyleManager.h"

#include <CoreImage/CIContext.h>
#include <Foundation/NSBundle.h>
#include <Foundation/NSUserDefaults.h>
#include <UIKit/UIGraphics.h>
#include <UIKit/UIImage.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string_view>

namespace {

namespace fs = std::filesystem;

// Renders the image's whole extent into tightly packed RGBA8 bytes. The row stride is exactly
// width * 4, so pixel n starts at byte 4n and its alpha is at 4n + 3; a 200 × 200 icon gives
// 160000 bytes. The size comes back through the reference. The converted image is dereferenced at
// once, so the argument must be a real image.
std::vector<uint8_t> rgba(const std::shared_ptr<UIImage>& image, CGSize& size) {
    auto ci = CIImage::imageWithUIImage(image);
    size = ci->extent().size;
    std::vector<uint8_t> bytes(size_t(size.width * size.height * 4));
    CIContext::context()->render(ci, bytes.data(), ptrdiff_t(size.width * 4), ci->extent(), kCIFormatRGBA8);
    return bytes;
}

// Gives each test a fresh directory for its user defaults and for any files it writes. The main
// bundle and the standard defaults are process-wide, so both are set before the test body runs.
class FilterManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        NSBundle::setMainBundle(NSBundle::bundleWithPath(WEMBLE_APP_RESOURCES_DIR));
        std::random_device rd;
        // The random suffix keeps test processes running at the same time out of each other's
        // directories.
        dir_ = fs::temp_directory_path() / ("filter-manager-" + std::to_string(rd()));
        fs::create_directories(dir_);
        NSUserDefaults::resetStandardForTesting(dir_.string());
    }
    void TearDown() override {
        // A test may have pointed the main bundle at dir_, so the app's resources are put back
        // before that directory goes. TearDown also runs when a failed ASSERT ends the test early.
        NSBundle::setMainBundle(NSBundle::bundleWithPath(WEMBLE_APP_RESOURCES_DIR));
        fs::remove_all(dir_);
    }
    fs::path dir_;
};

TEST_F(FilterManagerTest, StyleSetLoadsTwentySixStylesFourPacksAndEveryIcon) {
    auto manager = MQLineoFilterManager::sharedFilterManager();
    // The order counts, as the names are compared index by index: the first eight styles belong to
    // no pack, and the other 18 follow in pack order.
    const std::vector<std::string> expected = {"CEL",    "LUX",      "POOL",  "SALT",   "ECHO",   "METRO",  "HEAT",
                                               "GROUND", "PLATINUM", "GOLD",  "BRONZE", "SILVER", "RUSSET", "INDIGO",
                                               "PINE",   "MAIZE",    "BERYL", "ROSE",   "MAX",    "SOPHIE", "LARS",
                                               "TIPI",   "PERRY",    "LIDA",  "OBIE",   "ALMA"};
    const auto styles = manager->filterSettings();
    // This has to stop the test on a mismatch, because the loop below indexes expected by the
    // number of styles loaded.
    ASSERT_EQ(styles.size(), expected.size());
    for (size_t i = 0; i < styles.size(); ++i) EXPECT_EQ(styles[i]->filterName(), expected[i]);

    const auto packs = manager->filterPacks();
    ASSERT_EQ(packs.size(), 4u);
    const std::tuple<const char*, const char*, size_t> packTable[] = {{"CINEMA", "lineo_photo", 4},
                                                                      {"TOPAZ", "lineo_photo", 6},
                                                                      {"SWISS", "lineo_illustration", 4},
                                                                      {"MERCURY", "lineo_comics", 4}};
    // Index of the first style that sits in a pack. It runs on across the packs: CINEMA takes
    // styles 8–11, TOPAZ 12–17, SWISS 18–21 and MERCURY 22–25, which ends the list of 26.
    size_t next = 8;
    for (size_t p = 0; p < 4; ++p) {
        EXPECT_EQ(packs[p]->packName(), std::get<0>(packTable[p]));
        EXPECT_EQ(packs[p]->packKey(), std::get<1>(packTable[p]));
        ASSERT_EQ(packs[p]->childStyles().size(), std::get<2>(packTable[p]));
        for (const auto& child : packs[p]->childStyles()) EXPECT_EQ(child, styles[next++]);  // the same objects
        ASSERT_TRUE(packs[p]->icon());
    }

    // The live, export and preview filters share one list; the icons filter has its own of the same styles.
    for (const auto& f : {manager->filterWrapper(), manager->filterWrapperForExport(),
                          manager->filterWrapperForPreview(), manager->filterWrapperForIcons()})
        EXPECT_EQ(*f->filterSettings(), styles);
    EXPECT_TRUE(manager->filterWrapper()->useAA());
    EXPECT_FALSE(manager->filterWrapperForPreview()->useAA());
    EXPECT_TRUE(manager->filterWrapperForIcons()->ignoreBorders());
    EXPECT_TRUE(manager->filterWrapperForExport()->ignoreTransitions());
    // Only the live filter records: the others keep no frame ring.
    EXPECT_TRUE(manager->filterWrapper()->liveVideoBuffer());
    for (const auto& f :
         {manager->filterWrapperForExport(), manager->filterWrapperForPreview(), manager->filterWrapperForIcons()})
        EXPECT_FALSE(f->liveVideoBuffer() || f->recordingVideoBuffer());
    EXPECT_EQ(StyleManager::sharedManager()->filterSettings(), styles);

    // Every icon is a 200 × 200 drawing, not a flat colour; icons differ.
    std::set<size_t> distinct;  // hashes of the icons' pixels
    for (const auto& s : styles) {
        ASSERT_TRUE(s->filterIcon()) << s->filterName();
        CGSize size;
        auto px = rgba(s->filterIcon(), size);
        EXPECT_EQ(size.width, 200);
        EXPECT_EQ(size.height, 200);
        // The range starts inverted, so an icon with no opaque pixel gives 0 - 255 = -255 and
        // fails instead of passing. Only the green channel of fully opaque pixels is measured, so
        // a clear surround can't pass for contrast.
        uint8_t lo = 255, hi = 0;
        for (size_t i = 0; i < px.size(); i += 4)
            if (px[i + 3] == 255) lo = std::min(lo, px[i + 1]), hi = std::max(hi, px[i + 1]);
        EXPECT_GT(hi - lo, 60) << s->filterName();
        distinct.insert(
            std::hash<std::string_view>()(std::string_view(reinterpret_cast<const char*>(px.data()), px.size())));
    }
    // At least 21 different icons out of 26, which leaves room for a few styles that draw alike.
    EXPECT_GT(distinct.size(), 20u);

    // Runs only when the variable names a directory, so an ordinary run writes no picture. The
    // stream doesn't create the directory; it must exist already.
    if (const char* out = std::getenv("WEMBLE_SCREENSHOT_DIR")) {  // a contact sheet to look at
        UIGraphicsBeginImageContext({8 * 100.0, 4 * 100.0});
        // Eight 100-point cells to a row, each with a 96-point icon. The last style, 25, lands in
        // column 1 of row 3, at (100, 300).
        for (size_t i = 0; i < styles.size(); ++i)
            styles[i]->filterIcon()->drawInRect(CGRect{{double(i % 8) * 100, double(i / 8) * 100}, {96, 96}});
        // The pack icons fill columns 3 to 6 of the same last row, clear of style 25 in column 1.
        for (size_t p = 0; p < 4; ++p) packs[p]->icon()->drawInRect(CGRect{{double(p + 3) * 100, 300}, {96, 96}});
        auto sheet = UIGraphicsGetImageFromCurrentImageContext();
        UIGraphicsEndImageContext();
        std::ofstream(std::string(out) + "/style-icons.png", std::ios::binary) << [&] {
            auto d = UIImagePNGRepresentation(sheet);
            return std::string(d.begin(), d.end());
        }();
    }
}

// Uses a manager of its own, so the count of rendered icons starts with this manager's
// construction, which already draws all 26.
TEST_F(FilterManagerTest, ASecondResetMakesNewStylesWithTheSameIconsAndKeepsTheIndex) {
    MQLineoFilterManager manager;
    // This copy keeps the old styles alive through the reset, so a new style can't turn up at an
    // old one's address and upset the pointer comparison below.
    const auto before = manager.filterSettings();
    const uint64_t rendered = manager.iconsRendered();
    EXPECT_EQ(rendered, 26u);
    manager.filterWrapper()->setCurrentFilterIndex(5);
    manager.resetFilters();
    const auto after = manager.filterSettings();
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < after.size(); ++i) {
        EXPECT_NE(after[i], before[i]);
        EXPECT_EQ(after[i]->filterName(), before[i]->filterName());
        // Compares pointers, not pixels: the new style carries the very image the old one had. The
        // unchanged render count below confirms that nothing was drawn again.
        EXPECT_EQ(after[i]->filterIcon(), before[i]->filterIcon());
    }
    EXPECT_EQ(manager.iconsRendered(), rendered);
    EXPECT_EQ(manager.filterWrapper()->currentFilterIndex(), 5);
    EXPECT_EQ(*manager.filterWrapper()->filterSettings(), after);
}

TEST_F(FilterManagerTest, IconsDrawnSideBySideAreTheIconsDrawnOneByOne) {
    // With one Core Image thread each icon is drawn and rendered before the next; with three, icons are
    // rendered while the next ones are drawn. Every icon arrives, pixel for pixel the same. (The textures'
    // process-wide placements start afresh for each manager: they move on with every icon drawn.)
    auto freshPlacements = [] {
        MQLineoTexturePlacement::lines().reset(0x11AE5);
        MQLineoTexturePlacement::blobs().reset(0xB10B5);
        MQLineoTexturePlacement::paper().reset(0x9A9E4);
    };
    // The thread count is process-wide. It is set before each manager because the constructor
    // draws the icons, and restored before the first assertion so that a failure can't leak it
    // into later tests.
    const int saved = CIContext::threadCount();
    CIContext::setThreadCount(1);
    freshPlacements();
    MQLineoFilterManager oneByOne;
    CIContext::setThreadCount(3);
    freshPlacements();
    MQLineoFilterManager sideBySide;
    CIContext::setThreadCount(saved);
    EXPECT_EQ(sideBySide.iconsRendered(), 26u);
    EXPECT_EQ(sideBySide.filterWrapperForIcons()->filterCounter(), oneByOne.filterWrapperForIcons()->filterCounter());
    const auto a = oneByOne.filterSettings(), b = sideBySide.filterSettings();
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        ASSERT_TRUE(b[i]->filterIcon()) << b[i]->filterName();
        EXPECT_EQ(sideBySide.cachedIcon(b[i]->filterName()), b[i]->filterIcon());
        CGSize sa, sb;
        // Comparing whole byte vectors also catches a different pixel count; the two sizes are
        // only there to satisfy the helper.
        EXPECT_EQ(rgba(a[i]->filterIcon(), sa), rgba(b[i]->filterIcon(), sb)) << a[i]->filterName();
    }
    for (size_t p = 0; p < oneByOne.filterPacks().size(); ++p) {
        CGSize sa, sb;
        EXPECT_EQ(rgba(oneByOne.filterPacks()[p]->icon(), sa), rgba(sideBySide.filterPacks()[p]->icon(), sb));
    }
}

TEST_F(FilterManagerTest, AnOverlayChangesOnlyItsKeysAndNeverTheName) {
    fs::create_directories(dir_ / "Settings");
    // The stream is a temporary, closed at the end of this statement, so the plist is complete on
    // disk before anything reads it.
    std::ofstream(dir_ / "Settings/One Key.plist")
        << R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>)"
           R"(<key>filterName</key><string>From The File</string>)"
           R"(<key>highFreqBlurRadiusUpper</key><real>7.5</real></dict></plist>)";
    // The settings paths below are relative and are looked up in the main bundle, so the temporary
    // directory stands in for it.
    NSBundle::setMainBundle(NSBundle::bundleWithPath(dir_.string()));
    auto style = MQLineoSettingsV3::make();
    style->setFilterName("LISTED");
    const Plist before = style->toDictionary();
    // The same file must be found with and without its extension.
    for (const char* path : {"Settings/One Key.plist", "Settings/One Key"}) {
        auto s = MQLineoSettingsV3::make();
        MQLineoFilterManager::addSettingsFile(path, s);
        EXPECT_EQ(s->highFreqBlurRadiusUpper(), 7.5);
    }
    MQLineoFilterManager::addSettingsFile("Settings/One Key.plist", style);
    // Comes after the real overlay, so the checks below also show that a missing file doesn't undo
    // values already applied.
    MQLineoFilterManager::addSettingsFile("Settings/Missing.plist", style);  // changes nothing
    const Plist after = style->toDictionary();
    for (const auto& key : MQLineoSettingsV3::keyNames()) {
        if (key == "highFreqBlurRadiusUpper" || key == "filterName") continue;
        EXPECT_EQ(after[key].stringValue(), before[key].stringValue()) << key;
    }
    EXPECT_EQ(style->highFreqBlurRadiusUpper(), 7.5);
    // In the set, the listed name is given after the plists, so a plist's name never survives.
    EXPECT_EQ(style->filterName(), "From The File");
}

TEST_F(FilterManagerTest, APackIconIsItsFirstIconDarkenedWhereOpaque) {
    MQLineoFilterManager manager;
    for (const auto& pack : manager.filterPacks()) {
        CGSize s1, s2;
        auto icon = rgba(pack->childStyles().front()->filterIcon(), s1);
        auto packIcon = rgba(pack->icon(), s2);
        ASSERT_EQ(s1.width, s2.width);
        ASSERT_EQ(icon.size(), packIcon.size());
        size_t opaque = 0, clear = 0;
        for (size_t i = 0; i < icon.size(); i += 4) {
            if (icon[i + 3] == 255) {
                ++opaque;
                // Each colour channel is scaled by 0.65, and the tolerance takes in rounding
                // either way: 199 gives 129.35, so 129 and 130 both pass.
                for (int c = 0; c < 3; ++c) EXPECT_NEAR(packIcon[i + c], icon[i + c] * 0.65, 1.01);
                EXPECT_EQ(packIcon[i + 3], 255);
            } else if (icon[i + 3] == 0) {
                ++clear;
                EXPECT_EQ(packIcon[i + 3], 0);
            }
        }
        // Every pixel must be fully opaque or fully clear. A half-transparent edge pixel falls in
        // neither count and leaves the sum short.
        EXPECT_EQ(opaque + clear, icon.size() / 4);
    }
}

TEST_F(FilterManagerTest, TheOtherSetBuildersLoadTheirSets) {
    auto manager = MQLineoFilterManager::sharedFilterManager();
    // Taken once, before any builder runs, and checked after each later one: the builders must
    // update this same filter object, not swap in another.
    const auto live = manager->filterWrapper();
    // Sets 07 and 09 become the style list and packs.
    const std::tuple<void (MQLineoFilterManager::*)(), size_t, size_t, const char*> stored[] = {
        {&MQLineoFilterManager::initFilterSet07, 6, 3, "Illo 01"},
        {&MQLineoFilterManager::initFilterSet09, 13, 4, "HALF"}};
    for (const auto& [build, styles, packs, first] : stored) {
        (manager.get()->*build)();
        const auto list = manager->filterSettings();
        ASSERT_EQ(list.size(), styles);
        EXPECT_EQ(list.front()->filterName(), first);
        EXPECT_EQ(manager->filterPacks().size(), packs);
    }
    // The loop ended with set 09, so these two checks read its fifth style and its fourth pack.
    EXPECT_EQ(manager->filterSettings()[4]->filterName(), "CEL 2.3 C");
    EXPECT_EQ(manager->filterPacks()[3]->childStyles().size(), 4u);

    // Sets 01-06 go to the live, export and preview filters only, named by their plists.
    manager->resetFilters();
    // The reset just above brings back the 26 styles that set 09 had replaced; the check inside
    // the loop that the list stays at 26 depends on it.
    const std::pair<void (MQLineoFilterManager::*)(), size_t> handed[] = {
        {&MQLineoFilterManager::initFilterSet01, 8},  {&MQLineoFilterManager::initFilterSet02, 8},
        {&MQLineoFilterManager::initFilterSet03, 21}, {&MQLineoFilterManager::initFilterSet04, 29},
        {&MQLineoFilterManager::initFilterSet05, 31}, {&MQLineoFilterManager::initFilterSet06, 35}};
    for (const auto& [build, count] : handed) {
        (manager.get()->*build)();
        // Names the failing set by its style count, since the checks themselves don't say which
        // builder ran. Sets 01 and 02 both show 8.
        SCOPED_TRACE(count);
        for (const auto& f : {live, manager->filterWrapperForExport(), manager->filterWrapperForPreview()}) {
            ASSERT_EQ(f->filterSettings()->size(), count);
            for (const auto& style : *f->filterSettings()) EXPECT_FALSE(style->filterName().empty());
        }
        EXPECT_EQ(manager->filterWrapperForExport()->currentTransition(), kMQLineoTransitionNone);
        EXPECT_EQ(manager->filterSettings().size(), 26u);  // the style list stays set 08
    }
    // The shared manager outlives this test, so its usual set is put back for whichever test runs
    // next.
    manager->resetFilters();
    EXPECT_EQ(live->filterSettings()->size(), 26u);
}

}  // namespace
