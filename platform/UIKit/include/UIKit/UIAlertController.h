#pragma once
// Alerts and action sheets, presented as controllers with a real view (a
// dimmed backdrop and a card of buttons). Tapping a button — or
// triggerActionWithTitle in tests — dismisses the alert and then runs the
// action's handler.

#include <Foundation/NSURL.h>
#include <UIKit/UIViewController.h>
// The share sheet was declared here; its users still include this header.
#include <UIKit/UIActivityViewController.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class UITextField;

enum UIAlertControllerStyle { UIAlertControllerStyleActionSheet = 0, UIAlertControllerStyleAlert = 1 };
enum UIAlertActionStyle {
    UIAlertActionStyleDefault = 0,
    UIAlertActionStyleCancel = 1,
    UIAlertActionStyleDestructive = 2
};

class UIAlertAction {
public:
    using Handler = std::function<void(UIAlertAction*)>;
    static std::shared_ptr<UIAlertAction> actionWithTitle(const std::string& title, UIAlertActionStyle style,
                                                          Handler handler = {});
    const std::string& title() const { return title_; }
    UIAlertActionStyle style() const { return style_; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool e) { enabled_ = e; }
    void run() {
        if (handler_) handler_(this);
    }

private:
    std::string title_;
    UIAlertActionStyle style_ = UIAlertActionStyleDefault;
    bool enabled_ = true;
    Handler handler_;
};
using UIAlertActionRef = std::shared_ptr<UIAlertAction>;

class UIAlertController : public UIViewController {
public:
    static std::shared_ptr<UIAlertController> alertControllerWithTitle(const std::string& title,
                                                                       const std::string& message,
                                                                       UIAlertControllerStyle style);
    UIAlertController(std::string title, std::string message, UIAlertControllerStyle style);
    const std::string& message() const { return message_; }
    void setMessage(const std::string& m) { message_ = m; }
    UIAlertControllerStyle preferredStyle() const { return style_; }
    /// A second cancel action is misuse on the platform: it throws NSException.
    void addAction(const UIAlertActionRef& action);
    const std::vector<UIAlertActionRef>& actions() const { return actions_; }
    UIAlertActionRef preferredAction() const { return preferred_; }
    void setPreferredAction(UIAlertActionRef a) { preferred_ = std::move(a); }
    /// Text fields exist only in alerts (throws NSException for action sheets).
    void addTextFieldWithConfigurationHandler(std::function<void(UITextField*)> configure);
    const std::vector<std::shared_ptr<UITextField>>& textFields() const { return textFields_; }

    /// What tapping the action's button does: dismiss, then the handler.
    /// False when no enabled action has that title.
    bool triggerActionWithTitle(const std::string& title);
    void triggerAction(const UIAlertActionRef& action);

    void loadView() override;

private:
    std::string message_;
    UIAlertControllerStyle style_;
    std::vector<UIAlertActionRef> actions_;
    UIAlertActionRef preferred_;
    std::vector<std::shared_ptr<UITextField>> textFields_;
    bool triggered_ = false;
};
