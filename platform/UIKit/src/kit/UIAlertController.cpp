/*
 * Collects actions and text fields, lays them out as an alert or action sheet, and runs the chosen
 * action at most once. Actions and fields are added first; loadView() then places them by hand in
 * a card on a dimmed root, with a running height y that moves from top to bottom. A button tap and
 * triggerActionWithTitle() both end in triggerAction(), which latches triggered_ and, when the
 * controller is presented, leaves the action to run as the completion of the dismissal. The layout
 * relies on addAction() admitting one cancel action at most.
 */
#include <UIKit/UIAlertController.h>
#include <UIKit/UIButton.h>
#include <UIKit/UIColor.h>
#include <UIKit/UIDevice.h>
#include <UIKit/UILabel.h>
#include <UIKit/UITextField.h>
#include <UIKit/UIImage.h>
#include <UIKit/UIVisualEffectView.h>

#include <Foundation/NSException.h>

#include <algorithm>

std::shared_ptr<UIAlertAction> UIAlertAction::actionWithTitle(const std::string& title, UIAlertActionStyle style,
                                                              Handler handler) {
    auto a = std::make_shared<UIAlertAction>();
    a->title_ = title;
    a->style_ = style;
    a->handler_ = std::move(handler);
    return a;
}

std::shared_ptr<UIAlertController> UIAlertController::alertControllerWithTitle(const std::string& title,
                                                                               const std::string& message,
                                                                               UIAlertControllerStyle style) {
    return std::make_shared<UIAlertController>(title, message, style);
}

UIAlertController::UIAlertController(std::string title, std::string message, UIAlertControllerStyle style)
    : message_(std::move(message)), style_(style) {
    setTitle(title);
    // This style leaves the presenting view in place beneath, so it shows through the 0.2 black
    // that loadView() gives the root.
    setModalPresentationStyle(UIModalPresentationOverFullScreen);
    setModalTransitionStyle(UIModalTransitionStyleCrossDissolve);
}

void UIAlertController::addAction(const UIAlertActionRef& action) {
    if (!action) return;
    // The check comes before the push, so a refused second cancel action is not stored. loadView()
    // depends on the limit, since it looks for the cancel action only at the end of its sorted
    // list.
    if (action->style() == UIAlertActionStyleCancel)
        for (auto& a : actions_)
            if (a->style() == UIAlertActionStyleCancel)
                NSRaise(NSInternalInconsistencyException,
                        "UIAlertController can only have one action with a style of UIAlertActionStyleCancel");
    actions_.push_back(action);
}

void UIAlertController::addTextFieldWithConfigurationHandler(std::function<void(UITextField*)> configure) {
    if (style_ != UIAlertControllerStyleAlert)
        NSRaise(NSInternalInconsistencyException,
                "Text fields can only be added to an alert controller of style UIAlertControllerStyleAlert");
    // Only a starting size: loadView() sets the frame again, 238 wide in an alert of width 270.
    auto field = std::make_shared<UITextField>(CGRectMake(0, 0, 240, 28));
    field->setBorderStyle(UITextBorderStyleRoundedRect);
    field->setFont(UIFont::systemFontOfSize(13));
    // The handler runs after the default border and font are set, so it can override both.
    if (configure) configure(field.get());
    textFields_.push_back(field);
}

bool UIAlertController::triggerActionWithTitle(const std::string& title) {
    // A disabled action with the right title is passed over and the search goes on, so among
    // duplicate titles the first enabled one wins. True means a match was found, even if
    // triggerAction() ignores it because an action was already triggered.
    for (auto& a : actions_)
        if (a->title() == title && a->isEnabled()) {
            triggerAction(a);
            return true;
        }
    return false;
}

void UIAlertController::triggerAction(const UIAlertActionRef& action) {
    if (!action || triggered_) return;
    // Set before the dismissal starts, so a second tap in the meantime cannot run another handler.
    triggered_ = true;
    auto self = sharedController();
    // The closure holds both the action and the controller, so they stay alive until the handler
    // has run.
    auto run = [action, self] { action->run(); };
    if (presentingViewController())
        dismissViewControllerAnimated(false, run);
    else
        run();
}

