/*
 * Checks distance fields, normal-map pyramids, the enlargement procedures and the fluid solver
 * against results worked out by hand. Small float images go into a recipe, Pixels renders what
 * comes back, and single pixels, sums or extents are compared with the expected numbers. Some
 * enlargement tests do not look at pixels but record the names of the passes a recipe applies,
 * through an observer that is shared by the whole process. The solver tests load dye and settings
 * first and then run the passes, either directly or as a job on a queue.
 */
#include "CoreImageKernelsTestSupport.h"
#include "MQCIDistanceTransform.h"
#include "MQCINormalMaps_old.h"
#include "MQCISuperResolution.h"
#include "MQCoreImageUtilities.h"
#include "MQFluidSimulation.h"
#include "MQProcessQueue.h"

#include "WaitOnMainLoop.h"

#include <CoreImage/CIImageAccumulator.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <thread>

using cik::vec4;
using kerneltest::flat;
using kerneltest::imageOf;
using kerneltest::Pixels;

TEST(CoreImageKernelsFields, DistanceToTheNearestDarkPixel) {
    // One dark pixel at (2, 2) of a white 9 x 9 image.
    auto dot = imageOf(9, 9, [](int x, int y) { return x == 2 && y == 2 ? vec4(0, 0, 0, 1) : vec4(1); });
    // The second argument is the distance limit, and results are the distance divided by it, held
    // at 1. The pixel at (5, 2) is 3 away, so 3 / 4 = 0.75; the one at (4, 4) is sqrt(4 + 4) away,
    // so about 0.707.
    const Pixels d(MQCIDistanceTransform::distanceTransformValueImage(dot, 4));
    EXPECT_FLOAT_EQ(d.at(2, 2).x, 0.0f);
    EXPECT_FLOAT_EQ(d.at(5, 2).x, 0.75f);  // 3 along x
    EXPECT_FLOAT_EQ(d.at(5, 6).x, 1.0f);   // 5 away: beyond the limit
    EXPECT_NEAR(d.at(4, 4).x, std::sqrt(8.0f) / 4, 1e-5);
    // With a direction the search runs only along that axis. On the dark pixel's row (0, 2) is 2
    // away and gives 2 / 4 = 0.5, while (2, 3) is right next to the dark pixel but in another row,
    // so it counts as out of reach.
    const Pixels h(MQCIDistanceTransform::distanceTransformValueImage(dot, 4, CIVector::vectorWithX(1, 0)));
    EXPECT_FLOAT_EQ(h.at(0, 2).x, 0.5f);
    EXPECT_FLOAT_EQ(h.at(2, 3).x, 1.0f);  // nothing dark along its row
    // A limit of 0 would make the division meaningless; a white pixel then has to read as 1, the
    // same as beyond the limit.
    EXPECT_FLOAT_EQ(Pixels(MQCIDistanceTransform::distanceTransformValueImage(dot, 0)).at(3, 3).x, 1.0f);
}

TEST(CoreImageKernelsFields, PyramidsMergeTheirOctaves) {
    // On a flat image each octave has the same value, so whatever the blending does, the merged
    // result must still be 0.5. The tolerances only leave room for resampling and blurring.
    auto image = flat(16, 16, 0.5f);
    // Level counts of 0 and 8 are refused with null, and so is a merge of a single map further
    // down. Callers have to check the result before they use it.
    EXPECT_EQ(MQCINormalMaps::blendedPyramid(image, 0), nullptr);
    EXPECT_EQ(MQCINormalMaps::blendedPyramid(image, 8), nullptr);
    auto one = MQCINormalMaps::blendedPyramid(image, 1);
    ASSERT_NE(one, nullptr);
    EXPECT_TRUE(CGRectEqualToRect(one->extent(), image->extent()));
    EXPECT_NEAR(Pixels(one).at(8, 8).x, 0.5f, 1e-4);
    auto blurred = MQCINormalMaps::blendedBlurPyramid(image, 3, 2);
    ASSERT_NE(blurred, nullptr);
    EXPECT_NEAR(Pixels(blurred).at(8, 8).x, 0.5f, 1e-3);
    EXPECT_EQ(MQCINormalMaps::mergeMaps({image}), nullptr);
    // Five black maps and one white one: an equal-weight mean gives 1 / 6. With the white map in
    // last place, a merge that dropped its final input would give 0.
    EXPECT_NEAR(Pixels(MQCINormalMaps::mergeMaps(
                           {flat(4, 4, 0), flat(4, 4, 0), flat(4, 4, 0), flat(4, 4, 0), flat(4, 4, 0), flat(4, 4, 1)}))
                    .at(1, 1)
                    .x,
                1.0f / 6, 1e-6);
}

