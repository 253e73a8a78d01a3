// The expandable strip: children sliding out beside their button and the
// followers moving along (and back), the nested open/close by taps, the
// refused close, and the stretch past the ends.

#include "ControlsTestSupport.h"
#include "MQCircularButtonScrollViewButton.h"
#include "MQCircularButtonScrollViewExpandable.h"
#include "MQCircularButtonScrollViewExpandableButton.h"

#include <UIKit/UIImageView.h>

namespace {

struct AllowsSelection : MQCircularButtonScrollViewDelegate {
    bool buttonAllowsSelection(MQCircularButtonScrollViewButton*) override { return true; }
};

class ExpandableStripTest : public ControlsTest {
protected:
    void SetUp() override {
        ControlsTest::SetUp();
        strip = MQCircularButtonScrollViewExpandable::make(CGRectMake(0, 100, 375, 60));
        root->addSubview(strip);
    }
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
    const double right = CGRectGetMaxX(B->frame());
    EXPECT_EQ(right, 120);
    EXPECT_EQ(follower->frame().origin.x, right);
    EXPECT_EQ(strip->allButtons().size(), 6u) << "each button followed by its children";
    EXPECT_EQ(strip->currentContentSize().width, 180);

    B->toggleExpandedAnimated(true);
    EXPECT_TRUE(B->isExpanded());
    EXPECT_FALSE(strip->isAnimating());
    run(0.5);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(B->childButtons()[i]->frame().origin.x, right + 60 * i) << i;
    EXPECT_EQ(follower->frame().origin.x, right + 180);
    EXPECT_EQ(B->childButtons()[0]->layer()->opacity(), 1);
    EXPECT_EQ(strip->currentContentSize().width, 360);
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

    strip->updateStateForExpandableButton(B.get(), true);
    run(0.5);
    EXPECT_FALSE(B->isExpanded());
    EXPECT_EQ(follower->frame().origin.x, right) << "back beside the button";
    EXPECT_FALSE(B->childButtons()[0]->superview()) << "the children left the strip";
    EXPECT_EQ(strip->childContentFrame().size.width, 0) << "narrowed by the closed width: 180 - 180";
    EXPECT_EQ(strip->contentSize().width, 180);
}

TEST_F(ExpandableStripTest, NestedButtonOpensOnATapAndClosesOnlyWhileSelected) {
    auto allow = std::make_shared<AllowsSelection>();
    strip->setButtonDelegate(allow);
    auto nested = strip->addNewExpandableButtonWithButtons({plain("x", 40.5), plain("y", 40.5)});
    nested->setIsSelectable(true);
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

TEST_F(ExpandableStripTest, StretchPastTheEnds) {
    for (int i = 0; i < 8; ++i) strip->buttons().push_back(plain(numbered("b", i)));  // 480 wide
    strip->finalizeLayout();
    struct Case {
        double offset, fraction;
    };
    for (const Case& c : {Case{-10, 0}, Case{-85, 0.5}, Case{-160, 1}, Case{-400, 1}, Case{0, 0}}) {
        strip->setContentOffset(CGPointMake(c.offset, 0));
        EXPECT_DOUBLE_EQ(strip->computeBeyondEndStretchFraction(), c.fraction) << c.offset;
    }
    strip->setContentOffset(CGPointMake(-30, 0));
    EXPECT_EQ(strip->computeBeyondEndStretchAbsolute(), -30);
    strip->setContentOffset(CGPointMake(105 + 85, 0));  // 85 past the right end, 10 of them free
    EXPECT_DOUBLE_EQ(strip->computeBeyondEndStretchFraction(), 0.5);
    EXPECT_EQ(strip->computeBeyondEndStretchAbsolute(), 85);
}

}  // namespace
