#include "MarlquinImageExporter.h"

#include "MQIconActionSheetCropViewController.h"
#include "MQIconActionSheetImageSettingsViewController.h"
#include "MQSheetSupport.h"
#include "MarlquinImageUtilities.h"
#include "MarlquinUtilities.h"

#include <AssetsLibrary/ALAssetsLibrary.h>
#include <CoreImage/CIFilter.h>
#include <CoreImage/CIImage.h>
#include <Dispatch/Dispatch.h>
#include <Dispatch/NSThread.h>
#include <Foundation/NSFileManager.h>
#include <Foundation/NSLog.h>
#include <Foundation/NSUserDefaults.h>
#include <Foundation/UTType.h>
#include <ImageIO/CGImageProperties.h>
#include <Photos/PHPhotoLibrary.h>
#include <Social/SLComposeViewController.h>
#include <UIKit/UIAlertController.h>
#include <UIKit/UIApplication.h>
#include <UIKit/UITopMostController.h>
#include <UIKit/UIImage.h>
#include <UIKit/UIPasteboard.h>
#include <UIKit/UIPrintInteractionController.h>
#include <UIKit/UIWindow.h>

#include <cmath>
#include <ctime>

using mqsheets::isPad;
using mqsheets::text;

const std::string kPreferencesMarlquinImageExporterImageFormatKey = "kPreferencesMarlquinImageExporterImageFormatKey";
const std::string kPreferencesMarlquinImageExporterImageSizeKey = "kPreferencesMarlquinImageExporterImageSizeKey";

namespace {

const long kExportSides[] = {1024, 2048, 3072, 3584, 3584};

void setWindowTouches(bool enabled) {
    if (UIWindow* w = mqsheets::applicationWindow()) w->setUserInteractionEnabled(enabled);
}

std::string stringOr(const Plist& dict, const std::string& key) {
    const Plist* v = dict.objectForKey(key);
    return v && v->isString() ? v->stringValue() : std::string();
}

}  // namespace

std::shared_ptr<MarlquinImageExporter> MarlquinImageExporter::initWithViewController(UIViewController* controller) {
    return std::shared_ptr<MarlquinImageExporter>(new MarlquinImageExporter(controller));
}

MarlquinImageExporter::MarlquinImageExporter(UIViewController* controller) : viewController_(controller) {
    auto& defaults = NSUserDefaults::standardUserDefaults();
    Plist registration = Plist::dictionary();
    if (defaults.objectForKey(kPreferencesMarlquinImageExporterImageFormatKey).isNull())
        registration.setObject(Plist(0L), kPreferencesMarlquinImageExporterImageFormatKey);
    if (defaults.objectForKey(kPreferencesMarlquinImageExporterImageSizeKey).isNull())
        registration.setObject(Plist(1L), kPreferencesMarlquinImageExporterImageSizeKey);
    if (registration.count() > 0) defaults.registerDefaults(registration);
}

MarlquinImageExporter::~MarlquinImageExporter() {
    if (exporting_) setWindowTouches(true);
}

// ---- the sheet ----

void MarlquinImageExporter::addIcon(MQIconActionSheetSectionButtonRow* row, const std::string& label,
                                    const std::string& icon) {
    auto image = mqsheets::frameworkImage(icon);
    if (image)
        row->makeNewButtonWithLabel(text(label), image);
    else
        row->makeNewButtonWithLabel(text(label), row->buttonWidth(), CGSizeMake(60, 60));
}

