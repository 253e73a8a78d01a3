/*
 * Checks image segmentation from the bottom up. First comes the raw function, which writes a
 * region identifier into every pixel, along with the disjoint sets that join pixels. Then comes
 * the region map, which groups the pixels of a segmented image by identifier and works out areas,
 * average colours and masks. Last comes the segmentation map, which runs the function on a pixel
 * map, reports to a delegate through the main loop and builds a region map from its output. Images
 * are small and made by hand, so the expected numbers can be worked out on paper.
 */
#include "MQGraphSegmentation.h"
#include "MarlquinPixelMap.h"
#include "MarlquinRegionMap.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace {

// The identifier sits in bytes 1 to 3, lowest byte first, after the alpha byte: {255, 0x34, 0x12,
// 0} reads as 0x1234. This is the reverse of the colour order that argb() writes.
uint32_t idAt(const std::vector<uint8_t>& out, int i) {
    return out[i * 4 + 1] | out[i * 4 + 2] << 8 | out[i * 4 + 3] << 16;
}

// ARGB pixels as the pixel map holds them; colour offsets 1, 2, 3 and alpha 0.
std::vector<uint8_t> argb(int w, int h, const std::function<uint32_t(int, int)>& rgb) {
    std::vector<uint8_t> px(size_t(w) * h * 4);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const uint32_t c = rgb(x, y);
            // The index is widened to size_t before multiplying, so it is not limited to the range
            // of int. A colour of 0x336699 is stored as 255, 0x33, 0x66, 0x99.
            uint8_t* p = &px[(size_t(y) * w + x) * 4];
            p[0] = 255;
            p[1] = uint8_t(c >> 16);
            p[2] = uint8_t(c >> 8);
            p[3] = uint8_t(c);
        }
    }
    return px;
}

TEST(Segmentation, UniformImageIsOneRegionWithOpaqueIdentifier) {
    for (float sigma : {0.0f, 0.5f}) {
        const int w = 7, h = 5;
        auto in = argb(w, h, [](int, int) { return 0x336699u; });
        std::vector<uint8_t> out(in.size(), 0);
        ASSERT_EQ(ad_segment_image(in.data(), out.data(), w, h, 4, 1, 2, 3, sigma, 500, 0, 3, nullptr, nullptr), 1);
        const uint32_t id = idAt(out, 0);
        // Identifiers are pixel indices, so in a 7 by 5 image they stay below 35.
        EXPECT_LT(id, uint32_t(w * h));
        for (int i = 0; i < w * h; ++i) {
            EXPECT_EQ(idAt(out, i), id);
            // The output started as zeros, so the function itself must have written the opaque
            // alpha.
            EXPECT_EQ(out[i * 4], 255);
        }
    }
}

TEST(Segmentation, TwoColourHalvesAreTwoRegions) {
    const int w = 16, h = 8;
    auto in = argb(w, h, [](int x, int) { return x < 8 ? 0x000000u : 0xFFFFFFu; });
    std::vector<uint8_t> out(in.size());
    ASSERT_EQ(ad_segment_image(in.data(), out.data(), w, h, 4, 1, 2, 3, 0.0f, 10, 0, 4, nullptr, nullptr), 1);
    // Gathering the identifiers of each half in a set shows two faults at once: a half split into
    // several regions gives more than one entry, and halves joined together give equal entries.
    std::set<uint32_t> left, right;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) (x < 8 ? left : right).insert(idAt(out, y * w + x));
    EXPECT_EQ(left.size(), 1u);
    EXPECT_EQ(right.size(), 1u);
    EXPECT_NE(*left.begin(), *right.begin());
}

