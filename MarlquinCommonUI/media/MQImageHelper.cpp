/*
 * Resizes, crops, re-encodes and inspects stills that arrive as a decoded image, encoded data or a
 * file URL, all wrapped in MQImageSourceType. Encoded sources are opened through one shared helper
 * and, where possible, read or shrunk by ImageIO without drawing a full-size bitmap; decoded
 * images are mostly redrawn with a UIKit renderer. The methods that produce encoded data through a
 * completion throw MQCreateImageDataError on failure, while the others signal it with null, an
 * empty optional or an unchanged input. Sizes are in points in some methods and in pixels in
 * others, so the scale has to be followed through each path.
 */
#include "MQImageHelper.h"

#include "MQPhotoMetadata.h"
#include "MQFrameworkBundle.h"

#include <CoreImage/CIFilter.h>
#include <CoreImage/CIImage.h>
#include <CoreImage/CIVector.h>
#include <ImageIO/CGImageDestination.h>
#include <ImageIO/CGImageSource.h>
#include <UIKit/UIGraphics.h>
#include <UIKit/UIImage.h>
#include <UIKit/UIDevice.h>

#include <algorithm>

namespace {

// The code is used directly as an index, so the texts must stay in the order of the error codes.
const char* errorText(MQCreateImageDataError::Code code) {
    static const char* const texts[] = {
        "imageDataDoesNotExist",     "cgImageDoesNotExist",       "sourceCreationFailed", "destinationCreationFailed",
        "destinationAddImageFailed", "destinationFinalizeFailed", "createdDataIsEmpty",   "thumbnailCreationFailed"};
    return texts[code];
}

// A decoded image has no encoded bytes to open, so it is first compressed to JPEG at 0.9, which
// drops transparency. Only resizeImageUsingImageIO gets here with an image; the other callers deal
// with that kind before opening.
CGImageSourceRef openSource(const MQImageSourceType& source) {
    switch (source.kind()) {
    case MQImageSourceType::Kind::image: {
        NSData jpeg = UIImageJPEGRepresentation(source.imageValue(), 0.9);
        return jpeg.empty() ? nullptr : CGImageSourceCreateWithData(jpeg);
    }
    case MQImageSourceType::Kind::data: return CGImageSourceCreateWithData(source.sharedDataValue());
    case MQImageSourceType::Kind::url: return CGImageSourceCreateWithURL(source.urlValue());
    }
    return nullptr;
}

/// Finalizes and hands over the data, or throws.
void finish(const CGImageDestinationRef& destination, const CFMutableDataRef& buffer,
            const MQImageHelper::DataCompletion& completion) {
    // The buffer is complete only after finalizing, so this has to come before the empty check and
    // the handover.
    if (!CGImageDestinationFinalize(destination))
        throw MQCreateImageDataError(MQCreateImageDataError::destinationFinalizeFailed);
    if (buffer->empty()) throw MQCreateImageDataError(MQCreateImageDataError::createdDataIsEmpty);
    // The completion may be empty, as in checkHEICSupport, which only needs to know that encoding
    // did not throw. It runs before this function returns.
    if (completion) completion(*buffer);
}

/// The upright pixel size in an encoded still's properties.
std::optional<CGSize> uprightSizeOf(const Plist& properties) {
    // The stored width and height ignore rotation. Orientations 5 to 8 turn the picture by a
    // quarter, so 4032 by 3024 with orientation 6 becomes 3024 by 4032; a missing orientation
    // leaves the sides as stored.
    const Plist* w = properties.objectForKey(kCGImagePropertyPixelWidth);
    const Plist* h = properties.objectForKey(kCGImagePropertyPixelHeight);
    if (!w || !h) return std::nullopt;
    CGSize upright = CGSizeMake(w->doubleValue(), h->doubleValue());
    if (const Plist* o = properties.objectForKey(kCGImagePropertyOrientation); o && o->intValue() >= 5)
        std::swap(upright.width, upright.height);
    if (upright.width <= 0 || upright.height <= 0) return std::nullopt;
    return upright;
}

/// The still decoded upright with its longer side at most `longer` pixels (0: full size).
CGImageRef uprightThumbnail(const CGImageSourceRef& source, double longer) {
    // The first option makes ImageIO build the thumbnail from the picture itself instead of using
    // a small embedded preview; the second applies the stored orientation to the pixels.
    Plist options = Plist::dictionary(
        {{kCGImageSourceCreateThumbnailFromImageAlways, true}, {kCGImageSourceCreateThumbnailWithTransform, true}});
    if (longer > 0) options.setObject(longer, kCGImageSourceThumbnailMaxPixelSize);
    return CGImageSourceCreateThumbnailAtIndex(source, 0, options);
}

/// Encoded bytes made smaller straight from the decoder: a JPEG decodes at a
/// reduced size where that still covers the target, and is then scaled once,
/// upright, without a full-size bitmap drawn into another. nullptr when the
/// target is not smaller than the picture (enlarging redraws instead).
std::shared_ptr<UIImage> shrinkEncodedImage(const MQImageSourceType& imageSource, CGFloat sizeLimit, CGFloat scale) {
    // The limit is in points and the thumbnail in pixels. For a 4000 by 3000 still, limit 500 and
    // scale 2, the target is 500 by 375 points, the thumbnail's longer side is 1000 pixels, and
    // the returned image at scale 2 measures 500 by 375 points again.
    auto source = openSource(imageSource);
    if (!source || sizeLimit <= 0 || scale <= 0) return nullptr;
    const auto upright = uprightSizeOf(CGImageSourceCopyPropertiesAtIndex(source, 0));
    if (!upright) return nullptr;
    const CGSize target = MQImageHelper::getSize(*upright, sizeLimit);
    const double longer = std::max(target.width, target.height) * scale;
    // Both sides must shrink. The negated comparison also turns away NaN sizes, and a longer side
    // under one pixel is refused.
    if (!(target.width * scale < upright->width && target.height * scale < upright->height) || longer < 1)
        return nullptr;
    CGImageRef thumbnail = uprightThumbnail(source, longer);
    return thumbnail ? UIImage::imageWithCGImage(thumbnail, scale) : nullptr;
}

}  // namespace