void MarlquinImageExporter::exportImageWithDelegate(const std::shared_ptr<MarlquinImageExporterDelegate>& delegate,
                                                    const std::shared_ptr<UIBarButtonItem>& item) {
    if (sheet_ && sheet_->isPopoverShowing()) {
        sheet_->dismiss();
        return;
    }
    if (interactionController_ && interactionController_->isMenuVisible()) {
        interactionController_->dismissMenuAnimated(true);
        if (exporting_) finishExport(false);
        return;
    }
    delegate_ = delegate;
    originatingButton_ = item;
    sheet_ = MQIconActionSheetViewController::make();
    sheet_->setDelegate(std::static_pointer_cast<MQIconActionSheetViewControllerDelegate>(shared_from_this()));
    if (delegate)
        if (auto tint = delegate->currentTintColor()) sheet_->view()->setTintColor(tint);
    sheet_->view();
    if (delegate) delegate->setCustomButtonsForSheet(this, sheet_.get());

    auto first = MQIconActionSheetSectionButtonRow::initAndAppendToActionSheet(sheet_.get());
    addIcon(first.get(), "Instagram", "ShareInstagram_iOS9.png");
    addIcon(first.get(), "Threads", "ShareThreads_iOS9.png");
    addIcon(first.get(), "Mastodon", "ShareMastodon_iOS9.png");
    addIcon(first.get(), "Facebook", "ShareFacebook_iOS9.png");
    addIcon(first.get(), "More…", "ShareOther_iOS9.png");
    if (delegate) delegate->setCustomButtonsForSheet(this, sheet_.get(), first.get(), " ");

    MQActionSheetSectionDivider::initAndAppendToActionSheet(sheet_.get());

    auto second = MQIconActionSheetSectionButtonRow::initAndAppendToActionSheet(sheet_.get());
    addIcon(second.get(), "Save To Photos", "ImportFilmRoll_iOS9.png");
    addIcon(second.get(), "Copy", "ShareCopyToClipboard_iOS9.png");
    if (delegate && delegate->imageExporterShouldShowPDFExport(this))
        addIcon(second.get(), "PDF", "ShareFile_iOS9.png");
    if (delegate && delegate->imageExporterShouldShowMovieExport(this))
        addIcon(second.get(), "Movie", "ShareFile_iOS9.png");
    if (MFMailComposeViewController::canSendMail()) addIcon(second.get(), "Mail", "ShareMail_iOS9.png");
    if (MFMessageComposeViewController::canSendText() || MFMessageComposeViewController::canSendAttachments())
        addIcon(second.get(), "Message", "ShareMessages_iOS9.png");
    if (UIPrintInteractionController::isPrintingAvailable()) addIcon(second.get(), "Print", "ShareAirPrint_iOS9.png");
    if (delegate) delegate->setCustomButtonsForSheet(this, sheet_.get(), second.get(), "Image");
    if (delegate && delegate->imageExporterShouldShowImageExportSettings(this))
        addIcon(second.get(), "Settings", "ShareSettings_iOS9.png");

    sheet_->showFromBarButtonItem(item, viewController_);
}

void MarlquinImageExporter::abortImageExport() {
    if (composer_) {
        composer_->dismissViewControllerAnimated(true);
        composer_.reset();
    }
    if (sheet_) sheet_->dismiss();
    if (interactionController_) interactionController_->dismissMenuAnimated(true);
    if (exporting_) finishExport(false);
}

bool MarlquinImageExporter::shouldDismissActionSheetWithIconSelected(MQIconActionSheetSectionButton* button,
                                                                     MQIconActionSheetViewController*) {
    return button->desc != text("Settings");
}

bool MarlquinImageExporter::dismissActionSheetWithIconSelected(MQIconActionSheetSectionButton* button,
                                                               MQIconActionSheetViewController* sheet) {
    const std::string& d = button->desc;
    struct Rule {
        const char* label;
        MarlquinImageExporterMethod method;
    };
    static const Rule rules[] = {
        {"Save To Photos", MarlquinImageExporterMethodPhotoLibrary},
        {"Copy", MarlquinImageExporterMethodClipboard},
        {"More…", MarlquinImageExporterMethodOpenInApp},
        {"Instagram", MarlquinImageExporterMethodOpenInApp},
        {"Twitter", MarlquinImageExporterMethodOpenInApp},
        {"Threads", MarlquinImageExporterMethodOpenInApp},
        {"Mastodon", MarlquinImageExporterMethodOpenInApp},
        {"Facebook", MarlquinImageExporterMethodOpenInApp},
        {"Message", MarlquinImageExporterMethodMessage},
        {"Mail", MarlquinImageExporterMethodMail},
        {"PDF", MarlquinImageExporterMethodPDF},
        {"Movie", MarlquinImageExporterMethodMovie},
        {"Print", MarlquinImageExporterMethodPrint},
    };
    for (auto& r : rules)
        if (d == text(r.label)) {
            beginExport(r.method);
            return true;
        }
    auto delegate = delegate_.lock();
    if (d == text("Settings")) {
        imageSettingsViewController_ = std::make_shared<MQIconActionSheetImageSettingsViewController>();
        imageSettingsViewController_->parent = weak_from_this();
        if (delegate) {
            if (auto tint = delegate->currentTintColor()) imageSettingsViewController_->view()->setTintColor(tint);
            imageSettingsViewController_->sourceSize = delegate->getSourceImageSizeForImageExporter(this);
        }
        sheet->doneButtonTitle = text(isPad() ? "Save" : "Done");
        sheet->doneButtonIsHidden = !isPad();
        sheet->pushViewController(imageSettingsViewController_, text("Image Settings"));
        return true;
    }
    if (!delegate) return false;
    if (auto custom = delegate->customViewControllerForIcon(this, button)) {
        if (delegate->respondsToDoneButtonTitleForIcon()) {
            auto title = delegate->doneButtonTitleForIcon(this, button);
            if (title)
                sheet->doneButtonTitle = *title;
            else
                sheet->doneButtonIsHidden = true;
        }
        sheet->pushViewController(custom, custom->title());
        return true;
    }
    if (!delegate->respondsToIconSelected()) {
        NSLog("%s(%d): Unknown icon!", "MarlquinImageExporter.cpp", __LINE__);
        return false;
    }
    auto method = delegate->iconSelected(this, button);
    if (method != 0) beginExport(method);
    return true;
}

