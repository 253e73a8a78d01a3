// Layout: constraints with priorities and relations, unsatisfiable sets,
// autoresizing, safe areas, stack views and coordinate conversion.

#include "KitTestSupport.h"

#include <UIKit/UILabel.h>
#include <UIKit/UIStackView.h>

// Lays out views in the fixture's 200 by 300 window and compares the resulting frames with
// hand-computed ones. A test changes constraints, frames or stack settings, and then usually calls
// layoutIfNeeded, since constraint changes reach the frames through a layout pass. The fixture's
// safe area, 20 points at the top and 10 at the bottom, enters several of the expected numbers.
// Later steps in a test build on the state left by earlier ones, so their order matters.
TEST_F(KitTest, ConstraintsPinViewsToTheSafeAreaAndEachOther) {
    auto header = std::make_shared<UIView>();
    auto body = std::make_shared<UIView>();
    for (auto& v : {header, body}) {
        // Otherwise the view's own frame would also be turned into constraints, competing with the
        // ones activated below.
        v->setTranslatesAutoresizingMaskIntoConstraints(false);
        window->addSubview(v);
    }
    auto safe = window->safeAreaLayoutGuide();
    // The header gets x = 10, width 200 − 10 − 10 = 180 and y = 20. The body starts at 20 + 40 + 8
    // = 68, is 180 × 0.5 = 90 wide and, centred on 100, has x = 55.
    NSLayoutConstraint::activateConstraints({
        header->topAnchor()->constraintEqualToAnchor(safe->topAnchor()),
        header->leadingAnchor()->constraintEqualToAnchor(window->leadingAnchor(), 10),
        header->trailingAnchor()->constraintEqualToAnchor(window->trailingAnchor(), -10),
        header->heightAnchor()->constraintEqualToConstant(40),
        body->topAnchor()->constraintEqualToAnchor(header->bottomAnchor(), 8),
        body->centerXAnchor()->constraintEqualToAnchor(window->centerXAnchor()),
        body->widthAnchor()->constraintEqualToAnchorMultiplier(header->widthAnchor(), 0.5),
        body->bottomAnchor()->constraintLessThanOrEqualToAnchor(safe->bottomAnchor()),
    });
    auto tall = body->heightAnchor()->constraintEqualToConstant(1000);
    // Below required, and set before activation, so the solver may break this height when it meets
    // the bottom limit.
    tall->setPriority(UILayoutPriorityDefaultHigh);
    tall->setActive(true);
    window->layoutIfNeeded();
    EXPECT_EQ(header->frame(), CGRectMake(10, 20, 180, 40));
    // The optional height gives way to the required bottom limit (300 − 10 safe − 68).
    EXPECT_EQ(body->frame(), CGRectMake(55, 68, 90, 222));

    // 100 is less than the 222 points available, so the bottom limit no longer bites and the
    // optional height holds in full.
    tall->setConstant(100);
    window->layoutIfNeeded();
    EXPECT_EQ(body->frame().size.height, 100);

    // Two required constraints that cannot both hold: a warning and a sane layout.
    auto a = body->widthAnchor()->constraintEqualToConstant(30);
    // Asks for 30 while the multiplier constraint already demands 90, both at required priority.
    a->setActive(true);
    window->layoutIfNeeded();
    EXPECT_EQ(body->frame().size.width, 90) << "the earlier required constraint wins";
    EXPECT_TRUE(std::isfinite(body->frame().origin.x));
    a->setActive(false);
    tall->setActive(false);
    body->removeFromSuperview();
    window->layoutIfNeeded();  // constraints to a removed view are ignored
}

