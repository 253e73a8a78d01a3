// The wheel picker and its wheels: row geometry, row position to index and
// over-scroll, animated selection, wheel sets from a dictionary (widths, ids,
// names), state by descriptions, and opening a wheel with children.

#include "ControlsTestSupport.h"

#include "MQWheelPicker.h"
#include "MQWheelPickerList.h"

#include <AVFoundation/AudioServices.h>

#include <Foundation/Plist.h>
#include <UIKit/UIImageView.h>
#include <UIKit/UILabel.h>
#include <UIKit/UIScrollView.h>

#include <string>
#include <vector>

namespace {

// Logs the picker's delegate calls in order of arrival. Tests clear a list just before the step
// they look at, so its size then tells how many reports that step made.
struct WheelEvents : MQWheelPickerDelegate {
    std::vector<std::pair<long, long>> values;  // (wheel id, row)
    std::vector<double> overScrolls;
    std::vector<long> taps;
    void valueChanged(long index, MQWheelPickerList* wheel, MQWheelPicker*) override {
        values.push_back({wheel->listId(), index});
    }
    void overOrUnderScroll(double amount, long, MQWheelPicker*) override { overScrolls.push_back(amount); }
    void wheelTapped(long id, MQWheelPicker*) override { taps.push_back(id); }
};

Plist wheel(std::initializer_list<Plist::Entry> entries) { return Plist::dictionary(entries); }

Plist items(std::initializer_list<const char*> names) {
    Plist a = Plist::array();
    for (auto* n : names) a.push_back(Plist(std::string(n)));
    return a;
}

// Gives the tests a picker that already has its delegate when the first wheel is added. GoogleTest
// builds a new fixture object for each test, so the event log starts empty.
class WheelTest : public ControlsTest {
protected:
    // The default height of 75 shows three rows of 25, with the chosen one in the middle.
    std::shared_ptr<MQWheelPicker> picker(double width = 301, double height = 75) {
        auto p = MQWheelPicker::make(CGRectMake(0, 300, width, height));
        p->setPickerDelegate(events);
        root->addSubview(p);
        return p;
    }
    // Adds five rows of 25 points in a wheel 120 wide with id 7, the id that shows up in the
    // reported values. Row `i` is centred at a scroll offset of 25 * i.
    std::shared_ptr<MQWheelPickerList> fiveRows(MQWheelPicker& p) {
        return p.appendPickList({"One", "Two", "Three", "Four", "Five"}, {}, 0, 120, false, 25, nullptr, "", "", false,
                                7, 0);
    }
    std::shared_ptr<WheelEvents> events = std::make_shared<WheelEvents>();
};

}  // namespace

TEST_F(WheelTest, RowsSitCentredInThePickerHeight) {
    auto p = picker();
    auto w = fiveRows(*p);
    EXPECT_DOUBLE_EQ(w->rowBufferHeight(), 3);
    // Five rows take 125 points, and a blank row above and below adds 50. Without those the first
    // and last rows could not reach the middle of the picker.
    EXPECT_DOUBLE_EQ(w->frame().size.height, 175);
    for (long i = 0; i < 5; ++i) EXPECT_DOUBLE_EQ(w->listLabels()[size_t(i)]->frame().origin.y, 25.0 * double(i) + 25);
    EXPECT_DOUBLE_EQ(w->scroll()->contentSize().height, 175);
    EXPECT_EQ(w->listLabels()[2]->text(), "Three");
}

// Zero rows divide by nothing: every position answers row 0.
TEST_F(WheelTest, AWheelWithoutRowsAnswersRowZero) {
    auto p = picker();
    auto w = p->appendPickList({}, {}, 0, 120, false, 25, nullptr, "", "", false, 3, 0);
    for (double y : {-40.0, 0.0, 12.5, 300.0}) {
        w->scroll()->setContentOffset(CGPointMake(0, y));
        EXPECT_EQ(w->computeSnapToIndex(), 0) << y;
        EXPECT_EQ(w->computeSnapToFraction(), 0) << y;
    }
}

