// The slider with stops, the colour well and the grid button.

#include "ControlsTestSupport.h"
#include "MQColorPickerWell.h"
#include "MQGridButton.h"
#include "MQSlider.h"

#include <CoreGraphics/CGColorSpace.h>

namespace {

// Logs the slider's delegate calls as short strings in the order they arrive, so a test can
// compare a whole gesture at once. Track and change also store the represented object, but end
// does not, so `objects` can be shorter than `events` and their indexes don't line up. Both value
// reports dereference `v` unchecked and so need a value to be present.
struct Reports : MQControlViewDelegate {
    std::vector<std::string> events;
    std::vector<MQObject> objects;
    void controlDidTrack(UIView*, std::optional<double> v, const std::optional<std::string>&,
                         const MQObject& o) override {
        // std::to_string writes six decimals, and the first four characters keep two of them: 0.5
        // becomes "0.500000" and then "0.50". This holds for the slider's range of 0 to 1; a value
        // of 10 or more would lose a decimal.
        events.push_back("track " + std::to_string(*v).substr(0, 4));
        objects.push_back(o);
    }
    void controlDidEndTrack(UIView*, std::optional<double>, const std::optional<std::string>&,
                            const MQObject&) override {
        events.push_back("end");
    }
    void controlDidChange(UIView*, std::optional<double> v, const std::optional<std::string>&,
                          const MQObject& o) override {
        events.push_back("change " + std::to_string(*v).substr(0, 4));
        objects.push_back(o);
    }
};

using SmallControlsTest = ControlsTest;

TEST_F(SmallControlsTest, SliderSnapsToTheStopUnderTheTouch) {
    auto slider = MQSlider::make(CGRectMake(40, 100, 240, 34));
    root->addSubview(slider);
    slider->setNumberOfStops(5);
    auto reports = std::make_shared<Reports>();
    slider->setControlViewDelegate(reports);
    const CGRect track = slider->trackRectForBounds(slider->bounds());
    ASSERT_GT(track.origin.x, 0) << "the track is inset, so adding its x would be visible";
    // Turns a fraction of the track into a window point, because touches are sent in window
    // coordinates. The fraction counts from the inset track, not from the slider's edge, and 17 is
    // half of the slider's height of 34.
    auto at = [&](double p) {
        return slider->convertPointToView(CGPointMake(track.origin.x + p * track.size.width, 17), window.get());
    };
    struct Case {
        double p;
        long stop;
        float value;
    };
    // Five stops leave four intervals, so the stop is the fraction times 4, rounded to the
    // nearest: 0.6 gives 2.4 and stop 2, while 0.63 gives 2.52 and stop 3. The value is the stop
    // divided by 4, hence 0.5 and 0.75.
    const Case cases[] = {{0.6, 2, 0.5f}, {0.63, 3, 0.75f}, {1.0, 4, 1.0f}, {0.1, 0, 0.0f}, {0.9, 4, 1.0f}};
    window->sendTouch(UITouchPhaseBegan, at(0));
    for (const Case& c : cases) {
        window->sendTouch(UITouchPhaseMoved, at(c.p));
        EXPECT_EQ(slider->lastIndexValue(), c.stop) << c.p;
        EXPECT_FLOAT_EQ(slider->value(), c.value) << c.p;
    }
    window->sendTouch(UITouchPhaseEnded, at(0.9));
    // The touch-down at 0 adds no entry, since the slider already stands at stop 0. Lifting at 0.9
    // stays on stop 4, so no further track appears, and the end report comes before the change
    // report.
    EXPECT_EQ(reports->events, (std::vector<std::string>{"track 0.50", "track 0.75", "track 1.00", "track 0.00",
                                                         "track 1.00", "end", "change 1.00"}));

    // A drag that ends where it began reports no end and no change.
    reports->events.clear();
    window->sendTouch(UITouchPhaseBegan, at(1));
    // 0.4 times 4 is 1.6, which rounds to stop 2 and reports 0.50 before the finger returns to the
    // stop it started from.
    window->sendTouch(UITouchPhaseMoved, at(0.4));
    window->sendTouch(UITouchPhaseMoved, at(1));
    window->sendTouch(UITouchPhaseEnded, at(1));
    EXPECT_EQ(reports->events, (std::vector<std::string>{"track 0.50", "track 1.00"}));
}

TEST_F(SmallControlsTest, SliderStopsFromRepresentedObjectsAndDegenerateCounts) {
    auto slider = MQSlider::make(CGRectMake(0, 0, 200, 34));
    auto reports = std::make_shared<Reports>();
    slider->setControlViewDelegate(reports);
    // Nine is set first to show that the represented objects take over the count: three objects
    // make three stops.
    slider->setNumberOfStops(9);
    slider->setRepresentedObjects(MQMapScalarToObjectArray::representedObjectsWithArray(
        {std::string("small"), std::string("medium"), std::string("large")}));
    EXPECT_EQ(slider->numberOfStops(), 3);
    // With three stops, 0.8 times 2 is 1.6, which rounds to index 2, and 2 / 2 gives the value 1.
    slider->moveToPosition(0.8);
    EXPECT_EQ(slider->lastIndexValue(), 2);
    EXPECT_FLOAT_EQ(slider->value(), 1);

    // One stop, or none: no division by zero, the value stays finite.
    slider->setRepresentedObjects(nullptr);
    slider->setNumberOfStops(1);
    // A value other than 0 goes in first, so the 0 expected below has to come from the handling of
    // a single stop.
    slider->setValue(0.7f);
    slider->moveToPosition(0.6);
    EXPECT_EQ(slider->lastIndexValue(), 0);
    EXPECT_FLOAT_EQ(slider->value(), 0);
    // A zero frame offers no usable width to divide a touch offset by, and the expected position
    // is then 0.
    auto zeroWidth = MQSlider::make(CGRectZero);
    UITouch touch;
    EXPECT_EQ(zeroWidth->touchPositionValue(touch), 0);
}

TEST_F(SmallControlsTest, SliderReportsTheRepresentedObjectOfTheStop) {
    auto slider = MQSlider::make(CGRectMake(40, 100, 240, 34));
    root->addSubview(slider);
    auto reports = std::make_shared<Reports>();
    slider->setControlViewDelegate(reports);
    slider->setRepresentedObjects(MQMapScalarToObjectArray::representedObjectsWithArray(
        {std::string("small"), std::string("medium"), std::string("large")}));
    const CGRect track = slider->trackRectForBounds(slider->bounds());
    auto at = [&](double p) {
        return slider->convertPointToView(CGPointMake(track.origin.x + p * track.size.width, 17), window.get());
    };
    window->sendTouch(UITouchPhaseBegan, at(0));
    // 0.55 times the two intervals is 1.1, which rounds to index 1, the middle object.
    window->sendTouch(UITouchPhaseMoved, at(0.55));
    window->sendTouch(UITouchPhaseEnded, at(0.55));
    ASSERT_FALSE(reports->objects.empty());
    // The last stored object comes from a track or change report. std::get throws when the variant
    // holds another type, so this line also checks that the object is still a string.
    EXPECT_EQ(std::get<std::string>(reports->objects.back()), "medium");
}

TEST_F(SmallControlsTest, ColourWellDrawsPlateBarAndOutline) {
    auto well = MQColorPickerWell::make(CGRectMake(20, 20, 60, 40));
    EXPECT_EQ(CGColorGetAlpha(well->color()), 0);
    struct Case {
        double r, g, b, a;
        bool tooLight;
    };
    // Opaque white counts as too light, but white at 0.9 alpha does not. A fully clear colour
    // counts whatever its components are, and a light yellow passes because its blue is only 0.2.
    const Case cases[] = {
        {1, 1, 1, 1, true}, {1, 1, 1, 0.9, false}, {0.2, 0.4, 0.6, 0, true}, {0.96, 0.97, 0.2, 1, false}};
    for (const Case& c : cases) {
        well->setColor(CGColorCreateGenericRGB(c.r, c.g, c.b, c.a));
        EXPECT_EQ(well->colorIsTooLightForWhiteBackground(), c.tooLight) << c.r << " " << c.a;
    }
    // One grey component plus alpha. The well is expected to hand back four components, with the
    // grey copied into green and the alpha kept. Both numbers are exact in binary, so plain
    // equality works.
    CGFloat grey[] = {0.25, 0.5};
    well->setColor(CGColorCreate(CGColorSpaceCreateDeviceGray(), grey));
    ASSERT_EQ(CGColorGetNumberOfComponents(well->color()), 4u);
    EXPECT_EQ(CGColorGetComponents(well->color())[1], 0.25);
    EXPECT_EQ(CGColorGetAlpha(well->color()), 0.5);

    root->addSubview(well);
    auto translucent = MQColorPickerWell::make(CGRectMake(100, 20, 60, 40));
    translucent->setColor(CGColorCreateGenericRGB(0.1, 0.3, 0.9, 0.5));
    root->addSubview(translucent);
    // In bytes this is about 230, 51 and 26, the 0xE6331A expected at the plate's centre.
    well->setColor(CGColorCreateGenericRGB(0.9, 0.2, 0.1, 1));
    window->layoutAndDisplay();
    keepScreenshot("colour-wells.png");
    // Samples the rendered window. The first well spans x 20 to 80 and y 20 to 60, so (50, 40) is
    // its centre and (21, 40) lies one point inside its left edge. For the second well, (130, 40)
    // is the centre and (110, 25) a spot near its top left corner.
    auto at = [&](double x, double y) { return rgb(window->renderedColorAtPoint(CGPointMake(x, y))); };
    EXPECT_LT(colourDistance(at(50, 40), 0xE6331A), 6) << "the plate";
    EXPECT_LT(colourDistance(at(21, 40), 0xFFFFFF), 30) << "the inset ring shows what lies behind";
    // The translucent well: its red alpha bar runs through the middle, under the half-clear plate.
    EXPECT_GT(colourDistance(at(130, 40), at(110, 25)), 40) << "the bar crosses the plate";
}

struct GridHeard : MQGridButtonDelegate {
    int changes = 0;
    void valueChangedForGridButton(MQGridButton*) override { ++changes; }
};

TEST_F(SmallControlsTest, GridRowsBlankCellsAndSelection) {
    // Builds `n` pairs with the index as head and a disc picture as tail. The pictures are drawn
    // alike, so a colour difference between two cells can't come from their icons.
    auto pairs = [](int n) {
        std::vector<MQPairRef> v;
        for (int i = 0; i < n; ++i)
            v.push_back(MQPair::pairWithHead(double(i), std::shared_ptr<void>(discIcon(68, 40))));
        return v;
    };
    struct Case {
        int items, rows;
    };
    // The row count is items / 4 + 1 in whole numbers: 5 gives 2, 0 gives 1, and a full last row
    // still adds a blank one, so 4 gives 2 and 8 gives 3.
    for (const Case& c : {Case{5, 2}, Case{4, 2}, Case{0, 1}, Case{8, 3}}) {
        auto grid = MQGridButton::make(CGRectMake(0, 0, 320, 300));
        grid->setButtonPairItems(pairs(c.items));
        // Four cells of 68 take 272 of the 320 points, and half of the remaining 48 is 24.
        EXPECT_EQ(grid->roundedBackView()->frame().origin.x, 24);
        EXPECT_EQ(grid->roundedBackView()->frame().size.height, 68.0 * c.rows);
        EXPECT_EQ(grid->buttons().size(), size_t(c.items));
        // Blank cells are real cells that fill up the last row. They are missing from buttons()
        // and are disabled.
        ASSERT_EQ(grid->cells().size(), size_t(c.rows * 4));
        for (size_t i = 0; i < grid->cells().size(); ++i)
            EXPECT_EQ(grid->cells()[i]->isEnabled(), i < size_t(c.items)) << c.items << " #" << i;
    }

    auto grid = MQGridButton::make(CGRectMake(0, 100, 320, 200));
    root->setBackgroundColor(UIColor::blackColor());
    root->addSubview(grid);
    auto heard = std::make_shared<GridHeard>();
    grid->setGridButtonDelegate(heard);
    grid->setButtonPairItems(pairs(5));
    // Taps the centre of cell `i`, counted row by row with four to a row. Cell 6 is column 2 of
    // row 1, so its point is (170, 102) in the back view.
    auto tapCell = [&](int i) {
        CGPoint p = grid->roundedBackView()->convertPointToView(CGPointMake((i % 4) * 68 + 34, (i / 4) * 68 + 34),
                                                                window.get());
        window->sendTouch(UITouchPhaseBegan, p);
        window->sendTouch(UITouchPhaseEnded, p);
    };
    tapCell(2);
    EXPECT_EQ(grid->selectedSegmentIndex(), 2);
    EXPECT_TRUE(grid->buttons()[2]->isSelected());
    EXPECT_EQ(heard->changes, 1);
    tapCell(2);
    EXPECT_EQ(heard->changes, 1) << "releasing the selected cell again reports nothing";
    tapCell(4);
    EXPECT_FALSE(grid->buttons()[2]->isSelected());
    EXPECT_EQ(heard->changes, 2);
    // Selecting from code reports as well: this takes the count from 2 to 3, which is the number
    // checked after the tap on the blank cell.
    grid->setSelectedSegmentIndex(0);
    EXPECT_EQ(grid->selectedSegmentIndex(), 0);
    EXPECT_TRUE(grid->buttons()[0]->isSelected());
    EXPECT_FALSE(grid->buttons()[4]->isSelected());
    tapCell(6);
    EXPECT_EQ(heard->changes, 3) << "a blank cell takes no taps";

    window->layoutAndDisplay();
    keepScreenshot("grid-button.png");
    // Cell 0 is the selected one and cell 1 is not; their centres lie at x 34 and 102.
    CGPoint selectedCentre = grid->roundedBackView()->convertPointToView(CGPointMake(4 * 0 + 34, 34), window.get());
    CGPoint plainCentre = grid->roundedBackView()->convertPointToView(CGPointMake(68 + 34, 34), window.get());
    EXPECT_GT(colourDistance(rgb(window->renderedColorAtPoint(selectedCentre)),
                             rgb(window->renderedColorAtPoint(plainCentre))),
              60)
        << "the selected item shows in the tint";
}

}  // namespace
