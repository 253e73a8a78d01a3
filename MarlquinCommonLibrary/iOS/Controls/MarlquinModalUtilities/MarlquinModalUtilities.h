#pragma once
// Blocking questions: each call shows an alert (or an action sheet), then runs
// a nested turn of the calling thread's run loop until the user presses a
// button, and returns the choice. The rest of the program keeps running during
// the call (timers, queued blocks, touches), so the caller's state may change
// before the call returns. Main thread only.
//
// An alert needs a window to be shown in: without a key window holding a view
// controller (or, for chooseAction, without a window under the view) nothing
// can be asked, and the call returns at once as if the user had dismissed it
// (index 0, NO, nil).

#include <memory>
#include <optional>
#include <string>
#include <vector>

class NSRunLoop;
class UIAlertController;
class UIImage;
class UIView;

/// Receives the button press of one blocking call, keeps the result and stops
/// the nested run of the run loop it was made with.
class MarlquinModalUtilitiesDelegate {
public:
    /// No button pressed yet.
    static constexpr unsigned long kNoButton = ~0ul;

    static std::shared_ptr<MarlquinModalUtilitiesDelegate> initWithRunLoop(const std::shared_ptr<NSRunLoop>& runLoop);

    unsigned long selectedButtonIndex() const { return selectedButtonIndex_; }
    const std::optional<std::string>& enteredText() const { return enteredText_; }
    const std::shared_ptr<UIImage>& selectedImage() const { return selectedImage_; }
    void setSelectedImage(std::shared_ptr<UIImage> image) { selectedImage_ = std::move(image); }
    /// Whether a press (or a dismissal) ended the wait.
    bool hasAnswered() const { return answered_; }

    /// An alert's button: keeps the text of its first field when it asks for
    /// text, the index, and stops the run loop.
    void alertViewClickedButtonAtIndex(UIAlertController* alert, unsigned long index);
    /// An action sheet's button: keeps the index and stops the run loop.
    void actionSheetClickedButtonAtIndex(UIAlertController* sheet, unsigned long index);

private:
    void answer(unsigned long index);

    std::weak_ptr<NSRunLoop> runLoop_;
    unsigned long selectedButtonIndex_ = kNoButton;
    std::optional<std::string> enteredText_;
    std::shared_ptr<UIImage> selectedImage_;
    bool answered_ = false;
};

class MarlquinModalUtilities {
public:
    /// 0 for the first button (the alert's cancel button), 1 for the second.
    static unsigned long queryWith(const std::string& title, const std::optional<std::string>& message,
                                   const std::string& button1, const std::optional<std::string>& button2);
    /// "Yes" / "No": YES for "Yes".
    static bool ask(const std::string& question);
    /// "Cancel" / "OK": YES when the user confirms with "OK", NO for "Cancel".
    static bool confirm(const std::string& question);
    /// "OK" only; always YES.
    static bool inform(const std::string& text);
    /// An alert with a text field preset with the default text: the text as
    /// edited for "OK", nothing for "Cancel". Systems older than 5.0 are not
    /// asked: the default text comes back at once.
    static std::optional<std::string> getPlainTextAsking(const std::string& prompt, const std::string& alertTitle,
                                                         const std::string& defaultText);
    /// An action sheet in the view's window: the destructive title first (when
    /// given), the other choices in order, the cancel title last (when given).
    /// The title of the button pressed; nothing when the sheet goes away without
    /// a listed button.
    static std::optional<std::string> chooseAction(UIView* view, const std::string& title,
                                                   const std::optional<std::string>& cancelAction,
                                                   const std::optional<std::string>& destructiveAction,
                                                   const std::vector<std::string>& otherChoices);
    /// The button title "Cancel" from the library's string table (the key
    /// itself when it has no translation).
    static std::string localizedCancel();
};
