// The window host's pacing: a turn a tick, cut short by a presented picture,
// the screen updated no more often than once a tick; and the presentation
// signal it waits on, fed by texture layers on other threads.

#include <QuartzCore/CACompositePacer.h>
#include <QuartzCore/CAMetalLayer.h>
#include <QuartzCore/CATextureLayer.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <thread>

namespace {

// A hand-driven clock: the time moves only by the pacer's waits and sleeps; a picture can be
// scheduled to be presented at a given time.
struct ManualHost {
    double t = 100.0;
    uint64_t presentations = 0;
    std::optional<double> presentAt;
    int sleeps = 0;

    CACompositePacer::Clock clock() {
        CACompositePacer::Clock c;
        c.now = [this] { return t; };
        c.sleepUntil = [this](double until) {
            ++sleeps;
            t = std::max(t, until);
        };
        c.waitForPresentation = [this](uint64_t seen, double until) {
            if (presentations != seen) return true;
            if (presentAt && *presentAt < until) {
                t = std::max(t, *presentAt);
                presentAt.reset();
                ++presentations;
                return true;
            }
            t = until;
            return false;
        };
        c.presentationCount = [this] { return presentations; };
        return c;
    }
};

TEST(CompositePacer, TurnsAtTheTickOrAtANewPictureButUpdatesTheScreenAtMostOnceATick) {
    constexpr double tick = 0.016;
    struct Case {
        const char* what;
        double shownAgo;                  // seconds since the last screen update at the start of the wait
        bool composited;                  // the last composite updated the screen
        std::optional<double> presentIn;  // a picture presented this long after the wait began
        double turnsAfter;                // when the next turn comes, from the wait's start
    };
    const Case cases[] = {
        {"no picture: the tick", 0.0, true, std::nullopt, tick},
        {"a picture long after the last update: at once", 1.0, true, 0.003, 0.003},
        {"a picture soon after an update: a tick after it", 0.005, true, 0.001, tick - 0.005},
        {"a picture after a composite that showed nothing new: at once", 1.0, false, 0.002, 0.002},
        {"a picture at the tick's end: the tick", 1.0, true, 0.020, tick},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ManualHost host;
        CACompositePacer pacer(tick, host.clock());
        // An update `shownAgo` before now, then (optionally) a composite that drew nothing.
        const double start = host.t;
        host.t = start - c.shownAgo;
        pacer.beforeComposite();
        pacer.afterComposite(true);
        host.t = start;
        if (!c.composited) {
            pacer.beforeComposite();
            pacer.afterComposite(false);
        }
        if (c.presentIn) host.presentAt = start + *c.presentIn;
        pacer.waitForNextTurn();
        EXPECT_NEAR(host.t - start, c.turnsAfter, 1e-9);
    }
}

TEST(CompositePacer, APicturePresentedDuringTheTurnWakesTheWaitAtOnce) {
    ManualHost host;
    CACompositePacer pacer(0.016, host.clock());
    host.t -= 1.0;
    pacer.beforeComposite();
    host.t += 1.0;
    ++host.presentations;  // presented while the host composited: the composite may not show it
    pacer.afterComposite(true);
    const double start = host.t;
    pacer.waitForNextTurn();
    // Not sooner than a tick after the update, and not a whole idle tick plus that.
    EXPECT_NEAR(host.t - start, 0.016, 1e-9);
    EXPECT_EQ(host.sleeps, 1);
}

TEST(CompositePacer, TextureLayersPresentingOnOtherThreadsWakeTheWait) {
    using Steady = std::chrono::steady_clock;
    const uint64_t before = CATextureLayer::presentationCount();
    // Nothing presented: a deadline already passed gives up.
    EXPECT_FALSE(CATextureLayer::waitForPresentation(before, Steady::now()));

    auto layer = std::make_shared<CATextureLayer>();
    std::thread renderer([layer] { layer->presentTexture(MTLTextureRef{}); });  // nothing to nothing: no picture
    renderer.join();
    EXPECT_EQ(CATextureLayer::presentationCount(), before);

    // A real picture from another thread wakes a wait whose deadline is far off; so does a Metal
    // layer's drawable.
    auto texture = MTLTexture::make(MTLPixelFormatBGRA8Unorm, 4, 4, MTLTextureUsageShaderRead);
    std::thread presenter([layer, texture] { layer->presentTexture(texture); });
    EXPECT_TRUE(CATextureLayer::waitForPresentation(before, Steady::now() + std::chrono::hours(1)));
    presenter.join();
    EXPECT_EQ(CATextureLayer::presentationCount(), before + 1);

    auto metal = std::make_shared<CAMetalLayer>();
    metal->setDrawableSize({4, 4});
    auto drawable = metal->nextDrawable();
    ASSERT_TRUE(drawable);
    std::thread drawer([drawable] { drawable->present(); });
    EXPECT_TRUE(CATextureLayer::waitForPresentation(before + 1, Steady::now() + std::chrono::hours(1)));
    drawer.join();
    EXPECT_EQ(CATextureLayer::presentationCount(), before + 2);
    // Presentations already counted do not wait.
    EXPECT_TRUE(CATextureLayer::waitForPresentation(before, Steady::now() + std::chrono::hours(1)));
}

}  // namespace
