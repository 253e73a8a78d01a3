/*
 * Turns images or a single PDF into a PDF file and shows a panel from which it is sent to a CUPS
 * printer or, with no printer, opened in the desktop's viewer. present() gathers the items, lays
 * out the pages with cairo, writes the file and shows the panel. The panel's buttons call back
 * into print(), openPDF() or cancel(), and both print() and cancel() end in finish(), which resets
 * the state and reports the result. panel_ marks a session as open, while keepPDF_ decides whether
 * the file outlives it.
 */
#include <UIKit/UIPrintInteractionController.h>

#include <UIKit/UIApplication.h>
#include <UIKit/UITopMostController.h>
#include <UIKit/UIBarButtonItem.h>
#include <UIKit/UIButton.h>
#include <UIKit/UIColor.h>
#include <UIKit/UIDevice.h>
#include <UIKit/UIFont.h>
#include <UIKit/UIGraphics.h>
#include <UIKit/UIImage.h>
#include <UIKit/UIImageView.h>
#include <UIKit/UILabel.h>
#include <UIKit/UIWindow.h>

#include "DesktopURLHandlers.h"
#include "KitImages.h"

#include <Dispatch/Dispatch.h>
#include <Foundation/NSFileManager.h>
#include <Foundation/NSLog.h>

#include <cairo-pdf.h>
#include <cairo.h>
#include <cups/cups.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kit {
bool openWithDesktop(const std::string& target);
}

const std::string UIPrintErrorDomain = "UIPrintErrorDomain";