MQImageSourceType MQImageSourceType::image(std::shared_ptr<UIImage> image) {
    MQImageSourceType s(Kind::image);
    s.image_ = std::move(image);
    return s;
}

MQImageSourceType MQImageSourceType::data(NSData data) {
    return MQImageSourceType::data(std::make_shared<const NSData>(std::move(data)));
}

MQImageSourceType MQImageSourceType::data(std::shared_ptr<const NSData> data) {
    MQImageSourceType s(Kind::data);
    // A null pointer is replaced by empty data, so a source of this kind holds a data object from
    // the start.
    s.data_ = data ? std::move(data) : std::make_shared<const NSData>();
    return s;
}

// Sources of another kind hold no data; the static empty object gives them something that the
// returned reference can outlive the call with.
const NSData& MQImageSourceType::dataValue() const {
    static const NSData none;
    return data_ ? *data_ : none;
}

std::shared_ptr<const NSData> MQImageSourceType::sharedDataValue() const {
    return data_ ? data_ : std::make_shared<const NSData>();
}

MQImageSourceType MQImageSourceType::url(NSURL url) {
    MQImageSourceType s(Kind::url);
    s.url_ = std::move(url);
    return s;
}

// The code goes into the exception twice: as text for what() and as a value that a handler can
// compare.
MQCreateImageDataError::MQCreateImageDataError(Code code) : std::runtime_error(errorText(code)), code_(code) {}

