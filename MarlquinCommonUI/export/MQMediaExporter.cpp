/*
 * Presents an export sheet for one piece of media and relays the sheet's questions to the host's
 * delegate. show() builds a new MQExportMediaVC, copies the state held here into it and keeps it
 * in exportMediaVC_ until the sheet reports its dismissal, so updateMedia() and
 * setOriginalImageSize() can change both the stored value and a sheet that is already up. The
 * presenting controller and the delegate are held weakly, so both are locked at each use, with a
 * fallback when they are gone. PDF is the one export option handled here; it ends in a share sheet
 * over the export sheet.
 */
#include "MQMediaExporter.h"

#include "MarlquinCommonUI/media/MQStoringManager.h"

#include <UIKit/UIActivityViewController.h>
#include <UIKit/UIDevice.h>
#include <UIKit/UIImage.h>

#include <cstdlib>

// A null options pointer is replaced by a default object, so exportOptions starts out non-null.
// Create exporters through make(): show() calls shared_from_this(), which needs a shared_ptr
// owner.
MQMediaExporter::MQMediaExporter(std::shared_ptr<UIViewController> presentingController, MQMediaData mediaData,
                                 std::shared_ptr<MQMediaDataType> mediaDataClass,
                                 std::shared_ptr<MQExportMediaViewOptions> options)
    : exportOptions(options ? std::move(options) : std::make_shared<MQExportMediaViewOptions>()),
      presentingController_(presentingController),
      mediaData_(std::move(mediaData)),
      mediaDataClass_(std::move(mediaDataClass)) {}

std::shared_ptr<MQMediaExporter> MQMediaExporter::make(const std::shared_ptr<UIViewController>& presentingController,
                                                       const MQMediaData& mediaData,
                                                       std::shared_ptr<MQExportMediaViewOptions> options) {
    return std::make_shared<MQMediaExporter>(presentingController, mediaData,
                                             MQMediaDataType::initWithMediaData(mediaData), std::move(options));
}

std::shared_ptr<MQMediaExporter> MQMediaExporter::make(const std::shared_ptr<UIViewController>& presentingController,
                                                       const std::shared_ptr<MQMediaDataType>& media,
                                                       std::shared_ptr<MQExportMediaViewOptions> options) {
    // This placeholder, built on an empty CGImageRef, stays in use when media is null or carries
    // none of the four sources.
    MQMediaData data = MQMediaData::imageUIImage(UIImage::imageWithCGImage(CGImageRef()));
    // The first source present wins, in the order image, image data, image URL, video URL. Media
    // with both an image and a video URL is therefore exported as a still.
    if (media && media->image())
        data = MQMediaData::imageUIImage(media->image());
    else if (media && media->imageData())
        data = MQMediaData::imageData(media->imageData());
    else if (media && media->imageURL())
        data = MQMediaData::imageURL(*media->imageURL());
    else if (media && media->videoURL())
        data = MQMediaData::videoURL(*media->videoURL());
    return std::make_shared<MQMediaExporter>(presentingController, data, media, std::move(options));
}

long MQMediaExporter::totalAttemptedExports() {
    return MQStoringManager::Statistics::value(MQStoringManager::Statistics::Keys::totalAttemptedExports);
}

long MQMediaExporter::totalSuccessfulExports() {
    return MQStoringManager::Statistics::value(MQStoringManager::Statistics::Keys::totalSuccessfulExports);
}

void MQMediaExporter::setOriginalImageSize(CGSize size) {
    originalImageSize_ = size;
    // 0 x 0 stands for "not known": it is stored, but a sheet already up keeps the size it has. A
    // size with just one zero side still counts as known.
    if (size.width == 0 && size.height == 0) return;
    if (exportMediaVC_) exportMediaVC_->originalImageSize = size;
}

