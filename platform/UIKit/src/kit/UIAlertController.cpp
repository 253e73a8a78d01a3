#include <UIKit/UIAlertController.h>
#include <UIKit/UIButton.h>
#include <UIKit/UIColor.h>
#include <UIKit/UIDevice.h>
#include <UIKit/UILabel.h>
#include <UIKit/UIPasteboard.h>
#include <UIKit/UITextField.h>
#include <UIKit/UIImage.h>

#include <Foundation/NSException.h>

#include <algorithm>

const std::string UIActivityTypePostToFacebook = "UIActivityTypePostToFacebook",
                  UIActivityTypePostToTwitter = "UIActivityTypePostToTwitter",
                  UIActivityTypeMessage = "UIActivityTypeMessage",
                  UIActivityTypeMail = "UIActivityTypeMail",
                  UIActivityTypePrint = "UIActivityTypePrint",
                  UIActivityTypeCopyToPasteboard = "UIActivityTypeCopyToPasteboard",
                  UIActivityTypeAssignToContact = "UIActivityTypeAssignToContact",
                  UIActivityTypeSaveToCameraRoll = "UIActivityTypeSaveToCameraRoll",
                  UIActivityTypeAirDrop = "UIActivityTypeAirDrop",
                  UIActivityTypeOpenInIBooks = "UIActivityTypeOpenInIBooks";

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
    setModalPresentationStyle(UIModalPresentationOverFullScreen);
    setModalTransitionStyle(UIModalTransitionStyleCrossDissolve);
}

void UIAlertController::addAction(const UIAlertActionRef& action) {
    if (!action) return;
    if (action->style() == UIAlertActionStyleCancel)
        for (auto& a : actions_)
            if (a->style() == UIAlertActionStyleCancel)
                NSRaise(NSInternalInconsistencyException,
                        "UIAlertController can only have one action with a style of UIAlertActionStyleCancel");
    actions_.push_back(action);
}

void UIAlertController::addTextFieldWithConfigurationHandler(std::function<void(UITextField*)> configure) {
    if (style_ != UIAlertControllerStyleAlert)
        NSRaise(NSInternalInconsistencyException, "Text fields can only be added to an alert controller of style UIAlertControllerStyleAlert");
    auto field = std::make_shared<UITextField>(CGRectMake(0, 0, 240, 28));
    field->setBorderStyle(UITextBorderStyleRoundedRect);
    field->setFont(UIFont::systemFontOfSize(13));
    if (configure) configure(field.get());
    textFields_.push_back(field);
}

bool UIAlertController::triggerActionWithTitle(const std::string& title) {
    for (auto& a : actions_)
        if (a->title() == title && a->isEnabled()) {
            triggerAction(a);
            return true;
        }
    return false;
}

void UIAlertController::triggerAction(const UIAlertActionRef& action) {
    if (!action || triggered_) return;
    triggered_ = true;
    auto self = sharedController();
    auto run = [action, self] { action->run(); };
    if (presentingViewController()) dismissViewControllerAnimated(false, run);
    else run();
}