namespace {

// A4 in points, and the margin every page keeps free.
constexpr double kPageWidth = 595.276, kPageHeight = 841.89, kMargin = 36;

// The size is tested first so that memcmp never reads past a shorter buffer.
bool isPDF(const NSData& data) { return data.size() >= 5 && std::memcmp(data.data(), "%PDF-", 5) == 0; }

// What one item turns into: an image to lay out, or a whole PDF.
struct Content {
    // Look at `error` first: when it is set, images may still hold the items read before the
    // failure. Without an error there is either a PDF or at least one image.
    std::vector<UIImageRef> images;
    std::optional<NSData> pdf;
    NSErrorPtr error;
};

NSErrorPtr printError(long code, const std::string& text) { return NSError::make(UIPrintErrorDomain, code, text); }

// Stops at the first item that cannot be printed, so a job is taken whole or not at all. Null
// images and empty items are skipped, and if nothing remains that is an error too.
Content contentOf(const std::vector<UIPrintingItem>& items) {
    Content c;
    for (auto& item : items) {
        std::optional<NSData> bytes;
        if (auto* image = std::get_if<std::shared_ptr<UIImage>>(&item)) {
            if (*image) c.images.push_back(*image);
            continue;
        }
        if (auto* data = std::get_if<NSData>(&item)) bytes = *data;
        if (auto* url = std::get_if<NSURL>(&item)) {
            // Only file URLs are read; another scheme leaves `bytes` empty and ends in the same
            // error as an unreadable file.
            if (url->isFileURL()) bytes = NSDataContentsOfFile(url->path());
            if (!bytes) {
                c.error = printError(UIPrintNoContentError, "The file to print cannot be read.");
                return c;
            }
        }
        if (!bytes) continue;
        if (isPDF(*bytes)) {
            // A PDF is passed through as it is and never merged with laid-out images, so an image
            // plus a PDF is refused in either order.
            if (items.size() > 1) {
                c.error =
                    printError(UIPrintUnknownImageFormatError, "A PDF is printed on its own, not with other items.");
                return c;
            }
            c.pdf = std::move(bytes);
            return c;
        }
        auto image = UIImage::imageWithData(*bytes);
        if (!image) {
            c.error = printError(UIPrintUnknownImageFormatError, "The item to print is neither an image nor a PDF.");
            return c;
        }
        c.images.push_back(image);
    }
    if (c.images.empty()) c.error = printError(UIPrintNoContentError, "There is nothing to print.");
    return c;
}

// The page an image is printed on (portrait, or landscape for a wide image)
// and where on it the image goes: fitted inside the margins, centred.
struct PageLayout {
    CGSize page;
    CGRect image;
};

// An image of 1000 x 500 gets the landscape page of 841.89 x 595.276. The room inside the margins
// is 769.89 x 523.276, the scale is min(0.770, 1.047) = 0.770, and the image becomes about 770 x
// 385 at x = 36, y = 105. A square image stays portrait, and small images are enlarged to fit.
PageLayout layoutFor(CGSize imageSize) {
    PageLayout l;
    bool landscape = imageSize.width > imageSize.height;
    l.page = landscape ? CGSizeMake(kPageHeight, kPageWidth) : CGSizeMake(kPageWidth, kPageHeight);
    double aw = l.page.width - 2 * kMargin, ah = l.page.height - 2 * kMargin;
    // Sides below 1 count as 1, which avoids dividing by zero for an empty image.
    double s = std::min(aw / std::max<double>(imageSize.width, 1), ah / std::max<double>(imageSize.height, 1));
    double w = imageSize.width * s, h = imageSize.height * s;
    l.image = CGRectMake((l.page.width - w) / 2, (l.page.height - h) / 2, w, h);
    return l;
}

// The image's pixels upright (its orientation applied, a Core Image recipe rendered).
CGImageRef uprightPixels(const UIImageRef& image) {
    // The direct path hands back the existing pixels. Other images are redrawn at their own scale,
    // so a rotated photo keeps its resolution. The result can be null, which renderPDF() checks
    // for.
    if (image->CGImage() && image->imageOrientation() == UIImageOrientationUp) return image->CGImage();
    UIGraphicsBeginImageContextWithOptions(image->size(), false, image->scale());
    image->drawInRect(CGRectMake(0, 0, image->size().width, image->size().height));
    auto upright = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return upright ? upright->CGImage() : nullptr;
}

// Cairo's write callback: it is called repeatedly with chunks of the file, and `closure` is the
// NSData that collects them.
cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length) {
    auto* out = static_cast<NSData*>(closure);
    out->insert(out->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}

// One page per image, drawn at the image's full resolution.
std::optional<NSData> renderPDF(const std::vector<UIImageRef>& images, const std::string& title) {
    // The surface writes into this buffer until it is finished, so the buffer has to outlive that
    // call.
    NSData out;
    cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(appendBytes, &out, kPageWidth, kPageHeight);
    cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_TITLE, title.c_str());
    cairo_t* cr = cairo_create(surface);
    bool drawn = true;
    for (auto& image : images) {
        PageLayout l = layoutFor(image->size());
        // Cairo takes a new page size only before anything is drawn on the page, so this comes
        // first for each image and replaces the size given at creation.
        cairo_pdf_surface_set_size(surface, l.page.width, l.page.height);
        auto pixels = kit::imageSurface(uprightPixels(image));
        if (!pixels) {
            drawn = false;
            break;
        }
        int pw = cairo_image_surface_get_width(pixels.get()), ph = cairo_image_surface_get_height(pixels.get());
        // Saved and restored around the drawing so that one page's offset and scale do not carry
        // over to the next.
        cairo_save(cr);
        cairo_translate(cr, l.image.origin.x, l.image.origin.y);
        // Maps pixels to points. If the image laid out 769.89 points wide has 2000 pixels across,
        // the factor is about 0.385, and the pixels are embedded without being reduced first.
        cairo_scale(cr, l.image.size.width / pw, l.image.size.height / ph);
        cairo_set_source_surface(cr, pixels.get(), 0, 0);
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
        cairo_paint(cr);
        cairo_restore(cr);
        cairo_show_page(cr);
    }
    cairo_destroy(cr);
    // Finishing writes out the rest of the file, so the status is read afterwards to catch a
    // failure there as well.
    cairo_surface_finish(surface);
    bool ok = drawn && cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    // One image without pixels discards the whole document rather than printing it with a page
    // missing.
    if (!ok) return std::nullopt;
    return out;
}

// The desktop's default printer (the first one when none is the default); empty without one.
std::string defaultPrinter() {
    cups_dest_t* dests = nullptr;
    int n = cupsGetDests(&dests);
    std::string name;
    if (n > 0) {
        cups_dest_t* d = cupsGetDest(nullptr, nullptr, n, dests);
        if (!d) d = &dests[0];
        // Copied into a string because the destination list is freed below.
        name = d->name;
    }
    cupsFreeDests(n, dests);
    return name;
}

