// The navigation bar: the top item's title, back button and bar buttons.

#include <UIKit/UINavigationBar.h>

#include <UIKit/UIButton.h>
#include <UIKit/UIDevice.h>
#include <UIKit/UIFont.h>
#include <UIKit/UILabel.h>

#include "BarMaterial.h"
#include "KitGlyphs.h"

#include <algorithm>

UINavigationBar::UINavigationBar(CGRect frame) : UIView(frame) {
    kit::replaceBarMaterial(*this, backdrop_, translucent_, barTint_);
    hairline_ = kit::barHairline();
    // The hairline goes just above the material, below the title and buttons added later.
    insertSubviewAboveSubview(hairline_, backdrop_.get());
    titleLabel_ = std::make_shared<UILabel>();
    titleLabel_->setFont(UIFont::systemFontOfSize(17, UIFontWeightSemibold));
    titleLabel_->setTextAlignment(NSTextAlignmentCenter);
    // Made once and kept; reload adds it to the bar or takes it out as the items require.
    backButton_ = UIButton::buttonWithType(UIButtonTypeSystem);
    backButton_->setTitle("Back", UIControlStateNormal);
    // The back chevron, and a gap between it and the title.
    backButton_->setImage(kit::glyphImage("chevron.backward", 20, UIImageSymbolWeightSemibold), UIControlStateNormal);
    // Equal and opposite insets shift the title 6 points right without narrowing it, and the
    // content inset adds the room it then needs on the right.
    backButton_->setTitleEdgeInsets({0, 6, 0, -6});
    backButton_->setContentEdgeInsets({0, 0, 0, 6});
    backButton_->addTarget(
        this,
        [this](UIControl*) {
            if (back_) back_();
        },
        UIControlEventTouchUpInside);
}

void UINavigationBar::setBarTintColor(std::shared_ptr<UIColor> c) {
    barTint_ = c;
    kit::replaceBarMaterial(*this, backdrop_, translucent_, barTint_);
}

void UINavigationBar::setTranslucent(bool t) {
    translucent_ = t;
    kit::replaceBarMaterial(*this, backdrop_, translucent_, barTint_);
}

void UINavigationBar::setItems(std::vector<UINavigationItemRef> items) {
    items_ = std::move(items);
    // A shown item's buttons or title set afterwards (a controller updating its own bar) show at once; the
    // previous item counts too, as its title or back item names the back button.
    auto weak = weak_from_this();
    for (auto& item : items_)
        item->onChange_ = [weak, item = item.get()] {
            if (auto self = weak.lock()) {
                auto* bar = static_cast<UINavigationBar*>(self.get());
                const auto& shown = bar->items_;
                // Checked against the current items, so a callback left on an item no longer in
                // the bar has no effect. With A, B and C set, changes to C or B reload the bar and
                // changes to A do not.
                if (!shown.empty() &&
                    (shown.back().get() == item || (shown.size() > 1 && shown[shown.size() - 2].get() == item)))
                    bar->reload();
            }
        };
    reload();
}

// Rebuilds the bar from the top item. Views added for an item are recorded in itemViews_, so the
// next call can remove them before adding the new ones.
void UINavigationBar::reload() {
    for (auto& v : itemViews_) v->removeFromSuperview();
    itemViews_.clear();
    auto top = topItem();
    if (!titleLabel_->superview()) addSubview(titleLabel_);
    titleLabel_->setText(top ? top->title() : "");
    if (top && top->titleView()) {
        titleLabel_->setHidden(true);
        addSubview(top->titleView());
        itemViews_.push_back(top->titleView());
    } else {
        titleLabel_->setHidden(false);
    }
    // Left bar buttons take the place of the back button, and a single item has nothing to go back
    // to.
    bool showBack = items_.size() > 1 && top && !top->hidesBackButton() && top->leftBarButtonItems().empty();
    if (showBack) {
        auto& previous = items_[items_.size() - 2];
        // A back item's title is used even when empty, and the button then falls back to "Back",
        // not to the previous item's title.
        std::string title = previous->backBarButtonItem() ? previous->backBarButtonItem()->title() : previous->title();
        backButton_->setTitle(title.empty() ? std::string("Back") : title, UIControlStateNormal);
        addSubview(backButton_);
    } else {
        backButton_->removeFromSuperview();
    }
    if (top) {
        for (auto& i : top->leftBarButtonItems())
            if (auto v = i->barView()) addSubview(v), itemViews_.push_back(v);
        for (auto& i : top->rightBarButtonItems())
            if (auto v = i->barView()) addSubview(v), itemViews_.push_back(v);
    }
    setNeedsLayout();
}

void UINavigationBar::layoutSubviews() {
    UIView::layoutSubviews();
    CGRect b = bounds();
    // On the top safe-area edge the material runs up to the screen's edge.
    CGFloat up = 0;
    // A bar 44 high at y = 47 under a top inset of 47 gets material from -47, 91 high in all. The
    // half point allows for rounding; a bar placed lower down is not extended.
    if (UIView* s = superview()) {
        CGFloat top = frame().origin.y;
        if (top > 0 && top <= s->safeAreaInsets().top + 0.5) up = top;
    }
    // One device pixel: a third of a point at scale 3. The hairline lies just below the bar's
    // bounds.
    CGFloat hair = 1 / std::max<CGFloat>(1, UIScreen::mainScreen()->scale());
    backdrop_->setFrame(CGRectMake(0, -up, b.size.width, b.size.height + up));
    hairline_->setFrame(CGRectMake(0, b.size.height, b.size.width, hair));
    auto top = topItem();
    // Running edges of the free space: left grows and right shrinks as buttons are placed, each
    // followed by a gap of 8.
    CGFloat left = backButton_->superview() ? 8 : 16, right = b.size.width - 16;
    if (backButton_->superview()) {
        CGSize s = backButton_->intrinsicContentSize();
        backButton_->setFrame(CGRectMake(left, (b.size.height - s.height) / 2, s.width, s.height));
        left += s.width + 8;
    }
    if (top) {
        for (auto& i : top->leftBarButtonItems())
            if (auto v = i->barView()) {
                CGSize s = v->sizeThatFits(b.size);
                v->setFrame(CGRectMake(left, (b.size.height - s.height) / 2, s.width, s.height));
                left += s.width + 8;
            }
        // Placed from the right edge inwards, so the first item in the list ends up outermost.
        for (auto& i : top->rightBarButtonItems())
            if (auto v = i->barView()) {
                CGSize s = v->sizeThatFits(b.size);
                right -= s.width;
                v->setFrame(CGRectMake(right, (b.size.height - s.height) / 2, s.width, s.height));
                right -= 8;
            }
    }
    // Using the wider side on both sides keeps the title centred in the bar. With a width of 390,
    // a back button 60 wide and a right button 30 wide, left is 76 and right is 336; the inset is
    // the larger of 76 and 54, leaving 238 for the title.
    CGFloat inset = std::max(left, b.size.width - right);
    CGRect titleRect = CGRectMake(inset, 0, std::max(0.0, b.size.width - 2 * inset), b.size.height);
    titleLabel_->setFrame(titleRect);
    if (top && top->titleView()) {
        // A custom title view keeps its own size and is centred in the whole bar, without regard
        // to the inset.
        CGSize s = top->titleView()->frame().size;
        top->titleView()->setFrame(
            CGRectMake((b.size.width - s.width) / 2, (b.size.height - s.height) / 2, s.width, s.height));
    }
}