TEST(CoreImageKernelsFields, SuperResolutionSizesAndTwoTones) {
    // The count is the number of doublings needed to reach at least the wanted factor. A factor of
    // 3 needs 2, because one doubling gives only 2 and two give 4; factors of 1 and less need
    // none.
    EXPECT_EQ(MQCISuperResolution::doublingCount(1), 0);
    EXPECT_EQ(MQCISuperResolution::doublingCount(0.5), 0);
    EXPECT_EQ(MQCISuperResolution::doublingCount(2), 1);
    EXPECT_EQ(MQCISuperResolution::doublingCount(3), 2);
    EXPECT_EQ(MQCISuperResolution::doublingCount(8), 3);

    auto stairs = imageOf(8, 8, [](int x, int y) { return x > y ? vec4(0, 0, 0, 1) : vec4(1); });
    // At a factor of 1 the very same image reference comes back, not a copy with equal pixels.
    EXPECT_EQ(MQCISuperResolution::upscaleImageUsingEPX(stairs, 1), stairs);
    EXPECT_EQ(MQCISuperResolution::upscaleImageUsingEPX(nullptr, 2), nullptr);
    // Three is not a power of two, so it cannot be reached by doubling alone; the final size must
    // still be 8 x 3 = 24.
    for (auto out : {MQCISuperResolution::upscaleImageUsingEPX(stairs, 3),
                     MQCISuperResolution::upscaleImageUsingScale2x(stairs, 3, true),
                     MQCISuperResolution::upscaleImageUsingFX0D(stairs, 3),
                     MQCISuperResolution::upscaleImageUsingJitter(stairs, 3)}) {
        ASSERT_NE(out, nullptr);
        EXPECT_NEAR(out->extent().size.width, 24, 1e-9);
        EXPECT_NEAR(out->extent().size.height, 24, 1e-9);
    }
    // EPX at exactly 2: a staircase pixel's outer corner is cut, and only the two tones appear.
    const Pixels p(MQCISuperResolution::upscaleImageUsingEPX(stairs, 2));
    // Source pixel (1, 0) is black and covers x 2 to 3 and y 0 to 1 of the output. It has white to
    // the left and above, so its upper left sub-pixel (2, 1) turns white while the lower right one
    // (3, 0) stays black.
    EXPECT_EQ(p.at(2, 1).x, 1.0f);
    EXPECT_EQ(p.at(3, 0).x, 0.0f);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) ASSERT_TRUE(p.at(x, y).x == 0.0f || p.at(x, y).x == 1.0f) << x << "," << y;
    // Factors below 1 shrink the image: 8 x 0.5 = 4.
    auto half = MQCISuperResolution::upscaleImageUsingEPX(stairs, 0.5);
    EXPECT_NEAR(half->extent().size.width, 4, 1e-9);
}

namespace {
// Adds up the red channel over a rectangle of w x h at the origin. This total is the amount of
// dye, which the solver tests compare before and after their passes.
float densitySum(const MQFluidSimulation& s, int w, int h) {
    const Pixels p(s.outputImageCI(), CGRectMake(0, 0, w, h));
    float sum = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) sum += p.at(x, y).x;
    return sum;
}
CIImageRef blob() {
    // The dye covers x 5 to 7 and y 3 to 4, which is 3 x 2 = 6 pixels of value 1, so a density sum
    // of 6 is the starting total wherever this image is used.
    return imageOf(16, 8, [](int x, int y) {
        const float v = (x >= 5 && x < 8 && y >= 3 && y < 5) ? 1.0f : 0.0f;
        return vec4(v, v, v, 1);
    });
}
}  // namespace

