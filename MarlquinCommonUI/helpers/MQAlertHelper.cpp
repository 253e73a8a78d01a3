/*
 * Builds the framework's fixed alert texts as plain MQAlertModel values and puts such models on
 * screen. The functions in Alerts only fill in a model and show nothing; the showAlert and
 * showActionSheet overloads choose a controller style and a presenting controller, then hand over
 * to present(). That helper adds the buttons, which share one handler, and returns the alert, or
 * null when there is no controller to present on. The user's choice arrives later through the
 * handler, not through the return value.
 */
#include "MQAlertHelper.h"

#include "MQViewHelper.h"

#include <AVFoundation/AVCaptureSettings.h>
#include <Photos/PHPhotoLibrary.h>

#include <UIKit/UIColor.h>
#include <UIKit/UIView.h>
#include <UIKit/UIViewController.h>

namespace {

/// No settings page holds these permissions on this desktop: the alert says why the thing is
/// needed and where its access is set here, and offers OK alone.
MQAlertModel permissionAlert(const std::string& need, const std::string& whereSet) {
    // The two sentences are joined by a single space, so need must bring its own full stop. With
    // no second action, OK is the only button.
    return MQAlertModel{"Permission Changes Needed",
                        need + " " + whereSet,
                        {MQAlertHelper::Actions::ok, UIAlertActionStyleDefault},
                        std::nullopt};
}

// For notices that leave nothing to choose: the one button has the cancel style, and a handler
// still receives it under the title "OK".
MQAlertModel singleButtonAlert(const std::string& title, const std::string& message) {
    return MQAlertModel{title, message, {MQAlertHelper::Actions::ok, UIAlertActionStyleCancel}, std::nullopt};
}

std::shared_ptr<UIAlertController> makeController(const MQAlertModel& data, UIAlertControllerStyle style) {
    // Title and message are optional in the model; a missing one is passed on as an empty string.
    return UIAlertController::alertControllerWithTitle(data.title.value_or(""), data.message.value_or(""), style);
}

/// Buttons, tint and presentation (shared by every presenter).
std::shared_ptr<UIAlertController> present(const std::shared_ptr<UIAlertController>& alert, const MQAlertModel& data,
                                           const std::shared_ptr<UIViewController>& on,
                                           const MQAlertHelper::Handler& handler) {
    // Without a controller nothing is presented, so the handler will never run; callers waiting
    // for an answer must check for null.
    if (!on) return nullptr;
    // Both buttons call the same handler, which tells them apart by the action's title, as with
    // Actions::ok and Actions::cancel.
    alert->addAction(UIAlertAction::actionWithTitle(data.action1.title, data.action1.style, handler));
    if (data.action2)
        alert->addAction(UIAlertAction::actionWithTitle(data.action2->title, data.action2->style, handler));
    alert->view()->setTintColor(UIColor::systemBlueColor());
    on->presentViewController(alert, true);
    // Returned as soon as presentation has been requested, normally before the user has pressed
    // anything.
    return alert;
}

}  // namespace

MQAlertModel MQAlertHelper::Alerts::photoAccessPermissionImport() {
    // The explanation is asked for on each call, so build the model when it is about to be shown
    // instead of keeping an old one.
    return permissionAlert("The photo library is needed to load, edit, and save images.",
                           PHPhotoLibrary::sharedPhotoLibrary()->accessExplanation());
}

MQAlertModel MQAlertHelper::Alerts::photoAccessPermissionExport() {
    // Differs from the import alert only in the reason given; both take the same access
    // explanation from the photo library.
    return permissionAlert("The photo library is needed to save images and videos.",
                           PHPhotoLibrary::sharedPhotoLibrary()->accessExplanation());
}

MQAlertModel MQAlertHelper::Alerts::cameraAccessPermission() {
    // Camera and microphone explanations come from the capture settings, not from the photo
    // library.
    return permissionAlert("The camera is needed to capture images and videos.",
                           AVCaptureSettings::cameraAccessExplanation());
}

MQAlertModel MQAlertHelper::Alerts::microphoneAccessPermission() {
    return permissionAlert("The microphone is needed to record video with sound.",
                           AVCaptureSettings::microphoneAccessExplanation());
}

MQAlertModel MQAlertHelper::Alerts::iCloudAssetDownloadFailure(MQMediaType mediaType) {
    // A two-way choice: whatever is not an image is worded as a video.
    const std::string kind = mediaType == MQMediaType::image ? "image" : "video";
    return singleButtonAlert(
        "Download Error", "There was an error while downloading the " + kind + " from the cloud.\nPlease try again.");
}

