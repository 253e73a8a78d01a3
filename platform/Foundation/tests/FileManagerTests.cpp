/*
 * Tests path string functions, NSFileManager operations, reading and writing of whole files, and
 * redirected per-user folders. Tests that touch the disk each work inside their own TempDir. The
 * create, move, copy and remove test is one running sequence in which later steps rely on files
 * left by earlier ones, so its order matters.
 */
#include "TempDir.h"

#include <Foundation/NSData.h>
#include <Foundation/NSFileManager.h>

#include <gtest/gtest.h>

namespace {

TEST(PathStrings, FollowPlatformRules) {
    struct Case {
        // The fields after path are the expected results, in the order in which the loop checks
        // them.
        std::string path, last, ext, noExt, parent;
    };
    // A trailing slash is ignored, only the last dot starts an extension, a leading dot starts
    // none, and the root is its own last component and its own parent.
    const Case cases[] = {
        {"/a/b/c.png", "c.png", "png", "/a/b/c", "/a/b"},
        {"/a/b/", "b", "", "/a/b", "/a"},
        {"c.tar.gz", "c.tar.gz", "gz", "c.tar", ""},
        {".hidden", ".hidden", "", ".hidden", ""},
        {"/", "/", "", "/", "/"},
        {"/x", "x", "", "/x", "/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(lastPathComponent(c.path), c.last);
        EXPECT_EQ(pathExtension(c.path), c.ext);
        EXPECT_EQ(stringByDeletingPathExtension(c.path), c.noExt);
        EXPECT_EQ(stringByDeletingLastPathComponent(c.path), c.parent);
    }
    // Joining leaves one slash between the parts and drops a trailing one; an empty base adds no
    // slash.
    EXPECT_EQ(stringByAppendingPathComponent("/a/", "/b/"), "/a/b");
    EXPECT_EQ(stringByAppendingPathComponent("/", "b"), "/b");
    EXPECT_EQ(stringByAppendingPathComponent("", "b"), "b");
    EXPECT_EQ(stringByAppendingPathExtension("/a/b", "png"), "/a/b.png");
}

TEST(FileManager, CreatesMovesCopiesAndRemoves) {
    TempDir tmp;
    auto& fm = NSFileManager::defaultManager();
    const std::string deep = tmp / "a/b/c";
    NSErrorPtr error;
    // Without permission to create intermediate folders this has to fail, as a and a/b do not
    // exist yet.
    EXPECT_FALSE(fm.createDirectoryAtPath(deep, false, &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain, NSCocoaErrorDomain);
    ASSERT_TRUE(fm.createDirectoryAtPath(deep, true, nullptr));
    EXPECT_TRUE(fm.createDirectoryAtPath(deep, true, nullptr));  // existing folder is fine
    bool isDir = false;
    EXPECT_TRUE(fm.fileExistsAtPath(deep, &isDir));
    EXPECT_TRUE(isDir);

    const std::string file = tmp.write("a/f.txt", "hello");
    EXPECT_FALSE(fm.createDirectoryAtPath(file, true, nullptr));  // a file stands there
    // isDir still holds true from the check above, so this also shows that it is written for plain
    // files.
    EXPECT_TRUE(fm.fileExistsAtPath(file, &isDir));
    EXPECT_FALSE(isDir);

    auto attributes = fm.attributesOfItemAtPath(file);
    ASSERT_TRUE(attributes);
    EXPECT_EQ((*attributes)[NSFileSize].integerValue(), 5);
    EXPECT_TRUE((*attributes)[NSFileModificationDate].isDate());
    EXPECT_EQ((*attributes)[NSFileType].stringValue(), NSFileTypeRegular);

    ASSERT_TRUE(fm.copyItemAtPath(tmp / "a", tmp / "copy"));
    EXPECT_EQ(fm.contentsAtPath(tmp / "copy/f.txt"), NSData({'h', 'e', 'l', 'l', 'o'}));
    // Cleared so that the checks below cannot pass on the error left by an earlier call.
    error.reset();
    EXPECT_FALSE(fm.copyItemAtPath(tmp / "a", tmp / "copy", &error));  // destination exists
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, NSFileWriteFileExistsError);

    ASSERT_TRUE(fm.moveItemAtPath(file, tmp / "moved.txt"));
    EXPECT_FALSE(fm.fileExistsAtPath(file));
    // With f.txt moved away, only the folder b is left in a.
    EXPECT_EQ(fm.contentsOfDirectoryAtPath(tmp / "a"), (std::vector<std::string>{"b"}));
    error.reset();
    EXPECT_FALSE(fm.moveItemAtPath(tmp / "none", tmp / "x", &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, NSFileNoSuchFileError);

    ASSERT_TRUE(fm.removeItemAtPath(tmp / "a"));
    EXPECT_FALSE(fm.fileExistsAtPath(deep));
    // Once the folder is gone, removing it, listing it and reading its attributes must all report
    // failure; a missing folder is not the same as an empty list.
    EXPECT_FALSE(fm.removeItemAtPath(tmp / "a"));
    EXPECT_FALSE(fm.contentsOfDirectoryAtPath(tmp / "a"));
    EXPECT_FALSE(fm.attributesOfItemAtPath(tmp / "a"));

    auto fsAttributes = fm.attributesOfFileSystemForPath(tmp.str());
    ASSERT_TRUE(fsAttributes);
    EXPECT_GT((*fsAttributes)[NSFileSystemSize].integerValue(), 0);
    EXPECT_LE((*fsAttributes)[NSFileSystemFreeSize].integerValue(), (*fsAttributes)[NSFileSystemSize].integerValue());
}

TEST(FileManager, FilesReadBackWhole) {
    TempDir tmp;
    // Sizes around the reader's chunk, with every byte value.
    for (size_t size : {size_t(0), size_t(1), size_t(65535), size_t(65536), size_t(65537), size_t(300001)}) {
        SCOPED_TRACE(size);
        NSData data(size);
        // The i / 256 term makes neighbouring 256-byte blocks differ: i = 0 gives 0, while i = 256
        // gives 1792 + 1, which is 1 as a byte. Without it the data would repeat every 256 bytes
        // and hide small shifts.
        for (size_t i = 0; i < size; ++i) data[i] = uint8_t(i * 7 + i / 256);
        const std::string file = tmp / ("f" + std::to_string(size));
        ASSERT_TRUE(NSDataWriteToFile(data, file));
        auto back = NSDataContentsOfFile(file);
        // For size 0 this demands an empty buffer, which is distinct from the missing result of a
        // failed read.
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, data);
    }
    EXPECT_FALSE(NSDataContentsOfFile(tmp / "missing"));
    EXPECT_FALSE(NSDataContentsOfFile(tmp.str()));  // a folder
}

TEST(FileManager, PerUserFoldersFollowOverrides) {
    TempDir tmp;
    WembleSetDataDirectory(tmp / "data");
    WembleSetConfigDirectory(tmp / "config");
    EXPECT_EQ(NSDocumentsDirectory(), tmp / "data/Documents");
    // Unlike the other folders, the temporary one ends in a slash, so a file name can be appended
    // directly.
    EXPECT_EQ(NSTemporaryDirectory(), tmp / "data/tmp/");
    EXPECT_EQ(NSFileManager::defaultManager().URLsForDirectory(NSSearchPathDirectory::Caches).front().path(),
              tmp / "data/Library/Caches");
    // Nothing in this test made the folder, so the request for its URL has to have created it.
    EXPECT_TRUE(NSFileManager::defaultManager().fileExistsAtPath(tmp / "data/Library/Caches"));
    EXPECT_EQ(WembleConfigDirectory(), tmp / "config");
    // The overrides would outlast the test and leave later ones pointing into this TempDir.
    WembleSetDataDirectory("");
    WembleSetConfigDirectory("");
}

}  // namespace