// Always produces JPEG, whatever the source was, and hands it to the completion before returning;
// each failing step throws its own code. The limit is used directly as the longest side in pixels,
// unlike in resizeImage, where it is multiplied by the scale.
void MQImageHelper::resizeImageUsingImageIO(const MQImageSourceType& imageSource, CGFloat sizeLimit,
                                            bool preserveOrientation, bool /*isTemporary*/,
                                            const DataCompletion& completion) const {
    auto source = openSource(imageSource);
    if (!source) throw MQCreateImageDataError(MQCreateImageDataError::sourceCreationFailed);
    Plist options = Plist::dictionary({{kCGImageSourceCreateThumbnailFromImageAlways, true},
                                       {kCGImageSourceThumbnailMaxPixelSize, double(sizeLimit)}});
    // Without this option the thumbnail keeps the pixels as they are stored, not turned upright.
    if (preserveOrientation) options.setObject(true, kCGImageSourceCreateThumbnailWithTransform);
    CGImageRef thumbnail = CGImageSourceCreateThumbnailAtIndex(source, 0, options);
    if (!thumbnail) throw MQCreateImageDataError(MQCreateImageDataError::thumbnailCreationFailed);
    auto buffer = std::make_shared<NSData>();
    auto destination =
        CGImageDestinationCreateWithData(buffer, MQImageFormatType(MQImageFormatType::jpeg).typeIdentifier(), 1);
    if (!destination) throw MQCreateImageDataError(MQCreateImageDataError::destinationCreationFailed);
    CGImageDestinationAddImage(destination, thumbnail,
                               Plist::dictionary({{kCGImageDestinationLossyCompressionQuality, 0.9}}));
    finish(destination, buffer, completion);
}

// The result's longer side is sizeLimit points, that is sizeLimit × scale pixels, and a smaller
// picture is enlarged to it. Encoded sources try the ImageIO shortcut first; when that declines,
// for example because the target is not smaller, they are decoded in full and redrawn like a
// decoded image.
std::shared_ptr<UIImage> MQImageHelper::resizeImage(const MQImageSourceType& imageSource, CGFloat sizeLimit,
                                                    CGFloat scale) const {
    if (imageSource.kind() != MQImageSourceType::Kind::image)
        if (auto shrunk = shrinkEncodedImage(imageSource, sizeLimit, scale)) return shrunk;
    std::shared_ptr<UIImage> image;
    switch (imageSource.kind()) {
    case MQImageSourceType::Kind::image: image = imageSource.imageValue(); break;
    case MQImageSourceType::Kind::data: image = UIImage::imageWithData(imageSource.dataValue()); break;
    case MQImageSourceType::Kind::url: image = UIImage::imageWithContentsOfFile(imageSource.urlValue().path()); break;
    }
    if (!image) return nullptr;
    // Only the ratio of the two sides matters to getSize, so it makes no difference that this size
    // is in points.
    const CGSize target = getSize(image->size(), sizeLimit);
    auto format = UIGraphicsImageRendererFormat::defaultFormat();
    // The renderer's size is in points: a target of 500 by 375 at scale 2 gives a bitmap of 1000
    // by 750 pixels.
    format->scale = scale;
    UIGraphicsImageRenderer renderer(target, format);
    return renderer.imageWithActions(
        [&](UIGraphicsImageRendererContext&) { image->drawInRect(CGRectMake(0, 0, target.width, target.height)); });
}

// Encodes the first picture of the source in the given format. The same options go to the
// destination and to the picture, so a quality or metadata entry placed there reaches the added
// picture.
void MQImageHelper::createImageData(const MQImageSourceType& imageSource, const Plist& options,
                                    MQImageFormatType imageFormat, const DataCompletion& completion) const {
    auto buffer = std::make_shared<NSData>();
    auto destination = CGImageDestinationCreateWithData(buffer, imageFormat.typeIdentifier(), 1, options);
    if (!destination) throw MQCreateImageDataError(MQCreateImageDataError::destinationCreationFailed);
    if (imageSource.kind() == MQImageSourceType::Kind::image) {
        const auto& image = imageSource.imageValue();
        if (!image || !image->CGImage()) throw MQCreateImageDataError(MQCreateImageDataError::cgImageDoesNotExist);
        CGImageDestinationAddImage(destination, image->CGImage(), options);
    } else {
        auto source = openSource(imageSource);
        if (!source) throw MQCreateImageDataError(MQCreateImageDataError::sourceCreationFailed);
        // Adding from the source, instead of from a decoded bitmap, lets the still's own
        // properties carry over, with the options overriding matching entries.
        CGImageDestinationAddImageFromSource(destination, source, 0, options);
    }
    finish(destination, buffer, completion);
}

