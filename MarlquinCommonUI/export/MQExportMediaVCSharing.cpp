// The export sheet's targets, each run once the export bytes or the movie's form are ready
// (MQExportMediaVCExporting.cpp): the share sheet (also for the social targets), the photo library
// (after asking for access), the pasteboard (HEIC goes as JPEG, staged as a file), print, message,
// mail, and the photo-sharing app (saved to the library first, then opened on it; its page is shared
// through the sheet when the app is missing). A finished target counts a success and shows the panel.
#include "MQExportMediaVC.h"

#include "MQExportMediaVCQueues.h"

#include "MarlquinCommonUI/helpers/MQAlertHelper.h"
#include "MarlquinCommonUI/helpers/MQFileHelper.h"
#include "MarlquinCommonUI/media/MQPhotosHelper.h"
#include "MarlquinCommonUI/media/MQPhotosPermissionHelper.h"

#include <Foundation/NSFileManager.h>
#include <Foundation/NSLog.h>
#include <UIKit/UIActivityViewController.h>
#include <UIKit/UIApplication.h>
#include <UIKit/UIDevice.h>
#include <UIKit/UIImage.h>
#include <UIKit/UIPasteboard.h>

#include <filesystem>

using namespace export_media;

namespace {

// Builds the alert for a failed save. The library's own description is added after a colon when
// there is one; with a null error or an empty description the sentence simply ends in a full stop,
// so a failure without details still reads whole.
MQAlertModel saveFailedAlert(const NSErrorPtr& error) {
    MQAlertModel model;
    model.title = "Not Saved";
    model.message = "The photo library did not take the export" +
                    (error && !error->localizedDescription.empty() ? ": " + error->localizedDescription : ".");
    model.action1 = {MQAlertHelper::Actions::ok, UIAlertActionStyleDefault};
    return model;
}

}  // namespace

// ---- the share sheet ----

void MQExportMediaVC::presentShareSheet(const std::shared_ptr<UIView>& anchor) {
    // Gathers the files first and turns them into items second, so both media take the same path.
    // A movie may bring several files, as the live photo pair does, while a still is written to
    // one file here and brings none if the writing fails.
    std::vector<UIActivityViewController::Item> items;
    std::vector<NSURL> files;
    if (mediaType_ == MQMediaType::video)
        files = movieForm_.files;
    else if (auto url = writeExportFile())
        files = {*url};
    for (const auto& file : files) {
        UIActivityViewController::Item item;
        item.url = std::make_shared<NSURL>(file);
        items.push_back(item);
    }
    // With nothing to share no sheet appears, and no success is shown or counted.
    if (items.empty()) return;
    auto sheet = std::make_shared<UIActivityViewController>(items);
    // On iPad an activity sheet is a popover and UIKit needs to know what it points at.
    if (UIDevice::currentDevice()->userInterfaceIdiom() == UIUserInterfaceIdiomPad) {
        sheet->setModalPresentationStyle(UIModalPresentationPopover);
        if (auto pc = sheet->popoverPresentationController(); pc && anchor) {
            const CGRect f = anchor->frame();
            pc->setSourceView(anchor);
            pc->setSourceRect(CGRectMake(0, CGRectGetMidY(f) - f.size.height / 2 - 8, f.size.width, f.size.height));
            // An arrow pointing down puts the popover above the icon.
            pc->setPermittedArrowDirections(UIPopoverArrowDirectionDown);
        }
    }
    auto weak = weakSelf();
    // The sheet is kept in shareSheet_ and holds this handler, so a strong reference to self in it
    // would keep both alive. Closing the sheet without finishing an activity arrives with
    // completed false and counts nothing.
    sheet->setCompletionWithItemsHandler(
        [weak](const std::string&, bool completed, const std::vector<std::shared_ptr<void>>&) {
            auto self = weak.lock();
            if (!self || !completed) return;
            self->showExportSuccess(1.0);
            self->incrementSuccessfulExports();
        });
    shareSheet_ = sheet;
    presentViewController(sheet, true);
}

// ---- the photo library ----

