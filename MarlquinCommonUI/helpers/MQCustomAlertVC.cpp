/*
 * Builds, fills, lays out and dismisses a modal alert card. The registered nib builder creates the
 * view tree in code and hands it to the controller through weak outlets; viewDidLoad then sets
 * content and colours, and viewDidLayoutSubviews computes the frames by hand. Both button
 * arrangements exist in the tree, and hidden flags set while filling tell the layout which parts
 * to skip. Two constraints serve as shared storage for the top gap and the picture height. Taps
 * reach the callbacks first and the delegate second.
 */
#include "MQCustomAlertVC.h"

#include "MQAutoLayoutHelper.h"
#include "MQFrameworkNibs.h"
#include "MQViewStyling.h"
#include "MQFrameworkBundle.h"

#include <QuartzCore/CALayer.h>
#include <UIKit/NSLayoutConstraint.h>
#include <UIKit/UIButton.h>
#include <UIKit/UIColor.h>
#include <UIKit/UIFont.h>
#include <UIKit/UIGestureRecognizer.h>
#include <UIKit/UIImageView.h>
#include <UIKit/UILabel.h>
#include <UIKit/UINib.h>

// The defaults suit a dark card: white text on near-black, with a half-point border of white at 20
// percent opacity.
MQCustomAlertOptions::MQCustomAlertOptions()
    : blurEffect(UIBlurEffect::effectWithStyle(UIBlurEffectStyleSystemChromeMaterial)),
      accentColor(UIColor::systemBlueColor()),
      backgroundColor(UIColor::colorWithDisplayP3Red(31 / 255.0, 31 / 255.0, 31 / 255.0, 1.0)),
      border(Border{UIColor::colorWithWhite(1, 0.2), 0.5}),
      titleTextColor(UIColor::whiteColor()),
      buttonTextColor(UIColor::whiteColor()) {}

MQCustomAlertVC::MQCustomAlertVC(MQCustomAlertModel model, MQCustomAlertOptions options)
    : UIViewController("MQCustomAlertVC"), options(std::move(options)), model_(std::move(model)) {
    MQFrameworkBundle::bundle();
    // Over-full-screen keeps the presenting screen visible beneath; a plain full-screen
    // presentation would take it away and leave nothing to dim.
    setModalPresentationStyle(UIModalPresentationOverFullScreen);
    setModalTransitionStyle(UIModalTransitionStyleCrossDissolve);
}

// Created on first use and then kept. fillContent calls this twice and relies on getting the same
// view both times.
const std::shared_ptr<UIVisualEffectView>& MQCustomAlertVC::blurView() {
    if (!blurView_) {
        blurView_ = std::make_shared<UIVisualEffectView>(UIBlurEffect::effectWithStyle(UIBlurEffectStyleDark));
        blurView_->setTranslatesAutoresizingMaskIntoConstraints(false);
    }
    return blurView_;
}

void MQCustomAlertVC::viewDidLoad() {
    UIViewController::viewDidLoad();
    fillContent();
    styleCard();
}

void MQCustomAlertVC::fillContent() {
    if (auto card = contentView.lock()) {
        // Index 0 puts the blur behind the card's other content. It has to be inserted before fit,
        // whose constraints need both views in one hierarchy.
        card->insertSubviewAtIndex(blurView(), 0);
        MQConstraintHelper::fit(blurView(), card);
    }
    if (auto t = titleLabel.lock()) t->setText(model_.title);
    if (auto m = messageLabel.lock()) m->setText(model_.message);
    // Both arrangements get their titles, since only the containers' visibility decides which one
    // is seen. Locking yields null for an outlet that is not connected, hence the check.
    for (auto& b : {cancelStyle1Button.lock(), cancelStyle2Button.lock()})
        if (b) b->setTitle(model_.cancelButtonTitle, UIControlStateNormal);
    if (model_.actionButtonTitle) {
        for (auto& b : {actionStyle1Button.lock(), actionStyle2Button.lock()})
            if (b) b->setTitle(*model_.actionButtonTitle, UIControlStateNormal);
    } else {
        // With no action, the side-by-side row loses its button and dividing line, and the stacked
        // column loses the whole holder. The layout reads these flags to give cancel the full
        // width or to move it up.
        if (auto b = actionStyle1Button.lock()) b->setHidden(true);
        if (auto c = actionStyle2ContainerView.lock()) c->setHidden(true);
        if (auto s = verticalSeparatorView.lock()) s->setHidden(true);
    }
    if (model_.image) {
        if (auto iv = imageView.lock()) iv->setImage(model_.image);
    } else {
        if (auto c = imageContainerView.lock()) c->setHidden(true);
        // A picture starts flush with the card's top, but a title needs space above it. The layout
        // starts stacking from this constant.
        if (auto top = stackViewTopConstraint.lock()) top->setConstant(20);
    }
    // Exactly one arrangement stays visible; the layout gives the hidden container no height.
    if (options.buttonStyle == CustomAlertButtonStyle::vertical) {
        if (auto c = buttonsStyle1ContainerView.lock()) c->setHidden(true);
    } else {
        if (auto c = buttonsStyle2ContainerView.lock()) c->setHidden(true);
    }
    // viewDidLayoutSubviews reads this constant back as the picture's height.
    if (auto h = imageViewHeightConstraint.lock()) h->setConstant(options.imageHeight);
}

