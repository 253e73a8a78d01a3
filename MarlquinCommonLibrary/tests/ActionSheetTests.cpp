// The action sheet and the icon action sheet: geometry, label sections,
// confirmation, icon selection and the second level.

#include "SheetsTestSupport.h"
#include "WembleTestScreens.h"

#include "MQActionSheetSection.h"
#include "MQIconActionSheetViewController.h"

#include <UIKit/UILabel.h>

namespace {

// Stands in for a client of the sheet: it writes down what it is told and answers through two
// switches. closeOnIcon decides whether the sheet closes when an icon is chosen, confirm whether
// Confirm may close it, so one recorder can play both kinds of client within a test.
class SheetRecorder : public MQIconActionSheetViewControllerDelegate {
public:
    bool dismissActionSheetWithIconSelected(MQIconActionSheetSectionButton* b,
                                            MQIconActionSheetViewController* sheet) override {
        selected.push_back(b->desc);
        // Taken at the moment of the call, because the same sheet may be gone or back on screen
        // when the test looks. It is what tells the two icon paths apart.
        sheetOnScreenWhenTold.push_back(sheet->view()->superview() != nullptr);
        return true;
    }
    bool respondsToShouldDismissActionSheetWithIconSelected() const override { return true; }
    bool shouldDismissActionSheetWithIconSelected(MQIconActionSheetSectionButton*,
                                                  MQIconActionSheetViewController*) override {
        return closeOnIcon;
    }
    bool respondsToActionSheetDidDismiss() const override { return true; }
    void actionSheetDidDismiss(MQActionSheetViewController*) override { ++dismissed; }
    bool respondsToActionSheetDidConfirm() const override { return true; }
    bool actionSheetDidConfirm(MQActionSheetViewController*) override { return confirm; }
    // Keeps a bare pointer for comparison only; the test must hold the page itself while it
    // compares.
    void backTappedFromSheet(MQIconActionSheetViewController*, UIViewController* c) override { backFrom.push_back(c); }

    std::vector<std::string> selected;
    std::vector<bool> sheetOnScreenWhenTold;
    std::vector<UIViewController*> backFrom;
    bool closeOnIcon = true, confirm = true;
    int dismissed = 0;
};

// A section of a given frame.
std::shared_ptr<MQActionSheetSection> section(CGRect frame) {
    auto s = std::make_shared<MQActionSheetSection>(frame);
    // setUp takes the shared pointer, so it can run only once make_shared has finished and not
    // from the constructor.
    MQActionSheetSection::setUp(s);
    return s;
}

std::shared_ptr<UIViewController> pageOfHeight(double h) {
    auto c = std::make_shared<UIViewController>();
    // 374 is the card's width on the 390-point host, 390 - 2 × 8, so only the height differs from
    // what the sheet already has.
    c->view()->setFrame(CGRectMake(0, 0, 374, h));
    return c;
}

class ActionSheetTest : public SheetsTest {};

}  // namespace

TEST_F(ActionSheetTest, PanelSizeAndModalPlacement) {
    auto sheet = std::make_shared<MQActionSheetViewController>();
    // Called for its effect: as in UIKit, asking for the view loads it, and the group view is used
    // right after.
    sheet->view();
    EXPECT_EQ(sheet->edgeInset(), 8);
    EXPECT_EQ(sheet->bottomMargin(), 65);
    // One section at y 10 in a group view at y 40: 10 + 40 + 10 + 50 + 65.
    CGRect g = sheet->parentGroupView()->frame();
    sheet->parentGroupView()->setFrame(CGRectMake(g.origin.x, 40, g.size.width, g.size.height));
    sheet->appendSection(section(CGRectMake(0, 10, 100, 50)));
    EXPECT_EQ(sheet->backingViewFrame().size.height, 175);
    // Then 300 high: shown modally it ends 8 points above the bottom, 8 from each side.
    sheet->appendSection(section(CGRectMake(0, 0, 100, 175)));
    // 340 in all: the first section ends at 10 + 50 = 60 and the new one adds 175 below it,
    // between the group view's offset of 40 and the bottom margin of 65.
    EXPECT_EQ(sheet->backingViewFrame().size.height, 40 + 60 + 175 + 65);
    sheet = std::make_shared<MQActionSheetViewController>();
    sheet->view();
    g = sheet->parentGroupView()->frame();
    // With the group view at 0 the sum is plain: 235 + 65 = 300, the height the placement below is
    // worked out from.
    sheet->parentGroupView()->setFrame(CGRectMake(g.origin.x, 0, g.size.width, g.size.height));
    sheet->appendSection(section(CGRectMake(0, 0, 100, 235)));
    ASSERT_EQ(sheet->backingViewFrame().size.height, 300);
    sheet->showModalFromView(host->view());
    // Checked before any time runs: the host stops taking touches as soon as the sheet is shown,
    // not when the animation ends.
    EXPECT_FALSE(host->view()->isUserInteractionEnabled());
    run(0.5);
    // Half of 300 below the centre is 686 + 150 = 836, which is 8 short of a screen 844 high.
    EXPECT_EQ(sheet->backingView()->center().y, 686);
    EXPECT_EQ(sheet->backingView()->frame().origin.x, 8);
    EXPECT_EQ(sheet->backingView()->frame().size.width, 390 - 16);
    window->layoutAndDisplay();
    // The point lies above the card, whose top is at 536, so it shows the dimmed host: 255 × 0.6 =
    // 153, or 0x99 in each channel. The mask drops the top byte, leaving the three colour
    // channels.
    EXPECT_EQ(window->colorAtPoint(CGPointMake(195, 100)) & 0xFFFFFF, 0x999999u) << "white dimmed by black at 0.4";
    //(CGPointMake(195, 100))), 0x999999u) << "white dimmed by black at 0.4";

    // Confirm answered NO keeps it; Cancel closes it and tells the delegate once.
    auto recorder = std::make_shared<SheetRecorder>();
    recorder->confirm = false;
    sheet->setDelegate(recorder);
    sheet->tapConfirm();
    // Gives a closing animation time to finish, so a sheet that closed in spite of the answer
    // would be caught here.
    run(0.5);
    EXPECT_EQ(recorder->dismissed, 0);
    EXPECT_TRUE(sheet->view()->superview());
    sheet->tapCancel();
    run(0.5);
    EXPECT_EQ(recorder->dismissed, 1);
    EXPECT_FALSE(sheet->view()->superview());
    EXPECT_TRUE(host->view()->isUserInteractionEnabled());
}

