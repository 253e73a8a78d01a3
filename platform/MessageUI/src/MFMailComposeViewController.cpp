#include <MessageUI/MFMailComposeViewController.h>

#include "DesktopOpener.h"
#include "MailMessage.h"

#include <Dispatch/Dispatch.h>
#include <Foundation/NSFileManager.h>
#include <Foundation/NSLog.h>
#include <Foundation/ProcessClock.h>
#include <UIKit/UIApplication.h>
#include <UIKit/UIButton.h>
#include <UIKit/UIColor.h>
#include <UIKit/UIFont.h>
#include <UIKit/UILabel.h>
#include <UIKit/UIDevice.h>

#include <filesystem>
#include <mutex>

namespace {

std::mutex gDraftsMutex;
std::string gDrafts;

// Seconds between the Unix epoch and the platform's reference date (2001).
constexpr double kReferenceDateOffset = 978307200.0;

std::string summary(const std::vector<std::string>& list) {
    std::string out;
    for (const auto& s : list) out += (out.empty() ? "" : ", ") + s;
    return out;
}

/// A new file in the folder named after the subject.
std::string newMessagePath(const std::string& folder, const std::string& subject) {
    std::string base = messageui::safeAttachmentName(subject.empty() ? "Message" : subject);
    if (base.size() > 80) base.resize(80);
    std::filesystem::path path = std::filesystem::path(folder) / (base + ".eml");
    for (int n = 2; std::filesystem::exists(path); ++n)
        path = std::filesystem::path(folder) / (base + " " + std::to_string(n) + ".eml");
    return path.string();
}

}  // namespace

MFMailComposeViewController::MFMailComposeViewController() {
    setModalPresentationStyle(UIModalPresentationPageSheet);
    setTitle("New Message");
}

std::string MFMailComposeViewController::draftsDirectory() {
    std::lock_guard<std::mutex> lock(gDraftsMutex);
    return gDrafts.empty() ? NSDocumentsDirectory() + "/Mail Drafts" : gDrafts;
}

void MFMailComposeViewController::setDraftsDirectory(const std::string& path) {
    std::lock_guard<std::mutex> lock(gDraftsMutex);
    gDrafts = path;
}

void MFMailComposeViewController::addAttachmentData(const NSData& data, const std::string& mimeType,
                                                    const std::string& fileName) {
    attachments_.push_back({data, mimeType, fileName});
}

void MFMailComposeViewController::send() {
    if (finished_) return;
    messageui::MailMessage message;
    message.to = to_;
    message.cc = cc_;
    message.bcc = bcc_;
    message.subject = subject_;
    message.body = body_;
    message.bodyIsHTML = html_;
    message.date = ProcessClock::absoluteTime() + kReferenceDateOffset;
    for (const auto& a : attachments_) message.attachments.push_back({a.data, a.mimeType, a.fileName});
    const std::string eml = message.eml();

    const std::string folder = draftsDirectory();
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    const std::string path = newMessagePath(folder, subject_);
    if (!NSDataWriteToFile(NSData(eml.begin(), eml.end()), path)) {
        NSLog("Mail: could not write the message into %s", folder.c_str());
        finish(MFMailComposeResultFailed, NSError::make(MFMailComposeErrorDomain, MFMailComposeErrorCodeSaveFailed,
                                                        "The message could not be saved."));
        return;
    }
    messagePath_ = path;
    const bool handedOn = UIApplication::sharedApplication()->opensURLsExternally() && messageui::openWithDesktop(path);
    finish(handedOn ? MFMailComposeResultSent : MFMailComposeResultSaved, nullptr);
}

void MFMailComposeViewController::cancel() { finish(MFMailComposeResultCancelled, nullptr); }

void MFMailComposeViewController::finish(MFMailComposeResult result, NSErrorPtr error) {
    if (finished_) return;
    finished_ = true;
    if (isViewLoaded()) {
        if (auto* status = view()->viewWithTag(2)) {
            auto* label = static_cast<UILabel*>(status);
            label->setText(result == MFMailComposeResultSent     ? "Opened in your mail program."
                           : result == MFMailComposeResultSaved  ? "Saved to " + messagePath_
                           : result == MFMailComposeResultFailed ? "The message could not be saved."
                                                                 : "");
        }
    }
    // The delegate hears the outcome once, on the main queue, as on the platform.
    std::weak_ptr<UIViewController> weak = sharedController();
    auto delegate = delegate_;
    dispatch_async(dispatch_get_main_queue(), [weak, delegate, result, error] {
        auto self = std::static_pointer_cast<MFMailComposeViewController>(weak.lock());
        auto d = delegate.lock();
        if (self && d) d->mailComposeController(self.get(), result, error);
    });
}

void MFMailComposeViewController::loadView() {
    auto root = std::make_shared<UIView>(UIScreen::mainScreen()->bounds());
    root->setBackgroundColor(UIColor::systemBackgroundColor());
    setView(root);
    const CGFloat width = root->bounds().size.width;
    std::weak_ptr<UIViewController> weak = sharedController();
    const auto button = [&](const char* title, CGFloat x, std::function<void(MFMailComposeViewController*)> action) {
        auto b = UIButton::buttonWithType(UIButtonTypeSystem);
        b->setTitle(title, UIControlStateNormal);
        b->setFrame(CGRectMake(x, 44, 80, 44));
        b->addTarget(
            this,
            [weak, action](UIControl*) {
                if (auto self = std::static_pointer_cast<MFMailComposeViewController>(weak.lock())) action(self.get());
            },
            UIControlEventTouchUpInside);
        root->addSubview(b);
    };
    button("Cancel", 8, [](MFMailComposeViewController* c) { c->cancel(); });
    button("Send", width - 88, [](MFMailComposeViewController* c) { c->send(); });

    std::string text = "To: " + summary(to_) + "\nSubject: " + subject_ + "\n";
    for (const auto& a : attachments_)
        text += "Attachment: " + messageui::safeAttachmentName(a.fileName) + " (" +
                std::to_string((a.data.size() + 1023) / 1024) + " KB)\n";
    text += "\n" + body_;
    auto fields = std::make_shared<UILabel>(CGRectMake(16, 96, width - 32, 260));
    fields->setNumberOfLines(0);
    fields->setFont(UIFont::systemFontOfSize(15));
    fields->setText(text);
    fields->setTag(1);
    root->addSubview(fields);
    auto status = std::make_shared<UILabel>(CGRectMake(16, 364, width - 32, 60));
    status->setNumberOfLines(0);
    status->setFont(UIFont::systemFontOfSize(13));
    status->setTextColor(UIColor::secondaryLabelColor());
    status->setTag(2);
    root->addSubview(status);
}
