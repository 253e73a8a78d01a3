// The expandable strip: children sliding out beside their button and the
// followers moving along (and back), the nested open/close by taps, the
// refused close, and the stretch past the ends.

#include "ControlsTestSupport.h"
#include "MQCircularButtonScrollViewButton.h"
#include "MQCircularButtonScrollViewExpandable.h"
#include "MQCircularButtonScrollViewExpandableButton.h"

#include <UIKit/UIImageView.h>

#include <cmath>

namespace {

// Says yes whenever the strip asks whether a button may be selected. Tests whose taps should leave
// a button selected install it with setButtonDelegate.
struct AllowsSelection : MQCircularButtonScrollViewDelegate {
    bool buttonAllowsSelection(MQCircularButtonScrollViewButton*) override { return true; }
};

// A test makes its buttons, gets the top-level ones into buttons(), calls finalizeLayout, and
// after an opening or closing lets run() play the slide out before it reads frames. The strip is
// 375 wide, so six 60-wide buttons (360) fit, while wider rows scroll.
class ExpandableStripTest : public ControlsTest {
protected:
    void SetUp() override {
        ControlsTest::SetUp();
        strip = MQCircularButtonScrollViewExpandable::make(CGRectMake(0, 100, 375, 60));
        root->addSubview(strip);
    }
    // The button gets its image and tag through the strip but is not placed in it; the caller
    // makes it a top-level button or a child. With the default width, expected positions are
    // multiples of 60.
    MQCircularButtonScrollView::ButtonRef plain(const std::string& tag, double width = 60) {
        auto b = MQCircularButtonScrollViewButton::buttonWithType(0, strip);
        strip->setStandardButtonImage(discIcon(), CGSizeMake(width, 60), tag, *b);
        return b;
    }
    std::shared_ptr<MQCircularButtonScrollViewExpandable> strip;
};

TEST_F(ExpandableStripTest, OpeningSlidesChildrenOutAndFollowersAlong) {
    strip->buttons().push_back(plain("first"));
    auto B = strip->addNewExpandableButtonWithButtons({plain("a"), plain("b"), plain("c")});
    strip->buttons().push_back(B);
    auto follower = plain("after");
    strip->buttons().push_back(follower);
    strip->finalizeLayout();
    // Closed, the row is first (0 to 60), B (60 to 120) and after (120 to 180). allButtons also
    // lists the three children, giving 6, yet they add nothing to the content width of 180.
    const double right = CGRectGetMaxX(B->frame());
    EXPECT_EQ(right, 120);
    EXPECT_EQ(follower->frame().origin.x, right);
    EXPECT_EQ(strip->allButtons().size(), 6u) << "each button followed by its children";
    EXPECT_EQ(strip->currentContentSize().width, 180);

    B->toggleExpandedAnimated(true);
    EXPECT_TRUE(B->isExpanded());
    EXPECT_FALSE(strip->isAnimating());
    run(0.5);
    // Children land at 120, 180 and 240, and the follower is pushed by their total width, from 120
    // to 300. That makes the content 300 + 60 = 360.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(B->childButtons()[i]->frame().origin.x, right + 60 * i) << i;
    EXPECT_EQ(follower->frame().origin.x, right + 180);
    EXPECT_EQ(B->childButtons()[0]->layer()->opacity(), 1);
    EXPECT_EQ(strip->currentContentSize().width, 360);
    EXPECT_EQ(strip->contentSize().width, 360) << "the strip scrolls to the children";
    EXPECT_EQ(strip->buttonGroupView()->frame().size.width, 360) << "and they take touches";
    window->layoutAndDisplay();
    keepScreenshot("expandable-strip.png");
    for (auto& b : strip->allButtons()) {
        UIView* image = b->imageView().get();
        CGPoint centre = image->convertPointToView(
            CGPointMake(image->bounds().size.width / 2, image->bounds().size.height / 2), window.get());
        if (centre.x >= 375) continue;  // a strip that fits is centred: the last one lies past the edge
        EXPECT_GT(colourDistance(rgb(window->renderedColorAtPoint(centre)), 0xFFFFFF), 100)
            << b->nameTag() << " is drawn at " << centre.x;
    }

    // Nothing here has selected B, and it closes all the same, unlike the nested button in the
    // next test, which is set to need a selection.
    strip->updateStateForExpandableButton(B.get(), true);
    run(0.5);
    EXPECT_FALSE(B->isExpanded());
    EXPECT_EQ(follower->frame().origin.x, right) << "back beside the button";
    EXPECT_FALSE(B->childButtons()[0]->superview()) << "the children left the strip";
    EXPECT_EQ(strip->childContentFrame().size.width, 180) << "widened by the opening, narrowed by the closing";
    EXPECT_EQ(strip->contentSize().width, 180);
}

TEST_F(ExpandableStripTest, NestedButtonOpensOnATapAndClosesOnlyWhileSelected) {
    auto allow = std::make_shared<AllowsSelection>();
    strip->setButtonDelegate(allow);
    // Each step of the total drops its fraction: 40.5 becomes 40, then 40 + 40.5 = 80.5 becomes
    // 80, where the plain sum would be 81.
    auto nested = strip->addNewExpandableButtonWithButtons({plain("x", 40.5), plain("y", 40.5)});
    nested->setIsSelectable(true);
    // With this flag a request to close is refused unless the button is selected at that moment;
    // the selectable flag above lets a tap bring that selection about.
    nested->setCollapseRequiresSelection(true);
    nested->setGroupName("tools");
    EXPECT_EQ(nested->width(), 80) << "a whole-number running total";
    strip->buttons().push_back(nested);
    strip->buttons().push_back(plain("after"));
    strip->finalizeLayout();
    auto tap = [&] {
        CGPoint p = nested->convertPointToView(CGPointMake(20, 30), window.get());
        window->sendTouch(UITouchPhaseBegan, p);
        window->sendTouch(UITouchPhaseEnded, p);
        run(0.5);
    };
    tap();
    EXPECT_TRUE(nested->isSelected());
    EXPECT_TRUE(nested->isExpanded());
    tap();
    EXPECT_FALSE(nested->isExpanded()) << "a tap while selected closes";

    tap();
    ASSERT_TRUE(nested->isExpanded());
    nested->setIsSelected(false);
    strip->updateStateForExpandableButton(nested.get(), true);
    EXPECT_TRUE(nested->isExpanded()) << "closing needs the selection";
    EXPECT_FALSE(strip->isAnimating());
    EXPECT_TRUE(strip->isUserInteractionEnabled()) << "touches come back";
}

// toggleExpanded opens and closes like a tap; the tag of the button a finger holds down is
// found through the children and a nested button's own children.
TEST_F(ExpandableStripTest, ToggleAndTheTagOfTheHeldButton) {
    auto nested = strip->addNewExpandableButtonWithButtons({plain("n1"), plain("n2")});
    auto B = strip->addNewExpandableButtonWithButtons({plain("a"), nested, plain("c")});
    B->setNameTag("top");
    strip->buttons().push_back(B);
    strip->finalizeLayout();
    EXPECT_FALSE(strip->expandableButtonHasSelectedChild(*B));

    B->toggleExpanded();
    run(0.5);
    ASSERT_TRUE(B->isExpanded());
    EXPECT_EQ(B->childButtons()[2]->frame().origin.x, CGRectGetMaxX(B->frame()) + 120) << "children out";
    nested->toggleExpanded();
    run(0.5);
    ASSERT_TRUE(nested->isExpanded());
    EXPECT_EQ(strip->currentContentSize().width, 60 * 6);

    EXPECT_EQ(B->getTagForSelectedButton(), std::nullopt) << "nothing held";
    // Puts a finger down without lifting it and gives the highlight a moment to appear. The point
    // is returned so the caller can end the touch at the same place.
    auto hold = [&](MQCircularButtonScrollViewButton& b) {
        CGPoint p = b.convertPointToView(CGPointMake(20, 30), window.get());
        window->sendTouch(UITouchPhaseBegan, p);
        run(0.05);
        return p;
    };
    // The cases are the top button itself, a child before the nested one, a grandchild and a child
    // after the nested one, so the search has to go down into nested and come out again.
    struct Case {
        MQCircularButtonScrollViewButton* button;
        const char* tag;
    } cases[] = {{B.get(), "top"},
                 {B->childButtons()[0].get(), "a"},
                 {nested->childButtons()[1].get(), "n2"},
                 {B->childButtons()[2].get(), "c"}};
    for (const Case& c : cases) {
        CGPoint p = hold(*c.button);
        EXPECT_TRUE(c.button->isHighlighted()) << c.tag;
        EXPECT_EQ(B->getTagForSelectedButton(), std::optional<std::string>(c.tag));
        // Cancelled rather than ended, so the hold does not count as a tap and the groups stay
        // open for the next case.
        window->sendTouch(UITouchPhaseCancelled, p);
        run(0.05);
        EXPECT_EQ(B->getTagForSelectedButton(), std::nullopt) << "released " << c.tag;
    }

    nested->toggleExpanded();
    run(0.5);
    B->toggleExpanded();
    run(0.5);
    EXPECT_FALSE(B->isExpanded());
    EXPECT_EQ(strip->currentContentSize().width, 60) << "both closed again";
}

// A top button over three children, the second of which holds two of its own:
// built from the parallel arrays, then opened level by level.
TEST_F(ExpandableStripTest, ArraysBuildNestedGroupsThatOpenInPlace) {
    auto allow = std::make_shared<AllowsSelection>();
    strip->setButtonDelegate(allow);
    strip->setFrame(CGRectMake(0, 100, 375, 140));
    auto icon = discIcon(56, 50);
    auto badge = discIcon(8, 8);
    // Within the arrays, index 0 describes the expandable button itself and the later indexes its
    // children. Here that gives a button tagged brush, 70.3 wide, over two 64-wide children. The
    // group's name becomes groupName and is separate from the tag.
    auto group = std::make_shared<MQExpandableButtonArrays::Group>();
    group->name = "brushes";
    group->arrays = {{icon, icon, icon},
                     {70.3, 64, 64},
                     {140, 140, 140},
                     {"Brush", "Fine", "Broad"},
                     {"brush", "fine", "broad"},
                     {}};
    // The lengths differ: the four tags set the count, so the fifth image and title drop out, and
    // the shorter group list leaves ink without a group. The group at index 2 builds the second
    // child, which takes its width and tag from the group, not the 0 listed here.
    MQExpandableButtonArrays arrays{
        {icon, icon, icon, icon, icon}, {60, 56, 0, 56},
        {140, 140, 140, 140},           {"Tools", "Pen", "", "Ink", "ignored: the tags are shorter"},
        {"tools", "pen", "", "ink"},    {nullptr, nullptr, group}};
    strip->buttons().push_back(plain("first"));
    auto top = strip->addNewExpandableButtonWithImages(arrays, true, badge);
    auto follower = plain("after");
    strip->buttons().push_back(follower);
    ASSERT_EQ(strip->buttons().size(), 3u);
    EXPECT_EQ(strip->buttons()[1], top) << "appended";
    EXPECT_EQ(top->nameTag(), "tools");
    EXPECT_EQ(top->currentTitle(), "Tools");
    EXPECT_EQ(top->frame().size.width, 60);
    EXPECT_FALSE(top->isSelectable());
    EXPECT_TRUE(top->badge()->isHidden()) << "only the children wear the badge";
    ASSERT_EQ(top->childButtons().size(), 3u) << "four elements: the button and three children";

    auto nested = std::dynamic_pointer_cast<MQCircularButtonScrollViewExpandableButton>(top->childButtons()[1]);
    ASSERT_TRUE(nested);
    EXPECT_EQ(nested->groupName(), "brushes");
    EXPECT_EQ(nested->nameTag(), "brush");
    // The width passes through a float on its way, and 70.3f is not equal to the double 70.3, so
    // the expectation makes the same conversion.
    EXPECT_EQ(nested->frame().size.width, double(70.3f));
    EXPECT_TRUE(nested->isSelectable());
    EXPECT_TRUE(nested->collapseRequiresSelection());
    ASSERT_EQ(nested->childButtons().size(), 2u);
    ASSERT_TRUE(nested->background());
    auto stacked = MQCircularButtonScrollViewExpandable::stackedButtonBackgroundImageForButtonWithNumberOfChildren(3);
    ASSERT_TRUE(stacked);
    EXPECT_EQ(nested->background()->image(), stacked) << "closed: the stacked background";
    for (auto& b : top->selfAndChildren())
        if (b != top) {
            EXPECT_FALSE(b->badge()->isHidden()) << b->nameTag();
        }
    EXPECT_EQ(strip->findExpandableButtonWithTag("tools"), top.get());
    EXPECT_EQ(strip->findExpandableButtonWithTag("brushes"), nullptr) << "top-level buttons only";

    strip->finalizeLayout();
    const double right = CGRectGetMaxX(top->frame());
    auto tap = [&](MQCircularButtonScrollViewButton& b) {
        CGPoint p = b.convertPointToView(CGPointMake(b.bounds().size.width / 2, 30), window.get());
        window->sendTouch(UITouchPhaseBegan, p);
        window->sendTouch(UITouchPhaseEnded, p);
        run(0.5);
    };
    tap(*top);
    ASSERT_TRUE(top->isExpanded());
    // Read back after the opening, since the positions below build on the real width. At 70.3 the
    // nested button ends at 120 + 56 + 70.3 = 246.3, the third child at 302.3, and the follower is
    // placed at 302, without the fraction.
    const double nestedWidth = nested->frame().size.width;
    EXPECT_EQ(top->childButtons()[0]->frame().origin.x, right);
    EXPECT_EQ(nested->frame().origin.x, right + 56);
    EXPECT_EQ(top->childButtons()[2]->frame().origin.x, right + 56 + nestedWidth);
    EXPECT_EQ(follower->frame().origin.x, std::trunc(right + 56 + nestedWidth + 56));
    EXPECT_FALSE(nested->childButtons()[0]->superview()) << "the nested group stays shut";

    tap(*nested);
    ASSERT_TRUE(nested->isExpanded());
    EXPECT_TRUE(nested->isSelected());
    const double nestedRight = CGRectGetMaxX(nested->frame());
    EXPECT_EQ(nested->childButtons()[0]->frame().origin.x, nestedRight);
    EXPECT_EQ(nested->childButtons()[1]->frame().origin.x, nestedRight + 64);
    // Open, nested adds 128 for its two children. From 246.3 that gives 374.3, cut to 374 for the
    // third child; the follower then runs from 430 to 490, past the strip's 375.
    EXPECT_EQ(top->childButtons()[2]->frame().origin.x, std::trunc(nestedRight + 128)) << "moved along";
    EXPECT_EQ(follower->frame().origin.x, std::trunc(nestedRight + 128) + 56);
    strip->layoutIfNeeded();
    EXPECT_TRUE(strip->isScrollEnabled()) << "wider than the strip now: it scrolls to the children";
    // The scroll to the far right serves the picture and the pixel check. The old offset is put
    // back because the later tap on top aims at its middle, near x 90, which a scroll of about 115
    // would push off the window.
    const CGPoint offset = strip->contentOffset();
    strip->setContentOffset(CGPointMake(strip->contentSize().width - 375, 0));
    window->layoutAndDisplay();
    keepScreenshot("expandable-strip-nested.png");
    // The stack peeks out above the nested button's own image.
    CGPoint stackTop = nested->background()->convertPointToView(
        CGPointMake(nested->background()->bounds().size.width / 2, nested->background()->bounds().size.height / 2 - 34),
        window.get());
    EXPECT_GT(colourDistance(rgb(window->renderedColorAtPoint(stackTop)), 0xFFFFFF), 40) << "the stack is drawn";
    strip->setContentOffset(offset);

    // Groups: a plain child (no group) is selected beside the nested button;
    // deselecting the nested button's group leaves it unable to close.
    tap(*top->childButtons()[0]);
    EXPECT_TRUE(top->childButtons()[0]->isSelected());
    EXPECT_TRUE(nested->isSelected()) << "another group";
    strip->unselectAllButtonsMatchGroupTag("brushes");
    EXPECT_FALSE(nested->isSelected());
    strip->updateStateForExpandableButton(nested.get(), true);
    EXPECT_TRUE(nested->isExpanded()) << "closing needs the selection";
    // top is closed while nested inside it is still open, so the follower has to come back past
    // both levels, from 430 to 120.
    tap(*top);
    EXPECT_FALSE(top->isExpanded());
    EXPECT_TRUE(top->highlightIsVisible()) << "closed with a selected child";
    EXPECT_EQ(follower->frame().origin.x, right);
    strip->layoutIfNeeded();
    EXPECT_FALSE(strip->isScrollEnabled()) << "fits again";
}

TEST_F(ExpandableStripTest, StretchPastTheEnds) {
    for (int i = 0; i < 8; ++i) strip->buttons().push_back(plain(numbered("b", i)));  // 480 wide
    strip->finalizeLayout();
    struct Case {
        double offset, fraction;
    };
    // The first 10 points past an end are free and the next 150 run from 0 to 1: 85 gives (85 -
    // 10) / 150 = 0.5, 160 gives 1, and 400 stays at 1.
    for (const Case& c : {Case{-10, 0}, Case{-85, 0.5}, Case{-160, 1}, Case{-400, 1}, Case{0, 0}}) {
        strip->setContentOffset(CGPointMake(c.offset, 0));
        EXPECT_DOUBLE_EQ(strip->computeBeyondEndStretchFraction(), c.fraction) << c.offset;
    }
    strip->setContentOffset(CGPointMake(-30, 0));
    // The absolute form is the raw signed distance, negative on the left, with the free 10 points
    // still counted in.
    EXPECT_EQ(strip->computeBeyondEndStretchAbsolute(), -30);
    // Eight buttons make 480, so the furthest normal offset is 480 - 375 = 105; the stretch to the
    // right is measured from there and is positive.
    strip->setContentOffset(CGPointMake(105 + 85, 0));  // 85 past the right end, 10 of them free
    EXPECT_DOUBLE_EQ(strip->computeBeyondEndStretchFraction(), 0.5);
    EXPECT_EQ(strip->computeBeyondEndStretchAbsolute(), 85);
}

}  // namespace
