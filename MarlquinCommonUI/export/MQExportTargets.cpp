// The export sheet's targets, each run with what it ships (MQExportTargets.h).
#include "MQExportTargets.h"

#include "MQExportMediaVCQueues.h"

#include "MarlquinCommonUI/helpers/MQAlertHelper.h"
#include "MarlquinCommonUI/helpers/MQFileHelper.h"
#include "MarlquinCommonUI/media/MQImageHelper.h"
#include "MarlquinCommonUI/media/MQPhotosHelper.h"
#include "MarlquinCommonUI/media/MQPhotosPermissionHelper.h"
#include "MarlquinCommonUI/media/MQStoringManager.h"

#include <Dispatch/NSThread.h>
#include <Foundation/NSFileManager.h>
#include <Foundation/NSLog.h>
#include <UIKit/UIActivityViewController.h>
#include <UIKit/UIApplication.h>
#include <UIKit/UIDevice.h>
#include <UIKit/UIImage.h>
#include <UIKit/UIPasteboard.h>
#include <UIKit/UIViewController.h>

#include <filesystem>

using namespace export_media;

namespace {

// Builds the alert with a single OK button; both a refused target and a failed library save go
// through here, so they look alike and differ only in title and message.
MQAlertModel notDoneAlert(const std::string& title, const std::string& message) {
    MQAlertModel model;
    model.title = title;
    model.message = message;
    model.action1 = {MQAlertHelper::Actions::ok, UIAlertActionStyleDefault};
    return model;
}

// The reason is appended only when the error carries one: a description "Disk full" gives "... did
// not take the export: Disk full", while a null error or an empty description just closes the
// sentence with a full stop. The null check has to come first, since saveToLibrary passes a null
// error when the still could not be written to its file.
MQAlertModel saveFailedAlert(const NSErrorPtr& error) {
    return notDoneAlert("Not Saved",
                        "The photo library did not take the export" +
                            (error && !error->localizedDescription.empty() ? ": " + error->localizedDescription : "."));
}

/// The title of a target that did not run: what it would have done, not done.
std::string notDoneTitle(MQExportMediaOptionType type) {
    // The default covers the share sheet, the social targets, message, mail and the PDF type, so a
    // new target reads "Not Shared" until it gets a case of its own.
    switch (MQExportMediaOptionType::Value(type)) {
    case MQExportMediaOptionType::photoLibrary: return "Not Saved";
    case MQExportMediaOptionType::systemCopy: return "Not Copied";
    case MQExportMediaOptionType::systemPrint: return "Not Printed";
    default: return "Not Shared";
    }
}

}  // namespace

// The presenter is held weakly, so an operation still waiting for an answer does not keep the
// sheet alive; each use locks it first and gives up when it has gone.
MQExportTargets::MQExportTargets(std::weak_ptr<UIViewController> presenter,
                                 std::shared_ptr<MQExportMediaViewOptions> options, std::function<void()> showSuccess)
    : presenter_(std::move(presenter)), options_(std::move(options)), showSuccess_(std::move(showSuccess)) {}

// The pointer itself is null and only its deleter matters: a shared_ptr built with a deleter runs
// it when the last copy goes, even for a null pointer. No code calls `ended` by name; a target
// puts off the end of the press by copying the Ending into its callbacks, and a path that drops
// its copies ends it. An empty `ended` gives a null Ending, which can be copied just the same and
// does nothing.
MQExportTargets::Ending MQExportTargets::makeEnding(std::function<void()> ended) {
    if (!ended) return nullptr;
    // The last holder may go on a worker: the sheet hears of it on the main thread (at once when it
    // goes there, so a target that ended within its press takes the next press).
    return std::shared_ptr<void>(nullptr, [ended = std::move(ended)](void*) {
        if (NSThread::isMainThread())
            ended();
        else
            onMain(ended);
    });
}

// The log line is written even when the presenter has gone; the alert needs a live one.
void MQExportTargets::refuse(MQExportMediaOptionType type, const std::string& reason) {
    NSLog("Export refused (%s): %s", type.rawValue().c_str(), reason.c_str());
    if (auto presenter = presenter_.lock())
        MQAlertHelper::showAlert(notDoneAlert(notDoneTitle(type), reason), presenter, nullptr, nullptr);
}

