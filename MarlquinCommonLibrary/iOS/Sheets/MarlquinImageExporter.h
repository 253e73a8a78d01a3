/*
 * Declares the exporter and the interface its client implements. An export is a round trip: the
 * client is asked for content through getExportImageForImageExporter, which returns nothing, and
 * answers later through exportImageIsReady, exportDataIsReady or exportFileIsReady. The exporter
 * is also the delegate of the icon sheet, the mail and message composers and the open-in menu, so
 * what happens in those screens is reported to the same object. It refers to its client and its
 * host view controller without owning them, so their owners must keep both alive while an export
 * runs.
 */
#pragma once
// The export and share sheet: an icon action sheet of share targets. When the
// user picks one, the client is asked for the image (or PDF data, or a movie
// file) and the chosen method does the real thing: save to the photo library
// with metadata, copy, hand a file to another program, compose a mail or
// message, post, or print. Each export ends once, with its outcome; the
// window takes no touches while the client prepares the image, for at most
// exportTimeout() seconds.

#include "MQIconActionSheetViewController.h"

#include <Foundation/NSData.h>
#include <Foundation/NSURL.h>
#include <Foundation/Plist.h>
#include <MessageUI/MFMailComposeViewController.h>
#include <MessageUI/MFMessageComposeViewController.h>
#include <Photos/PhotosTypes.h>
#include <UIKit/UIImagePickerController.h>

#include <functional>
#include <memory>
#include <string>

// The client interface below names the exporter before its definition. The UIKit types appear here
// only as pointers, so a source file that uses their members has to include their headers itself.
class MarlquinImageExporter;
class MQIconActionSheetImageSettingsViewController;
class UIColor;
class UIDocumentInteractionController;
class UIImage;

// The values are explicit and leave out 6 and 7, so add a method with a number of its own and
// don't renumber. Zero is a real target, the photo library; "no method" is 8, so a zeroed variable
// does not mean none.
enum MarlquinImageExporterMethod : unsigned long {
    MarlquinImageExporterMethodPhotoLibrary = 0,
    MarlquinImageExporterMethodClipboard = 1,
    MarlquinImageExporterMethodOpenInApp = 2,
    MarlquinImageExporterMethodMail = 3,
    MarlquinImageExporterMethodTweet = 4,
    MarlquinImageExporterMethodInstagramCrop = 5,
    MarlquinImageExporterMethodNone = 8,
    MarlquinImageExporterMethodPDF = 9,
    MarlquinImageExporterMethodTumblr = 10,
    MarlquinImageExporterMethodPrint = 11,
    MarlquinImageExporterMethodMessage = 12,
    MarlquinImageExporterMethodMovie = 13,
};

// JPEG is zero, so a value-initialised format means JPEG.
enum MarlquinImageExporterFormat : unsigned long {
    MarlquinImageExporterFormatJPEG = 0,
    MarlquinImageExporterFormatPNG = 1
};

// The first four values run from the smallest choice to the original. The fifth, 4, follows
// Original in number only, so don't use a numeric comparison to decide which of two choices is
// larger.
enum MarlquinImageExporterSize : unsigned long {
    MarlquinImageExporterSizeSmall = 0,
    MarlquinImageExporterSizeMedium = 1,
    MarlquinImageExporterSizeLarge = 2,
    MarlquinImageExporterSizeOriginal = 3,
    MarlquinImageExporterSizeAtLeastLarge = 4,
};

// These are std::string objects defined in a source file, so they are constructed at start-up. An
// initialiser of a static object in another source file must not read them, as they may not exist
// yet.
extern const std::string kPreferencesMarlquinImageExporterImageFormatKey;
extern const std::string kPreferencesMarlquinImageExporterImageSizeKey;

