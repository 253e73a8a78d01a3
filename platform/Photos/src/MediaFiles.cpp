#include "MediaFiles.h"

#include <AVFoundation/AVAsset.h>
#include <AVFoundation/AVAssetImageGenerator.h>
#include <AVFoundation/AVMediaFormat.h>
#include <CoreGraphics/CGColorSpace.h>
#include <CoreGraphics/CGContext.h>
#include <Foundation/NSURL.h>
#include <ImageIO/CGImageDestination.h>
#include <ImageIO/CGImageSource.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace {

std::string lower(std::string s) {
    for (auto& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

struct TypeEntry {
    const char* ext;
    const char* uti;
    bool image;
};
const TypeEntry kTypes[] = {
    {"jpg", "public.jpeg", true},
    {"jpeg", "public.jpeg", true},
    {"png", "public.png", true},
    {"heic", "public.heic", true},
    {"heif", "public.heif", true},
    {"gif", "com.compuserve.gif", true},
    {"tif", "public.tiff", true},
    {"tiff", "public.tiff", true},
    {"dng", AVFileTypeDNG, true},
    {"bmp", "com.microsoft.bmp", true},
    {"webp", "org.webmproject.webp", true},
    {"mov", AVFileTypeQuickTimeMovie, false},
    {"mp4", "public.mpeg-4", false},
    {"m4v", "public.mpeg-4", false},
    {"avi", "public.avi", false},
};

CGImageSourceRef sourceFor(const std::string& path) { return CGImageSourceCreateWithURL(NSURL::fileURLWithPath(path)); }

int orientationOf(const Plist& properties) {
    const Plist* o = properties.isDictionary() ? properties.objectForKey(kCGImagePropertyOrientation) : nullptr;
    const long v = o && o->isNumber() ? o->integerValue() : 1;
    return v >= 1 && v <= 8 ? int(v) : 1;
}

}  // namespace

std::string uniformTypeForFilename(const std::string& name) {
    auto dot = name.rfind('.');
    if (dot == std::string::npos) return "public.data";
    auto ext = lower(name.substr(dot + 1));
    for (auto& t : kTypes)
        if (ext == t.ext) return t.uti;
    return "public.data";
}

std::string extensionForUniformType(const std::string& uti) {
    for (auto& t : kTypes)
        if (uti == t.uti) return t.ext;
    return "";
}

bool isImageUniformType(const std::string& uti) {
    for (auto& t : kTypes)
        if (uti == t.uti) return t.image;
    return false;
}

bool isMovieUniformType(const std::string& uti) {
    for (auto& t : kTypes)
        if (uti == t.uti) return !t.image;
    return false;
}

std::optional<MediaInfo> probeImageFile(const std::string& path) {
    auto source = sourceFor(path);
    Plist props = CGImageSourceCopyPropertiesAtIndex(source, 0);
    if (!props.isDictionary()) return std::nullopt;
    const Plist* w = props.objectForKey(kCGImagePropertyPixelWidth);
    const Plist* h = props.objectForKey(kCGImagePropertyPixelHeight);
    if (!w || !h || w->integerValue() <= 0 || h->integerValue() <= 0) return std::nullopt;
    // The size as seen: a quarter turn swaps the stored sides.
    const bool swap = orientationOf(props) >= 5;
    MediaInfo info;
    info.width = swap ? h->integerValue() : w->integerValue();
    info.height = swap ? w->integerValue() : h->integerValue();
    return info;
}

StillMetadata readStillMetadata(const std::string& path) {
    StillMetadata m;
    auto source = CGImageSourceCreateWithURL(NSURL::fileURLWithPath(path));
    if (!source) return m;
    Plist props = CGImageSourceCopyPropertiesAtIndex(source, 0);
    if (!props.isDictionary()) return m;
    if (auto* exif = props.objectForKey(kCGImagePropertyExifDictionary)) {
        if (auto* when = exif->objectForKey(kCGImagePropertyExifDateTimeOriginal); when && when->isString()) {
            std::tm tm{};
            if (std::sscanf(when->stringValue().c_str(), "%d:%d:%d %d:%d:%d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday,
                            &tm.tm_hour, &tm.tm_min, &tm.tm_sec) == 6 &&
                tm.tm_year >= 1900) {
                tm.tm_year -= 1900;
                tm.tm_mon -= 1;
                tm.tm_isdst = -1;
                std::time_t t = std::mktime(&tm);
                if (t != std::time_t(-1)) m.creationDate = double(t) - 978307200.0;  // Unix to absolute time
            }
        }
    }
    if (auto* gps = props.objectForKey(kCGImagePropertyGPSDictionary)) {
        auto* lat = gps->objectForKey(kCGImagePropertyGPSLatitude);
        auto* lon = gps->objectForKey(kCGImagePropertyGPSLongitude);
        if (lat && lon && lat->isNumber() && lon->isNumber()) {
            auto ref = [&](const char* key) {
                auto* r = gps->objectForKey(key);
                return r && r->isString() ? r->stringValue() : std::string();
            };
            m.latitude = lat->doubleValue() * (ref(kCGImagePropertyGPSLatitudeRef) == "S" ? -1 : 1);
            m.longitude = lon->doubleValue() * (ref(kCGImagePropertyGPSLongitudeRef) == "W" ? -1 : 1);
            if (auto* alt = gps->objectForKey(kCGImagePropertyGPSAltitude); alt && alt->isNumber())
                m.altitude = alt->doubleValue() * (ref(kCGImagePropertyGPSAltitudeRef) == "1" ? -1 : 1);
        }
    }
    return m;
}

std::optional<MediaInfo> probeVideoFile(const std::string& path) {
    auto asset = AVURLAsset::URLAssetWithURL(NSURL::fileURLWithPath(path));
    if (!asset || !asset->isReadable()) return std::nullopt;
    auto tracks = asset->tracksWithMediaType(AVMediaTypeVideo);
    if (tracks.empty()) return std::nullopt;
    const auto& track = tracks.front();
    MediaInfo info;
    info.isVideo = true;
    info.width = long(track->naturalSize().width);
    info.height = long(track->naturalSize().height);
    info.duration = std::max(0.0, CMTimeGetSeconds(asset->duration()));
    info.frameRate = track->nominalFrameRate();
    if (info.width <= 0 || info.height <= 0) return std::nullopt;
    return info;
}

CGImageRef decodeImageFile(const std::string& path, int reduction) {
    auto source = sourceFor(path);
    if (!source) return nullptr;
    Plist options = Plist::dictionary(
        {{kCGImageSourceCreateThumbnailFromImageAlways, true}, {kCGImageSourceCreateThumbnailWithTransform, true}});
    if (reduction > 1) {
        Plist props = CGImageSourceCopyPropertiesAtIndex(source, 0);
        if (!props.isDictionary()) return nullptr;
        const Plist* w = props.objectForKey(kCGImagePropertyPixelWidth);
        const Plist* h = props.objectForKey(kCGImagePropertyPixelHeight);
        const long longer = std::max(w ? w->integerValue() : 0, h ? h->integerValue() : 0);
        if (longer <= 0) return nullptr;
        options.setObject(Plist(double((longer + reduction - 1) / reduction)), kCGImageSourceThumbnailMaxPixelSize);
    }
    auto image = CGImageSourceCreateThumbnailAtIndex(source, 0, options);
    return image && CGImageGetWidth(image) > 0 && CGImageGetHeight(image) > 0 ? image : nullptr;
}

CGImageRef decodeVideoFrame(const std::string& path) {
    auto asset = AVURLAsset::URLAssetWithURL(NSURL::fileURLWithPath(path));
    auto generator = AVAssetImageGenerator::assetImageGeneratorWithAsset(asset);
    if (!generator) return nullptr;
    return generator->copyCGImageAtTime(kCMTimeZero, nullptr, nullptr);
}

CGImageRef resizeImage(const CGImageRef& image, int width, int height) {
    if (!image) return nullptr;
    const size_t w = size_t(std::max(width, 1)), h = size_t(std::max(height, 1));
    if (w == CGImageGetWidth(image) && h == CGImageGetHeight(image)) return image;
    auto context = CGBitmapContextCreate(nullptr, w, h, 8, w * 4, CGColorSpaceCreateDeviceRGB(),
                                         kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little);
    if (!context) return nullptr;
    CGContextSetInterpolationQuality(context, kCGInterpolationHigh);
    CGContextSetBlendMode(context, kCGBlendModeCopy);
    CGContextDrawImage(context, CGRectMake(0, 0, CGFloat(w), CGFloat(h)), image);
    return CGBitmapContextCreateImage(context);
}

bool writeJpegFile(const CGImageRef& image, const std::string& path) {
    if (!image) return false;
    auto destination = CGImageDestinationCreateWithURL(NSURL::fileURLWithPath(path), "public.jpeg", 1);
    if (!destination) return false;
    CGImageDestinationAddImage(destination, image,
                               Plist::dictionary({{kCGImageDestinationLossyCompressionQuality, 0.85}}));
    return CGImageDestinationFinalize(destination);
}

int imageFileOrientation(const std::string& path) {
    return orientationOf(CGImageSourceCopyPropertiesAtIndex(sourceFor(path), 0));
}
