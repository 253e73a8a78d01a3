// Layer and view animations on the manual clock: presentation values,
// timing, fill modes, delegates, transactions and view animation blocks.

#include "KitTestSupport.h"

#include <QuartzCore/CAAnimation.h>
#include <QuartzCore/CALayer.h>
#include <QuartzCore/CAShapeLayer.h>
#include <UIKit/UIView.h>

#include <vector>

namespace {

// Writes callbacks down as words in order, so one comparison checks their sequence, their number
// and the finished flag.
class Recorder : public CAAnimationDelegate {
public:
    std::vector<std::string> events;
    void animationDidStart(CAAnimation*) override { events.push_back("start"); }
    void animationDidStop(CAAnimation*, bool finished) override { events.push_back(finished ? "stop" : "cancel"); }
};

// Reads the value as shown at the clock's current time, not the model value. The fallback of -1
// lies outside the values these tests expect, so a missing number fails the check.
double presented(const CALayerRef& layer, const std::string& key) {
    return CAValueNumber(layer->presentationLayer()->valueForKeyPath(key), -1);
}

}  // namespace

TEST_F(KitTest, BasicAnimationPresentsInterpolatedValueAndModelStays) {
    auto layer = CALayer::layer();
    auto a = CABasicAnimation::animationWithKeyPath("opacity");
    a->setFromValue(0.0);
    a->setToValue(1.0);
    a->setDuration(2);
    // The model is set to the end value before the animation is added, so nothing jumps back when
    // the animation is removed.
    layer->setOpacity(1);
    layer->addAnimation(a, "fade");
    advance(1);
    EXPECT_NEAR(presented(layer, "opacity"), 0.5, 1e-6);
    EXPECT_FLOAT_EQ(layer->opacity(), 1);
    // Brings the total to 2.01 seconds, just past the duration of 2.
    advance(1.01);
    EXPECT_EQ(layer->animationForKey("fade"), nullptr) << "removed on completion";
    EXPECT_NEAR(presented(layer, "opacity"), 1, 1e-6);
}

TEST_F(KitTest, TimingFunctionsCurvesAndSubKeyPaths) {
    // Linear and ease-in-ease-out have equal bounds because both are symmetric about their middle
    // and pass through exactly 0.5. The other two only need to lie on the proper side of it, so
    // they get a range.
    struct Case {
        std::string curve;
        double low, high;  // eased progress at t = 0.5 of the duration
    } cases[] = {{kCAMediaTimingFunctionLinear, 0.5, 0.5},
                 {kCAMediaTimingFunctionEaseInEaseOut, 0.5, 0.5},
                 {kCAMediaTimingFunctionEaseIn, 0.2, 0.45},
                 {kCAMediaTimingFunctionEaseOut, 0.55, 0.8}};
    for (auto& c : cases) {
        auto layer = CALayer::layer();
        auto a = CABasicAnimation::animationWithKeyPath("position.x");
        a->setFromValue(0.0);
        a->setToValue(100.0);
        a->setDuration(1);
        a->setTimingFunction(CAMediaTimingFunction::functionWithName(c.curve));
        layer->addAnimation(a, "move");
        double t0 = CACurrentMediaTime();
        ProcessClock::advance(0.5);
        double x = presented(layer, "position.x");
        // Progress is scaled to the 100 points travelled: ease-in must be between 20 and 45 at
        // half time.
        EXPECT_GE(x, c.low * 100 - 1e-6) << c.curve;
        EXPECT_LE(x, c.high * 100 + 1e-6) << c.curve;
        // Goes a full second past the end of this animation before the next curve starts on a
        // fresh layer.
        ProcessClock::advanceTo(t0 + 2);
    }
    auto layer = CALayer::layer();
    auto spin = CABasicAnimation::animationWithKeyPath("transform.scale");
    spin->setFromValue(1.0);
    spin->setToValue(3.0);
    spin->setDuration(1);
    layer->addAnimation(spin, "scale");
    ProcessClock::advance(0.5);
    EXPECT_NEAR(presented(layer, "transform.scale"), 2, 1e-6);
    // The sub-key path must reach the matrix itself, not just read back under its own name:
    // halfway from 1 to 3, the horizontal factor is 2.
    EXPECT_NEAR(layer->presentationLayer()->affineTransform().a, 2, 1e-6);
}