bool MarlquinImageExporter::doneTappedFromSheet(MQIconActionSheetViewController* sheet, UIViewController* controller) {
    if (dynamic_cast<MQIconActionSheetCropViewController*>(controller)) {
        beginExport(MarlquinImageExporterMethodInstagramCrop);
        return true;
    }
    if (controller && controller == imageSettingsViewController_.get()) {
        saveExportSettings(imageSettingsViewController_.get());
        sheet->tapBack();
        return false;
    }
    auto delegate = delegate_.lock();
    return !delegate || delegate->shouldDismissFromDoneButtonForViewController(this, controller);
}

void MarlquinImageExporter::backTappedFromSheet(MQIconActionSheetViewController*, UIViewController* controller) {
    if (controller && controller == imageSettingsViewController_.get())
        saveExportSettings(imageSettingsViewController_.get());
    if (auto delegate = delegate_.lock()) delegate->backPressedOnSubViewController(this, controller);
}

void MarlquinImageExporter::actionSheetDidDismiss(MQActionSheetViewController*) {
    if (auto delegate = delegate_.lock()) delegate->imageExporterDidDismiss(this);
}

// ---- settings and sizes ----

long MarlquinImageExporter::exportSideForCurrentPlatformForSize(unsigned long index) {
    if (auto delegate = delegate_.lock()) {
        long side = delegate->overrideMaxExportSideForDefaultSize(this, index);
        if (side > 0) return side;
    }
    return index <= 4 ? kExportSides[index] : 0;
}

CGSize MarlquinImageExporter::requiredSizeForBestExportOfSourceSize(CGSize size) {
    long index = NSUserDefaults::standardUserDefaults().integerForKey(kPreferencesMarlquinImageExporterImageSizeKey);
    return requiredSizeForBestExportOfSourceSize(size, index < 0 ? 99 : (unsigned long)index);
}

CGSize MarlquinImageExporter::requiredSizeForBestExportOfSourceSize(CGSize size, unsigned long index) {
    double w = size.width, h = size.height, M = std::max(w, h);
    double D;
    if (index == 4)
        D = double(long(std::max(M, double(exportSideForCurrentPlatformForSize(2)))));
    else if (index == 3 && M < double(exportSideForCurrentPlatformForSize(3)))
        return size;
    else
        D = double(exportSideForCurrentPlatformForSize(index));
    if (w <= 0 || h <= 0) return CGSizeZero;
    double s = std::min(D / w, D / h);
    double w2 = double(long(std::ceil(w * s))), h2 = double(long(std::ceil(h * s)));
    return CGSizeMake(std::min(w2, D), std::min(h2, D));
}

void MarlquinImageExporter::saveExportSettings(MQIconActionSheetImageSettingsViewController* settings) {
    if (!settings) return;
    auto& defaults = NSUserDefaults::standardUserDefaults();
    defaults.setInteger(settings->selectedFormatIndex(), kPreferencesMarlquinImageExporterImageFormatKey);
    defaults.setInteger(settings->selectedSizeIndex(), kPreferencesMarlquinImageExporterImageSizeKey);
}

MarlquinImageExporterFormat MarlquinImageExporter::userSaveFormat() {
    auto delegate = delegate_.lock();
    if (!delegate || !delegate->imageExporterShouldShowImageExportSettings(this))
        return MarlquinImageExporterFormatJPEG;
    return MarlquinImageExporterFormat(
        NSUserDefaults::standardUserDefaults().integerForKey(kPreferencesMarlquinImageExporterImageFormatKey));
}

