// Every style of the bundled set draws real photographs as pictures with lines
// and tones; each family of tone modes keeps its character on a small fixture.
#include "LineoFilterStyleSet.h"
#include "LineoTestFrames.h"
#include "MQLineoTexturePlacement.h"
#include "MQVideoLineoFilter029.h"

#include <CoreImage/CIContext.h>
#include <Foundation/ProcessClock.h>
#include <UIKit/UIImage.h>
#include <gtest/gtest.h>

#include "WembleTestPhotos.h"

#include <algorithm>
#include <array>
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

// Every style keeps the subject of every tuning photograph: the drawing is neither blank
// paper nor mostly ink, and still has tones (a smooth photograph may have few lines).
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
            // Not blank: a pen drawing of a bright photograph is mostly paper, with its lines.
            EXPECT_LT(s.white, 0.99);
            EXPECT_LT(s.black, 0.6);  // not mostly ink
            EXPECT_GT(s.spread, 0.06);
        });
    }
    ProcessClock::useSystemClock();
}

// Every style set the manager can build loads from the bundle and draws a photograph.
TEST(LineoFilterStyles, EverySetBuildsAndEachOfItsStylesDraws) {
    WEMBLE_REQUIRE_PHOTOS("leuvenB.jpg");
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

// The comic modes compare the sum of the three channels (0 to 3) with their thresholds: a
// mid-tone colour stays coloured between black shadows and white highlights in every comic style.
TEST(LineoFilterStyles, ComicStylesKeepMidTonesColouredBetweenBlackAndWhite) {
    ProcessClock::useManualClock();
    auto band = [](double x, const CIColor& c) {
        return CIImage::imageWithColor(c)->imageByCroppingToRect(CGRectMake(x, 0, 160, 160));
    };
    const CIImageRef in = band(0, CIColor(0.04, 0.04, 0.05, 1))
                              ->imageByCompositingOverImage(band(160, CIColor(0.85, 0.45, 0.15, 1)))
                              ->imageByCompositingOverImage(band(320, CIColor(0.99, 0.99, 0.98, 1)));
    int comics = 0;
    for (const auto& style : lineoBundledStyleSet()) {
        const int32_t mode = style->blobThresholdMode();
        if (mode < kMQLineoBlobThresholdModeComics01 || mode > kMQLineoBlobThresholdModeComics20) continue;
        ++comics;
        SCOPED_TRACE(style->filterName());
        auto f = exportFilter(in->extent().size);
        style->setCompositionUseFrame(false);  // the bands' middles, not a frame
        f->setFilterSettings({style});
        const CIImageRef out = f->processCIImage(in);
        ASSERT_NE(out, nullptr);
        std::vector<uint8_t> px(480 * 160 * 4);
        CIContext::context()->render(out, px.data(), 480 * 4, in->extent(), kCIFormatRGBA8);
        auto at = [&](int x) { return &px[(size_t(80) * 480 + size_t(x)) * 4]; };
        const uint8_t* dark = at(80);
        const uint8_t* mid = at(240);
        const uint8_t* light = at(400);
        EXPECT_LT(std::max({dark[0], dark[1], dark[2]}), 40);
        EXPECT_GT(std::min({light[0], light[1], light[2]}), 200);
        EXPECT_LT(std::min({mid[0], mid[1], mid[2]}), 200);                                      // not white
        EXPECT_GT(std::max({mid[0], mid[1], mid[2]}) - std::min({mid[0], mid[1], mid[2]}), 40);  // coloured
    }
    EXPECT_EQ(comics, 5);  // POOL and the four Mercury styles
    ProcessClock::useSystemClock();
}

// A still scene is drawn still: every texture a style shows holds its placement, so the same
// frame drawn again and again gives the same drawing (a line texture re-placed every few
// frames moves the strokes themselves, which reads as flicker).
TEST(LineoFilterStyles, EveryStyleDrawsAStillSceneStill) {
    WEMBLE_REQUIRE_PHOTOS("leuvenB.jpg");
    ProcessClock::useManualClock();
    const CIImageRef in = photo("leuvenB.jpg", 240);
    ASSERT_NE(in, nullptr);
    const CGRect e = in->extent();
    for (const auto& style : lineoBundledStyleSet()) {
        SCOPED_TRACE(style->filterName());
        for (auto* placement :
             {&MQLineoTexturePlacement::lines(), &MQLineoTexturePlacement::blobs(), &MQLineoTexturePlacement::paper()})
            placement->reset(1);
        auto f = exportFilter(e.size);
        f->setFilterSettings({style});
        std::vector<uint8_t> first, px(size_t(e.size.width * e.size.height * 4));
        for (int frame = 0; frame < 9; ++frame) {
            const CIImageRef out = f->processCIImage(in);
            ASSERT_NE(out, nullptr);
            CIContext::context()->render(out, px.data(), ptrdiff_t(e.size.width * 4), e, kCIFormatRGBA8);
            if (frame == 0)
                first = px;
            else
                ASSERT_TRUE(px == first) << "frame " << frame << " differs from the first";
        }
    }
    ProcessClock::useSystemClock();
}

struct Drawing {
    MQLineoSettingsV3Ref style;
    std::vector<uint8_t> rgba;  // 8 bits a channel, row after row
};

// The picture drawn by the style through an export filter of its own, at the picture's extent;
// no pixels when the style drew nothing.
Drawing drawnBy(const MQLineoSettingsV3Ref& style, const CIImageRef& in) {
    const CGRect e = in->extent();
    auto f = exportFilter(e.size);
    f->setFilterSettings({style});
    const CIImageRef drawing = f->processCIImage(in);
    if (!drawing) return {style, {}};
    Drawing d{style, std::vector<uint8_t>(size_t(e.size.width * e.size.height * 4))};
    CIContext::context()->render(drawing, d.rgba.data(), ptrdiff_t(e.size.width * 4), e, kCIFormatRGBA8);
    return d;
}

// The named styles of the set, each drawing the picture; a style that drew nothing is left out.
std::vector<Drawing> drawingsOf(const CIImageRef& in, const std::vector<std::string>& names) {
    std::vector<Drawing> out;
    if (!in) return out;
    for (const auto& style : lineoBundledStyleSet()) {
        if (std::find(names.begin(), names.end(), style->filterName()) == names.end()) continue;
        Drawing d = drawnBy(style, in);
        if (!d.rgba.empty()) out.push_back(std::move(d));
    }
    return out;
}

// The named styles of the set, each drawing the photo (320 wide).
std::vector<Drawing> drawingsOf(const char* photoName, const std::vector<std::string>& names) {
    return drawingsOf(photo(photoName, 320), names);
}

// Where a drawing lays its ink: a pixel nearer the style's ink (colorBlobsA) than its ground
// (colorBlobsGround). Dark lines count as ink.
std::vector<uint8_t> inkOf(const Drawing& d) {
    auto rgb = [](const UIColorRef& c) {
        CGFloat r = 0, g = 0, b = 0, a = 1;
        if (c) c->getRed(&r, &g, &b, &a);
        return std::array<double, 3>{r * 255, g * 255, b * 255};
    };
    const auto ink = rgb(d.style->colorBlobsA()), ground = rgb(d.style->colorBlobsGround());
    auto d2 = [](const uint8_t* p, const std::array<double, 3>& c) {
        return (p[0] - c[0]) * (p[0] - c[0]) + (p[1] - c[1]) * (p[1] - c[1]) + (p[2] - c[2]) * (p[2] - c[2]);
    };
    std::vector<uint8_t> out(d.rgba.size() / 4);
    for (size_t i = 0; i < out.size(); ++i) out[i] = d2(&d.rgba[i * 4], ink) < d2(&d.rgba[i * 4], ground);
    return out;
}

std::vector<double> lumaOf(const Drawing& d) {
    std::vector<double> luma(d.rgba.size() / 4);
    for (size_t i = 0; i < luma.size(); ++i)
        luma[i] = 0.299 * d.rgba[i * 4] + 0.587 * d.rgba[i * 4 + 1] + 0.114 * d.rgba[i * 4 + 2];
    return luma;
}

// The posters each follow a recipe of their own: over busy photos (fur, a crowd, a city, a
// brick street, foliage, graffiti) no two of them draw the same pictures in other colours. Two
// drawings that differ only in their colours have lumas in a straight-line relation (a
// correlation of ±1). On a single photo whose tones fall on either side of every poster's
// threshold (a dim street under a pale sky) the two-tone posters may come close; on the fur,
// where their tone recipes show most, each pair stays apart. Over all six, the two-tone
// posters' soft step (their tones fade into the ground as the photo's do) brings METRO, MAX and
// TIPI a little closer: 0.90 to 0.92 (0.88 to 0.89 with a hard step).
TEST(LineoFilterStyles, PosterStylesDifferFromEachOtherOnBusyPhotos) {
    const char* photos[] = {"chicky_512.png", "leuvenB.jpg", "basketball1.png", "aero3.jpg", "graf1.png", "aloeL.jpg"};
    WEMBLE_REQUIRE_PHOTOS("chicky_512.png", "leuvenB.jpg", "basketball1.png", "aero3.jpg", "graf1.png", "aloeL.jpg");
    ProcessClock::useManualClock();
    const std::vector<std::string> posters = {"METRO", "MAX", "SOPHIE", "LARS", "TIPI"};
    std::vector<std::vector<double>> sum(posters.size(), std::vector<double>(posters.size(), 0.0));
    std::vector<std::string> names;  // in the order the set lists them, as drawingsOf returns them
    for (const char* name : photos) {
        SCOPED_TRACE(name);
        const auto drawings = drawingsOf(name, posters);
        ASSERT_EQ(drawings.size(), posters.size());
        names.clear();
        for (const auto& d : drawings) names.push_back(d.style->filterName());
        for (size_t a = 0; a < drawings.size(); ++a)
            for (size_t b = a + 1; b < drawings.size(); ++b) {
                const auto x = lumaOf(drawings[a]), y = lumaOf(drawings[b]);
                const double n = double(x.size());
                double sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
                for (size_t i = 0; i < x.size(); ++i)
                    sx += x[i], sy += y[i], sxx += x[i] * x[i], syy += y[i] * y[i], sxy += x[i] * y[i];
                const double r = std::fabs((sxy - sx * sy / n) / std::sqrt((sxx - sx * sx / n) * (syy - sy * sy / n)));
                sum[a][b] += r;
                if (std::string(name) == "chicky_512.png") {
                    EXPECT_LT(r, 0.9) << drawings[a].style->filterName() << " and " << drawings[b].style->filterName();
                }
            }
    }
    for (size_t a = 0; a < posters.size(); ++a)
        for (size_t b = a + 1; b < posters.size(); ++b)
            EXPECT_LT(sum[a][b] / double(std::size(photos)), 0.93) << names[a] << " and " << names[b];
    ProcessClock::useSystemClock();
}

// The two-tone posters keep a photo's darks (luma below 0.25: a dark dog, a cobbled street
// under cloud, a navy fabric) in their ink: little of them is drawn as the ground. The tones
// read a pixel's largest channel, so the fabric's navy stripes are lighter there than in luma.
TEST(LineoFilterStyles, TwoTonePostersKeepAPhotosDarksInk) {
    WEMBLE_REQUIRE_PHOTOS("chicky_512.png", "rubberwhale1.png", "leuvenB.jpg");
    ProcessClock::useManualClock();
    const std::vector<std::string> posters = {"METRO", "MAX", "TIPI"};
    // The earlier values, METRO and MAX: 0.27 and 0.22 on the dog, 0.047 and 0.029 on the street,
    // 0.23 and 0.49 on the fabric.
    const std::pair<const char*, double> photos[] = {
        {"chicky_512.png", 0.2}, {"leuvenB.jpg", 0.08}, {"rubberwhale1.png", 0.45}};
    for (const auto& [name, most] : photos) {
        SCOPED_TRACE(name);
        const CIImageRef in = photo(name, 320);
        ASSERT_NE(in, nullptr);
        const CGRect e = in->extent();
        std::vector<uint8_t> px(size_t(e.size.width * e.size.height * 4));
        CIContext::context()->render(in, px.data(), ptrdiff_t(e.size.width * 4), e, kCIFormatRGBA8);
        const auto drawings = drawingsOf(name, posters);
        ASSERT_EQ(drawings.size(), posters.size());
        for (const auto& d : drawings) {
            const auto ink = inkOf(d);
            double dark = 0, ground = 0;
            for (size_t i = 0; i < ink.size(); ++i)
                if (0.299 * px[i * 4] + 0.587 * px[i * 4 + 1] + 0.114 * px[i * 4 + 2] < 0.25 * 255) {
                    dark += 1;
                    ground += ink[i] ? 0 : 1;
                }
            ASSERT_GT(dark, 0);
            EXPECT_LT(ground / dark, most) << d.style->filterName();
        }
    }
    ProcessClock::useSystemClock();
}

// The two-tone posters draw the cobbled street of a dim photo as one tone: its cobbles and
// their gaps straddle the posters' thresholds, and split by them the street broke into pale
// cloud-shaped islands on the ink. Measured as the spread of the ink's share over 8 x 8 cells
// of the street.
TEST(LineoFilterStyles, TwoTonePostersDrawACobbledStreetAsOneTone) {
    WEMBLE_REQUIRE_PHOTOS("leuvenB.jpg");
    ProcessClock::useManualClock();
    const auto drawings = drawingsOf("leuvenB.jpg", {"METRO", "TIPI"});
    ASSERT_EQ(drawings.size(), 2u);
    for (const auto& d : drawings) {
        const CGRect e = photo("leuvenB.jpg", 320)->extent();
        const int w = int(e.size.width), h = int(e.size.height);
        const auto ink = inkOf(d);
        std::vector<double> cells;
        for (int y0 = int(0.8 * h); y0 + 8 <= h; y0 += 8)
            for (int x0 = int(0.34 * w); x0 + 8 <= int(0.77 * w); x0 += 8) {
                double n = 0;
                for (int y = y0; y < y0 + 8; ++y)
                    for (int x = x0; x < x0 + 8; ++x) n += ink[size_t(y) * size_t(w) + size_t(x)];
                cells.push_back(n / 64);
            }
        ASSERT_FALSE(cells.empty());
        double mean = 0, var = 0;
        for (double c : cells) mean += c / double(cells.size());
        for (double c : cells) var += (c - mean) * (c - mean) / double(cells.size());
        EXPECT_GT(mean, 0.8) << d.style->filterName();
        EXPECT_LT(std::sqrt(var), 0.15) << d.style->filterName();
    }
    ProcessClock::useSystemClock();
}

/// The share of the rectangle x0 ≤ x < x1, y0 ≤ y < y1 of a drawing `w` pixels wide that lies in
/// solid ink: pixels covered by a 4 × 4 square wholly inked (an opening by it), which leaves out
/// lines and small marks but keeps filled areas.
double solidShareIn(const std::vector<uint8_t>& ink, int w, int x0, int x1, int y0, int y1) {
    const int h = int(ink.size()) / w;
    auto inked = [&](int x, int y) {
        return x >= 0 && y >= 0 && x < w && y < h && ink[size_t(y) * size_t(w) + size_t(x)];
    };
    constexpr int k = 4;
    double solid = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            bool covered = false;
            for (int sy = y - k + 1; sy <= y && !covered; ++sy)
                for (int sx = x - k + 1; sx <= x && !covered; ++sx) {
                    bool full = true;
                    for (int yy = sy; yy < sy + k && full; ++yy)
                        for (int xx = sx; xx < sx + k && full; ++xx) full = inked(xx, yy);
                    covered = full;
                }
            solid += covered;
        }
    return solid / double((x1 - x0) * (y1 - y0));
}