// The local Ending is the first holder. Targets that are not given it (share sheet, pasteboard,
// print, message, mail) are through when this method returns, so on the main thread `ended` runs
// before the caller gets control back. The photo library and Instagram copy it into their
// callbacks, and `ended` waits for the last of those. A new target that answers later must take
// the Ending too, or its press ends too early.
void MQExportTargets::run(MQExportMediaOptionType type, MQExportShipment shipment,
                          const std::shared_ptr<UIView>& anchor, std::function<void()> ended) {
    const bool still = shipment.mediaType == MQMediaType::image;
    Ending ending = makeEnding(std::move(ended));
    switch (MQExportMediaOptionType::Value(type)) {
    case MQExportMediaOptionType::systemShare:
    case MQExportMediaOptionType::twitter:
    case MQExportMediaOptionType::facebook:
    case MQExportMediaOptionType::tiktok:
    case MQExportMediaOptionType::mastodon:
        if (anchor) presentShareSheet(shipment, anchor);
        break;
    case MQExportMediaOptionType::photoLibrary: {
        // The callback may run long after this call, so it holds the targets weakly and the
        // shipment by value; copying the shipment shares the still's bytes through their pointer.
        std::weak_ptr<MQExportTargets> weak = weak_from_this();
        withLibraryPermission(
            [weak, shipment, ending] {
                if (auto self = weak.lock()) self->saveToLibrary(shipment, false, ending);
            },
            ending);
        break;
    }
    // The pasteboard and print read only the still fields of the shipment, so for a movie nothing
    // runs and the press ends at once.
    case MQExportMediaOptionType::systemCopy:
        if (still) copyToPasteboard(shipment);
        break;
    case MQExportMediaOptionType::systemPrint:
        if (still) printImage(shipment);
        break;
    case MQExportMediaOptionType::message: sendMessage(shipment); break;
    case MQExportMediaOptionType::mail: sendMail(shipment); break;
    case MQExportMediaOptionType::instagram: shareToInstagram(std::move(shipment), anchor, ending); break;
    case MQExportMediaOptionType::pdf: break;
    }
}

void MQExportTargets::countSuccess() {
    MQStoringManager::Statistics::increment(MQStoringManager::Statistics::Keys::totalSuccessfulExports);
}

// ---- the file a still target ships ----

std::string MQExportTargets::safeFileName(const std::string& name) {
    // The bytes are read as unsigned so that those of multi-byte UTF-8 letters stay above 0x20; as
    // signed chars they would be negative and turn into "-". Example: "../a/b. " becomes "..-a-b.
    // ", loses its leading dots to give "-a-b. ", then its trailing space and dot, and ends as
    // "-a-b".
    std::string out;
    for (unsigned char c : name) out += (c == '/' || c == '\\' || c < 0x20) ? '-' : char(c);
    // A name of nothing but dots and spaces, such as "...", finds no start; substr would throw on
    // npos, so that case is turned into an empty string, which then gives "Export".
    size_t start = out.find_first_not_of(". ");
    out = start == std::string::npos ? std::string() : out.substr(start);
    while (!out.empty() && (out.back() == ' ' || out.back() == '.')) out.pop_back();
    return out.empty() ? "Export" : out;
}

// The folder is emptied before the shipment is checked, so a file returned by an earlier call does
// not outlast the next one, even when that call returns nothing. Take a new URL for each export
// and do not keep an old one.
std::optional<NSURL> MQExportTargets::writeStillFile(const MQExportShipment& shipment) const {
    MQFileHelper::FileDirectoryType(MQFileHelper::FileDirectoryType::temporaryExportMediaView).remove();
    const auto& name = shipment.fileName;
    if (!shipment.bytes || !name) return std::nullopt;
    auto url =
        MQFileHelper::getFileURL(MQFileHelper::FileDirectoryType::temporaryExportMediaView, name->first, name->second);
    if (!url) return std::nullopt;
    // The shipment's bytes are shared and const, so the metadata goes into a local value and the
    // other holders of the bytes see no change.
    NSData out = *shipment.bytes;
    // The format is needed only to add metadata; without metadata the bytes are written as they
    // are and a missing format does not stop the write.
    if (options_->photoMetadata) {
        if (!shipment.format) return std::nullopt;
        out = MQImageHelper::addMetadata(out, *options_->photoMetadata, *shipment.format);
    }
    // Written beside and renamed into place, so a reader never sees half a file.
    const std::string partial = url->path() + ".partial";
    // "Export.jpg" is first written as "Export.jpg.partial" in the same folder, which keeps the
    // rename within one file system.
    if (!NSDataWriteToFile(out, partial)) return std::nullopt;
    std::error_code ec;
    // The error_code overload reports a failed rename as a value, so it becomes an empty result
    // like the other failures instead of an exception.
    std::filesystem::rename(partial, url->path(), ec);
    if (ec) return std::nullopt;
    return url;
}

