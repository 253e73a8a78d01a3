#pragma once
// The edit menu (Copy and custom items) shown over a view, and the older
// alert and action-sheet classes, which run on UIAlertController.

#include <UIKit/UIAlertController.h>
#include <UIKit/UIView.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class UIMenuItem {
public:
    UIMenuItem(std::string title, std::function<void()> action) : title(std::move(title)), action(std::move(action)) {}
    std::string title;
    std::function<void()> action;
};

class UIMenuController {
public:
    static UIMenuController* sharedMenuController();
    const std::vector<UIMenuItem>& menuItems() const { return items_; }
    void setMenuItems(std::vector<UIMenuItem> items) { items_ = std::move(items); }
    /// Shows the menu for the first responder: its own items plus Copy when
    /// `copyAction` is set.
    void showMenuFromView(UIView* view, CGRect rect);
    void hideMenuFromView(UIView* view);
    bool isMenuVisible() const { return visible_; }
    CGRect menuFrame() const { return frame_; }
    /// The standard Copy command, as the first responder provides it.
    void setCopyAction(std::function<void()> copy) { copy_ = std::move(copy); }
    /// Choosing an item by title (Copy or a custom one); false when none.
    bool performItemWithTitle(const std::string& title);

private:
    std::vector<UIMenuItem> items_;
    std::function<void()> copy_;
    bool visible_ = false;
    CGRect frame_{};
};

class UIAlertView;
class UITextField;

enum UIAlertViewStyle {
    UIAlertViewStyleDefault = 0,
    UIAlertViewStyleSecureTextInput = 1,
    UIAlertViewStylePlainTextInput = 2,
    UIAlertViewStyleLoginAndPasswordInput = 3,
};

class UIAlertViewDelegate {
public:
    virtual ~UIAlertViewDelegate() = default;
    virtual void clickedButtonAtIndex(UIAlertView*, long /*buttonIndex*/) {}
    virtual void didDismissWithButtonIndex(UIAlertView*, long /*buttonIndex*/) {}
};

/// The older alert: buttons by index (cancel first, then the others in
/// order), answered through its delegate. Shown over the key window's top
/// controller.
class UIAlertView {
public:
    UIAlertView(std::string title, std::string message, std::weak_ptr<UIAlertViewDelegate> delegate,
                std::string cancelButtonTitle, std::vector<std::string> otherButtonTitles,
                UIAlertControllerStyle style = UIAlertControllerStyleAlert);
    long addButtonWithTitle(const std::string& title);
    long numberOfButtons() const { return long(buttons_.size()); }
    long cancelButtonIndex() const { return cancelIndex_; }
    std::string buttonTitleAtIndex(long index) const;
    long tag = 0;
    /// Text-input styles give the alert one field (plain or secure) or two
    /// (login, then password); set before show.
    UIAlertViewStyle alertViewStyle() const { return alertViewStyle_; }
    void setAlertViewStyle(UIAlertViewStyle style);
    /// The style's field at that index (nullptr outside the style's count);
    /// text set before show appears in the shown alert, and the fields read
    /// back what the user typed.
    std::shared_ptr<UITextField> textFieldAtIndex(long index) const;
    void show();
    bool isVisible() const { return alert_ && alert_->presentingViewController(); }
    /// What tapping a button does.
    void dismissWithClickedButtonIndex(long index, bool animated);

private:
    std::string title_, message_;
    std::weak_ptr<UIAlertViewDelegate> delegate_;
    std::vector<std::string> buttons_;
    long cancelIndex_ = -1;
    UIAlertControllerStyle style_;
    UIAlertViewStyle alertViewStyle_ = UIAlertViewStyleDefault;
    std::vector<std::shared_ptr<UITextField>> textFields_;
    std::shared_ptr<UIAlertController> alert_;
};
/// The older action sheet is the same machine in sheet style.
using UIActionSheet = UIAlertView;
using UIActionSheetDelegate = UIAlertViewDelegate;