TEST_F(ActionSheetTest, LabelSectionsShiftByEightPoints) {
    auto sheet = std::make_shared<MQActionSheetViewController>();
    sheet->view();
    auto first = MQActionSheetSectionLabel::initWithText("Recent Photos", sheet.get());
    auto second = MQActionSheetSectionLabel::initWithText("More", sheet.get());
    // Measured instead of written down, so the expectations follow the font. The exact comparisons
    // need the section to cut the height to whole points as well: a label 20.3 high counts as 20,
    // giving sections of 12 and 28.
    double lh = std::trunc(MQActionSheetSectionLabel::createLabel("More")->frame().size.height);
    EXPECT_EQ(first->frame().size.height, lh - 8);
    EXPECT_EQ(second->frame().size.height, lh + 8);
    EXPECT_EQ(first->groupLabel()->frame().origin.y, -8);
    EXPECT_EQ(second->groupLabel()->frame().origin.y, 8);
    // No gap between the two: the 8 points taken from the first section move the second one up by
    // as much.
    EXPECT_EQ(second->frame().origin.y, first->frame().size.height);
    // The flag is separate from the view's own hidden state, which stays false for a label
    // section.
    second->setHiddenFlag(true);
    EXPECT_FALSE(second->isHidden());
}

TEST_F(ActionSheetTest, IconRowsSelectionAndSecondLevel) {
    auto sheet = MQIconActionSheetViewController::make();
    auto recorder = std::make_shared<SheetRecorder>();
    sheet->setDelegate(recorder);
    auto row = MQIconActionSheetSectionButtonRow::initAndAppendToActionSheet(sheet.get());
    EXPECT_EQ(row->frame().origin.y, -20) << "the first section sits 20 points higher";
    auto a = row->makeNewButtonWithLabel("One", row->buttonWidth(), CGSizeMake(60, 60));
    auto b = row->makeNewButtonWithLabel("Two", row->buttonWidth(), CGSizeMake(60, 60));
    EXPECT_EQ(a->frame().origin.x, 8);
    // One button further along is 80 points, so the second starts at 8 + 80.
    EXPECT_EQ(b->frame().origin.x, 88);
    b->setEnabled(false);
    EXPECT_NEAR(b->alpha(), 0.4, 1e-6);
    sheet->showModalFromView(host->view());
    sheet->viewWillAppear(false);
    sheet->viewDidAppear(false);
    run(0.5);

    // A delegate that keeps the sheet open hears the icon with the sheet on screen.
    recorder->closeOnIcon = false;
    // No time runs between this and the checks: when the sheet stays open, the delegate is told
    // within the call itself.
    sheet->iconSelected(a.get());
    ASSERT_EQ(recorder->selected.size(), 1u);
    EXPECT_TRUE(recorder->sheetOnScreenWhenTold[0]);
    EXPECT_EQ(sheet->selectedDesc(), "One");

    // A taller page grows the card after the slide; Back shrinks it again.
    double before = sheet->backingView()->frame().size.height;
    // Must be set before the push, which uses it up: after Back the button is in the toolbar again
    // although nothing here resets the flag.
    sheet->doneButtonIsHidden = true;
    auto page = pageOfHeight(400);
    sheet->pushViewController(page, "Page");
    EXPECT_EQ(sheet->secondLevelToolbar()->items().back().get() == sheet->subviewDone(), false) << "Done left out once";
    run(1);
    // 509 in all, with the page's 400 and the same bottom margin of 65 as on the first level. The
    // height is read after the slide because the card grows only then.
    EXPECT_EQ(sheet->backingView()->frame().size.height, 44 + 400 + 65);
    EXPECT_EQ(sheet->subviewTitleText(), "Page");
    window->layoutAndDisplay();
    EXPECT_TRUE(window->writeScreenshot(wembletest::screenshotPath("icon-sheet-second-level.png")));
    sheet->tapBack();
    // The delegate hears of Back at the tap, before the slide back has run. The size is asserted
    // first because the next line indexes the vector.
    ASSERT_EQ(recorder->backFrom.size(), 1u);
    EXPECT_EQ(recorder->backFrom[0], page.get()) << "the page that leaves";
    run(1);
    EXPECT_EQ(sheet->backingView()->frame().size.height, before);
    EXPECT_TRUE(sheet->viewControllerStack().empty());
    EXPECT_EQ(sheet->secondLevelToolbar()->items().back().get(), sheet->subviewDone()) << "Done is back";

    // A delegate that lets the sheet close hears the icon after it has left the screen.
    recorder->closeOnIcon = true;
    sheet->iconSelected(a.get());
    // Still one: with closing allowed, the icon is held back until the sheet has gone, and the
    // second entry appears only after the half second below.
    EXPECT_EQ(recorder->selected.size(), 1u);
    run(0.5);
    ASSERT_EQ(recorder->selected.size(), 2u);
    EXPECT_FALSE(recorder->sheetOnScreenWhenTold[1]);
}