TEST_F(KitTest, FillModesRepeatsAndDelegateCalls) {
    auto layer = CALayer::layer();
    auto rec = std::make_shared<Recorder>();
    auto a = CABasicAnimation::animationWithKeyPath("opacity");
    a->setFromValue(0.2);
    a->setToValue(0.8);
    a->setDuration(1);
    // The animation is active from 1 to 2 seconds after now. The clock steps below land at 0.5,
    // 1.5 and 2.5: in the delay, in the middle and after the end.
    a->setBeginTime(CACurrentMediaTime() + 1);
    a->setFillMode(kCAFillModeBoth);
    // Needed together with the fill mode: an animation removed at its end could no longer hold 0.8
    // afterwards.
    a->setRemovedOnCompletion(false);
    a->setDelegate(rec);
    layer->addAnimation(a, "a");
    ProcessClock::advance(0.5);
    EXPECT_NEAR(presented(layer, "opacity"), 0.2, 1e-6) << "backwards fill during the delay";
    // The start is reported when the active time begins, not when the animation is added.
    EXPECT_TRUE(rec->events.empty());
    ProcessClock::advance(1);
    EXPECT_EQ(rec->events, std::vector<std::string>{"start"});
    ProcessClock::advance(1);
    EXPECT_NEAR(presented(layer, "opacity"), 0.8, 1e-6) << "forwards fill after the end";
    EXPECT_EQ(rec->events, (std::vector<std::string>{"start", "stop"}));
    // The delegate has had its stop, yet the animation stays attached because removal on
    // completion was turned off.
    EXPECT_NE(layer->animationForKey("a"), nullptr);

    auto pulse = CABasicAnimation::animationWithKeyPath("opacity");
    pulse->setFromValue(0.0);
    pulse->setToValue(1.0);
    pulse->setDuration(1);
    pulse->setAutoreverses(true);
    // With autoreverse one cycle lasts 2 seconds, up and back, so two cycles last 4. The checks
    // fall at 1.5, 3.5 and 4.5 seconds, the last one after the animation has been removed.
    pulse->setRepeatCount(2);
    auto l2 = CALayer::layer();
    l2->addAnimation(pulse, "pulse");
    ProcessClock::advance(1.5);
    EXPECT_NEAR(presented(l2, "opacity"), 0.5, 1e-6) << "on the way back";
    ProcessClock::advance(2);
    EXPECT_NEAR(presented(l2, "opacity"), 0.5, 1e-6) << "second cycle, going up";
    ProcessClock::advance(1);
    EXPECT_EQ(l2->animationForKey("pulse"), nullptr);
}

TEST_F(KitTest, KeyframeAndGroupAnimations) {
    auto layer = CALayer::layer();
    auto k = CAKeyframeAnimation::animationWithKeyPath("position");
    k->setValues({CGPoint{0, 0}, CGPoint{100, 0}, CGPoint{100, 100}});
    // Key times are fractions of the 4 seconds: the first leg runs from 0 to 1 second, the second
    // from 1 to 4.
    k->setKeyTimes({0, 0.25, 1});
    k->setDuration(4);
    auto fade = CABasicAnimation::animationWithKeyPath("opacity");
    fade->setFromValue(1.0);
    fade->setToValue(0.0);
    // Shorter than the group, so this child ends halfway through while the keyframes go on.
    fade->setDuration(2);
    auto group = CAAnimationGroup::animation();
    group->setAnimations({k, fade});
    group->setDuration(4);
    layer->addAnimation(group, "group");
    ProcessClock::advance(0.5);
    auto p = layer->presentationLayer();
    // Half a second is the middle of the first leg, hence 50, and a quarter of the fade, hence an
    // opacity of 0.75.
    EXPECT_NEAR(p->position().x, 50, 1e-6);
    EXPECT_NEAR(p->position().y, 0, 1e-6);
    EXPECT_NEAR(p->opacity(), 0.75, 1e-6);
    ProcessClock::advance(2.5);  // t = 3: fade is over (removed fill), path in second leg
    // Asked for again after the clock has moved, so the checks read the state at 3 seconds.
    p = layer->presentationLayer();
    EXPECT_NEAR(p->position().x, 100, 1e-6);
    // Two of the second leg's three seconds have passed: 100 × 2/3.
    EXPECT_NEAR(p->position().y, 66.6667, 1e-3);
    EXPECT_FLOAT_EQ(p->opacity(), 1);
}