/// The picture's pixels, 8 bits a channel, row after row.
std::vector<uint8_t> pixelsOf(const CIImageRef& in) {
    const CGRect e = in->extent();
    std::vector<uint8_t> px(size_t(e.size.width * e.size.height * 4));
    CIContext::context()->render(in, px.data(), ptrdiff_t(e.size.width * 4), e, kCIFormatRGBA8);
    return px;
}
/// Where a drawing (or a photo) is near-black: luma below 0.2.
std::vector<uint8_t> nearBlackOf(const Drawing& d) {
    const auto luma = lumaOf(d);
    std::vector<uint8_t> out(luma.size());
    for (size_t i = 0; i < luma.size(); ++i) out[i] = luma[i] < 0.2 * 255;
    return out;
}
double nearBlackShare(const Drawing& d) {
    const auto dark = nearBlackOf(d);
    return double(std::count(dark.begin(), dark.end(), uint8_t(1))) / double(dark.size());
}
/// The share of a drawing 320 pixels wide that lies in solid near-black.
double solidNearBlackShare(const Drawing& d) {
    const auto dark = nearBlackOf(d);
    const int w = 320, h = int(dark.size()) / w;
    return solidShareIn(dark, w, 0, w, 0, h);
}

// The styles that fill with black fill the really dark areas of a busy photo, not the mid-dark
// ones: on a brick street under cloud the street stays out of the black, the bicycles parked
// against the wall (thin dark tyres and frames on a mid-dark ground) are drawn by their lines
// rather than sunk into one blot, and the dark window panes stay solid black; the dog's dark fur
// beside its lighter fur stays black too, while a plant on a patterned cloth and a town seen from
// the air (busy, with almost no near-black of their own) get lines and no black masses. Photos
// drawn 320 wide; the areas in their pixels.
TEST(LineoFilterStyles, BlackFillsKeepMidDarkSubjectsOutOfTheBlack) {
    WEMBLE_REQUIRE_PHOTOS("leuvenB.jpg", "chicky_512.png", "aloeL.jpg", "aero3.jpg", "basketball1.png", "graf1.png");
    ProcessClock::useManualClock();
    struct Area {
        const char* photo;
        const char* what;
        int x0, x1, y0, y1;
        double atLeast, atMost;  // the share in solid ink
    };
    // The earlier values (SALT, LARS) after each row.
    const Area areas[] = {
        {"leuvenB.jpg", "the bicycles", 58, 112, 169, 200, 0.0, 0.08},                // 0.19, 0.39
        {"leuvenB.jpg", "the lower window panes", 92, 122, 143, 165, 0.35, 1.0},      // 0.54, 0.57
        {"chicky_512.png", "the dog (its dark fur)", 0, 320, 0, 320, 0.03, 1.0},      // 0.041, 0.040
        {"aloeL.jpg", "the plant on a patterned cloth", 0, 320, 0, 277, 0.0, 0.008},  // 0.002, 0.013
        {"aero3.jpg", "a town from the air", 0, 320, 0, 240, 0.0, 0.004},             // 0.000, 0.003
    };
    for (const char* name : {"leuvenB.jpg", "chicky_512.png", "aloeL.jpg", "aero3.jpg"}) {
        const auto drawings = drawingsOf(name, {"SALT", "LARS"});
        ASSERT_EQ(drawings.size(), 2u) << name;
        const int w = 320, h = int(drawings.front().rgba.size() / 4) / w;
        for (const auto& d : drawings) {
            const auto ink = inkOf(d);
            if (std::string(name) == "leuvenB.jpg") {
                double share = 0;
                for (uint8_t v : ink) share += v;
                EXPECT_LT(share / double(ink.size()), 0.45) << d.style->filterName();  // the earlier values: 0.54, 0.71
            }
            for (const Area& a : areas) {
                if (std::string(a.photo) != name) continue;
                const double solid = solidShareIn(ink, w, a.x0, a.x1, a.y0, std::min(a.y1, h));
                SCOPED_TRACE(std::string(d.style->filterName()) + " on " + name + ", " + a.what);
                EXPECT_GE(solid, a.atLeast);
                EXPECT_LE(solid, a.atMost);
            }
        }
    }
    // Whole photos: the styles that fill with black or a near-black colour (the comic styles'
    // dark band) lay their solid near-black (luma below 0.2, lines and small marks left out)
    // within twice the photo's own near-black, and on a photo with almost none (a plant on a
    // cloth, a town from the air) no more than 1 % of the frame. The street, the crowd and the
    // graffiti are drawn as shot and in brighter light too (a power below 1 lifts their darks):
    // mid-dark shadows, cobbles and a house front with little near-black of their own. The earlier
    // values, PERRY and OBIE: 0.107 and 0.143 on the lit graffiti (its own 0.039), 0.014 on the
    // plant for OBIE.
    const std::pair<const char*, double> busy[] = {
        {"leuvenB.jpg", 1}, {"leuvenB.jpg", 0.6},  {"basketball1.png", 1}, {"basketball1.png", 0.65}, {"graf1.png", 1},
        {"graf1.png", 0.7}, {"chicky_512.png", 1}, {"aloeL.jpg", 1},       {"aero3.jpg", 1}};
    for (const auto& [name, power] : busy) {
        CIImageRef in = photo(name, 320);
        ASSERT_NE(in, nullptr) << name;
        if (power != 1) in = in->imageByApplyingFilter("CIGammaAdjust", {{"inputPower", power}});
        const double own = nearBlackShare({nullptr, pixelsOf(in)});
        for (const auto& d : drawingsOf(in, {"SALT", "LARS", "PERRY", "LIDA", "OBIE", "ALMA"})) {
            SCOPED_TRACE(testing::Message() << d.style->filterName() << " on " << name << " lifted by " << power);
            EXPECT_LE(solidNearBlackShare(d), std::max(2 * own, 0.01)) << "the photo's own near-black: " << own;
        }
    }
    ProcessClock::useSystemClock();
}