void MQExportMediaVC::withLibraryPermission(std::function<void()> granted) {
    // The granted block runs only for the granted status and only while the export sheet still
    // exists. Every other status ends in the alert, so callers need no refusal path of their own.
    auto weak = weakSelf();
    MQPhotosPermissionHelper::check(true, PHAccessLevel::readWrite, [weak, granted](MQPermissionStatusType status) {
        auto self = weak.lock();
        if (!self) return;
        if (status == MQPermissionStatusType::granted) {
            granted();
            return;
        }
        MQAlertHelper::showAlert(MQAlertHelper::Alerts::photoAccessPermissionExport(), self, nullptr, nullptr);
    });
}

void MQExportMediaVC::saveToPhotoLibrary() {
    auto weak = weakSelf();
    withLibraryPermission([weak] {
        if (auto self = weak.lock()) self->saveMediaToLibrary(false);
    });
}

// Hands the ready files to the library and sends each reported result through one callback, done,
// which ends in savedToLibrary. The flag travels with it, because the plain save and the
// photo-sharing app differ only in what follows the save.
void MQExportMediaVC::saveMediaToLibrary(bool forInstagram) {
    auto weak = weakSelf();
    auto done = [weak, forInstagram](bool success, NSErrorPtr error, std::optional<std::string> identifier) {
        // The alert and the success panel are UIKit work, so the result is moved to the main queue
        // whichever queue it was reported on. If the sheet has closed by then, the result is
        // dropped.
        onMain([weak, forInstagram, success, error, identifier] {
            auto self = weak.lock();
            if (!self) return;
            if (!success && !forInstagram) MQAlertHelper::showAlert(saveFailedAlert(error), self, nullptr, nullptr);
            self->savedToLibrary(success, identifier, forInstagram);
        });
    };
    const auto album = exportOptions_->appAlbumName;
    if (mediaType_ == MQMediaType::video) {
        // Without a prepared form there is nothing to save, and the method leaves without calling
        // done: no alert, no count.
        if (movieForm_.files.empty() || !movieForm_.form) return;
        switch (MQVideoExportType::Value(*movieForm_.form)) {
        case MQVideoExportType::video:
            MQPhotosHelper::exportVideoToPhotoLibrary(movieForm_.files.front(), album, NSDate::date(), done);
            break;
        case MQVideoExportType::gif:
            // A GIF goes in through the image call, although it was made from a movie.
            MQPhotosHelper::exportImageToPhotoLibrary(movieForm_.files.front(), album, std::nullopt, NSDate::date(),
                                                      std::nullopt, done);
            break;
        case MQVideoExportType::livePhoto:
            // A live photo is saved only as a complete pair. The two files are passed on by
            // position, so their order in movieForm_.files matters.
            if (movieForm_.files.size() == 2)
                MQPhotosHelper::exportLivePhotoToPhotoLibrary(movieForm_.files[0], movieForm_.files[1], album,
                                                              NSDate::date(), done);
            break;
        }
        return;
    }
    auto url = writeExportFile();
    if (!url) {
        // A still that could not be written to a file is reported like a failed library save. The
        // null error gives the alert its short text.
        done(false, nullptr, std::nullopt);
        return;
    }
    MQPhotosHelper::exportImageToPhotoLibrary(*url, album, std::nullopt, NSDate::date(), std::nullopt, done);
}

// Decides what follows a save. For the photo-sharing app the count is left to openInstagram, so
// one export is not counted twice; a plain save is counted here. A failure does nothing more, as
// any alert has already been shown by the caller.
void MQExportMediaVC::savedToLibrary(bool success, const std::optional<std::string>& identifier, bool forInstagram) {
    if (forInstagram) {
        if (success) openInstagram(identifier);
        return;
    }
    if (!success) return;
    incrementSuccessfulExports();
    auto weak = weakSelf();
    // The count is made at once, but the panel waits a tenth of a second and is skipped if the
    // sheet has gone meanwhile.
    after(0.1, [weak] {
        if (auto self = weak.lock()) self->showExportSuccess(1.0);
    });
}

// ---- pasteboard and print ----