// A client has to implement only getExportImageForImageExporter; the other methods have default
// bodies, so a new optional method can be added here without breaking existing clients. Several
// optional methods come with a respondsTo query, and a client that overrides the method has to
// override its query too, because the query defaults to false.
class MarlquinImageExporterDelegate {
public:
    virtual ~MarlquinImageExporterDelegate() = default;
    // Required.
    virtual std::shared_ptr<UIImage> getPreviewForImageExporter(MarlquinImageExporter*) { return nullptr; }
    // May return before the content exists. The method argument tells the client what the content
    // is for, so it can answer with an image, with bytes and their file extension, or with a file
    // URL.
    virtual void getExportImageForImageExporter(MarlquinImageExporter* exporter,
                                                MarlquinImageExporterMethod method) = 0;
    // Optional.
    virtual CGSize getSourceImageSizeForImageExporter(MarlquinImageExporter*) { return CGSizeZero; }
    virtual void setCustomButtonsForSheet(MarlquinImageExporter*, MQIconActionSheetViewController*) {}
    // Shares its name with the overload above. A client class that overrides just one of them
    // hides the other for calls made through the client's own type, unless it adds a using
    // declaration.
    virtual void setCustomButtonsForSheet(MarlquinImageExporter*, MQIconActionSheetViewController*,
                                          MQIconActionSheetSectionButtonRow*, const std::string& /*title*/) {}
    virtual bool respondsToIconSelected() const { return false; }
    // The default answer is the photo library, not None, so a client that handles an icon entirely
    // by itself has to override this and return the method it means.
    virtual MarlquinImageExporterMethod iconSelected(MarlquinImageExporter*, MQIconActionSheetSectionButton*) {
        return MarlquinImageExporterMethodPhotoLibrary;
    }
    virtual std::shared_ptr<UIViewController> customViewControllerForIcon(MarlquinImageExporter*,
                                                                          MQIconActionSheetSectionButton*) {
        return nullptr;
    }
    // A separate query is needed because nullopt from doneButtonTitleForIcon already has a
    // meaning, a hidden Done button, and cannot also stand for "the client has no opinion".
    virtual bool respondsToDoneButtonTitleForIcon() const { return false; }
    /// nullopt hides Done.
    virtual std::optional<std::string> doneButtonTitleForIcon(MarlquinImageExporter*, MQIconActionSheetSectionButton*) {
        return std::nullopt;
    }
    virtual bool shouldDismissFromDoneButtonForViewController(MarlquinImageExporter*, UIViewController*) {
        return true;
    }
    virtual void backPressedOnSubViewController(MarlquinImageExporter*, UIViewController*) {}
    virtual void showPhotosPermissionAlert() {}
    virtual bool respondsToSetExportMetadata() const { return false; }
    // The dictionary is passed by reference and edited in place: entries the client leaves alone
    // stay as they were handed in.
    virtual void setExportMetadata(Plist& /*metadata*/, MarlquinImageExporter*, MarlquinImageExporterMethod) {}
    virtual void imageExporterWillBeginExporting(MarlquinImageExporter*, MarlquinImageExporterMethod) {}
    virtual void imageExporterDidFinishExporting(MarlquinImageExporter*, MarlquinImageExporterMethod) {}
    virtual long overrideMaxExportSideForDefaultSize(MarlquinImageExporter*, unsigned long /*sizeIndex*/) { return 0; }
    virtual std::shared_ptr<UIColor> currentTintColor() { return nullptr; }
    virtual void imageExporterDidDismiss(MarlquinImageExporter*) {}
    virtual bool imageExporterShouldShowImageExportSettings(MarlquinImageExporter*) { return false; }
    virtual bool imageExporterShouldShowPDFExport(MarlquinImageExporter*) { return false; }
    virtual bool imageExporterShouldShowMovieExport(MarlquinImageExporter*) { return false; }
};

