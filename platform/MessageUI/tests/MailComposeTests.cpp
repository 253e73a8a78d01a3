// The mail composer's message read back by a real mail parser (python3's
// email package, run with a fixed argument vector), and the outcomes of the
// composers that this desktop cannot serve.

#include <MessageUI/MessageUI.h>
#include <Social/Social.h>
#include <StoreKit/StoreKit.h>

#include <Dispatch/NSRunLoop.h>
#include <Foundation/NSData.h>
#include <UIKit/UIApplication.h>
#include <UIKit/UIImage.h>
#include <UIKit/UITextField.h>
#include <UIKit/UITextView.h>
#include <UIKit/UIWindow.h>

#include <gtest/gtest.h>

#include "../../../cmake/WembleTestProgram.h"

#include <filesystem>
#include <fstream>
#include <random>

namespace {

namespace fs = std::filesystem;

// A folder of its own for one test, removed when the test ends. The random suffix keeps runs at
// the same time apart.
struct TempDir {
    fs::path path;
    TempDir() {
        path = fs::temp_directory_path() / ("wemble-mail-" + std::to_string(std::random_device{}()));
        fs::create_directories(path);
    }
    ~TempDir() {
        // The error_code overloads report failures without throwing, which a destructor must not
        // do. Owner rights are restored first so that a folder made read-only can still be
        // emptied.
        std::error_code ec;
        fs::permissions(path, fs::perms::owner_all, ec);
        fs::remove_all(path, ec);
    }
};

// Binary mode keeps the bytes as they are. A file that cannot be opened reads as an empty string.
std::string readText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Reads the message with python's mail parser; prints the headers it sees and
// writes each attachment's decoded bytes into the output folder.
const char* kParser = R"(import email, email.policy, sys, os
msg = email.message_from_binary_file(open(sys.argv[1], 'rb'), policy=email.policy.default)
out = sys.argv[2]
print('to=' + str(msg['To']))
print('bcc=' + str(msg.get_all('Bcc')))
print('subject=' + str(msg['Subject']))
print('injected=' + str(msg['X-Injected']))
print('multipart=' + str(msg.is_multipart()))
body = msg.get_body(preferencelist=('plain', 'html'))
print('body=' + body.get_content().strip())
for n, part in enumerate(msg.iter_attachments()):
    print('attachment=' + part.get_filename() + '|' + part.get_content_type())
    open(os.path.join(out, 'part%d' % n), 'wb').write(part.get_payload(decode=True))
)";

// Records the outcomes in a list rather than keeping the last one, so a composer that reports
// twice fails the comparison with a one-element vector.
class Delegate : public MFMailComposeViewControllerDelegate {
public:
    void mailComposeController(MFMailComposeViewController*, MFMailComposeResult r, NSErrorPtr e) override {
        results.push_back(r);
        error = e;
    }
    std::vector<MFMailComposeResult> results;
    NSErrorPtr error;
};

// Runs what is queued on the main loop until nothing is left, so that callbacks posted there have
// happened before a test checks them.
void drain() { NSRunLoop::mainRunLoop()->runUntilIdle(); }

/// A key window (kept in `window`) with an empty root screen to present composers from.
std::shared_ptr<UIViewController> rootOfKeyWindow(std::shared_ptr<UIWindow>& window) {
    window = std::make_shared<UIWindow>();
    auto root = std::make_shared<UIViewController>();
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    return root;
}

