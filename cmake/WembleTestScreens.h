#pragma once
// Where tests put the screenshots they keep for a look: the build tree's
// test-screens folder (WEMBLE_TEST_SCREENS_DIR, set by the test main), never
// the folder a test binary happens to run in.
//
//   EXPECT_TRUE(window->writeScreenshot(wembletest::screenshotPath("sheet.png")));

#include <cstdlib>
#include <filesystem>
#include <string>

namespace wembletest {

/// The folder, made when missing: WEMBLE_TEST_SCREENS_DIR, else test-screens in the
/// system's temporary folder.
inline std::string screenshotsDir() {
    const char* dir = std::getenv("WEMBLE_TEST_SCREENS_DIR");
    const std::filesystem::path folder =
        dir && *dir ? std::filesystem::path(dir) : std::filesystem::temp_directory_path() / "wemble-test-screens";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    return folder.string();
}

/// The path of a screenshot named `name` (with its extension) in that folder.
inline std::string screenshotPath(const std::string& name) { return screenshotsDir() + "/" + name; }

}  // namespace wembletest