void MQExportMediaVC::copyToPasteboard() {
    // The pasteboard type comes from the stored setting and not from the bytes, so the two must
    // agree: the export bytes have to be made again after a format change before this runs. A
    // stored format out of range ends the copy.
    auto bytes = editedImageData();
    auto format = storedFormat();
    if (!bytes || !format) return;
    namespace fs = std::filesystem;
    std::error_code ec;
    // The app's own temporary folder: the machine-wide one is shared by every running copy of the
    // app, and one copy's clearing of the folder would take another's staged file mid-way (its
    // copy then fell back to the HEIC bytes, which most programs cannot paste).
    const fs::path folder = fs::path(NSTemporaryDirectory()) / "Pasteboard";
    // Emptying the folder first means that staged files from earlier copies do not pile up.
    MQFileHelper::removeFile(NSURL::fileURLWithPath(folder.string()));
    fs::create_directories(folder, ec);
    std::string identifier = format->typeIdentifier();
    // These two change together: the identifier must describe the bytes in out, or the receiving
    // program would read them as the wrong format.
    NSData out = *bytes;
    bool staged = false;
    if (!ec && fs::is_directory(folder)) {
        if (*format == MQImageFormatType::heic) {
            // The clipboard gets JPEG for HEIC: most programs cannot paste HEIC.
            auto decoded = UIImage::imageWithData(*bytes);
            NSData jpeg = decoded
                              ? UIImageJPEGRepresentation(decoded, exportOptions_->compressionOptions->jpegQuality())
                              : NSData();
            // A HEIC still that cannot be turned into JPEG ends the copy here, leaving the
            // pasteboard as it was.
            if (jpeg.empty()) return;
            out = jpeg;
            identifier = MQImageFormatType(MQImageFormatType::jpeg).typeIdentifier();
        }
        // The extension is taken from the identifier and not from the stored format, so a HEIC
        // still staged as JPEG also gets the JPEG extension.
        const fs::path file = folder / ("PasteboardFile_" + safeFileName(exportOptions_->exportFileName) +
                                        MQImageFormatType::fromTypeIdentifier(identifier)->fileExtension());
        // Staging counts only when the file was written and also read back; the bytes read back
        // are the ones that are copied.
        if (NSDataWriteToFile(out, file.string()))
            if (auto back = NSDataContentsOfFile(file.string())) {
                out = *back;
                staged = true;
            }
    }
    if (!staged) {
        NSLog("Clipboard staging failed; copying the export bytes as they are");
        // Both are reset, since the HEIC branch may already have switched them to JPEG. A HEIC
        // export whose staging fails is therefore copied as HEIC under the HEIC type.
        out = *bytes;
        identifier = format->typeIdentifier();
    }
    UIPasteboard::generalPasteboard()->setDataForPasteboardType(out, identifier);
    showExportSuccess(1.0);
    incrementSuccessfulExports();
}

// Prints the encoded export bytes directly, after asking UIKit whether it can print them. Unlike
// the pasteboard, this target neither shows the success panel nor counts a success here.
void MQExportMediaVC::printImage() {
    auto bytes = editedImageData();
    if (!bytes || !UIPrintInteractionController::canPrintData(*bytes)) return;
    printController_ = UIPrintInteractionController::make();
    printController_->setPrintingItem(*bytes);
    printController_->setJobName(safeFileName(exportOptions_->exportFileName));
    printController_->setDelegate(std::static_pointer_cast<UIPrintInteractionControllerDelegate>(weakSelf().lock()));
    printController_->presentAnimated(true, [](UIPrintInteractionController* c, bool, NSErrorPtr) {
        if (c) c->dismissAnimated(true);
    });
}

// ---- message and mail ----