// ---- an export ----

void MarlquinImageExporter::beginExport(MarlquinImageExporterMethod method) {
    method_ = method;
    exporting_ = true;
    sentToApp_ = false;
    uint64_t generation = ++exportGeneration_;
    auto delegate = delegate_.lock();
    if (delegate) delegate->imageExporterWillBeginExporting(this, method);
    setWindowTouches(false);
    // A client that never answers must not leave the window without touches.
    std::weak_ptr<MarlquinImageExporter> weak = weak_from_this();
    dispatch_after(dispatch_time(DISPATCH_TIME_NOW, int64_t(exportTimeout() * 1e9)), dispatch_get_main_queue(),
                   [weak, generation] {
                       auto self = weak.lock();
                       if (!self || !self->exporting_ || self->exportGeneration_ != generation) return;
                       if (self->exportedImage_ || self->exportedData_ || self->exportedFile_)
                           return;  // answered; the method is running
                       NSLog("%s(%d): No image came for the export; it ends unfinished.", "MarlquinImageExporter.cpp",
                             __LINE__);
                       self->finishExport(false);
                   });
    if (delegate) delegate->getExportImageForImageExporter(this, method);
}

void MarlquinImageExporter::finishExport(bool succeeded) {
    if (!exporting_) return;
    exporting_ = false;
    if (succeeded) ++successfulExportCount_;
    auto keep = shared_from_this();
    if (auto delegate = delegate_.lock()) delegate->imageExporterDidFinishExporting(this, method_);
    exportedImage_.reset();
    exportedData_.reset();
    exportedFile_.reset();
    if (interactionController_) {
        interactionController_->setDelegate({});
        interactionController_.reset();
    }
    setWindowTouches(true);
    LogInfo("%s(%d): Finished exporting.", "MarlquinImageExporter.cpp", __LINE__);
}

void MarlquinImageExporter::exportImageIsReady(const std::shared_ptr<UIImage>& image) {
    if (!NSThread::isMainThread()) {
        std::weak_ptr<MarlquinImageExporter> weak = weak_from_this();
        dispatch_async(dispatch_get_main_queue(), [weak, image] {
            if (auto self = weak.lock()) self->exportImageIsReady(image);
        });
        return;
    }
    if (!exporting_) return;
    if (!image) {
        finishExport(false);
        return;
    }
    exportedImage_ = image;
    switch (method_) {
    case MarlquinImageExporterMethodPhotoLibrary: exportPhotoToLibrary(); break;
    case MarlquinImageExporterMethodClipboard:
        UIPasteboard::generalPasteboard()->setImage(image);
        finishExport(true);
        break;
    case MarlquinImageExporterMethodNone: finishExport(false); break;
    case MarlquinImageExporterMethodOpenInApp:
    case MarlquinImageExporterMethodPDF:
    case MarlquinImageExporterMethodTumblr: exportImageToApp(method_); break;
    case MarlquinImageExporterMethodInstagramCrop:
        exportedImage_ = padImageForSquareCrop(image);
        exportImageToApp(method_);
        break;
    case MarlquinImageExporterMethodMail: emailImage(image); break;
    case MarlquinImageExporterMethodTweet: tweetImage(image); break;
    case MarlquinImageExporterMethodPrint: airPrintImage(image); break;
    case MarlquinImageExporterMethodMessage: messageImage(image); break;
    default: break;  // a movie waits for its file
    }
}

void MarlquinImageExporter::exportDataIsReady(const NSData& data, const std::string&) {
    std::weak_ptr<MarlquinImageExporter> weak = weak_from_this();
    dispatch_async(dispatch_get_main_queue(), [weak, data] {
        auto self = weak.lock();
        if (!self || !self->exporting_) return;
        if (self->method_ == MarlquinImageExporterMethodMail) {
            self->exportedData_ = data;
            self->emailPDF(data);
        } else if (self->method_ == MarlquinImageExporterMethodPDF) {
            self->exportedData_ = data;
            self->exportImageToApp(self->method_);
        }
    });
}

void MarlquinImageExporter::exportFileIsReady(const NSURL& url) {
    std::weak_ptr<MarlquinImageExporter> weak = weak_from_this();
    dispatch_async(dispatch_get_main_queue(), [weak, url] {
        auto self = weak.lock();
        if (!self || !self->exporting_ || self->method_ != MarlquinImageExporterMethodMovie) return;
        self->exportedFile_ = url;
        self->exportImageToApp(self->method_);
    });
}

