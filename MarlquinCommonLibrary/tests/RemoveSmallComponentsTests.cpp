#include "MQRemoveSmallComponents.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Images are drawn as strings: '#' is 0 (dark), '.' is 255 (light).
std::vector<uint8_t> image(const std::vector<std::string>& rows, int stride = 0) {
    const int w = static_cast<int>(rows[0].size());
    if (stride == 0) stride = w;
    std::vector<uint8_t> out(static_cast<size_t>(stride) * rows.size(), 7);
    for (size_t y = 0; y < rows.size(); ++y)
        for (int x = 0; x < w; ++x) out[y * stride + x] = rows[y][x] == '#' ? 0 : 255;
    return out;
}

std::vector<std::string> draw(const std::vector<uint8_t>& data, int w, int h, int stride = 0) {
    if (stride == 0) stride = w;
    std::vector<std::string> rows;
    for (int y = 0; y < h; ++y) {
        std::string row;
        for (int x = 0; x < w; ++x) {
            const uint8_t v = data[static_cast<size_t>(y) * stride + x];
            row += v == 0 ? '#' : v == 255 ? '.' : '?';
        }
        rows.push_back(row);
    }
    return rows;
}

using InvertFn = void (*)(const uint8_t*, uint8_t*, int, int, int);

void packedInPlace(const uint8_t* s, uint8_t* d, int w, int h, int limit) {
    removeSmallComponentsInBinaryImageFast4(s, d, w, h, w, limit);
}

struct InvertCase {
    const char* name;
    std::vector<std::string> in;
    int limit;
    std::vector<std::string> out;
};

const std::vector<InvertCase>& invertCases() {
    static const std::vector<InvertCase> cases = {
        {"speck under limit 2 becomes white", {"...", ".#.", "..."}, 2, {"...", "...", "..."}},
        {"speck at limit 1 stays", {"...", ".#.", "..."}, 1, {"...", ".#.", "..."}},
        {"limit 0 keeps everything", {"#.#", ".#.", "#.#"}, 0, {"#.#", ".#.", "#.#"}},
        // The arms (4 pixels each) meet only in the last row; the whole U has 11 pixels.
        {"U shape is one component", {"#...#", "#...#", "#...#", "#####"}, 9, {"#...#", "#...#", "#...#", "#####"}},
        // Below the limit the U goes, and so does the 9-pixel white inside it.
        {"U shape below limit is removed",
         {"#...#", "#...#", "#...#", "#####"},
         12,
         {".###.", ".###.", ".###.", "....."}},
        // White speck of 2 inside black: inverted to black.
        {"light speck inverted", {"####", "#..#", "####"}, 3, {"####", "####", "####"}},
    };
    return cases;
}

TEST(RemoveSmallComponents, InvertRuleAcrossPackedForms) {
    const std::vector<std::pair<const char*, InvertFn>> forms = {
        {"Original", removeSmallComponentsInBinaryImageOriginal},
        {"Fast1", removeSmallComponentsInBinaryImageFast1},
        {"Fast2", removeSmallComponentsInBinaryImageFast2},
        {"Fast3", removeSmallComponentsInBinaryImageFast3},
        {"Fast4", packedInPlace},
    };
    for (const auto& c : invertCases()) {
        for (const auto& [formName, fn] : forms) {
            const int w = static_cast<int>(c.in[0].size());
            const int h = static_cast<int>(c.in.size());
            auto src = image(c.in);
            std::vector<uint8_t> dst(src.size(), 9);
            fn(src.data(), dst.data(), w, h, c.limit);
            EXPECT_EQ(draw(dst, w, h), c.out) << c.name << " / " << formName;
        }
    }
}

// A comb: five teeth hanging from a bar that is only reached in the last row, with
// single dark dots between the teeth that make many new labels on the way down. By the
// time the bar unites the teeth, the teeth's labels were made far more than a row's
// width of labels earlier. Every comb pixel must be judged by the whole comb.
TEST(RemoveSmallComponents, FarApartLabelsAreJudgedByTheWholeComponent) {
    const int w = 20, h = 10;
    std::vector<std::string> rows(h, std::string(w, '.'));
    for (int y = 0; y < h - 1; ++y)
        for (int x = 0; x <= 16; x += 4) rows[y][x] = '#';
    for (int y = 1; y <= 7; y += 2)
        for (int x = 2; x < w; x += 4) rows[y][x] = '#';
    for (int x = 0; x <= 16; ++x) rows[h - 1][x] = '#';
    const int combPixels = 5 * (h - 1) + 17;

    for (const auto& [limit, expected] : {std::pair{combPixels, 0}, std::pair{combPixels + 1, 255}}) {
        auto data = image(rows);
        removeSmallComponentsInBinaryImageInPlace(data.data(), w, h, w, limit);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const bool comb = rows[y][x] == '#' && (x % 4 == 0 || y == h - 1) && x <= 16;
                if (comb) {
                    EXPECT_EQ(data[y * w + x], expected) << "limit " << limit << " at " << x << "," << y;
                } else if (rows[y][x] == '#') {
                    EXPECT_EQ(data[y * w + x], 255) << "dot at " << x << "," << y;
                }
            }
        }
    }
}

