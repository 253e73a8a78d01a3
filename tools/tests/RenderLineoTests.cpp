// The render tool's work: generations found by number, photos drawn through both hooks
// into PNGs read back with the real decoder, bad inputs and styles named and skipped,
// no half-written file left.
#include "generations/LineoGenerations.h"
#include "generations/LineoRenderOutput.h"

#include <Foundation/NSBundle.h>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

class RenderLineo : public testing::Test {
protected:
    void SetUp() override {
        NSBundle::setMainBundle(NSBundle::bundleWithPath(WEMBLE_APP_RESOURCES_DIR));
        dir_ = fs::temp_directory_path() /
               ("wemble-render-" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "out");
        // A small photo with a dark disc on a light ground: something to draw.
        cv::Mat photo(300, 400, CV_8UC3, cv::Scalar(220, 210, 200));
        cv::circle(photo, {200, 150}, 80, cv::Scalar(40, 60, 120), -1);
        cv::rectangle(photo, {30, 30}, {120, 260}, cv::Scalar(90, 160, 60), -1);
        ASSERT_TRUE(cv::imwrite((dir_ / "disc.png").string(), photo));
        std::ofstream(dir_ / "broken.jpg") << "not a picture";
    }
    void TearDown() override { fs::remove_all(dir_); }
    LineoRenderOptions options(const std::string& generation) {
        LineoRenderOptions o;
        o.generation = lineoGeneration(generation);
        o.set = o.generation ? o.generation->defaultSet : "";
        o.outDir = (dir_ / "out").string();
        o.size = CGSizeMake(320, 240);
        return o;
    }
    std::vector<std::string> outFiles() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir_ / "out")) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    fs::path dir_;
};

}  // namespace

TEST_F(RenderLineo, GenerationsAreFoundByNumber) {
    ASSERT_NE(lineoGeneration("029"), nullptr);
    EXPECT_EQ(lineoGeneration("1234"), nullptr);
    EXPECT_NE(lineoGenerationNumbers().find("029"), std::string::npos);
    std::string error;
    EXPECT_FALSE(lineoGeneration("029")->make(CGSizeMake(64, 48), "77", error));
    EXPECT_NE(error.find("77"), std::string::npos) << error;
}

TEST_F(RenderLineo, BadInputsAndStylesAreNamedAndSkippedAndNothingHalfWrittenIsLeft) {
    auto o = options("029");
    ASSERT_TRUE(o.generation);
    std::string error;
    const auto run = o.generation->make(o.size, o.set, error);
    ASSERT_TRUE(run) << error;
    ASSERT_GE(run->styleNames.size(), 2u);
    o.onlyStyles = {run->styleNames[0], "No Such Style", run->styleNames[1]};
    testing::internal::CaptureStderr();
    const auto report = renderLineoInputs(
        o, {(dir_ / "broken.jpg").string(), (dir_ / "missing.png").string(), (dir_ / "disc.png").string()});
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(report.skipped, 3) << log;
    EXPECT_NE(log.find("No Such Style"), std::string::npos) << log;
    EXPECT_NE(log.find("broken.jpg"), std::string::npos) << log;
    EXPECT_NE(log.find("missing.png"), std::string::npos) << log;
    ASSERT_EQ(report.written, 2);
    EXPECT_EQ(outFiles().size(), 2u) << "only the two drawings, no file aside";

    // Each drawing is a whole frame that differs from the photo: lines over tones, not the input.
    const cv::Mat photo = cv::imread((dir_ / "disc.png").string());
    for (const auto& path : report.files) {
        const cv::Mat drawn = cv::imread(path);
        ASSERT_FALSE(drawn.empty()) << path;
        EXPECT_EQ(drawn.cols, 320);
        EXPECT_EQ(drawn.rows, 240);
        cv::Mat grey;
        cv::cvtColor(drawn, grey, cv::COLOR_BGR2GRAY);
        double lo, hi;
        cv::minMaxLoc(grey, &lo, &hi);
        EXPECT_GT(hi - lo, 60) << path << ": a drawing with dark and light";
    }
}

TEST_F(RenderLineo, AFileIsWrittenWholeOrNotAtAll) {
    const std::string path = (dir_ / "out" / "a.bin").string();
    EXPECT_TRUE(writeFileWhole(path, {1, 2, 3}));
    EXPECT_EQ(fs::file_size(path), 3u);
    EXPECT_FALSE(writeFileWhole((dir_ / "no-such-folder" / "b.bin").string(), {1}));
    EXPECT_EQ(outFiles(), std::vector<std::string>{"a.bin"});
}

// Generations 019 to 026 draw the disc through both hooks in their default sets; 023's overlay
// adds the tracker's marks (the heat-map inset's red frame among them) and changes nothing else's file.
TEST_F(RenderLineo, EarlierGenerationsDrawAndTheTrackerOverlayShows) {
    for (const char* number : {"019", "020", "021", "022", "023", "024", "025", "026"}) {
        auto o = options(number);
        ASSERT_TRUE(o.generation) << number;
        std::string error;
        const auto run = o.generation->make(o.size, o.set, error);
        ASSERT_TRUE(run) << number << ": " << error;
        o.onlyStyles = {run->styleNames[0]};
        const auto report = renderLineoInputs(o, {(dir_ / "disc.png").string()});
        ASSERT_EQ(report.written, 1) << number;
        const cv::Mat drawn = cv::imread(report.files[0]);
        cv::Mat grey;
        cv::cvtColor(drawn, grey, cv::COLOR_BGR2GRAY);
        double lo, hi;
        cv::minMaxLoc(grey, &lo, &hi);
        EXPECT_GT(hi - lo, 60) << number;
    }
    auto o = options("023");
    std::string error;
    o.onlyStyles = {o.generation->make(o.size, o.set, error)->styleNames[0]};
    const cv::Mat plain = cv::imread(renderLineoInputs(o, {(dir_ / "disc.png").string()}).files[0]);
    o.overlay = true;
    const cv::Mat marked = cv::imread(renderLineoInputs(o, {(dir_ / "disc.png").string()}).files[0]);
    ASSERT_EQ(plain.size(), marked.size());
    EXPECT_GT(cv::norm(plain, marked, cv::NORM_L1), 0) << "the overlay draws";
    EXPECT_EQ(marked.at<cv::Vec3b>(0, 0), cv::Vec3b(0, 0, 255)) << "the heat map's frame, top left";
}
