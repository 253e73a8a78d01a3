// The text system's set-up runs on a worker while windows already measure text.
#include "../../src/kit/KitText.h"

#include <UIKit/UIFont.h>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// Measures the same strings on three threads while the set-up started by warmUpText may still be
// running, then again once waitForTextWarmUp has returned, and requires identical sizes. The cases
// are built once and only read afterwards, and each thread fills a vector of its own, so the test
// needs no lock around its data.
struct Case {
    UIFontRef font;
    const char* text;
    CGFloat width;  // 0: one line
};

std::vector<CGSize> measureAll(const std::vector<Case>& cases) {
    std::vector<CGSize> out;
    for (auto& c : cases) {
        NSTextAttributes a;
        a.font = c.font;
        out.push_back(kit::measureText(NSAttributedString(c.text, a), c.width, {}));
        // The font's metrics go in as a second entry, line height as width and ascender as height.
        out.push_back({c.font->lineHeight(), c.font->ascender()});
    }
    return out;
}

void expectSame(const std::vector<CGSize>& got, const std::vector<CGSize>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        // Each case has two entries, so i / 2 names it: entries 4 and 5 are the text and the font
        // metrics of case 2.
        EXPECT_EQ(got[i].width, want[i].width) << "case " << i / 2;
        EXPECT_EQ(got[i].height, want[i].height) << "case " << i / 2;
    }
}

TEST(TextWarmUpTest, TextMeasuredWhileTheSetUpRunsMeasuresAsAfterIt) {
    const std::vector<Case> cases = {
        {UIFont::systemFontOfSize(17, UIFontWeightRegular), "Share", 0},
        {UIFont::systemFontOfSize(17, UIFontWeightSemibold), "Save to Photos", 0},
        {UIFont::systemFontOfSize(13, UIFontWeightMedium), "A longer line that wraps onto a few lines here", 120},
        {UIFont::fontWithName("Helvetica-Bold", 22), "Options", 0},
        {UIFont::fontWithName("Menlo-Regular", 11), "4032 × 3024", 0},
        {UIFont::systemFontOfSize(15, UIFontWeightRegular), "Émoji 😀 and ünïcode", 0},
    };
    kit::warmUpText();
    // The main thread and two more measure at once while the set-up runs.
    std::vector<CGSize> fromWorkers[2];
    std::thread a([&] { fromWorkers[0] = measureAll(cases); });
    std::thread b([&] { fromWorkers[1] = measureAll(cases); });
    const auto during = measureAll(cases);
    a.join();
    b.join();
    kit::waitForTextWarmUp();
    kit::warmUpText();  // a second call starts nothing and returns
    kit::waitForTextWarmUp();

    const auto after = measureAll(cases);
    // Without this, the comparisons would also pass if every measurement came out as zero.
    for (auto& s : after) EXPECT_GT(s.width, 0);
    expectSame(during, after);
    expectSame(fromWorkers[0], after);
    expectSame(fromWorkers[1], after);
}

}  // namespace