// A view held elsewhere (a controller's) outlives the window it was shown in: it and its subviews
// are then in no window, and a later layout against the safe area reads only the view itself.
TEST_F(KitTest, AViewThatOutlivesItsWindowIsInNone) {
    // A second window, separate from the fixture's, so that it can be destroyed in the middle of
    // the test.
    auto shown = std::make_shared<UIWindow>();
    shown->makeKeyAndVisible();
    auto root = std::make_shared<UIView>(shown->bounds());
    auto child = std::make_shared<UIView>();
    child->setTranslatesAutoresizingMaskIntoConstraints(false);
    root->addSubview(child);
    shown->addSubview(root);
    auto safe = root->safeAreaLayoutGuide();
    NSLayoutConstraint::activateConstraints({
        child->topAnchor()->constraintEqualToAnchor(safe->topAnchor()),
        child->leadingAnchor()->constraintEqualToAnchor(safe->leadingAnchor()),
        child->widthAnchor()->constraintEqualToConstant(50),
        child->heightAnchor()->constraintEqualToConstant(50),
    });
    shown->layoutIfNeeded();
    ASSERT_EQ(child->window(), shown.get());
    EXPECT_EQ(child->frame().origin.y, 20) << "below the window's safe area";

    // Drops the test's reference to the window; root and child live on through the test's own
    // pointers, and their window() must turn null rather than dangle.
    shown.reset();
    EXPECT_EQ(root->window(), nullptr);
    EXPECT_EQ(child->window(), nullptr);
    EXPECT_EQ(root->superview(), nullptr);
    EXPECT_EQ(root->safeAreaInsets(), UIEdgeInsetsZero);
    // No window drives the layout now, so the view is marked and laid out directly. With zero
    // insets the child moves from y = 20 to y = 0.
    root->setNeedsLayout();
    root->layoutIfNeeded();
    EXPECT_EQ(child->frame(), CGRectMake(0, 0, 50, 50));
}

TEST_F(KitTest, IntrinsicSizesAutoresizingAndConversion) {
    auto label = std::make_shared<UILabel>();
    label->setText("Wide label text");
    label->setTranslatesAutoresizingMaskIntoConstraints(false);
    window->addSubview(label);
    NSLayoutConstraint::activateConstraints(
        {label->leadingAnchor()->constraintEqualToAnchor(window->leadingAnchor(), 5),
         label->topAnchor()->constraintEqualToAnchor(window->topAnchor(), 50)});
    window->layoutIfNeeded();
    // Kept as the baseline that the kerned text is measured against.
    CGSize natural = label->intrinsicContentSize();
    EXPECT_GT(natural.width, 60);
    EXPECT_EQ(label->frame().size, natural);

    // Kerning widens the text; a minimum line height raises it.
    auto para = std::make_shared<NSParagraphStyle>();
    para->minimumLineHeight = 40;
    NSTextAttributes spaced = NSTextAttributes::with(UIFont::systemFontOfSize(17));
    // Four extra points on each of 15 characters add some 60 points, well over the 40 checked
    // below.
    spaced.kern = 4;
    spaced.paragraphStyle = para;
    label->setAttributedText(std::make_shared<NSAttributedString>("Wide label text", spaced));
    EXPECT_GT(label->intrinsicContentSize().width, natural.width + 40);
    EXPECT_GE(label->intrinsicContentSize().height, 40);

    auto box = std::make_shared<UIView>(CGRectMake(0, 0, 100, 100));
    auto fill = std::make_shared<UIView>(CGRectMake(10, 10, 80, 80));
    fill->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    auto corner = std::make_shared<UIView>(CGRectMake(80, 80, 10, 10));
    corner->setAutoresizingMask(UIViewAutoresizingFlexibleLeftMargin | UIViewAutoresizingFlexibleTopMargin);
    box->addSubview(fill);
    box->addSubview(corner);
    // The box grows by 100 by 50. The fill view takes that as size, 80 + 100 and 80 + 50; the
    // corner view takes it as left and top margin, moving from (80, 80) to (180, 130).
    box->setFrame(CGRectMake(0, 0, 200, 150));
    EXPECT_EQ(fill->frame(), CGRectMake(10, 10, 180, 130));
    EXPECT_EQ(corner->frame(), CGRectMake(180, 130, 10, 10));

    window->addSubview(box);
    box->setCenter({100, 200});
    box->setTransform(CGAffineTransformMakeScale(0.5, 0.5));
    // A null target means window coordinates. Scaled by half about its centre (100, 200), the 200
    // by 150 box has its corner at (50, 162.5); the view's origin adds 180 / 2 = 90 and 130 / 2 =
    // 65, giving (140, 227.5).
    CGPoint p = corner->convertPointToView({0, 0}, nullptr);
    EXPECT_DOUBLE_EQ(p.x, 100 - 50 + 90);
    EXPECT_DOUBLE_EQ(p.y, 200 - 37.5 + 65);
    EXPECT_EQ(window->hitTest(p, nullptr), corner.get());
    box->setHidden(true);
    // A hidden view takes its subviews out of hit testing too, so the window itself is hit.
    EXPECT_EQ(window->hitTest(p, nullptr), window.get());
}