TEST_F(KitTest, ShapeStrokeEndAnimatesAndRemovalReportsUnfinished) {
    auto shape = CAShapeLayer::layer();
    auto rec = std::make_shared<Recorder>();
    auto a = CABasicAnimation::animationWithKeyPath("strokeEnd");
    a->setFromValue(0.0);
    a->setToValue(1.0);
    a->setDuration(1);
    a->setDelegate(rec);
    shape->addAnimation(a, "draw");
    ProcessClock::advance(0.25);
    EXPECT_NEAR(presented(shape, "strokeEnd"), 0.25, 1e-6);
    // No clock step follows, so the delegate must hear of the removal right away, with finished
    // false.
    shape->removeAllAnimations();
    EXPECT_EQ(rec->events, (std::vector<std::string>{"start", "cancel"}));
    // The test never sets strokeEnd on the model, so this is the layer's own default showing
    // again.
    EXPECT_NEAR(presented(shape, "strokeEnd"), 1, 1e-6);
}

TEST_F(KitTest, TransactionsDisableImplicitActionsAndRunCompletion) {
    auto layer = CALayer::layer();
    window->layer()->addSublayer(layer);  // live tree: changes animate implicitly
    layer->setOpacity(0);
    ASSERT_NE(layer->animationForKey("opacity"), nullptr);
    // Half of the implicit duration of 0.25 seconds. Opacity falls from 1 to 0, so the expected
    // value is 1 minus the default curve at 0.5.
    ProcessClock::advance(0.125);
    EXPECT_NEAR(presented(layer, "opacity"),
                1 - CAMediaTimingFunction::functionWithName(kCAMediaTimingFunctionDefault)->evaluate(0.5), 1e-6);

    int completions = 0;
    CATransaction::begin();
    CATransaction::setDisableActions(true);
    CATransaction::setCompletionBlock([&] { ++completions; });
    layer->setPosition({50, 50});
    CATransaction::commit();
    EXPECT_EQ(layer->animationForKey("position"), nullptr);
    EXPECT_EQ(completions, 1) << "nothing animated: completes at commit";

    CATransaction::begin();
    // Applies to the implicit animation that the position change below creates; its completion
    // must wait for that second to pass.
    CATransaction::setAnimationDuration(1);
    CATransaction::setCompletionBlock([&] { ++completions; });
    layer->setPosition({80, 80});
    CATransaction::commit();
    EXPECT_EQ(completions, 1);
    advance(1.1);
    EXPECT_EQ(completions, 2);

    CATransaction::commit();  // unbalanced: logged, ignored
    EXPECT_EQ(completions, 2);
}

TEST_F(KitTest, ViewAnimationBlocksWithDelayCurveAndCompletion) {
    auto v = std::make_shared<UIView>(CGRectMake(0, 0, 10, 10));
    window->addSubview(v);
    std::vector<bool> done;
    // A delay of 0.5 plus a duration of 1 ends the animation at 1.5 seconds. The clock steps reach
    // 0.25, 1.0 and 1.6.
    UIView::animateWithDuration(
        1, 0.5, UIViewAnimationOptionCurveLinear,
        [&] {
            v->setAlpha(0);
            v->setCenter({105, 5});
        },
        [&](bool finished) { done.push_back(finished); });
    EXPECT_DOUBLE_EQ(v->alpha(), 0) << "the model changes at once";
    ProcessClock::advance(0.25);
    EXPECT_NEAR(v->layer()->presentationLayer()->opacity(), 1, 1e-6) << "still in the delay";
    ProcessClock::advance(0.75);  // half of the duration
    EXPECT_NEAR(v->layer()->presentationLayer()->opacity(), 0.5, 1e-6);
    // The centre starts at 5, the middle of the 10 point wide view, and moves to 105, so halfway
    // is 55.
    EXPECT_NEAR(v->layer()->presentationLayer()->position().x, 55, 1e-6);
    EXPECT_TRUE(done.empty());
    ProcessClock::advance(0.6);
    EXPECT_EQ(done, std::vector<bool>{true});

    // Without a change the completion still runs, on the next turn.
    UIView::animateWithDuration(
        0.3, [] {}, [&](bool finished) { done.push_back(finished); });
    EXPECT_EQ(done.size(), 1u);
    // Stands in for the next turn of the run loop; the count before it shows that the completion
    // isn't called from inside animateWithDuration.
    CATransaction::flush();
    EXPECT_EQ(done.size(), 2u);

    // Removing the animations finishes the block unfinished.
    UIView::animateWithDuration(
        1, [&] { v->setAlpha(1); }, [&](bool finished) { done.push_back(finished); });
    // Neither the clock nor the transaction is moved on in between, so the completion has to come
    // from the removal itself.
    v->layer()->removeAllAnimations();
    EXPECT_EQ(done.back(), false);

    // The view is still in the window, where changes could animate; the layer was just emptied, so
    // any animation found now would come from this block.
    UIView::performWithoutAnimation([&] { v->setAlpha(0.3); });
    EXPECT_FALSE(v->layer()->hasAnimations());
}

