// The entry of every test binary: points the per-user folders into the build
// tree (unless the environment already says otherwise), so that a test that
// forgets its own temporary folder never writes into the real user's settings,
// and tells tests where the sources and the sample photographs are, and where
// screenshots go (WembleTestScreens.h). Tests run with strict filter keys.
#include <Foundation/ExitWaiters.h>

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
    setenv("WEMBLE_SOURCE_DIR", WEMBLE_TEST_SOURCE_DIR, 0);
    setenv("WEMBLE_PHOTOS_DIR", WEMBLE_TEST_PHOTOS_DIR, 0);
    setenv("WEMBLE_CONFIG_DIR", WEMBLE_TEST_HOME "/config", 0);
    setenv("WEMBLE_DATA_DIR", WEMBLE_TEST_HOME "/data", 0);
    setenv("WEMBLE_TEST_SCREENS_DIR", WEMBLE_TEST_SCREENS, 0);
    // A key a Core Image filter does not take raises in tests, whatever the build type.
    setenv("WEMBLE_STRICT_KEYS", "1", 0);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    // A test may end while a library's work still runs on its threads (the text set-up a
    // window starts): it ends before exit frees what it reads.
    WembleFinishBeforeExit();
    return result;
}