TEST_F(WheelTest, RowPositionGivesIndexAndOverScroll) {
    auto p = picker();
    auto w = fiveRows(*p);
    // The row is the offset divided by 25, rounded to the nearest and kept within 0 to 4. 62.5
    // gives 2.5 and row 3, while 62.25 gives 2.49 and row 2. -17.5 gives -0.7, which is held at
    // row 0 and reported as under-scroll, and 115 gives 4.6, which is held at row 4.
    struct Case {
        double y;
        long index;
        bool over;
        double amount;
    } cases[] = {{62.5, 3, false, 0}, {62.25, 2, false, 0}, {-17.5, 0, true, -0.7}, {115, 4, true, 4.6 - 3}};
    for (const auto& c : cases) {
        // Cleared before the offset is set, so the count covers one case from its scroll up to the
        // computed index.
        events->overScrolls.clear();
        w->scroll()->setContentOffset(CGPointMake(0, c.y));
        EXPECT_EQ(w->computeSnapToIndex(), c.index) << c.y;
        ASSERT_EQ(events->overScrolls.size(), c.over ? 1u : 0u) << c.y;
        if (c.over) {
            EXPECT_NEAR(events->overScrolls[0], c.amount, 1e-9) << c.y;
        }
    }
}

TEST_F(WheelTest, SelectingARowAnimatesAndReportsOnce) {
    auto p = picker();
    auto w = fiveRows(*p);
    w->snapToNearestItemByIndex(1);
    run(0.2);
    // Drops the report of the move to row 1, so that the move to row 4 can be counted alone.
    events->values.clear();
    w->snapToNearestItemByIndex(4);
    run(0.15);
    // The presentation layer holds the position shown in mid-animation. After 0.15 s it must lie
    // strictly between row 1 at 25 and row 4 at 100, which rules out a jump.
    EXPECT_GT(w->scroll()->layer()->presentationLayer()->bounds().origin.y, 25);
    EXPECT_LT(w->scroll()->layer()->presentationLayer()->bounds().origin.y, 100) << "0.3 s for three rows";
    // Brings the total to 0.35 s, just past the 0.3 s that the move takes.
    run(0.2);
    EXPECT_DOUBLE_EQ(w->scroll()->contentOffset().y, 100);
    ASSERT_EQ(events->values.size(), 1u);
    EXPECT_EQ(events->values[0].second, 4);
    w->snapToNearestItemByIndex(4);
    EXPECT_EQ(events->values.size(), 1u) << "the row it shows: nothing";
    EXPECT_EQ(w->getCurrentText(), "Five");
    // The label keeps its surrounding blanks, but getCurrentText trims spaces and the line break.
    w->setLabelText("  Fifth \n", 4);
    EXPECT_EQ(w->getCurrentText(), "Fifth");
    // -1 stands for no row, and the text is then empty instead of a read outside the list.
    w->setCurrentIndex(-1);
    EXPECT_EQ(w->getCurrentText(), "");
}

TEST_F(WheelTest, DragSettlesOnTheNearestRowWithNotchedSteps) {
    auto p = picker();
    auto w = fiveRows(*p);
    // Taken in the scroll view's own coordinates and converted, since touches are sent to the
    // window.
    CGPoint start = w->scroll()->convertPointToView(CGPointMake(60, 60), nullptr);
    // A slow drag that comes to rest before the finger lifts: no deceleration.
    window->sendTouch(UITouchPhaseBegan, start);
    // Twenty-six moves of 2 points drag the content up by 52. 52 / 25 is 2.08, so the nearest row
    // is 2, at offset 50.
    for (int i = 1; i <= 26; ++i) {
        run(1.0 / 30);
        window->sendTouch(UITouchPhaseMoved, CGPointMake(start.x, start.y - 2.0 * i));
    }
    run(0.3);
    // Repeats the last position after the pause, so the touch has no speed left when it ends.
    window->sendTouch(UITouchPhaseMoved, CGPointMake(start.x, start.y - 52));
    window->sendTouch(UITouchPhaseEnded, CGPointMake(start.x, start.y - 52));
    run(1.5);
    EXPECT_EQ(w->currentIndex(), 2);
    EXPECT_DOUBLE_EQ(w->scroll()->contentOffset().y, 50);
    ASSERT_FALSE(events->values.empty());
    EXPECT_EQ(events->values.back().second, 2);
    EXPECT_GT(p->clicks(), 0u) << "each row crossed clicks";
}