// ---- the share sheet ----

void MQExportTargets::presentShareSheet(const MQExportShipment& shipment, const std::shared_ptr<UIView>& anchor) {
    // A movie's files are already made and are shared as they stand, while a still is written to
    // its file only now. Either way the sheet gets file URLs, one item for each file, so a form of
    // two files hands over two items.
    auto presenter = presenter_.lock();
    if (!presenter) return;
    std::vector<UIActivityViewController::Item> items;
    std::vector<NSURL> files;
    if (shipment.mediaType == MQMediaType::video)
        files = shipment.movie.files;
    else if (auto url = writeStillFile(shipment))
        files = {*url};
    for (const auto& file : files) {
        UIActivityViewController::Item item;
        item.url = std::make_shared<NSURL>(file);
        items.push_back(item);
    }
    if (items.empty()) return;
    auto sheet = std::make_shared<UIActivityViewController>(items);
    // On iPad UIKit shows an activity sheet as a popover and needs a source for it; on other
    // devices the sheet comes up without one.
    if (UIDevice::currentDevice()->userInterfaceIdiom() == UIUserInterfaceIdiomPad) {
        sheet->setModalPresentationStyle(UIModalPresentationPopover);
        if (auto pc = sheet->popoverPresentationController(); pc && anchor) {
            const CGRect f = anchor->frame();
            pc->setSourceView(anchor);
            pc->setSourceRect(CGRectMake(0, CGRectGetMidY(f) - f.size.height / 2 - 8, f.size.width, f.size.height));
            pc->setPermittedArrowDirections(UIPopoverArrowDirectionDown);
        }
    }
    std::weak_ptr<MQExportTargets> weak = weak_from_this();
    // A sheet closed without completing an activity reports `completed` as false, and then neither
    // the success panel nor the count follows.
    sheet->setCompletionWithItemsHandler(
        [weak](const std::string&, bool completed, const std::vector<std::shared_ptr<void>>&) {
            auto self = weak.lock();
            if (!self || !completed) return;
            self->showSuccess_();
            countSuccess();
        });
    // Kept weakly, so this object does not prolong the sheet's life; presentedShareSheet() gives
    // null once its owners have let it go.
    shareSheet_ = sheet;
    presenter->presentViewController(sheet, true);
}

// ---- the photo library ----

void MQExportTargets::withLibraryPermission(std::function<void()> granted, Ending ending) {
    std::weak_ptr<MQExportTargets> weak = weak_from_this();
    MQPhotosPermissionHelper::check(
        true, PHAccessLevel::readWrite, [weak, granted, ending](MQPermissionStatusType status) {
            (void)ending;  // held until access is answered (a granted save holds it on)
            auto self = weak.lock();
            if (!self) return;
            auto presenter = self->presenter_.lock();
            if (!presenter) return;
            if (status == MQPermissionStatusType::granted) {
                granted();
                return;
            }
            MQAlertHelper::showAlert(MQAlertHelper::Alerts::photoAccessPermissionExport(), presenter, nullptr, nullptr);
        });
}

