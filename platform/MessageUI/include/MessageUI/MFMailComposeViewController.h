#pragma once
// The mail composer. It shows the message it was given as a form a person
// fills in: To, Cc, Bcc and Subject fields, the text, and the attachments, with
// Cancel and Send (Tab moves between the fields, Escape is Cancel). Addresses
// are typed separated by commas, as "name@example.org" or "Name
// <name@example.org>"; Send refuses, saying which, an address it cannot use.
// Send writes the message as an .eml
// file (MIME, attachments in base64) into the drafts folder and, when the
// application opens URLs on the desktop, hands that file to the desktop's mail
// program, where the user sends it. The delegate hears the outcome once:
// sent (handed to the mail program), saved (kept in the drafts folder only),
// failed (nothing could be written) or cancelled.

#include <Foundation/NSData.h>
#include <Foundation/NSError.h>
#include <UIKit/UIViewController.h>

#include <memory>
#include <string>
#include <vector>

class MFMailComposeViewController;
class UILabel;
class UITextField;
class UITextView;

enum MFMailComposeResult {
    MFMailComposeResultCancelled = 0,
    MFMailComposeResultSaved = 1,
    MFMailComposeResultSent = 2,
    MFMailComposeResultFailed = 3,
};

inline const char* const MFMailComposeErrorDomain = "MFMailComposeErrorDomain";
enum MFMailComposeErrorCode { MFMailComposeErrorCodeSaveFailed = 0, MFMailComposeErrorCodeSendFailed = 1 };

class MFMailComposeViewControllerDelegate {
public:
    virtual ~MFMailComposeViewControllerDelegate() = default;
    /// mailComposeController:didFinishWithResult:error:
    virtual void mailComposeController(MFMailComposeViewController* controller, MFMailComposeResult result,
                                       NSErrorPtr error) = 0;
};

class MFMailComposeViewController : public UIViewController {
public:
    MFMailComposeViewController();

    /// Mail can always be composed here: the message is at least saved as a draft.
    static bool canSendMail() { return true; }
    /// Where messages are written ("Mail Drafts" in the app's Documents folder unless set).
    static std::string draftsDirectory();
    static void setDraftsDirectory(const std::string& path);

    std::shared_ptr<MFMailComposeViewControllerDelegate> mailComposeDelegate() const { return delegate_.lock(); }
    void setMailComposeDelegate(std::weak_ptr<MFMailComposeViewControllerDelegate> d) { delegate_ = std::move(d); }

    void setToRecipients(std::vector<std::string> r);
    void setCcRecipients(std::vector<std::string> r);
    void setBccRecipients(std::vector<std::string> r);
    void setSubject(const std::string& s);
    void setMessageBody(const std::string& body, bool isHTML);
    void addAttachmentData(const NSData& data, const std::string& mimeType, const std::string& fileName);

    /// The message as it stands: what was set, or what the person typed over it.
    std::vector<std::string> toRecipients() const;
    std::string subject() const;
    size_t attachmentCount() const { return attachments_.size(); }
    /// The line under the form: what Send did, or why it did not.
    std::string statusText() const;

    /// Splits typed addresses (separated by commas or semicolons) into the addresses; an entry that is
    /// not a mail address (with or without a name before it in angle brackets) goes into `unusable`.
    static std::vector<std::string> parseAddresses(const std::string& typed, std::vector<std::string>* unusable);

    /// The Send button: writes the message, hands it on, reports.
    void send();
    /// The Cancel button: reports cancelled.
    void cancel();
    /// The .eml file Send wrote ("" before).
    const std::string& messageFilePath() const { return messagePath_; }
    /// What became of the message, as the sentence to tell the person once the composer has gone:
    /// handed to the mail program or kept as a draft (with where the file is), or not saved; "" for
    /// cancelled.
    std::string outcomeText(MFMailComposeResult result) const;

    void loadView() override;
    void viewDidLayoutSubviews() override;
    void viewDidDisappear(bool animated) override;
    std::vector<std::shared_ptr<UIKeyCommand>> keyCommands() const override;

private:
    struct Attachment {
        NSData data;
        std::string mimeType, fileName;
    };
    struct Field {
        std::shared_ptr<UILabel> label;
        std::shared_ptr<UITextField> field;
    };
    void finish(MFMailComposeResult result, NSErrorPtr error);
    /// Takes what the person typed into the message; false (with the status saying why) when an address
    /// cannot be used.
    bool takeTypedFields();
    void focusNextField(int step);
    void setStatus(const std::string& text);
    std::string attachmentsLine() const;

    std::weak_ptr<MFMailComposeViewControllerDelegate> delegate_;
    std::vector<std::string> to_, cc_, bcc_;
    std::string subject_, body_;
    bool html_ = false;
    std::vector<Attachment> attachments_;
    std::string messagePath_;
    bool finished_ = false;
    std::vector<Field> fields_;  // To, Cc, Bcc, Subject
    std::shared_ptr<UITextView> bodyView_;
    std::shared_ptr<UILabel> titleLabel_, attachmentsLabel_, statusLabel_;
    std::shared_ptr<class UIButton> cancelButton_, sendButton_;
    mutable std::vector<std::shared_ptr<UIKeyCommand>> keys_;
};

/// Installs the share sheet's Mail (UIActivityViewController): the composer opens with the sheet's
/// items attached (pictures as JPEG, files as they are, texts and web addresses in the body); the
/// activity completes when Send handed the message to the desktop's mail program. A message that
/// could only be kept as a draft is reported, with where it is, as not completed.
void MFMailComposeViewControllerInstallShareSheetMail();