std::shared_ptr<const CIImage> MQImageHelper::cropImage(const std::shared_ptr<const CIImage>& sourceImage,
                                                        CGRect rect) const {
    auto filter = CIFilter::filterWithName("CICrop");
    if (!filter || !sourceImage) return nullptr;
    filter->setValue(sourceImage, "inputImage");
    filter->setValue(CIVector::vectorWithCGRect(rect), "inputRectangle");
    auto output = filter->outputImage();
    if (!output) return nullptr;
    // The cropped output keeps its place in the source's coordinates: a crop at (100, 50) starts
    // there, so it is moved by (-100, -50) to begin at the origin. The extent is used rather than
    // the rectangle because a rectangle reaching past the picture is cut to what exists.
    const CGRect extent = output->extent();
    return output->imageByApplyingTransform(CGAffineTransformMakeTranslation(-extent.origin.x, -extent.origin.y));
}

// True only if the view is smaller in both directions: an image of 400 by 800 in a view of 300 by
// 900 gives false, although it is too wide.
bool MQImageHelper::isResizeNeeded(CGSize imageSize, CGSize viewSize) {
    return viewSize.width < imageSize.width && viewSize.height < imageSize.height;
}

// Converts points to screen pixels: a view of 390 by 844 on a screen of scale 3 gives 2532.
CGFloat MQImageHelper::getMaxSizeLimitForResize(CGSize viewSize) {
    const CGFloat longer = viewSize.height > viewSize.width ? viewSize.height : viewSize.width;
    return longer * UIScreen::mainScreen()->scale();
}

// The longer side becomes exactly sizeLimit, so small originals grow. With limit 1000, 4000 by
// 3000 gives 1000 by 750 and 3000 by 4000 gives 750 by 1000. Equal sides give a square, as does 0
// by 0, where the ratio is NaN but goes unused.
CGSize MQImageHelper::getSize(CGSize originalSize, CGFloat sizeLimit) {
    const CGFloat r = originalSize.width / originalSize.height;
    if (originalSize.width > originalSize.height) return CGSizeMake(sizeLimit, sizeLimit / r);
    if (originalSize.width < originalSize.height) return CGSizeMake(r * sizeLimit, sizeLimit);
    return CGSizeMake(sizeLimit, sizeLimit);
}

// Unlike getSize, this never enlarges, and a limit below 1 counts as no limit. With limit 1024,
// 4032 by 3024 becomes 1024 by 768. The floor of one pixel matters for very thin pictures: 5000 by
// 2 would otherwise round to a height of 0.
CGSize MQImageHelper::exportPixelSize(CGSize original, std::optional<CGFloat> sizeLimit) {
    const double w = std::round(original.width), h = std::round(original.height);
    const double longer = std::max(w, h);
    if (!sizeLimit || *sizeLimit < 1 || longer <= *sizeLimit) return CGSizeMake(w, h);
    const double scale = *sizeLimit / longer;
    return CGSizeMake(std::max(1.0, double(std::lround(w * scale))), std::max(1.0, double(std::lround(h * scale))));
}

// A UIImage's size already takes its orientation into account, so multiplying by the scale is
// enough. Encoded sources are answered from their properties, without decoding the pixels.
std::optional<CGSize> MQImageHelper::uprightPixelSize(const MQImageSourceType& source) {
    if (source.kind() == MQImageSourceType::Kind::image) {
        const auto& image = source.imageValue();
        if (!image) return std::nullopt;
        const CGSize points = image->size();
        return CGSizeMake(points.width * image->scale(), points.height * image->scale());
    }
    auto opened = openSource(source);
    if (!opened) return std::nullopt;
    return uprightSizeOf(CGImageSourceCopyPropertiesAtIndex(opened, 0));
}