// The busy scene (LineoTestFrames.h) drawn by the named styles of the set.
std::vector<Drawing> drawingsOfBusyScene(const std::vector<std::string>& names) {
    return drawingsOf(lineotest::busyScene().image, names);
}

using Region = bool (*)(int x, int y);

/// The share of a region's pixels that are flagged (1).
double shareIn(const std::vector<uint8_t>& flags, Region region) {
    using S = lineotest::BusyScene;
    double hits = 0, n = 0;
    for (int y = 0; y < S::kHeight; ++y)
        for (int x = 0; x < S::kWidth; ++x)
            if (region(x, y)) hits += flags[size_t(y) * S::kWidth + size_t(x)], n += 1;
    return n > 0 ? hits / n : 0;
}

/// How unevenly a region of a drawing `w` pixels wide is drawn: the standard deviation of the mean
/// luma (0 to 1) over its 16 × 16 cells (those wholly inside it). A texture drawn in one tone (lines
/// on it or not) is even; one split into cloud-shaped patches of tones has cells of nearly all ink
/// beside cells of nearly all ground.
template <class Inside>
double cellSpread(const std::vector<double>& luma, int w, Inside inside) {
    const int h = int(luma.size()) / w;
    std::vector<double> means;
    for (int cy = 0; cy + 16 <= h; cy += 16)
        for (int cx = 0; cx + 16 <= w; cx += 16) {
            double sum = 0, n = 0;
            for (int y = cy; y < cy + 16; ++y)
                for (int x = cx; x < cx + 16; ++x)
                    if (inside(x, y)) sum += luma[size_t(y) * size_t(w) + size_t(x)] / 255, n += 1;
            if (n == 256) means.push_back(sum / n);
        }
    double sum = 0, sum2 = 0;
    for (double v : means) sum += v, sum2 += v * v;
    const double n = double(means.size());
    return n > 0 ? std::sqrt(std::max(0.0, sum2 / n - (sum / n) * (sum / n))) : 0;
}
double cloudiness(const std::vector<double>& luma, Region region) {
    return cellSpread(luma, lineotest::BusyScene::kWidth, region);
}
/// cellSpread over the rectangle x0 ≤ x < x1, y0 ≤ y < y1.
double cellSpread(const std::vector<double>& luma, int w, int x0, int x1, int y0, int y1) {
    return cellSpread(luma, w, [&](int x, int y) { return x >= x0 && x < x1 && y >= y0 && y < y1; });
}

