#pragma once
// Printing. What is printed (images, image data, a PDF, or a file holding one)
// is laid out into a PDF: one page per image, fitted inside the page margins
// and turned to landscape when the image is wider than tall; a PDF is taken as
// it is. The print panel names the printer that will take the job, and Print
// hands the PDF to the desktop's print system (CUPS). Where this computer has
// no printer the panel says so, the PDF is kept in Documents/Printouts and can
// be opened, and the completion reports UIPrintingNotAvailableError.

#include <Foundation/NSData.h>
#include <Foundation/NSError.h>
#include <Foundation/NSURL.h>
#include <UIKit/UIViewController.h>

#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

class UIImage;
class UIBarButtonItem;
class UIPrintInteractionController;

extern const std::string UIPrintErrorDomain;
enum UIPrintErrorCode : long {
    UIPrintingNotAvailableError = 1,
    UIPrintNoContentError = 2,
    UIPrintUnknownImageFormatError = 3,
    UIPrintJobFailedError = 4,
};

/// One printable item: an image, the bytes of an image or a PDF, or a file URL of one.
using UIPrintingItem = std::variant<std::monostate, std::shared_ptr<UIImage>, NSData, NSURL>;

using UIPrintInteractionCompletionHandler =
    std::function<void(UIPrintInteractionController* controller, bool completed, NSErrorPtr error)>;

class UIPrintInteractionControllerDelegate {
public:
    virtual ~UIPrintInteractionControllerDelegate() = default;
    virtual void printInteractionControllerWillPresentPrinterOptions(UIPrintInteractionController*) {}
    virtual void printInteractionControllerDidDismissPrinterOptions(UIPrintInteractionController*) {}
    virtual void printInteractionControllerWillStartJob(UIPrintInteractionController*) {}
    virtual void printInteractionControllerDidFinishJob(UIPrintInteractionController*) {}
};

class UIPrintInteractionController : public std::enable_shared_from_this<UIPrintInteractionController> {
public:
    static std::shared_ptr<UIPrintInteractionController> sharedPrintController();
    static std::shared_ptr<UIPrintInteractionController> make();

    /// The desktop has a printer (a CUPS destination).
    static bool isPrintingAvailable();
    /// Data that decodes as an image, or PDF bytes.
    static bool canPrintData(const NSData& data);
    /// A readable file holding an image or a PDF.
    static bool canPrintURL(const NSURL& url);

    const UIPrintingItem& printingItem() const { return item_; }
    /// Setting one clears printingItems, and the other way round.
    void setPrintingItem(UIPrintingItem item);
    const std::vector<UIPrintingItem>& printingItems() const { return items_; }
    void setPrintingItems(std::vector<UIPrintingItem> items);
    /// The job's name at the print system and the kept PDF's file name ("Printout" when empty).
    const std::string& jobName() const { return jobName_; }
    void setJobName(std::string name) { jobName_ = std::move(name); }

    std::shared_ptr<UIPrintInteractionControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<UIPrintInteractionControllerDelegate> d) { delegate_ = std::move(d); }

    /// Lays the items out into a PDF and shows the panel over the key window's
    /// top-most screen. false (and the completion, with an error, on the main
    /// queue) when nothing printable was set or the PDF could not be written;
    /// the completion is called once, when the panel closes.
    bool presentAnimated(bool animated, UIPrintInteractionCompletionHandler completion);
    /// The same, the panel in a popover from the item on a tablet.
    bool presentFromBarButtonItem(const std::shared_ptr<UIBarButtonItem>& item, bool animated,
                                  UIPrintInteractionCompletionHandler completion);
    /// Closes the panel as a cancel.
    void dismissAnimated(bool animated);

    /// The PDF made by the last presentation (empty before one).
    const std::string& lastPDFPath() const { return pdfPath_; }
    /// The printer the panel names; empty without one.
    const std::string& printerName() const { return printer_; }
    /// The panel while shown.
    std::shared_ptr<UIViewController> panel() const { return panel_; }

    // Panel actions (its buttons call these).
    void print();
    void cancel();
    /// Hands the kept PDF to the desktop's opener (when the application opens URLs externally).
    bool openPDF();

private:
    bool present(const std::shared_ptr<UIBarButtonItem>& item, bool animated,
                 UIPrintInteractionCompletionHandler completion);
    void finish(bool completed, NSErrorPtr error);

    UIPrintingItem item_;
    std::vector<UIPrintingItem> items_;
    std::string jobName_;
    std::weak_ptr<UIPrintInteractionControllerDelegate> delegate_;
    UIPrintInteractionCompletionHandler completion_;
    std::shared_ptr<UIViewController> panel_;
    std::string pdfPath_, printer_;
    bool keepPDF_ = false;
};
