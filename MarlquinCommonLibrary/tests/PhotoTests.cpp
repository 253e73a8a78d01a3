// The image primitives on real photographs (WEMBLE_PHOTOS_DIR), scaled down to keep the
// runs short.
#include "MQOpenCVSimpleComic.h"
#include "MarlquinImageUtilities.h"
#include "MarlquinOpenCV.h"
#include "MarlquinPixelMap.h"
#include "MarlquinRegionMap.h"
#include "MarlquinSegmentationMap.h"

#include <UIKit/UIImage.h>

#include <gtest/gtest.h>

#include "WembleTestPhotos.h"

#include <cstdlib>

namespace {

// Gives null when the file cannot be read, so each caller checks the result before using it.
std::shared_ptr<UIImage> photo(const char* name, int maxSide) {
    auto image = UIImage::imageWithContentsOfFile(wembletest::photoPath(name));
    return image ? MarlquinImageUtilities::scaleAndRotateImage(image, maxSide) : nullptr;
}

TEST(Photos, LineDrawingsHaveLinesOnWhite) {
    WEMBLE_REQUIRE_PHOTOS("leuvenB.jpg", "chicky_512.png");
    for (const char* name : {"leuvenB.jpg", "chicky_512.png"}) {
        auto image = photo(name, 240);
        ASSERT_NE(image, nullptr) << name;
        // The returned IplImage belongs to the caller and is released below, once its pixels are
        // counted.
        IplImage* lines = MQOpenCVSimpleComic::watercolorLineo04(image, 240, 1.0, 2, 4, 15, 2.0);
        ASSERT_NE(lines, nullptr);
        // The cast comes before the product, so the pixel count is worked out in double. Black is
        // what remains after the non-zero pixels: in a 240 x 180 drawing, between 432 and 21600
        // pixels may be black.
        const double pixels = double(lines->width) * lines->height;
        const double black = pixels - cvCountNonZero(lines);
        EXPECT_GT(black / pixels, 0.01) << name;
        EXPECT_LT(black / pixels, 0.5) << name;
        cvReleaseImage(&lines);

        auto comic = MQOpenCVSimpleComic::glimfrostComic01(image, 240);
        ASSERT_NE(comic, nullptr);
        const auto bytes = CGImageCopyRGBA(comic->CGImage());
        size_t dark = 0;
        // Steps over four bytes per pixel and looks at the first, red, byte. The size divided by 4
        // is the pixel count, so some pixels but not all must be dark.
        for (size_t i = 0; i < bytes.size(); i += 4) dark += bytes[i] == 0;
        EXPECT_GT(dark, 0u) << name;
        EXPECT_LT(dark, bytes.size() / 4) << name;
    }
}

TEST(Photos, SegmentationCoversThePhotoWithRegions) {
    WEMBLE_REQUIRE_PHOTOS("aloeL.jpg");
    auto image = photo("aloeL.jpg", 160);
    ASSERT_NE(image, nullptr);
    auto input = MarlquinPixelMap::initWithImage(image->CGImage());
    auto map = MarlquinSegmentationMap::initWithSigma(0.5, 500, 50, input, {});
    // The order matters: the segmentation is run first, and the region map is then made from its
    // result.
    map->segmentImage();
    ASSERT_NE(map->outputPixelMap(), nullptr);
    map->makeRegionMap();
    const auto& regions = *map->regionMap();
    EXPECT_GT(regions.regionCount(), 2);
    // With at least 50 pixels in each region there cannot be more than pixels / 50 of them; a 160
    // x 120 map has room for 384.
    EXPECT_LT(regions.regionCount(), int64_t(input->width() * input->height() / 50));
    int64_t total = 0;
    for (const auto& r : regions.regions()) {
        total += r->area();
        EXPECT_GE(r->area(), 50);  // small regions were merged into neighbours
    }
    // A pixel left without a region, or counted in two, would shift this sum away from the size of
    // the map.
    EXPECT_EQ(total, input->width() * input->height());
    EXPECT_LE(regions.regionMinArea(), regions.regionMeanArea());
    EXPECT_LE(regions.regionMeanArea(), regions.regionMaxArea());
}

}  // namespace
