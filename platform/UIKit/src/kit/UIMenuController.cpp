#include <UIKit/UIMenuController.h>
#include <UIKit/UIApplication.h>

UIMenuController* UIMenuController::sharedMenuController() {
    static UIMenuController* m = new UIMenuController();
    return m;
}

void UIMenuController::showMenuFromView(UIView* view, CGRect rect) {
    visible_ = view != nullptr;
    frame_ = view ? view->convertRectToView(rect, nullptr) : CGRectZero;
}

void UIMenuController::hideMenuFromView(UIView*) { visible_ = false; }

bool UIMenuController::performItemWithTitle(const std::string& title) {
    if (!visible_) return false;
    if (title == "Copy" && copy_) {
        visible_ = false;
        copy_();
        return true;
    }
    for (auto& item : items_)
        if (item.title == title) {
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

void UIAlertView::show() {
    UIWindow* window = UIApplication::sharedApplication()->keyWindow();
    auto top = window ? window->rootViewController() : nullptr;
    while (top && top->presentedViewController()) top = top->presentedViewController();
    if (!top) return;
    alert_ = UIAlertController::alertControllerWithTitle(title_, message_, style_);
    for (long i = 0; i < numberOfButtons(); ++i) {
        alert_->addAction(UIAlertAction::actionWithTitle(buttons_[size_t(i)],
                                                         i == cancelIndex_ ? UIAlertActionStyleCancel : UIAlertActionStyleDefault,
                                                         [this, i](UIAlertAction*) {
                                                             if (auto d = delegate_.lock()) {
                                                                 d->clickedButtonAtIndex(this, i);
                                                                 d->didDismissWithButtonIndex(this, i);
                                                             }
                                                         }));
    }
    top->presentViewController(alert_, true);
}

void UIAlertView::dismissWithClickedButtonIndex(long index, bool) {
    if (!alert_ || index < 0 || index >= long(alert_->actions().size())) return;
    alert_->triggerAction(alert_->actions()[size_t(index)]);
}
