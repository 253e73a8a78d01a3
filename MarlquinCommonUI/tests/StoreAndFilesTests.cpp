// The export settings store and the temporary folder tree.

#include "CommonUITestSupport.h"
#include "MQFileHelper.h"
#include "MQStoringManager.h"

#include <Foundation/NSData.h>

#include <thread>
#include <vector>

namespace {

using Dir = MQFileHelper::FileDirectoryType;
using Store = MQStoringManager;

class StoreTest : public CommonUITest {};

TEST_F(StoreTest, RegisteredDefaultsAnswerAndSurviveReset) {
    // This reference reaches the same store that the static accessors use, so raw key reads and
    // typed accessors can be mixed below.
    auto& d = Store::userDefaults();
    // Unregistered keys read as 0 and false. Checking that first shows that the 1080 and the true
    // seen later come from registration.
    EXPECT_EQ(d.integerForKey("videoResolution"), 0) << "nothing registered yet";
    EXPECT_FALSE(d.boolForKey("isHEICSupported"));
    Store::registerDefaults();
    EXPECT_EQ(Store::MediaExport::imageSize(), 0);
    EXPECT_EQ(Store::MediaExport::imageFormat(), 1);
    EXPECT_EQ(Store::MediaExport::videoResolution(), 1080);
    EXPECT_FALSE(d.boolForKey("isHEICSupportCheckedOnce"));
    EXPECT_TRUE(d.boolForKey("isHEICSupported"));
    EXPECT_EQ(d.integerForKey("totalAttemptedExports"), 0);
    EXPECT_FALSE(Store::PhotoLibrary::appAssetCollectionIdentifier());
    // Registered defaults are fallbacks kept apart from written values. The persistent domain
    // therefore stays empty until a setter runs, and a reset can uncover the defaults again.
    EXPECT_TRUE(d.persistentDomain().entries().empty()) << "registration writes nothing";

    // The written values differ from the registered ones (2160 against 1080, 2 against 1). Without
    // that difference the checks after the reset would pass even if it did nothing.
    Store::MediaExport::setVideoResolution(2160);
    Store::MediaExport::setImageFormat(2);
    d.setBool(true, "isHEICSupportCheckedOnce");
    Store::Statistics::increment(Store::Statistics::Keys::totalSuccessfulExports);
    Store::PhotoLibrary::setAppAssetCollectionIdentifier("ALBUM-1");
    EXPECT_EQ(Store::PhotoLibrary::appAssetCollectionIdentifier(), "ALBUM-1");
    // Reset has to clear every kind of entry written above: export settings, a flag, a counter and
    // the album identifier. The registered defaults must answer again without a second
    // registration.
    Store::reset();
    EXPECT_EQ(Store::MediaExport::videoResolution(), 1080);
    EXPECT_EQ(Store::MediaExport::imageFormat(), 1);
    EXPECT_FALSE(d.boolForKey("isHEICSupportCheckedOnce"));
    EXPECT_EQ(Store::Statistics::value(Store::Statistics::Keys::totalSuccessfulExports), 0);
    EXPECT_FALSE(Store::PhotoLibrary::appAssetCollectionIdentifier());
}

TEST_F(StoreTest, AlbumIdentifierNoneRemovesTheKey) {
    Store::PhotoLibrary::setAppAssetCollectionIdentifier("X");
    // Passing no identifier erases the entry instead of storing an empty one, which is why the raw
    // object is checked for null.
    Store::PhotoLibrary::setAppAssetCollectionIdentifier(std::nullopt);
    EXPECT_TRUE(Store::userDefaults().objectForKey("appAssetCollectionIdentifier").isNull());
}

TEST_F(StoreTest, PrintAllNamesTheCasesAndToleratesStrangeValues) {
    Store::registerDefaults();
    // Registered format 1 prints as jpeg and resolution 1080 as res1080. The text holds just these
    // two settings, though flags and counters are registered too.
    EXPECT_EQ(Store::printAll(), "User Defaults\n\nimageFormat : jpeg\nvideoResolution : res1080\n");
    // Setters accept numbers that match no case, so stored data can hold them. Printing must then
    // fall back to the raw number, here 7 and 1600.
    Store::MediaExport::setImageFormat(7);
    Store::MediaExport::setVideoResolution(1600);
    EXPECT_EQ(Store::printAll(), "User Defaults\n\nimageFormat : unknown (7)\nvideoResolution : unknown (1600)\n");
}

TEST_F(StoreTest, CountersLoseNoExportFinishedOnAnotherThread) {
    Store::registerDefaults();
    std::vector<std::thread> threads;
    // Four threads adding 50 each must give 200. If an increment were an unguarded read followed
    // by a write, two threads could read the same value and one addition would be lost.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < 50; ++i) Store::Statistics::increment(Store::Statistics::Keys::totalAttemptedExports);
        });
    // All threads must be joined before the counter is read, or the total could be taken too
    // early. Destroying a joinable std::thread would also end the process.
    for (auto& t : threads) t.join();
    EXPECT_EQ(Store::Statistics::value(Store::Statistics::Keys::totalAttemptedExports), 200);
}

class FilesTest : public CommonUITest {};

