#include "ImageBridge.h"

#include "LibraryInternal.h"

#include <AVFoundation/AVAsset.h>
#include <CoreGraphics/CGColorSpace.h>
#include <CoreGraphics/CGDataProvider.h>
#include <CoreGraphics/CGImage.h>
#include <Photos/PHAssetChangeRequest.h>
#include <UIKit/UIImage.h>

std::shared_ptr<UIImage> makeUIImage(DecodedImage&& image) {
    if (image.width <= 0 || image.height <= 0) return nullptr;
    // Decoded stills are opaque or straight alpha; the image wants premultiplied.
    auto& px = image.bgra;
    for (size_t i = 0; i + 3 < px.size(); i += 4) {
        unsigned a = px[i + 3];
        if (a == 255) continue;
        for (int c = 0; c < 3; ++c) px[i + c] = uint8_t((px[i + c] * a + 127) / 255);
    }
    size_t w = size_t(image.width), h = size_t(image.height);
    auto provider = CGDataProviderCreateWithCFData(std::move(image.bgra));
    auto cg = CGImageCreate(w, h, 8, 32, w * 4, CGColorSpaceCreateDeviceRGB(),
                            kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little, provider, nullptr, true,
                            kCGRenderingIntentDefault);
    return UIImage::imageWithCGImage(cg);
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
    if (!composition->insertTimeRange(CMTimeRangeMake(kCMTimeZero, file->duration()), file, kCMTimeZero, &error))
        return file;
    return composition;
}

std::shared_ptr<PHAssetChangeRequest> PHAssetChangeRequest::creationRequestForAssetFromImage(
    const std::shared_ptr<UIImage>& image) {
    auto jpeg = jpegDataForImage(image);
    return creationRequestFromData("creationRequestForAssetFromImage", jpeg);
}
