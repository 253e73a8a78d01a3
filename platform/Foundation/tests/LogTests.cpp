/*
 * Checks the text that the log functions write by capturing stderr and comparing it whole, so an
 * extra or missing line fails too. The level test drives the log through environment variables and
 * resetLogLevelFromEnvironment(), which change state shared by the whole process, and therefore
 * puts them back at the end. The last test checks what an exception raised with NSRaise carries.
 */
#include <Foundation/NSException.h>
#include <Foundation/NSLog.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

namespace {

TEST(Log, WritesOnePrefixedLinePerCall) {
    testing::internal::CaptureStderr();
    NSLog("value %d of %s", 3, "four");
    // A message that brings its own newline must not get a second one.
    NSLog("%s", "already ends\n");
    std::string out = testing::internal::GetCapturedStderr();
    std::string prefix = "Wemble[" + std::to_string(getpid()) + "] ";
    EXPECT_EQ(out, prefix + "value 3 of four\n" + prefix + "already ends\n");
}

TEST(Log, LevelsHideChatterUnlessVerbose) {
    const std::string prefix = "Wemble[" + std::to_string(getpid()) + "] ";
    struct Case {
        const char *log, *verbose;
        std::string shown;  // E, W, I, D: the levels whose lines appear
    } cases[] = {
        {nullptr, nullptr, "EW"},  // the default: errors and warnings
        {nullptr, "1", "EWID"},      {nullptr, "0", "EW"}, {"info", nullptr, "EWI"},
        {"warning", "1", "EW"},      {"error", "1", "E"},  // an explicit level wins over WEMBLE_VERBOSE
        {"nonsense", nullptr, "EW"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.log ? c.log : "-") + " / " + (c.verbose ? c.verbose : "-"));
        c.log ? setenv("WEMBLE_LOG", c.log, 1) : unsetenv("WEMBLE_LOG");
        c.verbose ? setenv("WEMBLE_VERBOSE", c.verbose, 1) : unsetenv("WEMBLE_VERBOSE");
        // Has to follow the changes to the environment, since it is what makes the log take them
        // up.
        resetLogLevelFromEnvironment();
        testing::internal::CaptureStderr();
        LogAt(LogLevel::Error, "error");
        // NSLog has the rank of a warning: it shows by default and is hidden when the level is
        // "error".
        NSLog("warn");
        LogInfo("info");
        LogDebug("%s", "debug");
        std::string expected;
        // "EWI" builds three prefixed lines, error, warn and info, in the order of the calls
        // above.
        for (char level : c.shown)
            expected += prefix +
                        (level == 'E'   ? "error"
                         : level == 'W' ? "warn"
                         : level == 'I' ? "info"
                                        : "debug") +
                        "\n";
        EXPECT_EQ(testing::internal::GetCapturedStderr(), expected);
    }
    unsetenv("WEMBLE_LOG");
    unsetenv("WEMBLE_VERBOSE");
    resetLogLevelFromEnvironment();
    // The program's --verbose sets the level directly.
    setLogLevel(LogLevel::Debug);
    EXPECT_TRUE(logEnabled(LogLevel::Debug));
    setLogLevel(LogLevel::Warning);
    EXPECT_FALSE(logEnabled(LogLevel::Info));
}

TEST(Exception, CarriesNameAndReason) {
    try {
        NSRaise(NSRangeException, "index 5 beyond bounds");
        FAIL();
    } catch (const std::logic_error& e) {
        // Caught as a standard logic_error first, so code that knows only the standard types can
        // handle it. The reference cast throws std::bad_cast if the object is not an NSException.
        auto& ns = dynamic_cast<const NSException&>(e);
        EXPECT_EQ(ns.name(), NSRangeException);
        EXPECT_EQ(ns.reason(), "index 5 beyond bounds");
    }
}

}  // namespace