// A file name that keeps only what is safe in one path component.
std::string fileNameFor(const std::string& jobName) {
    // Slashes, control characters and leading dots are dropped: "../a" becomes "..a" and then "a".
    // If nothing is left, the name is "Printout". The cast to unsigned keeps UTF-8 bytes from 0x80
    // up, which a signed char would make negative and so drop.
    std::string name;
    for (char c : jobName)
        if (c != '/' && static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) name += c;
    while (!name.empty() && name.front() == '.') name.erase(name.begin());
    return name.empty() ? "Printout" : name;
}

// Never picks an existing name: if "Report.pdf" is there it tries "Report 2.pdf", then "Report
// 3.pdf".
std::string uniquePath(const std::string& folder, const std::string& base) {
    auto& fm = NSFileManager::defaultManager();
    std::string path = stringByAppendingPathComponent(folder, base + ".pdf");
    for (int i = 2; fm.fileExistsAtPath(path); ++i)
        path = stringByAppendingPathComponent(folder, base + " " + std::to_string(i) + ".pdf");
    return path;
}

// What the panel shows of the first page.
UIImageRef previewOf(const Content& content) {
    // A PDF passed through has no images, so the panel gets no preview for it.
    if (content.images.empty()) return nullptr;
    PageLayout l = layoutFor(content.images[0]->size());
    // A scale of 0.5 gives one pixel for two points, about 298 x 421 for a portrait page. The
    // context is opaque, hence the white fill before the image is drawn.
    UIGraphicsBeginImageContextWithOptions(l.page, true, 0.5);
    CGContextRef c = UIGraphicsGetCurrentContext();
    CGContextSetFillColorWithColor(c, UIColor::whiteColor()->CGColor());
    CGContextFillRect(c, CGRectMake(0, 0, l.page.width, l.page.height));
    content.images[0]->drawInRect(l.image);
    auto preview = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return preview;
}

// The print panel: the first page, the printer (or that there is none) and the buttons.
class PrintPanel : public UIViewController {
public:
    // The owner is held weakly because it holds the panel in panel_; a strong reference back would
    // keep both alive. An empty `printer` means there is none and switches the panel's wording and
    // buttons.
    PrintPanel(std::weak_ptr<UIPrintInteractionController> owner, UIImageRef preview, std::string printer,
               std::string pdfPath, size_t pages)
        : owner_(std::move(owner)),
          preview_(std::move(preview)),
          printer_(std::move(printer)),
          pdfPath_(std::move(pdfPath)),
          pages_(pages) {
        setTitle("Print");
    }

    void loadView() override {
        UIViewController::loadView();
        auto root = view();
        root->setBackgroundColor(UIColor::systemGroupedBackgroundColor());
        title_ = label("Print", UIFont::boldSystemFontOfSize(17), NSTextAlignmentCenter);
        bool hasPrinter = !printer_.empty();
        // Without a printer the pages can be opened in the desktop's PDF viewer, when there is one.
        const bool viewer = hasPrinter || !kit::desktopHandlerForType("application/pdf").empty();
        // Both wordings call cancel(), which itself tells a kept PDF from a temporary one.
        cancel_ = button(hasPrinter ? "Cancel" : "Close", [](UIPrintInteractionController* c) { c->cancel(); });
        // The button keeps its action and the panel keeps the button, so a strong reference here
        // would be a cycle.
        std::weak_ptr<UIViewController> weakPanel = sharedController();
        action_ = button(hasPrinter ? "Print" : "Open PDF", [hasPrinter, weakPanel](UIPrintInteractionController* c) {
            if (hasPrinter) {
                c->print();
                return;
            }
            if (c->openPDF()) {
                // The viewer has the file now. The PDF was kept for the user, so cancel() closes
                // the panel without deleting it.
                c->cancel();
                return;
            }
            // The panel stays and says so: the pages are where it said they were.
            if (auto panel = std::static_pointer_cast<PrintPanel>(weakPanel.lock()))
                panel->tell("The PDF could not be opened here. " + panel->savedWhere());
        });
        action_->setTitleFont(UIFont::boldSystemFontOfSize(17));
        action_->setHidden(!viewer);
        page_ = std::make_shared<UIImageView>(preview_);
        page_->setContentMode(UIViewContentModeScaleAspectFit);
        page_->setBackgroundColor(UIColor::colorWithWhite(0.85, 1));
        root->addSubview(page_);
        std::string pages = pages_ == 1 ? "1 page" : std::to_string(pages_) + " pages";
        std::string where = hasPrinter ? "Printer: " + printer_ + " \u2014 " + pages
                                       : "No printer is set up on this computer. " + savedWhere() +
                                             (viewer ? "" : " No program to open PDFs is installed.");
        info_ = label(where, UIFont::systemFontOfSize(15), NSTextAlignmentCenter);
        info_->setNumberOfLines(0);
    }

