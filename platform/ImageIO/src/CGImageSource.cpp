/*
 * Recognises image data by its first bytes and hands out properties, images and thumbnails on
 * request. A source keeps the encoded bytes and fills in the rest when first asked: probe() reads
 * sizes and metadata once, and for GIF that includes decoding the frames. Pixels of the other
 * formats are not cached, so each request for them decodes again. The member functions do not
 * lock; public functions that reach the lazily filled state take the mutex first, and count() runs
 * the probe before an index is used.
 */
#include <ImageIO/CGImageSource.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>

#include "Codecs.h"

using namespace imageio;

namespace {

std::atomic<size_t> decodeCount{0};

}  // namespace

size_t CGImageSourceDecodeCountForTesting() { return decodeCount.load(); }

class CGImageSource {
public:
    // `bytes` must not be null, since `data` is bound to *held. Members are initialised in
    // declaration order, so `held` has to stay above `data`.
    explicit CGImageSource(std::shared_ptr<const NSData> bytes) : held(std::move(bytes)), data(*held) {}
    const std::shared_ptr<const NSData> held;  // the bytes, kept (never changed) while the source lives
    const NSData& data;
    // Set once, before the source is handed out, which is why it can be read without the lock.
    Format format = Format::Unknown;

    // Header facts and metadata, read once.
    bool probed = false;
    bool readable = false;
    ImageInfo info;
    Plist metadata;  // {Exif} … and Orientation
    Plist pngText;
    // GIF frames, read once; each composited when it is asked for.
    bool gifDecoded = false;
    bool gifOk = false;
    GifAnimation gif;
    // Guards the lazily filled members above. It is not recursive: code holding it must use the
    // member functions, as a public function that locks the same source would deadlock.
    std::mutex mutex;

    void probe() {
        if (probed) return;
        // Set before the work, so a file that cannot be read is tried once and then stays
        // unreadable.
        probed = true;
        metadata = Plist::dictionary();
        pngText = Plist::dictionary();
        switch (format) {
        case Format::PNG:
            readable = probePNG(data, info, &pngText);
            if (readable) metadata = readMetadata(data);
            break;
        case Format::JPEG:
            readable = probeJPEG(data, info);
            if (readable) metadata = readMetadata(data);
            break;
        case Format::HEIC: {
            HeifMetadata blocks;
            readable = probeHEIC(data, info, &blocks);
            if (readable) metadata = readMetadataBlocks(blocks.exif, blocks.xmp);
            // Sizes are reported as stored: undo the quarter turn of orientations 5-8.
            if (const Plist* o = metadata.objectForKey(kCGImagePropertyOrientation); o && o->intValue() >= 5)
                std::swap(info.width, info.height);
            break;
        }
        case Format::GIF:
            decodeGif();
            readable = gifOk;
            info.width = gif.width;
            info.height = gif.height;
            break;
        case Format::Unknown: break;
        }
        // An oversized picture counts as unreadable, so count() gives 0 and no pixels are handed
        // out.
        if (info.width * info.height > kMaxImagePixels) readable = false;
    }

    void decodeGif() {
        if (gifDecoded) return;
        gifDecoded = true;
        // Counted once per source, however many frames are asked for; decode() leaves GIF out of
        // its own count.
        ++decodeCount;
        gifOk = decodeGIF(data, gif);
    }

    size_t count() {
        probe();
        if (!readable) return 0;
        return format == Format::GIF ? gif.frames.size() : 1;
    }

    bool decode(size_t index, Raster& out) {
        // count() runs the probe and gives 0 for an unreadable file, so this check covers both a
        // bad index and a bad file.
        if (index >= count()) return false;
        if (format != Format::GIF) ++decodeCount;
        switch (format) {
        case Format::PNG: return decodePNG(data, out);
        case Format::JPEG: return decodeJPEG(data, out);
        case Format::HEIC: return decodeHEIC(data, out);
        case Format::GIF: return gif.compose(index, gif.width, gif.height, out);
        case Format::Unknown: break;
        }
        return false;
    }

    // Gives 1 (upright) when none is recorded. A recorded value is passed on unchecked, so callers
    // test its range.
    int orientation() {
        probe();
        const Plist* o = metadata.objectForKey(kCGImagePropertyOrientation);
        return o ? o->intValue() : 1;
    }
};