MQAlertModel MQAlertHelper::Alerts::damagedAsset(MQMediaType mediaType) {
    const std::string kind = mediaType == MQMediaType::image ? "photo" : "video";
    // The title needs the capitalised word and the message the lower-case one: an image gives
    // "Damaged Photo" and "This photo's file". The std::string wrapper is required, because
    // "Damaged " plus the bare conditional would try to add two character pointers.
    return singleButtonAlert("Damaged " + std::string(mediaType == MQMediaType::image ? "Photo" : "Video"),
                             "This " + kind + "'s file is damaged and cannot be opened.\nPlease choose another one.");
}

MQAlertModel MQAlertHelper::Alerts::noMessageAccount() {
    return singleButtonAlert("Not Found", "An active Messages account was not found on this device.");
}

MQAlertModel MQAlertHelper::Alerts::noMailAccount() {
    return singleButtonAlert("Not Found", "An active Mail account was not found on this device.");
}

MQAlertModel MQAlertHelper::Alerts::clipboardCopyImageSuccess() {
    return singleButtonAlert("Copied", "The image was copied to clipboard and is ready for pasting.");
}

MQAlertModel MQAlertHelper::Alerts::photoLibraryExportImageSuccess() {
    return singleButtonAlert("Saved", "The image was successfully saved to the Photo Library.");
}

MQAlertModel MQAlertHelper::Alerts::photoLibraryExportVideoSuccess() {
    return singleButtonAlert("Saved", "The video was successfully saved to the Photo Library.");
}

std::shared_ptr<UIAlertController> MQAlertHelper::showAlert(const MQAlertModel& data,
                                                            const std::shared_ptr<UIViewController>& controller,
                                                            const std::shared_ptr<UIView>& /*sourceView*/,
                                                            Handler handler) {
    return present(makeController(data, UIAlertControllerStyleAlert), data, controller, handler);
}

std::shared_ptr<UIAlertController> MQAlertHelper::showAlert(const MQAlertModel& data, UIAlertControllerStyle /*style*/,
                                                            const std::shared_ptr<UIViewController>& viewController,
                                                            Handler handler) {
    // The style is fixed here, so the overload below, which forwards its own style to this one,
    // also ends up with an alert.
    return present(makeController(data, UIAlertControllerStyleAlert), data, viewController, handler);
}

std::shared_ptr<UIAlertController> MQAlertHelper::showAlert(const MQAlertModel& data, UIAlertControllerStyle style,
                                                            Handler handler) {
    // The top-most controller is looked up at the moment of the call; if there is none, present()
    // returns null.
    return showAlert(data, style, MQViewHelper::getTopViewController(), std::move(handler));
}

std::shared_ptr<UIAlertController> MQAlertHelper::showActionSheet(const MQAlertModel& data,
                                                                  const std::shared_ptr<UIViewController>& controller,
                                                                  const std::shared_ptr<UIView>& sourceView,
                                                                  UIUserInterfaceIdiom interfaceIdiom,
                                                                  Handler handler) {
    auto alert = makeController(data, UIAlertControllerStyleActionSheet);
    // A source view makes the sheet a popover whatever the idiom. Without one, a pad gets an
    // alert, since an action sheet there needs an anchor, and other idioms keep the plain sheet.
    if (sourceView) {
        alert->setModalPresentationStyle(UIModalPresentationPopover);
        auto popover = alert->popoverPresentationController();
        // Leaves before present(), so nothing is shown and the handler is not called.
        if (!popover) return nullptr;
        popover->setPermittedArrowDirections(UIPopoverArrowDirectionAny);
        popover->setSourceView(sourceView);
        // The rectangle is read in the source view's own coordinates, hence bounds and not frame.
        popover->setSourceRect(sourceView->bounds());
        popover->setBackgroundColor(UIColor::clearColor());
    } else if (interfaceIdiom == UIUserInterfaceIdiomPad) {
        // A controller's style is set when it is created, so a new one is made in place of the
        // sheet.
        alert = makeController(data, UIAlertControllerStyleAlert);
    }
    return present(alert, data, controller, handler);
}

std::shared_ptr<UIAlertController> MQAlertHelper::showActionSheet(const MQAlertModel& data,
                                                                  const std::shared_ptr<UIView>& /*sourceView*/,
                                                                  Handler handler) {
    // Uses the alert style despite the method's name, which is why no anchor or idiom is needed
    // here.
    return present(makeController(data, UIAlertControllerStyleAlert), data, MQViewHelper::getTopViewController(),
                   handler);
}