NSData MarlquinImageExporter::imageDataForFormat(const std::shared_ptr<UIImage>& image) const {
    auto* self = const_cast<MarlquinImageExporter*>(this);
    return self->userSaveFormat() == MarlquinImageExporterFormatPNG ? UIImagePNGRepresentation(image)
                                                                    : UIImageJPEGRepresentation(image, 1.0);
}

// ---- metadata ----

Plist MarlquinImageExporter::exportMetadata(MarlquinImageExporterMethod method, Plist metadata) {
    if (auto delegate = delegate_.lock()) delegate->setExportMetadata(metadata, this, method);
    return metadata;
}

std::optional<Plist> MarlquinImageExporter::metadataForFilmRollExport() {
    auto delegate = delegate_.lock();
    if (!delegate || !delegate->respondsToSetExportMetadata()) return std::nullopt;
    Plist m = exportMetadata(
        MarlquinImageExporterMethodPhotoLibrary,
        Plist::dictionary(
            {{"creator", ""}, {"version", ""}, {"subject", ""}, {"keywords", Plist::array()}, {"content", ""}}));
    std::string creator = stringOr(m, "creator"), version = stringOr(m, "version"), subject = stringOr(m, "subject"),
                content = stringOr(m, "content");
    Plist keywords = m["keywords"].isArray() ? m["keywords"] : Plist::array();
    std::string software = creator + " " + version;
    return Plist::dictionary({
        {kCGImagePropertyTIFFDictionary, Plist::dictionary({{kCGImagePropertyTIFFMake, creator},
                                                            {kCGImagePropertyTIFFModel, version},
                                                            {kCGImagePropertyTIFFDocumentName, subject},
                                                            {kCGImagePropertyTIFFSoftware, software},
                                                            {kCGImagePropertyTIFFImageDescription, content}})},
        {kCGImagePropertyIPTCDictionary, Plist::dictionary({{kCGImagePropertyIPTCObjectName, subject},
                                                            {kCGImagePropertyIPTCProgramVersion, software},
                                                            {kCGImagePropertyIPTCKeywords, keywords}})},
        {kCGImagePropertyExifDictionary,
         Plist::dictionary({{kCGImagePropertyExifUserComment, software + "\n" + content}})},
        {kCGImagePropertyPNGDictionary, Plist::dictionary({{kCGImagePropertyPNGTitle, subject},
                                                           {kCGImagePropertyPNGSoftware, software},
                                                           {kCGImagePropertyPNGDescription, content}})},
    });
}

// ---- photo library ----

bool MarlquinImageExporter::hasPhotoLibraryPermission() {
    return PHPhotoLibrary::authorizationStatusForAccessLevel(PHAccessLevel::readWrite) ==
           PHAuthorizationStatus::authorized;
}

bool MarlquinImageExporter::isPhotoLibraryPermissionAuthRequestedOnce() {
    return PHPhotoLibrary::authorizationStatusForAccessLevel(PHAccessLevel::readWrite) !=
           PHAuthorizationStatus::notDetermined;
}

void MarlquinImageExporter::requestPhotoLibraryAuthorization(std::function<void(PHAuthorizationStatus)> block) {
    PHPhotoLibrary::requestAuthorizationForAccessLevel(PHAccessLevel::readWrite, [block](PHAuthorizationStatus status) {
        dispatch_async(dispatch_get_main_queue(), [block, status] {
            if (block) block(status);
        });
    });
}

