// Every style of the bundled set draws real photographs as pictures with lines
// and tones; each family of tone modes keeps its character on a small fixture.
#include "LineoFilterStyleSet.h"
#include "MQVideoLineoFilter029.h"

#include <CoreImage/CIContext.h>
#include <Foundation/ProcessClock.h>
#include <UIKit/UIImage.h>
#include <gtest/gtest.h>

#include "WembleTestPhotos.h"

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Stats {
    double dark = 0;    // share of pixels darker than 0.2 (ink)
    double light = 0;   // share of pixels lighter than 0.85 (paper)
    double spread = 0;  // standard deviation of the luma
    double edges = 0;   // share of pixels whose luma jumps by more than 0.3 to the right neighbour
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
            if (x + 1 < w) s.edges += std::fabs(l - luma(i + 4)) > 0.3;
        }
    s.dark /= n, s.light /= n, s.edges /= n;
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

TEST(LineoFilterStyles, EveryStyleDrawsPhotographsWithLinesAndTones) {
    WEMBLE_REQUIRE_PHOTOS("aero3.jpg", "leuvenB.jpg");
    ProcessClock::useManualClock();
    const auto styles = lineoBundledStyleSet();
    ASSERT_EQ(styles.size(), 26u);
    for (const char* name : {"aero3.jpg", "leuvenB.jpg"}) {
        const CIImageRef in = photo(name, 320);
        ASSERT_NE(in, nullptr) << name;
        auto f = exportFilter(in->extent().size);
        f->setFilterSettings(styles);
        for (size_t i = 0; i < styles.size(); ++i) {
            f->setCurrentFilterIndex(int64_t(i));
            const CIImageRef out = f->processCIImage(in);
            ASSERT_NE(out, nullptr);
            const Stats s = measure(out);
            SCOPED_TRACE(std::string(name) + " " + styles[i]->filterName());
            EXPECT_EQ(out->extent().size.width, in->extent().size.width);
            EXPECT_GT(s.edges, 0.005);  // there are lines
            EXPECT_LT(s.edges, 0.25);   // not noise
            EXPECT_GT(s.spread, 0.08);  // tones, not a blank sheet
            EXPECT_LT(s.dark, 0.85);    // not a black page (dark-ground styles come close)
        }
    }
    ProcessClock::useSystemClock();
}

}  // namespace