CGImageSourceRef CGImageSourceCreateWithData(const NSData& data, const Plist& options) {
    // Checked before the copy below, so that unrecognised data is not duplicated just to be
    // refused.
    if (detectFormat(data) == Format::Unknown) return nullptr;
    return CGImageSourceCreateWithData(std::make_shared<const NSData>(data), options);
}

CGImageSourceRef CGImageSourceCreateWithData(std::shared_ptr<const NSData> data, const Plist& /*options*/) {
    if (!data) return nullptr;
    Format format = detectFormat(*data);
    if (format == Format::Unknown) return nullptr;
    auto source = std::make_shared<CGImageSource>(std::move(data));
    source->format = format;
    return source;
}

CGImageSourceRef CGImageSourceCreateWithURL(const NSURL& url, const Plist& options) {
    if (!url.isFileURL()) return nullptr;
    auto data = NSDataContentsOfFile(url.path());
    if (!data) return nullptr;
    return CGImageSourceCreateWithData(std::make_shared<const NSData>(std::move(*data)), options);
}

std::string CGImageSourceGetType(const CGImageSourceRef& source) {
    return source ? typeIdentifier(source->format) : std::string();
}

size_t CGImageSourceGetCount(const CGImageSourceRef& source) {
    if (!source) return 0;
    std::lock_guard lock(source->mutex);
    return source->count();
}

Plist CGImageSourceCopyProperties(const CGImageSourceRef& source, const Plist& /*options*/) {
    if (!source) return Plist();
    std::lock_guard lock(source->mutex);
    Plist out = Plist::dictionary();
    out.setObject(Plist(source->data.size()), kCGImagePropertyFileSize);
    if (source->format == Format::GIF) {
        source->decodeGif();
        Plist gif = Plist::dictionary();
        if (source->gif.loopCount) gif.setObject(Plist(*source->gif.loopCount), kCGImagePropertyGIFLoopCount);
        gif.setObject(Plist(source->gif.globalColorMap), kCGImagePropertyGIFHasGlobalColorMap);
        out.setObject(gif, kCGImagePropertyGIFDictionary);
    }
    return out;
}

Plist CGImageSourceCopyPropertiesAtIndex(const CGImageSourceRef& source, size_t index, const Plist& /*options*/) {
    if (!source) return Plist();
    std::lock_guard lock(source->mutex);
    if (index >= source->count()) return Plist();
    const ImageInfo& info = source->info;
    Plist out = Plist::dictionary();
    out.setObject(Plist(info.width), kCGImagePropertyPixelWidth);
    out.setObject(Plist(info.height), kCGImagePropertyPixelHeight);
    out.setObject(Plist(8), kCGImagePropertyDepth);
    out.setObject(Plist(info.gray ? kCGImagePropertyColorModelGray : kCGImagePropertyColorModelRGB),
                  kCGImagePropertyColorModel);
    bool hasAlpha = source->format == Format::GIF ? source->gif.frames[index].hasAlpha : info.hasAlpha;
    if (hasAlpha || source->format != Format::JPEG) out.setObject(Plist(hasAlpha), kCGImagePropertyHasAlpha);
    for (const auto& [key, value] : source->metadata.entries()) out.setObject(value, key);
    if (source->format == Format::JPEG)
        out.setObject(Plist::dictionary({{kCGImagePropertyJFIFIsProgressive, info.progressive}}),
                      kCGImagePropertyJFIFDictionary);
    if (source->format == Format::PNG && source->pngText.count())
        out.setObject(source->pngText, kCGImagePropertyPNGDictionary);
    if (source->format == Format::GIF) {
        // Delays of 0.01 s and less are reported as 0.1 s, 0.02 s as it stands; the unclamped key
        // keeps the recorded value. GIF counts in hundredths of a second, so 0.011 separates the
        // two without depending on rounding.
        double delay = source->gif.frames[index].delay;
        Plist gif = Plist::dictionary();
        gif.setObject(Plist(delay < 0.011 ? 0.1 : delay), kCGImagePropertyGIFDelayTime);
        gif.setObject(Plist(delay), kCGImagePropertyGIFUnclampedDelayTime);
        out.setObject(gif, kCGImagePropertyGIFDictionary);
    }
    return out;
}