TEST_F(WheelTest, WheelSetWidthsIdsAndNames) {
    auto p = picker(301);
    // Four top-level wheels, two of them with one child each, make six in total. A child is stored
    // directly after its parent, so the last top-level wheel is at index 4 although its id is 3.
    // Top-level ids are positions, and child ids count on from 100.
    Plist set = Plist::dictionary({
        {"Library", Plist::dictionary({{"accent", Plist(std::string("FF0000"))}})},
        {"Wheels", Plist::array({
                       wheel({{"Width", Plist(100)},
                              {"Items", items({"A", "B"})},
                              {"Title", Plist(std::string("first"))},
                              {"LabelColor", Plist(std::string("accent"))}}),
                       wheel({{"Hidden", Plist(true)}, {"Items", items({"x"})}}),
                       wheel({{"Items", items({"C", "D"})},
                              {"Title", Plist(std::string("second"))},
                              {"Descriptions", items({"c", "d"})},
                              {"Wheels", Plist::array({wheel({{"Items", items({"c1"})}})})}}),
                       wheel({{"Items", items({"E", "F"})},
                              {"DefaultIndex", Plist(1)},
                              {"Wheels", Plist::array({wheel({{"Items", items({"e1"})}})})}}),
                   })},
    });
    p->createWheelsFromDictionary(set);
    auto& wheels = p->pickerListArray();
    ASSERT_EQ(wheels.size(), 6u);
    EXPECT_EQ(wheels[0]->contentWidth(), 100);
    EXPECT_EQ(wheels[1]->contentWidth(), 0) << "hidden";
    // The width left by the fixed wheel is shared by the two visible wheels without a width of
    // their own; the hidden wheel and the children take no part. 100.5 becomes 101.
    EXPECT_EQ(wheels[2]->contentWidth(), 101) << "(301 - 100) / 2 rounded away from zero";
    EXPECT_EQ(wheels[2]->listId(), 2) << "the hidden wheel takes a position";
    EXPECT_EQ(wheels[3]->listId(), 100);
    EXPECT_EQ(wheels[5]->listId(), 101) << "ids stay unique across parents";
    // The wheel names its colour "accent", and the Library entry turns that into FF0000, whose red
    // is 1.
    EXPECT_DOUBLE_EQ(CGColorGetRGBA(wheels[0]->listLabels()[0]->textColor()->CGColor()).r, 1.0)
        << "colour via the Library";
    EXPECT_EQ(wheels[4]->currentIndex(), 1);
    EXPECT_EQ(p->getIndexForListId(3), p->getCurrentIndexForListID(3));
    EXPECT_EQ(p->getPickerByListName("second"), wheels[2]);
    EXPECT_EQ(p->getWheelsAtDepth(1).size(), 2u);
    // The text lists the hidden wheel and the children too, and prints (null) for a wheel without
    // a title. F appears instead of E because DefaultIndex is 1.
    EXPECT_EQ(p->description(), "first = A; (null) = x; second = C; (null) = c1; (null) = F; (null) = e1");
}

TEST_F(WheelTest, StateByDescriptionsKeepsTheMuteSwitch) {
    auto p = picker();
    auto a = fiveRows(*p);
    a->setListName("size");
    // listDescriptions returns a reference, so this assignment fills the wheel's own list. Its
    // order must match the rows: "l" is entry 3, which selects row 3.
    a->listDescriptions() = {"xs", "s", "m", "l", "xl"};
    auto b = p->appendPickList({"Red", "Blue"}, {}, 120, 100, false, 25, nullptr, "", "", false, 8, 0);
    b->setListName("colour");
    b->listDescriptions() = {"red", "blue"};
    // Muting stops the reports but not the movement: the wheels still turn to the rows asked for
    // below.
    p->setMuteDelegateEvents(true);
    p->setWheelStateByDescriptions({{"size", "l"}, {"colour", "blue"}});
    EXPECT_TRUE(p->muteDelegateEvents()) << "the switch ends as it was";
    EXPECT_TRUE(events->values.empty());
    EXPECT_EQ(a->currentIndex(), 3);
    p->setMuteDelegateEvents(false);
    p->setWheelStateByDescriptions({{"size", "s"}});
    // Only "size" was named, yet the second wheel reports as well, so a listener must expect
    // reports from wheels that didn't change.
    ASSERT_EQ(events->values.size(), 2u) << "every wheel reported once";
    EXPECT_EQ(events->values[0], (std::pair<long, long>{7, 1}));
    auto state = p->wheelStateByDescriptions();
    ASSERT_EQ(state.size(), 2u);
    EXPECT_EQ(state[0], (std::pair<std::string, std::string>{"size", "s"}));
    p->setWheelIndices({0, 0}, true);
    // The switch was off before setWheelIndices and has to be off again afterwards, even with
    // `true` passed.
    EXPECT_FALSE(p->muteDelegateEvents());
    EXPECT_EQ(p->wheelIndices(), (std::vector<long>{0, 0}));
}

