#pragma once
// The places the export sheet ships to, once what they ship is ready: the share sheet (also for the
// social targets), the photo library (after asking for access), the pasteboard (HEIC goes as JPEG,
// staged as a file), print, message, mail, and the photo-sharing app (saved to the library first,
// then opened on it; its page is shared through the sheet when the app is missing).
//
// Each target is handed what it ships as it runs (MQExportShipment) and shows itself over the
// sheet that runs it. A finished target counts a success in the statistics; the share sheet, the
// photo library and the pasteboard also show the sheet's success panel; mail says, once the composer
// has gone, what became of the message (handed to the mail program, kept as a draft and where, or not saved).
#include "MQExportMediaViewOptions.h"
#include "MQMovieFormFiles.h"
#include "MarlquinCommonUI/helpers/MQMediaType.h"
#include "MarlquinCommonUI/media/MQExportMediaTypes.h"
#include "MarlquinCommonUI/media/MQExportSettingsTypes.h"

#include <Foundation/NSData.h>
#include <Foundation/NSURL.h>
#include <MessageUI/MFMailComposeViewController.h>
#include <MessageUI/MFMessageComposeViewController.h>
#include <UIKit/UIPrintInteractionController.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

class UIActivityViewController;
class UIView;
class UIViewController;

/// What a target ships, taken as it runs.
struct MQExportShipment {
    MQMediaType mediaType = MQMediaType::image;
    /// A still: its export bytes (shared, never changed; null when there are none) and the stored
    /// format they ship under (none when the stored value is out of range).
    std::shared_ptr<const NSData> bytes;
    std::optional<MQImageFormatType> format;
    /// A movie: the form made of it and the form's files.
    MQMovieFormFiles movie;
    /// The shipped file's name and extension (none without a valid format or form).
    std::optional<std::pair<std::string, std::string>> fileName;
};

class MQExportTargets : public MFMessageComposeViewControllerDelegate,
                        public MFMailComposeViewControllerDelegate,
                        public UIPrintInteractionControllerDelegate,
                        public std::enable_shared_from_this<MQExportTargets> {
public:
    /// `presenter`: the sheet the targets show over; `showSuccess`: shows its success panel.
    MQExportTargets(std::weak_ptr<UIViewController> presenter, std::shared_ptr<MQExportMediaViewOptions> options,
                    std::function<void()> showSuccess);

    /// Runs one target (the host's PDF is none of these); `anchor` is the target's icon, where the
    /// share sheet's popover points. The pasteboard and print take stills only. `ended` runs on the
    /// main queue once the target is through with the press: what it shows is up, or the photo
    /// library's save has been answered (its success panel shown, or why it failed).
    void run(MQExportMediaOptionType type, MQExportShipment shipment, const std::shared_ptr<UIView>& anchor,
             std::function<void()> ended = {});
    /// Tells that the target did not run because nothing could be made to ship: an alert titled
    /// after the target ("Not Saved", "Not Copied", "Not Printed", "Not Shared") with the reason.
    void refuse(MQExportMediaOptionType type, const std::string& reason);

    /// Writes a still's export bytes, with the options' metadata, to the export folder (emptied
    /// first), beside and renamed into place; none when there are no bytes, name or format.
    std::optional<NSURL> writeStillFile(const MQExportShipment& shipment) const;
    /// A name made a plain file name ("/", "\\" and control characters become "-", leading dots go;
    /// nothing left gives "Export").
    static std::string safeFileName(const std::string& name);
    /// Counts a finished export in the statistics.
    static void countSuccess();

    /// What a target has on screen (nullptr when none).
    std::shared_ptr<UIActivityViewController> presentedShareSheet() const { return shareSheet_.lock(); }
    std::shared_ptr<MFMailComposeViewController> presentedMailComposer() const { return mailComposer_.lock(); }
    std::shared_ptr<UIPrintInteractionController> printController() const { return printController_; }

    void messageComposeViewController(MFMessageComposeViewController* controller, MessageComposeResult result) override;
    void mailComposeController(MFMailComposeViewController* controller, MFMailComposeResult result,
                               NSErrorPtr error) override;
    void printInteractionControllerDidFinishJob(UIPrintInteractionController*) override {}

private:
    /// Held by whatever a target still has to do; the target's `ended` runs once the last holder goes.
    using Ending = std::shared_ptr<void>;
    static Ending makeEnding(std::function<void()> ended);

    void presentShareSheet(const MQExportShipment& shipment, const std::shared_ptr<UIView>& anchor);
    /// Runs `granted` once the photo library may be written; otherwise tells why not.
    void withLibraryPermission(std::function<void()> granted, Ending ending);
    void saveToLibrary(const MQExportShipment& shipment, bool forInstagram, Ending ending);
    void savedToLibrary(bool success, const std::optional<std::string>& identifier, bool forInstagram, Ending ending);
    void copyToPasteboard(const MQExportShipment& shipment);
    void printImage(const MQExportShipment& shipment);
    void sendMessage(const MQExportShipment& shipment);
    void sendMail(const MQExportShipment& shipment);
    void shareToInstagram(MQExportShipment shipment, const std::shared_ptr<UIView>& anchor, Ending ending);
    static bool isInstagramAvailable();
    void openInstagram(const std::optional<std::string>& localIdentifier);

    std::weak_ptr<UIViewController> presenter_;
    std::shared_ptr<MQExportMediaViewOptions> options_;
    std::function<void()> showSuccess_;

    // What the targets have on screen.
    std::weak_ptr<UIActivityViewController> shareSheet_;
    std::weak_ptr<MFMailComposeViewController> mailComposer_;
    std::shared_ptr<UIPrintInteractionController> printController_;
};