TEST(Segmentation, SinglePixelAndBadInput) {
    std::vector<uint8_t> in = {255, 1, 2, 3}, out(4, 9);
    ASSERT_EQ(ad_segment_image(in.data(), out.data(), 1, 1, 4, 1, 2, 3, 0.5f, 500, 0, 300, nullptr, nullptr), 1);
    // The only pixel has index 0, so its identifier is 0 and just the alpha byte is set; the
    // earlier 9s are gone.
    EXPECT_EQ(out, (std::vector<uint8_t>{255, 0, 0, 0}));

    std::vector<uint8_t> untouched(4, 9);
    // A width of 0 is refused, and so is the colour offset of 4 in the next call, since a
    // four-byte pixel has offsets 0 to 3 only.
    EXPECT_EQ(ad_segment_image(in.data(), untouched.data(), 0, 1, 4, 1, 2, 3, 0.5f, 500, 0, 3, nullptr, nullptr), 0);
    EXPECT_EQ(ad_segment_image(in.data(), untouched.data(), 1, 1, 4, 1, 2, 4, 0.5f, 500, 0, 3, nullptr, nullptr), 0);
    // More pixels than 24-bit indices can address: refused before anything is read.
    EXPECT_EQ(ad_segment_image(in.data(), untouched.data(), 4097, 4097, 4, 1, 2, 3, 0.5f, 500, 0, 3, nullptr, nullptr),
              0);
    EXPECT_EQ(untouched, std::vector<uint8_t>(4, 9));
}

// Regions whose roots lie beyond index 65535 keep distinct identifiers: the third byte of
// the root index is written too.
TEST(Segmentation, IdentifiersKeepAllTwentyFourBits) {
    const int w = 512, h = 260;  // 133,120 pixels
    // Stripes of 128 rows are far apart in colour; each becomes one region.
    auto in = argb(w, h, [](int, int y) { return (y / 130) % 2 ? 0xFFFFFFu : 0x000000u; });
    std::vector<uint8_t> out(in.size());
    ASSERT_EQ(ad_segment_image(in.data(), out.data(), w, h, 4, 1, 2, 3, 0.0f, 1, 0, 1, nullptr, nullptr), 1);
    std::set<uint32_t> ids;
    for (int i = 0; i < w * h; ++i) ids.insert(idAt(out, i));
    ASSERT_EQ(ids.size(), 2u);
    // Each identifier is a pixel index of its own region.
    for (uint32_t id : ids) {
        ASSERT_LT(id, uint32_t(w * h));
        // With the third byte lost, 66,560 would read as 1,024, a pixel in the black part. Looking
        // the identifier up at its own index catches that.
        EXPECT_EQ(idAt(out, int(id)), id);
    }
}

TEST(Segmentation, ProgressNeverDecreasesAndEndsAtOne) {
    std::vector<float> seen;
    const int w = 40, h = 30;
    // Multiplying by 0x010101 copies one grey value into all three colours: at (1, 1) it is 37 +
    // 91 = 128, or 0x808080. The uneven pattern gives the function many differing neighbours to
    // work through.
    auto in = argb(w, h, [](int x, int y) { return uint32_t((x * 37 + y * 91) % 251) * 0x010101u; });
    std::vector<uint8_t> out(in.size());
    ad_segment_image(
        in.data(), out.data(), w, h, 4, 1, 2, 3, 0.5f, 300, 0, 20,
        [](void* ctx, float p) { static_cast<std::vector<float>*>(ctx)->push_back(p); }, &seen);
    ASSERT_GE(seen.size(), 6u);
    EXPECT_EQ(seen.front(), 0.0f);
    EXPECT_EQ(seen.back(), 1.0f);
    for (size_t i = 1; i < seen.size(); ++i) EXPECT_GE(seen[i], seen[i - 1]);
    // These two steps are compared exactly, so they have to be reported as these very float values
    // and not merely close to them.
    EXPECT_NE(std::find(seen.begin(), seen.end(), 0.245f), seen.end());
    EXPECT_NE(std::find(seen.begin(), seen.end(), 0.49f), seen.end());
}

