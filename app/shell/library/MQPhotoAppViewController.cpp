/*
 * Connects the import sheet, the wheel, an image processor and the export sheet. An imported image
 * becomes the processor's source, and it or a turn of the wheel starts processImage(), which works
 * on a global queue and returns to the main queue to show the result. The toggle and the export
 * callbacks read the images back from the processor, so the screen keeps no copy. loadView()
 * builds the views, viewDidLoad() adds the sheets, the wheel's choices and the processor, and the
 * actions rely on both having run.
 */
#include "MQPhotoAppViewController.h"

#include "DemoPhotoAppImageProcessor.h"
#include "MQProgressOverlay.h"

#include "MarlquinCommonLibrary/iOS/Controls/MQWheelPicker/MQWheelPickerList.h"
#include "MarlquinCommonLibrary/iOS/General/MarlquinDeviceAndSystem.h"
#include "MarlquinCommonLibrary/iOS/Controls/MarlquinRotatableView/MarlquinRotatableView.h"

#include <Dispatch/Dispatch.h>
#include <UIKit/UIColor.h>
#include <UIKit/UIGraphics.h>
#include <UIKit/UIImage.h>
#include <UIKit/UIToolbar.h>

#include <algorithm>

namespace {

constexpr CGFloat kToolbarHeight = 44, kWheelHeight = 100;
/// The segments of the toolbar's picture toggle.
enum ImageToggleSegment : long { kSegmentSource = 0, kSegmentProcessed = 1 };

// The backdrop's tile: a fine grid, drawn once, under the name the screen uses for it.
std::shared_ptr<UIImage> gridTile() {
    // A bundled image takes precedence, and the drawn tile is only the fallback.
    if (auto named = UIImage::imageNamed("grid.png")) return named;
    static std::shared_ptr<UIImage> tile = [] {
        // Opaque, with scale 0 meaning the screen's own scale, so the lines stay sharp.
        UIGraphicsBeginImageContextWithOptions(CGSizeMake(16, 16), true, 0);
        auto c = UIGraphicsGetCurrentContext();
        CGContextSetRGBFillColor(c, 0.93, 0.93, 0.94, 1);
        CGContextFillRect(c, CGRectMake(0, 0, 16, 16));
        CGContextSetRGBFillColor(c, 0.84, 0.84, 0.86, 1);
        // Lines along the bottom and right edges only: repeated tiles then form a grid with a
        // 16-point pitch, without doubled lines.
        CGContextFillRect(c, CGRectMake(0, 15, 16, 1));
        CGContextFillRect(c, CGRectMake(15, 0, 1, 16));
        auto image = UIGraphicsGetImageFromCurrentImageContext();
        UIGraphicsEndImageContext();
        return image;
    }();
    return tile;
}

}  // namespace

std::shared_ptr<MQPhotoAppViewController> MQPhotoAppViewController::make() {
    return std::make_shared<MQPhotoAppViewController>();
}

// Background work captures this weak reference, so a running job doesn't keep a closed screen
// alive.
std::weak_ptr<MQPhotoAppViewController> MQPhotoAppViewController::weakSelf() {
    return std::static_pointer_cast<MQPhotoAppViewController>(sharedController());
}

// Null before loadView() or when the preview is another kind of view, so callers test it.
std::shared_ptr<MarlquinRotatableView> MQPhotoAppViewController::rotatableView() const {
    return std::dynamic_pointer_cast<MarlquinRotatableView>(previewView);
}

UIView* MQPhotoAppViewController::overlayHost() { return view()->superview() ? view()->superview() : view().get(); }

