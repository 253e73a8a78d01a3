// The render tool's work: generations found by number, photos drawn through both hooks
// into PNGs read back with the real decoder, bad inputs and styles named and skipped,
// no half-written file left.
#include "generations/LineoGenerations.h"
#include "generations/LineoRenderOutput.h"

#include <Foundation/NSBundle.h>

#include <WembleTestPhotos.h>
#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>

namespace fs = std::filesystem;

namespace {

/// The drawing in grey.
cv::Mat greyOf(const cv::Mat& drawn) {
    cv::Mat grey;
    cv::cvtColor(drawn, grey, cv::COLOR_BGR2GRAY);
    return grey;
}

/// The spread of a drawing's grey: its lightest value less its darkest.
double greyRange(const cv::Mat& drawn) {
    double lo, hi;
    cv::minMaxLoc(greyOf(drawn), &lo, &hi);
    return hi - lo;
}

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
        EXPECT_GT(greyRange(drawn), 60) << path << ": a drawing with dark and light";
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
        EXPECT_GT(greyRange(drawn), 60) << number;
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

// A generation that draws on a canvas of its own (020: 640 × 640, 022: 480 × 480) or doubles its
// drawing (019's Smooth) is written whole at the size it drew: no black band where the canvas
// ends, no part cut off.
TEST_F(RenderLineo, ADrawingOfAnotherSizeIsWrittenWhole) {
    struct Case {
        const char* generation;
        const char* style;  // "" for the set's first
        int width, height;
    };
    for (const Case& c :
         {Case{"020", "", 640, 640}, Case{"022", "", 480, 480}, Case{"019", "Gen V1 Smooth", 640, 480}}) {
        SCOPED_TRACE(c.generation);
        auto o = options(c.generation);
        std::string error;
        const auto run = o.generation->make(o.size, o.set, error);
        ASSERT_TRUE(run) << error;
        o.onlyStyles = {*c.style ? std::string(c.style) : run->styleNames[0]};
        const auto report = renderLineoInputs(o, {(dir_ / "disc.png").string()});
        ASSERT_EQ(report.written, 1);
        const cv::Mat drawn = cv::imread(report.files[0]);
        EXPECT_EQ(drawn.cols, c.width);
        EXPECT_EQ(drawn.rows, c.height);
        // Every quarter of the drawing holds some of its light ground.
        const cv::Mat grey = greyOf(drawn);
        for (int q = 0; q < 4; ++q) {
            const cv::Rect quarter((q % 2) * grey.cols / 2, (q / 2) * grey.rows / 2, grey.cols / 2, grey.rows / 2);
            EXPECT_GT(cv::countNonZero(grey(quarter) > 150), 0) << "quarter " << q;
        }
    }
}

// The comic filters draw photos too: by number (every style a filter is shown in) or by name,
// one PNG each at the frame size; an unknown filter is found by neither.
TEST_F(RenderLineo, ComicFiltersDrawAPhotoByNumberOrName) {
    EXPECT_TRUE(comicFiltersNamed("99").empty());
    EXPECT_TRUE(comicFiltersNamed("comic").empty());
    EXPECT_EQ(comicFiltersNamed("18").size(), 5u);
    ASSERT_EQ(comicFiltersNamed("comic015S").size(), 1u);
    auto o = options("029");
    // 002 is shown with its two-tone drawing, not its false-colour label field.
    auto filters = comicFiltersNamed("1");
    for (const char* name : {"2", "comic015S"}) {
        const auto named = comicFiltersNamed(name);
        filters.insert(filters.end(), named.begin(), named.end());
    }
    const auto report = renderComicInputs(o, filters, {(dir_ / "disc.png").string(), (dir_ / "broken.jpg").string()});
    EXPECT_EQ(report.skipped, 1);  // the broken file
    ASSERT_EQ(report.written, 3);
    EXPECT_EQ(outFiles(), (std::vector<std::string>{"disc_comic001.png", "disc_comic002.png", "disc_comic015S.png"}));
    for (const auto& file : report.files) {
        const cv::Mat drawn = cv::imread(file);
        ASSERT_EQ(drawn.cols, 320);
        ASSERT_EQ(drawn.rows, 240);
        EXPECT_GT(greyRange(drawn), 100) << file;  // ink and paper
        cv::Mat hsv;
        cv::cvtColor(drawn, hsv, cv::COLOR_BGR2HSV);
        std::vector<cv::Mat> planes;
        cv::split(hsv, planes);
        EXPECT_LT(cv::countNonZero(planes[1] > 60), int(drawn.total() / 100)) << file;  // no false colours
    }
}

// 017's and 018's colour mode codes each area by the channel that leads there; they are drawn with
// the frame's own colours in those areas (no pure primaries or secondaries), ink and paper, and
// the two codes give two different drawings.
TEST_F(RenderLineo, ColourComicsPaintTheFramesOwnColours) {
    auto o = options("029");
    auto filters = comicFiltersNamed("comic017");
    const auto color = comicFiltersNamed("comic018color");
    filters.insert(filters.end(), color.begin(), color.end());
    ASSERT_EQ(filters.size(), 2u);
    const auto report = renderComicInputs(o, filters, {(dir_ / "disc.png").string()});
    ASSERT_EQ(report.written, 2);
    std::vector<cv::Mat> drawings;
    for (const auto& file : report.files) {
        const cv::Mat drawn = cv::imread(file);
        ASSERT_EQ(drawn.size(), cv::Size(320, 240)) << file;
        int painted = 0, primaries = 0;
        for (int y = 0; y < drawn.rows; ++y)
            for (int x = 0; x < drawn.cols; ++x) {
                const cv::Vec3b c = drawn.at<cv::Vec3b>(y, x);
                const int lo = std::min({c[0], c[1], c[2]}), hi = std::max({c[0], c[1], c[2]});
                if (hi - lo > 200) ++primaries;
                if (lo > 20 && hi < 235) ++painted;
            }
        EXPECT_EQ(primaries, 0) << file;
        EXPECT_GT(painted, int(drawn.total() / 10)) << file;  // more than ink and paper
        drawings.push_back(drawn);
    }
    EXPECT_GT(cv::norm(drawings[0], drawings[1], cv::NORM_L1), 0.0);
}

// On a muted photo (an aerial town; a street of dark brick) each coded area takes the colour the
// photo has there, not one mean per code over the whole frame (a grey), and 018's dark areas a deep
// shade of it: where the photo has colour, the drawing keeps at least half of its chroma (before:
// 0.30-0.41 on the town, 0.19 in 018's brick).
TEST_F(RenderLineo, ColourComicsKeepTheColoursOfAMutedPhoto) {
    WEMBLE_REQUIRE_PHOTOS("aero3.jpg", "leuvenB.jpg");
    auto o = options("029");
    o.size = CGSizeMake(469, 375);
    auto chroma = [](const cv::Mat& bgr) {
        cv::Mat lo, hi, c;
        cv::Mat planes[3];
        cv::split(bgr, planes);
        lo = cv::min(cv::min(planes[0], planes[1]), planes[2]);
        hi = cv::max(cv::max(planes[0], planes[1]), planes[2]);
        cv::subtract(hi, lo, c, cv::noArray(), CV_32F);
        return cv::Mat(c / 255);
    };
    struct Case {
        const char* photo;
        const char* filter;
    };
    for (const Case& c :
         {Case{"aero3.jpg", "comic017"}, Case{"aero3.jpg", "comic018color"}, Case{"leuvenB.jpg", "comic018color"}}) {
        SCOPED_TRACE(std::string(c.photo) + " " + c.filter);
        const std::string path = wembletest::photoPath(c.photo);
        const auto report = renderComicInputs(o, comicFiltersNamed(c.filter), {path});
        ASSERT_EQ(report.written, 1);
        const cv::Mat drawn = cv::imread(report.files[0]);
        const cv::Mat frame = lineoFrameFromBGR(cv::imread(path), 469, 375);
        ASSERT_EQ(drawn.size(), frame.size());
        const cv::Mat framed = chroma(frame), coloured = framed > 0.08f;
        ASSERT_GT(cv::countNonZero(coloured), int(frame.total() / 20));
        EXPECT_GT(cv::mean(chroma(drawn), coloured)[0], 0.5 * cv::mean(framed, coloured)[0]);
        fs::remove(report.files[0]);
    }
}

// 010's edge measure is shown as the ink lines it draws on paper: the plain ground and the disc's
// plain middle stay paper (the measure itself is mid-grey there), the disc's rim is inked.
TEST_F(RenderLineo, TheEdgeMeasureComicIsDrawnAsInkOnPaper) {
    auto o = options("029");
    const auto report = renderComicInputs(o, comicFiltersNamed("comic010"), {(dir_ / "disc.png").string()});
    ASSERT_EQ(report.written, 1);
    const cv::Mat grey = greyOf(cv::imread(report.files[0]));
    ASSERT_EQ(grey.size(), cv::Size(320, 240));
    for (const cv::Rect plain : {cv::Rect(270, 10, 45, 220), cv::Rect(150, 110, 20, 20)})
        EXPECT_GT(cv::countNonZero(grey(plain) > 230), plain.area() * 95 / 100) << plain;
    // The disc (centre 160, 120, radius 64): the darkest pixel within 4 of each point of its rim.
    int rim = 0, inked = 0;
    for (int a = 0; a < 360; a += 5, ++rim) {
        const double r = a * M_PI / 180;
        const cv::Point p(int(std::lround(160 + 64 * std::cos(r))), int(std::lround(120 + 64 * std::sin(r))));
        double lo = 255;
        cv::minMaxLoc(grey(cv::Rect(p - cv::Point(4, 4), cv::Size(9, 9))), &lo);
        inked += lo < 100;
    }
    EXPECT_GT(inked, rim * 8 / 10);
}

// On a busy ground (soft bumps that turn the measure everywhere but draw no line) 010's hatching
// lies in a half tone under the lines: the ground is hatched but nowhere in full ink, while the
// disc's rim is. Drawn in full ink alone, the hatching was as dark as the rim and hid it.
TEST_F(RenderLineo, TheEdgeMeasuresHatchingLiesUnderTheLines) {
    cv::Mat photo(300, 400, CV_8UC3);
    for (int y = 0; y < photo.rows; ++y)
        for (int x = 0; x < photo.cols; ++x) {
            const double v = 190 + 30 * std::sin(x / 5.0) * std::sin(y / 5.0);
            photo.at<cv::Vec3b>(y, x) = cv::Vec3b::all(cv::saturate_cast<uint8_t>(v));
        }
    cv::circle(photo, {200, 150}, 80, cv::Scalar(40, 60, 120), -1);
    ASSERT_TRUE(cv::imwrite((dir_ / "bumps.png").string(), photo));
    auto o = options("029");
    const auto report = renderComicInputs(o, comicFiltersNamed("comic010"), {(dir_ / "bumps.png").string()});
    ASSERT_EQ(report.written, 1);
    const cv::Mat grey = greyOf(cv::imread(report.files[0]));
    ASSERT_EQ(grey.size(), cv::Size(320, 240));
    // The ground beside the disc (the frame is 0.8 of the photo: the disc's centre at 160, 120,
    // radius 64).
    const cv::Mat ground = grey(cv::Rect(4, 4, 70, 232));
    EXPECT_GT(cv::countNonZero(ground < 230), int(ground.total() / 10));   // hatched
    EXPECT_LT(cv::countNonZero(ground < 110), int(ground.total() / 100));  // in a half tone
    int rim = 0, inked = 0;
    for (int a = 0; a < 360; a += 5, ++rim) {
        const double r = a * M_PI / 180;
        const cv::Point p(int(std::lround(160 + 64 * std::cos(r))), int(std::lround(120 + 64 * std::sin(r))));
        double lo = 255;
        cv::minMaxLoc(grey(cv::Rect(p - cv::Point(4, 4), cv::Size(9, 9))), &lo);
        inked += lo < 60;
    }
    EXPECT_GT(inked, rim * 8 / 10);
}

// Each generation draws a real photograph through both hooks: a drawing of the frame's size with
// dark lines and a light ground. The owner's palette gives the spot styles of 027 and 028 their
// colour on a colourful photo (two-tone: the palette's first colour and its second).
TEST_F(RenderLineo, EachGenerationDrawsARealPhotoThroughBothHooks) {
    WEMBLE_REQUIRE_PHOTOS("rubberwhale1.png");
    const std::string path = wembletest::photoPath("rubberwhale1.png");
    for (const char* number : {"027", "028", "029"}) {
        SCOPED_TRACE(number);
        auto o = options(number);
        ASSERT_TRUE(o.generation);
        o.size = CGSizeMake(469, 375);
        std::string error;
        auto probe = o.generation->make(o.size, o.set, error);
        ASSERT_TRUE(probe) << error;
        o.onlyStyles = {probe->styleNames.front()};
        if (std::string(number) != "029") o.onlyStyles.push_back(std::string(number) == "027" ? "Spot One" : "Spot1");
        const auto report = renderLineoInputs(o, {path});
        ASSERT_EQ(report.skipped, 0);
        ASSERT_EQ(report.written, int(o.onlyStyles.size()));
        const cv::Mat photo = cv::imread(path);
        for (size_t i = 0; i < report.files.size(); ++i) {
            const cv::Mat drawn = cv::imread(report.files[i]);
            ASSERT_EQ(drawn.cols, 469);
            ASSERT_EQ(drawn.rows, 375);
            const cv::Mat grey = greyOf(drawn);
            cv::Mat hsv;
            const double dark = cv::countNonZero(grey < 60) / double(grey.total()),
                         light = cv::countNonZero(grey > 200) / double(grey.total());
            EXPECT_GT(dark, 0.005) << report.files[i];
            if (i == 0) {
                EXPECT_GT(light, 0.05) << report.files[i];
            }
            if (i == 1) {  // the spot style: coloured by the palette the owner computed
                cv::cvtColor(drawn, hsv, cv::COLOR_BGR2HSV);
                std::vector<cv::Mat> planes;
                cv::split(hsv, planes);
                EXPECT_GT(cv::countNonZero(planes[1] > 100) / double(grey.total()), 0.05) << report.files[i];
            }
        }
        fs::remove_all(dir_ / "out");
        fs::create_directories(dir_ / "out");
    }
}

// A pale, low-contrast photo (a town seen from the air) through LUX: generation 030 draws the
// town's line as 029 does, at least half of 029's dark line (before: a twentieth of it, a pastel
// mottle).
TEST_F(RenderLineo, Generation030sLuxKeepsItsLineOnAPaleAerialPhoto) {
    WEMBLE_REQUIRE_PHOTOS("aero3.jpg");
    std::map<std::string, double> line;
    for (const char* number : {"029", "030"}) {
        auto o = options(number);
        o.size = CGSizeMake(566, 375);
        o.onlyStyles = {"LUX"};
        const auto report = renderLineoInputs(o, {wembletest::photoPath("aero3.jpg")});
        ASSERT_EQ(report.written, 1) << number;
        const cv::Mat grey = greyOf(cv::imread(report.files[0]));
        line[number] = cv::countNonZero(grey < 80) / double(grey.total());
        fs::remove(report.files[0]);
    }
    EXPECT_GT(line["029"], 0.02);
    EXPECT_GT(line["030"], 0.5 * line["029"]);
}

// A clip through 028 becomes one movie per style, written by the app's movie writer and read
// back with FFmpeg: every frame drawn, at the frame size.
TEST_F(RenderLineo, AClipBecomesAMovie) {
    WEMBLE_REQUIRE_PHOTOS("tree.avi");
    auto o = options("028");
    o.size = CGSizeMake(320, 240);
    o.maxFrames = 6;
    o.movie = true;
    o.onlyStyles = {"BW"};
    const auto report = renderLineoInputs(o, {wembletest::photoPath("tree.avi")});
    ASSERT_EQ(report.skipped, 0);
    ASSERT_EQ(report.files.size(), 1u);
    EXPECT_EQ(outFiles(), std::vector<std::string>{"tree_028_BW.mov"});
    cv::VideoCapture movie(report.files[0]);
    ASSERT_TRUE(movie.isOpened());
    int frames = 0;
    cv::Mat f;
    while (movie.read(f)) {
        ++frames;
        EXPECT_EQ(f.cols, 320);
        EXPECT_EQ(f.rows, 240);
    }
    EXPECT_EQ(frames, 6);
}