namespace {

std::shared_ptr<UIView> hairlineView(CGRect frame) {
    auto v = std::make_shared<UIView>(frame);
    v->setBackgroundColor(UIColor::colorWithWhite(0.24, 0.29));
    return v;
}

// A rounded card of the alert material: the backdrop blurred under a light veil.
std::shared_ptr<UIView> alertCard(bool opaque) {
    std::shared_ptr<UIView> card;
    if (opaque) {
        card = std::make_shared<UIView>();
        card->setBackgroundColor(UIColor::whiteColor());
    } else {
        card =
            std::make_shared<UIVisualEffectView>(UIBlurEffect::effectWithStyle(UIBlurEffectStyleSystemChromeMaterial));
        card->setBackgroundColor(UIColor::colorWithWhite(0.97, 0.8));
    }
    card->layer()->setCornerRadius(14);
    // Without clipping, the buttons and hairlines would paint square corners over the rounded
    // ones.
    card->setClipsToBounds(true);
    return card;
}

}  // namespace

void UIAlertController::loadView() {
    auto root = std::make_shared<UIView>(UIScreen::mainScreen()->bounds());
    root->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    root->setBackgroundColor(UIColor::colorWithWhite(0, 0.2));
    setView(root);
    CGRect b = root->bounds();
    bool sheet = style_ == UIAlertControllerStyleActionSheet;
    UIEdgeInsets safe = UIDevice::profile().safeAreaPortrait;
    // On a screen 390 wide a sheet gets min(374, 414) = 374 and an alert min(270, 350) = 270.
    CGFloat width = sheet ? std::min(b.size.width - 16, 414.0) : std::min(270.0, b.size.width - 40);
    // One device pixel in points, 1/3 at scale 3. The max keeps a scale of 0 from dividing by
    // zero.
    CGFloat hair = 1 / std::max<CGFloat>(1, UIScreen::mainScreen()->scale());
    CGFloat buttonHeight = sheet ? 57 : 44;
    auto card = alertCard(false);
    auto content = [&]() -> UIView& {
        if (auto effect = std::dynamic_pointer_cast<UIVisualEffectView>(card)) return *effect->contentView();
        return *card;
    };
    // Title and message: black in an alert, grey (and smaller) in a sheet.
    CGFloat y = title().empty() && message_.empty() ? 0 : (sheet ? 14 : 19);
    // Captures y by reference, so each label pushes down whatever follows; an empty text adds
    // neither a label nor a gap.
    auto addLabel = [&](const std::string& text, UIFontRef font, std::shared_ptr<UIColor> color) {
        if (text.empty()) return;
        auto l = std::make_shared<UILabel>();
        l->setText(text);
        l->setFont(font);
        l->setTextColor(color);
        l->setNumberOfLines(0);
        l->setTextAlignment(NSTextAlignmentCenter);
        // Measured at the same width the label is given below, so the height fits the wrapped
        // lines.
        CGSize s = l->sizeThatFits({width - 32, 1000});
        l->setFrame(CGRectMake(16, y, width - 32, s.height));
        content().addSubview(l);
        y += s.height + 3;
    };
    auto grey = UIColor::colorWithRed(0.24, 0.24, 0.26, 0.6);
    addLabel(title(), UIFont::systemFontOfSize(sheet ? 13 : 17, UIFontWeightSemibold),
             sheet ? grey : UIColor::blackColor());
    addLabel(message_, UIFont::systemFontOfSize(13), sheet ? grey : UIColor::blackColor());
    for (auto& f : textFields_) {
        f->setFrame(CGRectMake(16, y + 6, width - 32, 28));
        content().addSubview(f);
        y += 36;
    }
    // With no text and no fields y is still 0 and stays so, which puts the buttons at the card's
    // top edge.
    if (y > 0) y += sheet ? 11 : 16;
    // Buttons: two side by side in an alert, else one per row; the cancel
    // action last, and on a sheet in a card of its own.
    auto ordered = actions_;
    // Works on a copy, so actions_ keeps the order of adding; the stable partition keeps that
    // order among the other actions too.
    std::stable_partition(ordered.begin(), ordered.end(),
                          [](auto& a) { return a->style() != UIAlertActionStyleCancel; });
    UIAlertActionRef cancel;
    if (sheet && !ordered.empty() && ordered.back()->style() == UIAlertActionStyleCancel) {
        cancel = ordered.back();
        ordered.pop_back();
    }
    bool sideBySide = !sheet && ordered.size() == 2;
    if (sideBySide && ordered.back()->style() == UIAlertActionStyleCancel)
        std::reverse(ordered.begin(), ordered.end());  // cancel on the left
    // The controller owns its view, and through it the buttons and their closures. A strong
    // pointer in a closure would close that ring and keep the controller alive for good.
    std::weak_ptr<UIViewController> weak = sharedController();
    auto makeButton = [&](const UIAlertActionRef& a, CGRect frame) {
        auto button = UIButton::buttonWithType(UIButtonTypeSystem);
        button->setTitle(a->title(), UIControlStateNormal);
        bool bold = a->style() == UIAlertActionStyleCancel || a == preferred_;
        button->setTitleFont(
            UIFont::systemFontOfSize(sheet ? 20 : 17, bold ? UIFontWeightSemibold : UIFontWeightRegular));
        if (a->style() == UIAlertActionStyleDestructive)
            button->setTitleColor(UIColor::systemRedColor(), UIControlStateNormal);
        button->setEnabled(a->isEnabled());
        button->setFrame(frame);
        button->addTarget(
            this,
            [weak, a](UIControl*) {
                if (auto self = std::static_pointer_cast<UIAlertController>(weak.lock())) self->triggerAction(a);
            },
            UIControlEventTouchUpInside);
        return button;
    };
    // At width 270 a pair sits at x = 0 and x = 135; three stacked buttons start at y, y + 44 and
    // y + 88.
    for (size_t i = 0; i < ordered.size(); ++i) {
        CGRect frame = sideBySide ? CGRectMake(width / 2 * double(i), y, width / 2, buttonHeight)
                                  : CGRectMake(0, y + buttonHeight * double(i), width, buttonHeight);
        // A hairline above each row of buttons, and between buttons side by side.
        if (!sideBySide || i == 0) {
            if (frame.origin.y > 0) content().addSubview(hairlineView(CGRectMake(0, frame.origin.y, width, hair)));
        } else {
            content().addSubview(hairlineView(CGRectMake(frame.origin.x, y, hair, buttonHeight)));
        }
        content().addSubview(makeButton(ordered[i], frame));
    }
    // From here y is the card's full height.
    y += ordered.empty() ? 0 : sideBySide ? buttonHeight : buttonHeight * double(ordered.size());
    CGFloat x = (b.size.width - width) / 2;
    if (sheet) {
        // With a height of 844 and a bottom inset of 34, bottom is 810: the cancel card spans 753
        // to 810 and the main card ends at 745, 8 above it.
        CGFloat bottom = b.size.height - std::max<CGFloat>(safe.bottom, 8);
        if (cancel) {
            auto cancelCard = alertCard(true);
            cancelCard->setFrame(CGRectMake(x, bottom - buttonHeight, width, buttonHeight));
            cancelCard->addSubview(makeButton(cancel, CGRectMake(0, 0, width, buttonHeight)));
            root->addSubview(cancelCard);
            bottom -= buttonHeight + 8;
        }
        card->setFrame(CGRectMake(x, bottom - y, width, y));
        // A sheet with only a cancel action and no text leaves the main card with no height.
        card->setHidden(y <= 0);
    } else {
        card->setFrame(CGRectMake(x, (b.size.height - y) / 2, width, y));
    }
    root->addSubview(card);
}