// The photo library's answer, and a still that could not be written, both come back through
// `done`, which moves to the main queue before it touches alerts or the panel. `done` carries the
// Ending, so the press lasts as long as the library holds the callback. A return that never hands
// `done` on drops the Ending with the locals.
void MQExportTargets::saveToLibrary(const MQExportShipment& shipment, bool forInstagram, Ending ending) {
    std::weak_ptr<MQExportTargets> weak = weak_from_this();
    auto done = [weak, forInstagram, ending](bool success, NSErrorPtr error, std::optional<std::string> identifier) {
        onMain([weak, forInstagram, success, error, identifier, ending] {
            auto self = weak.lock();
            if (!self) return;
            auto presenter = self->presenter_.lock();
            if (!presenter) return;
            if (!success && !forInstagram)
                MQAlertHelper::showAlert(saveFailedAlert(error), presenter, nullptr, nullptr);
            self->savedToLibrary(success, identifier, forInstagram, ending);
        });
    };
    const auto album = options_->appAlbumName;
    if (shipment.mediaType == MQMediaType::video) {
        const MQMovieFormFiles& movie = shipment.movie;
        if (movie.files.empty() || !movie.form) return;
        switch (MQVideoExportType::Value(*movie.form)) {
        case MQVideoExportType::video:
            MQPhotosHelper::exportVideoToPhotoLibrary(movie.files.front(), album, NSDate::date(), done);
            break;
        // A GIF is saved through the image call, since the photo library keeps it as an animated
        // image and not as a video.
        case MQVideoExportType::gif:
            MQPhotosHelper::exportImageToPhotoLibrary(movie.files.front(), album, std::nullopt, NSDate::date(),
                                                      std::nullopt, done);
            break;
        // A Live Photo is a pair, so exactly two files are required, and they are passed on in the
        // order in which the form lists them.
        case MQVideoExportType::livePhoto:
            if (movie.files.size() == 2)
                MQPhotosHelper::exportLivePhotoToPhotoLibrary(movie.files[0], movie.files[1], album, NSDate::date(),
                                                              done);
            break;
        }
        return;
    }
    auto url = writeStillFile(shipment);
    if (!url) {
        // No library error exists at this point, so null is passed and the alert text ends after
        // "did not take the export".
        done(false, nullptr, std::nullopt);
        return;
    }
    MQPhotosHelper::exportImageToPhotoLibrary(*url, album, std::nullopt, NSDate::date(), std::nullopt, done);
}

void MQExportTargets::savedToLibrary(bool success, const std::optional<std::string>& identifier, bool forInstagram,
                                     Ending ending) {
    // The Instagram path leaves before countSuccess() below because openInstagram() does its own
    // counting; counting here as well would record one export twice.
    if (forInstagram) {
        if (success) openInstagram(identifier);
        return;
    }
    // A failed save has already been told by the alert in saveToLibrary, so there is nothing left
    // to do.
    if (!success) return;
    countSuccess();
    // The press is over once the success panel stands over the controls.
    std::weak_ptr<MQExportTargets> weak = weak_from_this();
    // The success is counted before the wait, so it stands even if this object goes within the 0.1
    // s; only the panel is then left out.
    after(0.1, [weak, ending] {
        (void)ending;  // held until the panel is up
        if (auto self = weak.lock()) self->showSuccess_();
    });
}

// ---- pasteboard and print ----