TEST(RemoveSmallComponents, LightDarkRule) {
    // White speck of 3 in black; black region of 10 pixels (row 2 plus two) in white.
    const std::vector<std::string> rows = {
        "######", "#...##", "######", "......", "..####", "######",
    };
    struct Case {
        int light, dark;
        std::vector<std::string> out;
    };
    const std::vector<Case> cases = {
        // speck of 3 < 4 → black; the big black region is 18 ≥ 10 → stays black; white
        // region of 8 ≥ 4 stays white.
        {4, 10, {"######", "######", "######", "......", "..####", "######"}},
        // speck of 3 ≥ 3 stays white.
        {3, 10, rows},
        // dark limit above every dark count: dark regions turn white.
        {1, 100, {"......", "......", "......", "......", "......", "......"}},
    };
    const int w = 6, h = 6;
    for (const auto& c : cases) {
        auto data = image(rows);
        removeSmallComponentsInBinaryImageInPlaceLtDk(data.data(), w, h, w, c.light, c.dark);
        EXPECT_EQ(draw(data, w, h), c.out) << c.light << "/" << c.dark;
        auto src = image(rows);
        std::vector<uint8_t> dst(src.size());
        removeSmallComponentsInBinaryImageFast4LtDk2NoStruct(src.data(), dst.data(), w, h, w, c.light, c.dark);
        EXPECT_EQ(draw(dst, w, h), c.out) << "NoStruct " << c.light << "/" << c.dark;
    }
}

TEST(RemoveSmallComponents, DarkRegionAtDarkLimitStaysBlack) {
    // A black bar of exactly 10 pixels in white.
    auto data = image({"............", ".##########.", "............"});
    removeSmallComponentsInBinaryImageInPlaceLtDk2(data.data(), 12, 3, 12, 4, 10);
    EXPECT_EQ(draw(data, 12, 3), (std::vector<std::string>{"............", ".##########.", "............"}));
    removeSmallComponentsInBinaryImageInPlaceLtDk2(data.data(), 12, 3, 12, 4, 11);
    EXPECT_EQ(draw(data, 12, 3), (std::vector<std::string>{"............", "............", "............"}));
}

TEST(RemoveSmallComponents, RowPaddingIsLeftAlone) {
    auto data = image({"...", ".#.", "..."}, 8);
    removeSmallComponentsInBinaryImageInPlace(data.data(), 3, 3, 8, 2);
    EXPECT_EQ(draw(data, 3, 3, 8), (std::vector<std::string>{"...", "...", "..."}));
    for (int y = 0; y < 3; ++y)
        for (int x = 3; x < 8; ++x) EXPECT_EQ(data[y * 8 + x], 7);
}

TEST(RemoveSmallComponents, RgbaFormsJudgeFirstByteAndSetAlpha) {
    // 3 x 1 pixels: light, dark, light; stride 16 bytes with padding.
    std::vector<uint8_t> px = {255, 1, 2, 3, 0, 4, 5, 6, 255, 7, 8, 9, 42, 42, 42, 42};
    auto copy = px;
    removeSmallComponentsInBinaryImageInPlaceRGBA(px.data(), 3, 1, 16, 2);
    // Every pixel is alone (1 < 2) and flips; alpha becomes 255; padding stays.
    EXPECT_EQ(px, (std::vector<uint8_t>{0, 0, 0, 255, 255, 255, 255, 255, 0, 0, 0, 255, 42, 42, 42, 42}));

    removeSmallComponentsInBinaryImageInPlaceRGBALtDk(copy.data(), 3, 1, 16, 2, 1);
    // Light pixels are single (1 < 2) → 0, alpha kept; the dark one (1 ≥ 1) → 0.
    EXPECT_EQ(copy, (std::vector<uint8_t>{0, 0, 0, 3, 0, 0, 0, 6, 0, 0, 0, 9, 42, 42, 42, 42}));
}

TEST(RemoveSmallComponents, BadArgumentsLeaveTheImageUntouched) {
    std::vector<uint8_t> data = {0, 255, 0, 255};
    const auto before = data;
    removeSmallComponentsInBinaryImageInPlace(data.data(), 0, 2, 2, 5);
    removeSmallComponentsInBinaryImageInPlace(data.data(), 2, -1, 2, 5);
    removeSmallComponentsInBinaryImageInPlace(data.data(), 2, 2, 1, 5);  // row shorter than width
    removeSmallComponentsInBinaryImageInPlace(nullptr, 2, 2, 2, 5);
    removeSmallComponentsInBinaryImageFast4RGBA(data.data(), data.data(), 1, 1, 3, 5);
    EXPECT_EQ(data, before);
}

TEST(RemoveSmallComponents, KeptArraysServeImagesOfChangingSize) {
    for (int size : {3, 40, 5, 1100, 4}) {
        std::vector<uint8_t> src(static_cast<size_t>(size) * size, 255);
        src[static_cast<size_t>(size / 2) * size + size / 2] = 0;
        std::vector<uint8_t> dst(src.size());
        removeSmallComponentsInBinaryImageFast3(src.data(), dst.data(), size, size, 2);
        EXPECT_EQ(std::count(dst.begin(), dst.end(), 255), static_cast<long>(dst.size())) << size;
    }
}

}  // namespace