TEST_F(KitTest, StackViewDistributesArrangedViews) {
    auto a = std::make_shared<UIView>(CGRectMake(0, 0, 30, 10));
    auto b = std::make_shared<UIView>(CGRectMake(0, 0, 50, 20));
    auto c = std::make_shared<UIView>(CGRectMake(0, 0, 40, 30));
    auto stack = std::make_shared<UIStackView>(std::vector<std::shared_ptr<UIView>>{a, b, c});
    stack->setFrame(CGRectMake(0, 0, 200, 40));
    stack->setSpacing(10);
    stack->setDistribution(UIStackViewDistributionFillEqually);
    stack->setAlignment(UIStackViewAlignmentCenter);
    window->addSubview(stack);
    window->layoutIfNeeded();
    // Three equal widths: (200 − 2 × 10) / 3 = 60. Centring in the 40-point height puts a 10-point
    // view at y = 15 and a 30-point view at y = 5.
    EXPECT_EQ(a->frame(), CGRectMake(0, 15, 60, 10));
    EXPECT_EQ(c->frame(), CGRectMake(140, 5, 60, 30));
    b->setHidden(true);
    stack->setNeedsLayout();
    window->layoutIfNeeded();
    // Two views and one gap remain: (200 − 10) / 2 = 95, so the last view starts at 95 + 10 = 105.
    EXPECT_EQ(c->frame(), CGRectMake(105, 5, 95, 30)) << "hidden views take no room";
    stack->setAxis(UILayoutConstraintAxisVertical);
    stack->setDistribution(UIStackViewDistributionFill);
    stack->setAlignment(UIStackViewAlignmentLeading);
    window->layoutIfNeeded();
    EXPECT_EQ(a->frame().origin.y, 0);
    // The first view's 10 points plus one gap of 10; the hidden view adds neither height nor a
    // second gap.
    EXPECT_EQ(c->frame().origin.y, 20);
}

TEST_F(KitTest, ConstraintChangesAnimateInsideAnimationBlocks) {
    auto panel = std::make_shared<UIView>();
    panel->setTranslatesAutoresizingMaskIntoConstraints(false);
    window->addSubview(panel);
    auto top = panel->topAnchor()->constraintEqualToAnchor(window->topAnchor(), 300);
    NSLayoutConstraint::activateConstraints(
        {top, panel->leadingAnchor()->constraintEqualToAnchor(window->leadingAnchor()),
         panel->widthAnchor()->constraintEqualToConstant(200), panel->heightAnchor()->constraintEqualToConstant(100)});
    // Settles the panel at 300 outside the animation block, which gives the later change a start
    // value.
    window->layoutIfNeeded();
    EXPECT_EQ(panel->frame().origin.y, 300);
    top->setConstant(200);
    // The new constant moves nothing until layout runs, so the layout has to happen inside the
    // block for the frame change to be animated.
    UIView::animateWithDuration(1, 0, UIViewAnimationOptionCurveLinear, [&] { window->layoutIfNeeded(); });
    EXPECT_EQ(panel->frame().origin.y, 200);
    ProcessClock::advance(0.5);
    // The frame already holds the final 200; the presentation layer shows the linear halfway
    // point, 300 − 100 × 0.5 = 250.
    EXPECT_NEAR(panel->layer()->presentationLayer()->frame().origin.y, 250, 1e-6);
}