void MQCustomAlertVC::styleCard() {
    // Separators take the title colour at 15 percent, so they follow a changed text colour.
    const auto separator = options.titleTextColor->colorWithAlphaComponent(0.15);
    for (auto& s : {horizontalSeparatorView.lock(), verticalSeparatorView.lock()})
        if (s) s->setBackgroundColor(separator);
    auto card = contentView.lock();
    if (card) MQUIView::applyCornerType(*card, CornerType::squircleRadius(12));
    for (auto& b : {actionStyle1Button.lock(), cancelStyle1Button.lock(), cancelStyle2Button.lock()})
        if (b) b->setTitleColor(options.accentColor, UIControlStateNormal);
    // The stacked action button is filled: the accent colour goes to its background and the text
    // has its own colour. The other three buttons use the accent for their text.
    if (auto b = actionStyle2Button.lock()) {
        b->setTitleColor(options.buttonTextColor, UIControlStateNormal);
        b->setBackgroundColor(options.accentColor);
        MQUIView::applyCornerType(*b, CornerType::squircleRadius(12));
    }
    if (auto t = titleLabel.lock()) t->setTextColor(options.titleTextColor);
    if (auto m = messageLabel.lock()) m->setTextColor(options.titleTextColor->colorWithAlphaComponent(0.9));
    if (!card) return;
    if (options.border) {
        card->layer()->setBorderColor(options.border->color->CGColor());
        card->layer()->setBorderWidth(options.border->width);
        card->setClipsToBounds(true);
    } else {
        // A missing border is written out explicitly, so styling again after the option is cleared
        // removes an earlier one.
        card->layer()->setBorderColor(UIColor::clearColor()->CGColor());
        card->layer()->setBorderWidth(0);
    }
}

namespace {

// The height of 10000 is in effect no limit, so the label wraps at the given width and reports all
// the height it needs. A missing label counts as 0.
CGFloat fittingHeight(const std::shared_ptr<UILabel>& label, CGFloat width) {
    return label ? label->sizeThatFits(CGSizeMake(width, 10000)).height : 0;
}

}  // namespace

void MQCustomAlertVC::viewDidLayoutSubviews() {
    UIViewController::viewDidLayoutSubviews();
    // The card stacks its visible parts from the top constraint's constant down.
    auto card = contentView.lock();
    if (!card) return;
    // The card is 290 wide unless that leaves less than 20 at each side: a view 375 wide gives
    // 290, one 320 wide gives 280.
    const CGFloat width = std::min<CGFloat>(290, view()->bounds().size.width - 40);
    auto top = stackViewTopConstraint.lock();
    // y is the running height of the card. Each visible part is placed at y and then advances it,
    // so the order of the blocks is the order on screen.
    CGFloat y = top ? top->constant() : 0;
    if (auto image = imageContainerView.lock(); image && !image->isHidden()) {
        const CGFloat h = imageViewHeightConstraint.lock() ? imageViewHeightConstraint.lock()->constant() : 160;
        image->setFrame(CGRectMake(0, y, width, h));
        if (auto iv = imageView.lock()) iv->setFrame(image->bounds());
        y += h + 16;
    }
    // Labels keep 20 clear at each side and are measured at that same reduced width; measuring at
    // another width would give the wrong number of lines.
    for (auto label : {titleLabel.lock(), messageLabel.lock()}) {
        if (!label) continue;
        const CGFloat h = fittingHeight(label, width - 40);
        label->setFrame(CGRectMake(20, y, width - 40, h));
        y += h + 8;
    }
    // Together with the 8 added after the last label, this leaves 18 above the separator.
    y += 10;
    if (auto line = horizontalSeparatorView.lock()) line->setFrame(CGRectMake(0, y, width, 0.5));
    y += 0.5;
    if (auto row = buttonsStyle1ContainerView.lock(); row && !row->isHidden()) {
        row->setFrame(CGRectMake(0, y, width, 48));
        auto action = actionStyle1Button.lock();
        // With an action button each half gets width / 2, so 145 on a card 290 wide; otherwise
        // cancel takes the whole row.
        const bool two = action && !action->isHidden();
        if (auto cancel = cancelStyle1Button.lock()) cancel->setFrame(CGRectMake(0, 0, two ? width / 2 : width, 48));
        if (two) action->setFrame(CGRectMake(width / 2, 0, width / 2, 48));
        if (auto line = verticalSeparatorView.lock()) line->setFrame(CGRectMake(width / 2, 0, 0.5, 48));
        y += 48;
    }
    if (auto column = buttonsStyle2ContainerView.lock(); column && !column->isHidden()) {
        // cy counts within the column, not the card. With an action, cancel sits at 8 + 48 + 4 =
        // 60 and the column is 108 high; without one, cancel sits at 8 and the column is 56 high.
        CGFloat cy = 8;
        if (auto holder = actionStyle2ContainerView.lock(); holder && !holder->isHidden()) {
            holder->setFrame(CGRectMake(16, cy, width - 32, 48));
            if (auto action = actionStyle2Button.lock()) action->setFrame(holder->bounds());
            cy += 48 + 4;
        }
        if (auto cancel = cancelStyle2Button.lock()) cancel->setFrame(CGRectMake(0, cy, width, 44));
        column->setFrame(CGRectMake(0, y, width, cy + 44 + 4));
        y += cy + 44 + 4;
    }
    const CGSize bounds = view()->bounds().size;
    // Centring has to wait until y holds the full height. In a 375 by 812 view, a card 290 by 200
    // lands at (42.5, 306).
    card->setFrame(CGRectMake((bounds.width - width) / 2, (bounds.height - y) / 2, width, y));
    // Corners are applied again now that the button and the card have their new frames.
    if (auto action = actionStyle2Button.lock()) MQUIView::applyCornerType(*action, CornerType::squircleRadius(12));
    MQUIView::applyCornerType(*card, CornerType::squircleRadius(12));
}

