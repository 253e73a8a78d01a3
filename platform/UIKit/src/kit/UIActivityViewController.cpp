/*
 * Lists the activities that suit a set of items and runs the one chosen. A registry behind a mutex
 * maps an activity type to a service, a title function paired with a perform function, and an
 * activity is offered only when its title for the items is not empty. performActivity closes the
 * sheet if it is presented, runs the service and brings the answer back to the main queue, where
 * finish records the outcome and calls the completion. Cancelling ends in finish too, and two
 * flags, running_ and closingByButton_, tell a cancel from a sheet that closes for an activity.
 */
#include <UIKit/UIActivityViewController.h>
#include <UIKit/UIAlertController.h>
#include <UIKit/UIApplication.h>
#include <UIKit/UITopMostController.h>
#include <UIKit/UIButton.h>
#include <UIKit/UIColor.h>
#include <UIKit/UIDevice.h>
#include <UIKit/UIImage.h>
#include <UIKit/UIPasteboard.h>
#include <UIKit/UIPrintInteractionController.h>
#include <UIKit/UIWindow.h>

#include <Dispatch/Dispatch.h>
#include <Foundation/NSData.h>
#include <Foundation/NSLog.h>
#include <Foundation/UTType.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>

const std::string UIActivityTypePostToFacebook = "UIActivityTypePostToFacebook",
                  UIActivityTypePostToTwitter = "UIActivityTypePostToTwitter",
                  UIActivityTypeMessage = "UIActivityTypeMessage", UIActivityTypeMail = "UIActivityTypeMail",
                  UIActivityTypePrint = "UIActivityTypePrint",
                  UIActivityTypeCopyToPasteboard = "UIActivityTypeCopyToPasteboard",
                  UIActivityTypeAssignToContact = "UIActivityTypeAssignToContact",
                  UIActivityTypeSaveToCameraRoll = "UIActivityTypeSaveToCameraRoll",
                  UIActivityTypeAirDrop = "UIActivityTypeAirDrop",
                  UIActivityTypeOpenInIBooks = "UIActivityTypeOpenInIBooks";

const std::string UIActivityErrorDomain = "UIActivityErrorDomain";