// A round trip: the message is built through the composer's setters, written as a draft, then
// parsed by Python and compared with what went in.
TEST(MailComposer, WritesAMessageAMailParserReadsWithItsAttachments) {
    TempDir dir;
    // The setting is static and outlives this composer, so the test sets it again at its end, when
    // TempDir is about to delete the folder.
    MFMailComposeViewController::setDraftsDirectory((dir.path / "drafts").string());
    // With no outside program to open the draft, the outcome expected below is Saved and not Sent.
    UIApplication::sharedApplication()->setOpensURLsExternally(false);
    ASSERT_TRUE(MFMailComposeViewController::canSendMail());

    auto mail = std::make_shared<MFMailComposeViewController>();
    auto delegate = std::make_shared<Delegate>();
    mail->setMailComposeDelegate(delegate);
    // The second address tries to smuggle in a header through a line break. The parser must see
    // the bare address and no X-Injected header.
    mail->setToRecipients({"ann@example.org", "bob@example.org\r\nX-Injected: yes"});
    mail->setBccRecipients({"cy@example.org"});
    mail->setSubject("Zeichnung – Grüße");
    mail->setMessageBody("Here is the drawing.\nSecond line.", false);
    NSData picture;
    // As 7 is odd, every full run of 256 indices takes each byte value once, and i / 256 shifts
    // the next run by one: i = 0 gives 0, i = 256 gives 1793, stored as 1. A run that is lost or
    // out of place therefore shows.
    for (int i = 0; i < 5000; ++i) picture.push_back(uint8_t(i * 7 + i / 256));
    mail->addAttachmentData(picture, "image/jpeg", "Exported Image_2024-01-31 14-05-09.jpg");
    // A zero byte, 255 and both kinds of line ending would be damaged if the attachment were
    // treated as text.
    const NSData pdf = {'%', 'P', 'D', 'F', '-', '1', '.', '4', '\n', 0, 255, 13, 10};
    // The folder part must not reach the message: the parser is expected to report the name
    // without "../".
    mail->addAttachmentData(pdf, "application/pdf", "../Zeichnung ä.pdf");
    mail->view();  // the form is built from the fields
    mail->send();
    mail->send();  // the outcome is reported once
    mail->cancel();
    drain();
    ASSERT_EQ(delegate->results, std::vector<MFMailComposeResult>{MFMailComposeResultSaved});
    EXPECT_EQ(delegate->error, nullptr);
    const fs::path eml = mail->messageFilePath();
    ASSERT_TRUE(fs::exists(eml));
    EXPECT_EQ(eml.parent_path(), dir.path / "drafts");
    EXPECT_EQ(eml.extension(), ".eml");

    // The temporary stream is closed at the end of this statement, so the script is fully on disk
    // before Python starts.
    std::ofstream(dir.path / "parse.py") << kParser;
    fs::create_directories(dir.path / "parts");
    ASSERT_EQ(
        wembleRunProgram({"python3", (dir.path / "parse.py").string(), eml.string(), (dir.path / "parts").string()},
                         dir.path / "parsed.txt"),
        0);
    const std::string parsed = readText(dir.path / "parsed.txt");
    EXPECT_NE(parsed.find("to=ann@example.org, bob@example.org\n"), std::string::npos) << parsed;
    // The script prints Python's list of Bcc headers, hence the brackets and quotes. The draft has
    // to keep Bcc, or that recipient would be lost.
    EXPECT_NE(parsed.find("bcc=['cy@example.org']\n"), std::string::npos) << parsed;
    // Python prints None for a header that is not there.
    EXPECT_NE(parsed.find("injected=None\n"), std::string::npos) << parsed;
    EXPECT_NE(parsed.find("subject=Zeichnung – Grüße\n"), std::string::npos) << parsed;
    EXPECT_NE(parsed.find("multipart=True\n"), std::string::npos) << parsed;
    EXPECT_NE(parsed.find("body=Here is the drawing.\nSecond line.\n"), std::string::npos) << parsed;
    EXPECT_NE(parsed.find("attachment=Exported Image_2024-01-31 14-05-09.jpg|image/jpeg\n"), std::string::npos)
        << parsed;
    EXPECT_NE(parsed.find("attachment=Zeichnung ä.pdf|application/pdf\n"), std::string::npos) << parsed;
    // The script numbers the parts from 0 in message order, so part0 is the picture and part1 the
    // PDF.
    EXPECT_EQ(NSDataContentsOfFile((dir.path / "parts" / "part0").string()), picture);
    EXPECT_EQ(NSDataContentsOfFile((dir.path / "parts" / "part1").string()), pdf);
    MFMailComposeViewController::setDraftsDirectory("");
}