TEST(Segmentation, DisjointSetForest) {
    MQDisjointSetForest* f = dsf_create(6, 2.0f);
    ASSERT_NE(f, nullptr);
    dsf_union(f, 0, 1, 1.0f, 4.0f);
    dsf_union(f, 2, 1, 1.0f, 4.0f);
    dsf_union(f, 3, 4, 0.5f, 4.0f);
    // Six single elements have become {0, 1, 2}, {3, 4} and {5}.
    EXPECT_EQ(f->setCount, 3);
    const int root = dsf_find(f, 2);
    EXPECT_EQ(dsf_find_read_only(f, 0), root);
    EXPECT_EQ(f->elements[root].size, 3u);
    // The threshold of a joined set is the weight of the last join plus the constant divided by
    // the new size. With weight 1, constant 4 and three elements that is 1 + 4 / 3, about 2.33.
    EXPECT_FLOAT_EQ(f->elements[root].threshold, 1.0f + 4.0f / 3.0f);
    EXPECT_NE(dsf_find(f, 3), root);
    dsf_union(f, 0, 2, 9.0f, 1.0f);  // same set: nothing happens
    EXPECT_EQ(f->setCount, 3);
    dsf_destroy(f);
    EXPECT_EQ(dsf_create(0, 1.0f), nullptr);
}

// ---- region map --------------------------------------------------------------------

MarlquinPixelMapRef mapOf(int w, int h, const std::vector<uint32_t>& words) {
    auto map = MarlquinPixelMap::initWithSize({double(w), double(h)});
    // Words are listed row by row: in a map 3 wide, word 4 lands at x = 1, y = 1.
    for (int i = 0; i < w * h; ++i) map->setPixelX(i % w, i / w, words[i]);
    return map;
}

TEST(RegionMap, ChunksOfTwoHundredFiftySix) {
    auto region = MarlquinRegionMapRegion::initWithColor(7, 3);
    for (int i = 0; i < 256; ++i) region->append(1000 + i);
    EXPECT_EQ(region->area(), 256);
    // The second chunk is already there once the first is full, before a 257th value arrives.
    EXPECT_EQ(region->coordinateBufferCount(), 2u);
    region->append(42);
    EXPECT_EQ(region->coordinateForIndex(256), 42);
    EXPECT_EQ(region->coordinateForIndex(255), 1255);
    // An index past the end gives 0 rather than an error, so a caller cannot tell it from a stored
    // 0.
    EXPECT_EQ(region->coordinateForIndex(99999), 0);
    // A region without pixels has no average; the result is 0, with no division by its area.
    EXPECT_EQ(MarlquinRegionMapRegion::initWithColor(1, 1)->averageColorForPixMap(*mapOf(1, 1, {5})), 0u);
}

TEST(RegionMap, UniformSegmentationStatistics) {
    auto seg = mapOf(4, 2, std::vector<uint32_t>(8, 0x00AB0000u));
    auto map = MarlquinRegionMap::initWithSourceImage(seg, seg);
    ASSERT_EQ(map->regionCount(), 1);
    EXPECT_DOUBLE_EQ(map->regions()[0]->areaFractionOfWhole(), 1.0);
    EXPECT_EQ(map->regionMinArea(), 8);
    EXPECT_EQ(map->regionMaxArea(), 8);
    EXPECT_EQ(map->regionMeanArea(), 8);
    // fillWithUniqueColor makes the alpha byte opaque.
    auto unique = map->fillWithUniqueColor();
    // Alpha is the lowest byte of the word, which is why 0x00AB0000 turns into 0x00AB00FF.
    EXPECT_EQ(unique->fastColorForPixelX(3, 1), 0x00AB00FFu);

    map->debugClearRegionBuffers();
    map->updateRegionsStatistics();  // no regions: no division by zero
    EXPECT_EQ(map->regionMeanArea(), 0);
}

