// Constraints written in the visual format language, laid out for real.

#include "KitTestSupport.h"

#include <Foundation/NSException.h>

namespace {

// Lays out two views in a 200 by 100 container from visual format strings and compares the
// resulting frames, then checks freshly parsed constraints and formats that must raise. SetUp
// makes the views and the name table that the formats refer to. layout() parses, activates and
// lays out in one go, and returns the constraints so that a caller can take them down again.
class VisualFormatTest : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        container = std::make_shared<UIView>(CGRectMake(0, 0, 200, 100));
        window->addSubview(container);
        for (auto* v : {&a, &b}) {
            *v = std::make_shared<UIView>();
            (*v)->setTranslatesAutoresizingMaskIntoConstraints(false);
            container->addSubview(*v);
        }
        // Filled after the loop because the map copies the pointers; before it, both would still
        // be null.
        views = {{"a", a}, {"b", b}};
    }
    std::vector<NSLayoutConstraintRef> layout(const std::vector<std::string>& formats, unsigned options = 0) {
        std::vector<NSLayoutConstraintRef> all;
        for (const auto& f : formats) {
            auto cs = NSLayoutConstraint::constraintsWithVisualFormat(f, options, metrics, views);
            all.insert(all.end(), cs.begin(), cs.end());
        }
        // Activation waits until every format is parsed, so one that raises leaves none of its set
        // active.
        NSLayoutConstraint::activateConstraints(all);
        container->layoutIfNeeded();
        return all;
    }
    std::shared_ptr<UIView> container, a, b;
    std::map<std::string, std::shared_ptr<UIView>> views;
    std::map<std::string, CGFloat> metrics{{"gap", 10}, {"low", 250}};
};

}  // namespace

TEST_F(VisualFormatTest, FormatsPlaceViewsAsWritten) {
    // In the second case b starts at 20 + 50 + 8 = 78 and ends at 200 - 20, hence 102 wide. In the
    // fourth, b spans 110 to 190 and the optional gap of 5 puts a at 5, just meeting >=5;
    // vertically a stops at 40 high, so its top is at 60 and not the optional 50.
    struct Case {
        std::vector<std::string> formats;
        CGRect a, b;
    } cases[] = {
        // Flush to both edges, horizontally and vertically.
        {{"|[a]|", "V:|[a]|", "[b(1)]", "V:[b(1)]"}, {{0, 0}, {200, 100}}, {{0, 0}, {1, 1}}},
        // Standard spaces: 20 to the superview, 8 between views.
        {{"H:|-[a(50)]-[b]-|", "V:|-[a]-|", "V:|[b(10)]"}, {{20, 20}, {50, 60}}, {{78, 0}, {102, 10}}},
        // Numbers, metrics and equal sizes.
        {{"H:|-gap-[a]-0-[b(==a)]-(gap)-|", "V:|-(gap)-[a(==b)][b]|"}, {{10, 10}, {90, 45}}, {{100, 55}, {90, 45}}},
        // An optional space gives way to a required width; an inequality holds.
        {{"H:|-(>=5)-[a(100)]-(5@low)-[b(80)]-10-|", "V:|-(50@low)-[a(>=30,<=40)]|", "V:|[b(==a@low)]"},
         {{5, 60}, {100, 40}},
         {{110, 0}, {80, 40}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.formats[0]);
        auto cs = layout(c.formats);
        EXPECT_EQ(a->frame(), c.a);
        EXPECT_EQ(b->frame(), c.b);
        // The next case reuses the same views, so constraints left active would compete with its
        // own.
        NSLayoutConstraint::deactivateConstraints(cs);
    }
}

TEST_F(VisualFormatTest, ConstraintsComeBackInactiveAndOptionsAlignTheLine) {
    auto cs = NSLayoutConstraint::constraintsWithVisualFormat("H:|-[a]-|", 0, {}, views);
    ASSERT_EQ(cs.size(), 2u);
    EXPECT_FALSE(cs[0]->isActive());
    EXPECT_EQ(cs[0]->firstAttribute(), NSLayoutAttributeLeading);
    EXPECT_EQ(cs[0]->constant(), 20);

    // No vertical format places b, so its y of 7 comes from the top alignment with a; its x is 20
    // + 8 = 28.
    layout({"H:|[a(20)]-[b(30)]", "V:|-7-[a(10)]", "V:[b(12)]"}, NSLayoutFormatAlignAllTop);
    EXPECT_EQ(b->frame(), CGRectMake(28, 7, 30, 12));
}

TEST_F(VisualFormatTest, MalformedFormatsRaise) {
    for (const char* bad :
         {"", "|-|", "H:|-[a]-", "[a]-(>=x)-[b]", "[c]", "[a]-(==b)-[b]", "H:[a]junk", "[a(]", "V:|[a]|[b]"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(NSLayoutConstraint::constraintsWithVisualFormat(bad, 0, metrics, views), NSException);
    }
    // This view has a name in the table but no superview for the "|" to refer to.
    auto loose = std::make_shared<UIView>();
    EXPECT_THROW(NSLayoutConstraint::constraintsWithVisualFormat("|[loose]", 0, {}, {{"loose", loose}}), NSException);
}
