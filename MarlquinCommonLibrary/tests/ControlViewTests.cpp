// The labelled control panels: value strings, loading by layout name, the
// slider panel's label and reports, the colour panel's fields, and a stack of
// panels as drawn.

#include "ControlsTestSupport.h"
#include "MQColorPickerWell.h"
#include "MQControlView.h"
#include "MQSlider.h"
#include "MQUIColor.h"

#include <UIKit/UILabel.h>

namespace {

// Checks panels from both ends: what is put in through touches, setters or edited fields, and what
// comes out as label text, inner control values and delegate reports. PanelReports plays the
// delegate. It keeps senders and event names in the same order, but stores the object of change
// reports only, so lastObject tells nothing about tracking. A panel that is touched or drawn is
// first added under root, and its points are converted to window coordinates. The last test steps
// the manual clock and redraws after each step, so its reports fall at known times.
struct PanelReports : MQControlViewDelegate {
    std::vector<UIView*> senders;
    std::vector<std::string> events;
    MQObject lastObject;
    void controlDidTrack(UIView* s, std::optional<double>, const std::optional<std::string>&,
                         const MQObject&) override {
        senders.push_back(s);
        events.push_back("track");
    }
    void controlDidChange(UIView* s, std::optional<double>, const std::optional<std::string>&,
                          const MQObject& o) override {
        senders.push_back(s);
        events.push_back("change");
        lastObject = o;
    }
};

using ControlViewTest = ControlsTest;

TEST_F(ControlViewTest, BestStringPrefersTheStringThenANumericObjectThenTheValue) {
    auto integers = MQControlView::configureNumberFormatterForIntegers(nullptr);
    auto percent = MQControlView::configureNumberFormatterForPercent(nullptr);
    auto decimal = MQControlView::configureNumberFormatterForDecimal(nullptr, 1, 2);
    struct Case {
        std::optional<double> value;
        std::optional<std::string> string;
        MQObject object;
        // Borrowed from the three formatters above, which stay alive until the test ends.
        const NSNumberFormatter* formatter;
        std::string expected;
    };
    // The first row fills all three sources, so only the order decides. In the second an empty
    // string and a non-numeric object are both passed over and 12.5 is formatted. 12.5 and 2.125
    // are exact in binary, so "13" and "2.13" prove rounding half up; rounding half to even would
    // give "12" and "2.12".
    const Case cases[] = {
        {12.5, std::string("Bold"), 3.0, integers.get(), "Bold"},
        {12.5, std::string(""), std::string("not a number"), integers.get(), "13"},  // half up
        {12.5, std::nullopt, 7.0, integers.get(), "7"},
        {0.25, std::nullopt, {}, percent.get(), "25%"},
        {2.0, std::nullopt, {}, decimal.get(), "2.0"},
        {2.125, std::nullopt, {}, decimal.get(), "2.13"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MQControlView::bestStringForValue(c.value, c.string, c.object, c.formatter), c.expected)
            << c.expected;

    // The nib's only object is a plain view, so the search for a slider panel finds nothing of the
    // wanted class and has to throw.
    UINib::registerNib("NoControlHere",
                       [](UIResponder*) -> std::vector<std::shared_ptr<UIResponder>> { return {UIView::make()}; });
    EXPECT_THROW(MQControlView::controlClass<MQControlViewSlider>("NoControlHere"), NSException);
    EXPECT_TRUE(MQControlView::controlView());
}

TEST_F(ControlViewTest, SliderPanelShowsAndPassesOnItsSlidersReports) {
    auto panel = MQControlViewSlider::slider();
    ASSERT_TRUE(panel->sliderControl());
    panel->setFrame(CGRectMake(0, 100, 320, 72));
    root->addSubview(panel);
    auto reports = std::make_shared<PanelReports>();
    panel->setControlViewDelegate(reports);
    auto slider = panel->sliderControl();
    slider->setMinimumValue(0);
    slider->setMaximumValue(100);
    slider->setNumberOfStops(5);
    const CGRect track = slider->trackRectForBounds(slider->bounds());
    // Turns a fraction of the track's width into a window point, since touches are sent in window
    // coordinates. The track is measured after the panel has its frame.
    auto at = [&](double p) {
        return slider->convertPointToView(CGPointMake(track.origin.x + p * track.size.width, 15), window.get());
    };
    window->sendTouch(UITouchPhaseBegan, at(0));
    window->sendTouch(UITouchPhaseMoved, at(0.74));
    window->sendTouch(UITouchPhaseEnded, at(0.74));
    // Five stops over 0 to 100 lie 25 apart, so a touch at 0.74 of the track, about 74, snaps to
    // 75.
    EXPECT_EQ(panel->secondaryLabel()->text(), "75");
    EXPECT_EQ(reports->events, (std::vector<std::string>{"track", "change"}));
    for (UIView* s : reports->senders) EXPECT_EQ(s, panel.get()) << "the panel reports as itself";
    // 30 lies between the stops at 25 and 50 and is kept as it is: a value set from code is not
    // snapped.
    panel->setValue(30.0);
    EXPECT_FLOAT_EQ(slider->value(), 30);
    EXPECT_EQ(panel->secondaryLabel()->text(), "30");
}

TEST_F(ControlViewTest, ColourPanelFieldsAndChangeReports) {
    auto panel = MQControlViewColorWell::colorWell();
    auto reports = std::make_shared<PanelReports>();
    panel->setControlViewDelegate(reports);
    EXPECT_TRUE(panel->color()->isEqual(MQUIColor::enforceRGBA(UIColor::systemTealColor())));
    panel->setColor(UIColor::colorWithRed(1, 0.5, 0, 0.5));
    // The hex text is compared with that of the opaque colour, because the alpha has a field of
    // its own.
    EXPECT_EQ(panel->colorHexField()->text(), MQUIColor::color3ToHexString(UIColor::colorWithRed(1, 0.5, 0, 1)));
    EXPECT_EQ(panel->colorAlphaField()->text(), "0.5");
    EXPECT_EQ(CGColorGetAlpha(panel->colorWellControl()->color()), 0.5);
    // Setting the colour from code reports a change too. The assertion stops the test here if none
    // came, as lastObject is read next.
    ASSERT_EQ(reports->events.size(), 1u);
    // std::get throws if the report carried another kind of object; the cast from void after it is
    // unchecked.
    auto reported = std::static_pointer_cast<UIColor>(std::get<std::shared_ptr<void>>(reports->lastObject));
    EXPECT_TRUE(reported->isEqual(panel->color()));
    EXPECT_NE(reported, panel->color()) << "a copy";

    panel->setColor(UIColor::colorWithRed(1, 0.5, 0, 0.5));
    EXPECT_EQ(reports->events.size(), 1u) << "the same colour again reports nothing";

    panel->colorHexField()->setText("#00FF00");
    // The end-of-editing callback is called directly, with no keyboard or focus involved.
    panel->textFieldDidEndEditing(panel->colorHexField().get());
    auto rgba = MQUIColor::RGBA(panel->color());
    EXPECT_NEAR(rgba[1], 1, 1e-6);
    EXPECT_NEAR(rgba[0], 0, 1e-6);
    EXPECT_NEAR(rgba[3], 0.5, 1e-6) << "the hex field keeps the alpha";
    panel->colorAlphaField()->setText("0.8");
    panel->textFieldDidEndEditing(panel->colorAlphaField().get());
    EXPECT_NEAR(MQUIColor::RGBA(panel->color())[3], 0.8, 1e-6);
    // One report from the first setColor and one from each of the two field edits; the repeated
    // colour added none.
    EXPECT_EQ(reports->events.size(), 3u);
}

TEST_F(ControlViewTest, StackOfPanelsIsDrawn) {
    auto stack = std::make_shared<MQControlViewStack>(CGRectMake(0, 40, 320, 220));
    root->addSubview(stack);
    auto slider = MQControlViewSlider::slider();
    slider->primaryLabel()->setText("Line weight");
    slider->setValue(0.4);
    auto well = MQControlViewColorWell::colorWell();
    well->primaryLabel()->setText("Ink");
    // The well goes in first and the slider is then inserted before it, so finding the slider at
    // index 0 shows that the index is honoured. The padding counts as an arranged subview, which
    // makes three here and two after the removal.
    stack->appendChild(well);
    stack->insertChild(slider, 0);
    stack->appendPadding();
    EXPECT_EQ(stack->arrangedSubviews().size(), 3u);
    EXPECT_EQ(stack->arrangedSubviews()[0], slider);
    window->layoutAndDisplay();
    keepScreenshot("control-panels.png");
    CGPoint swatch = well->colorWellControl()->convertPointToView(CGPointMake(28, 16), window.get());
    EXPECT_GT(colourDistance(rgb(window->renderedColorAtPoint(swatch)), 0xFFFFFF), 60) << "the teal swatch is drawn";
    stack->removeChild(well);
    EXPECT_EQ(stack->arrangedSubviews().size(), 2u);
}

}  // namespace

#include "MQAnimationFeedbackLayer.h"

namespace {

struct Progress : MQAnimationFeedbackLayerDelegate {
    std::vector<double> values;
    MQAnimationFeedbackLayer* layer = nullptr;
    void animationFeedbackViewWillRefresh(MQAnimationFeedbackLayer* l, double v) override {
        layer = l;
        values.push_back(v);
    }
};

TEST_F(ControlViewTest, FeedbackLayerReportsTheAnimatedValueFrameByFrame) {
    auto layer = MQAnimationFeedbackLayer::make();
    EXPECT_EQ(layer->animatedValue(), 0);
    // Core Animation redraws a layer for an animated property only when this answers true, so the
    // reports on each frame depend on it.
    EXPECT_TRUE(layer->needsDisplayForKey("animatedValue"));
    Progress progress;
    layer->setAnimationFeedbackDelegate(&progress);
    root->layer()->addSublayer(layer);
    window->layoutAndDisplay();
    // Drops whatever the first display reported, so that the indices below count frames of the
    // animation alone.
    progress.values.clear();
    layer->setAnimatedValue(1);
    EXPECT_EQ(layer->animatedValue(), 1) << "the model takes the new value at once";
    // Four steps of 0.05 s reach 0.2 s, still inside the 0.25 s animation. Each step is followed
    // by a display, so values[1] belongs to 0.1 s, and 0.1 / 0.25 = 0.4.
    for (int i = 0; i < 4; ++i) {
        run(0.05);
        window->layoutAndDisplay();
    }
    ASSERT_GE(progress.values.size(), 3u);
    EXPECT_EQ(progress.layer, layer.get());
    EXPECT_NEAR(progress.values[1], 0.4, 1e-6) << "linear: 0.1 s of 0.25 s";
    for (size_t i = 1; i < progress.values.size(); ++i) EXPECT_GE(progress.values[i], progress.values[i - 1]);
    // Brings the total to 0.5 s, well past the end, where the last report must be exactly the
    // model's value.
    run(0.3);
    window->layoutAndDisplay();
    EXPECT_DOUBLE_EQ(progress.values.back(), 1);
}

}  // namespace