void MQExportMediaVC::sendMessage() {
    // Checked before the composer is made, because MessageUI cannot present one on a device that
    // is not able to send texts.
    if (!MFMessageComposeViewController::canSendText()) {
        MQAlertHelper::showAlert(MQAlertHelper::Alerts::noMessageAccount(), sharedController(), nullptr, nullptr);
        return;
    }
    auto composer = std::make_shared<MFMessageComposeViewController>();
    composer->setMessageComposeDelegate(
        std::static_pointer_cast<MFMessageComposeViewControllerDelegate>(weakSelf().lock()));
    auto name = exportFileNameAndExtension();
    if (!name) return;
    // The name comes in two parts without the dot: "Photo" and "jpg" give "Photo.jpg".
    const std::string file = name->first + "." + name->second;
    if (mediaType_ == MQMediaType::video) {
        if (movieForm_.files.empty()) return;
        // Only the first file is attached. That is enough for the plain movie;
        // videoExportTypeChanged hides the message and mail icons when another form is chosen.
        composer->addAttachmentURL(movieForm_.files.front(), file);
    } else {
        auto bytes = editedImageData();
        auto format = storedFormat();
        if (!bytes || !format) return;
        composer->addAttachmentData(*bytes, format->typeIdentifier(), file);
    }
    presentViewController(composer, true);
}

void MQExportMediaVC::messageComposeViewController(MFMessageComposeViewController* controller,
                                                   MessageComposeResult result) {
    // MessageUI leaves closing the composer to its delegate, so it is dismissed whatever the
    // result. Only a sent message counts; a cancelled or failed one does not.
    if (controller) controller->dismissViewControllerAnimated(true);
    if (result == MessageComposeResultSent) incrementSuccessfulExports();
}

void MQExportMediaVC::sendMail() {
    if (!MFMailComposeViewController::canSendMail()) {
        MQAlertHelper::showAlert(MQAlertHelper::Alerts::noMailAccount(), sharedController(), nullptr, nullptr);
        return;
    }
    auto composer = std::make_shared<MFMailComposeViewController>();
    composer->setMailComposeDelegate(std::static_pointer_cast<MFMailComposeViewControllerDelegate>(weakSelf().lock()));
    composer->setSubject(exportOptions_->exportMailSubject);
    auto name = exportFileNameAndExtension();
    if (!name) return;
    const std::string file = name->first + "." + name->second;
    if (mediaType_ == MQMediaType::video) {
        // The form is needed as well as the file, because it supplies the attachment's MIME type.
        if (movieForm_.files.empty() || !movieForm_.form) return;
        // The mail composer takes attachments as data, not as file URLs, so the whole movie is
        // read into memory; if that fails, no composer is shown.
        auto bytes = NSDataContentsOfFile(movieForm_.files.front().path());
        if (!bytes) return;
        composer->addAttachmentData(*bytes, movieForm_.form->mimeType(), file);
    } else {
        auto bytes = editedImageData();
        auto format = storedFormat();
        if (!bytes || !format) return;
        composer->addAttachmentData(*bytes, format->mimeType(), file);
    }
    mailComposer_ = composer;
    presentViewController(composer, true);
}

void MQExportMediaVC::mailComposeController(MFMailComposeViewController* controller, MFMailComposeResult result,
                                            NSErrorPtr) {
    if (controller) controller->dismissViewControllerAnimated(true);
    if (result == MFMailComposeResultSent) incrementSuccessfulExports();
}

// ---- the photo-sharing app ----

bool MQExportMediaVC::isInstagramAvailable() const {
    // iOS answers true only if the app's Info.plist lists this scheme among those it may query.
    // Without that entry shareToInstagram would take the share sheet path even with the app
    // installed.
    return UIApplication::sharedApplication()->canOpenURL(NSURL::URLWithString("instagram://app"));
}

void MQExportMediaVC::shareToInstagram() {
    if (!isInstagramAvailable()) {
        // The icon serves as the popover's anchor; when no such icon is found, nothing is
        // presented.
        if (auto icon = firstIcon(MQExportMediaOptionType::instagram)) presentShareSheet(icon);
        return;
    }
    auto weak = weakSelf();
    withLibraryPermission([weak] {
        if (auto self = weak.lock()) self->saveMediaToLibrary(true);
    });
}

void MQExportMediaVC::openInstagram(const std::optional<std::string>& localIdentifier) {
    if (!localIdentifier) return;
    NSURL url = NSURL::URLWithString("instagram://library?LocalIdentifier=" + *localIdentifier);
    if (url.isValid()) {
        auto* app = UIApplication::sharedApplication();
        if (app->canOpenURL(url)) app->openURL(url);
        incrementSuccessfulExports();
    }
}