void MQPhotoAppViewController::loadView() {
    // The scene: the zoomable preview, the wheel of choices and the toolbar.
    UIViewController::loadView();
    auto root = view();
    previewView = MarlquinRotatableView::make(root->bounds());
    root->addSubview(previewView);
    // The empty frame is temporary; viewDidLayoutSubviews() places the wheel, the toolbar and the
    // preview.
    wheelPicker = MQWheelPicker::make(CGRectZero);
    root->addSubview(wheelPicker);

    auto bar = std::make_shared<UIToolbar>();
    toolbar = bar;
    importButton = UIBarButtonItem::itemWithTitle("Import", UIBarButtonItemStylePlain,
                                                  [this](UIBarButtonItem* item) { loadImage(item); });
    exportButton = UIBarButtonItem::itemWithTitle("Export", UIBarButtonItemStylePlain,
                                                  [this](UIBarButtonItem* item) { saveImage(item); });
    // Export and the toggle start disabled because there is no result yet.
    exportButton->setEnabled(false);
    // The order of the titles must match ImageToggleSegment, whose values are compared with the
    // selected index.
    imageToggle = std::make_shared<UISegmentedControl>(std::vector<std::string>{"Source", "Processed"});
    imageToggle->setSelectedSegmentIndex(kSegmentSource);
    imageToggle->setFrame(CGRectMake(0, 0, 180, 30));
    imageToggle->addTarget(
        this, [this](UIControl* sender) { toggleImage(static_cast<UISegmentedControl*>(sender)); },
        UIControlEventValueChanged);
    imageToggleGroup = UIBarButtonItem::itemWithCustomView(imageToggle);
    imageToggleGroup->setEnabled(false);
    bar->setItems({importButton, UIBarButtonItem::flexibleSpaceItem(), imageToggleGroup,
                   UIBarButtonItem::flexibleSpaceItem(), exportButton});
    root->addSubview(bar);
}

void MQPhotoAppViewController::viewDidLoad() {
    MQAppViewController::viewDidLoad();
    // A sheet that has been set beforehand is kept.
    if (!imagePicker) imagePicker = MarlquinImagePicker::initWithViewController(this);
    if (!imageExporter) imageExporter = MarlquinImageExporter::initWithViewController(this);
    view()->setBackgroundColor(UIColor::colorWithPatternImage(gridTile()));

    wheelPicker->setPickerDelegate(std::static_pointer_cast<MQWheelPickerDelegate>(weakSelf().lock()));
    wheelPicker->setDefaultRowHeight(25);
    wheelPicker->setDefaultTextSize(14);
    // These texts are both the visible labels and the options: currentWheelChoice() reads the
    // selected label and processImage() hands it to the processor. A changed label therefore
    // changes the option as well.
    wheelPicker->appendPickList({DemoPhotoAppImageProcessor::kTestOpenCV, DemoPhotoAppImageProcessor::kTestCoreImage,
                                 DemoPhotoAppImageProcessor::kTestSegmentation},
                                {}, 0, 300, true, 25, view()->tintColor(), "", "", false, 0, 0);
    wheelPicker->setIndex(0, 0);
    // Import, toggle and export use the processor without a null test, so it must exist before the
    // user can reach them.
    imageProcessorDelegate = std::make_shared<DemoPhotoAppImageProcessor>();
}

void MQPhotoAppViewController::viewDidLayoutSubviews() {
    MQAppViewController::viewDidLayoutSubviews();
    CGRect b = view()->bounds();
    UIEdgeInsets safe = view()->safeAreaInsets();
    // Laid out from the bottom up. With a height of 800 and insets of 50 above and 34 below, the
    // bar starts at 722 and is 78 high, the wheel starts at 622, and the preview gets the 572
    // points from 50 down.
    CGFloat barTop = CGRectGetMaxY(b) - safe.bottom - kToolbarHeight;
    toolbar->setFrame(CGRectMake(0, barTop, b.size.width, kToolbarHeight + safe.bottom));
    wheelPicker->setFrame(CGRectMake(0, barTop - kWheelHeight, b.size.width, kWheelHeight));
    // A very low view would give a negative height, which is cut to 0.
    previewView->setFrame(
        CGRectMake(0, safe.top, b.size.width, std::max<CGFloat>(0, barTop - kWheelHeight - safe.top)));
}

// ---- Actions ----

void MQPhotoAppViewController::dismissAllPopoversExcept(const void* except) {
    // Each action passes its own sheet to keep it; a null pointer closes both.
    if (imagePicker && except != imagePicker.get()) imagePicker->abortAskForImage();
    if (imageExporter && except != imageExporter.get()) imageExporter->abortImageExport();
}