// The composer as a person fills it in: a tap on a field gives it the keyboard, typing goes in, Tab moves
// on, and the draft carries what was typed (names and non-ASCII text encoded, nothing typed can start a
// header of its own). An address it cannot use stops Send, saying which.
TEST(MailComposer, WhatAPersonTypesIsInTheDraft) {
    TempDir dir;
    MFMailComposeViewController::setDraftsDirectory((dir.path / "drafts").string());
    UIApplication::sharedApplication()->setOpensURLsExternally(false);
    std::shared_ptr<UIWindow> window;
    auto root = rootOfKeyWindow(window);
    auto mail = std::make_shared<MFMailComposeViewController>();
    auto delegate = std::make_shared<Delegate>();
    mail->setMailComposeDelegate(delegate);
    mail->addAttachmentData(NSData{1, 2, 3}, "image/jpeg", "drawing.jpg");
    root->presentViewController(mail, false);
    drain();
    // Taps are aimed at the fields' positions, so the layout has to be settled before the first
    // one.
    window->layoutIfNeeded();

    // Finds a form field by its tag. A missing view or one of another class gives nullptr, which
    // the assertion below catches before any use.
    const auto field = [&](int tag) { return dynamic_cast<UITextField*>(mail->view()->viewWithTag(tag)); };
    // Taps the middle of a view through the window, as a finger would, so hit testing and focus
    // changes are exercised too.
    const auto tapOn = [&](UIView* v) {
        const CGRect f = v->convertRectToView(v->bounds(), window.get());
        window->tap(CGPointMake(CGRectGetMidX(f), CGRectGetMidY(f)));
        drain();
    };
    // Types into whatever holds the keyboard instead of a named field, so a tap or Tab that failed
    // to move the focus puts the text in the wrong place and is noticed. Without a focused text
    // control nothing is typed.
    const auto type = [](const std::string& text) {
        auto* r = UIResponder::currentFirstResponder();
        if (auto* f = dynamic_cast<UITextField*>(r)) f->insertText(text);
        if (auto* v = dynamic_cast<UITextView*>(r)) v->insertText(text);
    };
    auto *to = field(10), *subject = field(13);
    auto* body = dynamic_cast<UITextView*>(mail->view()->viewWithTag(1));
    ASSERT_TRUE(to && subject && body);
    tapOn(to);
    ASSERT_TRUE(to->isFirstResponder());
    // The first entry is usable and the second has no "@", so Send must refuse the whole message.
    type("Ann Example <ann@example.org>, not an address");
    mail->send();
    drain();
    EXPECT_TRUE(delegate->results.empty()) << "nothing is sent with an address that cannot be used";
    // The status quotes the refused entry in curly quotes, so the person can tell which of several
    // is wrong.
    EXPECT_NE(mail->statusText().find("\u201Cnot an address\u201D"), std::string::npos) << mail->statusText();
    // Deletes ", not an address", which is 2 + 14 = 16 characters, and leaves the first entry
    // whole. The field still has the keyboard after the refused Send.
    for (int i = 0; i < 16; ++i) to->deleteBackward();
    type(", Bj\u00F6rn <bjorn@example.org>");
    // The recipients are read back from the typed text, split at the comma, with names and
    // non-ASCII letters kept.
    EXPECT_EQ(mail->toRecipients(),
              (std::vector<std::string>{"Ann Example <ann@example.org>", "Bj\u00F6rn <bjorn@example.org>"}));
    // Tab from To goes to Cc, Bcc, then Subject.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(window->sendKeyCommand("\t"));
    ASSERT_TRUE(subject->isFirstResponder());
    type("Gr\u00FC\u00DFe\r\nX-Injected: yes");  // pasted text with a line break
    tapOn(body);
    ASSERT_TRUE(body->isFirstResponder());
    type("Hello,\nhere it is.");
    mail->send();
    drain();
    // A single Saved also proves that the refused Send did not use up the composer's one report.
    ASSERT_EQ(delegate->results, std::vector<MFMailComposeResult>{MFMailComposeResultSaved});
    EXPECT_NE(mail->statusText().find(mail->messageFilePath()), std::string::npos);

    std::ofstream(dir.path / "parse.py") << kParser;
    fs::create_directories(dir.path / "parts");
    ASSERT_EQ(wembleRunProgram(
                  {"python3", (dir.path / "parse.py").string(), mail->messageFilePath(), (dir.path / "parts").string()},
                  dir.path / "parsed.txt"),
              0);
    const std::string parsed = readText(dir.path / "parsed.txt");
    EXPECT_NE(parsed.find("to=Ann Example <ann@example.org>, Bj\u00F6rn <bjorn@example.org>\n"), std::string::npos)
        << parsed;
    // The pasted line break has become one space, so the would-be header is just part of the
    // subject.
    EXPECT_NE(parsed.find("subject=Gr\u00FC\u00DFe X-Injected: yes\n"), std::string::npos) << parsed;
    EXPECT_NE(parsed.find("injected=None\n"), std::string::npos) << parsed;
    EXPECT_NE(parsed.find("body=Hello,\nhere it is.\n"), std::string::npos) << parsed;
    EXPECT_NE(parsed.find("attachment=drawing.jpg|image/jpeg\n"), std::string::npos) << parsed;
    root->dismissViewControllerAnimated(false);
    drain();
    MFMailComposeViewController::setDraftsDirectory("");
}

TEST(MailComposer, EscapeIsCancel) {
    std::shared_ptr<UIWindow> window;
    auto root = rootOfKeyWindow(window);
    auto mail = std::make_shared<MFMailComposeViewController>();
    auto delegate = std::make_shared<Delegate>();
    mail->setMailComposeDelegate(delegate);
    root->presentViewController(mail, false);
    drain();
    // The assertion checks that something handled the key; the outcome itself is checked after the
    // queue has run.
    ASSERT_TRUE(window->sendKeyCommand(UIKeyInputEscape));
    drain();
    EXPECT_EQ(delegate->results, std::vector<MFMailComposeResult>{MFMailComposeResultCancelled});
    // Closed as a swipe down closes it: Cancel as well, once.
    auto swiped = std::make_shared<MFMailComposeViewController>();
    // A delegate of its own keeps this composer's outcome apart from the one recorded above.
    auto second = std::make_shared<Delegate>();
    swiped->setMailComposeDelegate(second);
    // The recording delegate does not close the composer as the share sheet's delegate does, so
    // the test clears it away before root presents the next one.
    root->dismissViewControllerAnimated(false);
    drain();
    root->presentViewController(swiped, false);
    drain();
    // Goes through the presentation controller, not cancel(), so the composer has to notice by
    // itself that it was closed.
    swiped->presentationController()->dismissInteractively();
    drain();
    EXPECT_EQ(second->results, std::vector<MFMailComposeResult>{MFMailComposeResultCancelled});
}

