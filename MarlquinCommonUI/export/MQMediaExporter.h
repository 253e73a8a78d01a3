#pragma once
// The entry point for a host that exports or shares one still or movie: it
// builds the export sheet, presents it over the host's controller with its
// detents, and stands between the sheet and the host's delegate. The host
// keeps the exporter alive while the sheet is shown.
#include "MarlquinCommonUI/media/MQExportMediaTypes.h"
#include "MQExportMediaVC.h"
#include "MQExportMediaViewOptions.h"
#include <Foundation/NSURL.h>
#include <UIKit/UIViewController.h>
#include <memory>
#include <optional>

class MQMediaExporter;

class MQMediaExporterDelegate {
public:
    virtual ~MQMediaExporterDelegate() = default;
    virtual void didDismissMediaExporterWithExporter(MQMediaExporter* exporter) = 0;
    /// Optional operations: a host that does not answer them says so with the
    /// implements… answers (false by default).
    virtual bool implementsDidSelectExportPDF() const { return false; }
    virtual std::optional<NSURL> didSelectExportPDF() { return std::nullopt; }
    virtual bool implementsGetExportImageForExportSize() const { return false; }
    /// Called on a background queue.
    virtual std::shared_ptr<UIImage> getExportImageForExportSizeWithSize(long /*size*/) { return nullptr; }
    virtual bool implementsGetOriginalImageSize() const { return false; }
    virtual CGSize getOriginalImageSize() { return CGSizeZero; }
};

class MQMediaExporter : public MQExportMediaVCDelegate, public std::enable_shared_from_this<MQMediaExporter> {
public:
    static std::shared_ptr<MQMediaExporter> make(const std::shared_ptr<UIViewController>& presentingController,
                                                 const MQMediaData& mediaData,
                                                 std::shared_ptr<MQExportMediaViewOptions> options);
    static std::shared_ptr<MQMediaExporter> make(const std::shared_ptr<UIViewController>& presentingController,
                                                 const std::shared_ptr<MQMediaDataType>& mediaData,
                                                 std::shared_ptr<MQExportMediaViewOptions> options);

    std::weak_ptr<MQMediaExporterDelegate> delegate;
    std::shared_ptr<MQExportMediaViewOptions> exportOptions;
    bool requiresCustomExportRender = false;
    const MQMediaData& mediaData() const { return mediaData_; }
    const std::shared_ptr<MQMediaDataType>& mediaDataClass() const { return mediaDataClass_; }
    CGSize originalImageSize() const { return originalImageSize_; }
    void setOriginalImageSize(CGSize size);
    const std::shared_ptr<MQExportMediaVC>& exportMediaVC() const { return exportMediaVC_; }

    static long totalAttemptedExports();
    static long totalSuccessfulExports();

    void show();
    void updateMedia(const std::shared_ptr<UIImage>& image);

    // The sheet's side.
    void exportMediaVCDidDismiss() override;
    CGSize exportMediaVCRequestsOriginalImageSize() override;
    std::shared_ptr<UIImage> exportMediaVCRequestsExportImage(long size) override;
    void exportMediaVCDidSelectExportOption(MQExportMediaOptionType type) override;

    MQMediaExporter(std::shared_ptr<UIViewController> presentingController, MQMediaData mediaData,
                    std::shared_ptr<MQMediaDataType> mediaDataClass, std::shared_ptr<MQExportMediaViewOptions> options);

private:
    std::weak_ptr<UIViewController> presentingController_;
    MQMediaData mediaData_;
    std::shared_ptr<MQMediaDataType> mediaDataClass_;
    CGSize originalImageSize_{0, 0};
    std::shared_ptr<MQExportMediaVC> exportMediaVC_;
};