// On a busy scene the black fills follow the scene's real darks: the one near-black coat is
// filled, and the lawn and the crowd around it (all mid-tones) get lines, not black masses.
TEST(LineoFilterStyles, BlackFillsFollowTheRealDarksOfABusyScene) {
    ProcessClock::useManualClock();
    using S = lineotest::BusyScene;
    const auto drawings = drawingsOfBusyScene({"SALT", "LARS"});
    ASSERT_EQ(drawings.size(), 2u);
    for (const auto& d : drawings) {
        SCOPED_TRACE(d.style->filterName());
        const auto luma = lumaOf(d);
        std::vector<uint8_t> black(luma.size());
        for (size_t i = 0; i < luma.size(); ++i) black[i] = luma[i] < 0.2 * 255;
        EXPECT_GT(shareIn(black, &S::inCoat), 0.8);
        EXPECT_LT(shareIn(black, &S::inLawn), 0.12);  // the earlier values: 0.14
        EXPECT_LT(shareIn(black, &S::inCrowd), 0.12);
    }
    ProcessClock::useSystemClock();
}

// The tone styles draw a textured lawn and a soft sky each as one even tone, not as clouds of
// ink and ground; a dark coat among a crowd stays inked (the cut-paper style too).
TEST(LineoFilterStyles, ToneStylesDrawABusySceneWithoutClouds) {
    ProcessClock::useManualClock();
    using S = lineotest::BusyScene;
    const std::vector<std::string> names = {"METRO", "MAX", "SOPHIE", "LARS", "TIPI", "RUSSET", "SALT"};
    const auto drawings = drawingsOfBusyScene(names);
    ASSERT_EQ(drawings.size(), names.size());
    for (const auto& d : drawings) {
        SCOPED_TRACE(d.style->filterName());
        const auto luma = lumaOf(d);
        EXPECT_LT(cloudiness(luma, &S::inLawn), 0.08);  // the earlier values: up to 0.2
        EXPECT_LT(cloudiness(luma, &S::inSky), 0.03);
        EXPECT_GT(shareIn(inkOf(d), &S::inCoat), 0.8);
    }
    ProcessClock::useSystemClock();
}

