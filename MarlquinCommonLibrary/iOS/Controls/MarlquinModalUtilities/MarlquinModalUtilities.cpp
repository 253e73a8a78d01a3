/*
 * Turns alerts and action sheets, which UIKit shows without blocking, into calls that return the
 * user's choice. Each call creates a delegate tied to the current run loop and a controller whose
 * buttons report their index to it, then runs that loop until an answer stops it. The call owns
 * the delegate and the controller's handlers hold it weakly, so a handler that runs after the call
 * has returned does nothing. Button indexes follow the order of adding, and the callers rely on
 * that order to read the answer.
 */
#include "MarlquinModalUtilities.h"

#include "MQCoreImageUtilities.h"

#include <Dispatch/NSRunLoop.h>
#include <Foundation/NSBundle.h>
#include <UIKit/UIAlertController.h>
#include <UIKit/UIApplication.h>
#include <UIKit/UITopMostController.h>
#include <UIKit/UIDevice.h>
#include <UIKit/UITextField.h>
#include <UIKit/UIView.h>
#include <UIKit/UIWindow.h>

#include <cstdlib>
#include <sstream>

// ------------------------------------------------------------------ delegate

std::shared_ptr<MarlquinModalUtilitiesDelegate> MarlquinModalUtilitiesDelegate::initWithRunLoop(
    const std::shared_ptr<NSRunLoop>& runLoop) {
    auto d = std::make_shared<MarlquinModalUtilitiesDelegate>();
    d->runLoop_ = runLoop;
    return d;
}

void MarlquinModalUtilitiesDelegate::answer(unsigned long index) {
    // Only the first answer counts, so a later report can neither change the result nor stop a
    // loop that has since been started for something else.
    if (answered_) return;
    answered_ = true;
    selectedButtonIndex_ = index;
    if (auto loop = runLoop_.lock()) loop->stop();
}

void MarlquinModalUtilitiesDelegate::alertViewClickedButtonAtIndex(UIAlertController* alert, unsigned long index) {
    // The text is read on each press, whichever button it was; the caller decides by the index
    // whether to use it. It stays unset when the alert has no text field.
    enteredText_.reset();
    if (alert && !alert->textFields().empty()) enteredText_ = alert->textFields().front()->text();
    answer(index);
}

void MarlquinModalUtilitiesDelegate::actionSheetClickedButtonAtIndex(UIAlertController*, unsigned long index) {
    answer(index);
}

// ------------------------------------------------------------------ the blocking calls

namespace {

/// The alert of one blocking call. When it leaves the screen without a button
/// (dismissed by code), the wait ends with no button pressed; the check waits a
/// turn because a button's own dismissal runs its handler after the view went.
class ModalAlertController : public UIAlertController {
public:
    ModalAlertController(const std::string& title, const std::string& message, UIAlertControllerStyle style,
                         std::weak_ptr<MarlquinModalUtilitiesDelegate> delegate, bool sheet)
        : UIAlertController(title, message, style), delegate_(std::move(delegate)), sheet_(sheet) {}

    void viewDidDisappear(bool animated) override {
        UIAlertController::viewDidDisappear(animated);
        std::weak_ptr<MarlquinModalUtilitiesDelegate> weak = delegate_;
        // The shared pointer keeps the controller alive until the queued block has run, since by
        // then it has left the screen and may have no other owner.
        auto self = std::static_pointer_cast<ModalAlertController>(sharedController());
        NSRunLoop::currentRunLoop()->performBlock([weak, self] {
            auto d = weak.lock();
            // After an ordinary button press the answer is already there, or the delegate is gone
            // with the finished call, and nothing is left to do.
            if (!d || d->hasAnswered()) return;
            if (self->sheet_)
                d->actionSheetClickedButtonAtIndex(self.get(), MarlquinModalUtilitiesDelegate::kNoButton);
            else
                d->alertViewClickedButtonAtIndex(self.get(), MarlquinModalUtilitiesDelegate::kNoButton);
        });
    }