void MarlquinImageExporter::exportPhotoToLibrary() {
    std::weak_ptr<MarlquinImageExporter> weak = weak_from_this();
    auto refuse = [weak] {
        auto self = weak.lock();
        if (!self) return;
        self->finishExport(false);
        if (auto d = self->delegate_.lock()) d->showPhotosPermissionAlert();
    };
    auto save = [weak] {
        auto self = weak.lock();
        if (!self || !self->exportedImage_) return;
        NSData data = self->imageDataForFormat(self->exportedImage_);
        std::optional<Plist> metadata = self->metadataForFilmRollExport();
        // Dated as the program's own photos, movies and GIFs are.
        const std::string name = MarlquinUtilities::generateFileName() +
                                 (self->userSaveFormat() == MarlquinImageExporterFormatPNG ? ".png" : ".jpeg");
        ALAssetsLibrary().writeImageDataToSavedPhotosAlbum(
            data, metadata ? *metadata : Plist(),
            [weak](const NSURL& url, const NSErrorPtr& error) {
                auto self = weak.lock();
                if (!self) return;
                if (error || url.absoluteString().empty()) {
                    self->finishExport(false);
                    return;
                }
                // The album is named by the client's creator; without metadata there is none.
                std::string album;
                if (auto d = self->delegate_.lock(); d && d->respondsToSetExportMetadata())
                    album = stringOr(self->exportMetadata(MarlquinImageExporterMethodPhotoLibrary, Plist::dictionary()),
                                     "creator");
                if (album.empty()) {
                    self->finishExport(true);
                    return;
                }
                ALAssetsLibrary().addAssetURL(url, album, [weak](const NSErrorPtr&) {
                    // The photo is saved whether or not the album step worked.
                    if (auto self = weak.lock()) self->finishExport(true);
                });
            },
            name);
    };
    if (hasPhotoLibraryPermission()) {
        save();
    } else if (isPhotoLibraryPermissionAuthRequestedOnce()) {
        refuse();
    } else {
        requestPhotoLibraryAuthorization([save, refuse](PHAuthorizationStatus answer) {
            if (answer == PHAuthorizationStatus::authorized)
                save();
            else
                refuse();
        });
    }
}

// ---- open in another program ----

std::shared_ptr<UIImage> MarlquinImageExporter::padImageForSquareCrop(const std::shared_ptr<UIImage>& image) {
    if (!image || !image->CGImage()) return image;
    double w = double(CGImageGetWidth(image->CGImage())), h = double(CGImageGetHeight(image->CGImage()));
    if (h <= 0 || w / h >= 0.8) return image;
    double canvasWidth = 0.8 * h;
    CGRect canvas = CGRectMake(0, 0, canvasWidth, h);
    auto white = CIImage::imageWithColor(CIColor::colorWithRed(1, 1, 1, 1))->imageByCroppingToRect(canvas);
    auto placed = CIImage::imageWithCGImage(image->CGImage())
                      ->imageByApplyingTransform(CGAffineTransformMakeTranslation((canvasWidth - w) / 2, 0));
    auto filter = CIFilter::filterWithName("CISourceAtopCompositing");
    if (!filter) return image;
    filter->setValue(placed, kCIInputImageKey);
    filter->setValue(white, kCIInputBackgroundImageKey);
    auto out = filter->outputImage();
    return out ? MarlquinImageUtilities::newUIImageFromCIImage(out->imageByCroppingToRect(canvas)) : image;
}

void MarlquinImageExporter::createFileNameForExport() {
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H-%M-%S", &utc);
    exportedTempFileName_ = std::string("Exported Image") + "_" + stamp;
}

bool MarlquinImageExporter::writeImageToPath(const NSURL& url) {
    NSData contents;
    switch (method_) {
    case MarlquinImageExporterMethodOpenInApp: contents = imageDataForFormat(exportedImage_); break;
    case MarlquinImageExporterMethodInstagramCrop: contents = UIImageJPEGRepresentation(exportedImage_, 1.0); break;
    // The file is named ".png", so it holds PNG.
    case MarlquinImageExporterMethodTumblr: contents = UIImagePNGRepresentation(exportedImage_); break;
    case MarlquinImageExporterMethodPDF: contents = exportedData_.value_or(NSData{}); break;
    default: return false;
    }
    if (contents.empty()) return false;
    return NSFileManager::defaultManager().createFileAtPath(url.path(), contents);
}