TEST(CoreImageKernelsFields, FluidFieldsStartAsTheirColours) {
    auto sim = MQFluidSimulation::initWithSize(CGSizeMake(64, 32));
    ASSERT_NE(sim, nullptr);
    // All the fields share the simulation's size, both velocity maps included.
    for (auto acc : {sim->velocityBuffer()->sourceMap(), sim->velocityBuffer()->destinationMap(), sim->pressureBuffer(),
                     sim->densityBuffer(), sim->divergenceMap(), sim->boundaryMap(), sim->particleMap()})
        EXPECT_TRUE(CGRectEqualToRect(acc->extent(), CGRectMake(0, 0, 64, 32)));
    // Before any pass the density is opaque black and the particle map is white. A size with a
    // zero side yields null instead of an empty simulation.
    const Pixels out(sim->outputImageCI());
    EXPECT_EQ(out.at(10, 10).x, 0.0f);
    EXPECT_EQ(out.at(10, 10).w, 1.0f);
    EXPECT_EQ(Pixels(sim->getParticles()).at(3, 3).x, 1.0f);
    EXPECT_EQ(MQFluidSimulation::initWithSize(CGSizeMake(0, 4)), nullptr);
}

TEST(CoreImageKernelsFields, FluidConservesDyeAndCountsPasses) {
    // Still fluid with diffusion: the dye spreads, its total stays.
    auto still = MQFluidSimulation::initWithSize(CGSizeMake(16, 8));
    still->setInputImageCI(blob());
    still->setDiffusion(0.7);
    still->setIterationCount(3);
    // The total has to be read before doProcessing, since the passes change the density in place
    // of the loaded image. It also serves as the reference for the moving case, which starts from
    // the same blob.
    const float before = densitySum(*still, 16, 8);
    still->doProcessing();
    EXPECT_EQ(still->passesRun(), 3);
    EXPECT_NEAR(densitySum(*still, 16, 8), before, 0.02f);
    // Pixel (6, 3) lies inside the blob and must have lost dye; (4, 3) lies just left of it and
    // must have gained some. Together with the unchanged sum this shows spreading, not fading.
    // Fluid at rest also builds up no pressure.
    EXPECT_LT(Pixels(still->outputImageCI()).at(6, 3).x, 1.0f);
    EXPECT_GT(Pixels(still->outputImageCI()).at(4, 3).x, 0.0f);
    EXPECT_EQ(Pixels(still->pressureBuffer()->image()).at(5, 5).x, 0.0f);

    // Uniform flow of one pixel a step without diffusion carries the dye two pixels in two passes.
    auto moving = MQFluidSimulation::initWithSize(CGSizeMake(16, 8));
    moving->setInputImageCI(blob());
    moving->setDiffusion(0);
    // Red holds the velocity along x, in pixels a step. Two passes carry the blob from x 5 to 7
    // over to x 7 to 9, so (7, 3) and (9, 4) are full and (5, 3) is empty. Diffusion is 0 so that
    // the edges stay sharp enough to test.
    moving->setVelocities(imageOf(16, 8, [](int, int) { return vec4(1, 0, 0, 1); }));
    moving->setIterationCount(2);
    moving->doProcessing();
    const Pixels moved(moving->outputImageCI());
    EXPECT_NEAR(moved.at(7, 3).x, 1.0f, 1e-3);
    EXPECT_NEAR(moved.at(9, 4).x, 1.0f, 1e-3);
    EXPECT_NEAR(moved.at(5, 3).x, 0.0f, 1e-3);
    EXPECT_NEAR(densitySum(*moving, 16, 8), before, 0.02f);

    auto once = MQFluidSimulation::initWithSize(CGSizeMake(8, 8));
    // A count of 0 still makes one pass, whereas cancelling before the start makes none.
    once->setIterationCount(0);
    once->doProcessing();
    EXPECT_EQ(once->passesRun(), 1);
    auto cancelled = MQFluidSimulation::initWithSize(CGSizeMake(8, 8));
    cancelled->cancel();
    cancelled->doProcessing();
    EXPECT_EQ(cancelled->passesRun(), 0);
}

