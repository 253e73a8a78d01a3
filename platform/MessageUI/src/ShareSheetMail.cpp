/*
 * Adds Mail to the share sheet. The installed service turns the shared items into a mail composer,
 * with texts and web links as body lines and images and files as attachments, and presents it. A
 * delegate then waits for the composer's outcome and passes it to the sheet's done callback, where
 * only a sent message counts as completed.
 */
#include <MessageUI/MFMailComposeViewController.h>

#include <Foundation/NSData.h>
#include <Foundation/NSStringFormatting.h>
#include <Foundation/UTType.h>
#include <UIKit/UIActivityViewController.h>
#include <UIKit/UIImage.h>

namespace {

using Item = UIActivityViewController::Item;

// Hears the composer's outcome, closes it and answers the sheet. It keeps itself
// alive until then (the composer holds its delegate weakly).
class ShareMailDelegate : public MFMailComposeViewControllerDelegate,
                          public std::enable_shared_from_this<ShareMailDelegate> {
public:
    explicit ShareMailDelegate(UIActivityViewController::Done done) : done_(std::move(done)) {}
    // A shared_ptr must already own the object, or shared_from_this throws. The self-reference is
    // a cycle that only the outcome call breaks.
    void keepAliveUntilFinished() { self_ = shared_from_this(); }

    void mailComposeController(MFMailComposeViewController* controller, MFMailComposeResult result,
                               NSErrorPtr error) override {
        // Moving self_ out ends the cycle, while the local keeps this object alive until the
        // method returns; done_ is still needed below.
        auto keep = std::move(self_);
        if (controller->presentingViewController()) controller->dismissViewControllerAnimated(true);
        const std::string told = controller->outcomeText(result);
        switch (result) {
        case MFMailComposeResultSent: done_(true, nullptr, told); break;
        case MFMailComposeResultSaved:
            // A saved draft has not been sent, so the sheet gets an error whose text is the
            // composer's own account of the outcome.
            done_(false, NSError::make(UIActivityErrorDomain, UIActivityErrorNotAvailable, told));
            break;
        case MFMailComposeResultCancelled: done_(false, nullptr); break;
        // A failure without an error of its own still gets one, so that it differs from Cancelled,
        // which passes none.
        default: done_(false, error ? error : NSError::make(UIActivityErrorDomain, UIActivityErrorWriteFailed, told));
        }
    }

private:
    UIActivityViewController::Done done_;
    std::shared_ptr<ShareMailDelegate> self_;
};

void addLine(std::string& body, const std::string& line) {
    // The break goes between lines, not after them: "a" then "b" gives "a\nb".
    if (!body.empty()) body.push_back('\n');
    body.append(line);
}

std::string mailTitle(const std::vector<Item>& items) { return items.empty() ? "" : "Mail"; }

void mailItems(const std::vector<Item>& items, const std::shared_ptr<UIViewController>& presenter,
               const UIActivityViewController::Done& done) {
    if (!presenter) {
        done(false, NSError::make(UIActivityErrorDomain, UIActivityErrorNotAvailable,
                                  "There is no window to show the mail composer in."));
        return;
    }
    auto composer = std::make_shared<MFMailComposeViewController>();
    std::string body;
    for (const auto& i : items) {
        // One part of each item is used, in this order: text, image, URL.
        if (i.text) {
            addLine(body, *i.text);
        } else if (i.image) {
            const NSData jpeg = UIImageJPEGRepresentation(i.image, 0.9);
            if (!jpeg.empty()) composer->addAttachmentData(jpeg, "image/jpeg", "Image.jpg");
        } else if (i.url && i.url->isFileURL()) {
            auto data = NSDataContentsOfFile(i.url->path());
            // One unreadable file gives up the whole mail before the composer is shown, rather
            // than presenting it with an attachment missing.
            if (!data) {
                done(false, NSError::make(UIActivityErrorDomain, UIActivityErrorWriteFailed,
                                          NSStringFormat("\"%@\" could not be read.", i.url->lastPathComponent())));
                return;
            }
            // The type goes from file extension to type identifier to MIME type; if either step
            // finds nothing, the generic binary type is used.
            const std::string type =
                UTTypeCreatePreferredIdentifierForTag(kUTTagClassFilenameExtension, i.url->pathExtension());
            std::string mime = type.empty() ? "" : UTTypeCopyPreferredTagWithClass(type, kUTTagClassMIMEType);
            if (mime.empty()) mime = "application/octet-stream";
            composer->addAttachmentData(*data, mime, i.url->lastPathComponent());
        } else if (i.url) {
            addLine(body, i.url->absoluteString());
        }
    }
    if (!body.empty()) composer->setMessageBody(body, false);
    auto delegate = std::make_shared<ShareMailDelegate>(done);
    delegate->keepAliveUntilFinished();
    composer->setMailComposeDelegate(delegate);
    presenter->presentViewController(composer, true);
}

}  // namespace

void MFMailComposeViewControllerInstallShareSheetMail() {
    UIActivityViewController::installService(UIActivityTypeMail, {mailTitle, mailItems});
}
