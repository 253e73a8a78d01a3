/*
 * Turns the library's decoded pictures and movie files into UIImage and AVAsset objects, and
 * images back into JPEG. An image creation request passes through jpegDataForImage, whose nullopt
 * for a missing or unencodable image goes on to creationRequestFromData.
 */
#include "ImageBridge.h"

#include "LibraryInternal.h"

#include <AVFoundation/AVAsset.h>
#include <Photos/PHAssetChangeRequest.h>
#include <UIKit/UIImage.h>

std::shared_ptr<UIImage> makeUIImage(const CGImageRef& image) {
    return image ? UIImage::imageWithCGImage(image) : nullptr;
}

std::optional<NSData> jpegDataForImage(const std::shared_ptr<UIImage>& image) {
    if (!image) return std::nullopt;
    auto data = UIImageJPEGRepresentation(image, 0.9);
    if (data.empty()) return std::nullopt;
    return data;
}

std::shared_ptr<AVAsset> makeMovieAsset(const NSURL& url, bool asComposition) {
    auto file = AVURLAsset::URLAssetWithURL(url);
    if (!asComposition || !file) return file;
    auto composition = AVMutableComposition::composition();
    NSErrorPtr error;
    // Copies the file's full duration to the start of the composition; when that fails the caller
    // gets the plain file asset, not a null one.
    if (!composition->insertTimeRange(CMTimeRangeMake(kCMTimeZero, file->duration()), file, kCMTimeZero, &error))
        return file;
    return composition;
}

std::shared_ptr<PHAssetChangeRequest> PHAssetChangeRequest::creationRequestForAssetFromImage(
    const std::shared_ptr<UIImage>& image) {
    auto jpeg = jpegDataForImage(image);
    return creationRequestFromData("creationRequestForAssetFromImage", jpeg);
}