CGImageRef CGImageSourceCreateImageAtIndex(const CGImageSourceRef& source, size_t index, const Plist& /*options*/) {
    if (!source) return nullptr;
    std::lock_guard lock(source->mutex);
    Raster raster;
    if (!source->decode(index, raster)) return nullptr;
    return imageFromRaster(raster);
}

CGImageRef CGImageSourceCreateThumbnailAtIndex(const CGImageSourceRef& source, size_t index, const Plist& options) {
    if (!source) return nullptr;
    std::lock_guard lock(source->mutex);
    if (index >= source->count()) return nullptr;
    auto flag = [&](const char* key) {
        const Plist* v = options.objectForKey(key);
        return v && v->boolValue();
    };
    Raster raster;
    bool haveRaster = false;
    // With neither flag, only an embedded thumbnail will do. IfAbsent falls back to the image when
    // there is none or it does not decode; Always skips the embedded one.
    if (!flag(kCGImageSourceCreateThumbnailFromImageAlways)) {
        NSData embedded = source->format == Format::JPEG ? embeddedThumbnail(source->data) : NSData();
        if (!embedded.empty()) haveRaster = decodeJPEG(embedded, raster);
        if (!haveRaster && !flag(kCGImageSourceCreateThumbnailFromImageIfAbsent)) return nullptr;
    }
    const Plist* max = options.objectForKey(kCGImageSourceThumbnailMaxPixelSize);
    // 0 stands for no limit. Values below 1 do not shrink either, as the later tests ask for at
    // least 1.
    const double limit = max && max->isNumber() ? max->doubleValue() : 0;
    if (!haveRaster) {
        // A JPEG thumbnail decodes at a reduced size when that still covers the
        // limit; a GIF frame is composited at twice the limit at most (a screen
        // can be far larger than what its frames draw on it), then averaged; a
        // large one (over 2048 px a side at twice) at the limit itself.
        bool decoded = false;
        if (source->format == Format::JPEG && limit >= 1) {
            ++decodeCount;
            // The rounded-up limit picks the decoder's scale, the exact one the final size. For
            // 4000 × 3000 and a limit of 300, 1/8 gives 500 × 375, still enough, and colour rows
            // are averaged to 300 × 225 as they arrive.
            decoded = decodeJPEG(source->data, raster, size_t(std::ceil(limit)), limit);
        } else if (source->format == Format::GIF && limit >= 1) {
            const GifAnimation& gif = source->gif;
            // A limit of 300 composites a 1200 × 800 canvas at 600 × 400; a limit of 1500 would
            // need 3000, so 1500 is used. The scale is capped at 1, and each side is kept at 1
            // pixel or more.
            const double side = 2 * limit <= 2048 ? 2 * limit : limit;
            const double scale = std::min(1.0, side / double(std::max(gif.width, gif.height)));
            decoded = source->gif.compose(index, std::max<size_t>(1, size_t(std::lround(double(gif.width) * scale))),
                                          std::max<size_t>(1, size_t(std::lround(double(gif.height) * scale))), raster);
        } else {
            decoded = source->decode(index, raster);
        }
        if (!decoded) return nullptr;
    }
    // Turning before the limit is applied is fine, since a quarter turn keeps the longer side. An
    // embedded thumbnail is turned by the main image's orientation too.
    if (flag(kCGImageSourceCreateThumbnailWithTransform))
        if (const int orientation = source->orientation(); orientation >= 2 && orientation <= 8)
            raster = orientRaster(raster, orientation);  // upright pixels need no copy
    if (limit > 0) {
        size_t longer = std::max(raster.width, raster.height);
        if (limit >= 1 && double(longer) > limit) {
            // A 4000 × 10 picture limited to 100 has a scale of 0.025; its height rounds to 0 and
            // is raised to 1.
            double scale = limit / double(longer);
            size_t w = std::max<size_t>(1, size_t(std::lround(double(raster.width) * scale)));
            size_t h = std::max<size_t>(1, size_t(std::lround(double(raster.height) * scale)));
            raster = scaleRaster(raster, w, h);
        }
    }
    // Moved, so that opaque colour pixels are passed on without another copy here.
    return imageFromRaster(std::move(raster));
}