void UIAlertController::loadView() {
    auto root = std::make_shared<UIView>(UIScreen::mainScreen()->bounds());
    root->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    root->setBackgroundColor(UIColor::colorWithWhite(0, 0.2));
    setView(root);
    CGRect b = root->bounds();
    bool sheet = style_ == UIAlertControllerStyleActionSheet;
    CGFloat width = sheet ? b.size.width - 16 : std::min(270.0, b.size.width - 40);
    auto card = std::make_shared<UIView>();
    card->setBackgroundColor(UIColor::colorWithWhite(0.97, 0.98));
    card->layer()->setCornerRadius(13);
    card->setClipsToBounds(true);
    CGFloat y = 16;
    auto addLabel = [&](const std::string& text, UIFontRef font) {
        if (text.empty()) return;
        auto l = std::make_shared<UILabel>();
        l->setText(text);
        l->setFont(font);
        l->setNumberOfLines(0);
        l->setTextAlignment(NSTextAlignmentCenter);
        CGSize s = l->sizeThatFits({width - 32, 1000});
        l->setFrame(CGRectMake(16, y, width - 32, s.height));
        card->addSubview(l);
        y += s.height + 6;
    };
    addLabel(title(), UIFont::systemFontOfSize(sheet ? 13 : 17, UIFontWeightSemibold));
    addLabel(message_, UIFont::systemFontOfSize(13));
    for (auto& f : textFields_) {
        f->setFrame(CGRectMake(16, y + 4, width - 32, 28));
        card->addSubview(f);
        y += 36;
    }
    y += 10;
    // Buttons: two side by side in an alert, else one per row; cancel last.
    auto ordered = actions_;
    std::stable_partition(ordered.begin(), ordered.end(),
                          [](auto& a) { return a->style() != UIAlertActionStyleCancel; });
    bool sideBySide = !sheet && ordered.size() == 2;
    if (sideBySide && ordered.back()->style() == UIAlertActionStyleCancel)
        std::reverse(ordered.begin(), ordered.end());  // cancel on the left
    std::weak_ptr<UIViewController> weak = sharedController();
    for (size_t i = 0; i < ordered.size(); ++i) {
        auto a = ordered[i];
        auto button = UIButton::buttonWithType(UIButtonTypeSystem);
        button->setTitle(a->title(), UIControlStateNormal);
        bool bold = a->style() == UIAlertActionStyleCancel || a == preferred_;
        button->setTitleFont(UIFont::systemFontOfSize(17, bold ? UIFontWeightSemibold : UIFontWeightRegular));
        if (a->style() == UIAlertActionStyleDestructive) button->setTitleColor(UIColor::systemRedColor(), UIControlStateNormal);
        button->setEnabled(a->isEnabled());
        if (sideBySide) button->setFrame(CGRectMake(width / 2 * double(i), y, width / 2, 44));
        else button->setFrame(CGRectMake(0, y + 44 * double(i), width, 44));
        button->addTarget(this, [weak, a](UIControl*) {
            if (auto self = std::static_pointer_cast<UIAlertController>(weak.lock())) self->triggerAction(a);
        }, UIControlEventTouchUpInside);
        card->addSubview(button);
    }
    y += sideBySide ? 44 : 44 * double(ordered.size());
    CGFloat x = (b.size.width - width) / 2;
    card->setFrame(sheet ? CGRectMake(x, b.size.height - y - 40, width, y) : CGRectMake(x, (b.size.height - y) / 2, width, y));
    root->addSubview(card);
}

// ---- activity sheet ----

UIActivityViewController::UIActivityViewController(std::vector<Item> items) : items_(std::move(items)) {
    setModalPresentationStyle(UIModalPresentationPageSheet);
}

std::vector<std::string> UIActivityViewController::availableActivityTypes() const {
    std::vector<std::string> all{UIActivityTypeCopyToPasteboard, UIActivityTypeSaveToCameraRoll, UIActivityTypeMail,
                                 UIActivityTypePrint};
    all.erase(std::remove_if(all.begin(), all.end(),
                             [&](auto& t) { return std::find(excluded_.begin(), excluded_.end(), t) != excluded_.end(); }),
              all.end());
    return all;
}

void UIActivityViewController::completeWithActivityType(const std::string& type, bool completed) {
    if (completed && type == UIActivityTypeCopyToPasteboard) {
        auto* pb = UIPasteboard::generalPasteboard();
        for (auto& i : items_) {
            if (i.text) pb->setString(*i.text);
            if (i.url) pb->setString(i.url->absoluteString());
            if (i.image) pb->setImage(i.image);
        }
    }
    auto completion = completion_;
    auto self = sharedController();
    auto finish = [completion, type, completed, self] {
        if (completion) completion(type, completed, {});
    };
    if (presentingViewController()) dismissViewControllerAnimated(false, finish);
    else finish();
}

void UIActivityViewController::loadView() {
    auto root = std::make_shared<UIView>(UIScreen::mainScreen()->bounds());
    root->setBackgroundColor(UIColor::colorWithWhite(0.95, 1));
    setView(root);
    std::weak_ptr<UIViewController> weak = sharedController();
    CGFloat y = 20;
    auto add = [&](const std::string& title, const std::string& type, bool completed) {
        auto b = UIButton::buttonWithType(UIButtonTypeSystem);
        b->setTitle(title, UIControlStateNormal);
        b->setFrame(CGRectMake(16, y, root->bounds().size.width - 32, 44));
        b->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
        b->addTarget(this, [weak, type, completed](UIControl*) {
            if (auto self = std::static_pointer_cast<UIActivityViewController>(weak.lock()))
                self->completeWithActivityType(type, completed);
        }, UIControlEventTouchUpInside);
        root->addSubview(b);
        y += 52;
    };
    for (auto& t : availableActivityTypes()) {
        std::string title = t == UIActivityTypeCopyToPasteboard ? "Copy"
                            : t == UIActivityTypeSaveToCameraRoll ? "Save Image"
                            : t == UIActivityTypeMail ? "Mail"
                                                      : "Print";
        add(title, t, true);
    }
    add("Cancel", "", false);
}