// A softly lit wall: a plain grey ramp from 0.25 to 0.95 across the frame.
constexpr int kRampWidth = 480, kRampHeight = 240;
CIImageRef softRamp() {
    return lineotest::frameOf(kRampWidth, kRampHeight, [](int x, int) {
        const float v = 0.25f + 0.7f * float(x) / float(kRampWidth);
        return lineotest::RGB{v, v, v};
    });
}
/// The style's drawing of the soft ramp as column means of its luma over the middle rows (a paper
/// texture averages out), away from the frame: one per pixel column from w/8 to 7w/8.
std::vector<double> rampColumns(const MQLineoSettingsV3Ref& style) {
    const int w = kRampWidth, h = kRampHeight;
    const Drawing d = drawnBy(style, softRamp());
    if (d.rgba.empty()) return {};
    const auto luma = lumaOf(d);
    std::vector<double> column;
    for (int x = w / 8; x < 7 * w / 8; ++x) {
        double sum = 0;
        for (int y = h / 3; y < 2 * h / 3; ++y) sum += luma[size_t(y) * w + size_t(x)] / 255;
        column.push_back(sum / (h / 3));
    }
    return column;
}

// A softly lit wall (a plain grey ramp) drawn by the styles of several tones crosses their
// tones as a ramp, not as wide bands with hard contours: the styles whose Levels hold more than
// two tones (RUSSET, SOPHIE, GROUND), the banded comic styles (POOL, PERRY) through their
// colour maps' tones and into white, the two-tone posters (METRO, MAX, TIPI) from ink into
// their ground (a dusk sky was a hard half-dome) and the posterised cel tones (CEL, LUX) and the
// split-toned print (ECHO) through their steps; CEL's and LUX's steps, coloured by their maps,
// may be half again as steep. The drawing still follows the ramp with its tones.
TEST(LineoFilterStyles, ToneStylesDrawASoftGradientAsARamp) {
    ProcessClock::useManualClock();
    // The largest step between neighbouring columns each style may draw (the earlier values: the
    // many-tone styles 0.21 to 0.48 before their ramps; METRO 0.70, MAX 0.64, TIPI 0.57, CEL 0.37,
    // ECHO 0.22, LUX 0.15 before theirs).
    const std::vector<std::pair<std::string, double>> limits = {
        {"RUSSET", 0.04}, {"SOPHIE", 0.04}, {"GROUND", 0.04}, {"POOL", 0.04}, {"PERRY", 0.04}, {"METRO", 0.04},
        {"MAX", 0.04},    {"TIPI", 0.04},   {"ECHO", 0.04},   {"CEL", 0.06},  {"LUX", 0.06}};
    size_t drawn = 0;
    for (const auto& style : lineoBundledStyleSet()) {
        const std::string name = style->filterName();
        const auto limit = std::find_if(limits.begin(), limits.end(), [&](const auto& l) { return l.first == name; });
        if (limit == limits.end()) continue;
        SCOPED_TRACE(name);
        ++drawn;
        const auto column = rampColumns(style);
        ASSERT_FALSE(column.empty());
        double jump = 0;
        for (size_t i = 1; i < column.size(); ++i) jump = std::max(jump, std::fabs(column[i] - column[i - 1]));
        const auto [lo, hi] = std::minmax_element(column.begin(), column.end());
        EXPECT_LT(jump, limit->second);
        EXPECT_GT(*hi - *lo, 0.15);  // still drawn in its tones
    }
    EXPECT_EQ(drawn, limits.size());
    ProcessClock::useSystemClock();
}

// An out-of-focus background (large soft blobs of dark and light, as blurred stands or foliage
// behind a sharp subject, whose tones wander across every style's threshold) is drawn as soft
// tones or paper, never as islands with hard edges: inside the blurred area hardly a pixel's
// luma jumps by more than 0.3 to its right or lower neighbour. A sharp, finely textured patch in
// one corner (the subject) gives the frame its lines, so no style treats it as a soft frame.
TEST(LineoFilterStyles, AnOutOfFocusBackgroundIsDrawnWithoutHardEdgedIslands) {
    ProcessClock::useManualClock();
    constexpr int w = 480, h = 360, patch = 150;
    struct Blob {
        double x, y, sigma, amount;
    };
    const Blob blobs[] = {{90, 250, 30, -0.45},  {200, 90, 36, 0.35}, {300, 260, 28, -0.5},
                          {400, 120, 32, -0.35}, {60, 70, 26, 0.3},   {250, 180, 22, -0.3}};
    const CIImageRef blurred = lineotest::frameOf(w, h, [&](int x, int y) {
        if (x >= w - patch && y >= h - patch) {  // the sharp subject: fine stripes
            const float v = ((x / 3 + y / 5) % 2) ? 0.85f : 0.1f;
            return lineotest::RGB{v, v, v};
        }
        double v = 0.45;
        for (const Blob& b : blobs)
            v += b.amount * std::exp(-((x - b.x) * (x - b.x) + (y - b.y) * (y - b.y)) / (2 * b.sigma * b.sigma));
        const float f = float(std::clamp(v, 0.02, 0.98));
        return lineotest::RGB{f, f * 0.95f, f * 0.9f};
    });
    // The earlier values: SALT 0.004, METRO 0.009, MAX 0.010, LARS and TIPI 0.010.
    for (const std::string name : {"SALT", "LARS", "METRO", "MAX", "TIPI"}) {
        const auto drawings = drawingsOf(blurred, {name});
        ASSERT_EQ(drawings.size(), 1u) << name;
        SCOPED_TRACE(name);
        const auto luma = lumaOf(drawings.front());
        // Inside the blurred area, away from the frame's edge (painted borders) and the subject.
        constexpr int margin = 40;
        double hard = 0, counted = 0;
        for (int y = margin; y < h - margin; ++y)
            for (int x = margin; x < w - margin; ++x) {
                if (x >= w - patch - margin && y >= h - patch - margin) continue;
                const size_t i = size_t(y) * w + size_t(x);
                const double l = luma[i] / 255, right = luma[i + 1] / 255, below = luma[i + w] / 255;
                hard += std::max(std::fabs(l - right), std::fabs(l - below)) > 0.3;
                counted += 1;
            }
        EXPECT_LT(hard / counted, 0.001);
    }
    ProcessClock::useSystemClock();
}