TEST(RegionMap, RegionsAveragesFillsAndSorting) {
    // Value A in two separate places (one region), B in the middle.
    const uint32_t A = 0x00000100u, B = 0x00000200u;
    auto seg = mapOf(3, 2, {A, B, A, A, B, A});
    auto src = mapOf(3, 2,
                     {MQFastColor(255, 10, 20, 30), MQFastColor(255, 200, 200, 200), MQFastColor(255, 20, 30, 40),
                      MQFastColor(255, 0, 0, 0), MQFastColor(255, 250, 250, 250), MQFastColor(255, 1, 1, 1)});
    auto map = MarlquinRegionMap::initWithSourceImage(src, seg);
    ASSERT_EQ(map->regionCount(), 2);
    auto a = map->regionForFastColor(A);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->area(), 4);
    EXPECT_EQ(map->regionForFastColor(0x999u), nullptr);
    // A covers 4 of the 6 pixels and B covers 2, so the mean of 4/6 and 2/6 is one half.
    EXPECT_DOUBLE_EQ(map->regionMeanAreaFraction(), 0.5);
    EXPECT_EQ(map->regionMinArea(), 2);
    EXPECT_EQ(map->regionMaxArea(), 4);

    auto filled = map->fillWithAverageColor(nullptr);
    // A: R (10+20+0+1)/4 = 7, G (20+30+0+1)/4 = 12, B (30+40+0+1)/4 = 17.
    EXPECT_EQ(filled->fastColorForPixelX(2, 1), MQFastColor(255, 7, 12, 17));
    // B averages 200 and 250, which makes 225 in each colour.
    EXPECT_EQ(filled->fastColorForPixelX(1, 0), MQFastColor(255, 225, 225, 225));

    map->sortByValueDescending(true);
    // B comes first because its average of 225 is far brighter than that of A.
    EXPECT_EQ(map->regions()[0]->uniqueColor(), B);
    map->sortByAreaDescending(true);
    EXPECT_EQ(map->regions()[0]->uniqueColor(), A);
    map->sortByAreaDescending(false);
    EXPECT_EQ(map->regions()[0]->uniqueColor(), B);

    map->setRegionAverageColorAlpha(0.5);
    auto target = mapOf(3, 2, std::vector<uint32_t>(6, 0xFFFFFFFFu));
    map->fillWithAverageColorOnlyAlphaCached(*target);
    // Half of 255 is 127.5, cut to 127 or 0x7F. Only the alpha byte changes here; the colours of
    // the target stay white until the next call writes the averages.
    EXPECT_EQ(target->fastColorForPixelX(0, 0), 0xFFFFFF7Fu);
    map->fillWithAverageColorNoAlphaCached(*target);
    EXPECT_EQ(target->fastColorForPixelX(0, 0), MQFastColor(127, 7, 12, 17));
    auto wrong = MarlquinPixelMap::initWithSize({2, 2});
    // A target whose size differs from the 3 by 2 map is refused with an exception.
    EXPECT_THROW(map->fillWithAverageColorNoAlphaCached(*wrong), std::invalid_argument);

    std::vector<uint8_t> mask(3 * 2 * 8, 0);  // rows of 8 bytes
    a->writeMaskToBuffer(mask.data(), 8, 9);
    EXPECT_EQ(mask[0], 9);
    EXPECT_EQ(mask[1], 0);
    // Byte 10 is the third pixel of the second row, found by stepping 8 bytes a row. That pixel
    // belongs to A, the region being written, while B's byte above stays 0.
    EXPECT_EQ(mask[8 + 2], 9);
}

}  // namespace

// ---- segmentation map ----------------------------------------------------------------

#include "MarlquinSegmentationMap.h"

#include <Dispatch/NSOperation.h>
#include <Dispatch/NSRunLoop.h>

namespace {

// Answers yes to both questions about what it handles, and keeps the finished map and each
// progress value for the test to look at.
struct RecordingDelegate : MarlquinSegmentationMapDelegate {
    bool respondsToImageSegmented() const override { return true; }
    bool respondsToImageSegmentationProgress() const override { return true; }
    void imageSegmented(const std::shared_ptr<MarlquinSegmentationMap>& map) override { finished = map; }
    void imageSegmentationProgress(double p) override { progress.push_back(p); }
    std::shared_ptr<MarlquinSegmentationMap> finished;
    std::vector<double> progress;
};

MarlquinPixelMapRef twoHalves(int w, int h) {
    auto map = MarlquinPixelMap::initWithSize({double(w), double(h)});
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) map->setPixelX(x, y, x < w / 2 ? MQFastColor(255, 0, 0, 0) : 0xFFFFFFFFu);
    return map;
}