TEST_F(KitTest, CrossDissolveTransitionBlendsOldAndNewLook) {
    auto v = std::make_shared<UIView>(CGRectMake(0, 0, 100, 100));
    v->setBackgroundColor(UIColor::redColor());
    window->addSubview(v);
    bool finished = false;
    UIView::transitionWithView(
        v, 1, UIViewAnimationOptionTransitionCrossDissolve | UIViewAnimationOptionCurveLinear,
        [&] { v->setBackgroundColor(UIColor::blueColor()); }, [&](bool f) { finished = f; });
    ProcessClock::advance(0.5);
    // The colour packs red in bits 16 to 23 and blue in the lowest 8. Halfway from red to blue
    // both are near 128, with a tolerance of 3 for rounding.
    uint32_t mid = window->colorAtPoint({50, 50});
    EXPECT_NEAR(double((mid >> 16) & 0xFF), 128, 3);
    EXPECT_NEAR(double(mid & 0xFF), 128, 3);
    ProcessClock::advance(0.6);
    EXPECT_TRUE(finished);
    EXPECT_EQ(rgb(window->colorAtPoint({50, 50})), 0x0000FFu);
}

TEST_F(KitTest, CustomAnimatablePropertyRedrawsEachFrame) {
    // A layer that draws its own "level" property as a grey fill.
    class LevelLayer : public CALayer {
    public:
        // The copy must be a LevelLayer too; a plain CALayer copy would lose the drawing and the
        // key check below.
        std::shared_ptr<CALayer> clone() const override { return std::make_shared<LevelLayer>(*this); }
        // Answering true for "level" makes a change of that value call for new drawing; other keys
        // keep the base class's answer.
        bool needsDisplayForKey(const std::string& key) const override {
            return key == "level" || CALayer::needsDisplayForKey(key);
        }
        void drawInContext(CGContextRef ctx) override {
            // Reads the value from the layer being drawn, so an animated copy paints its own
            // level: 0.5 gives a grey of about 128.
            double level = CAValueNumber(valueForKeyPath("level"), 0);
            CGContextSetGrayFillColor(ctx, level, 1);
            CGContextFillRect(ctx, bounds());
        }
    };
    auto layer = std::make_shared<LevelLayer>();
    layer->setFrame(CGRectMake(0, 0, 50, 50));
    layer->setValueForKeyPath(0.0, "level");
    // Asks for the first drawing, at the model level of 0, which is black.
    layer->setNeedsDisplay();
    window->layer()->addSublayer(layer);
    auto a = CABasicAnimation::animationWithKeyPath("level");
    a->setFromValue(0.0);
    a->setToValue(1.0);
    a->setDuration(1);
    layer->addAnimation(a, "level");
    ProcessClock::advance(0.5);
    EXPECT_NEAR(double(window->colorAtPoint({25, 25}) & 0xFF), 128, 2);
    ProcessClock::advance(0.6);
    EXPECT_EQ(rgb(window->colorAtPoint({25, 25})), 0x000000u) << "the model value shows again";
}
