// Blocking alerts: each call waits in a nested run of the main run loop while
// a scripted user (a block queued on that loop) presses a button of the alert
// on screen; the call must return that answer and leave nothing presented.

#include "ControlsTestSupport.h"
#include "MarlquinModalUtilities.h"

#include <UIKit/UIAlertController.h>
#include <UIKit/UIButton.h>
#include <UIKit/UITextField.h>
#include <UIKit/UIViewController.h>

#include <functional>

namespace {

// Tests calls that block their caller, so the answer has to be queued before the question is
// asked. scriptAnswer puts a block on the main run loop, the blocking call then runs that loop,
// and the block finds the button in the alert's view tree and taps it with window touches. The
// flag sawAlert joins the two halves: the block sets it, and expectClosed checks and clears it
// once the call has returned.
class ModalUtilitiesTest : public ControlsTest {
protected:
    // The base fixture goes first because the window is used right after it. The host becomes the
    // root controller, and shownAlert looks for the alert among what it presents.
    void SetUp() override {
        ControlsTest::SetUp();
        host = std::make_shared<UIViewController>();
        window->setRootViewController(host);
        window->layoutAndDisplay();
    }
    void TearDown() override {
        host.reset();
        ControlsTest::TearDown();
    }
    /// The alert on screen, as the scripted user sees it.
    std::shared_ptr<UIAlertController> shownAlert() const {
        // The cast gives null both when nothing is presented and when something other than an
        // alert is, so callers assert on the result.
        return std::dynamic_pointer_cast<UIAlertController>(host->presentedViewController());
    }
    // Searches depth first and returns the first button whose current title matches exactly. The
    // pointer is borrowed from the view tree and is valid only while the button stays in it.
    static UIButton* findButton(UIView* v, const std::string& title) {
        if (auto b = dynamic_cast<UIButton*>(v); b && b->currentTitle() == title) return b;
        for (auto& s : v->subviews())
            if (auto found = findButton(s.get(), title)) return found;
        return nullptr;
    }
    /// On the next turn of the loop: looks at the alert, lets `look` check or
    /// edit it, then taps the button with the title (after letting the alert's
    /// appearance finish on the clock).
    void scriptAnswer(const std::string& title, std::function<void(UIAlertController&)> look = {}) {
        // Title and callback are captured by value because the block runs after this function has
        // returned.
        NSRunLoop::mainRunLoop()->performBlock([this, title, look] {
            auto alert = shownAlert();
            ASSERT_TRUE(alert) << "the alert is on screen while the caller waits";
            sawAlert = true;
            if (look) look(*alert);
            // Moving the clock by a full second also makes other timers due before the tap; the
            // test with the half-second timer depends on this.
            ProcessClock::advance(1.0);
            NSRunLoop::mainRunLoop()->runUntilIdle();
            window->layoutAndDisplay();
            UIButton* button = findButton(alert->view().get(), title);
            ASSERT_TRUE(button) << title;
            // Touches are sent in window coordinates, so the button's centre is converted first.
            CGPoint p = button->convertPointToView(
                CGPointMake(button->bounds().size.width / 2, button->bounds().size.height / 2), window.get());
            window->sendTouch(UITouchPhaseBegan, p);
            window->sendTouch(UITouchPhaseEnded, p);
        });
    }
    // Call this after every answered question: clearing the flag makes the next round prove that
    // its own alert appeared.
    void expectClosed() {
        EXPECT_TRUE(sawAlert);
        EXPECT_FALSE(host->presentedViewController());
        EXPECT_FALSE(NSRunLoop::mainRunLoop()->isRunning()) << "the nested run ended";
        sawAlert = false;
    }
    std::shared_ptr<UIViewController> host;
    bool sawAlert = false;
};

TEST_F(ModalUtilitiesTest, QuestionsReturnTheButtonPressed) {
    const std::string cancel = MarlquinModalUtilities::localizedCancel();
    EXPECT_FALSE(cancel.empty());
    // The question is stored as a function so that it is raised only after its answer has been
    // queued.
    struct Case {
        std::function<bool()> call;
        std::vector<std::string> buttons;  // in the alert's order
        std::string press;
        bool expected;
    };
    const Case cases[] = {
        {[] { return MarlquinModalUtilities::ask("Keep it?"); }, {"Yes", "No"}, "Yes", true},
        {[] { return MarlquinModalUtilities::ask("Keep it?"); }, {"Yes", "No"}, "No", false},
        {[] { return MarlquinModalUtilities::confirm("Erase it?"); }, {cancel, "OK"}, cancel, false},
        {[] { return MarlquinModalUtilities::confirm("Erase it?"); }, {cancel, "OK"}, "OK", true},
        {[] { return MarlquinModalUtilities::inform("Saved."); }, {"OK"}, "OK", true},
    };
    for (const Case& c : cases) {
        // Capturing by reference works here because the block runs inside c.call(), while this
        // iteration's case is still alive.
        scriptAnswer(c.press, [&](UIAlertController& alert) {
            ASSERT_EQ(alert.actions().size(), c.buttons.size());
            for (size_t i = 0; i < c.buttons.size(); ++i) EXPECT_EQ(alert.actions()[i]->title(), c.buttons[i]);
            EXPECT_EQ(alert.actions()[0]->style(), UIAlertActionStyleCancel) << "the first button cancels";
        });
        EXPECT_EQ(c.call(), c.expected) << c.press;
        expectClosed();
    }
    scriptAnswer("Later", [](UIAlertController& alert) {
        EXPECT_EQ(alert.title(), "Update");
        EXPECT_EQ(alert.message(), "A new version is ready.");
    });
    // The result is the index of the pressed button: "Now" is 0 and "Later" is 1.
    EXPECT_EQ(MarlquinModalUtilities::queryWith("Update", std::string("A new version is ready."), "Now",
                                                std::string("Later")),
              1u);
    expectClosed();
}

TEST_F(ModalUtilitiesTest, TextQuestionReturnsTheEditedTextOrNothing) {
    scriptAnswer("OK", [](UIAlertController& alert) {
        ASSERT_EQ(alert.textFields().size(), 1u);
        EXPECT_EQ(alert.textFields()[0]->text(), "Untitled");
        EXPECT_EQ(alert.message(), "Name the drawing");
        alert.textFields()[0]->setText("Harbour at dusk");
    });
    // The text is read from the field at the time of the press, so the edit made by the script
    // replaces the default.
    EXPECT_EQ(MarlquinModalUtilities::getPlainTextAsking("Name the drawing", "Save", "Untitled"),
              std::optional<std::string>("Harbour at dusk"));
    expectClosed();

    scriptAnswer(MarlquinModalUtilities::localizedCancel(),
                 [](UIAlertController& alert) { alert.textFields()[0]->setText("Changed"); });
    // Cancelling yields no value, neither the edited text nor the default, so a caller can tell it
    // from an accepted answer.
    EXPECT_EQ(MarlquinModalUtilities::getPlainTextAsking("Name the drawing", "Save", "Untitled"), std::nullopt);
    expectClosed();

    // Systems before 5.0 are not asked.
    UIDeviceProfile old = UIDevice::profile();
    old.systemVersion = "4.3.5";
    UIDevice::setProfile(old);
    // No answer is scripted because the call must return the default at once, without presenting
    // anything.
    EXPECT_EQ(MarlquinModalUtilities::getPlainTextAsking("Name", "Save", "Untitled"),
              std::optional<std::string>("Untitled"));
    EXPECT_FALSE(host->presentedViewController());
}

TEST_F(ModalUtilitiesTest, ActionSheetListsDestructiveFirstCancelLastAndReturnsTheTitle) {
    // One destructive, two plain and one cancel action make four. The order on the sheet differs
    // from the argument order, where the cancel title comes first.
    scriptAnswer("Copy", [](UIAlertController& sheet) {
        EXPECT_EQ(sheet.preferredStyle(), UIAlertControllerStyleActionSheet);
        ASSERT_EQ(sheet.actions().size(), 4u);
        const char* titles[] = {"Delete", "Copy", "Move", "Keep"};
        const UIAlertActionStyle styles[] = {UIAlertActionStyleDestructive, UIAlertActionStyleDefault,
                                             UIAlertActionStyleDefault, UIAlertActionStyleCancel};
        for (size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(sheet.actions()[i]->title(), titles[i]);
            EXPECT_EQ(sheet.actions()[i]->style(), styles[i]);
        }
    });
    EXPECT_EQ(MarlquinModalUtilities::chooseAction(root.get(), "Photo", std::string("Keep"), std::string("Delete"),
                                                   {"Copy", "Move"}),
              std::optional<std::string>("Copy"));
    expectClosed();

    scriptAnswer("Keep");
    // Pressing the cancel button returns its title like any other action; an empty result is kept
    // for a sheet that closes without a press.
    EXPECT_EQ(MarlquinModalUtilities::chooseAction(root.get(), "Photo", std::string("Keep"), std::string("Delete"),
                                                   {"Copy", "Move"}),
              std::optional<std::string>("Keep"));
    expectClosed();

    // Without a cancel title, a sheet taken away without a button answers nothing.
    NSRunLoop::mainRunLoop()->performBlock([this] {
        ASSERT_TRUE(shownAlert());
        // This block replaces scriptAnswer, so it has to set the flag that expectClosed checks.
        sawAlert = true;
        host->dismissViewControllerAnimated(false);
    });
    EXPECT_EQ(MarlquinModalUtilities::chooseAction(root.get(), "Photo", std::nullopt, std::nullopt, {"Copy"}),
              std::nullopt);
    expectClosed();
}

TEST_F(ModalUtilitiesTest, TheRestOfTheProgramRunsWhileTheCallerWaits) {
    int ticks = 0;
    // Due at 0.5 s, while the script moves the clock by 1.0 s before it taps, so the timer fires
    // exactly once while the question is still open.
    performAfterDelay(
        this, [&] { ++ticks; }, 0.5);
    scriptAnswer("Yes");  // the press comes after the clock moved a second on
    EXPECT_TRUE(MarlquinModalUtilities::ask("Continue?"));
    EXPECT_EQ(ticks, 1) << "a timer due during the question fired";
    expectClosed();

    // With no window to show it in, nothing blocks.
    window->setRootViewController(nullptr);
    // Nothing is queued to answer this call, so it has to return by itself, and with false, the
    // same as a refusal.
    EXPECT_FALSE(MarlquinModalUtilities::confirm("Anyone?"));
}

}  // namespace