TEST_F(FilesTest, FolderTreeIsMadeOnDemandAndRemovedWhole) {
    // Asking for a URL has a side effect: it creates the picker folder and its parent, but not
    // clip.mov.
    auto url = MQFileHelper::getFileURL(Dir::temporaryPickerView, "clip", "mov");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->path(), documents() + "/AppTemporary/PickerView/clip.mov");
    EXPECT_TRUE(Dir(Dir::temporaryApp).doesExist());
    EXPECT_TRUE(Dir(Dir::temporaryPickerView).doesExist());
    EXPECT_FALSE(MQFileHelper::doesFileExist(*url)) << "the file itself is not made";

    // Removing the parent takes the picker folder with it, so code holding a URL from before must
    // ask for a new one to get the folder back.
    Dir(Dir::temporaryApp).remove();
    EXPECT_FALSE(Dir(Dir::temporaryPickerView).doesExist());
    Dir(Dir::temporaryEditorView).remove();  // missing: nothing happens
    // The whole tree is gone at this point, so this request has to rebuild the parent as well as
    // the export folder.
    ASSERT_TRUE(MQFileHelper::getFileURL(Dir::temporaryExportMediaView, "photo", "jpeg"));
    EXPECT_TRUE(Dir(Dir::temporaryExportMediaView).doesExist());
}

TEST_F(FilesTest, RawValuesAreExact) {
    EXPECT_EQ(Dir::fromRawValue("PickerView"), Dir(Dir::temporaryPickerView));
    // The lookup is case-sensitive and gives an empty result for an unknown name instead of a
    // nearest match.
    EXPECT_FALSE(Dir::fromRawValue("pickerview"));
    EXPECT_EQ(Dir(Dir::temporaryApp).rawValue(), "AppTemporary");
}

TEST_F(FilesTest, CallerNamesNeverLeaveTheFolder) {
    struct Case {
        const char* name;
        const char* extension;
        bool accepted;
    };
    // Dots inside a name are fine, as in "my clip.v2", but a name that is just "." or ".." is
    // refused, and so is any slash. An empty extension is accepted while an empty name is not. The
    // extension gets the same scrutiny, since "m/ov" would add a path level just as a name could.
    const Case cases[] = {
        {"clip", "mov", true},   {"my clip.v2", "mov", true}, {"clip", "", true},         {"../escape", "mov", false},
        {"..", "mov", false},    {".", "mov", false},         {"a/b", "mov", false},      {"", "mov", false},
        {"clip", "m/ov", false}, {"clip", "..", false},       {"/etc/passwd", "", false},
    };
    for (const Case& c : cases) {
        auto url = MQFileHelper::getFileURL(Dir::temporaryExportMediaView, c.name, c.extension);
        EXPECT_EQ(url.has_value(), c.accepted) << c.name << " . " << c.extension;
        if (url) {
            // Acceptance alone is not enough: the parent of the resulting URL must be exactly the
            // requested folder.
            EXPECT_EQ(url->URLByDeletingLastPathComponent().path(), documents() + "/AppTemporary/ExportMediaView");
        }
    }
}

TEST_F(FilesTest, MoveOntoAnExistingFileChangesNothing) {
    // The optionals are dereferenced unchecked because plain names like these are accepted. The
    // call also creates the folder that createFileAtPath needs below.
    auto a = *MQFileHelper::getFileURL(Dir::temporaryPickerView, "a", "txt");
    auto b = *MQFileHelper::getFileURL(Dir::temporaryPickerView, "b", "txt");
    auto& fm = NSFileManager::defaultManager();
    ASSERT_TRUE(fm.createFileAtPath(a.path(), NSData{'A'}));
    ASSERT_TRUE(fm.createFileAtPath(b.path(), NSData{'B'}));
    // With b already present the move neither overwrites it nor removes a. The different contents,
    // A and B, would reveal either.
    MQFileHelper::moveFile(a, b);
    EXPECT_EQ(*fm.contentsAtPath(a.path()), NSData{'A'});
    EXPECT_EQ(*fm.contentsAtPath(b.path()), NSData{'B'});
    // Replacing a file therefore takes two steps, removing the target and then moving. The same
    // move succeeds once b is gone.
    MQFileHelper::removeFile(b);
    MQFileHelper::moveFile(a, b);
    EXPECT_FALSE(MQFileHelper::doesFileExist(a));
    EXPECT_EQ(*fm.contentsAtPath(b.path()), NSData{'A'});
    MQFileHelper::removeFile(a);  // missing: silent
}

TEST_F(FilesTest, FileNamesCarryTheDateAndTime) {
    // 2024-03-05 14:07:09 UTC on the manual clock.
    ProcessClock::useManualClock(1000.0, 731340429.0);
    // Prefix and suffix are joined on exactly as given, so the caller supplies the underscore and
    // the dot, as the next check does.
    EXPECT_EQ(MQFileHelper::fileNameWithCurrentDateTime("", ""), "2024-03-05-14-07-09");
    EXPECT_EQ(MQFileHelper::fileNameWithCurrentDateTime("Wemble_", ".jpg"), "Wemble_2024-03-05-14-07-09.jpg");
    // This format puts an underscore between date and time where the file name format uses a
    // hyphen, so the two strings are not interchangeable.
    EXPECT_EQ(MQDateHelper::dateForFileInfo(), "2024-03-05_14-07-09");
    // Berlin is one hour ahead of UTC in early March, so the same instant changes from 14 to 15
    // hours. File names follow the helper's time zone.
    MQDateHelper::setTimeZone("Europe/Berlin");
    EXPECT_EQ(MQFileHelper::fileNameWithCurrentDateTime("", ""), "2024-03-05-15-07-09");
}

}  // namespace
