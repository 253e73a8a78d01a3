/*
 * Recognises, measures, decodes and judges picture and movie files for the library. Types come
 * from the file extension through one constant table; sizes, dates and frames come from ImageIO
 * and AVFoundation. The two refusal functions tie the rest together: each runs its cheap header
 * checks before any decoding and returns a reason as text, or an empty string for an accepted
 * file. Only on acceptance do they fill the caller's MediaInfo.
 */
#include "MediaFiles.h"

#include <AVFoundation/AVAsset.h>
#include <AVFoundation/AVAssetImageGenerator.h>
#include <AVFoundation/AVAssetReader.h>
#include <AVFoundation/AVMediaFormat.h>
#include <CoreGraphics/CGColorSpace.h>
#include <CoreGraphics/CGContext.h>
#include <CoreGraphics/CGImageLimits.h>
#include <Foundation/NSURL.h>
#include <ImageIO/CGImageDestination.h>
#include <ImageIO/CGImageSource.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>

namespace {

std::string lower(std::string s) {
    // tolower is undefined for negative values, which a plain char can hold for non-ASCII bytes;
    // hence the cast.
    for (auto& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

struct TypeEntry {
    const char* ext;
    const char* uti;
    bool image;
};
// Order matters where a type has several extensions: extensionForUniformType returns the first
// match, so public.jpeg gives jpg, public.tiff gives tif and public.mpeg-4 gives mp4. Extensions
// must be in lower case, since names are lowered before the comparison.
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
    // Anything missing, not a number or outside 1 to 8 counts as 1, upright, so callers can
    // compare the result without checking it.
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
    // A type not in the table is neither image nor movie: both this function and
    // isMovieUniformType answer false, so one is not the negation of the other.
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
    // Stored as 4000 by 3000 with orientation 6, a picture is reported as 3000 wide and 4000 high,
    // matching the upright picture decodeImageFile produces.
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
            // All six numbers must be read, and the year test turns away blank dates such as
            // 0000:00:00 00:00:00.
            if (std::sscanf(when->stringValue().c_str(), "%d:%d:%d %d:%d:%d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday,
                            &tm.tm_hour, &tm.tm_min, &tm.tm_sec) == 6 &&
                tm.tm_year >= 1900) {
                // std::tm counts years from 1900 and months from 0, so 2021:07 becomes 121 and 6.
                // With tm_isdst at -1, mktime works out daylight saving itself; the text is taken
                // as local time of this machine.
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
        // Latitude and longitude are set together or not at all; altitude is read only when both
        // are there.
        if (lat && lon && lat->isNumber() && lon->isNumber()) {
            auto ref = [&](const char* key) {
                auto* r = gps->objectForKey(key);
                return r && r->isString() ? r->stringValue() : std::string();
            };
            // The sign comes from the reference letter: 33.9 with S becomes -33.9. A missing
            // reference leaves the value as it is.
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
    // The order of the arguments matters: an indefinite duration gives NaN, and std::max then
    // returns its first argument, 0.
    info.duration = std::max(0.0, CMTimeGetSeconds(asset->duration()));
    info.frameRate = track->nominalFrameRate();
    if (info.width <= 0 || info.height <= 0) return std::nullopt;
    return info;
}

CGImageRef decodeImageFile(const std::string& path, int reduction) {
    auto source = sourceFor(path);
    if (!source) return nullptr;
    // Always decodes from the picture itself instead of taking a small preview embedded in the
    // file, and applies the orientation so the result is upright.
    Plist options = Plist::dictionary(
        {{kCGImageSourceCreateThumbnailFromImageAlways, true}, {kCGImageSourceCreateThumbnailWithTransform, true}});
    if (reduction > 1) {
        Plist props = CGImageSourceCopyPropertiesAtIndex(source, 0);
        if (!props.isDictionary()) return nullptr;
        const Plist* w = props.objectForKey(kCGImagePropertyPixelWidth);
        const Plist* h = props.objectForKey(kCGImagePropertyPixelHeight);
        const long longer = std::max(w ? w->integerValue() : 0, h ? h->integerValue() : 0);
        if (longer <= 0) return nullptr;
        // Rounds up, so the size never reaches 0: a longer side of 4001 with reduction 8 gives
        // (4001 + 7) / 8 = 501. ImageIO keeps the proportions within that limit.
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
    // A side of 0 or less becomes 1, since a context needs at least one pixel each way.
    const size_t w = size_t(std::max(width, 1)), h = size_t(std::max(height, 1));
    if (w == CGImageGetWidth(image) && h == CGImageGetHeight(image)) return image;
    auto context = CGBitmapContextCreate(nullptr, w, h, 8, w * 4, CGColorSpaceCreateDeviceRGB(),
                                         kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little);
    if (!context) return nullptr;
    CGContextSetInterpolationQuality(context, kCGInterpolationHigh);
    // Copy mode writes the source pixels as they are, transparency included, instead of blending
    // them over the new context.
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
    // The file is complete only once finalize succeeds, so its result is the answer.
    return CGImageDestinationFinalize(destination);
}

int imageFileOrientation(const std::string& path) {
    return orientationOf(CGImageSourceCopyPropertiesAtIndex(sourceFor(path), 0));
}

bool reducedDecodeCostsWhole(const std::string& path) {
    const Plist props = CGImageSourceCopyPropertiesAtIndex(sourceFor(path), 0);
    const Plist* jfif = props.isDictionary() ? props.objectForKey(kCGImagePropertyJFIFDictionary) : nullptr;
    const Plist* progressive = jfif ? jfif->objectForKey(kCGImagePropertyJFIFIsProgressive) : nullptr;
    // The passes of a progressive JPEG each refine the whole picture, so even a small decode has
    // to read through them. A file without this property counts as not progressive.
    return progressive && progressive->boolValue();
}

namespace {

uint32_t bigEndian(const unsigned char* p, int bytes) {
    uint32_t v = 0;
    // The first byte is the most significant: 0x0F 0xA0 gives 4000. Up to four bytes fit the
    // result.
    for (int i = 0; i < bytes; ++i) v = (v << 8) | p[i];
    return v;
}

/// The size in a JPEG's frame header: markers are walked by their lengths up
/// to the first start-of-frame.
std::optional<std::pair<long, long>> jpegFrameSize(std::ifstream& in) {
    in.seekg(2);
    unsigned char m[9];
    // Each step reads a marker and its two-byte length. The guard bounds the walk in a file made
    // of endless tiny segments or fill bytes.
    for (int guard = 0; guard < 4096 && in.read(reinterpret_cast<char*>(m), 4); ++guard) {
        if (m[0] != 0xFF) return std::nullopt;
        const int marker = m[1];
        if (marker == 0xFF) {  // fill bytes
            // Four bytes were read; going back three makes the second 0xFF the start of the next
            // marker.
            in.seekg(-3, std::ios::cur);
            continue;
        }
        const uint32_t length = bigEndian(m + 2, 2);
        if (length < 2) return std::nullopt;
        // Start-of-frame markers fill this range except for three codes: C4 and CC define tables
        // and C8 is reserved.
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            if (!in.read(reinterpret_cast<char*>(m), 5)) return std::nullopt;
            // The first of the five bytes is the sample precision; height comes before width.
            const long h = long(bigEndian(m + 1, 2)), w = long(bigEndian(m + 3, 2));
            if (w > 0 && h > 0) return std::pair{w, h};
            return std::nullopt;
        }
        // The length counts its own two bytes, which are already read: a segment of length 16 has
        // 14 bytes left to skip.
        in.seekg(std::streamoff(length - 2), std::ios::cur);
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::pair<long, long>> declaredImageSize(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    unsigned char head[24] = {};
    if (!in.read(reinterpret_cast<char*>(head), sizeof head)) {
        // Ten bytes are enough for a GIF's size. The rest of head stays zero, so a shorter file
        // cannot match the PNG test by accident.
        if (in.gcount() < 10) return std::nullopt;
    }
    // A short read leaves the stream in a failed state, in which the JPEG walk could not seek or
    // read.
    in.clear();
    if (std::memcmp(head, "\x89PNG\r\n\x1a\n", 8) == 0 && std::memcmp(head + 12, "IHDR", 4) == 0) {
        const long w = long(bigEndian(head + 16, 4)), h = long(bigEndian(head + 20, 4));
        if (w > 0 && h > 0) return std::pair{w, h};
        return std::nullopt;
    }
    if (std::memcmp(head, "GIF8", 4) == 0) {
        // GIF stores the low byte first: 0x40 0x01 is 64 + 256 = 320.
        const long w = head[6] | (head[7] << 8), h = head[8] | (head[9] << 8);
        if (w > 0 && h > 0) return std::pair{w, h};
        return std::nullopt;
    }
    if (head[0] == 0xFF && head[1] == 0xD8) return jpegFrameSize(in);
    // Other formats: what ImageIO reads of the header.
    Plist props = CGImageSourceCopyPropertiesAtIndex(sourceFor(path), 0);
    const Plist* w = props.isDictionary() ? props.objectForKey(kCGImagePropertyPixelWidth) : nullptr;
    const Plist* h = props.isDictionary() ? props.objectForKey(kCGImagePropertyPixelHeight) : nullptr;
    if (w && h && w->integerValue() > 0 && h->integerValue() > 0)
        return std::pair{w->integerValue(), h->integerValue()};
    return std::nullopt;
}

std::string tooLargeText(long width, long height) {
    if (CGImageSizeWithinLimit(double(width), double(height))) return "";
    // Computed in double so that the product cannot overflow a long; 12000 by 10000 reads as 120
    // megapixels.
    auto megapixels = [](double pixels) { return std::to_string(long(std::lround(pixels / 1e6))); };
    return "too large: " + megapixels(double(width) * double(height)) + " megapixels, the limit is " +
           megapixels(double(kCGImageMaxPixels));
}

std::string stillRefusal(const std::string& path, MediaInfo* out) {
    if (!sourceFor(path)) {
        // Not a format we read at all; a picture over the limit may still say its size.
        if (auto size = declaredImageSize(path)) {
            std::string large = tooLargeText(size->first, size->second);
            if (!large.empty()) return large;
        }
        return "not a picture";
    }
    auto size = declaredImageSize(path);
    // The size limit is applied before any pixels are decoded, so an oversized picture costs no
    // more than its header.
    if (size) {
        std::string large = tooLargeText(size->first, size->second);
        if (!large.empty()) return large;
    }
    auto info = probeImageFile(path);
    // A size that could be read from the header shows this was meant as a picture, so the text
    // says damaged rather than not a picture.
    if (!info) return size ? "damaged: its header cannot be read" : "not a picture";
    // Every row is decoded (at a reduced size where the format allows it): a
    // file cut short or damaged inside fails here rather than as a blank tile.
    const long longer = std::max(info->width, info->height);
    // A longer side of 4000 is decoded at 500; below 2048 the picture is decoded at full size.
    if (!decodeImageFile(path, longer >= 2048 ? 8 : 1)) return "damaged: it cannot be read to its end";
    if (out) *out = *info;
    return "";
}

// Returns the seconds that can really be decoded, at most claimed when that is positive, and 0
// when nothing can be. It tries the last picture first and reads the whole track only when that
// does not settle it.
double playableMovieDuration(const std::string& path, double claimed) {
    auto asset = AVURLAsset::URLAssetWithURL(NSURL::fileURLWithPath(path));
    if (!asset || !asset->isReadable()) return 0;
    auto tracks = asset->tracksWithMediaType(AVMediaTypeVideo);
    if (tracks.empty()) return 0;
    {
        // The usual case, cheaply: the last picture decodes, so the whole movie plays.
        auto generator = AVAssetImageGenerator::assetImageGeneratorWithAsset(asset);
        if (generator && claimed > 0) {
            generator->setMaximumSize(CGSizeMake(64, 64));
            // With zero tolerance the generator must aim for the exact time; otherwise it could
            // hand out a nearby earlier picture and a damaged end would go unnoticed.
            generator->setRequestedTimeToleranceBefore(kCMTimeZero);
            generator->setRequestedTimeToleranceAfter(kCMTimeZero);
            // The picture must be the last one: a decoder that stops early may hand the last it reached.
            const CMTime end = CMTimeRangeGetEnd(tracks.front()->timeRange());
            const float rate = tracks.front()->nominalFrameRate();
            // Allows two frames, but at least a quarter of a second: at 30 frames a second 0.25
            // applies, at 5 it is 0.4.
            const double slack = std::max(0.25, rate > 0 ? 2.0 / rate : 0.0);
            CMTime actual = kCMTimeInvalid;
            // The end of a time range lies just past its last picture, so the request is for 1/600
            // of a second earlier.
            if (generator->copyCGImageAtTime(end - CMTimeMake(1, 600), &actual, nullptr) && CMTIME_IS_NUMERIC(actual) &&
                CMTimeGetSeconds(actual) >= CMTimeGetSeconds(end) - slack)
                return claimed;
        }
    }
    // A file cut short (or damaged near its end): the pictures are read in
    // order, and the movie plays to the end of the last one that decodes.
    auto reader = AVAssetReader::assetReaderWithAsset(asset, nullptr);
    if (!reader) return 0;
    // Asking for a pixel format makes the reader decode. Without settings it would pass on the
    // stored samples, and damaged pictures would count as playable.
    auto output = AVAssetReaderTrackOutput::assetReaderTrackOutputWithTrack(
        tracks.front(), Plist::dictionary({{kCVPixelBufferPixelFormatTypeKey, Plist(1111970369LL)}}));
    if (!output || !reader->canAddOutput(output)) return 0;
    reader->addOutput(output);
    if (!reader->startReading()) return 0;
    // A track may start later than zero, so picture times are measured from its own start.
    const double start = CMTimeGetSeconds(tracks.front()->timeRange().start);
    double playable = 0;
    while (auto sample = output->copyNextSampleBuffer()) {
        const double at = CMTimeGetSeconds(CMSampleBufferGetPresentationTimeStamp(sample));
        double length = CMTimeGetSeconds(CMSampleBufferGetDuration(sample));
        // A sample without a usable duration is given one frame's length: 0.04 seconds at 25
        // frames a second, or 0 when the rate is unknown.
        if (!std::isfinite(length) || length <= 0) {
            const float rate = tracks.front()->nominalFrameRate();
            length = rate > 0 ? 1.0 / rate : 0;
        }
        // Keeps the furthest end seen: a last picture at 9.96 lasting 0.04 gives 10 seconds.
        if (std::isfinite(at)) playable = std::max(playable, at - start + length);
    }
    // Rounding may carry the sum slightly past the header's figure, so 10.02 against a claimed 10
    // gives 10. Without a positive claim the measured length stands.
    return std::clamp(playable, 0.0, claimed > 0 ? claimed : playable);
}

std::string movieRefusal(const std::string& path, MediaInfo* out) {
    auto info = probeVideoFile(path);
    if (!info) return "not a movie we can play";
    const double playable = playableMovieDuration(path, info->duration);
    if (playable <= 0) return "damaged: none of its pictures can be read";
    // A movie cut short is accepted with its shorter length: one that claims 60 seconds but
    // decodes up to 42 is reported as 42.
    info->duration = playable;
    if (out) *out = *info;
    return "";
}