void MQMediaExporter::show() {
    auto presenter = presentingController_.lock();
    // The host's controller may be gone by now; then no sheet is made and the delegate hears
    // nothing.
    if (!presenter) return;
    auto vc = std::make_shared<MQExportMediaVC>(mediaData_, exportOptions);
    exportMediaVC_ = vc;
    vc->delegate = std::static_pointer_cast<MQExportMediaVCDelegate>(shared_from_this());
    // Copied once, before presentation, so changing the exporter's flag later does not reach this
    // sheet.
    vc->requiresCustomExportRender = requiresCustomExportRender;
    if (!(originalImageSize_.width == 0 && originalImageSize_.height == 0)) vc->originalImageSize = originalImageSize_;
    vc->setModalPresentationStyle(UIModalPresentationPageSheet);
    vc->view()->setTintColor(presenter->view()->tintColor());
    // The height is taken once and captured by value in the detent block below. A presenter 800
    // points high gives a small detent of 0.3 * 800 = 240, and a later resize does not alter it.
    const CGFloat H = presenter->view()->bounds().size.height;
    if (auto sheet = vc->sheetPresentationController()) {
        sheet->setPrefersGrabberVisible(true);
        sheet->setPreferredCornerRadius(24.0);
        // atof reads just the leading number, so "16.4.1" compares as 16.4. Custom detents exist
        // from iOS 16 on; older systems take the medium detent instead.
        if (std::atof(UIDevice::currentDevice()->systemVersion().c_str()) >= 16.0) {
            sheet->setDetents(
                {UISheetPresentationControllerDetent::customDetentWithIdentifier("", [H](CGFloat) { return 0.3 * H; }),
                 UISheetPresentationControllerDetent::largeDetent()});
            // sheetSize has to name the smaller detent of the pair just set, so change the two
            // together.
            vc->sheetSize = MQExportMediaVC::SheetSize::small;
        } else {
            sheet->setDetents({UISheetPresentationControllerDetent::mediumDetent(),
                               UISheetPresentationControllerDetent::largeDetent()});
            vc->sheetSize = MQExportMediaVC::SheetSize::medium;
        }
    }
    presenter->presentViewController(vc, true);
}

void MQMediaExporter::updateMedia(const std::shared_ptr<UIImage>& image) {
    // Replaces whatever was held, a movie included, with a still. It is stored first so that a
    // later show() uses it even if no sheet is up now.
    mediaData_ = MQMediaData::imageUIImage(image);
    if (exportMediaVC_) exportMediaVC_->updateMedia(mediaData_);
}

void MQMediaExporter::exportMediaVCDidDismiss() {
    // The delegate is told before the reset, so it can still read exportMediaVC() during the call.
    if (auto d = delegate.lock()) d->didDismissMediaExporterWithExporter(this);
    exportMediaVC_.reset();
}

CGSize MQMediaExporter::exportMediaVCRequestsOriginalImageSize() {
    auto d = delegate.lock();
    // CGSizeZero is the answer when there is no delegate or it does not implement the operation.
    return d && d->implementsGetOriginalImageSize() ? d->getOriginalImageSize() : CGSizeZero;
}

std::shared_ptr<UIImage> MQMediaExporter::exportMediaVCRequestsExportImage(long size) {
    // The locked pointer keeps the delegate alive until its image has been returned.
    auto d = delegate.lock();
    return d && d->implementsGetExportImageForExportSize() ? d->getExportImageForExportSizeWithSize(size) : nullptr;
}

void MQMediaExporter::exportMediaVCDidSelectExportOption(MQExportMediaOptionType type) {
    if (type != MQExportMediaOptionType::pdf || !exportMediaVC_) return;
    std::optional<NSURL> url;
    if (auto d = delegate.lock(); d && d->implementsDidSelectExportPDF()) url = d->didSelectExportPDF();
    // Without a URL, whether from no delegate, no implementation or an empty answer, the choice
    // goes back to the sheet as an ordinary system share.
    if (!url) {
        exportMediaVC_->exportOptionSelected(MQExportMediaOptionType::systemShare);
        return;
    }
    UIActivityViewController::Item item;
    item.url = std::make_shared<NSURL>(*url);
    auto sheet = std::make_shared<UIActivityViewController>(std::vector<UIActivityViewController::Item>{item});
    // Anchored on the PDF icon like the sheet's own share sheet, where it shows as a popover.
    if (UIDevice::currentDevice()->userInterfaceIdiom() == UIUserInterfaceIdiomPad) {
        sheet->setModalPresentationStyle(UIModalPresentationPopover);
        if (auto pc = sheet->popoverPresentationController())
            for (auto& icon : exportMediaVC_->layout().allShareIconViewsCollection())
                if (icon->exportMediaOptionType() == MQExportMediaOptionType::pdf) {
                    const CGRect f = icon->frame();
                    pc->setSourceView(icon);
                    // Half the height taken from the middle gives the frame's top, and 8 more
                    // lifts the anchor above it: with the top at 0 and a height of 80, y is 40 -
                    // 40 - 8 = -8.
                    pc->setSourceRect(
                        CGRectMake(0, CGRectGetMidY(f) - f.size.height / 2 - 8, f.size.width, f.size.height));
                    // An arrow pointing down places the popover above the icon.
                    pc->setPermittedArrowDirections(UIPopoverArrowDirectionDown);
                    break;
                }
    }
    // Presented from the export sheet because the host's controller is already presenting that
    // sheet.
    exportMediaVC_->presentViewController(sheet, true);
}