void MQPhotoAppViewController::loadImage(UIBarButtonItem*) {
    dismissAllPopoversExcept(imagePicker.get());
    imagePicker->askForImageWithDelegate(std::static_pointer_cast<MarlquinImagePickerDelegate>(weakSelf().lock()),
                                         importButton);
}

void MQPhotoAppViewController::saveImage(UIBarButtonItem*) {
    dismissAllPopoversExcept(imageExporter.get());
    imageExporter->exportImageWithDelegate(std::static_pointer_cast<MarlquinImageExporterDelegate>(weakSelf().lock()),
                                           exportButton);
}

void MQPhotoAppViewController::toggleImage(UISegmentedControl* sender) {
    if (!sender) return;
    // With no segment selected, neither branch applies and the preview stays as it is.
    if (sender->selectedSegmentIndex() == kSegmentSource)
        showSource();
    else if (sender->selectedSegmentIndex() == kSegmentProcessed)
        updateProcessedImage(imageProcessorDelegate->processedImage());
}

void MQPhotoAppViewController::showSource() {
    if (auto preview = rotatableView()) preview->setImageContentsImage(imageProcessorDelegate->sourceImage());
}

// Gives an empty string when there is no list, the index is out of range or the label is null. The
// range is tested before the label is read.
std::string MQPhotoAppViewController::currentWheelChoice() const {
    auto list = wheelPicker ? wheelPicker->getPickerByListId(0) : nullptr;
    if (!list) return "";
    long i = list->currentIndex();
    auto& labels = list->listLabels();
    return i >= 0 && size_t(i) < labels.size() && labels[size_t(i)] ? labels[size_t(i)]->text() : "";
}

void MQPhotoAppViewController::updateProcessedImage(const std::shared_ptr<UIImage>& image) {
    if (auto preview = rotatableView()) preview->setImageContentsImage(image);
}

// ---- Processing ----

void MQPhotoAppViewController::processImage() {
    // View work on the main queue; only the processing runs in the background.
    MQProgressOverlay::showOverlayAddedTo(overlayHost(), "Processing…");
    // Keeps the user from starting another run from this view while one is going; the main-queue
    // block turns interaction on again.
    view()->setUserInteractionEnabled(false);
    // The wheel is a view, so its choice is read here and goes to the background as a copied
    // string.
    const std::string choice = currentWheelChoice();
    // The shared pointer keeps the processor alive for the whole job, even if the screen goes
    // away.
    auto processor = imageProcessorDelegate;
    auto self = weakSelf();
    dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [self, processor, choice] {
        if (processor) processor->processWithSimpleOption(choice);
        dispatch_async(dispatch_get_main_queue(), [self, processor] {
            auto screen = self.lock();
            // The screen was released during processing, so there is nothing to update and the
            // result is dropped.
            if (!screen) return;
            MQProgressOverlay::hideAllOverlaysForView(screen->overlayHost(), true);
            screen->imageToggleGroup->setEnabled(true);
            screen->exportButton->setEnabled(true);
            screen->view()->setUserInteractionEnabled(true);
            // UIKit sends no value-changed event for a selection made in code, so the next line
            // has to show the result itself.
            screen->imageToggle->setSelectedSegmentIndex(kSegmentProcessed);
            screen->updateProcessedImage(processor ? processor->processedImage() : nullptr);
        });
    });
}

void MQPhotoAppViewController::valueChanged(long, MQWheelPickerList*, MQWheelPicker*) { processImage(); }

// ---- Import sheet ----

void MQPhotoAppViewController::imagePickerDidGetImage(MarlquinImagePicker*, const std::shared_ptr<UIImage>& image) {
    // Without an image the current source and its result are left alone.
    if (!image) return;
    // Must come before processImage(), which works on whatever source the processor holds; it also
    // discards the previous result.
    imageProcessorDelegate->setSourceImage(image);
    processImage();
    exportButton->setEnabled(true);
}