TEST_F(WheelTest, TappingAParentOpensItsChildrenAndATapCloses) {
    auto p = picker(375, 75);
    Plist set = Plist::dictionary(
        {{"Wheels",
          Plist::array({
              wheel({{"Width", Plist(100)}, {"Items", items({"Plain"})}}),
              wheel({{"Width", Plist(100)},
                     {"Items", items({"Mode"})},
                     {"Wheels", Plist::array({wheel({{"Width", Plist(80)}, {"Items", items({"a", "b"})}})})}}),
          })}});
    p->createWheelsFromDictionary(set);
    auto& wheels = p->pickerListArray();
    ASSERT_EQ(wheels.size(), 3u);
    window->tap(wheels[0]->scroll()->convertPointToView(CGPointMake(50, 37), nullptr));
    run(0.5);
    EXPECT_TRUE(events->taps.empty()) << "a top-level wheel without children ignores taps";
    window->tap(wheels[1]->scroll()->convertPointToView(CGPointMake(50, 37), nullptr));
    // Gives the opening animation time to finish; the alpha and positions checked below are those
    // at rest.
    run(1.0);
    EXPECT_EQ(events->taps, (std::vector<long>{1}));
    EXPECT_TRUE(p->pickerIsExpanded());
    EXPECT_DOUBLE_EQ(wheels[2]->scroll()->alpha(), 1);
    // Compared with the parent's present position, not a fixed number, because the parent may
    // itself have moved on opening. The 100 is the parent's width.
    EXPECT_DOUBLE_EQ(wheels[2]->left(), wheels[1]->left() + 100) << "the child flies in beside its parent";
    // The tap point is converted again, as the parent may no longer be where it was first tapped.
    window->tap(wheels[1]->scroll()->convertPointToView(CGPointMake(50, 37), nullptr));
    run(1.0);
    EXPECT_FALSE(p->pickerIsExpanded());
    EXPECT_DOUBLE_EQ(wheels[2]->scroll()->alpha(), 0);
    // The parent's normal place is right after the first wheel, which is 100 wide.
    EXPECT_DOUBLE_EQ(wheels[1]->left(), 100) << "restored";
}

// A host app without the wheel's pictures gets the controls' own: the header
// tabs, one chevron per row (the chosen row's shown faintly) and a blank
// picture for an image name that loads nothing.
TEST_F(WheelTest, MissingHostPicturesAreDrawnByTheControls) {
    // White 0.93 is about 237 of 255, or 0xED, the grey that the tab's foot is compared with
    // further down.
    root->setBackgroundColor(UIColor::colorWithWhite(0.93, 1));
    auto headers = UIView::make(CGRectMake(0, 270, 375, 30));
    root->addSubview(headers);
    auto p = picker(375, 75);
    p->setBackgroundColor(UIColor::whiteColor());
    p->setPickerHeaderView(headers);
    p->createWheelsFromDictionary(
        Plist::dictionary({{"Wheels", Plist::array({wheel({{"Width", Plist(200)},
                                                           {"Items", items({"Pencil", "Charcoal", "Ink"})},
                                                           {"Images", items({"No Such Picture", "", ""})}})})}}));
    auto w = p->pickerListArray().at(0);
    // ASSERT stops the test here if a chevron is missing, as the rows are indexed directly below.
    ASSERT_EQ(w->listChevrons().size(), 3u);
    auto chevron = w->listChevrons()[1]->image();
    ASSERT_TRUE(chevron) << "the drawn chevron";
    EXPECT_EQ(chevron->size().width, 9);
    EXPECT_EQ(chevron->size().height, 15);
    ASSERT_TRUE(w->listImages()[0]->image());
    EXPECT_EQ(w->listImages()[0]->image()->size().width, 44) << "the blank picture";
    ASSERT_TRUE(w->headerBackgroundFull && w->headerBackgroundFull->image());
    ASSERT_TRUE(w->headerBackgroundPartial && w->headerBackgroundPartial->image());
    EXPECT_EQ(w->headerParent()->frame().size.height, 22) << "as tall as the selected tab";
    // Ten points wider than the wheel's own 200.
    EXPECT_EQ(w->headerParent()->frame().size.width, 210);

    w->snapToNearestItemByIndex(1);
    run(0.6);
    EXPECT_FLOAT_EQ(w->listChevrons()[1]->alpha(), 0.2f);
    EXPECT_DOUBLE_EQ(w->listChevrons()[0]->alpha(), 0);
    // A drag shows the unselected tab over the wheel's header.
    CGPoint grip = w->scroll()->convertPointToView(CGPointMake(100, 37), nullptr);
    window->sendTouch(UITouchPhaseBegan, grip);
    // The finger travels 30 * 0.7 = 21 points, less than one row, and stays down, so the header is
    // caught in its dragging state.
    for (int i = 1; i <= 30; ++i) {
        run(1.0 / 60);
        window->sendTouch(UITouchPhaseMoved, CGPointMake(grip.x, grip.y - i * 0.7));
    }
    EXPECT_GT(w->headerBackgroundPartial->alpha(), 0.5);
    window->layoutAndDisplay();
    keepScreenshot("wheel-host-art.png");
    // A point half-way along the wheel and 1.5 above the foot of the 22-high header. If nothing
    // were drawn there, the grey background would show through.
    CGPoint tabFoot = w->headerBackgroundPartial->convertPointToView(CGPointMake(100, 20.5), nullptr);
    EXPECT_GT(colourDistance(rgb(window->renderedColorAtPoint(tabFoot)), 0xEDEDED), 12) << "the tab is drawn";
    window->sendTouch(UITouchPhaseEnded, CGPointMake(grip.x, grip.y - 21));
    // Once the wheel has settled after the lift, the unselected tab must have faded out
    // completely.
    run(1.0);
    EXPECT_DOUBLE_EQ(w->headerBackgroundPartial->alpha(), 0);
}