std::shared_ptr<UIImage> MQImageHelper::uprightImage(const MQImageSourceType& source, CGSize pixelSize) {
    const auto full = uprightPixelSize(source);
    if (!full || pixelSize.width < 1 || pixelSize.height < 1) return nullptr;
    // One smaller side is enough to ask for scaling.
    const bool smaller = pixelSize.width < full->width || pixelSize.height < full->height;
    if (source.kind() != MQImageSourceType::Kind::image) {
        auto opened = openSource(source);
        // Only the longer side is passed on, so an encoded still keeps its own proportions, and it
        // is decoded at full size when no reduction is asked for. A decoded image, further down,
        // is instead drawn to fill pixelSize exactly.
        CGImageRef picture =
            opened ? uprightThumbnail(opened, smaller ? std::max(pixelSize.width, pixelSize.height) : 0) : nullptr;
        return picture ? UIImage::imageWithCGImage(picture, 1) : nullptr;
    }
    // The image cannot be null here: uprightPixelSize returned nothing for a null one, which ended
    // the method above.
    const auto& image = source.imageValue();
    if (!image->CGImage()) return nullptr;
    // An upright image at scale 1 that needs no reduction is returned as it is, even if pixelSize
    // is larger; the others are redrawn.
    if (!smaller && image->imageOrientation() == UIImageOrientationUp && image->scale() == 1) return image;
    // Drawn once at the size: the orientation is applied as it is drawn.
    auto format = UIGraphicsImageRendererFormat::defaultFormat();
    // Scale 1 makes points equal pixels; the default format would multiply pixelSize by the
    // screen's scale.
    format->scale = 1;
    UIGraphicsImageRenderer renderer(pixelSize, format);
    return renderer.imageWithActions([&](UIGraphicsImageRendererContext&) {
        image->drawInRect(CGRectMake(0, 0, pixelSize.width, pixelSize.height));
    });
}

// Collects the metadata to write beside pixels that uprightImage has already turned and scaled. A
// decoded image or a source that cannot be opened yields an empty dictionary, without even the
// orientation tags.
Plist MQImageHelper::carriedMetadata(const MQImageSourceType& source, CGSize pixelSize) {
    Plist carried = Plist::dictionary();
    if (source.kind() == MQImageSourceType::Kind::image) return carried;
    auto opened = openSource(source);
    if (!opened) return carried;
    const Plist properties = CGImageSourceCopyPropertiesAtIndex(opened, 0);
    // Only these four groups are copied; other top-level properties, such as the old pixel width
    // and height, stay behind.
    for (const char* key : {kCGImagePropertyExifDictionary, kCGImagePropertyTIFFDictionary,
                            kCGImagePropertyGPSDictionary, kCGImagePropertyIPTCDictionary})
        if (const Plist* dictionary = properties.objectForKey(key); dictionary && dictionary->isDictionary())
            carried.setObject(*dictionary, key);
    // The pixels are written upright at their new size: the tags say so.
    Plist tiff = carried.objectForKey(kCGImagePropertyTIFFDictionary) ? carried[kCGImagePropertyTIFFDictionary]
                                                                      : Plist::dictionary();
    // Keeping an old value such as 6 would make a viewer turn the upright pixels once more. The
    // TIFF group is created for this tag even if the source had none, whereas EXIF is only
    // corrected where it exists.
    tiff.setObject(Plist(1), kCGImagePropertyTIFFOrientation);
    carried.setObject(tiff, kCGImagePropertyTIFFDictionary);
    if (const Plist* exif = carried.objectForKey(kCGImagePropertyExifDictionary)) {
        Plist resized = *exif;
        resized.setObject(Plist(long(pixelSize.width)), kCGImagePropertyExifPixelXDimension);
        resized.setObject(Plist(long(pixelSize.height)), kCGImagePropertyExifPixelYDimension);
        carried.setObject(resized, kCGImagePropertyExifDictionary);
    }
    // Orientation is held both here and in the TIFF group, so both are set to 1 to agree.
    carried.setObject(Plist(1), kCGImagePropertyOrientation);
    return carried;
}

// Both portrait cases ask for the up orientation, which leaves the picture unturned. Both
// landscape cases share one turn that depends only on the camera: left for the back camera, right
// for any other. The image must not be null, since it is dereferenced without a check.
std::shared_ptr<const CIImage> MQImageHelper::ciImageForInterfaceOrientation(
    const std::shared_ptr<const CIImage>& image, MQCameraLocationType cameraLocation,
    UIInterfaceOrientation interfaceOrientation) {
    switch (interfaceOrientation) {
    case UIInterfaceOrientationPortrait:
    case UIInterfaceOrientationPortraitUpsideDown:
        return image->imageByApplyingCGOrientation(kCGImagePropertyOrientationUp);
    case UIInterfaceOrientationLandscapeLeft:
    case UIInterfaceOrientationLandscapeRight:
        return image->imageByApplyingCGOrientation(cameraLocation == MQCameraLocationType::back
                                                       ? kCGImagePropertyOrientationLeft
                                                       : kCGImagePropertyOrientationRight);
    default: return image;
    }
}

