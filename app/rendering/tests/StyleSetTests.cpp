// The bundled style set: every style of the set the app loads is built from its
// base and overlay plists, every value the renderer divides by is well defined,
// and every texture a style or the renderer names exists and decodes.
#include "MQLineoSettingsV3.h"
#include "MQLineoStyleSets.h"

#include <Foundation/NSBundle.h>
#include <UIKit/UIImage.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace {

using StyleRecipe = MQLineoStyleSets::Recipe;

// Set 08's styles: the list styles, then the packs' styles.
const std::vector<StyleRecipe>& styleSet() {
    // Built on first use and kept for the whole run, so the returned reference stays valid in all
    // tests.
    static const std::vector<StyleRecipe> set = [] {
        const auto& r = MQLineoStyleSets::recipe(8);
        // A copy, so that appending the packs' styles leaves the shared recipe as it was.
        std::vector<StyleRecipe> s = r.styles;
        for (const auto& p : r.packs) s.insert(s.end(), p.styles.begin(), p.styles.end());
        return s;
    }();
    return set;
}

class StyleSetTest : public ::testing::Test {
protected:
    // Runs once before the first test of the suite, because settings files are looked up through
    // the main bundle.
    static void SetUpTestSuite() { NSBundle::setMainBundle(NSBundle::bundleWithPath(WEMBLE_APP_RESOURCES_DIR)); }

    static MQLineoSettingsV3Ref build(const StyleRecipe& recipe) { return MQLineoStyleSets::buildStyle(recipe); }

    // Opens the file by its path under the resources directory, without going through the bundle
    // lookup. Names therefore have to be relative to that directory, as in "Textures/...".
    static std::shared_ptr<UIImage> texture(const std::string& name) {
        return UIImage::imageWithContentsOfFile(std::string(WEMBLE_APP_RESOURCES_DIR "/") + name);
    }
};

TEST_F(StyleSetTest, EveryPlistOfTheSetLoadsWithKnownKeysAndModes) {
    // A set, because styles share plists: the 26 recipes together name 35 different files, and
    // each is checked once. Both counts must be updated when a style or a plist is added or
    // removed.
    std::set<std::string> files;
    for (const auto& s : styleSet()) files.insert(s.files.begin(), s.files.end());
    EXPECT_EQ(styleSet().size(), 26u);
    EXPECT_EQ(files.size(), 35u);
    const auto& keys = MQLineoSettingsV3::keyNames();
    // Pairs each plist key that holds a mode name with the table that turns the name into a value.
    const std::pair<const char*, const MQLineoSettingsV3::StringsToValues*> modeKeys[] = {
        {"blobThresholdMode", &MQLineoSettingsV3::kMQLineoBlobThresholdModeStringsToValues()},
        {"highFreqPreEnhanceMode", &MQLineoSettingsV3::kMQLineoPreEnhanceModeStringsToValues()},
        {"paperCompositeMode", &MQLineoSettingsV3::kMQLineoPaperCompositeModeStringsToValues()},
        {"postBlobsRemoveAlphaMode", &MQLineoSettingsV3::kMQLineoPostBlobsRemoveAlphaModeStringsToValues()},
        {"accentMarksApplyMode", &MQLineoSettingsV3::kMQLineoAccentApplyModeStringsToValues()}};
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        const std::string path = MQLineoSettingsV3::pathForSettingsFile(file);
        // A failed assertion here ends the test, so files later in the set go unchecked until this
        // one is found.
        ASSERT_FALSE(path.empty());
        const auto plist = Plist::contentsOfFile(path);
        ASSERT_TRUE(plist && plist->isDictionary());
        EXPECT_FALSE(plist->objectForKey("filterName"));  // the app names its styles
        // A mistyped key fails here, since it is not among the names the settings class knows.
        for (const std::string& key : plist->keys())
            EXPECT_NE(std::find(keys.begin(), keys.end(), key), keys.end()) << key;
        for (const auto& [key, table] : modeKeys) {
            // A mode may be absent, as a plist need not set it. When present, its text must be in
            // the table.
            if (const Plist* v = plist->objectForKey(key)) {
                EXPECT_TRUE(table->count(v->stringValue())) << key;
            }
        }
    }
}