TEST(CoreImageKernelsFields, FluidRunsAsAQueueJobUntilCancelled) {
    // Without a count the job runs until cancelled; every wait is bounded, so a solver
    // that never makes a pass, or never stops, fails instead of hanging.
    auto queue = MQProcessQueue::make();
    auto sim = MQFluidSimulation::initWithSize(CGSizeMake(8, 8));
    sim->setIterationCount(-1);
    queue->addProcessAndBegin(sim);
    // The wait keeps the main loop turning while the job works, and at least 4 passes prove that
    // it goes on by itself without a count.
    ASSERT_TRUE(waitOnMainLoop([&] { return sim->passesRun() >= 4; }));
    queue->cancel();
    ASSERT_TRUE(waitOnMainLoop([&] { return !queue->isRunning(); }));
    // The job may finish more passes between the wait and the cancel, so only a lower bound can be
    // tested.
    EXPECT_GE(sim->passesRun(), 4);
    EXPECT_TRUE(queue->outputQueue().empty());  // a cancelled job does not end

    // With a count it ends by itself and lands in the output list; its output is the density.
    auto counted = MQFluidSimulation::initWithSize(CGSizeMake(16, 8));
    counted->setInputImageCI(blob());
    counted->setIterationCount(2);
    // The same queue is used again after its cancel, so cancelling must not stop it from taking
    // new jobs.
    queue->addProcessAndBegin(counted);
    ASSERT_TRUE(waitOnMainLoop([&] { return queue->outputQueue().size() == 1; }));
    EXPECT_EQ(counted->passesRun(), 2);
    EXPECT_EQ(queue->outputQueue().front(), counted);
    EXPECT_NEAR(densitySum(*counted, 16, 8), 6.0f, 0.05f);
    // The main run loop is shared by the whole process, so work still waiting there is dropped
    // before it can run during another test.
    NSRunLoop::mainRunLoop()->removeAllPendingWork();
}

TEST(CoreImageKernelsFields, OldNormalMapsAverageTheirLevels) {
    using O = MQCINormalMaps_old;
    auto black = flat(4, 4, 0), white = flat(4, 4, 1);
    // Each overload takes a fixed number of maps and gives them equal weight: one white map among
    // six, two or eight yields 1 / 6, 1 / 2 or 1 / 8.
    EXPECT_NEAR(Pixels(O::merge(black, black, black, black, black, white)).at(1, 1).x, 1.0f / 6, 1e-6);
    EXPECT_NEAR(Pixels(O::merge(black, white)).at(1, 1).y, 0.5f, 1e-6);
    EXPECT_NEAR(Pixels(O::merge(black, black, black, white, black, black, black, black)).at(1, 1).z, 0.125f, 1e-6);

    // A ramp rising with x: this normal map leans the opposite way to MQCIKernels'.
    auto ramp = imageOf(8, 8, [](int x, int) { return vec4(x * 0.1f, 0, 0, 1); });
    const Pixels oldMap(O::convertValueToNormalMap(ramp, 1));
    // The ramp rises by 0.1 a pixel, so the neighbours on both sides differ by 0.2. Scaled by the
    // factor this gives k of about 0.142, and red becomes about 0.642; nothing changes along y, so
    // green stays at 0.5.
    const float k = 0.70921985815603f * 0.2f;
    EXPECT_NEAR(oldMap.at(4, 4).x, 0.5f + k, 1e-5);
    EXPECT_NEAR(oldMap.at(4, 4).y, 0.5f, 1e-6);
    const Pixels magnitude(O::encodeNormalMapMagnitudeInBlueChannel(O::convertValueToNormalMap(ramp, 1)));
    // The magnitude is the length of the offset from 0.5, doubled and scaled by 1 / sqrt(2). Here
    // only x has an offset, so it is 2 x 0.142 x 0.707, about 0.2.
    EXPECT_NEAR(magnitude.at(4, 4).z, 2 * k * 0.707106781186548f, 1e-5);
    // The blue magnitude is inverted into a value: 1 - 0.25 = 0.75.
    EXPECT_NEAR(
        Pixels(O::debugMagnitudeChannelToInvertedValueMap(imageOf(2, 2, [](int, int) { return vec4(0, 0, 0.25f, 1); })))
            .at(1, 1)
            .x,
        0.75f, 1e-6);
    const Pixels flatMap(O::convertValueToNormalMap(flat(6, 6, 0.3f), 1));
    EXPECT_NEAR(flatMap.at(3, 3).x, 0.5f, 1e-6);
    EXPECT_NEAR(flatMap.at(3, 3).z, 0.0f, 1e-6);

    auto pyramid = O::normalMap2Double(flat(32, 32, 0.5f));
    ASSERT_NE(pyramid, nullptr);
    EXPECT_TRUE(CGRectEqualToRect(pyramid->extent(), CGRectMake(0, 0, 32, 32)));
    EXPECT_NEAR(Pixels(pyramid).at(16, 16).x, 0.5f, 1e-3);
}