    void viewDidDisappear(bool animated) override {
        UIViewController::viewDidDisappear(animated);
        // Closed by Escape or a swipe rather than its buttons: that is the panel's Cancel (or Close).
        if (view()->window()) return;  // covered, not closed
        // finish() clears panel_ before it dismisses the panel. A close through the buttons
        // therefore fails this test, and the session is not ended a second time.
        if (auto c = owner_.lock())
            if (c->panel().get() == this) c->cancel();
    }

    /// Where the pages were saved, as a sentence.
    std::string savedWhere() const {
        // "Printouts/Report 2.pdf" is split into the file "Report 2.pdf" and the folder
        // "Printouts".
        const auto slash = pdfPath_.find_last_of('/');
        const std::string file = pdfPath_.substr(slash + 1), folder = pdfPath_.substr(0, slash);
        return "The " + (pages_ == 1 ? std::string("page was") : std::to_string(pages_) + " pages were") +
               " saved as \u201C" + file + "\u201D in " + folder + ".";
    }

    /// Replaces the notice under the page.
    void tell(const std::string& text) {
        info_->setText(text);
        // The new text may need another number of lines, which changes the height of both the
        // notice and the page above it.
        view()->setNeedsLayout();
    }

    // Works from both ends: the buttons and title hang from the top, the notice sits on the
    // bottom, and the page gets the rest. In a 540 x 620 view without insets and with a 40-point
    // notice, the notice starts at 604 - 40 = 564 and the page runs from 52 to 552. Sizes are held
    // at 0 or more for tiny windows.
    void viewDidLayoutSubviews() override {
        CGRect b = view()->bounds();
        const UIEdgeInsets safe = view()->safeAreaInsets();
        CGFloat top = safe.top, w = b.size.width;
        cancel_->setFrame(CGRectMake(8, top + 6, 90, 32));
        action_->setFrame(CGRectMake(w - 118, top + 6, 110, 32));
        title_->setFrame(CGRectMake(100, top + 6, std::max<CGFloat>(0, w - 220), 32));
        // The notice is as tall as its lines and whole above the bottom edge the window shows, however
        // small the window; the page takes what is left.
        const CGFloat infoWidth = std::max<CGFloat>(0, w - 32);
        const CGFloat infoHeight = std::ceil(info_->sizeThatFits(CGSizeMake(infoWidth, 10000)).height);
        const CGFloat bottom = CGRectGetMaxY(b) - safe.bottom - 16;
        const CGFloat y = top + 52;
        const CGFloat pageHeight = std::max<CGFloat>(0, bottom - infoHeight - 12 - y);
        page_->setFrame(CGRectMake(24, y, std::max<CGFloat>(0, w - 48), pageHeight));
        info_->setFrame(CGRectMake(16, bottom - infoHeight, infoWidth, infoHeight));
    }

private:
    std::shared_ptr<UILabel> label(const std::string& text, std::shared_ptr<UIFont> font, NSTextAlignment alignment) {
        auto l = std::make_shared<UILabel>();
        l->setText(text);
        l->setFont(std::move(font));
        l->setTextAlignment(alignment);
        view()->addSubview(l);
        return l;
    }
    std::shared_ptr<UIButton> button(const std::string& title, std::function<void(UIPrintInteractionController*)> act) {
        auto b = UIButton::buttonWithType(UIButtonTypeSystem);
        b->setTitle(title, UIControlStateNormal);
        // The action captures a copy of the weak owner, so a tap after the controller is gone does
        // nothing.
        auto owner = owner_;
        b->addTarget(
            this,
            [owner, act](UIControl*) {
                if (auto c = owner.lock()) act(c.get());
            },
            UIControlEventTouchUpInside);
        view()->addSubview(b);
        return b;
    }

