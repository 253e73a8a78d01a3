#include "MQSuperResolutionFuzzy.h"

#include <UIKit/UIImage.h>
#include <gtest/gtest.h>

#include <vector>

namespace {

using Pixels = std::vector<uint8_t>;

Pixels filled(int w, int h, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    Pixels p(size_t(w) * h * 4);
    for (size_t i = 0; i < p.size(); i += 4) {
        p[i] = r;
        p[i + 1] = g;
        p[i + 2] = b;
        p[i + 3] = a;
    }
    return p;
}

void setPixel(Pixels& p, int w, int x, int y, uint8_t v) {
    uint8_t* q = &p[(size_t(y) * w + x) * 4];
    q[0] = q[1] = q[2] = v;
    q[3] = 255;
}

// The plain nearest-neighbour enlargement of p by 2^power.
Pixels nearest(const Pixels& p, int w, int h, int power) {
    const int s = 1 << power;
    Pixels out(size_t(w) * s * h * s * 4);
    for (int y = 0; y < h * s; ++y)
        for (int x = 0; x < w * s; ++x)
            for (int c = 0; c < 4; ++c) out[(size_t(y) * w * s + x) * 4 + c] = p[(size_t(y / s) * w + x / s) * 4 + c];
    return out;
}

TEST(SuperResolution, SizesAndFlatImages) {
    MQSuperResolutionFuzzy upscaler;
    const Pixels flat = filled(100, 50, 40, 90, 200, 255);
    for (int power : {1, 2}) {
        const Pixels big = upscaler.enlargePixels(flat.data(), 100, 50, power, 16, false);
        EXPECT_EQ(big, nearest(flat, 100, 50, power)) << "power " << power;
    }
    EXPECT_TRUE(upscaler.enlargePixels(flat.data(), 100, 50, 0, 16, false).empty());

    // Through images, read back with the real decoder's image type.
    auto image = UIImage::imageWithData(UIImagePNGRepresentation(
        UIImage::imageWithContentsOfFile(std::string(WEMBLE_APP_RESOURCES_DIR) + "/Textures/Style Mask.png")));
    ASSERT_TRUE(image);
    auto doubled = upscaler.superResolution(image, 1, 16, true);
    ASSERT_TRUE(doubled && doubled->CGImage());
    EXPECT_EQ(doubled->CGImage()->width, 400u);
    EXPECT_EQ(doubled->CGImage()->height, 400u);
    EXPECT_FALSE(upscaler.superResolution(image, 0, 16, false));
}

TEST(SuperResolution, StaircasesAreSmoothedWithinTolerance) {
    // A dark staircase on white: each step of a diagonal edge is moved by half a source pixel.
    const int w = 12, h = 12;
    Pixels stairs = filled(w, h, 255, 255, 255, 255);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (x + 2 < y * 2) setPixel(stairs, w, x, y, 0);
    MQSuperResolutionFuzzy upscaler;
    const Pixels smooth = upscaler.enlargePixels(stairs.data(), w, h, 1, 16, false);
    const Pixels plain = nearest(stairs, w, h, 1);
    EXPECT_NE(smooth, plain);
    // Only whole colours move: every output pixel is one of the two input colours.
    for (size_t i = 1; i < smooth.size(); i += 4) ASSERT_TRUE(smooth[i] == 0 || smooth[i] == 255);
    // The dark area grows or shrinks by at most a half-pixel band along the edge.
    int changed = 0;
    for (size_t i = 1; i < smooth.size(); i += 4) changed += smooth[i] != plain[i];
    EXPECT_GT(changed, 0);
    EXPECT_LT(changed, 2 * w * 2);

    // Green differing by exactly the tolerance is no edge; by one more it is.
    for (int delta : {16, 17}) {
        Pixels soft = filled(w, h, 100, 100, 100, 255);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (x + 2 < y * 2) soft[(size_t(y) * w + x) * 4 + 1] = uint8_t(100 + delta);
        const Pixels out = upscaler.enlargePixels(soft.data(), w, h, 1, 16, false);
        if (delta == 16)
            EXPECT_EQ(out, nearest(soft, w, h, 1));
        else
            EXPECT_NE(out, nearest(soft, w, h, 1));
    }
}

}  // namespace