namespace {

using Item = UIActivityViewController::Item;
using Kind = UIActivityViewController::ItemKind;

NSErrorPtr activityError(long code, const std::string& reason) {
    return NSError::make(UIActivityErrorDomain, code, reason);
}

bool isFileItem(const Item& item) { return item.url && item.url->isFileURL(); }

// An empty list gives false, not the true that "all of nothing" would suggest, so Print is not
// offered when there is nothing to print.
bool allOf(const std::vector<Item>& items, std::initializer_list<Kind> kinds) {
    if (items.empty()) return false;
    for (const auto& i : items)
        if (std::find(kinds.begin(), kinds.end(), UIActivityViewController::kindOfItem(i)) == kinds.end()) return false;
    return true;
}

// ---- Copy: texts, images and file locations onto the pasteboard ----

/// Whether the file starts as a GIF does.
bool isGIF(const std::string& path) {
    // The read fails on a file that cannot be opened or is shorter than six bytes, and the answer
    // is then false.
    char head[6] = {};
    std::ifstream in(path, std::ios::binary);
    return in.read(head, sizeof head) && (std::string(head, 6) == "GIF87a" || std::string(head, 6) == "GIF89a");
}

std::string copyTitle(const std::vector<Item>& items) { return items.empty() ? "" : "Copy"; }

void copyItems(const std::vector<Item>& items, const std::shared_ptr<UIViewController>&,
               const UIActivityViewController::Done& done) {
    auto* pb = UIPasteboard::generalPasteboard();
    // What the person is told is on the clipboard: the last item copied is what a paste gives.
    std::string notice;
    // File locations are gathered here and put on the pasteboard in one call after the loop. They
    // therefore go on last, even when a text follows them in the items, and the notice then speaks
    // of the files.
    std::vector<NSURL> files;
    for (const auto& i : items) {
        if (i.text) {
            pb->setString(*i.text);
            notice = "The text is on the clipboard.";
        } else if (i.image) {
            pb->setImage(i.image);
            notice = "The picture is on the clipboard.";
        } else if (i.url) {
            // An image file goes on as the picture itself; other files as a file manager
            // copies them, web addresses as text.
            if (UIActivityViewController::kindOfItem(i) == Kind::Image) {
                // A GIF goes on as its own bytes, so a paste keeps every frame (a decoded picture is the first).
                const auto bytes = isGIF(i.url->path()) ? NSDataContentsOfFile(i.url->path()) : std::nullopt;
                // Each step falls through to the next: GIF bytes that cannot be read or are empty
                // lead to decoding the picture, and a picture that cannot be decoded is copied as
                // a plain file.
                if (bytes && !bytes->empty()) {
                    pb->setDataForPasteboardType(*bytes, "com.compuserve.gif");
                    notice = "The picture of \u201C" + i.url->lastPathComponent() + "\u201D is on the clipboard.";
                    continue;
                }
                if (auto image = UIImage::imageWithContentsOfFile(i.url->path())) {
                    pb->setImage(image);
                    notice = "The picture of \u201C" + i.url->lastPathComponent() + "\u201D is on the clipboard.";
                    continue;
                }
            }
            if (isFileItem(i)) {
                files.push_back(*i.url);
                continue;
            }
            pb->setString(i.url->absoluteString());
            notice = "The address is on the clipboard.";
        }
    }
    if (!files.empty()) {
        pb->setURLs(files);
        // The list is read back because the notice tells where the pasteboard keeps the files,
        // which is taken from its own answer and not from the items. For several files the folder
        // of the first one is named.
        const auto& kept = pb->URLs();
        if (kept.size() == 1)
            notice = "The file is on the clipboard, kept at " + kept.front().path();
        else if (!kept.empty())
            notice = std::to_string(kept.size()) + " files are on the clipboard, kept in " +
                     std::filesystem::path(kept.front().path()).parent_path().string();
    }
    // The notice doubles as the sign of success: it is still empty only when no branch above
    // reported a copy.
    if (!notice.empty())
        done(true, nullptr, notice);
    else
        done(false, activityError(UIActivityErrorNothingToShare, "There was nothing to copy."));
}

// ---- Print: images and PDFs through the print panel ----

std::string printTitle(const std::vector<Item>& items) { return allOf(items, {Kind::Image, Kind::PDF}) ? "Print" : ""; }

// Items that are neither an image nor a file are passed over. The result is reported from the
// print panel's completion, after this function has returned.
void printItems(const std::vector<Item>& items, const std::shared_ptr<UIViewController>&,
                const UIActivityViewController::Done& done) {
    std::vector<UIPrintingItem> printing;
    std::string jobName;  // the first file's name: a kept printout is named as what it prints
    for (const auto& i : items) {
        if (i.image) {
            printing.emplace_back(i.image);
        } else if (isFileItem(i)) {
            printing.emplace_back(*i.url);
            // "/docs/report.pdf" gives the name "report", and later files do not change it.
            if (jobName.empty()) jobName = std::filesystem::path(i.url->path()).stem().string();
        }
    }
    auto controller = UIPrintInteractionController::sharedPrintController();
    // Set on each run, even when empty, because the controller is shared and would otherwise keep
    // the name of an earlier job.
    controller->setJobName(jobName);
    if (printing.size() == 1)
        controller->setPrintingItem(printing.front());
    else
        controller->setPrintingItems(printing);
    // The panel says when this computer has no printer; its completion carries why.
    controller->presentAnimated(true, [done](UIPrintInteractionController* c, bool completed, NSErrorPtr error) {
        // A run that completed but carries an error counts as failed. A cancelled panel with no
        // error is passed on as not completed, and performActivity then shows no alert.
        const bool printed = completed && !error;
        done(printed, error, printed ? "The pages went to the printer \u201C" + c->printerName() + "\u201D." : "");
    });
}

// The services by activity type, starting with the two built in. Code that touches the map holds
// the mutex.
struct Registry {
    std::mutex mutex;
    std::map<std::string, UIActivityViewController::Service> services;
    Registry() {
        services[UIActivityTypeCopyToPasteboard] = {copyTitle, copyItems};
        services[UIActivityTypePrint] = {printTitle, printItems};
    }
};

Registry& registry() {
    // Built on the first call, and the language lets only one thread do so even if several arrive
    // together.
    static Registry r;
    return r;
}

// Hands out a copy so that the lock is released before the service's functions run. A service may
// then call installService without blocking on itself, and replacing it does not disturb a run
// under way.
std::optional<UIActivityViewController::Service> serviceFor(const std::string& type) {
    auto& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.services.find(type);
    if (it == r.services.end()) return std::nullopt;
    return it->second;
}

// The order the sheet lists its activities in.
const std::vector<std::string>& activityOrder() {
    // Only types listed here get a button. Saving to the camera roll and Mail have no built-in
    // service, so they show up once installService has supplied one; a type outside the list can
    // still be run through performActivity.
    static const std::vector<std::string> order{UIActivityTypeCopyToPasteboard, UIActivityTypeSaveToCameraRoll,
                                                UIActivityTypeMail, UIActivityTypePrint};
    return order;
}

}  // namespace

