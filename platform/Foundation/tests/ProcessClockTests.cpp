/*
 * Checks that the process clock can be driven by hand and handed back to the system, and that URLs
 * convert to and from file paths. The clock is shared by the whole process, so the test removes
 * its listener and restores the system clock.
 */
#include <Foundation/ProcessClock.h>
#include <Foundation/NSURL.h>
#include <gtest/gtest.h>

TEST(ProcessClock, ManualClockMovesOnlyWhenAdvanced) {
    ProcessClock::useManualClock(100.0, 5000.0);
    int told = 0;
    auto token = ProcessClock::addListener([&] { ++told; });
    EXPECT_EQ(ProcessClock::mediaTime(), 100.0);
    EXPECT_TRUE(ProcessClock::advance(0.5));
    EXPECT_EQ(ProcessClock::mediaTime(), 100.5);
    EXPECT_EQ(ProcessClock::absoluteTime(), 5000.5);
    // A step backwards is refused and listeners are not told, so the count stays at 1.
    EXPECT_FALSE(ProcessClock::advance(-1));
    EXPECT_EQ(told, 1);
    ProcessClock::removeListener(token);
    ProcessClock::useSystemClock();
    EXPECT_FALSE(ProcessClock::advance(1));
    EXPECT_GT(ProcessClock::absoluteTime(), 7.0e8);  // after 2023
}

TEST(NSURL, FileAndWebURLs) {
    NSURL f = NSURL::fileURLWithPath("/tmp/a b/movie.mov");
    EXPECT_TRUE(f.isFileURL());
    // The space is escaped in the text form, and parsing that text gives an equal URL.
    EXPECT_EQ(f.absoluteString(), "file:///tmp/a%20b/movie.mov");
    EXPECT_EQ(NSURL::URLWithString(f.absoluteString()), f);
    EXPECT_EQ(f.pathExtension(), "mov");
    EXPECT_EQ(f.URLByDeletingPathExtension().lastPathComponent(), "movie");
    NSURL w = NSURL::URLWithString("instagram://library?LocalIdentifier=x");
    EXPECT_FALSE(w.isFileURL());
    EXPECT_EQ(w.scheme(), "instagram");
    EXPECT_FALSE(NSURL::URLWithString("no scheme here").isValid());
}