namespace {

// Runs the same steps under a pad and a phone profile. The layout follows the idiom, and with it
// the answer to whether turning the device closes an open wheel.
TEST_F(WheelTest, MeaningfulRotationClosesOnlyUnderPadLayoutAndClicksSound) {
    for (bool pad : {true, false}) {
        UIDeviceProfile profile = UIDevice::profile();
        profile.idiom = pad ? UIUserInterfaceIdiomPad : UIUserInterfaceIdiomPhone;
        // Set before the picker is made, so that the picker starts out under this idiom.
        UIDevice::setProfile(profile);
        auto p = picker(375, 75);
        EXPECT_EQ(p->alwaysUsePadLayout(), pad);
        EXPECT_EQ(p->clickSoundID(), kSystemSoundIDKeyboardClick) << "no host sound: the system's click";
        p->createWheelsFromDictionary(Plist::dictionary(
            {{"Wheels", Plist::array({wheel({{"Width", Plist(100)},
                                             {"Items", items({"Mode"})},
                                             {"Wheels", Plist::array({wheel({{"Width", Plist(80)},
                                                                             {"Items", items({"a", "b"})}})})}})})}}));
        // Opens the parent by its id, without sending a tap.
        p->expandWheel(p->pickerListArray()[0]->listId());
        run(1.0);
        ASSERT_TRUE(p->pickerIsExpanded());
        auto device = UIDevice::currentDevice();
        // UIDevice posts orientation changes only between this call and its matching end call.
        // Without it the turns below would go unnoticed, and the phone case would pass for the
        // wrong reason.
        device->beginGeneratingDeviceOrientationNotifications();
        device->setOrientation(UIDeviceOrientationFaceUp);
        run(0.1);
        EXPECT_TRUE(p->pickerIsExpanded()) << "lying flat is no meaningful turn";
        device->setOrientation(UIDeviceOrientationLandscapeLeft);
        run(1.0);
        // Under the pad layout the turn to landscape closes the wheel; on a phone it stays open.
        EXPECT_EQ(p->pickerIsExpanded(), !pad);
        // Turned back to portrait so that the second pass starts from the same orientation and its
        // landscape turn is again a change.
        device->setOrientation(UIDeviceOrientationPortrait);
        device->endGeneratingDeviceOrientationNotifications();
        // The wheels may have clicked already, so the count is compared with its value just before
        // the call.
        const unsigned long before = p->clicks();
        p->playSound();
        EXPECT_EQ(p->clicks(), before + 1);
        // Takes this pass's picker off the shared root view, so the next pass doesn't run with two
        // of them in the window.
        p->removeFromSuperview();
    }
}

}  // namespace