void MQExportTargets::copyToPasteboard(const MQExportShipment& shipment) {
    const auto& bytes = shipment.bytes;
    const auto& format = shipment.format;
    if (!bytes || !format) return;
    namespace fs = std::filesystem;
    std::error_code ec;
    // The app's own temporary folder: the machine-wide one is shared by every running copy of the
    // app, and one copy's clearing of the folder would take another's staged file mid-way (its
    // copy then fell back to the HEIC bytes, which most programs cannot paste).
    const fs::path folder = fs::path(NSTemporaryDirectory()) / "Pasteboard";
    // The folder is removed and made anew, so it holds no more than the file of the current copy.
    MQFileHelper::removeFile(NSURL::fileURLWithPath(folder.string()));
    fs::create_directories(folder, ec);
    std::string identifier = format->typeIdentifier();
    NSData out = *bytes;
    bool staged = false;
    if (!ec && fs::is_directory(folder)) {
        if (*format == MQImageFormatType::heic) {
            // The clipboard gets JPEG for HEIC: most programs cannot paste HEIC.
            auto decoded = UIImage::imageWithData(*bytes);
            NSData jpeg =
                decoded ? UIImageJPEGRepresentation(decoded, options_->compressionOptions->jpegQuality()) : NSData();
            // A HEIC still that does not decode or encode ends the copy here: the pasteboard keeps
            // what it had, and no success is shown or counted.
            if (jpeg.empty()) return;
            out = jpeg;
            identifier = MQImageFormatType(MQImageFormatType::jpeg).typeIdentifier();
        }
        // The extension is looked up from `identifier` and not from `format`, because a HEIC still
        // has become JPEG by now. The lookup is dereferenced unchecked, which relies on
        // `identifier` having come from typeIdentifier() in both cases.
        const fs::path file = folder / ("PasteboardFile_" + safeFileName(options_->exportFileName) +
                                        MQImageFormatType::fromTypeIdentifier(identifier)->fileExtension());
        if (NSDataWriteToFile(out, file.string()))
            if (auto back = NSDataContentsOfFile(file.string())) {
                out = *back;
                staged = true;
            }
    }
    if (!staged) {
        NSLog("Clipboard staging failed; copying the export bytes as they are");
        // Bytes and identifier are reset together, since the HEIC branch may have changed both. A
        // HEIC still whose JPEG could not be staged thus goes out as HEIC bytes under the HEIC
        // type, never as one with the other's label.
        out = *bytes;
        identifier = format->typeIdentifier();
    }
    UIPasteboard::generalPasteboard()->setDataForPasteboardType(out, identifier);
    showSuccess_();
    countSuccess();
}

void MQExportTargets::printImage(const MQExportShipment& shipment) {
    if (!shipment.bytes || !UIPrintInteractionController::canPrintData(*shipment.bytes)) return;
    // Kept in a strong member, unlike the share sheet and the mail composer: those are handed to
    // the presenter, while no other owner of this controller is set up here.
    printController_ = UIPrintInteractionController::make();
    printController_->setPrintingItem(*shipment.bytes);
    printController_->setJobName(safeFileName(options_->exportFileName));
    // shared_from_this() requires that a shared_ptr owns this object and throws otherwise, so
    // MQExportTargets must not be created on the stack. The cast picks the one delegate base, out
    // of three, that the controller talks to.
    printController_->setDelegate(std::static_pointer_cast<UIPrintInteractionControllerDelegate>(shared_from_this()));
    printController_->presentAnimated(true, [](UIPrintInteractionController* c, bool, NSErrorPtr) {
        if (c) c->dismissAnimated(true);
    });
}

// ---- message and mail ----

void MQExportTargets::sendMessage(const MQExportShipment& shipment) {
    auto presenter = presenter_.lock();
    if (!presenter) return;
    // Checked before the composer is made, as a device that cannot send messages gets an alert in
    // its place.
    if (!MFMessageComposeViewController::canSendText()) {
        MQAlertHelper::showAlert(MQAlertHelper::Alerts::noMessageAccount(), presenter, nullptr, nullptr);
        return;
    }
    auto composer = std::make_shared<MFMessageComposeViewController>();
    composer->setMessageComposeDelegate(
        std::static_pointer_cast<MFMessageComposeViewControllerDelegate>(shared_from_this()));
    const auto& name = shipment.fileName;
    if (!name) return;
    const std::string file = name->first + "." + name->second;
    if (shipment.mediaType == MQMediaType::video) {
        if (shipment.movie.files.empty()) return;
        // A movie is attached by URL and only its first file goes, under the shipped name and not
        // the name it has on disk.
        composer->addAttachmentURL(shipment.movie.files.front(), file);
    } else {
        if (!shipment.bytes || !shipment.format) return;
        // The message composer takes a uniform type identifier here, while the mail composer below
        // takes a MIME type; the two are not interchangeable.
        composer->addAttachmentData(*shipment.bytes, shipment.format->typeIdentifier(), file);
    }
    presenter->presentViewController(composer, true);
}

// The composer does not close itself, so it is dismissed for each result; only a sent message
// counts, not a cancelled or failed one.
void MQExportTargets::messageComposeViewController(MFMessageComposeViewController* controller,
                                                   MessageComposeResult result) {
    if (controller) controller->dismissViewControllerAnimated(true);
    if (result == MessageComposeResultSent) countSuccess();
}

