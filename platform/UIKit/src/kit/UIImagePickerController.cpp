/*
 * Implements the media picker and the "open in" menu for documents. The picker takes its screen
 * from a builder registered for the camera or the library, builds a plain one otherwise, and hands
 * a pick or a cancel to its delegate. The builders and the camera flag are process-wide, so every
 * picker shares them. The document controller maps the file's type to a desktop application and
 * presents a sheet offering it, with visible_ guarding against a second menu and a second
 * dismissal report.
 */
#include <UIKit/UIImagePickerController.h>
#include <UIKit/UIApplication.h>
#include <UIKit/UITopMostController.h>
#include <UIKit/UIButton.h>
#include <UIKit/UIColor.h>
#include <UIKit/UIDevice.h>
#include <UIKit/UILabel.h>

#include "DesktopURLHandlers.h"
#include "KitEngine.h"

#include <UIKit/UIAlertController.h>

#include <Foundation/NSException.h>

namespace kit {
bool openWithDesktop(const std::string& target);
}

namespace {
// Stays false until setCameraAvailable(true) is called, so a camera source is refused by default.
bool gCamera = false;
// A function-local static is built on first use, so a setter may run even during another file's
// static initialization.
UIImagePickerController::CameraScreenBuilder& cameraScreenBuilder() {
    static UIImagePickerController::CameraScreenBuilder builder;
    return builder;
}
UIImagePickerController::LibraryScreenBuilder& libraryScreenBuilder() {
    static UIImagePickerController::LibraryScreenBuilder builder;
    return builder;
}
}  // namespace

// Affects views loaded afterwards; an empty function brings back the built-in screen.
void UIImagePickerController::setLibraryScreenBuilder(LibraryScreenBuilder builder) {
    libraryScreenBuilder() = std::move(builder);
}

void UIImagePickerController::setCameraScreenBuilder(CameraScreenBuilder builder) {
    cameraScreenBuilder() = std::move(builder);
}

void UIImagePickerControllerDelegate::imagePickerControllerDidCancel(UIImagePickerController* picker) {
    // The platform's default: the picker goes away.
    picker->dismissViewControllerAnimated(true);
}

UIImagePickerController::UIImagePickerController() { setModalPresentationStyle(UIModalPresentationFullScreen); }

bool UIImagePickerController::isSourceTypeAvailable(UIImagePickerControllerSourceType type) {
    return type != UIImagePickerControllerSourceTypeCamera || gCamera;
}

void UIImagePickerController::setCameraAvailable(bool available) { gCamera = available; }

std::vector<std::string> UIImagePickerController::availableMediaTypesForSourceType(
    UIImagePickerControllerSourceType type) {
    if (!isSourceTypeAvailable(type)) return {};
    return {kUTTypeImage, kUTTypeMovie};
}

// Raises before source_ is written, so a refused source leaves the earlier one in place. loadView
// reads source_, so a change made after the view has loaded does not rebuild the screen.
void UIImagePickerController::setSourceType(UIImagePickerControllerSourceType s) {
    if (!isSourceTypeAvailable(s))
        NSRaise(NSInvalidArgumentException, "Source type " + std::to_string(int(s)) + " not available");
    source_ = s;
}

void UIImagePickerController::finishPicking(const UIImagePickerInfo& info) {
    // Holds the picker for the whole call, since the delegate may dismiss it and drop the last
    // other reference.
    auto self = sharedController();
    // With a delegate set, dismissing is left to the delegate; the picker closes itself just when
    // there is none.
    if (auto d = delegate())
        d->didFinishPickingMediaWithInfo(this, info);
    else
        dismissViewControllerAnimated(true);
}

void UIImagePickerController::cancel() {
    auto self = sharedController();
    if (auto d = delegate())
        d->imagePickerControllerDidCancel(this);
    else
        dismissViewControllerAnimated(true);
}

void UIImagePickerController::loadView() {
    if (source_ == UIImagePickerControllerSourceTypeCamera && cameraScreenBuilder()) {
        // A builder may decline by returning null, and the plain screen below is then built.
        if (auto screen = cameraScreenBuilder()(this)) {
            setView(screen);
            return;
        }
    }
    if (source_ != UIImagePickerControllerSourceTypeCamera && libraryScreenBuilder()) {
        if (auto screen = libraryScreenBuilder()(this)) {
            setView(screen);
            return;
        }
    }
    auto root = std::make_shared<UIView>(UIScreen::mainScreen()->bounds());
    root->setBackgroundColor(UIColor::whiteColor());
    setView(root);
    auto title = std::make_shared<UILabel>(CGRectMake(0, 50, root->bounds().size.width, 44));
    title->setText(source_ == UIImagePickerControllerSourceTypeCamera ? "Camera" : "Photos");
    title->setTextAlignment(NSTextAlignmentCenter);
    title->setFont(UIFont::systemFontOfSize(17, UIFontWeightSemibold));
    root->addSubview(title);
    auto cancelButton = UIButton::buttonWithType(UIButtonTypeSystem);
    cancelButton->setTitle("Cancel", UIControlStateNormal);
    cancelButton->setFrame(CGRectMake(8, 50, 80, 44));
    // The button sits in the picker's own view, so a strong reference in its action would form a
    // cycle and keep the picker alive.
    std::weak_ptr<UIViewController> weak = sharedController();
    cancelButton->addTarget(
        this,
        [weak](UIControl*) {
            if (auto self = std::static_pointer_cast<UIImagePickerController>(weak.lock())) self->cancel();
        },
        UIControlEventTouchUpInside);
    root->addSubview(cancelButton);
}

