#pragma once
// The export screen's image toolbox: shrinking through an ImageIO thumbnail
// or by redrawing, encoding into HEIC, JPEG or PNG with the caller's
// properties, cropping, turning a camera image to the interface orientation,
// metadata in and out, the format of encoded data, and the HEIC probe.

#include "MarlquinCommonUI/helpers/MQCameraTypes.h"
#include "MarlquinCommonUI/media/MQExportSettingsTypes.h"

#include <CoreGraphics/CGGeometry.h>
#include <Foundation/NSBundle.h>
#include <Foundation/NSData.h>
#include <Foundation/NSURL.h>
#include <Foundation/Plist.h>
#include <UIKit/UIGeometry.h>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

class UIImage;
class CIImage;
class MQPhotoMetadata;

/// A decoded bitmap, encoded image bytes, or a file holding them.
class MQImageSourceType {
public:
    enum class Kind { image, data, url };
    static MQImageSourceType image(std::shared_ptr<UIImage> image);
    static MQImageSourceType data(NSData data);
    /// Bytes shared with their owner (never changed): no copy is made.
    static MQImageSourceType data(std::shared_ptr<const NSData> data);
    static MQImageSourceType url(NSURL url);

    Kind kind() const { return kind_; }
    const std::shared_ptr<UIImage>& imageValue() const { return image_; }
    const NSData& dataValue() const;
    /// The same bytes, shared (an empty buffer for the other kinds).
    std::shared_ptr<const NSData> sharedDataValue() const;
    const NSURL& urlValue() const { return url_; }

private:
    explicit MQImageSourceType(Kind kind) : kind_(kind) {}
    Kind kind_;
    std::shared_ptr<UIImage> image_;
    std::shared_ptr<const NSData> data_;
    NSURL url_;
};

/// Thrown by the encoding and resizing operations; code() is the case's position.
class MQCreateImageDataError : public std::runtime_error {
public:
    enum Code {
        imageDataDoesNotExist = 0,
        cgImageDoesNotExist = 1,
        sourceCreationFailed = 2,
        destinationCreationFailed = 3,
        destinationAddImageFailed = 4,
        destinationFinalizeFailed = 5,
        createdDataIsEmpty = 6,
        thumbnailCreationFailed = 7,
    };
    explicit MQCreateImageDataError(Code code);
    Code code() const { return code_; }

private:
    Code code_;
};

class MQImageHelper {
public:
    using DataCompletion = std::function<void(const std::optional<NSData>&)>;

    /// A JPEG (quality 0.9) thumbnail whose longer side is at most sizeLimit,
    /// upright when preserveOrientation; isTemporary changes nothing.
    void resizeImageUsingImageIO(const MQImageSourceType& imageSource, CGFloat sizeLimit, bool preserveOrientation,
                                 bool isTemporary, const DataCompletion& completion) const;
    /// The image redrawn at getSize(forOriginalSize:sizeLimit:) with that scale.
    std::shared_ptr<UIImage> resizeImage(const MQImageSourceType& imageSource, CGFloat sizeLimit, CGFloat scale) const;
    /// Encodes the source in the format with the options as destination and image properties.
    void createImageData(const MQImageSourceType& imageSource, const Plist& options, MQImageFormatType imageFormat,
                         const DataCompletion& completion) const;
    /// The part inside rect, moved to start at (0, 0); nullptr when it cannot be made.
    std::shared_ptr<const CIImage> cropImage(const std::shared_ptr<const CIImage>& sourceImage, CGRect rect) const;

    static bool isResizeNeeded(CGSize imageSize, CGSize viewSize);
    static CGFloat getMaxSizeLimitForResize(CGSize viewSize);
    static CGSize getSize(CGSize originalSize, CGFloat sizeLimit);
    static std::shared_ptr<const CIImage> ciImageForInterfaceOrientation(const std::shared_ptr<const CIImage>& image,
                                                                         MQCameraLocationType cameraLocation,
                                                                         UIInterfaceOrientation interfaceOrientation);
    /// The pixel size a still of `original` upright pixels is written at under a
    /// longer-side limit: scaled down to the limit in whole pixels (rounded as
    /// the decoder's thumbnails are), never enlarged; as it is without a limit.
    static CGSize exportPixelSize(CGSize original, std::optional<CGFloat> sizeLimit);
    /// The upright pixel size of the source (encoded bytes read from their
    /// properties, without decoding; a decoded image's size in pixels).
    static std::optional<CGSize> uprightPixelSize(const MQImageSourceType& source);
    /// The source decoded with its orientation applied (upright pixels) at
    /// `pixelSize` (not larger than the source, as exportPixelSize gives it);
    /// nullptr when it cannot be decoded.
    static std::shared_ptr<UIImage> uprightImage(const MQImageSourceType& source, CGSize pixelSize);
    /// What a re-encoded copy of the photo of `pixelSize` upright pixels keeps
    /// of its metadata: its EXIF, TIFF, GPS and IPTC dictionaries (camera,
    /// dates, place, credits) with orientation 1 and the new pixel dimensions.
    /// Maker notes stay behind. An empty dictionary for a decoded image.
    static Plist carriedMetadata(const MQImageSourceType& source, CGSize pixelSize);
    static std::optional<Plist> getMetadataProperties(const NSData& imageData);
    /// The same for bytes shared with their owner (not copied).
    static std::optional<Plist> getMetadataProperties(std::shared_ptr<const NSData> imageData);
    /// The data re-encoded with the dictionaries the metadata holds; the
    /// source's own dictionaries stay where the metadata has none. The data
    /// unchanged when it cannot be opened or re-encoded.
    static NSData addMetadata(const NSData& imageData, const MQPhotoMetadata& metadata, MQImageFormatType imageFormat);
    static std::optional<MQImageFormatType> getImageFormat(const MQImageSourceType& imageSource);
    /// Whether the probe image of the framework bundle encodes as HEIC (quality 0.9).
    static bool checkHEICSupport();
    /// The same probe with the resource looked up in another bundle.
    static bool checkHEICSupport(const NSBundleRef& bundle);
};