// An image wins over a text and a text over a location. An item holding none of them, or a web
// address, counts as text. Files are judged by their extension alone, without reading them, and an
// extension with no type gives File.
UIActivityViewController::ItemKind UIActivityViewController::kindOfItem(const Item& item) {
    if (item.image) return ItemKind::Image;
    if (item.text || !item.url) return ItemKind::Text;
    if (!item.url->isFileURL()) return ItemKind::Text;
    const std::string ext = item.url->pathExtension();
    const std::string type = UTTypeCreatePreferredIdentifierForTag(kUTTagClassFilenameExtension, ext);
    if (type.empty()) return ItemKind::File;
    if (UTTypeConformsTo(type, kUTTypePDF)) return ItemKind::PDF;
    if (UTTypeConformsTo(type, kUTTypeImage)) return ItemKind::Image;
    if (UTTypeConformsTo(type, kUTTypeMovie)) return ItemKind::Movie;
    return ItemKind::File;
}

// Installs or replaces a service. One that lacks either function removes the entry instead,
// built-in ones included, so a service found in the registry can be called without testing its
// functions.
void UIActivityViewController::installService(const std::string& activityType, Service service) {
    auto& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (service.perform && service.titleForItems)
        r.services[activityType] = std::move(service);
    else
        r.services.erase(activityType);
}

UIActivityViewController::UIActivityViewController(std::vector<Item> items) : items_(std::move(items)) {
    setModalPresentationStyle(UIModalPresentationPageSheet);
}

// An empty title means the activity is not offered: it is excluded, has no service, or its service
// declines these items. availableActivityTypes and performActivity both rely on this.
std::string UIActivityViewController::titleForActivityType(const std::string& type) const {
    if (std::find(excluded_.begin(), excluded_.end(), type) != excluded_.end()) return "";
    auto service = serviceFor(type);
    return service ? service->titleForItems(items_) : "";
}

std::vector<std::string> UIActivityViewController::availableActivityTypes() const {
    std::vector<std::string> offered;
    for (const auto& type : activityOrder())
        if (!titleForActivityType(type).empty()) offered.push_back(type);
    return offered;
}

namespace {

/// An alert with one button that closes it, over `host`. What the activity showed there (a composer, the
/// print panel) may still be sliding away: the alert follows once it has gone. Anything else shown there
/// stays, and the alert is left out.
void tell(const std::shared_ptr<UIViewController>& host, const std::string& title, const std::string& message,
          int waitsLeft = 30) {
    if (!host) return;
    if (auto shown = host->presentedViewController()) {
        // Looks again every 0.1 s while the other screen slides away, at most 30 times, so about
        // three seconds in all. The block holds `host`, which keeps it alive during the wait.
        if (shown->isBeingDismissed() && waitsLeft > 0)
            dispatch_after(dispatch_time(DISPATCH_TIME_NOW, int64_t(0.1 * NSEC_PER_SEC)), dispatch_get_main_queue(),
                           [host, title, message, waitsLeft] { tell(host, title, message, waitsLeft - 1); });
        return;
    }
    auto alert = UIAlertController::alertControllerWithTitle(title, message, UIAlertControllerStyleAlert);
    alert->addAction(UIAlertAction::actionWithTitle("OK", UIAlertActionStyleCancel, nullptr));
    host->presentViewController(alert, true);
}

}  // namespace