void MarlquinImageExporter::exportImageToApp(MarlquinImageExporterMethod m) {
    method_ = m;
    createFileNameForExport();
    bool png = userSaveFormat() == MarlquinImageExporterFormatPNG;
    std::string display, extension, type;
    switch (m) {
    case MarlquinImageExporterMethodOpenInApp:
        display = png ? "PNG" : "JPEG";
        extension = png ? "png" : "jpeg";
        type = "public." + extension;
        break;
    case MarlquinImageExporterMethodInstagramCrop:
        display = "Instagram", extension = "jpg", type = "com.instagram.exclusivegram";
        break;
    case MarlquinImageExporterMethodPDF: display = "PDF", extension = "pdf", type = kUTTypePDF; break;
    case MarlquinImageExporterMethodTumblr: display = "Tumblr", extension = "png", type = "com.tumblr.photo"; break;
    case MarlquinImageExporterMethodMovie: display = "Movie", extension = "mov", type = kUTTypeQuickTimeMovie; break;
    default: break;
    }
    NSURL target;
    if (!exportedFile_) {
        exportedTempFileName_ += "." + extension;
        // Only the file an earlier export of this exporter wrote goes; the rest of the folder stays.
        if (!lastWrittenExportFile_.empty()) NSFileManager::defaultManager().removeItemAtPath(lastWrittenExportFile_);
        target = NSURL::fileURLWithPath(stringByAppendingPathComponent(NSTemporaryDirectory(), exportedTempFileName_));
    } else {
        target = *exportedFile_;
    }
    interactionController_ = UIDocumentInteractionController::interactionControllerWithURL(target);
    interactionController_->setDelegate(
        std::static_pointer_cast<UIDocumentInteractionControllerDelegate>(shared_from_this()));
    bool written = true;
    if (m == MarlquinImageExporterMethodOpenInApp || m == MarlquinImageExporterMethodInstagramCrop ||
        m == MarlquinImageExporterMethodPDF || m == MarlquinImageExporterMethodTumblr) {
        interactionController_->setUTI(type);
        written = writeImageToPath(target);
        if (written) lastWrittenExportFile_ = target.path();
    } else if (m == MarlquinImageExporterMethodMovie) {
        interactionController_->setUTI(type);
    }
    setWindowTouches(true);
    bool shown = false;
    if (written && viewController_) {
        auto view = viewController_->view();
        shown =
            interactionController_->presentOpenInMenuFromRect(isPad() ? CGRectZero : view->bounds(), view.get(), true);
    }
    if (!shown) {
        interactionController_.reset();
        auto alert = UIAlertController::alertControllerWithTitle(
            "No Apps Installed", "No apps on your device can open " + display + " images.",
            UIAlertControllerStyleAlert);
        alert->addAction(UIAlertAction::actionWithTitle("OK", UIAlertActionStyleDefault, nullptr));
        if (auto* top = UITopMostController().get()) top->presentViewController(alert, true);
        finishExport(false);
    }
}

void MarlquinImageExporter::willBeginSendingToApplication(UIDocumentInteractionController*, const std::string&) {
    if (method_ == MarlquinImageExporterMethodTumblr && interactionController_) {
        Plist m = exportMetadata(MarlquinImageExporterMethodTumblr, Plist::dictionary());
        interactionController_->annotation =
            std::make_shared<Plist>(Plist::dictionary({{"TumblrCaption", m["content"]}, {"TumblrTags", m["tag"]}}));
    }
}

void MarlquinImageExporter::didEndSendingToApplication(UIDocumentInteractionController*, const std::string&) {
    sentToApp_ = true;
    finishExport(true);
}

void MarlquinImageExporter::didDismissOpenInMenu(UIDocumentInteractionController*) { finishExport(sentToApp_); }

// ---- composers ----

void MarlquinImageExporter::present(const std::shared_ptr<UIViewController>& controller) {
    composer_ = controller;
    controller->setModalPresentationStyle(UIModalPresentationOverCurrentContext);
    if (viewController_) viewController_->presentViewController(controller, true);
}

void MarlquinImageExporter::emailImage(const std::shared_ptr<UIImage>& image) {
    Plist metadata = exportMetadata(MarlquinImageExporterMethodMail,
                                    Plist::dictionary({{"subject", "Picture from my iPhone"},
                                                       {"content", "I just created this picture, check it out!"},
                                                       {"filename", "image"}}));
    bool png = userSaveFormat() == MarlquinImageExporterFormatPNG;
    emailData(png ? UIImagePNGRepresentation(image) : UIImageJPEGRepresentation(image, 1.0),
              png ? "image/png" : "image/jpeg", png ? "png" : "jpg", metadata);
}

void MarlquinImageExporter::emailPDF(const NSData& data) {
    Plist metadata = exportMetadata(MarlquinImageExporterMethodMail,
                                    Plist::dictionary({{"subject", "Picture from my iPhone"},
                                                       {"content", "I just created this picture, check it out!"},
                                                       {"filename", "image"}}));
    emailData(data, "application/pdf", "pdf", metadata);
}

