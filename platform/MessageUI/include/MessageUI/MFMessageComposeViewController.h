#pragma once
// The text-message composer. This desktop has no messaging service, so
// canSendText (and the attachment and subject checks) answer NO. Presented all
// the same, it reports "failed" to its delegate once and sends nothing.

#include <Foundation/NSData.h>
#include <Foundation/NSURL.h>
#include <UIKit/UIViewController.h>

#include <memory>
#include <string>
#include <vector>

class MFMessageComposeViewController;

enum MessageComposeResult {
    MessageComposeResultCancelled = 0,
    MessageComposeResultSent = 1,
    MessageComposeResultFailed = 2,
};

class MFMessageComposeViewControllerDelegate {
public:
    virtual ~MFMessageComposeViewControllerDelegate() = default;
    /// messageComposeViewController:didFinishWithResult:
    virtual void messageComposeViewController(MFMessageComposeViewController* controller,
                                              MessageComposeResult result) = 0;
};

class MFMessageComposeViewController : public UIViewController {
public:
    static bool canSendText() { return false; }
    static bool canSendAttachments() { return false; }
    static bool canSendSubject() { return false; }
    static bool isSupportedAttachmentUTI(const std::string&) { return false; }

    std::shared_ptr<MFMessageComposeViewControllerDelegate> messageComposeDelegate() const { return delegate_.lock(); }
    void setMessageComposeDelegate(std::weak_ptr<MFMessageComposeViewControllerDelegate> d) {
        delegate_ = std::move(d);
    }
    void setRecipients(std::vector<std::string> r) { recipients_ = std::move(r); }
    void setBody(const std::string& b) { body_ = b; }
    void setSubject(const std::string& s) { subject_ = s; }
    /// Attachments are refused (NO): there is no service to carry them.
    bool addAttachmentURL(const NSURL& url, const std::string& alternateFilename);
    bool addAttachmentData(const NSData& data, const std::string& typeIdentifier, const std::string& filename);

    void loadView() override;
    void viewDidAppear(bool animated) override;

private:
    std::weak_ptr<MFMessageComposeViewControllerDelegate> delegate_;
    std::vector<std::string> recipients_;
    std::string body_, subject_;
    bool reported_ = false;
};
