#pragma once
// The export settings page the export sheet pushes: format (JPEG or PNG) and
// size, with texts that say what the choice will produce for the image being
// exported. It stores nothing itself; the exporter saves the choices.

#include <UIKit/UIViewController.h>

#include <memory>

class MarlquinImageExporter;
class MQActionSheetTextView;
class UISegmentedControl;

class MQIconActionSheetImageSettingsViewController : public UIViewController {
public:
    MQIconActionSheetImageSettingsViewController();
    void loadView() override;
    void viewDidLoad() override;
    void changeImageFormat() { updateFinalDescription(); }
    void changeImageSize() { updateFinalDescription(); }
    void updateFinalDescription();
    bool shouldAutorotateToInterfaceOrientation(long orientation) const;

    long selectedFormatIndex() const;
    long selectedSizeIndex() const;
    UISegmentedControl* imageFormat() const { return imageFormat_.get(); }
    UISegmentedControl* imageSize() const { return imageSize_.get(); }
    MQActionSheetTextView* imageFormatDescription() const { return formatText_.get(); }
    MQActionSheetTextView* imageSizeDescription() const { return sizeText_.get(); }
    MQActionSheetTextView* finalDescription() const { return finalText_.get(); }

    std::weak_ptr<MarlquinImageExporter> parent;
    CGSize sourceSize = CGSizeZero;

private:
    std::shared_ptr<UISegmentedControl> imageFormat_, imageSize_;
    std::shared_ptr<MQActionSheetTextView> formatText_, sizeText_, finalText_;
};