bool MQPhotoAppViewController::shouldWarnForImageSize(MarlquinImagePicker*, CGSize size) {
    // Counts the whole area, not one side: 4000 x 3000 makes 12,000,000, which is over the limit
    // for the older devices but under the one for the rest. An area exactly at the limit gives no
    // warning.
    const double pixels = size.width * size.height;
    if (MarlquinDeviceAndSystem::iDeviceIsLessThan5()) return pixels > 4194304.0;
    return pixels > 16777216.0;
}

long MQPhotoAppViewController::maxImageSizeForImage(MarlquinImagePicker*, const std::shared_ptr<UIImage>& image) {
    if (!image) return 0;
    CGSize s = image->size();
    // Gives the longer side, so a 4000 x 3000 image answers 4000. The image's scale is not
    // applied, and a fraction is cut off.
    return long(std::max(s.width, s.height));
}

// ---- Export sheet ----

void MQPhotoAppViewController::setExportMetadata(Plist& metadata, MarlquinImageExporter*,
                                                 MarlquinImageExporterMethod method) {
    const std::string madeWith = "Made with Marlquin photo app template";
    // Mail and messages take a subject, content and a file name, while the two social methods take
    // the sentence as content only. Other methods leave the metadata untouched.
    switch (method) {
    case MarlquinImageExporterMethodMail:
    case MarlquinImageExporterMethodMessage:
        metadata.setObject(Plist(madeWith), "subject");
        metadata.setObject(Plist(std::string(kMakersWebAddress)), "content");
        metadata.setObject(Plist(std::string("marlquin photo app output")), "filename");
        break;
    case MarlquinImageExporterMethodTweet:
    case MarlquinImageExporterMethodInstagramCrop: metadata.setObject(Plist(madeWith), "content"); break;
    default: break;
    }
}

std::string MQPhotoAppViewController::exportingTitle(MarlquinImageExporterMethod method) {
    switch (method) {
    case MarlquinImageExporterMethodPhotoLibrary: return "Saving…";
    case MarlquinImageExporterMethodClipboard: return "Copying…";
    // Methods other than the photo library and the clipboard share this text.
    default: return "Preparing…";
    }
}

void MQPhotoAppViewController::imageExporterWillBeginExporting(MarlquinImageExporter*,
                                                               MarlquinImageExporterMethod method) {
    MQProgressOverlay::showOverlayAddedTo(overlayHost(), exportingTitle(method));
}

void MQPhotoAppViewController::imageExporterDidFinishExporting(MarlquinImageExporter*, MarlquinImageExporterMethod) {
    // Removes what imageExporterWillBeginExporting() put up, so it must look at the same host
    // view.
    MQProgressOverlay::hideAllOverlaysForView(overlayHost(), true);
}

std::shared_ptr<UIImage> MQPhotoAppViewController::getPreviewForImageExporter(MarlquinImageExporter*) {
    // The preview is the result, not the source, and is null until processing has stored one.
    return imageProcessorDelegate->processedImage();
}

CGSize MQPhotoAppViewController::getSourceImageSizeForImageExporter(MarlquinImageExporter*) {
    auto image = imageProcessorDelegate->processedImage();
    // Despite the method's name this measures the processed image, in points, with a zero size
    // when there is none.
    return image ? image->size() : CGSizeZero;
}

void MQPhotoAppViewController::getExportImageForImageExporter(MarlquinImageExporter* exporter,
                                                              MarlquinImageExporterMethod) {
    // Taken before the dispatch, so an import made meanwhile can't change what is exported.
    auto image = imageProcessorDelegate->processedImage();
    // The callback brings a raw pointer, which can't be held weakly. It is matched with the
    // screen's own exporter, and any other one leaves the target empty, so nothing is sent.
    std::weak_ptr<MarlquinImageExporter> target =
        exporter == imageExporter.get() ? imageExporter : std::shared_ptr<MarlquinImageExporter>();
    dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [target, image] {
        // Runs on a global queue, and the image passed on may be null. If the exporter is gone by
        // then, the call is skipped.
        if (auto e = target.lock()) e->exportImageIsReady(image);
    });
}