namespace {
/// The names of the kernel passes a recipe applies, in order.
std::vector<std::string> passesOf(const std::function<CIImageRef()>& build) {
    std::vector<std::string> names;
    // Passes are reported while the recipe is being built, so no rendering is needed. The observer
    // holds a reference to the local list and must be removed before this function returns.
    MQCoreImageUtilities::setPassObserver([&](const std::string& n) { names.push_back(n); });
    CIImageRef out = build();
    MQCoreImageUtilities::setPassObserver(nullptr);
    EXPECT_NE(out, nullptr);
    return names;
}

/// For each median of an FX1D run, the number of doublings done before it.
std::vector<int> medianSchedule(const std::vector<std::string>& names) {
    std::vector<int> at;
    int enlargements = 0;
    for (const auto& n : names) {
        if (n.rfind("MQSuperResolutionMQFX1DScale2X", 0) == 0) ++enlargements;
        if (n == "MQConvMedian") at.push_back(enlargements / 2);
    }
    return at;
}
}  // namespace

TEST(CoreImageKernelsFields, FXPassSchedules) {
    using S = MQCISuperResolution;
    auto stairs = imageOf(8, 8, [](int x, int y) { return x > y ? vec4(0, 0, 0, 1) : vec4(1); });
    struct Case {
        double m;
        long quality;
        std::vector<int> medians;
    };
    // For a factor of 8 at quality 2 there are three doublings, with medians after the first and
    // the third. Quality 1 keeps only the last median and quality 0 has none. At 0.5 nothing is
    // doubled, yet quality 2 still runs one median, hence the 0.
    for (const Case& c : {Case{8, 2, {1, 3}}, Case{4, 2, {1, 2}}, Case{4, 1, {2}}, Case{8, 0, {}}, Case{0.5, 2, {0}}}) {
        auto names = passesOf([&] { return S::upscaleImageUsingFX1D(stairs, c.m, true, c.quality); });
        EXPECT_EQ(medianSchedule(names), c.medians) << "m " << c.m << " quality " << c.quality;
        EXPECT_EQ(std::count(names.begin(), names.end(), "MQSuperResolutionMQFX1DScale2X"), 2 * S::doublingCount(c.m));
    }
    // FX2D: one contrast pass, eight passes on the first doubling, seven (ending in a median)
    // after, then the pre-crop filter.
    for (auto [m, total] : {std::pair{2.0, 9}, {4.0, 16}, {8.0, 23}}) {
        auto names = passesOf([&] { return S::upscaleImageUsingFX2D(stairs, m); });
        ASSERT_EQ(int(names.size()), total + 1) << m;
        EXPECT_EQ(names.front(), "MQSuperResolutionMQFX2DLocalContrast");
        EXPECT_EQ(names.back(), "precrop");
        EXPECT_EQ(std::count(names.begin(), names.end(), "MQSuperResolutionMQFX2DScale2X_Scale2x"), 1);
        EXPECT_EQ(std::count(names.begin(), names.end(), "MQConvMedian"), S::doublingCount(m) - 1);
    }
}