// A soft gradient is drawn about as steep as it is: where the ramp crosses from one tone to the
// next, the drawing rises at most twice as fast as the ramp itself (the steepest 32 columns against
// the ramp's own rise over 32 columns), so a lit wall is not drawn with much more contrast than the
// photo has; across the whole ramp the drawing still spans its tones. The styles of several tones
// whose steps are ramps: the TOPAZ set, SOPHIE and GROUND in their Levels, POOL in its step into
// white. POOL adds that step to its map's colour, which reaches white halfway up the step, where
// the step is steepest: it may rise three times as fast.
TEST(LineoFilterStyles, ManyToneStylesDrawASoftGradientAsSteepAsItIs) {
    ProcessClock::useManualClock();
    const std::vector<std::pair<std::string, double>> limits = {{"RUSSET", 2}, {"INDIGO", 2}, {"PINE", 2},
                                                                {"MAIZE", 2},  {"BERYL", 2},  {"ROSE", 2},
                                                                {"SOPHIE", 2}, {"GROUND", 2}, {"POOL", 3}};
    size_t drawn = 0;
    for (const auto& style : lineoBundledStyleSet()) {
        const std::string name = style->filterName();
        const auto limit = std::find_if(limits.begin(), limits.end(), [&](const auto& l) { return l.first == name; });
        if (limit == limits.end()) continue;
        SCOPED_TRACE(name);
        ++drawn;
        const auto column = rampColumns(style);
        ASSERT_FALSE(column.empty());
        constexpr size_t kSpan = 32;
        const double ownRise = 0.7 * double(kSpan) / kRampWidth;
        double steepest = 0;
        for (size_t i = kSpan; i < column.size(); ++i)
            steepest = std::max(steepest, std::fabs(column[i] - column[i - kSpan]) / ownRise);
        const auto [lo, hi] = std::minmax_element(column.begin(), column.end());
        EXPECT_LT(steepest,
                  limit->second);  // the earlier values: TOPAZ 2.0 to 2.3 (MAIZE under 2), SOPHIE 2.4, POOL 6.8
        EXPECT_GT(*hi - *lo, 0.3);
    }
    EXPECT_EQ(drawn, limits.size());
    ProcessClock::useSystemClock();
}

// An overcast sky (a pale, nearly even grey with faint clouds) is drawn by the banded comic styles
// as paper or one even light tint, not as a cloud or a band of their colour map's tones: POOL's
// step to white lies below a pale sky, the Mercury styles tint what is pale.
TEST(LineoFilterStyles, BandedComicsDrawAPaleSkyAsPaper) {
    WEMBLE_REQUIRE_PHOTOS("leuvenB.jpg");
    ProcessClock::useManualClock();
    const std::vector<std::string> comics = {"POOL", "LIDA", "OBIE", "PERRY", "ALMA"};
    const auto drawings = drawingsOf("leuvenB.jpg", comics);
    ASSERT_EQ(drawings.size(), comics.size());
    const int w = 320, h = int(drawings[0].rgba.size() / 4 / w);
    // The open sky right of the nearer roofs.
    const int x0 = int(0.6 * w), x1 = int(0.9 * w), y0 = int(0.03 * h), y1 = int(0.3 * h);
    for (const auto& d : drawings) {
        SCOPED_TRACE(d.style->filterName());
        // The share of it drawn darker than paper or in a colour.
        double painted = 0, n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                const uint8_t* p = &d.rgba[(size_t(y) * w + size_t(x)) * 4];
                const int lo = std::min({p[0], p[1], p[2]}), hi = std::max({p[0], p[1], p[2]});
                painted += 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2] < 0.85 * 255 || hi - lo > 40, n += 1;
            }
        EXPECT_LT(painted / n, 0.05);                               // the earlier values: 0.08 to 0.63
        EXPECT_LT(cellSpread(lumaOf(d), w, x0, x1, y0, y1), 0.03);  // PERRY and ALMA's cloud: 0.09
    }
    ProcessClock::useSystemClock();
}

// A lit plain wall stays plain in the comic colour styles: one even tone, not paper with grey
// margins beside it, and neither specks nor blots of ink or paper scattered over it (the ink-blot
// texture ALMA lays over its line source roughens its lines only).
TEST(LineoFilterStyles, ComicColourStylesLeaveALitPlainWallPlain) {
    WEMBLE_REQUIRE_PHOTOS("basketball1.png");
    ProcessClock::useManualClock();
    const CIImageRef in = photo("basketball1.png", 1132);
    ASSERT_NE(in, nullptr);
    const int w = int(in->extent().size.width), h = int(in->extent().size.height);
    const std::vector<std::string> comics = {"PERRY", "LIDA", "OBIE", "ALMA"};
    int drawn = 0;
    for (const auto& style : lineoBundledStyleSet()) {
        if (std::find(comics.begin(), comics.end(), style->filterName()) == comics.end()) continue;
        SCOPED_TRACE(style->filterName());
        ++drawn;
        const Drawing d = drawnBy(style, in);
        ASSERT_FALSE(d.rgba.empty());
        const auto luma = lumaOf(d);
        // Specks on the wall (between the door and the man on the right): pixels far from the
        // wall's tone around them (the median of their row's stretch of wall).
        double specks = 0, n = 0;
        for (int y = int(0.15 * h); y < int(0.7 * h); ++y) {
            std::vector<double> row(luma.begin() + ptrdiff_t(y * w + int(0.40 * w)),
                                    luma.begin() + ptrdiff_t(y * w + int(0.66 * w)));
            std::vector<double> sorted = row;
            std::nth_element(sorted.begin(), sorted.begin() + ptrdiff_t(sorted.size() / 2), sorted.end());
            const double median = sorted[sorted.size() / 2];
            for (double l : row) specks += std::fabs(l - median) > 60, n += 1;
        }
        EXPECT_LT(specks / n, 0.002);  // the earlier values: 0.0011 (ALMA) to 0.22 (OBIE)
        EXPECT_LT(cellSpread(luma, w, int(0.40 * w), int(0.66 * w), int(0.15 * h), int(0.7 * h)),
                  0.05);  // 0.087 to 0.18
        // Ink on the whole wall from the door on, but for the light switch beside the door.
        double ink = 0, area = 0;
        for (int y = int(0.03 * h); y < int(0.72 * h); ++y)
            for (int x = int(0.34 * w); x < int(0.66 * w); ++x) {
                if (x < int(0.37 * w) && y >= int(0.24 * h) && y < int(0.34 * h)) continue;
                ink += luma[size_t(y) * size_t(w) + size_t(x)] < 90, area += 1;
            }
        EXPECT_LT(ink / area, 0.0005);  // the earlier value: 0.0048 (ALMA, six blots)
    }
    EXPECT_EQ(drawn, int(comics.size()));
    ProcessClock::useSystemClock();
}