TEST(MailComposer, CancelAndUnwritableDraftsReportOnce) {
    TempDir dir;
    auto delegate = std::make_shared<Delegate>();
    auto cancelled = std::make_shared<MFMailComposeViewController>();
    cancelled->setMailComposeDelegate(delegate);
    cancelled->cancel();
    // Sending after Cancel must do nothing: the list below holds Cancelled alone, and no draft
    // path is set.
    cancelled->send();
    drain();
    EXPECT_EQ(delegate->results, std::vector<MFMailComposeResult>{MFMailComposeResultCancelled});
    EXPECT_EQ(cancelled->messageFilePath(), "");

    // A drafts folder that cannot be made: the message fails, with an error.
    std::ofstream(dir.path / "file") << "x";
    // The parent is a regular file, so no folder can be made below it, whatever rights the user
    // running the test has.
    MFMailComposeViewController::setDraftsDirectory((dir.path / "file" / "drafts").string());
    auto failing = std::make_shared<MFMailComposeViewController>();
    auto second = std::make_shared<Delegate>();
    failing->setMailComposeDelegate(second);
    failing->send();
    drain();
    EXPECT_EQ(second->results, std::vector<MFMailComposeResult>{MFMailComposeResultFailed});
    // Stops here on a null error, as the next line dereferences it.
    ASSERT_NE(second->error, nullptr);
    EXPECT_EQ(second->error->domain, MFMailComposeErrorDomain);
    MFMailComposeViewController::setDraftsDirectory("");
}

// The message composer's counterpart of Delegate, which also keeps the outcomes in a list to
// reveal a double report.
class MessageDelegate : public MFMessageComposeViewControllerDelegate {
public:
    void messageComposeViewController(MFMessageComposeViewController*, MessageComposeResult r) override {
        results.push_back(r);
    }
    std::vector<MessageComposeResult> results;
};

// Follows the composers without a service here: each says it is unavailable, yet can still be
// presented and then reports an outcome, so a caller waiting for one is not left hanging.
TEST(Composers, MessagesSocialAndReviewsAreUnavailableHere) {
    EXPECT_FALSE(MFMessageComposeViewController::canSendText());
    EXPECT_FALSE(MFMessageComposeViewController::canSendAttachments());
    std::shared_ptr<UIWindow> window;
    auto root = rootOfKeyWindow(window);

    auto message = std::make_shared<MFMessageComposeViewController>();
    auto delegate = std::make_shared<MessageDelegate>();
    message->setMessageComposeDelegate(delegate);
    // An attachment is refused up front, in line with canSendAttachments.
    EXPECT_FALSE(message->addAttachmentData(NSData{1, 2}, "public.jpeg", "a.jpg"));
    root->presentViewController(message, false);
    drain();
    // Nobody pressed anything: presenting the composer is enough to make it report Failed.
    EXPECT_EQ(delegate->results, std::vector<MessageComposeResult>{MessageComposeResultFailed});
    root->dismissViewControllerAnimated(false);
    drain();

    EXPECT_FALSE(SLComposeViewController::isAvailableForServiceType(SLServiceTypeFacebook));
    auto sheet = SLComposeViewController::composeViewControllerForServiceType(SLServiceTypeFacebook);
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->setInitialText("Tweeting a picture!"));
    std::vector<SLComposeViewControllerResult> outcomes;
    // The handler refers to the local list, so it has to run while the test is still in scope; the
    // drain below sees to that.
    sheet->completionHandler = [&](SLComposeViewControllerResult r) { outcomes.push_back(r); };
    root->presentViewController(sheet, false);
    drain();
    EXPECT_EQ(outcomes, std::vector<SLComposeViewControllerResult>{SLComposeViewControllerResultCancelled});
    // The sheet has reported but is still presented, and its text can no longer be changed.
    EXPECT_FALSE(sheet->setInitialText("too late"));
    root->dismissViewControllerAnimated(false);
    drain();

    // The counter is shared by the whole process, so the test compares with the value before and
    // not with a fixed number.
    const int before = SKStoreReviewController::requestCount();
    SKStoreReviewController::requestReview();
    EXPECT_EQ(SKStoreReviewController::requestCount(), before + 1);
}

}  // namespace