TEST(CoreImageKernelsFields, FXProceduresSmoothStaircasesAndKeepTones) {
    using S = MQCISuperResolution;
    auto stairs = imageOf(8, 8, [](int x, int y) { return x > y ? vec4(0, 0, 0, 1) : vec4(1); });
    const Pixels nearest(stairs->imageBySamplingNearest()->imageByApplyingTransform(CGAffineTransformMakeScale(2, 2)),
                         CGRectMake(0, 0, 16, 16));
    struct Case {
        const char* name;
        CIImageRef out;
    };
    for (const Case& c :
         {Case{"FX1D", S::upscaleImageUsingFX1D(stairs, 2, true, 0)}, Case{"FX2D", S::upscaleImageUsingFX2D(stairs, 2)},
          Case{"FX3D", S::upscaleImageUsingFX3D(stairs, 2)}}) {
        ASSERT_NE(c.out, nullptr) << c.name;
        const CGRect e = c.out->extent();
        const Pixels p(c.out, e);
        // Extents need not start at (0, 0), so positions are counted from the result's own corner.
        auto at = [&](int x, int y) { return p.at(int(e.origin.x) + x, int(e.origin.y) + y).x; };
        // Far from the diagonal the tones stay; along it the result is not the blocky doubling.
        EXPECT_NEAR(at(14, 1), 0.0f, 1e-3) << c.name;
        EXPECT_NEAR(at(1, 14), 1.0f, 1e-3) << c.name;
        int differing = 0;
        // Counts pixels that are off by more than 0.25 from plain doubling. There must be some, or
        // nothing was smoothed, but fewer than 40 of the 256, so that changes stay near the
        // diagonal.
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) differing += std::fabs(at(x, y) - nearest.at(x, y).x) > 0.25f;
        EXPECT_GT(differing, 0) << c.name;
        EXPECT_LT(differing, 40) << c.name;
    }
    // FX0D's edge passes keep a one-pixel staircase as it is, at twice the size.
    auto fx0 = S::upscaleImageUsingFX0D(stairs, 2);
    ASSERT_NE(fx0, nullptr);
    const Pixels p0(fx0, fx0->extent());
    int ox = int(fx0->extent().origin.x), oy = int(fx0->extent().origin.y);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) ASSERT_NEAR(p0.at(ox + x, oy + y).x, nearest.at(x, y).x, 1e-3) << x << "," << y;
}

TEST(CoreImageKernelsFields, FXProceduresReachTheirSizes) {
    using S = MQCISuperResolution;
    auto stairs = imageOf(8, 8, [](int x, int y) { return x > y ? vec4(0, 0, 0, 1) : vec4(1); });
    struct Case {
        std::string name;
        CIImageRef out;
        double size;
    };
    // Expected sizes are 8 times the factor, including those that are no power of two and one
    // below 1.
    const std::vector<Case> cases = {
        {"FX0D clockwise", S::upscaleImageUsingFX0D_CLOCKWISE_ROTATION(stairs, 3), 24},
        {"FX1D quality 0", S::upscaleImageUsingFX1D(stairs, 4, true, 0), 32},
        {"FX1D quality 2", S::upscaleImageUsingFX1D(stairs, 8, false, 2), 64},
        {"FX1D shrinking", S::upscaleImageUsingFX1D(stairs, 0.5, true, 1), 4},
        {"FX2D", S::upscaleImageUsingFX2D(stairs, 3), 24},
        {"FX2D AA 1x", S::upscaleImageUsingFX2DwithAAat1x(stairs, true), 8},
        {"FX2D AA 3x", S::upscaleImageUsingFX2DwithAAat3x(stairs, false), 24},
        {"FX2D AA 4x", S::upscaleImageUsingFX2DwithAAat4x(stairs, false), 32},
        {"FX3D", S::upscaleImageUsingFX3D(stairs, 2), 16},
    };
    for (const auto& c : cases) {
        ASSERT_NE(c.out, nullptr) << c.name;
        EXPECT_NEAR(c.out->extent().size.width, c.size, 1e-6) << c.name;
        EXPECT_NEAR(c.out->extent().size.height, c.size, 1e-6) << c.name;
    }
    // FX2D keeps a two-tone image two-toned.
    auto fx = S::upscaleImageUsingFX2D(stairs, 2);
    const CGRect e = fx->extent();
    const Pixels p(fx);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            // Exact comparison is meant here: a blended value, however close to 0 or 1, would be a
            // third tone.
            const float v = p.at(int(e.origin.x) + x, int(e.origin.y) + y).x;
            ASSERT_TRUE(v == 0.0f || v == 1.0f) << x << "," << y << " " << v;
        }
    EXPECT_EQ(S::upscaleImageUsingFX2DwithAAat2x(nullptr, true), nullptr);
}