// Derives from enable_shared_from_this because it is handed out as a shared delegate. An instance
// therefore has to be owned by a shared_ptr before it can register itself, which is why the
// constructor is private and instances come from initWithViewController.
class MarlquinImageExporter : public MQIconActionSheetViewControllerDelegate,
                              public MFMailComposeViewControllerDelegate,
                              public MFMessageComposeViewControllerDelegate,
                              public UIDocumentInteractionControllerDelegate,
                              public std::enable_shared_from_this<MarlquinImageExporter> {
public:
    static std::shared_ptr<MarlquinImageExporter> initWithViewController(UIViewController* controller);
    ~MarlquinImageExporter() override;

    void exportImageWithDelegate(const std::shared_ptr<MarlquinImageExporterDelegate>& delegate,
                                 const std::shared_ptr<UIBarButtonItem>& item);
    void abortImageExport();
    // The client's answers; any thread.
    void exportImageIsReady(const std::shared_ptr<UIImage>& image);
    // The bytes carry no file name, so the extension travels with them.
    void exportDataIsReady(const NSData& data, const std::string& extension);
    void exportFileIsReady(const NSURL& url);

    CGSize requiredSizeForBestExportOfSourceSize(CGSize size);
    CGSize requiredSizeForBestExportOfSourceSize(CGSize size, unsigned long index);
    long exportSideForCurrentPlatformForSize(unsigned long index);
    void saveExportSettings(MQIconActionSheetImageSettingsViewController* settings);
    MarlquinImageExporterFormat userSaveFormat();
    /// Exports that reached their target (saved, copied, handed to a program, sent, printed).
    unsigned long successfulExportCount() const { return successfulExportCount_; }
    /// How long the window waits for the client's answer before the export ends unfinished.
    static double exportTimeout() { return 30.0; }

    // Steps, public for callers that drive one method.
    void exportPhotoToLibrary();
    /// Read-write access to the photo library is authorised.
    static bool hasPhotoLibraryPermission();
    /// The user has been asked for read-write access (its status is no longer not determined).
    static bool isPhotoLibraryPermissionAuthRequestedOnce();
    /// Asks for read-write access; the block hears the status on the main queue.
    static void requestPhotoLibraryAuthorization(std::function<void(PHAuthorizationStatus)> block);
    void exportImageToApp(MarlquinImageExporterMethod method);
    bool writeImageToPath(const NSURL& url);
    void createFileNameForExport();
    // nullopt and an empty dictionary are different answers: no metadata at all, or metadata
    // without entries.
    std::optional<Plist> metadataForFilmRollExport();
    void emailImage(const std::shared_ptr<UIImage>& image);
    void emailPDF(const NSData& data);
    // Takes a MIME type where messageData takes a uniform type identifier, because the Mail
    // composer describes an attachment by the first and the Messages composer by the second. Don't
    // pass the same string to both.
    void emailData(const NSData& data, const std::string& mimeType, const std::string& extension,
                   const Plist& metadata);
    void messageImage(const std::shared_ptr<UIImage>& image);
    void messageData(const NSData& data, const std::string& typeIdentifier, const std::string& extension,
                     const Plist& metadata);
    void tweetImage(const std::shared_ptr<UIImage>& image);
    void airPrintImage(const std::shared_ptr<UIImage>& image);
    /// The image padded to a 4:5 white canvas when narrower (the square-crop target).
    static std::shared_ptr<UIImage> padImageForSquareCrop(const std::shared_ptr<UIImage>& image);

    // As the sheet's delegate.
    bool respondsToShouldDismissActionSheetWithIconSelected() const override { return true; }
    bool shouldDismissActionSheetWithIconSelected(MQIconActionSheetSectionButton* button,
                                                  MQIconActionSheetViewController*) override;
    bool dismissActionSheetWithIconSelected(MQIconActionSheetSectionButton* button,
                                            MQIconActionSheetViewController* sheet) override;
    bool respondsToDoneTapped() const override { return true; }
    bool doneTappedFromSheet(MQIconActionSheetViewController* sheet, UIViewController* controller) override;
    void backTappedFromSheet(MQIconActionSheetViewController* sheet, UIViewController* controller) override;
    bool respondsToActionSheetDidDismiss() const override { return true; }
    void actionSheetDidDismiss(MQActionSheetViewController*) override;
    // As the composers' and the open-in menu's delegate.
    void mailComposeController(MFMailComposeViewController* controller, MFMailComposeResult result,
                               NSErrorPtr error) override;
    void messageComposeViewController(MFMessageComposeViewController* controller, MessageComposeResult result) override;
    void willBeginSendingToApplication(UIDocumentInteractionController*, const std::string& application) override;
    void didEndSendingToApplication(UIDocumentInteractionController*, const std::string& application) override;
    void didDismissOpenInMenu(UIDocumentInteractionController*) override;

    // State, for hosts and tests.
    const std::shared_ptr<MQIconActionSheetViewController>& sheet() const { return sheet_; }
    MarlquinImageExporterMethod exportMethodInProgress() const { return method_; }
    bool isExporting() const { return exporting_; }
    const std::string& exportedTempFileName() const { return exportedTempFileName_; }
    // Returns a reference to the member, not a copy, so the caller sees later changes to it. Copy
    // the pointer to keep the controller alive across a step that may replace or clear it.
    const std::shared_ptr<UIDocumentInteractionController>& interactionController() const {
        return interactionController_;
    }
    // Returned by value, unlike the accessors above, so the caller holds a share of the composer
    // for as long as it keeps the result.
    std::shared_ptr<UIViewController> presentedComposer() const { return composer_; }

private:
    explicit MarlquinImageExporter(UIViewController* controller);
    void beginExport(MarlquinImageExporterMethod method);
    void finishExport(bool succeeded);
    void addIcon(MQIconActionSheetSectionButtonRow* row, const std::string& label, const std::string& icon);
    NSData imageDataForFormat(const std::shared_ptr<UIImage>& image) const;
    Plist exportMetadata(MarlquinImageExporterMethod method, Plist prefilled);
    void present(const std::shared_ptr<UIViewController>& controller);

    // A raw pointer does not become null when the host goes away, so the host has to outlive its
    // use here.
    UIViewController* viewController_ = nullptr;
    // Weak, so that a client which owns its exporter does not form a reference cycle with it. Lock
    // it for each use and expect null.
    std::weak_ptr<MarlquinImageExporterDelegate> delegate_;
    std::shared_ptr<UIBarButtonItem> originatingButton_;
    std::shared_ptr<MQIconActionSheetViewController> sheet_;
    std::shared_ptr<MQIconActionSheetImageSettingsViewController> imageSettingsViewController_;
    std::shared_ptr<UIDocumentInteractionController> interactionController_;
    std::shared_ptr<UIViewController> composer_;
    std::string exportedTempFileName_;
    std::string lastWrittenExportFile_;
    std::shared_ptr<UIImage> exportedImage_;
    // Optional, so that "no data yet" can be told from data of zero length.
    std::optional<NSData> exportedData_;
    std::optional<NSURL> exportedFile_;
    // None has to be written out here, since zero would read as an export to the photo library.
    MarlquinImageExporterMethod method_ = MarlquinImageExporterMethodNone;
    bool exporting_ = false;
    bool sentToApp_ = false;
    unsigned long successfulExportCount_ = 0;
    uint64_t exportGeneration_ = 0;
};