    std::weak_ptr<UIPrintInteractionController> owner_;
    UIImageRef preview_;
    std::string printer_, pdfPath_;
    size_t pages_;
    std::shared_ptr<UILabel> title_, info_;
    std::shared_ptr<UIButton> cancel_, action_;
    std::shared_ptr<UIImageView> page_;
};

}  // namespace

std::shared_ptr<UIPrintInteractionController> UIPrintInteractionController::sharedPrintController() {
    static auto shared = make();
    return shared;
}

// Instances have to live in a shared_ptr, because presenting, printing and finishing call
// shared_from_this().
std::shared_ptr<UIPrintInteractionController> UIPrintInteractionController::make() {
    return std::make_shared<UIPrintInteractionController>();
}

// Asks CUPS afresh on each call. False does not prevent presenting, since the panel then offers
// the saved PDF.
bool UIPrintInteractionController::isPrintingAvailable() { return !defaultPrinter().empty(); }

bool UIPrintInteractionController::canPrintData(const NSData& data) {
    return isPDF(data) || UIImage::imageWithData(data) != nullptr;
}

// Reads and checks the whole file, so the cost grows with its size.
bool UIPrintInteractionController::canPrintURL(const NSURL& url) {
    if (!url.isFileURL()) return false;
    auto data = NSDataContentsOfFile(url.path());
    return data && canPrintData(*data);
}

// The single item and the list replace each other: setting either clears the other, so present()
// never finds leftovers of an earlier choice.
void UIPrintInteractionController::setPrintingItem(UIPrintingItem item) {
    item_ = std::move(item);
    items_.clear();
}

void UIPrintInteractionController::setPrintingItems(std::vector<UIPrintingItem> items) {
    items_ = std::move(items);
    item_ = std::monostate{};
}

bool UIPrintInteractionController::presentAnimated(bool animated, UIPrintInteractionCompletionHandler completion) {
    return present(nullptr, animated, std::move(completion));
}

bool UIPrintInteractionController::presentFromBarButtonItem(const std::shared_ptr<UIBarButtonItem>& item, bool animated,
                                                            UIPrintInteractionCompletionHandler completion) {
    return present(item, animated, std::move(completion));
}

// Returns true once the panel has been handed over for presentation; the completion then waits for
// finish(). A failure returns false and reports its error through the completion as well.
bool UIPrintInteractionController::present(const std::shared_ptr<UIBarButtonItem>& item, bool animated,
                                           UIPrintInteractionCompletionHandler completion) {
    auto self = shared_from_this();
    auto fail = [&](NSErrorPtr error) {
        if (completion)
            dispatch_async(dispatch_get_main_queue(),
                           [self, completion, error] { completion(self.get(), false, error); });
        return false;
    };
    if (panel_) return fail(printError(UIPrintJobFailedError, "The print panel is already shown."));
    std::vector<UIPrintingItem> items = items_;
    if (items.empty() && !std::holds_alternative<std::monostate>(item_)) items.push_back(item_);
    Content content = contentOf(items);
    if (content.error) return fail(content.error);
    std::string name = fileNameFor(jobName_);
    std::optional<NSData> pdf = content.pdf ? content.pdf : renderPDF(content.images, name);
    if (!pdf) return fail(printError(UIPrintJobFailedError, "The pages could not be laid out."));

    // With a printer the PDF is only the job's file; without one it is what the user keeps.
    printer_ = defaultPrinter();
    keepPDF_ = printer_.empty();
    std::string folder =
        keepPDF_ ? stringByAppendingPathComponent(NSDocumentsDirectory(), "Printouts") : NSTemporaryDirectory();
    NSFileManager::defaultManager().createDirectoryAtPath(folder, true);
    std::string path = uniquePath(folder, name);
    if (!NSDataWriteToFile(*pdf, path))
        return fail(printError(UIPrintJobFailedError, "The pages could not be written to " + path + "."));
    pdfPath_ = path;

    UIViewController* top = UITopMostController().get();
    if (!top) {
        // A temporary job file has no further use without a panel; a kept PDF stays on disk.
        if (!keepPDF_) NSFileManager::defaultManager().removeItemAtPath(pdfPath_);
        return fail(printError(UIPrintJobFailedError, "There is no window to show the print panel in."));
    }
    // Moved only after the last possible failure, because `fail` above still refers to this
    // parameter.
    completion_ = std::move(completion);
    size_t pages = content.pdf ? 1 : content.images.size();
    panel_ = std::make_shared<PrintPanel>(weak_from_this(), previewOf(content), printer_, pdfPath_, pages);
    // The popover needs a bar item to point at, so without one, or on another idiom, a form sheet
    // is used.
    if (item && UIDevice::currentDevice()->userInterfaceIdiom() == UIUserInterfaceIdiomPad) {
        panel_->setModalPresentationStyle(UIModalPresentationPopover);
        if (auto popover = std::dynamic_pointer_cast<UIPopoverPresentationController>(panel_->presentationController()))
            popover->setBarButtonItem(item);
    } else {
        panel_->setModalPresentationStyle(UIModalPresentationFormSheet);
    }
    if (auto d = delegate()) d->printInteractionControllerWillPresentPrinterOptions(this);
    top->presentViewController(panel_, animated);
    return true;
}

