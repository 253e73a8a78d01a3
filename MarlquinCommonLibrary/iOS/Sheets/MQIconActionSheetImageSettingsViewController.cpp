/*
 * Lets the user choose JPEG or PNG and one of four sizes, and puts into words what an export with
 * that choice will give. The controls are built first with blank size titles, then filled from the
 * saved defaults. From then on a change of either control runs updateFinalDescription, which
 * rewrites all three texts from the two selected indices. The pixel counts come from the exporter,
 * held weakly in parent, and from sourceSize, so both must be set before the texts are worked out
 * or the counts read 0.
 */
#include "MQIconActionSheetImageSettingsViewController.h"

#include "MQActionSheetToolbar.h"
#include "MQSheetSupport.h"
#include "MarlquinImageExporter.h"

#include <Foundation/NSUserDefaults.h>
#include <UIKit/UIColor.h>
#include <UIKit/UIDevice.h>
#include <UIKit/UISegmentedControl.h>

#include <cstdio>

using mqsheets::text;

namespace {
// "%i" filled in a table text.
std::string withNumbers(const std::string& format, long a, long b = 0) {
    // The result is cut at 511 bytes, so a long translation loses its end and does not overrun the
    // buffer.
    char buffer[512];
    std::string f;
    // Only %i directives are expected; anything else is shown as it stands.
    int count = 0;
    // Builds a printf format that can only consume the two longs: "%i × %i pixels" becomes "%ld ×
    // %ld pixels", and with 1024 and 768 gives "1024 × 768 pixels". A third %i or any other
    // percent sign is doubled and so printed literally.
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == 'i' && count < 2) {
            f += "%ld";
            ++i;
            ++count;
        } else if (format[i] == '%') {
            f += "%%";
        } else {
            f += format[i];
        }
    }
    // Both values are passed even if the format uses one or none, since printf ignores surplus
    // arguments.
    std::snprintf(buffer, sizeof buffer, f.c_str(), a, b);
    return buffer;
}

// Fills the first two "%@" in order. Inserted text is not scanned again, so a percent sign inside
// a or b stays as it is.
std::string withTexts(const std::string& format, const std::string& a, const std::string& b) {
    std::string out;
    int count = 0;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == '@' && count < 2) {
            out += count++ == 0 ? a : b;
            ++i;
        } else {
            out += format[i];
        }
    }
    return out;
}
}  // namespace

MQIconActionSheetImageSettingsViewController::MQIconActionSheetImageSettingsViewController() {
    setTitle(text("Image Settings"));
}

void MQIconActionSheetImageSettingsViewController::loadView() {
    double w = mqsheets::isPad() ? 360 : UIScreen::mainScreen()->bounds().size.width;
    auto root = std::make_shared<UIView>(CGRectMake(0, 0, w, 300));
    root->setBackgroundColor(UIColor::clearColor());
    setView(root);
    imageFormat_ = std::make_shared<UISegmentedControl>(std::vector<std::string>{"JPEG", "PNG"});
    imageFormat_->setFrame(CGRectMake(16, 8, w - 32, 30));
    imageFormat_->addTarget(
        this, [this](UIControl*) { changeImageFormat(); }, UIControlEventValueChanged);
    root->addSubview(imageFormat_);
    formatText_ = std::make_shared<MQActionSheetTextView>(CGRectMake(12, 42, w - 24, 58), 13);
    root->addSubview(formatText_);
    // The four segments must exist here, because viewDidLoad sets their titles by index 0 to 3.
    imageSize_ = std::make_shared<UISegmentedControl>(std::vector<std::string>{"", "", "", ""});
    imageSize_->setFrame(CGRectMake(16, 108, w - 32, 30));
    imageSize_->addTarget(
        this, [this](UIControl*) { changeImageSize(); }, UIControlEventValueChanged);
    root->addSubview(imageSize_);
    sizeText_ = std::make_shared<MQActionSheetTextView>(CGRectMake(12, 142, w - 24, 58), 13);
    root->addSubview(sizeText_);
    finalText_ = std::make_shared<MQActionSheetTextView>(CGRectMake(12, 206, w - 24, 80), 15);
    root->addSubview(finalText_);
    for (auto* t : {formatText_.get(), sizeText_.get(), finalText_.get()}) {
        t->setEditable(false);
        t->setBackgroundColor(UIColor::clearColor());
    }
    // The sheet shows the page as wide as its card, narrower than the screen: every row keeps its margins.
    for (UIView* v : std::initializer_list<UIView*>{imageFormat_.get(), formatText_.get(), imageSize_.get(),
                                                    sizeText_.get(), finalText_.get()})
        v->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
}