/// A smooth subject on a plain ground, as an orange lit from the right: a disc with a soft edge
/// (14 px) shading from `shaded` at x ≤ shadeEnd to a lit orange at its right edge, on a plain green
/// ground (0.52 at its brightest).
struct ShadedDisc {
    static constexpr int w = 640, h = 480;
    static constexpr double cx = 320, cy = 250, r = 170;
    CIImageRef image;
    /// Inside the disc by at least `margin` pixels.
    static bool inside(int x, int y, double margin) { return std::hypot(x - cx, y - cy) < r - margin; }
};
ShadedDisc shadedDisc(double shadeEnd, lineotest::RGB shaded = {0.30f, 0.15f, 0.04f}) {
    using D = ShadedDisc;
    const lineotest::RGB ground{0.42f, 0.52f, 0.34f}, lit{1.0f, 0.62f, 0.12f};
    auto smoothstep = [](double a, double b, double v) {
        const double t = std::clamp((v - a) / (b - a), 0.0, 1.0);
        return t * t * (3 - 2 * t);
    };
    return {lineotest::frameOf(D::w, D::h, [=](int x, int y) {
        const double inside = 1 - smoothstep(D::r - 7, D::r + 7, std::hypot(x - D::cx, y - D::cy));
        const double light = smoothstep(shadeEnd, D::cx + D::r, x);
        auto mix = [](float a, float b, double t) { return float(a + (b - a) * t); };
        const lineotest::RGB subject{mix(shaded.r, lit.r, light), mix(shaded.g, lit.g, light),
                                     mix(shaded.b, lit.b, light)};
        return lineotest::RGB{mix(ground.r, subject.r, inside), mix(ground.g, subject.g, inside),
                              mix(ground.b, subject.b, inside)};
    })};
}

// A smooth subject on a plain ground (an orange: a shaded disc whose soft edge the small line
// blurs barely see, with no texture to draw) keeps its outline in the styles that lost it: the
// outline is drawn (ink on it, or the tones on its two sides apart) nearly all round.
TEST(LineoFilterStyles, ASmoothShadedSubjectKeepsItsOutline) {
    ProcessClock::useManualClock();
    constexpr int w = ShadedDisc::w, h = ShadedDisc::h;
    constexpr double cx = ShadedDisc::cx, cy = ShadedDisc::cy, r = ShadedDisc::r;
    const CIImageRef disc = shadedDisc(cx - r).image;
    for (const auto& style : lineoBundledStyleSet()) {
        const std::string name = style->filterName();
        if (name != "SALT" && name != "LARS" && name != "METRO" && name != "MAX") continue;
        SCOPED_TRACE(name);
        const Drawing d = drawnBy(style, disc);
        ASSERT_FALSE(d.rgba.empty());
        const auto luma = lumaOf(d);
        auto at = [&](double x, double y) {
            const int xi = std::clamp(int(std::lround(x)), 0, w - 1), yi = std::clamp(int(std::lround(y)), 0, h - 1);
            return luma[size_t(yi) * w + size_t(xi)] / 255;
        };
        double drawn = 0, points = 0;
        for (int degree = 0; degree < 360; degree += 2) {
            const double nx = std::cos(degree * M_PI / 180), ny = std::sin(degree * M_PI / 180);
            bool ink = false;
            for (int k = -8; k <= 8; ++k) ink = ink || at(cx + (r + k) * nx, cy + (r + k) * ny) < 0.25;
            double in = 0, outside = 0;
            for (int k = 10; k <= 14; ++k) {
                in += at(cx + (r - k) * nx, cy + (r - k) * ny) / 5;
                outside += at(cx + (r + k) * nx, cy + (r + k) * ny) / 5;
            }
            drawn += ink || std::fabs(in - outside) > 0.15;
            points += 1;
        }
        EXPECT_GT(drawn / points, 0.75);  // the earlier values: SALT 0, LARS 0, METRO 0.44, MAX 0.18
    }
    ProcessClock::useSystemClock();
}