namespace {
// Separates "no readable properties" from an empty dictionary: a missing source or a result that
// is not a dictionary gives nothing.
std::optional<Plist> propertiesOf(const CGImageSourceRef& source) {
    if (!source) return std::nullopt;
    Plist properties = CGImageSourceCopyPropertiesAtIndex(source, 0);
    if (!properties.isDictionary()) return std::nullopt;
    return properties;
}
}  // namespace

std::optional<Plist> MQImageHelper::getMetadataProperties(const NSData& imageData) {
    return propertiesOf(CGImageSourceCreateWithData(imageData));
}

std::optional<Plist> MQImageHelper::getMetadataProperties(std::shared_ptr<const NSData> imageData) {
    return propertiesOf(CGImageSourceCreateWithData(std::move(imageData)));
}

// Success returns data encoded in imageFormat; any failure returns the input bytes in whatever
// format they had. Nothing is thrown, so a caller that needs to know the resulting format has to
// check it, for example with getImageFormat.
NSData MQImageHelper::addMetadata(const NSData& imageData, const MQPhotoMetadata& metadata,
                                  MQImageFormatType imageFormat) {
    // Only the dictionaries the caller gives replace the still's own; an
    // absent one is left out, so the source's EXIF, IPTC, TIFF or GPS stays.
    Plist properties = Plist::dictionary();
    if (metadata.exifDict) properties.setObject(*metadata.exifDict, kCGImagePropertyExifDictionary);
    if (metadata.iptcDict) properties.setObject(*metadata.iptcDict, kCGImagePropertyIPTCDictionary);
    if (metadata.tiffDict) properties.setObject(*metadata.tiffDict, kCGImagePropertyTIFFDictionary);
    if (metadata.gpsDict) properties.setObject(*metadata.gpsDict, kCGImagePropertyGPSDictionary);
    auto source = CGImageSourceCreateWithData(imageData);
    auto buffer = std::make_shared<NSData>();
    // A source that failed to open also leaves the destination null, so the single check below
    // covers both failures.
    auto destination = source ? CGImageDestinationCreateWithData(buffer, imageFormat.typeIdentifier(), 1) : nullptr;
    if (!destination) return imageData;
    CGImageDestinationAddImageFromSource(destination, source, 0, properties);
    // A failed encoding leaves the buffer empty: the caller keeps its image then.
    if (!CGImageDestinationFinalize(destination) || buffer->empty()) return imageData;
    return *buffer;
}

// A decoded image has no container format, so it gives nothing, as does an encoded type outside
// HEIC, JPEG and PNG, such as GIF.
std::optional<MQImageFormatType> MQImageHelper::getImageFormat(const MQImageSourceType& imageSource) {
    if (imageSource.kind() == MQImageSourceType::Kind::image) return std::nullopt;
    auto source = openSource(imageSource);
    if (!source) return std::nullopt;
    return MQImageFormatType::fromTypeIdentifier(CGImageSourceGetType(source));
}

bool MQImageHelper::checkHEICSupport() { return checkHEICSupport(MQFrameworkBundle::bundle()); }

// Finds out by trying: a bundled JPEG is encoded as HEIC and the result dropped, since no
// completion is passed. A thrown MQCreateImageDataError means no. A missing bundle or probe
// picture also answers false, so false does not prove that the device lacks an encoder. The
// encoding is repeated on each call, because the answer is not kept.
bool MQImageHelper::checkHEICSupport(const NSBundleRef& bundle) {
    if (!bundle) return false;
    NSURL probe = bundle->URLForResource("MQCheckHEICSupport", "jpg");
    if (!probe.isValid()) return false;
    try {
        MQImageHelper().createImageData(MQImageSourceType::url(probe),
                                        Plist::dictionary({{kCGImageDestinationLossyCompressionQuality, 0.9}}),
                                        MQImageFormatType::heic, nullptr);
        return true;
    } catch (const MQCreateImageDataError&) {
        return false;
    }
}