void MQExportTargets::sendMail(const MQExportShipment& shipment) {
    auto presenter = presenter_.lock();
    if (!presenter) return;
    if (!MFMailComposeViewController::canSendMail()) {
        MQAlertHelper::showAlert(MQAlertHelper::Alerts::noMailAccount(), presenter, nullptr, nullptr);
        return;
    }
    auto composer = std::make_shared<MFMailComposeViewController>();
    composer->setMailComposeDelegate(std::static_pointer_cast<MFMailComposeViewControllerDelegate>(shared_from_this()));
    composer->setSubject(options_->exportMailSubject);
    const auto& name = shipment.fileName;
    if (!name) return;
    const std::string file = name->first + "." + name->second;
    if (shipment.mediaType == MQMediaType::video) {
        const MQMovieFormFiles& movie = shipment.movie;
        if (movie.files.empty() || !movie.form) return;
        // The mail composer is given data and not a URL, so the movie's first file is read whole
        // into memory; when it cannot be read, no composer comes up.
        auto bytes = NSDataContentsOfFile(movie.files.front().path());
        if (!bytes) return;
        composer->addAttachmentData(*bytes, movie.form->mimeType(), file);
    } else {
        if (!shipment.bytes || !shipment.format) return;
        composer->addAttachmentData(*shipment.bytes, shipment.format->mimeType(), file);
    }
    mailComposer_ = composer;
    presenter->presentViewController(composer, true);
}

void MQExportTargets::mailComposeController(MFMailComposeViewController* controller, MFMailComposeResult result,
                                            NSErrorPtr) {
    // Counted before the null check, so a sent mail is recorded even when no controller is passed.
    if (result == MFMailComposeResultSent) countSuccess();
    if (!controller) return;
    // What became of the message (handed on, kept as a draft, not saved) is told once the composer has gone.
    MQAlertModel told;
    told.title = "Mail";
    // The text is fetched while the controller is certainly there: it is a raw pointer and may be
    // gone when the dismissal's completion runs. The closure therefore carries the finished alert
    // and a weak presenter, and needs neither the controller nor this object.
    told.message = controller->outcomeText(result);
    told.action1 = {MQAlertHelper::Actions::ok, UIAlertActionStyleDefault};
    std::weak_ptr<UIViewController> presenter = presenter_;
    controller->dismissViewControllerAnimated(true, [presenter, told] {
        auto shown = presenter.lock();
        // UIKit does not present over a controller that is already presenting, so the alert is
        // dropped if something else has come up meanwhile; an empty outcome text shows nothing
        // either.
        if (!shown || told.message->empty() || shown->presentedViewController()) return;
        MQAlertHelper::showAlert(told, shown, nullptr, nullptr);
    });
}

// ---- the photo-sharing app ----

bool MQExportTargets::isInstagramAvailable() {
    // On iOS the app must list the "instagram" scheme among its queried schemes in Info.plist, or
    // canOpenURL answers false even with the app installed.
    return UIApplication::sharedApplication()->canOpenURL(NSURL::URLWithString("instagram://app"));
}

// With the app missing, the share sheet takes over and the press ends as this returns. Otherwise
// the export must be in the library before the app can open on it, so the shipment moves into the
// permission callback and must not be read here afterwards.
void MQExportTargets::shareToInstagram(MQExportShipment shipment, const std::shared_ptr<UIView>& anchor,
                                       Ending ending) {
    if (!isInstagramAvailable()) {
        if (anchor) presentShareSheet(shipment, anchor);
        return;
    }
    std::weak_ptr<MQExportTargets> weak = weak_from_this();
    withLibraryPermission(
        [weak, shipment = std::move(shipment), ending] {
            if (auto self = weak.lock()) self->saveToLibrary(shipment, true, ending);
        },
        ending);
}

// The identifier is the one handed back by the library save. Without it there is no item to open
// on, so the app is left alone and nothing is counted.
void MQExportTargets::openInstagram(const std::optional<std::string>& localIdentifier) {
    if (!localIdentifier) return;
    NSURL url = NSURL::URLWithString("instagram://library?LocalIdentifier=" + *localIdentifier);
    if (url.isValid()) {
        auto* app = UIApplication::sharedApplication();
        if (app->canOpenURL(url)) app->openURL(url);
        countSuccess();
    }
}
