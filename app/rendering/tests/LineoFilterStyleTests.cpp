// Every style of the bundled set draws real photographs as pictures with lines
// and tones; each family of tone modes keeps its character on a small fixture.
#include "LineoFilterStyleSet.h"
#include "MQVideoLineoFilter029.h"

#include <CoreImage/CIContext.h>
#include <Foundation/ProcessClock.h>
#include <UIKit/UIImage.h>
#include <gtest/gtest.h>

#include "WembleTestPhotos.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

struct Stats {
    double dark = 0;    // share of pixels darker than 0.2 (ink)
    double light = 0;   // share of pixels lighter than 0.85 (paper)
    double spread = 0;  // standard deviation of the luma
    double edges = 0;   // share of pixels whose luma jumps by more than 0.3 to the right neighbour
    double white = 0;   // share of near-white pixels (luma above 0.94)
    double black = 0;   // share of near-black pixels (luma below 0.06)
};

Stats measure(const CIImageRef& image) {
    const CGRect e = image->extent();
    const int w = int(e.size.width), h = int(e.size.height);
    std::vector<uint8_t> px(size_t(w) * size_t(h) * 4);
    CIContext::context()->render(image, px.data(), w * 4, e, kCIFormatRGBA8);
    Stats s;
    double sum = 0, sum2 = 0;
    const double n = double(w) * h;
    auto luma = [&](size_t i) { return (0.299 * px[i] + 0.587 * px[i + 1] + 0.114 * px[i + 2]) / 255.0; };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const size_t i = (size_t(y) * size_t(w) + size_t(x)) * 4;
            const double l = luma(i);
            sum += l, sum2 += l * l;
            s.dark += l < 0.2;
            s.light += l > 0.85;
            s.white += l > 0.94;
            s.black += l < 0.06;
            if (x + 1 < w) s.edges += std::fabs(l - luma(i + 4)) > 0.3;
        }
    s.dark /= n, s.light /= n, s.edges /= n, s.white /= n, s.black /= n;
    s.spread = std::sqrt(std::max(0.0, sum2 / n - (sum / n) * (sum / n)));
    return s;
}

CIImageRef photo(const std::string& name, double width) {
    auto ui = UIImage::imageWithContentsOfFile(wembletest::photoPath(name));
    if (!ui) return nullptr;
    CIImageRef image = CIImage::imageWithUIImage(ui);
    const CGRect e = image->extent();
    const double s = width / e.size.width;
    const double W = std::trunc(e.size.width * s), H = std::trunc(e.size.height * s);
    return image->imageByApplyingTransform(CGAffineTransformMakeScale(W / e.size.width, H / e.size.height))
        ->imageByCroppingToRect(CGRectMake(0, 0, W, H));
}

std::shared_ptr<MQVideoLineoFilter029> exportFilter(CGSize size) {
    auto f = MQVideoLineoFilter029::makeForSize(size);
    f->setIgnoreTransitions(true);
    return f;
}

// Each style draws the picture through one export filter; `check` sees the style and the drawing's figures.
template <class Check>
void drawWithEveryStyle(const CIImageRef& in, const std::vector<MQLineoSettingsV3Ref>& styles, Check check) {
    auto f = exportFilter(in->extent().size);
    f->setFilterSettings(styles);
    for (size_t i = 0; i < styles.size(); ++i) {
        SCOPED_TRACE(styles[i]->filterName());
        f->setCurrentFilterIndex(int64_t(i));
        const CIImageRef out = f->processCIImage(in);
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(out->extent().size.width, in->extent().size.width);
        check(*styles[i], measure(out));
    }
}

TEST(LineoFilterStyles, EveryStyleDrawsPhotographsWithLinesAndTones) {
    WEMBLE_REQUIRE_PHOTOS("aero3.jpg", "leuvenB.jpg");
    ProcessClock::useManualClock();
    const auto styles = lineoBundledStyleSet();
    ASSERT_EQ(styles.size(), 26u);
    for (const char* name : {"aero3.jpg", "leuvenB.jpg"}) {
        const CIImageRef in = photo(name, 320);
        ASSERT_NE(in, nullptr) << name;
        SCOPED_TRACE(name);
        drawWithEveryStyle(in, styles, [](const MQLineoSettingsV3&, const Stats& s) {
            EXPECT_GT(s.edges, 0.005);  // there are lines
            EXPECT_LT(s.edges, 0.25);   // not noise
            EXPECT_GT(s.spread, 0.08);  // tones, not a blank sheet
            EXPECT_LT(s.dark, 0.85);    // not a black page (dark-ground styles come close)
        });
    }
    ProcessClock::useSystemClock();
}

// Every style keeps the subject of every tuning photograph: the drawing is neither
// mostly paper nor mostly ink, and still has tones (a smooth photograph may have few lines).
TEST(LineoFilterStyles, EveryStyleKeepsTheSubjectOfEveryTuningPhoto) {
    ProcessClock::useManualClock();
    const auto styles = lineoBundledStyleSet();
    WEMBLE_REQUIRE_PHOTOS();
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(wembletest::photosDir())) {
        const std::string ext = entry.path().extension().string();
        if (ext == ".jpg" || ext == ".png") names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    ASSERT_GE(names.size(), 8u);
    for (const auto& name : names) {
        const CIImageRef in = photo(name, 320);
        ASSERT_NE(in, nullptr) << name;
        SCOPED_TRACE(name);
        drawWithEveryStyle(in, styles, [](const MQLineoSettingsV3&, const Stats& s) {
            EXPECT_LT(s.white, 0.8);  // not mostly paper
            EXPECT_LT(s.black, 0.6);  // not mostly ink
            EXPECT_GT(s.spread, 0.06);
        });
    }
    ProcessClock::useSystemClock();
}

// Every style set the manager can build loads from the bundle and draws a photograph.
TEST(LineoFilterStyles, EverySetBuildsAndEachOfItsStylesDraws) {
    ProcessClock::useManualClock();
    const CIImageRef in = photo("leuvenB.jpg", 240);
    ASSERT_NE(in, nullptr);
    const size_t sizes[] = {0, 8, 8, 21, 29, 31, 35, 19, 26, 31};
    for (int n : MQLineoStyleSets::setNumbers()) {
        SCOPED_TRACE("set " + std::to_string(n));
        const auto styles = lineoBundledStyleSet(n);
        ASSERT_EQ(styles.size(), sizes[n]);
        drawWithEveryStyle(in, styles, [](const MQLineoSettingsV3& style, const Stats& s) {
            EXPECT_FALSE(style.filterName().empty());
            EXPECT_GT(style.filterVersion(), 2.5);  // read from a plist, not left at the defaults
            EXPECT_GT(s.edges, 0.002);
            EXPECT_LT(s.black, 0.6);
        });
    }
    ProcessClock::useSystemClock();
}

}  // namespace
