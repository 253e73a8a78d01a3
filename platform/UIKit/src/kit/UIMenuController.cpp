/*
 * Holds the state of the shared edit menu and an older alert interface built on UIAlertController.
 * The menu code tracks whether and where the menu is shown and runs items by title. The alert
 * collects titles and fields first; show then turns them into actions and text fields and presents
 * them, with button indexes matching action indexes.
 */
#include <UIKit/UIMenuController.h>
#include <UIKit/UIApplication.h>
#include <UIKit/UITopMostController.h>
#include <UIKit/UITextField.h>

UIMenuController* UIMenuController::sharedMenuController() {
    static UIMenuController* m = new UIMenuController();
    return m;
}

void UIMenuController::showMenuFromView(UIView* view, CGRect rect) {
    visible_ = view != nullptr;
    // Converting to a null view gives window coordinates, so frame_ does not depend on the view
    // that asked.
    frame_ = view ? view->convertRectToView(rect, nullptr) : CGRectZero;
}

void UIMenuController::hideMenuFromView(UIView*) { visible_ = false; }

bool UIMenuController::performItemWithTitle(const std::string& title) {
    if (!visible_) return false;
    // Checked before the custom items, so a set copy_ wins over an item also titled "Copy".
    if (title == "Copy" && copy_) {
        visible_ = false;
        copy_();
        return true;
    }
    for (auto& item : items_)
        if (item.title == title) {
            // Hidden before the action runs, so an action that shows the menu again is not undone.
            // Among items with equal titles the first one runs.
            visible_ = false;
            if (item.action) item.action();
            return true;
        }
    return false;
}

UIAlertView::UIAlertView(std::string title, std::string message, std::weak_ptr<UIAlertViewDelegate> delegate,
                         std::string cancelButtonTitle, std::vector<std::string> otherButtonTitles,
                         UIAlertControllerStyle style)
    : title_(std::move(title)), message_(std::move(message)), delegate_(std::move(delegate)), style_(style) {
    // A cancel title takes index 0 and moves the others up: "Cancel" with "A" and "B" gives 0, 1
    // and 2. Without it "A" is 0 and cancelIndex_ keeps its default.
    if (!cancelButtonTitle.empty()) {
        cancelIndex_ = 0;
        buttons_.push_back(cancelButtonTitle);
    }
    for (auto& t : otherButtonTitles) buttons_.push_back(t);
}

long UIAlertView::addButtonWithTitle(const std::string& title) {
    buttons_.push_back(title);
    return long(buttons_.size()) - 1;
}

std::string UIAlertView::buttonTitleAtIndex(long index) const {
    return index >= 0 && index < numberOfButtons() ? buttons_[size_t(index)] : std::string();
}

// Builds fresh fields each time, so text entered under an earlier style is lost. Login and
// password gets two fields, the default none, the other styles one.
void UIAlertView::setAlertViewStyle(UIAlertViewStyle style) {
    alertViewStyle_ = style;
    textFields_.clear();
    size_t count = style == UIAlertViewStyleLoginAndPasswordInput ? 2 : style == UIAlertViewStyleDefault ? 0 : 1;
    for (size_t i = 0; i < count; ++i) {
        auto field = std::make_shared<UITextField>();
        bool password =
            style == UIAlertViewStyleSecureTextInput || (style == UIAlertViewStyleLoginAndPasswordInput && i == 1);
        field->setSecureTextEntry(password);
        if (style == UIAlertViewStyleLoginAndPasswordInput) field->setPlaceholder(i == 0 ? "Login" : "Password");
        textFields_.push_back(field);
    }
}

std::shared_ptr<UITextField> UIAlertView::textFieldAtIndex(long index) const {
    return index >= 0 && index < long(textFields_.size()) ? textFields_[size_t(index)] : nullptr;
}

void UIAlertView::show() {
    auto top = UITopMostController();
    // With no controller to present from, nothing is shown and alert_ is left unchanged.
    if (!top) return;
    alert_ = UIAlertController::alertControllerWithTitle(title_, message_, style_);
    if (style_ == UIAlertControllerStyleAlert) {
        // The shown alert's fields take over from the ones made for the style.
        for (const auto& mine : textFields_)
            alert_->addTextFieldWithConfigurationHandler([mine](UITextField* field) {
                field->setText(mine->text());
                field->setPlaceholder(mine->placeholder());
                field->setSecureTextEntry(mine->isSecureTextEntry());
            });
        // From here on textFieldAtIndex returns the fields the user types in. The handlers
        // captured the old ones by value, so those outlive this replacement.
        textFields_ = alert_->textFields();
    }
    // Actions are added in button order, which dismissWithClickedButtonIndex relies on to find a
    // button by its index.
    for (long i = 0; i < numberOfButtons(); ++i) {
        alert_->addAction(UIAlertAction::actionWithTitle(
            buttons_[size_t(i)], i == cancelIndex_ ? UIAlertActionStyleCancel : UIAlertActionStyleDefault,
            [this, i](UIAlertAction*) {
                if (auto d = delegate_.lock()) {
                    d->clickedButtonAtIndex(this, i);
                    d->didDismissWithButtonIndex(this, i);
                }
            }));
    }
    top->presentViewController(alert_, true);
}

// Acts as if the button had been tapped, so the delegate calls made by the action follow from it.
// Before show there is no alert_ and the call does nothing.
void UIAlertView::dismissWithClickedButtonIndex(long index, bool) {
    if (!alert_ || index < 0 || index >= long(alert_->actions().size())) return;
    alert_->triggerAction(alert_->actions()[size_t(index)]);
}
