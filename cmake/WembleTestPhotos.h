#pragma once
// The tuning photographs and clip (../shared/photos beside the source tree)
// for tests: where they are, and a clean skip when they are missing.
//
//   TEST(Thing, WorksOnPhotographs) {
//       WEMBLE_REQUIRE_PHOTOS("orange.jpg", "tree.avi");  // skips unless both are there
//       auto image = UIImage::imageWithContentsOfFile(wembletest::photoPath("orange.jpg"));
//
// In a fixture, put WEMBLE_REQUIRE_PHOTOS in SetUp: a skipped SetUp skips the test.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>

namespace wembletest {

/// The folder of the photographs: WEMBLE_PHOTOS_DIR (the test main sets it),
/// else ../shared/photos beside WEMBLE_SOURCE_DIR, else beside the working folder.
inline std::string photosDir() {
    if (const char* dir = std::getenv("WEMBLE_PHOTOS_DIR"); dir && *dir) return dir;
    if (const char* source = std::getenv("WEMBLE_SOURCE_DIR"); source && *source)
        return std::string(source) + "/../shared/photos";
    return "../shared/photos";
}

/// The path of a photograph (or the clip) in that folder, whether or not it exists.
inline std::string photoPath(const std::string& name) { return photosDir() + "/" + name; }

/// The names of those asked for that are not there, comma-separated; with no
/// names, the folder itself when it is missing. Empty when all are present.
inline std::string missingPhotos(std::initializer_list<std::string> names) {
    std::error_code ec;
    if (names.size() == 0) return std::filesystem::is_directory(photosDir(), ec) ? "" : photosDir();
    std::string missing;
    for (const auto& name : names)
        if (!std::filesystem::is_regular_file(photoPath(name), ec)) missing += (missing.empty() ? "" : ", ") + name;
    return missing;
}

}  // namespace wembletest

/// Skips the current test (called from a test body or a fixture's SetUp)
/// unless every named photograph is present (with no names: the folder).
#define WEMBLE_REQUIRE_PHOTOS(...)                                                           \
    do {                                                                                     \
        const std::string wembleMissingPhotos = ::wembletest::missingPhotos({__VA_ARGS__});  \
        if (!wembleMissingPhotos.empty())                                                    \
            GTEST_SKIP() << "tuning photographs missing (" << wembleMissingPhotos << ") in " \
                         << ::wembletest::photosDir();                                       \
    } while (0)