    /// Adds a button whose press reports its index to the delegate.
    void addButton(const std::string& title, UIAlertActionStyle style) {
        // Taken before the action is added, so the first button gets 0, the second 1 and so on.
        unsigned long index = actions().size();
        std::weak_ptr<MarlquinModalUtilitiesDelegate> weak = delegate_;
        bool sheet = sheet_;
        // A plain pointer, because the controller holds its actions and a shared pointer in the
        // handler would form a cycle that is never freed.
        UIAlertController* self = this;
        addAction(UIAlertAction::actionWithTitle(title, style, [weak, sheet, self, index](UIAlertAction*) {
            auto d = weak.lock();
            if (!d) return;
            if (sheet)
                d->actionSheetClickedButtonAtIndex(self, index);
            else
                d->alertViewClickedButtonAtIndex(self, index);
        }));
    }

private:
    std::weak_ptr<MarlquinModalUtilitiesDelegate> delegate_;
    // Chooses the delegate method that takes the answer: the alert one also reads the text field,
    // the sheet one passes on the index alone.
    bool sheet_;
};

/// Shows the alert over `host` and runs the current run loop until the
/// delegate has its answer. False when there was nothing to show it in.
bool showAndWait(const std::shared_ptr<ModalAlertController>& alert, const std::shared_ptr<UIViewController>& host,
                 MarlquinModalUtilitiesDelegate& delegate, const std::shared_ptr<NSRunLoop>& runLoop) {
    // A host whose view is not in a window cannot present anything, and waiting for an answer
    // would then never end.
    if (!host || !host->isViewLoaded() || !host->view()->window()) return false;
    host->presentViewController(alert, true);
    // UIKit can decline a presentation, for instance when the host is already presenting, so the
    // wait begins only once the alert is really attached. The loop then checks the flag after each
    // run, because run may return before there is an answer.
    if (host->presentedViewController() != alert) return false;
    while (!delegate.hasAnswered()) runLoop->run();
    return true;
}

/// Numeric comparison of dotted version strings ("4.3.2" < "5.0" < "10").
int compareVersions(const std::string& a, const std::string& b) {
    // Compares part by part as numbers, so "10" ranks above "5.0" where a text comparison would
    // not. A part that has run out counts as 0: "5" and "5.0" are equal, and "5.0.1" is greater
    // than "5". Parts without leading digits also count as 0.
    std::istringstream sa(a), sb(b);
    std::string pa, pb;
    for (;;) {
        bool ha = static_cast<bool>(std::getline(sa, pa, '.'));
        bool hb = static_cast<bool>(std::getline(sb, pb, '.'));
        if (!ha && !hb) return 0;
        long va = ha ? std::strtol(pa.c_str(), nullptr, 10) : 0;
        long vb = hb ? std::strtol(pb.c_str(), nullptr, 10) : 0;
        if (va != vb) return va < vb ? -1 : 1;
    }
}

}  // namespace

std::string MarlquinModalUtilities::localizedCancel() {
    // Falls back to the plain English word when there is no framework bundle to search.
    auto bundle = MQCoreImageUtilities::frameworkBundle();
    return bundle ? bundle->localizedStringForKey("Cancel", "", "MQCommonStringTable") : std::string("Cancel");
}

unsigned long MarlquinModalUtilities::queryWith(const std::string& title, const std::optional<std::string>& message,
                                                const std::string& button1, const std::optional<std::string>& button2) {
    auto runLoop = NSRunLoop::currentRunLoop();
    auto delegate = MarlquinModalUtilitiesDelegate::initWithRunLoop(runLoop);
    auto alert = std::make_shared<ModalAlertController>(title, message.value_or(""), UIAlertControllerStyleAlert,
                                                        delegate, false);
    // The first button has index 0 and the optional second one index 1; ask and confirm compare
    // against these numbers.
    alert->addButton(button1, UIAlertActionStyleCancel);
    if (button2) alert->addButton(*button2, UIAlertActionStyleDefault);
    auto host = UITopMostController();
    // An alert that could not be shown also gives 0, the index of the first button.
    if (!showAndWait(alert, host, *delegate, runLoop)) return 0;
    return delegate->selectedButtonIndex();
}

