#pragma once
// MQPhotoAppViewController: the template's photo screen — import a still
// through the import sheet, run the chosen processing (the wheel picker's
// choice) in the background under a progress overlay, flip between the source
// and the result, and export the result through the export sheet.
#include "app/shell/camera/MQAppViewController.h"
#include "MQPhotoAppImageProcessorAbstract.h"

#include "MarlquinCommonLibrary/iOS/Sheets/MarlquinImageExporter.h"
#include "MarlquinCommonLibrary/iOS/Sheets/MarlquinImagePicker.h"

#include <UIKit/UIBarButtonItem.h>
#include <UIKit/UISegmentedControl.h>

#include <memory>
#include <string>

class MarlquinRotatableView;

class MQPhotoAppViewController : public MQAppViewController,
                                 public MarlquinImagePickerDelegate,
                                 public MarlquinImageExporterDelegate {
public:
    static constexpr const char* kMakersWebAddress = "https://www.marlquin.example";

    static std::shared_ptr<MQPhotoAppViewController> make();

    void loadView() override;
    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;

    // Actions
    void loadImage(UIBarButtonItem* sender);
    void saveImage(UIBarButtonItem* sender);
    void toggleImage(UISegmentedControl* sender);
    void showSource();
    void showProcessed() {}

    /// Processes the source by the wheel's choice, in the background.
    void processImage();
    std::string currentWheelChoice() const;
    void updateProcessedImage(const std::shared_ptr<UIImage>& image);
    /// Closes the import or export sheet unless it is `except`.
    void dismissAllPopoversExcept(const void* except);

    // Import sheet
    void imagePickerDidGetImage(MarlquinImagePicker* picker, const std::shared_ptr<UIImage>& image) override;
    bool shouldWarnForImageSize(MarlquinImagePicker* picker, CGSize size) override;
    long maxImageSizeForImage(MarlquinImagePicker* picker, const std::shared_ptr<UIImage>& image) override;

    // Export sheet
    bool respondsToSetExportMetadata() const override { return true; }
    void setExportMetadata(Plist& metadata, MarlquinImageExporter* exporter,
                           MarlquinImageExporterMethod method) override;
    void imageExporterWillBeginExporting(MarlquinImageExporter* exporter, MarlquinImageExporterMethod method) override;
    void imageExporterDidFinishExporting(MarlquinImageExporter* exporter, MarlquinImageExporterMethod method) override;
    std::shared_ptr<UIImage> getPreviewForImageExporter(MarlquinImageExporter* exporter) override;
    CGSize getSourceImageSizeForImageExporter(MarlquinImageExporter* exporter) override;
    void getExportImageForImageExporter(MarlquinImageExporter* exporter, MarlquinImageExporterMethod method) override;

    // Wheel
    void valueChanged(long index, MQWheelPickerList* list, MQWheelPicker* picker) override;
    void wheelTapped(long, MQWheelPicker*) override {}

    /// The overlay's text while exporting by a method.
    static std::string exportingTitle(MarlquinImageExporterMethod method);

    std::shared_ptr<UIBarButtonItem> importButton, exportButton, imageToggleGroup;
    std::shared_ptr<UISegmentedControl> imageToggle;
    std::shared_ptr<MarlquinImagePicker> imagePicker;
    std::shared_ptr<MarlquinImageExporter> imageExporter;
    std::shared_ptr<MQPhotoAppImageProcessorAbstract> imageProcessorDelegate;
    std::shared_ptr<MarlquinRotatableView> rotatableView() const;

private:
    std::weak_ptr<MQPhotoAppViewController> weakSelf();
    /// The view the overlays cover: the screen's superview, or the screen itself.
    UIView* overlayHost();
};
