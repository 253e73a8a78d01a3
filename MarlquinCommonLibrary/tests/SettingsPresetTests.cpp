/*
 * Checks settings presets from a single preset up to the manager: reading them from style folders
 * and plists, grouping and naming them, keeping custom ones in the user defaults and rendering
 * their icons. Each test gets its own temporary folder, which holds its defaults and the bundles
 * it writes. The singleton manager, main bundle, notification registrations and clock are shared
 * by the whole process, so tests that replace them depend on the fixture's reset or on restoring
 * them at their end. In the icon test a host manager supplies the jobs, the main run loop carries
 * the batch forward, and thumbnails arrive on the presets.
 */
#include "MQSettingsManager.h"
#include "MarlquinImageUtilities.h"
#include "WaitOnMainLoop.h"

#include <CoreImage/CIImage.h>
#include <Dispatch/NSThread.h>
#include <Foundation/NSBundle.h>
#include <Foundation/NSUserDefaults.h>
#include <Foundation/ProcessClock.h>
#include <UIKit/UIImage.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Opaque image in which only red varies between callers. Width and height are pixels, so at the
// default scale of 1 they are also the size in points that the tests compare.
std::shared_ptr<UIImage> solidImage(size_t w, size_t h, uint8_t r, double scale = 1) {
    std::vector<uint8_t> rgba(w * h * 4);
    for (size_t i = 0; i < w * h; ++i)
        rgba[i * 4] = r, rgba[i * 4 + 1] = 40, rgba[i * 4 + 2] = 90, rgba[i * 4 + 3] = 255;
    return UIImage::imageWithCGImage(CGImageCreateWithRGBA(w, h, rgba, true), scale);
}