void MQIconActionSheetImageSettingsViewController::viewDidLoad() {
    UIViewController::viewDidLoad();
    auto& defaults = NSUserDefaults::standardUserDefaults();
    // integerForKey gives 0 for a key with no value, which selects the first segment.
    imageFormat_->setSelectedSegmentIndex(defaults.integerForKey(kPreferencesMarlquinImageExporterImageFormatKey));
    imageSize_->setSelectedSegmentIndex(defaults.integerForKey(kPreferencesMarlquinImageExporterImageSizeKey));
    const char* titles[] = {"Small", "Medium", "Large", "Original"};
    for (int i = 0; i < 4; ++i) imageSize_->setTitle(text(titles[i]), i);
    updateFinalDescription();
}

// Before the view is loaded this answers 0 (JPEG) and selectedSizeIndex answers 1 (Medium),
// whatever the defaults hold.
long MQIconActionSheetImageSettingsViewController::selectedFormatIndex() const {
    return imageFormat_ ? imageFormat_->selectedSegmentIndex() : 0;
}
long MQIconActionSheetImageSettingsViewController::selectedSizeIndex() const {
    return imageSize_ ? imageSize_->selectedSegmentIndex() : 1;
}

void MQIconActionSheetImageSettingsViewController::updateFinalDescription() {
    // Forces the view to load, so the text views written below exist even when a caller comes here
    // first.
    view();
    auto exporter = parent.lock();
    std::string formatText, formatName;
    switch (selectedFormatIndex()) {
    case 0:
        formatText = text(
            "Smaller files. Best for email and internet use. Images saved to the Film Roll will contain app metadata.");
        formatName = text("compressed JPEG");
        break;
    case 1:
        formatText = text(
            "Larger files. Best for publishing and use in other image editing apps. Image files contain no app "
            "metadata.");
        formatName = text("lossless PNG");
        break;
    default: break;
    }
    // A segmented control with no selection reports -1. The checks for i >= 0 keep that from being
    // cast to a huge unsigned index; the size text then stays empty and the pixel text reads "0 ×
    // 0 pixels".
    long i = selectedSizeIndex();
    std::string sizeText;
    long side = exporter && i >= 0 ? exporter->exportSideForCurrentPlatformForSize((unsigned long)i) : 0;
    if (i >= 0 && i <= 2)
        sizeText = withNumbers(
            text("%i px on the longest side. Your original image will be up-sized if it is smaller."), side);
    else if (i == 3)
        sizeText =
            withNumbers(text("Your original image size, up to %i px. Smaller images will not be up-sized."), side);
    CGSize out =
        exporter && i >= 0 ? exporter->requiredSizeForBestExportOfSourceSize(sourceSize, (unsigned long)i) : CGSizeZero;
    std::string pixels = withNumbers(text("%i × %i pixels"), long(out.width), long(out.height));
    formatText_->setText(formatText);
    sizeText_->setText(sizeText);
    finalText_->setText(withTexts(text("Your image will be saved in %@ format at %@."), formatName, pixels));
}

bool MQIconActionSheetImageSettingsViewController::shouldAutorotateToInterfaceOrientation(long orientation) const {
    return orientation == 1;
}