void MarlquinImageExporter::emailData(const NSData& data, const std::string& mimeType, const std::string& extension,
                                      const Plist& metadata) {
    auto mail = std::make_shared<MFMailComposeViewController>();
    mail->setMailComposeDelegate(std::static_pointer_cast<MFMailComposeViewControllerDelegate>(shared_from_this()));
    mail->setSubject(stringOr(metadata, "subject"));
    mail->addAttachmentData(data, mimeType, stringOr(metadata, "filename") + "." + extension);
    present(mail);
}

void MarlquinImageExporter::mailComposeController(MFMailComposeViewController* controller, MFMailComposeResult result,
                                                  NSErrorPtr) {
    if (controller) controller->dismissViewControllerAnimated(true);
    composer_.reset();
    finishExport(result == MFMailComposeResultSent || result == MFMailComposeResultSaved);
}

void MarlquinImageExporter::messageImage(const std::shared_ptr<UIImage>& image) {
    Plist metadata = exportMetadata(MarlquinImageExporterMethodMessage,
                                    Plist::dictionary({{"subject", "Picture from my iPhone"},
                                                       {"content", "I just created this picture, check it out!"},
                                                       {"filename", "image"}}));
    bool png = userSaveFormat() == MarlquinImageExporterFormatPNG;
    messageData(png ? UIImagePNGRepresentation(image) : UIImageJPEGRepresentation(image, 1.0),
                png ? kUTTypePNG : kUTTypeJPEG, png ? "png" : "jpg", metadata);
}

void MarlquinImageExporter::messageData(const NSData& data, const std::string& typeIdentifier,
                                        const std::string& extension, const Plist& metadata) {
    auto message = std::make_shared<MFMessageComposeViewController>();
    message->setMessageComposeDelegate(
        std::static_pointer_cast<MFMessageComposeViewControllerDelegate>(shared_from_this()));
    message->setSubject(stringOr(metadata, "subject"));
    if (!message->addAttachmentData(data, typeIdentifier, stringOr(metadata, "filename") + "." + extension))
        NSLog("%s(%d): Couldn't add image attachment to message", "MarlquinImageExporter.cpp", __LINE__);
    present(message);
}

void MarlquinImageExporter::messageComposeViewController(MFMessageComposeViewController* controller,
                                                         MessageComposeResult result) {
    if (controller) controller->dismissViewControllerAnimated(true);
    composer_.reset();
    finishExport(result == MessageComposeResultSent);
}

void MarlquinImageExporter::tweetImage(const std::shared_ptr<UIImage>& image) {
    Plist metadata =
        exportMetadata(MarlquinImageExporterMethodTweet, Plist::dictionary({{"content", "Tweeting a picture!"}}));
    auto composer = SLComposeViewController::composeViewControllerForServiceType(SLServiceTypeTwitter);
    if (!composer) {
        finishExport(false);
        return;
    }
    composer->setInitialText(stringOr(metadata, "content"));
    composer->addImage(image);
    std::weak_ptr<MarlquinImageExporter> weak = weak_from_this();
    std::weak_ptr<UIViewController> weakComposer = composer;
    composer->completionHandler = [weak, weakComposer](SLComposeViewControllerResult result) {
        dispatch_async(dispatch_get_main_queue(), [weak, weakComposer, result] {
            if (auto c = weakComposer.lock()) c->dismissViewControllerAnimated(true);
            if (auto self = weak.lock()) {
                self->composer_.reset();
                self->finishExport(result == SLComposeViewControllerResultDone);
            }
        });
    };
    composer_ = composer;
    if (viewController_) viewController_->presentViewController(composer, true);
}

void MarlquinImageExporter::airPrintImage(const std::shared_ptr<UIImage>& image) {
    auto printer = UIPrintInteractionController::sharedPrintController();
    if (!printer) {
        NSLog("%s(%d): Couldn't get shared UIPrintInteractionController!", "MarlquinImageExporter.cpp", __LINE__);
        finishExport(false);
        return;
    }
    printer->setPrintingItem(image);
    std::weak_ptr<MarlquinImageExporter> weak = weak_from_this();
    auto done = [weak](UIPrintInteractionController*, bool completed, NSErrorPtr error) {
        if (error)
            NSLog("%s(%d): FAILED! due to error in domain %s with error code %ld", "MarlquinImageExporter.cpp",
                  __LINE__, error->domain.c_str(), error->code);
        if (auto self = weak.lock()) self->finishExport(completed && !error);
    };
    if (isPad() && originatingButton_)
        printer->presentFromBarButtonItem(originatingButton_, true, done);
    else
        printer->presentAnimated(true, done);
}
