/*
 * Runs a mail composer that sends nothing itself: it writes the message as an .eml file into a
 * drafts folder and tries to open that with the desktop's mail program. Setters keep the stored
 * values and, once loadView has built the controls, the visible text in step. send reads the typed
 * text back through takeTypedFields, writes the file and ends in finish, as cancel does. finish
 * lets one outcome through, shows it in the status line and queues it for the delegate. The drafts
 * folder is shared by all composers in the process, under a mutex.
 */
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
#include <UIKit/UITextField.h>
#include <UIKit/UITextView.h>

#include <filesystem>
#include <mutex>

namespace {

std::mutex gDraftsMutex;
std::string gDrafts;

// Seconds between the Unix epoch and the platform's reference date (2001).
constexpr double kReferenceDateOffset = 978307200.0;

// Besides filling the fields, this text is how toRecipients and takeTypedFields recognise an
// untouched list: they compare the field with joined() of the stored list.
std::string joined(const std::vector<std::string>& list) {
    std::string out;
    for (const auto& s : list) out += (out.empty() ? "" : ", ") + s;
    return out;
}

// These values index fields_, kFieldNames and the values array in loadView, so all must keep this
// order. The three address lists must stay together ahead of kSubject, because loops run from kTo
// to kBcc.
enum FieldIndex { kTo, kCc, kBcc, kSubject };
const char* const kFieldNames[] = {"To:", "Cc:", "Bcc:", "Subject:"};
constexpr CGFloat kBarHeight = 52, kRowHeight = 44, kLabelWidth = 72;

// Outlines the text while it has the keyboard, so a person sees where typing goes.
class BodyFocus : public UITextViewDelegate {
public:
    void textViewDidBeginEditing(UITextView* view) override { outline(view, true); }
    void textViewDidEndEditing(UITextView* view) override { outline(view, false); }
    static void outline(UITextView* view, bool focused) {
        view->layer()->setBorderWidth(focused ? 2 : 1);
        view->layer()->setBorderColor((focused ? view->tintColor() : UIColor::colorWithWhite(0.8, 1))->CGColor());
    }
};

/// A new file in the folder named after the subject.
std::string newMessagePath(const std::string& folder, const std::string& subject) {
    // The subject is free text, so characters such as '/' are removed before it becomes a file
    // name: "Re: a/b" gives "Re: ab.eml".
    std::string base = messageui::safeAttachmentName(subject.empty() ? "Message" : subject);
    if (base.size() > 80) base.resize(80);
    std::filesystem::path path = std::filesystem::path(folder) / (base + ".eml");
    // Counts up until a name is free, so an earlier message is kept: Hello.eml, then Hello 2.eml,
    // then Hello 3.eml.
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
    // An empty gDrafts means no folder was chosen, so setting an empty path brings back the
    // default under Documents.
    return gDrafts.empty() ? NSDocumentsDirectory() + "/Mail Drafts" : gDrafts;
}

void MFMailComposeViewController::setDraftsDirectory(const std::string& path) {
    std::lock_guard<std::mutex> lock(gDraftsMutex);
    gDrafts = path;
}

void MFMailComposeViewController::addAttachmentData(const NSData& data, const std::string& mimeType,
                                                    const std::string& fileName) {
    attachments_.push_back({data, mimeType, fileName});
    if (attachmentsLabel_) attachmentsLabel_->setText(attachmentsLine());
}

void MFMailComposeViewController::setToRecipients(std::vector<std::string> r) {
    to_ = std::move(r);
    // Updating list and field together keeps the field equal to joined(to_), so the new list
    // counts as untouched. Text typed before this call is replaced.
    if (!fields_.empty()) fields_[kTo].field->setText(joined(to_));
}

void MFMailComposeViewController::setCcRecipients(std::vector<std::string> r) {
    cc_ = std::move(r);
    if (!fields_.empty()) fields_[kCc].field->setText(joined(cc_));
}

void MFMailComposeViewController::setBccRecipients(std::vector<std::string> r) {
    bcc_ = std::move(r);
    if (!fields_.empty()) fields_[kBcc].field->setText(joined(bcc_));
}

void MFMailComposeViewController::setSubject(const std::string& s) {
    subject_ = s;
    if (!fields_.empty()) fields_[kSubject].field->setText(s);
}

void MFMailComposeViewController::setMessageBody(const std::string& body, bool isHTML) {
    body_ = body;
    // Editing leaves this flag alone: takeTypedFields reads back the text only, so a body given as
    // HTML still goes out as text/html after the person changes it.
    html_ = isHTML;
    if (bodyView_) bodyView_->setText(body);
}

std::vector<std::string> MFMailComposeViewController::toRecipients() const {
    if (fields_.empty() || fields_[kTo].field->text() == joined(to_)) return to_;
    // Typed entries that are not addresses are left out without notice here; takeTypedFields is
    // what collects them.
    return parseAddresses(fields_[kTo].field->text(), nullptr);
}

std::string MFMailComposeViewController::subject() const {
    return fields_.empty() ? subject_ : fields_[kSubject].field->text();
}

std::string MFMailComposeViewController::statusText() const { return statusLabel_ ? statusLabel_->text() : ""; }

std::vector<std::string> MFMailComposeViewController::parseAddresses(const std::string& typed,
                                                                     std::vector<std::string>* unusable) {
    std::vector<std::string> addresses;
    std::string entry;
    const auto take = [&] {
        std::string name, address;
        const bool usable = messageui::splitNamedAddress(entry, &name, &address);
        if (usable)
            addresses.push_back(name.empty() ? address : name + " <" + address + ">");
        else if (unusable && entry.find_first_not_of(" \t") != std::string::npos)
            unusable->push_back(entry.substr(entry.find_first_not_of(" \t")));
        entry.clear();
    };
    for (char c : typed) {
        if (c == ',' || c == ';' || c == '\n' || c == '\r')
            take();
        else
            entry += c;
    }
    take();
    return addresses;
}

bool MFMailComposeViewController::takeTypedFields() {
    if (fields_.empty()) return true;
    // A list the person did not touch stays as it was given; a typed one is read as addresses.
    std::vector<std::string> unusable;
    std::vector<std::string>* lists[] = {&to_, &cc_, &bcc_};
    // Results wait here until all three lists have parsed, so a bad Bcc entry cannot leave new To
    // and Cc values stored beside the old Bcc.
    std::vector<std::string> typed[3];
    for (int i = kTo; i <= kBcc; ++i) {
        const std::string& text = fields_[size_t(i)].field->text();
        typed[i] = text == joined(*lists[i]) ? *lists[i] : parseAddresses(text, &unusable);
    }
    if (!unusable.empty()) {
        setStatus("\u201C" + unusable.front() + "\u201D is not a mail address. Write addresses as name@example.org, " +
                  "separated by commas.");
        return false;
    }
    for (int i = kTo; i <= kBcc; ++i) *lists[i] = std::move(typed[i]);
    subject_ = fields_[kSubject].field->text();
    if (bodyView_) body_ = bodyView_->text();
    return true;
}

void MFMailComposeViewController::setStatus(const std::string& text) {
    if (!statusLabel_) return;
    statusLabel_->setText(text);
    // The status height is measured from its text in viewDidLayoutSubviews, so new text needs a
    // new layout pass to get room.
    if (isViewLoaded()) view()->setNeedsLayout();
}

std::string MFMailComposeViewController::attachmentsLine() const {
    // Sizes round up to whole KB: 1 byte shows as 1 KB, 1025 bytes as 2 KB, and an empty file as 0
    // KB.
    std::string text;
    for (const auto& a : attachments_)
        text += (text.empty() ? "Attached: " : ", ") + messageui::safeAttachmentName(a.fileName) + " (" +
                std::to_string((a.data.size() + 1023) / 1024) + " KB)";
    return text;
}

void MFMailComposeViewController::send() {
    // A refused field leaves finished_ false, so the composer stays open with the reason in its
    // status line and Send can be pressed again.
    if (finished_ || !takeTypedFields()) return;
    messageui::MailMessage message;
    message.to = to_;
    message.cc = cc_;
    message.bcc = bcc_;
    message.subject = subject_;
    message.body = body_;
    message.bodyIsHTML = html_;
    // The clock counts from 2001 while the message takes Unix seconds, so a reading of 0 becomes
    // 978307200.
    message.date = ProcessClock::absoluteTime() + kReferenceDateOffset;
    for (const auto& a : attachments_) message.attachments.push_back({a.data, a.mimeType, a.fileName});
    const std::string eml = message.eml();

    const std::string folder = draftsDirectory();
    std::error_code ec;
    // If the folder cannot be made, the write below fails, and that is where the error is
    // reported.
    std::filesystem::create_directories(folder, ec);
    const std::string path = newMessagePath(folder, subject_);
    if (!NSDataWriteToFile(NSData(eml.begin(), eml.end()), path)) {
        NSLog("Mail: could not write the message into %s", folder.c_str());
        finish(MFMailComposeResultFailed, NSError::make(MFMailComposeErrorDomain, MFMailComposeErrorCodeSaveFailed,
                                                        "The message could not be saved."));
        return;
    }
    // Set before finish, whose status text quotes this path.
    messagePath_ = path;
    // Sent means only that the opener was started, not that mail left the machine. When the
    // application does not open URLs externally, the opener is not tried and the result is Saved.
    // The file stays in both cases.
    const bool handedOn = UIApplication::sharedApplication()->opensURLsExternally() && messageui::openWithDesktop(path);
    finish(handedOn ? MFMailComposeResultSent : MFMailComposeResultSaved, nullptr);
}

void MFMailComposeViewController::cancel() { finish(MFMailComposeResultCancelled, nullptr); }

std::string MFMailComposeViewController::outcomeText(MFMailComposeResult result) const {
    switch (result) {
    case MFMailComposeResultSent:
        return "The message was handed to your mail program, to be sent from there. A copy is kept at " + messagePath_ +
               ".";
    case MFMailComposeResultSaved:
        return "No mail program took the message. It is kept as a draft at " + messagePath_ + ".";
    case MFMailComposeResultFailed: return "The message could not be saved.";
    default: return "";
    }
}

void MFMailComposeViewController::finish(MFMailComposeResult result, NSErrorPtr error) {
    // The first outcome wins, so a later call cannot change the status or reach the delegate a
    // second time.
    if (finished_) return;
    finished_ = true;
    setStatus(result == MFMailComposeResultSent ? "Opened in your mail program. The message is kept in " + messagePath_
              : result == MFMailComposeResultSaved  ? "Saved to " + messagePath_
              : result == MFMailComposeResultFailed ? "The message could not be saved."
                                                    : "");
    // The delegate hears the outcome once, on the main queue, as on the platform.
    std::weak_ptr<UIViewController> weak = sharedController();
    // Both references are weak, so the queued block keeps neither object alive; if either is gone
    // when it runs, the result is dropped. The delegate is the one set when finish ran, not a
    // later one.
    auto delegate = delegate_;
    dispatch_async(dispatch_get_main_queue(), [weak, delegate, result, error] {
        auto self = std::static_pointer_cast<MFMailComposeViewController>(weak.lock());
        auto d = delegate.lock();
        if (self && d) d->mailComposeController(self.get(), result, error);
    });
}

// A view can also disappear when merely covered; the window test leaves the composer open if its
// view is still in a window. After Send or Cancel has finished, nothing more is reported.
void MFMailComposeViewController::viewDidDisappear(bool animated) {
    UIViewController::viewDidDisappear(animated);
    // Closed without its buttons (a swipe down): that is Cancel.
    if (!finished_ && !view()->window()) cancel();
}

std::vector<std::shared_ptr<UIKeyCommand>> MFMailComposeViewController::keyCommands() const {
    // Built on the first call and then reused. The handlers hold the controller weakly, because it
    // owns the commands and a strong reference would keep it alive for good.
    if (keys_.empty()) {
        std::weak_ptr<UIViewController> weak = const_cast<MFMailComposeViewController*>(this)->sharedController();
        const auto on = [weak](std::function<void(MFMailComposeViewController*)> act) {
            return [weak, act](UIKeyCommand*) {
                if (auto self = std::static_pointer_cast<MFMailComposeViewController>(weak.lock())) act(self.get());
            };
        };
        keys_.push_back(UIKeyCommand::keyCommandWithInput(UIKeyInputEscape, 0,
                                                          on([](MFMailComposeViewController* c) { c->cancel(); })));
        keys_.push_back(UIKeyCommand::keyCommandWithInput(
            "\t", 0, on([](MFMailComposeViewController* c) { c->focusNextField(1); })));
        keys_.push_back(UIKeyCommand::keyCommandWithInput(
            "\t", UIKeyModifierShift, on([](MFMailComposeViewController* c) { c->focusNextField(-1); })));
    }
    return keys_;
}

void MFMailComposeViewController::focusNextField(int step) {
    // The fields, then the text, in a ring.
    std::vector<UIResponder*> ring;
    for (const auto& f : fields_) ring.push_back(f.field.get());
    if (bodyView_) ring.push_back(bodyView_.get());
    if (ring.empty()) return;
    const int n = int(ring.size());
    int at = -1;
    for (int i = 0; i < n; ++i)
        if (ring[size_t(i)]->isFirstResponder()) at = i;
    // With nothing focused, Tab starts at the first stop and Shift-Tab at the last. Otherwise the
    // double modulo wraps both ways: with five stops, from 0 by -1 gives (-1 % 5 + 5) % 5 = 4.
    const int next = at < 0 ? (step > 0 ? 0 : n - 1) : ((at + step) % n + n) % n;
    ring[size_t(next)]->becomeFirstResponder();
}

void MFMailComposeViewController::loadView() {
    auto root = std::make_shared<UIView>(UIScreen::mainScreen()->bounds());
    root->setBackgroundColor(UIColor::systemBackgroundColor());
    setView(root);
    std::weak_ptr<UIViewController> weak = sharedController();
    // The controller keeps the button and the button keeps its action, so the action reaches the
    // controller through a weak reference.
    const auto button = [&](const char* title, std::function<void(MFMailComposeViewController*)> action) {
        auto b = UIButton::buttonWithType(UIButtonTypeSystem);
        b->setTitle(title, UIControlStateNormal);
        b->addTarget(
            this,
            [weak, action](UIControl*) {
                if (auto self = std::static_pointer_cast<MFMailComposeViewController>(weak.lock())) action(self.get());
            },
            UIControlEventTouchUpInside);
        root->addSubview(b);
        return b;
    };
    cancelButton_ = button("Cancel", [](MFMailComposeViewController* c) { c->cancel(); });
    sendButton_ = button("Send", [](MFMailComposeViewController* c) { c->send(); });
    sendButton_->setTitleFont(UIFont::boldSystemFontOfSize(17));
    titleLabel_ = std::make_shared<UILabel>();
    titleLabel_->setText(title());
    titleLabel_->setFont(UIFont::boldSystemFontOfSize(17));
    titleLabel_->setTextAlignment(NSTextAlignmentCenter);
    root->addSubview(titleLabel_);

    const std::string values[] = {joined(to_), joined(cc_), joined(bcc_), subject_};
    // Emptied first, so a second load does not leave the old To field at index kTo.
    fields_.clear();
    for (int i = kTo; i <= kSubject; ++i) {
        Field f;
        f.label = std::make_shared<UILabel>();
        f.label->setText(kFieldNames[i]);
        f.label->setFont(UIFont::systemFontOfSize(15));
        f.label->setTextColor(UIColor::secondaryLabelColor());
        f.field = std::make_shared<UITextField>();
        f.field->setFont(UIFont::systemFontOfSize(15));
        f.field->setText(values[i]);
        f.field->setTag(10 + i);
        f.field->setKeyboardType(i == kSubject ? UIKeyboardTypeDefault : UIKeyboardTypeEmailAddress);
        f.field->setBorderStyle(UITextBorderStyleRoundedRect);
        f.field->setPlaceholder(i == kTo ? "name@example.org, \u2026" : "");
        root->addSubview(f.label);
        root->addSubview(f.field);
        fields_.push_back(std::move(f));
    }
    attachmentsLabel_ = std::make_shared<UILabel>();
    attachmentsLabel_->setNumberOfLines(0);
    attachmentsLabel_->setFont(UIFont::systemFontOfSize(13));
    attachmentsLabel_->setTextColor(UIColor::secondaryLabelColor());
    attachmentsLabel_->setText(attachmentsLine());
    root->addSubview(attachmentsLabel_);

    bodyView_ = std::make_shared<UITextView>();
    bodyView_->setFont(UIFont::systemFontOfSize(15));
    bodyView_->setText(body_);
    bodyView_->setTag(1);
    bodyView_->layer()->setCornerRadius(5);
    BodyFocus::outline(bodyView_.get(), false);
    static const auto focus = std::make_shared<BodyFocus>();
    bodyView_->setTextDelegate(focus);
    root->addSubview(bodyView_);

    statusLabel_ = std::make_shared<UILabel>();
    statusLabel_->setNumberOfLines(0);
    statusLabel_->setFont(UIFont::systemFontOfSize(13));
    statusLabel_->setTextColor(UIColor::secondaryLabelColor());
    statusLabel_->setTag(2);
    root->addSubview(statusLabel_);
}

void MFMailComposeViewController::viewDidLayoutSubviews() {
    UIViewController::viewDidLayoutSubviews();
    const CGRect b = view()->bounds();
    const UIEdgeInsets safe = view()->safeAreaInsets();
    // Clamped at zero so a very narrow window gives no negative width. At 600 wide, inner is 568:
    // labels start at 16, fields start at 88 and end at 584.
    const CGFloat w = b.size.width, inner = std::max<CGFloat>(0, w - 32);
    CGFloat y = safe.top;
    cancelButton_->setFrame(CGRectMake(8, y + 6, 80, 40));
    sendButton_->setFrame(CGRectMake(w - 88, y + 6, 80, 40));
    titleLabel_->setFrame(CGRectMake(96, y + 6, std::max<CGFloat>(0, w - 192), 40));
    y += kBarHeight;
    for (auto& f : fields_) {
        f.label->setFrame(CGRectMake(16, y + 6, kLabelWidth, kRowHeight - 12));
        f.field->setFrame(
            CGRectMake(16 + kLabelWidth, y + 6, std::max<CGFloat>(0, inner - kLabelWidth), kRowHeight - 12));
        y += kRowHeight;
    }
    const CGFloat attachmentsHeight =
        attachments_.empty() ? 0 : std::ceil(attachmentsLabel_->sizeThatFits(CGSizeMake(inner, 1e6)).height);
    attachmentsLabel_->setFrame(CGRectMake(16, y + 4, inner, attachmentsHeight));
    y += attachmentsHeight + 10;
    // The status line is whole above the bottom edge the window shows; the text takes the rest.
    const CGFloat statusHeight =
        statusLabel_->text().empty() ? 0 : std::ceil(statusLabel_->sizeThatFits(CGSizeMake(inner, 1e6)).height);
    const CGFloat bottom = CGRectGetMaxY(b) - safe.bottom - 12;
    statusLabel_->setFrame(CGRectMake(16, bottom - statusHeight, inner, statusHeight));
    // The body gets what is left. With no insets, attachments or status in a view 500 high, y is
    // 52 + 4 * 44 + 10 = 238 and bottom is 488, so the height is 488 - 8 - 238 = 242.
    bodyView_->setFrame(CGRectMake(16, y, inner, std::max<CGFloat>(0, bottom - statusHeight - 8 - y)));
}