// True means only that the activity was started; its outcome comes later through the completion.
// False means that another one is running or that this type is not offered, and then nothing has
// changed.
bool UIActivityViewController::performActivity(const std::string& type) {
    if (running_ || titleForActivityType(type).empty()) return false;
    auto service = serviceFor(type);
    // The title check looked the service up separately, and another thread may have removed it
    // since.
    if (!service) return false;
    running_ = true;
    error_ = nullptr;
    notice_.clear();
    // Has to be taken while the sheet is still up, since the dismissal below ends the link to its
    // presenter.
    std::shared_ptr<UIViewController> presenter =
        presentingViewController() ? presentingViewController()->sharedController() : nullptr;
    // The blocks below hold this reference, so the controller outlives its dismissal until the
    // service has answered.
    auto self = std::static_pointer_cast<UIActivityViewController>(sharedController());
    auto items = items_;
    auto work = [self, service, items, type, presenter] {
        // A sheet that was not presented has no presenter, so the topmost controller stands in as
        // host.
        auto host = presenter ? presenter : UITopMostController();
        service->perform(items, host, Done([self, type, host](bool completed, NSErrorPtr error, std::string notice) {
                             // Services may answer from their own queues; the completion runs on the main queue.
                             dispatch_async(dispatch_get_main_queue(), [self, type, host, completed, error, notice] {
                                 const std::string title = self->titleForActivityType(type);
                                 if (completed && !notice.empty()) {
                                     // Stored before finish runs, so that the completion can
                                     // already read it. finish clears it only on failure.
                                     self->notice_ = notice;
                                     tell(host, title, notice);
                                 } else if (!completed && error && error->code != UIPrintingNotAvailableError) {
                                     // The print panel already says when there is no printer; other failures are told here.
                                     tell(host, title + " did not complete", error->localizedDescription);
                                 }
                                 // An error that comes along with a success is dropped here.
                                 self->finish(type, completed, completed ? nullptr : error);
                             });
                         }));
    };
    // The sheet goes away first, so that what the activity shows (composer, print panel, alert) is on top.
    if (presenter) {
        // Must be set before the dismissal, which leads to viewDidDisappear, where the flag stops
        // the closing from being taken for a cancel.
        closingByButton_ = true;
        dismissViewControllerAnimated(false, work);
    } else {
        work();
    }
    return true;
}

void UIActivityViewController::completeWithActivityType(const std::string& type, bool completed) {
    auto self = std::static_pointer_cast<UIActivityViewController>(sharedController());
    // Runs after the dismissal when the sheet is presented, so the completion finds it gone and
    // can show something else. The Cancel button comes through here with an empty type.
    auto finishNow = [self, type, completed] { self->finish(type, completed, nullptr); };
    if (presentingViewController()) {
        closingByButton_ = true;
        dismissViewControllerAnimated(false, finishNow);
        return;
    }
    finishNow();
}

void UIActivityViewController::viewDidDisappear(bool animated) {
    UIViewController::viewDidDisappear(animated);
    // Closed by Escape or a swipe: the person cancelled, and whoever waits for the sheet hears so.
    if (view()->window()) return;  // covered, not closed
    // Without the two flags the completion would hear of a cancel as well as of the real outcome.
    if (!closingByButton_ && !running_) finish("", false, nullptr);
    // Cleared so that a swipe on a later presentation of the same controller is again reported as
    // a cancel.
    closingByButton_ = false;
}

// The single place where the completion is called. The state is settled first, so the completion
// may read the error or start another activity, which performActivity would refuse while running_
// was still set.
void UIActivityViewController::finish(const std::string& type, bool completed, NSErrorPtr error) {
    running_ = false;
    error_ = std::move(error);
    if (!completed) {
        notice_.clear();
        // An empty type is logged as "cancel", and the error text is added only when there is an
        // error.
        NSLog("Share sheet: %s did not complete%s%s", type.empty() ? "cancel" : type.c_str(), error_ ? ": " : "",
              error_ ? error_->localizedDescription.c_str() : "");
    }
    if (completion_) completion_(type, completed, {});
}

void UIActivityViewController::loadView() {
    auto root = std::make_shared<UIView>(UIScreen::mainScreen()->bounds());
    root->setBackgroundColor(UIColor::colorWithWhite(0.95, 1));
    setView(root);
    // The buttons belong to the view, and the view to this controller, so a strong reference in
    // their handlers would form a cycle and keep all of them alive.
    std::weak_ptr<UIViewController> weak = sharedController();
    CGFloat y = 20;
    auto add = [&](const std::string& title, std::function<void(UIActivityViewController*)> action) {
        auto b = UIButton::buttonWithType(UIButtonTypeSystem);
        b->setTitle(title, UIControlStateNormal);
        b->setFrame(CGRectMake(16, y, root->bounds().size.width - 32, 44));
        b->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
        b->addTarget(
            this,
            [weak, action](UIControl*) {
                if (auto self = std::static_pointer_cast<UIActivityViewController>(weak.lock())) action(self.get());
            },
            UIControlEventTouchUpInside);
        root->addSubview(b);
        // A height of 44 plus a gap of 8: the buttons start at y = 20, 72, 124 and so on.
        y += 52;
    };
    // The handler copies `type`, because the list being walked is a temporary that is gone after
    // the loop, long before a tap. The rows are settled here, so a service installed later gets no
    // button in this view.
    for (const auto& type : availableActivityTypes())
        add(titleForActivityType(type), [type](UIActivityViewController* sheet) { sheet->performActivity(type); });
    // Added last, so it stands below the activities and is there even when none is offered.
    add("Cancel", [](UIActivityViewController* sheet) { sheet->completeWithActivityType("", false); });
}
