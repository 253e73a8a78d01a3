#pragma once
// What the version-1 and version-2 settings tests share: a bundle in a fresh temporary
// folder holding the style plists a test writes, and a colour check.

#include <CoreGraphics/CGColor.h>
#include <Foundation/NSBundle.h>
#include <Foundation/Plist.h>
#include <UIKit/UIColor.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

class LineoStyleBundle : public testing::Test {
protected:
    void SetUp() override {
        const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string("wemble-style-") + test->test_suite_name() + "-" + test->name();
        for (char& c : name)
            if (c == '/') c = '-';  // typed suites are named "Suite/0"
        dir_ = std::filesystem::temp_directory_path() / name;
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_ / "Settings");
        NSBundle::setMainBundle(NSBundle::bundleWithPath(dir_.string()));
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    void write(const std::string& name, const Plist& d) {
        ASSERT_TRUE(d.writeToFile((dir_ / "Settings" / (name + ".plist")).string()));
    }
    std::filesystem::path dir_;
};

inline void expectColour(const UIColorRef& colour, double r, double g, double b, double a, const std::string& what) {
    const CGColorRGBA k = CGColorGetRGBA(colour->CGColor());
    EXPECT_NEAR(k.r, r, 1e-6) << what;
    EXPECT_NEAR(k.g, g, 1e-6) << what;
    EXPECT_NEAR(k.b, b, 1e-6) << what;
    EXPECT_NEAR(k.a, a, 1e-6) << what;
}