// The black-fill and two-tone styles draw a smooth subject's shaded side as shade. A disc whose
// shaded third lies above the style's fill threshold (the orange's shaded side, about 0.26 to
// 0.4, lies above SALT's and LARS' 0.11 and METRO's 0.34) is a soft frame (the line floor strengthened its
// lines): there the threshold rises toward the style's soft threshold and the shaded side is
// filled, while its lit side and the plain ground stay as they were. A live filter draws every
// frame of the still subject so: the frames drawn with the strength measured on an earlier frame
// take its threshold too, so none alternates between filled and paper. A busy scene, whose lines
// the floor leaves alone, is drawn exactly as without a soft threshold (its mid-dark lawn gets no
// black masses).
TEST(LineoFilterStyles, ASmoothSubjectsShadedSideIsDrawnAsShade) {
    ProcessClock::useManualClock();
    using D = ShadedDisc;
    auto drawn = [&](const std::shared_ptr<MQVideoLineoFilter029>& f, const MQLineoSettingsV3Ref& style,
                     const CIImageRef& picture) {
        const CGRect pe = picture->extent();
        Drawing d{style, std::vector<uint8_t>(size_t(pe.size.width * pe.size.height * 4))};
        const CIImageRef out = f->processCIImage(picture);
        EXPECT_NE(out, nullptr);
        if (out) CIContext::context()->render(out, d.rgba.data(), ptrdiff_t(pe.size.width * 4), pe, kCIFormatRGBA8);
        return d;
    };
    auto exported = [&](const MQLineoSettingsV3Ref& style, const CIImageRef& picture) {
        auto f = exportFilter(picture->extent().size);
        f->setFilterSettings({style});
        return drawn(f, style, picture);
    };
    // The share of a drawing's pixels (40 px in from the frame's edge) where `where` holds that are ink.
    auto inkShare = [](const Drawing& d, auto where) {
        const auto ink = inkOf(d);
        double hits = 0, n = 0;
        for (int y = 40; y < D::h - 40; ++y)
            for (int x = 40; x < D::w - 40; ++x)
                if (where(x, y)) hits += ink[size_t(y) * D::w + size_t(x)], n += 1;
        return hits / n;
    };
    auto shadedSide = [](int x, int y) { return D::inside(x, y, 10) && x < D::cx - 0.45 * D::r; };
    auto litSide = [](int x, int y) { return D::inside(x, y, 10) && x > D::cx + 0.1 * D::r; };
    auto ground = [](int x, int y) { return !D::inside(x, y, -40); };
    struct Case {
        const char* style;
        lineotest::RGB shaded;  // just above the style's threshold (its largest channel)
    };
    // LARS's line, measured against its area's light, covers more of the disc than SALT's: its
    // lines are strengthened less, and its threshold rises less far.
    const Case cases[] = {{"SALT", {0.33f, 0.165f, 0.044f}},   // threshold 0.11, soft 0.36
                          {"LARS", {0.16f, 0.08f, 0.021f}},    // 0.11, soft 0.36
                          {"METRO", {0.36f, 0.18f, 0.048f}}};  // 0.34, soft 0.4
    const lineotest::BusyScene busy = lineotest::busyScene();
    int seen = 0;
    for (const auto& style : lineoBundledStyleSet()) {
        const std::string name = style->filterName();
        const auto c = std::find_if(std::begin(cases), std::end(cases), [&](const Case& c) { return c.style == name; });
        if (c == std::end(cases)) continue;
        ++seen;
        SCOPED_TRACE(name);
        ASSERT_GT(style->weightedResultSoftThreshold(), style->weightedResultThreshold());
        const auto hard = std::make_shared<MQLineoSettingsV3>(*style);  // the style without a soft threshold
        hard->setWeightedResultSoftThreshold(0);
        const CIImageRef disc = shadedDisc(D::cx - 0.3 * D::r, c->shaded).image;

        const Drawing filled = exported(style, disc);
        EXPECT_LT(inkShare(exported(hard, disc), shadedSide), 0.05) << "the shade is above the style's threshold";
        EXPECT_GT(inkShare(filled, shadedSide), 0.95);
        EXPECT_LT(inkShare(filled, litSide), 0.01);
        EXPECT_LT(inkShare(filled, ground), 0.01);

        // Live: the first frame is measured, the next seven drawn with its strength, the ninth
        // measured again; each is drawn as the first.
        auto live = MQVideoLineoFilter029::makeForSize(disc->extent().size);
        live->setFilterSettings({style});
        ProcessClock::advance(10);  // the style's opening transition is over
        const Drawing first = drawn(live, style, disc);
        EXPECT_GT(inkShare(first, shadedSide), 0.95);
        for (int frame = 1; frame < MQLineoStages::kLiveFramesPerLineFloorMeasure + 2; ++frame)
            EXPECT_TRUE(drawn(live, style, disc).rgba == first.rgba) << "live frame " << frame;

        EXPECT_TRUE(exported(style, busy.image).rgba == exported(hard, busy.image).rgba) << "the busy scene changed";
    }
    EXPECT_EQ(seen, 3);
    ProcessClock::useSystemClock();
}

// A dim, low-contrast texture (a brick wall in overcast light: bricks at 0.2, joints 0.08 lighter)
// is drawn by the line-drawing styles, whose lines count a difference against its area's light;
// a plain dark area of the bricks' brightness and a plain pale one, both with a camera's noise,
// stay plain. Lit black and white bars fill the last quarter, as a busy picture's lit parts do.
// A mark is a pixel more than 0.2 from its band's median luma.
TEST(LineoFilterStyles, ADimLowContrastTextureIsDrawnWhilePlainAreasStayPlain) {
    ProcessClock::useManualClock();
    const int w = 640, h = 480, band = w / 4;
    uint32_t seed = 12345;
    auto noise = [&seed] {  // about 0.004 standard deviation, seeded
        double sum = 0;
        for (int i = 0; i < 4; ++i) {
            seed = seed * 1664525u + 1013904223u;
            sum += double(seed >> 8) / double(1u << 24) - 0.5;
        }
        return 0.007 * sum;
    };
    const CIImageRef scene = lineotest::frameOf(w, h, [&](int x, int y) {
        double v;
        if (x < band) {
            const int course = y / 12, shift = course % 2 ? 13 : 0;
            const bool joint = y % 12 < 2 || (x + shift) % 26 < 2;
            v = joint ? 0.28 : 0.2 + 0.006 * ((course * 7 + (x + shift) / 26 * 3) % 5 - 2) / 2;
        } else if (x < 2 * band) {
            v = 0.2;
        } else if (x < 3 * band) {
            v = 0.75;
        } else {
            v = (x / 8) % 2 ? 0.85 : 0.15;
        }
        v += noise();
        return lineotest::grey(float(v));
    });
    const std::vector<std::string> lineDrawings = {"CEL",  "LUX",   "HEAT",  "RUSSET", "INDIGO",
                                                   "PINE", "MAIZE", "BERYL", "ROSE"};
    int seen = 0;
    for (const auto& style : lineoBundledStyleSet()) {
        const std::string name = style->filterName();
        if (std::find(lineDrawings.begin(), lineDrawings.end(), name) == lineDrawings.end()) continue;
        ++seen;
        SCOPED_TRACE(name);
        const Drawing d = drawnBy(style, scene);
        ASSERT_FALSE(d.rgba.empty());
        const auto luma = lumaOf(d);
        // Marks in the band's inner part (25 px from its sides, 48 from the frame's top and
        // bottom: clear of a painted frame's edge and of the bands' meeting).
        auto marks = [&](int b) {
            std::vector<double> inner;
            for (int y = 48; y < h - 48; ++y)
                for (int x = b * band + 25; x < (b + 1) * band - 25; ++x)
                    inner.push_back(luma[size_t(y) * w + x] / 255);
            std::vector<double> sorted = inner;
            std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
            const double median = sorted[sorted.size() / 2];
            double n = 0;
            for (double v : inner) n += std::fabs(v - median) > 0.2;
            return n / double(inner.size());
        };
        // The bricks' joints: HEAT's light strokes on its dark violet (none before lines counted
        // against the light), the other styles' dark and light strokes (0.005 to 0.055 before).
        EXPECT_GT(marks(0), name == "HEAT" ? 0.04 : 0.15);
        EXPECT_LT(marks(1), 0.005);  // the plain dark area
        EXPECT_LT(marks(2), 0.005);  // the plain pale area
    }
    EXPECT_EQ(seen, int(lineDrawings.size()));
    ProcessClock::useSystemClock();
}

}  // namespace