TEST(SegmentationMap, DelegateHearsOnTheMainThreadAndRegionsFollow) {
    auto delegate = std::make_shared<RecordingDelegate>();
    auto map = MarlquinSegmentationMap::initWithSigma(0.0, 500, 3, twoHalves(12, 6), delegate);
    EXPECT_EQ(map->outputPixelMap(), nullptr);
    map->segmentImage();
    // The segmentation is done by the time the call returns; only the delegate's reports wait for
    // the main loop.
    ASSERT_NE(map->outputPixelMap(), nullptr);
    EXPECT_EQ(delegate->finished, nullptr);  // delivered later, on the main loop
    NSRunLoop::mainRunLoop()->runUntilIdle();
    EXPECT_EQ(delegate->finished, map);
    ASSERT_FALSE(delegate->progress.empty());
    EXPECT_EQ(delegate->progress.back(), 1.0);

    // Needs the output made above, since the regions are read from the segmented pixels.
    map->makeRegionMap();
    ASSERT_NE(map->regionMap(), nullptr);
    EXPECT_EQ(map->regionMap()->regionCount(), 2);
    auto averages = map->regionMap()->fillWithAverageColor(nullptr);
    EXPECT_EQ(averages->fastColorForPixelX(0, 0), MQFastColor(255, 0, 0, 0));
    EXPECT_EQ(averages->fastColorForPixelX(11, 5), 0xFFFFFFFFu);
}

TEST(SegmentationMap, OperationQueueRunAndNoQueue) {
    auto delegate = std::make_shared<RecordingDelegate>();
    MarlquinSegmentationMap::segmentImageSigma(0.5, 500, 3, twoHalves(8, 4), delegate, nullptr);
    auto queue = NSOperationQueue::make();
    MarlquinSegmentationMap::segmentImageSigma(0.5, 500, 3, twoHalves(8, 4), delegate, queue);
    // The order matters: the operation has to be over before the main loop is drained, or its
    // report might not be queued yet when the loop goes idle.
    queue->waitUntilAllOperationsAreFinished();
    NSRunLoop::mainRunLoop()->runUntilIdle();
    ASSERT_NE(delegate->finished, nullptr);
    EXPECT_NE(delegate->finished->outputPixelMap(), nullptr);
}

TEST(SegmentationMap, UniqueRegionsSplitSharedIdentifiers) {
    // Two separate areas with the same value, and a third value between them.
    auto map = MarlquinSegmentationMap::initWithSigma(0.5, 500, 3, nullptr, {});
    map->enforceUniqueRegions();  // no output: nothing happens
    map->setOutputPixelMap(mapOf(5, 1, {7, 7, 9, 7, 7}));
    map->enforceUniqueRegions();
    const auto& out = *map->outputPixelMap();
    // New identifiers are handed out from left to right and stored above the alpha byte, so 7, 7,
    // 9, 7, 7 becomes 0, 0, 1, 2, 2, each shifted by 8 bits.
    EXPECT_EQ(out.fastColorForPixelX(0, 0), 0u << 8);
    EXPECT_EQ(out.fastColorForPixelX(1, 0), 0u << 8);
    EXPECT_EQ(out.fastColorForPixelX(2, 0), 1u << 8);
    EXPECT_EQ(out.fastColorForPixelX(3, 0), 2u << 8);

    // The previous call changed the stored words, so the same starting row is set again.
    map->setOutputPixelMap(mapOf(5, 1, {7, 7, 9, 7, 7}));
    map->enforceUniqueRegionsIgnoringColor(9);
    // The ignored value keeps its word unchanged and unshifted, while the two areas of 7 on either
    // side of it still receive different identifiers.
    EXPECT_EQ(map->outputPixelMap()->fastColorForPixelX(2, 0), 9u);
    EXPECT_NE(map->outputPixelMap()->fastColorForPixelX(0, 0), map->outputPixelMap()->fastColorForPixelX(4, 0));
}

}  // namespace