void MQCustomAlertVC::viewWillAppear(bool animated) {
    UIViewController::viewWillAppear(animated);
    auto root = view();
    // Fades the backdrop to half-transparent black. The block holds the view itself, not the
    // controller, so it does not depend on the controller's lifetime.
    UIView::animateWithDuration(0.5, 0, 0, [root] { root->setBackgroundColor(UIColor::colorWithWhite(0, 0.5)); });
}

void MQCustomAlertVC::viewWillDisappear(bool animated) {
    UIViewController::viewWillDisappear(animated);
    auto root = view();
    UIView::animateWithDuration(0.35, 0, 0, [root] { root->setBackgroundColor(UIColor::clearColor()); });
}

// Shared end of each dismissal started here. The weak reference keeps a pending dismissal from
// extending the alert's life; if the alert is gone by then, neither the delegate nor the
// completion is called. Otherwise the delegate hears first.
void MQCustomAlertVC::dismissAndReport(std::function<void()> completion) {
    std::weak_ptr<UIViewController> weak = sharedController();
    dismissViewControllerAnimated(true, [weak, completion] {
        auto self = std::static_pointer_cast<MQCustomAlertVC>(weak.lock());
        if (!self) return;
        if (auto d = self->delegate()) d->customAlertDidDismiss();
        if (completion) completion();
    });
}

void MQCustomAlertVC::dismissSelf(std::function<void()> completion) { dismissAndReport(std::move(completion)); }

// Reports the choice but leaves the alert on screen; whoever handles the action calls dismissSelf
// to close it.
void MQCustomAlertVC::actionButtonTapped() {
    if (onSelectAction) onSelectAction();
    if (auto d = delegate()) d->customAlertDidSelectAction(this);
}

// Unlike the action button, cancel also closes the alert. The delegate gets
// customAlertDidSelectCancel at once and customAlertDidDismiss when the dismissal has finished.
void MQCustomAlertVC::cancelButtonTapped() {
    if (onSelectCancel) onSelectCancel();
    if (auto d = delegate()) d->customAlertDidSelectCancel(this);
    dismissAndReport(nullptr);
}

// An outside tap is not treated as cancel: onSelectCancel and customAlertDidSelectCancel are not
// called, only customAlertDidDismiss.
void MQCustomAlertVC::tapGesture() {
    if (options.isDismissableOnOutsideTap) dismissAndReport(nullptr);
}