struct Temp {
    fs::path path;
    Temp() {
        static int n = 0;
        // The process id keeps concurrent test runs apart, and the counter keeps apart the folders
        // of successive tests in one run.
        path = fs::temp_directory_path() / ("mcl-presets-" + std::to_string(::getpid()) + "-" + std::to_string(n++));
        fs::create_directories(path);
    }
    ~Temp() {
        // The error_code overload reports failure without throwing; an exception leaving a
        // destructor would end the whole test run.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

// Writes a style as a folder of settings.plist, meta.plist and, on request, icon.png. The meta
// name is "Ink Sketch" whatever the folder is called, so a test can tell whether a preset took its
// name from the meta file or from the folder.
void writeStyleBundle(const fs::path& folder, bool withIcon, bool metaRefresh) {
    fs::create_directories(folder);
    Plist::dictionary({{"lineWidth", 2.5}, {"style", "ink"}}).writeToFile((folder / "settings.plist").string());
    Plist::dictionary({{kRMWatercolorSettingsPresetMetaName, "Ink Sketch"},
                       {kRMWatercolorSettingsPresetMetaEditable, true},
                       {kRMWatercolorSettingsPresetMetaNeedsIconRefresh, metaRefresh}})
        .writeToFile((folder / "meta.plist").string());
    if (withIcon) {
        NSData png = MarlquinImageUtilities::imageToData(solidImage(8, 4, 200), 1);
        // The stream is a temporary, so it is flushed and closed at the end of this statement and
        // the icon can be read back at once.
        std::ofstream((folder / "icon.png").string(), std::ios::binary)
            .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    }
}

struct Presets : testing::Test {
    // As a member it is built before SetUp and destroyed after TearDown, so the defaults folder
    // exists for as long as the managers use it.
    Temp temp;
    void SetUp() override {
        // Empty defaults must be in place before a test makes a manager, because a new manager
        // loads its custom presets from them.
        NSUserDefaults::resetStandardForTesting((temp.path / "defaults").string());
        MQSettingsManager::resetForTesting();
    }
    void TearDown() override {
        // Work still queued on the main loop would otherwise run during a later test.
        NSRunLoop::mainRunLoop()->removeAllPendingWork();
        MQSettingsManager::resetForTesting();
    }
};

TEST_F(Presets, GroupsRoundTripThroughDictionaries) {
    auto group = std::make_shared<MQSettingsPresetGroup>("Built-in");
    auto a = MQSettingsPreset::presetWithName("A", Plist::dictionary({{"k", 1}}), solidImage(6, 3, 10));
    a->setEditable(true);
    a->setPresetFileName("a.plist");
    auto nested = std::make_shared<MQSettingsPresetGroup>("Nested");
    nested->presets().push_back(
        MQSettingsPreset::presetWithName("B", Plist::dictionary({{"k", 2}}), solidImage(2, 2, 50)));
    auto custom = std::make_shared<MQSettingsPresetGroupCustom>();
    // One member of each kind: a preset, a plain group and a custom group.
    group->presets() = {a, nested, custom};
    EXPECT_TRUE(a->needsIconRefresh() == false);

    Plist d = Plist::dictionary();
    group->toDictionary(d);
    // An entry of the abstract type (or of no type) is skipped on reading.
    Plist list = d[kRMWatercolorSettingsPresetGroupList];
    list.push_back(
        Plist::dictionary({{kRMWatercolorSettingsPresetGroupListType, kRMWatercolorSettingsPresetTypeAbstract},
                           {kRMWatercolorSettingsPresetAbstractName, "skip me"}}));
    list.push_back(Plist::dictionary({{kRMWatercolorSettingsPresetAbstractName, "no type"}}));
    d.setObject(list, kRMWatercolorSettingsPresetGroupList);

    auto back = std::make_shared<MQSettingsPresetGroup>();
    back->fromDictionary(d);
    EXPECT_EQ(back->name(), "Built-in");
    // Five entries were in the list and the two appended ones are dropped, which leaves A, Nested
    // and the custom group.
    ASSERT_EQ(back->presets().size(), 3u);
    auto flat = back->flatten();
    // Flattening goes down into Nested to reach B, while the empty custom group adds nothing.
    ASSERT_EQ(flat.size(), 2u);
    EXPECT_EQ(flat[0]->name(), "A");
    EXPECT_EQ(flat[1]->name(), "B");
    EXPECT_EQ((*flat[0]->parametersDictionary())["k"].intValue(), 1);
    EXPECT_TRUE(flat[0]->editable());
    EXPECT_EQ(flat[0]->presetFileName(), std::optional<std::string>("a.plist"));
    ASSERT_NE(flat[0]->icon(), nullptr);
    EXPECT_EQ(flat[0]->icon()->size().width, 6);
    EXPECT_FALSE(flat[0]->needsIconRefresh());
    EXPECT_EQ(back->presets()[2]->name(), "My Styles");
    // A custom group is written with the plain group type, so it comes back as an ordinary group
    // that has kept its name.
    EXPECT_EQ(std::string(back->presets()[2]->typeString()), kRMWatercolorSettingsPresetTypeGroup);
    // Compares pointers: the search also goes into nested groups and returns the member itself,
    // not a copy.
    EXPECT_EQ(back->presetWithName("B"), flat[1]);
    EXPECT_EQ(back->firstPresetMatchingName("missing"), nullptr);

    // setEditable reaches the members, not the group itself.
    back->setEditable(true);
    EXPECT_FALSE(back->editable());
    EXPECT_TRUE(flat[1]->editable());
}

// The bare name is used when it is free, even if a numbered one exists. Otherwise the number rises
// until nothing clashes, whatever the order of the members: with A and A #2 present the result is
// A #3.
TEST_F(Presets, UniqueNames) {
    struct Case {
        std::vector<std::string> members;
        std::string want;
    };
    for (const Case& c :
         {Case{{"A", "A #2"}, "A #3"}, Case{{"A #2", "A"}, "A #3"}, Case{{"A #2"}, "A"}, Case{{}, "A"}}) {
        MQSettingsPresetGroup g("g");
        for (const auto& n : c.members) g.presets().push_back(std::make_shared<MQSettingsPreset>(n));
        EXPECT_EQ(g.deriveUniqueName("A"), c.want);
    }
}

TEST_F(Presets, StyleBundlesOnDiskAndTheirLimits) {
    const fs::path bundleDir = temp.path / "Bundle";
    writeStyleBundle(bundleDir / "Ink.marlquinstyle", true, true);
    writeStyleBundle(bundleDir / "Bare.other", false, false);
    auto bundle = NSBundle::registerBundle("test.presets", bundleDir.string());

    // The style extension may be left out of the name. A folder with a different extension, such
    // as Bare.other below, is found by its full name.
    for (const char* name : {"Ink", "Ink.marlquinstyle"}) {
        auto p = MQSettingsPreset::presetWithStyleBundleFileName(name, bundle);
        EXPECT_EQ(p->name(), "Ink Sketch") << name;
        EXPECT_TRUE(p->editable());
        EXPECT_TRUE(p->needsIconRefresh());  // as the meta file says
        ASSERT_NE(p->icon(), nullptr);
        EXPECT_EQ(p->icon()->size().width, 8);
        EXPECT_EQ((*p->parametersDictionary())["style"].stringValue(), "ink");
    }
    // Meta says no refresh, but there is no icon: a refresh all the same.
    auto bare = MQSettingsPreset::presetWithStyleBundleFileName("Bare.other", bundle);
    EXPECT_EQ(bare->name(), "Ink Sketch");
    EXPECT_EQ(bare->icon(), nullptr);
    EXPECT_TRUE(bare->needsIconRefresh());

    // Files that lead out of the bundle folder are not read.
    const fs::path outside = temp.path / "secret.plist";
    // The target is a real, readable plist, so missing parameters below mean that the link was not
    // followed.
    Plist::dictionary({{"secret", 1}}).writeToFile(outside.string());
    const fs::path linked = bundleDir / "Linked.marlquinstyle";
    fs::create_directories(linked);
    fs::create_symlink(outside, linked / "settings.plist");
    auto p = std::make_shared<MQSettingsPreset>();
    // The import still reports success: the name falls back to the folder name without its
    // extension, and the lack of an icon asks for a refresh.
    EXPECT_TRUE(p->importFrom(NSURL::fileURLWithPath(linked.string())));
    EXPECT_EQ(p->name(), "Linked");
    EXPECT_FALSE(p->parametersDictionary());
    EXPECT_TRUE(p->needsIconRefresh());
    // A lookup that fails still returns a preset object, only without parameters, so callers check
    // the parameters and not the pointer.
    auto missing = MQSettingsPreset::presetWithStyleBundleFileName("../secret", bundle);
    EXPECT_FALSE(missing->parametersDictionary());
    NSBundle::unregisterBundle("test.presets");
}

TEST_F(Presets, PlistPresetsAndTheDefaultIcon) {
    // A main bundle with a style plist and an icon image.
    const fs::path main = temp.path / "Main";
    fs::create_directories(main);
    Plist::dictionary({{"k", 4}}).writeToFile((main / "Pencil.plist").string());
    NSData png = MarlquinImageUtilities::imageToData(solidImage(1000, 500, 30), 1);
    std::ofstream((main / "placeholder.png").string(), std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    auto previous = NSBundle::mainBundle();
    NSBundle::setMainBundle(NSBundle::bundleWithPath(main.string()));

    auto manager = MQSettingsManager::make();
    // Presets made without an icon ask the shared manager for the default one, so this manager has
    // to be the shared one before the group adds Pencil.
    MQSettingsManager::setOverridingSingleton(manager);
    EXPECT_EQ(manager->defaultIcon(), nullptr);  // no file name yet: none, and nothing is remembered
    manager->setDefaultIconFileName("placeholder.png");
    auto icon = manager->defaultIcon();
    ASSERT_NE(icon, nullptr);
    // The 1000 × 500 image is shrunk by 0.184 on both sides, giving 184 × 92 with its aspect kept.
    EXPECT_EQ(icon->size().width, 184);
    EXPECT_EQ(icon->size().height, 92);
    manager->setDefaultIconFileName("other.png");
    EXPECT_EQ(manager->defaultIcon(), icon);  // made once per process

    auto group = std::make_shared<MQSettingsPresetGroup>("g");
    auto pencil = group->addPresetWithName("Pencil", "Pencil.plist", nullptr);
    EXPECT_EQ((*pencil->parametersDictionary())["k"].intValue(), 4);
    EXPECT_EQ(pencil->icon(), icon);
    // The default icon only holds the place, so the preset still asks for a rendered one.
    EXPECT_TRUE(pencil->needsIconRefresh());
    auto missing = group->addPresetWithName("Missing", "Nope.plist", solidImage(2, 2, 1));
    // An unreadable plist does not stop the preset from being added. It has no parameters, and the
    // icon passed in means no refresh is due.
    EXPECT_FALSE(missing->parametersDictionary());
    EXPECT_FALSE(missing->needsIconRefresh());
    EXPECT_EQ(group->flatten().size(), 2u);
    // A preset made with the plain constructor has no icon and needs no refresh.
    EXPECT_FALSE(MQSettingsPreset().needsIconRefresh());
    NSBundle::setMainBundle(previous);
}

TEST_F(Presets, CustomPresetsPersistInTheDefaults) {
    auto manager = MQSettingsManager::make();
    ASSERT_EQ(manager->presetGroups().size(), 1u);
    EXPECT_EQ(manager->presetGroups()[0]->name(), "My Styles");
    writeStyleBundle(temp.path / "Mine.marlquinstyle", true, false);
    auto p = std::make_shared<MQSettingsPreset>();
    p->importFrom(NSURL::fileURLWithPath((temp.path / "Mine.marlquinstyle").string()));
    manager->customPresets()->presets().push_back(p);
    manager->saveCustomPresets();

    // A second manager over the same defaults sees only what saveCustomPresets wrote, so this
    // checks the stored form and not shared objects.
    auto again = MQSettingsManager::make();
    ASSERT_EQ(again->allPresets().size(), 1u);
    auto restored = again->allPresets()[0];
    EXPECT_EQ(restored->name(), "Ink Sketch");
    EXPECT_EQ((*restored->parametersDictionary())["lineWidth"].doubleValue(), 2.5);
    ASSERT_NE(restored->icon(), nullptr);
    EXPECT_EQ(again->firstPresetMatchingName("Ink Sketch"), restored);

    // Subset matching never returns a preset with empty parameters.
    auto empty = MQSettingsPreset::presetWithName("empty", Plist::dictionary(), solidImage(1, 1, 0));
    again->customPresets()->presets().push_back(empty);
    // The preset's parameters must all occur in the query with equal values. The additional key
    // "extra" does no harm, but a lineWidth of 3.0 against the stored 2.5 rules the preset out.
    auto matches =
        again->presetsMatchingParameters(Plist::dictionary({{"lineWidth", 2.5}, {"style", "ink"}, {"extra", true}}));
    ASSERT_EQ(matches.size(), 1u);
    EXPECT_EQ(matches[0], restored);
    EXPECT_TRUE(again->presetsMatchingParameters(Plist::dictionary({{"lineWidth", 3.0}, {"style", "ink"}})).empty());
}

// A host's icon job: paints the preset's colour over the input.
class TintJob : public MQSettingsImageProcess {
public:
    void doProcessing() override {
        // Kept so that the test can check the size of the input the manager prepared.
        input = inputImageMQ();
        // Deliberately larger than a thumbnail, so the 184 × 92 icon seen later proves that the
        // manager scales the job's output.
        setOutputImageMQ(solidImage(1000, 500, uint8_t((*preset()->parametersDictionary())["red"].intValue())));
    }
    std::shared_ptr<UIImage> input;
};

class HostManager : public MQSettingsManager {
public:
    void initializePresets() override {
        auto group = std::make_shared<MQSettingsPresetGroup>("Built-in");
        // Made during construction: asks this manager for the default icon (none yet).
        group->presets().push_back(MQSettingsPreset::presetWithName("Red", Plist::dictionary({{"red", 250}}), nullptr));
        presetGroups().push_back(group);
    }
    std::shared_ptr<MQSettingsImageProcess> createIconProcessForPreset(const PresetRef&) override {
        auto job = std::make_shared<TintJob>();
        // The list shares ownership with the caller, so a job can still be examined after the
        // batch has finished with it.
        jobs.push_back(job);
        return job;
    }
    std::vector<std::shared_ptr<TintJob>> jobs;
};

TEST_F(Presets, IconBatchRendersThumbnailsAndTellsObservers) {
    ProcessClock::useManualClock();
    auto base = MQSettingsManager::make();
    // This preset has no icon, so the idle queue below is due to the missing job and not to a lack
    // of work.
    base->customPresets()->presets().push_back(MQSettingsPreset::presetWithName("x", Plist::dictionary(), nullptr));
    base->updateIcons(solidImage(92, 46, 1));
    EXPECT_FALSE(base->iconBatchQueue()->isRunning());  // the base class makes no jobs
    EXPECT_TRUE(base->iconBatchQueue()->inputQueue().empty());

    auto host = MQSettingsManager::make<HostManager>();
    MQSettingsManager::setOverridingSingleton(host);
    EXPECT_EQ(MQSettingsManager::sharedSettingsManager(), host);
    auto red = host->firstPresetMatchingName("Red");
    ASSERT_NE(red, nullptr);
    EXPECT_TRUE(red->needsIconRefresh());
    EXPECT_EQ(red->icon(), nullptr);

    // The address of this object identifies the registration and is what the unregister call
    // takes.
    auto owner = std::make_shared<int>(0);
    int told = 0;
    bool onMain = true;
    MQSettingsManager::registerForRMWatercolorSettingsOneStyleDidChangeNotificationWithObject(
        owner, [&](const NSNotification&) {
            ++told;
            // One call off the main thread turns this false for good. It starts true, so the check
            // that told is 1 is needed to show that the observer ran at all.
            onMain = onMain && NSThread::isMainThread();
        });
    host->updateIcons(solidImage(92, 46, 1));  // s = 2: a 184 × 92 pixel input
    // The batch finishes on later turns of the main loop, and the cleared refresh flag marks the
    // new icon as delivered.
    ASSERT_TRUE(waitOnMainLoop([&] { return !red->needsIconRefresh(); }));
    ASSERT_EQ(host->jobs.size(), 1u);
    ASSERT_NE(host->jobs[0]->input, nullptr);
    EXPECT_EQ(host->jobs[0]->input->size().width, 184);
    EXPECT_EQ(host->jobs[0]->input->size().height, 92);
    ASSERT_NE(red->icon(), nullptr);
    EXPECT_EQ(red->icon()->size().width, 184);  // 1000 × 500 → 184 × 92
    EXPECT_EQ(red->icon()->size().height, 92);
    EXPECT_EQ(told, 1);
    EXPECT_TRUE(onMain);
    // Finishing the batch also stores the custom presets, although the preset that changed is a
    // built-in one.
    EXPECT_TRUE(NSUserDefaults::standardUserDefaults().objectForKey(kRainmerCustomStylePresets).isDictionary());
    // The observer captures local variables by reference, so it has to be removed before they go
    // out of scope.
    MQSettingsManager::unregisterForRMWatercolorSettingsOneStyleDidChangeNotificationWithObject(owner.get());
    ProcessClock::useSystemClock();
}

}  // namespace