bool MarlquinModalUtilities::ask(const std::string& question) {
    // "Yes" is the first button here, so 0 means agreement, the opposite of the order in confirm.
    return queryWith(question, std::nullopt, "Yes", std::string("No")) == 0;
}

bool MarlquinModalUtilities::confirm(const std::string& question) {
    // "Cancel" is the first button: only the second, "OK", confirms.
    return queryWith(question, std::nullopt, localizedCancel(), std::string("OK")) == 1;
}

bool MarlquinModalUtilities::inform(const std::string& text) {
    // The call is made only for its wait: there is one button and its index is not used, so the
    // result is true in every case.
    queryWith(text, std::nullopt, "OK", std::nullopt);
    return true;
}

std::optional<std::string> MarlquinModalUtilities::getPlainTextAsking(const std::string& prompt,
                                                                      const std::string& alertTitle,
                                                                      const std::string& defaultText) {
    // Below system version 5.0 the user is not asked and the default text comes back as if it had
    // been entered.
    if (compareVersions(UIDevice::currentDevice()->systemVersion(), "5.0") < 0) return defaultText;
    auto runLoop = NSRunLoop::currentRunLoop();
    auto delegate = MarlquinModalUtilitiesDelegate::initWithRunLoop(runLoop);
    auto alert =
        std::make_shared<ModalAlertController>(alertTitle, prompt, UIAlertControllerStyleAlert, delegate, false);
    alert->addButton(localizedCancel(), UIAlertActionStyleCancel);
    alert->addButton("OK", UIAlertActionStyleDefault);
    // Capturing by reference works because defaultText outlives this call, which does not return
    // before the alert is finished.
    alert->addTextFieldWithConfigurationHandler([&](UITextField* field) { field->setText(defaultText); });
    auto host = UITopMostController();
    if (!showAndWait(alert, host, *delegate, runLoop)) return std::nullopt;
    // Index 1 is "OK". Cancel and a dismissal without a button both give no text, which differs
    // from an empty text confirmed with "OK".
    if (delegate->selectedButtonIndex() != 1) return std::nullopt;
    return delegate->enteredText();
}

std::optional<std::string> MarlquinModalUtilities::chooseAction(UIView* view, const std::string& title,
                                                                const std::optional<std::string>& cancelAction,
                                                                const std::optional<std::string>& destructiveAction,
                                                                const std::vector<std::string>& otherChoices) {
    auto runLoop = NSRunLoop::currentRunLoop();
    auto delegate = MarlquinModalUtilitiesDelegate::initWithRunLoop(runLoop);
    auto sheet = std::make_shared<ModalAlertController>(title, "", UIAlertControllerStyleActionSheet, delegate, true);
    // Filled in step with the buttons, so that a button's index is also the index of its title.
    // With a destructive action, two choices and a cancel action, the indexes are 0, 1 and 2, and
    // 3.
    std::vector<std::string> titles;
    if (destructiveAction) {
        sheet->addButton(*destructiveAction, UIAlertActionStyleDestructive);
        titles.push_back(*destructiveAction);
    }
    for (const auto& choice : otherChoices) {
        sheet->addButton(choice, UIAlertActionStyleDefault);
        titles.push_back(choice);
    }
    if (cancelAction) {
        sheet->addButton(*cancelAction, UIAlertActionStyleCancel);
        titles.push_back(*cancelAction);
    }
    // Without a view there is no host, so nothing is shown and the result is empty.
    std::shared_ptr<UIViewController> host = view ? UITopMostController(view->window()) : nullptr;
    if (host && view) {
        // On an iPad an action sheet appears as a popover and needs a view and a rectangle to
        // point at; UIKit raises an exception if they are missing.
        if (auto popover = sheet->popoverPresentationController()) {
            popover->setSourceView(view->sharedView());
            popover->setSourceRect(view->bounds());
        }
    }
    if (!showAndWait(sheet, host, *delegate, runLoop)) return std::nullopt;
    unsigned long index = delegate->selectedButtonIndex();
    // An index that matches no title means the sheet closed without a button. Pressing cancel is
    // different: it returns the cancel title, which the caller must recognise.
    if (index >= titles.size()) return std::nullopt;
    return titles[index];
}