// Registers the builder under the same name the constructor passes to UIViewController. It runs
// with the controller as owner and must connect the outlets before viewDidLoad uses them.
void MQFrameworkNibs::registerCustomAlertNib() {
    UINib::registerNib("MQCustomAlertVC", [](UIResponder* owner) -> std::vector<std::shared_ptr<UIResponder>> {
        auto root = std::make_shared<UIView>(CGRectMake(0, 0, 375, 812));
        root->setBackgroundColor(UIColor::clearColor());
        auto* alert = dynamic_cast<MQCustomAlertVC*>(owner);
        // Another kind of owner has no outlets to fill, so it gets the bare root view.
        if (!alert) return {root};
        // The dimmed area outside the card takes the outside taps.
        auto outside = std::make_shared<UIView>(root->bounds());
        outside->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
        // The handler holds a plain pointer, because a shared one would make a cycle through the
        // controller's own view. It must therefore not run after the alert is destroyed.
        outside->addGestureRecognizer(
            std::make_shared<UITapGestureRecognizer>([alert](UIGestureRecognizer*) { alert->tapGesture(); }));
        root->addSubview(outside);
        // Added after the outside view, so it lies on top and touches on the card do not count as
        // outside taps. The frame is only a starting value that the layout replaces.
        auto card = std::make_shared<UIView>(CGRectMake(42, 300, 290, 200));
        root->addSubview(card);

        auto imageContainer = std::make_shared<UIView>();
        auto image = std::make_shared<UIImageView>();
        image->setContentMode(UIViewContentModeScaleAspectFill);
        image->setClipsToBounds(true);
        imageContainer->addSubview(image);
        auto label = [](CGFloat size, UIFontWeight weight) {
            auto l = std::make_shared<UILabel>();
            l->setFont(UIFont::systemFontOfSize(size, weight));
            l->setTextAlignment(NSTextAlignmentCenter);
            // Zero means no line limit, which fittingHeight needs to measure wrapped text.
            l->setNumberOfLines(0);
            return l;
        };
        auto title = label(17, UIFontWeightSemibold);
        auto message = label(14, UIFontWeightRegular);
        auto separator = std::make_shared<UIView>();
        // The flag picks both the font weight and the handler, so the two arrangements behave
        // alike. The caller still has to place the button in a container.
        auto button = [alert](bool action) {
            auto b = std::make_shared<UIButton>();
            b->titleLabel()->setFont(UIFont::systemFontOfSize(17, action ? UIFontWeightSemibold : UIFontWeightRegular));
            b->addTarget(
                alert,
                [alert, action](UIControl*) {
                    if (action)
                        alert->actionButtonTapped();
                    else
                        alert->cancelButtonTapped();
                },
                UIControlEventTouchUpInside);
            return b;
        };
        // Side by side: cancel | action, with a line between them.
        auto row = std::make_shared<UIView>();
        auto cancel1 = button(false), action1 = button(true);
        auto vertical = std::make_shared<UIView>();
        row->addSubview(cancel1);
        row->addSubview(action1);
        // Added last so the line is drawn over the edges of both buttons.
        row->addSubview(vertical);
        // Stacked: a filled action button above the cancel button.
        auto column = std::make_shared<UIView>();
        auto actionHolder = std::make_shared<UIView>();
        auto action2 = button(true), cancel2 = button(false);
        actionHolder->addSubview(action2);
        column->addSubview(actionHolder);
        column->addSubview(cancel2);
        // The element type is spelled out because the list mixes labels and plain views, from
        // which no common type could be deduced.
        for (auto& v :
             std::initializer_list<std::shared_ptr<UIView>>{imageContainer, title, message, separator, row, column})
            card->addSubview(v);
        // Value holders the screen reads when it lays the card out.
        auto top = NSLayoutConstraint::constraintWithItem(title, NSLayoutAttributeTop, NSLayoutRelationEqual, card,
                                                          NSLayoutAttributeTop, 1, 0);
        // Neither constraint is added to a view or activated here, so they move nothing
        // themselves; only their constants are used. The 160 gives way to options.imageHeight in
        // fillContent.
        auto imageHeight =
            NSLayoutConstraint::constraintWithItem(imageContainer, NSLayoutAttributeHeight, NSLayoutRelationEqual,
                                                   nullptr, NSLayoutAttributeNotAnAttribute, 1, 160);
        // The outlets are weak; the views stay alive through the tree under root.
        alert->contentView = card;
        alert->imageContainerView = imageContainer;
        alert->imageView = image;
        alert->titleLabel = title;
        alert->messageLabel = message;
        alert->horizontalSeparatorView = separator;
        alert->verticalSeparatorView = vertical;
        alert->buttonsStyle1ContainerView = row;
        alert->buttonsStyle2ContainerView = column;
        alert->actionStyle2ContainerView = actionHolder;
        alert->actionStyle1Button = action1;
        alert->cancelStyle1Button = cancel1;
        alert->actionStyle2Button = action2;
        alert->cancelStyle2Button = cancel2;
        alert->stackViewTopConstraint = top;
        alert->imageViewHeightConstraint = imageHeight;
        // No view holds these two constraints, so without this their weak outlets would expire as
        // soon as the builder returns.
        alert->keepNibObjects({top, imageHeight});
        return {root};
    });
}
