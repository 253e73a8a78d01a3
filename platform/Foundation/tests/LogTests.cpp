#include <Foundation/NSException.h>
#include <Foundation/NSLog.h>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

TEST(Log, WritesOnePrefixedLinePerCall) {
    testing::internal::CaptureStderr();
    NSLog("value %d of %s", 3, "four");
    NSLog("%s", "already ends\n");
    std::string out = testing::internal::GetCapturedStderr();
    std::string prefix = "Wemble[" + std::to_string(getpid()) + "] ";
    EXPECT_EQ(out, prefix + "value 3 of four\n" + prefix + "already ends\n");
}

TEST(Exception, CarriesNameAndReason) {
    try {
        NSRaise(NSRangeException, "index 5 beyond bounds");
        FAIL();
    } catch (const std::logic_error& e) {
        auto& ns = dynamic_cast<const NSException&>(e);
        EXPECT_EQ(ns.name(), NSRangeException);
        EXPECT_EQ(ns.reason(), "index 5 beyond bounds");
    }
}

}  // namespace
