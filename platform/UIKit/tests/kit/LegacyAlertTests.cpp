// The older alert view with its text-input styles.

#include "KitTestSupport.h"

#include <UIKit/UIMenuController.h>
#include <UIKit/UITextField.h>
#include <UIKit/UIViewController.h>

namespace {

// Checks the older alert view: which text fields each style offers, and what the delegate can read
// when a button closes the alert. Setting the style creates the fields, so it comes before any use
// of textFieldAtIndex. The delegate reads the typed text inside its callback, through the alert it
// is handed.
struct Answer : UIAlertViewDelegate {
    void clickedButtonAtIndex(UIAlertView* alert, long index) override {
        clicked = index;
        if (auto field = alert->textFieldAtIndex(0)) text = field->text();
    }
    // Not a button index, so a callback that never came cannot pass for a click on button 0.
    long clicked = -1;
    std::string text;
};

}  // namespace

TEST_F(KitTest, TextInputAlertShowsItsFieldAndReturnsWhatWasTyped) {
    auto root = std::make_shared<UIViewController>();
    window->setRootViewController(root);
    auto answer = std::make_shared<Answer>();
    UIAlertView alert("Rename", "New name for the style", answer, "Cancel", {"OK"});
    EXPECT_EQ(alert.textFieldAtIndex(0), nullptr);  // the default style has no field
    alert.setAlertViewStyle(UIAlertViewStylePlainTextInput);
    alert.textFieldAtIndex(0)->setText("Sketch");
    EXPECT_EQ(alert.textFieldAtIndex(1), nullptr);
    alert.show();
    ASSERT_TRUE(alert.isVisible());
    // The alert appears as an alert controller presented by the window's root controller, which is
    // why the test installs one.
    auto shown = std::dynamic_pointer_cast<UIAlertController>(root->presentedViewController());
    ASSERT_TRUE(shown);
    ASSERT_EQ(shown->textFields().size(), 1u);
    // Before and after showing, the alert hands out the same field the controller displays, so
    // text set early survives.
    EXPECT_EQ(alert.textFieldAtIndex(0), shown->textFields()[0]);
    EXPECT_EQ(alert.textFieldAtIndex(0)->text(), "Sketch");
    advance(0.5);  // the alert has faded in
    window->layoutAndDisplay();

    alert.textFieldAtIndex(0)->becomeFirstResponder();
    alert.textFieldAtIndex(0)->insertText(" 2");
    // Cancel is button 0 and OK is 1. The delegate has been told by the time this returns; the
    // clock is not moved before the checks.
    alert.dismissWithClickedButtonIndex(1, true);  // "OK"
    EXPECT_EQ(answer->clicked, 1);
    EXPECT_EQ(answer->text, "Sketch 2");
    EXPECT_FALSE(alert.isVisible());
}

TEST_F(KitTest, LoginAndSecureStylesMakeTheirFields) {
    UIAlertView alert("Sign in", "", {}, "Cancel", {});
    alert.setAlertViewStyle(UIAlertViewStyleLoginAndPasswordInput);
    ASSERT_TRUE(alert.textFieldAtIndex(0) && alert.textFieldAtIndex(1));
    EXPECT_FALSE(alert.textFieldAtIndex(0)->isSecureTextEntry());
    EXPECT_TRUE(alert.textFieldAtIndex(1)->isSecureTextEntry());
    // Switching style replaces the set of fields: the first becomes secure and the second is gone.
    alert.setAlertViewStyle(UIAlertViewStyleSecureTextInput);
    EXPECT_TRUE(alert.textFieldAtIndex(0)->isSecureTextEntry());
    EXPECT_EQ(alert.textFieldAtIndex(1), nullptr);
    alert.setAlertViewStyle(UIAlertViewStyleDefault);
    EXPECT_EQ(alert.textFieldAtIndex(0), nullptr);
}