// Does nothing without an open panel or a printer. The panel closes whether or not the job is
// accepted, and the completion gets the error if it was not.
void UIPrintInteractionController::print() {
    if (!panel_ || printer_.empty()) return;
    auto self = shared_from_this();
    if (auto d = delegate()) d->printInteractionControllerWillStartJob(this);
    // CUPS returns the job number, or 0 on failure; the reason is read straight afterwards, before
    // another CUPS call can replace it.
    int job = cupsPrintFile(printer_.c_str(), pdfPath_.c_str(), fileNameFor(jobName_).c_str(), 0, nullptr);
    NSErrorPtr error;
    if (job == 0) {
        error = printError(UIPrintJobFailedError,
                           std::string("The printer did not take the job: ") + cupsLastErrorString());
        NSLog("UIPrintInteractionController: printing to %s failed: %s", printer_.c_str(), cupsLastErrorString());
    }
    // The print system has its own copy of the job now.
    NSFileManager::defaultManager().removeItemAtPath(pdfPath_);
    // The delegate hears of a finished job only when the printer took it; a refusal reaches the
    // completion alone.
    if (job != 0)
        if (auto d = delegate()) d->printInteractionControllerDidFinishJob(this);
    finish(job != 0, error);
}

// Safe to repeat: without a panel it returns at once. With a printer the completion gets false and
// no error, which marks a plain cancel; without one it gets an error that names the saved file.
void UIPrintInteractionController::cancel() {
    if (!panel_) return;
    if (!keepPDF_) NSFileManager::defaultManager().removeItemAtPath(pdfPath_);
    // Without a printer the panel's honest outcome is "not available"; the PDF stays.
    finish(false, keepPDF_
                      ? printError(UIPrintingNotAvailableError,
                                   "No printer is set up on this computer; the pages were saved as " + pdfPath_ + ".")
                      : nullptr);
}

void UIPrintInteractionController::dismissAnimated(bool) { cancel(); }

// Works only for a PDF the user keeps, since a temporary job file is deleted when its session
// ends. On false the panel stays open and shows where the file is.
bool UIPrintInteractionController::openPDF() {
    if (!keepPDF_ || pdfPath_.empty()) return false;
    if (!UIApplication::sharedApplication()->opensURLsExternally()) return false;
    return kit::openWithDesktop(pdfPath_);
}

void UIPrintInteractionController::finish(bool completed, NSErrorPtr error) {
    auto self = shared_from_this();
    // The members are emptied before any outside code runs. The panel's disappearance then finds
    // no open session, and the delegate or the completion may present again straight away without
    // the "already shown" error.
    auto panel = std::move(panel_);
    auto completion = std::move(completion_);
    completion_ = nullptr;
    if (panel) panel->dismissViewControllerAnimated(true);
    if (auto d = delegate()) d->printInteractionControllerDidDismissPrinterOptions(this);
    // Comes last and runs directly, unlike the queued failures in present(); by now the dismissal
    // has been requested and the delegate told.
    if (completion) completion(this, completed, std::move(error));
}