TEST_F(StyleSetTest, StylesAreWellDefinedAndDistinct) {
    // Collects one string per style; inserting a string that is already there reports failure,
    // which exposes two styles with the same look.
    std::set<std::string> looks;
    for (const auto& recipe : styleSet()) {
        SCOPED_TRACE(recipe.name);
        auto s = build(recipe);
        EXPECT_EQ(s->filterName(), recipe.name);
        // Values the renderer divides by or takes as radii.
        EXPECT_GT(s->highFreqBlurRadiusUpper(), s->highFreqBlurRadiusLower());
        // With the strict comparison above, this makes the upper radius positive too and their
        // difference greater than zero.
        EXPECT_GT(s->highFreqBlurRadiusLower(), 0);
        EXPECT_GT(s->weightedResultThreshold(), 0);
        EXPECT_GT(s->filterBaseResolution(), 0);
        EXPECT_GT(s->lowFreqBlurRadiusUpper(), s->lowFreqBlurRadiusLower());
        EXPECT_GT(s->highFreqUnsharpMaskStrength(), 0);
        EXPECT_NE(s->blobThresholdMode(), kMQLineoBlobThresholdModeRAW);
        // The delta has a lower limit of 2 in this mode alone; other modes are not held to it.
        if (s->blobThresholdMode() == kMQLineoBlobThresholdModeLevels) {
            EXPECT_GE(s->blobThresholdModeDelta(), 2);
        }
        for (int64_t cycle :
             {s->linesAddBlobbyTextureCycle(), s->postBlobsAddTextureCycle(), s->postPaperAddTextureCycle()})
            EXPECT_GT(cycle, 0);
        // No two styles share mode, colour map, line colour, blob colours and paper.
        const Plist d = s->toDictionary();
        // The bar between values keeps neighbours apart: without it "1" then "23" would read the
        // same as "12" then "3".
        std::string look;
        for (const char* key : {"blobThresholdMode", "postBlobsColorizeMapName", "colorLinesA", "colorBlobsA",
                                "colorBlobsGround", "colorPaper", "highFreqBlurRadiusUpper"})
            look += d[key].stringValue() + "|";
        EXPECT_TRUE(looks.insert(look).second) << "looks like another style: " << look;
    }
}

TEST_F(StyleSetTest, EveryNamedTextureExistsAndDecodes) {
    // Starts with names that do not depend on a recipe, including the texture name a
    // default-constructed settings object carries. The styles' own names are added below, and the
    // set drops repeats.
    std::set<std::string> names = {"Textures/Fade-Lines-Mask-02.png",
                                   "Textures/Fade-Lines-Mask-00.png",
                                   "Textures/Style_Icon_Base_Default.png",
                                   "Textures/Style Mask.png",
                                   "Textures/RGB-Map-S0.5.png",
                                   "Textures/Color-+-Gray-v09.png",
                                   "Textures/Color-+-Neutrals-v09.png",
                                   "Textures/kMQLineoBlobThresholdModeFlat10-v02.png",
                                   "Textures/kMQLineoBlobThresholdModeFlat10-v05.png",
                                   MQLineoSettingsV3().postBlobsAddTextureName()};
    // The subset of names that are colour maps. Just these must satisfy the shape check, as masks,
    // papers and icons can have other proportions.
    std::set<std::string> maps;
    for (const char* m :
         {"Textures/RGB-Map-S0.5.png", "Textures/Color-+-Gray-v09.png", "Textures/Color-+-Neutrals-v09.png",
          "Textures/kMQLineoBlobThresholdModeFlat10-v02.png", "Textures/kMQLineoBlobThresholdModeFlat10-v05.png"})
        maps.insert(m);
    for (const auto& recipe : styleSet()) {
        auto s = build(recipe);
        // An empty name means the style uses no such texture, so it is skipped rather than looked
        // up as a file.
        for (const std::string& n : {s->linesAddBlobbyTextureName(), s->postBlobsAddTextureName(),
                                     s->postPaperAddTextureName(), s->filterIconSourceFileName()})
            if (!n.empty()) names.insert(n);
        if (!s->postBlobsColorizeMapName().empty()) {
            // Goes into both sets: the first has it opened and decoded, the second adds the shape
            // check.
            names.insert(s->postBlobsColorizeMapName());
            maps.insert(s->postBlobsColorizeMapName());
        }
    }
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        auto image = texture(name);
        // Must hold before the size is read, since a file that is missing or does not decode has
        // no image to ask.
        ASSERT_TRUE(image && image->CGImage());
        const size_t w = image->CGImage()->width, h = image->CGImage()->height;
        EXPECT_GE(w, 8u);
        if (maps.count(name)) {
            // A map 16 pixels wide, for example, must be 256 tall.
            EXPECT_EQ(h, w * w);  // n wide, n² tall
        }
    }
    // The framed mask fades to nothing at its edge and is opaque inside; the plain one is opaque.
    auto alphaAt = [&](const char* name, double fx, double fy) {
        const CGImageRef img = texture(name)->CGImage();
        // Fractions from 0 to 1 are scaled to the last pixel, not to the width, so 1 stays inside
        // the image. In a row of 64 pixels, 0.5 gives 31.5, cut to 31.
        const size_t x = size_t(fx * double(img->width - 1)), y = size_t(fy * double(img->height - 1));
        // The offset below steps four bytes per pixel and takes the fourth as alpha, which holds
        // only for 32-bit pixels. Rows are stepped by bytesPerRow because they may be padded.
        EXPECT_EQ(img->bitsPerPixel, 32u);
        return int(img->bytes()[y * img->bytesPerRow + x * 4 + 3]);
    };
    // The corner and the centre stand for the edge and the inside of the framed mask; the plain
    // mask is sampled at its corner, where a fade would show.
    EXPECT_EQ(alphaAt("Textures/Fade-Lines-Mask-02.png", 0, 0), 0);
    EXPECT_EQ(alphaAt("Textures/Fade-Lines-Mask-02.png", 0.5, 0.5), 255);
    EXPECT_EQ(alphaAt("Textures/Fade-Lines-Mask-00.png", 0, 0), 255);
}

}  // namespace