std::shared_ptr<UIDocumentInteractionController> UIDocumentInteractionController::interactionControllerWithURL(
    const NSURL& url) {
    auto c = std::make_shared<UIDocumentInteractionController>();
    c->url_ = url;
    return c;
}

// Returns false when the view has no window, a menu is already up, no MIME type or handler is
// found for the extension, or there is no controller to present from. The members are written
// after these checks, so a refused call leaves them as they were.
bool UIDocumentInteractionController::presentOpenInMenuFromRect(CGRect rect, UIView* view, bool animated) {
    if (!view || !view->window() || visible_) return false;
    // The desktop's application for the file's type.
    std::string extension = url_.pathExtension();
    auto type = UTType::typeWithFilenameExtension(extension);
    std::string mime = type ? type->preferredMIMEType() : std::string();
    std::string handler = mime.empty() ? std::string() : kit::desktopHandlerForType(mime);
    if (handler.empty()) return false;
    auto top = UITopMostController(view->window());
    if (!top) return false;
    applicationName_ = kit::desktopApplicationName(handler);
    std::string file = url_.lastPathComponent();
    auto menu = UIAlertController::alertControllerWithTitle("Open \u201C" + file + "\u201D", "",
                                                            UIAlertControllerStyleActionSheet);
    // weak_from_this needs the controller to be owned by a shared_ptr, as
    // interactionControllerWithURL makes it. The actions hold it weakly, so they do nothing once
    // it is gone.
    std::weak_ptr<UIDocumentInteractionController> weak = weak_from_this();
    menu->addAction(UIAlertAction::actionWithTitle("Open in " + applicationName_, UIAlertActionStyleDefault,
                                                   [weak, handler](UIAlertAction*) {
                                                       if (auto self = weak.lock()) self->chooseApplication(handler);
                                                   }));
    menu->addAction(UIAlertAction::actionWithTitle("Cancel", UIAlertActionStyleCancel, [weak](UIAlertAction*) {
        if (auto self = weak.lock()) self->dismissMenuAnimated(true);
    }));
    // The rect matters just here: a popover needs an anchor, while the other idioms present the
    // sheet without one.
    if (UIDevice::currentDevice()->userInterfaceIdiom() == UIUserInterfaceIdiomPad) {
        menu->setModalPresentationStyle(UIModalPresentationPopover);
        if (auto popover = std::dynamic_pointer_cast<UIPopoverPresentationController>(menu->presentationController())) {
            popover->setSourceView(view->sharedView());
            popover->setSourceRect(rect);
        }
    }
    visible_ = true;
    menu_ = menu;
    top->presentViewController(menu, animated);
    return true;
}

void UIDocumentInteractionController::chooseApplication(const std::string& application) {
    if (!visible_) return;
    // Keeps the controller alive through the delegate calls, which may release it.
    auto self = shared_from_this();
    auto d = delegate();
    if (d) d->willBeginSendingToApplication(this, application);
    auto* app = UIApplication::sharedApplication();
    // A file URL is passed as a plain path, other URLs as their full string. The delegate gets
    // both of its calls even when nothing is opened here.
    if (app->opensURLsExternally()) kit::openWithDesktop(url_.isFileURL() ? url_.path() : url_.absoluteString());
    if (d) d->didEndSendingToApplication(this, application);
    dismissMenuAnimated(false);
}

void UIDocumentInteractionController::dismissMenuAnimated(bool animated) {
    if (!visible_) return;
    // Cleared before the calls below, so a dismissal made from inside them returns early and the
    // delegate is told once.
    visible_ = false;
    applicationName_.clear();
    // A menu without a presenting controller has already left the screen and must not be dismissed
    // again.
    if (auto menu = menu_.lock(); menu && menu->presentingViewController())
        menu->dismissViewControllerAnimated(animated);
    if (auto d = delegate()) d->didDismissOpenInMenu(this);
}
