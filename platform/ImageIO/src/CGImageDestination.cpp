/*
 * Collects images for one PNG, JPEG, HEIC or GIF output and encodes them when the destination is
 * finalized. Creating a destination fixes its format, its capacity and where the result goes; an
 * add then stores a raster or, for opaque 32-bit JPEG input, the image itself. GIF frames go to
 * background threads instead, and their results are gathered in the order added. An add that fails
 * sets a flag that makes finalizing fail too. The destination has no lock, so calls on the same
 * one must not overlap.
 */
#include <ImageIO/CGImageDestination.h>

#include <algorithm>
#include <deque>
#include <future>
#include <optional>

#include "Codecs.h"

#include <Foundation/NSProcessInfo.h>

using namespace imageio;

namespace {

// `overlay` laid over `base`: a null value removes the key; dictionaries merge key by key.
Plist merged(const Plist& base, const Plist& overlay) {
    Plist out = base.isDictionary() ? base : Plist::dictionary();
    if (!overlay.isDictionary()) return out;
    for (const auto& [key, value] : overlay.entries()) {
        // A null in the overlay is an instruction, not a value: passing null for {GPS} drops the
        // dictionary inherited from a source image.
        if (value.isNull()) {
            out.removeObjectForKey(key);
        } else if (value.isDictionary()) {
            // A new key is still merged, onto an empty dictionary, so that nulls nested in the
            // value are dropped rather than stored.
            const Plist* existing = out.objectForKey(key);
            out.setObject(merged(existing ? *existing : Plist::dictionary(), value), key);
        } else {
            out.setObject(value, key);
        }
    }
    return out;
}

const char* const kMetadataKeys[] = {kCGImagePropertyExifDictionary, kCGImagePropertyTIFFDictionary,
                                     kCGImagePropertyGPSDictionary, kCGImagePropertyIPTCDictionary,
                                     kCGImagePropertyMakerAppleDictionary};

// The properties a source image hands on to a destination.
Plist inheritedProperties(const Plist& sourceProperties) {
    // Sizes, {GIF} and {JFIF} stay behind, so a copied GIF frame takes its delay from the caller's
    // or the file's properties, not from the source.
    Plist out = Plist::dictionary();
    for (const char* key : kMetadataKeys)
        if (const Plist* v = sourceProperties.objectForKey(key)) out.setObject(*v, key);
    for (const char* key : {kCGImagePropertyOrientation, kCGImagePropertyPNGDictionary})
        if (const Plist* v = sourceProperties.objectForKey(key)) out.setObject(*v, key);
    return out;
}

}  // namespace

class CGImageDestination {
public:
    Format format = Format::Unknown;
    size_t capacity = 0;
    NSURL url;
    CFMutableDataRef data;
    struct Item {
        Raster raster;
        Plist properties;
        // An opaque image a JPEG is encoded from as it is stored (no raster made).
        CGImageRef image;
        OpaqueOrder order = OpaqueOrder::RGBX;
    };
    // For GIF this holds one entry without pixels: the first frame's properties, read for the loop
    // count. The other formats encode the first entry.
    std::vector<Item> items;
    // GIF: frames reduced to palettes as they are added, each on a thread of its own while the
    // caller makes the next (as many at a time as the process has processors); taken in order.
    std::vector<GifFrame> gifFrames;
    // The futures come from std::async, so destroying a destination that was not finalized waits
    // for the reductions still running.
    std::deque<std::future<GifFrame>> gifPending;
    // Frames accepted so far, pending ones included, and the canvas size, which the first frame
    // sets for all.
    size_t gifAdded = 0, gifWidth = 0, gifHeight = 0;
    Plist fileProperties = Plist::dictionary();
    bool failed = false;
    bool finalized = false;

    void add(Raster raster, Plist properties) {
        size_t added = format == Format::GIF ? gifAdded : items.size();
        if (added >= capacity || raster.width == 0) {
            failed = true;
            return;
        }
        if (format == Format::GIF) {
            if (gifAdded++ == 0) gifWidth = raster.width, gifHeight = raster.height;
            while (gifPending.size() >= reducers()) takeReducedFrame();
            // The delay is worked out here, on the caller's thread, so the task owns what it uses
            // and touches no member of the destination. File properties set later do not change
            // this frame's delay. With four processors, adding a fifth frame first waits for the
            // oldest of the four pending.
            gifPending.push_back(std::async(
                std::launch::async, [r = std::move(raster), w = gifWidth, h = gifHeight, delay = gifDelay(properties)] {
                    return makeGifFrame(r, w, h, delay);
                }));
            if (gifAdded == 1)
                items.push_back({Raster(), std::move(properties), nullptr, OpaqueOrder::RGBX});  // keeps the loop count
            return;
        }
        items.push_back({std::move(raster), std::move(properties), nullptr, OpaqueOrder::RGBX});
    }

    /// An image added as it is stored, when the format can take its bytes directly.
    bool addStored(const CGImageRef& image, const Plist& properties) {
        // Refusing is not yet a failure: the caller falls back to add(), which repeats the
        // capacity check and records it.
        if (format != Format::JPEG || items.size() >= capacity) return false;
        auto order = storedOpaqueOrder(image);
        if (!order) return false;
        items.push_back({Raster(), properties, image, *order});
        return true;
    }

    // The byte order of an opaque colour image of 8-bit components in 32-bit
    // pixels, read as it is stored; nullopt for any other kind.
    static std::optional<OpaqueOrder> storedOpaqueOrder(const CGImageRef& image) {
        // Rows may be padded beyond width * 4, since the encoder steps by bytesPerRow. An image
        // refused here goes by way of a raster instead.
        if (!image || image->isMask || image->mask || !image->bytes() || image->bitsPerComponent != 8 ||
            image->bitsPerPixel != 32 || image->bytesPerRow < image->width * 4 ||
            CGColorSpaceGetModel(image->colorSpace) != kCGColorSpaceModelRGB ||
            (image->bitmapInfo & kCGBitmapFloatComponents))
            return std::nullopt;
        const CGBitmapInfo byteOrder = image->bitmapInfo & kCGBitmapByteOrderMask;
        bool little = false;
        if (byteOrder == kCGBitmapByteOrder32Little)
            little = true;
        else if (byteOrder != kCGBitmapByteOrderDefault && byteOrder != kCGBitmapByteOrder32Big)
            return std::nullopt;
        // Little-endian reverses the four bytes of a pixel: skip-first is X,R,G,B as a word and so
        // B,G,R,X in memory. Images with an alpha channel take the default and are flattened from
        // a raster.
        switch (CGImageGetAlphaInfo(image)) {
        case kCGImageAlphaNoneSkipFirst: return little ? OpaqueOrder::BGRX : OpaqueOrder::XRGB;
        case kCGImageAlphaNoneSkipLast: return little ? OpaqueOrder::XBGR : OpaqueOrder::RGBX;
        default: return std::nullopt;
        }
    }

    // Waits for the oldest frame even if later ones are done, which keeps gifFrames in the order
    // added.
    void takeReducedFrame() {
        gifFrames.push_back(gifPending.front().get());
        gifPending.pop_front();
    }

    /// Frames reduced at a time: the processors this process may use.
    static size_t reducers() { return NSProcessInfo::processInfo().activeProcessorCount(); }

    // A frame's delay: its own {GIF} DelayTime (or UnclampedDelayTime), else the file's.
    double gifDelay(const Plist& properties) const {
        for (const Plist* gif : {properties.objectForKey(kCGImagePropertyGIFDictionary),
                                 fileProperties.objectForKey(kCGImagePropertyGIFDictionary)}) {
            if (!gif) continue;
            const Plist* d = gif->objectForKey(kCGImagePropertyGIFDelayTime);
            if (!d) d = gif->objectForKey(kCGImagePropertyGIFUnclampedDelayTime);
            if (d && d->isNumber()) return d->doubleValue();
        }
        return 0;
    }

    // The orientation from any of the keys that carry it, written back as
    // the top-level and TIFF orientation; 1 when none is given.
    static int normaliseOrientation(Plist& props) {
        // The first key holding a number wins, even out of range: a destination orientation of 9
        // beside an orientation of 6 gives 1, and both keys are removed.
        int orientation = 0;
        if (const Plist* o = props.objectForKey(kCGImageDestinationOrientation); o && o->isNumber())
            orientation = o->intValue();
        else if (const Plist* o2 = props.objectForKey(kCGImagePropertyOrientation); o2 && o2->isNumber())
            orientation = o2->intValue();
        else if (const Plist* tiff = props.objectForKey(kCGImagePropertyTIFFDictionary))
            if (const Plist* o3 = tiff->objectForKey(kCGImagePropertyTIFFOrientation); o3 && o3->isNumber())
                orientation = o3->intValue();
        props.removeObjectForKey(kCGImageDestinationOrientation);
        if (orientation < 1 || orientation > 8) {
            props.removeObjectForKey(kCGImagePropertyOrientation);
            return 1;
        }
        props.setObject(Plist(orientation), kCGImagePropertyOrientation);
        return orientation;
    }

    // Decides whether the output needs metadata at all; empty dictionaries do not count. Call it
    // after normaliseOrientation, so that an orientation still present is a valid one.
    static bool hasMetadata(const Plist& props) {
        for (const char* key : kMetadataKeys)
            if (const Plist* v = props.objectForKey(key); v && v->count()) return true;
        return props.objectForKey(kCGImagePropertyOrientation) != nullptr;
    }

    static double quality(const Plist& props, double fallback) {
        // 1.5 becomes 1 and -1 becomes 0; a missing or non-numeric value gives the fallback.
        const Plist* q = props.objectForKey(kCGImageDestinationLossyCompressionQuality);
        return q && q->isNumber() ? std::clamp(q->doubleValue(), 0.0, 1.0) : fallback;
    }

    // Builds the whole file in `out`. On false, `out` may already hold encoded pixels whose
    // metadata could not be added, so the caller must discard it.
    bool encode(NSData& out) {
        if (items.empty()) return false;
        Item& first = items.front();
        Plist props = first.properties;
        int orientation = normaliseOrientation(props);
        switch (format) {
        case Format::PNG: {
            const Plist* text = props.objectForKey(kCGImagePropertyPNGDictionary);
            if (!encodePNG(first.raster, text ? *text : Plist(), out)) return false;
            return !hasMetadata(props) || writeMetadata(out, props);
        }
        case Format::JPEG:
            if (first.image ? !encodeJPEGRows(first.image->bytes(), first.image->width, first.image->height,
                                              first.image->bytesPerRow, first.order, quality(props, 0.8), out)
                            : !encodeJPEG(first.raster, quality(props, 0.8), out))
                return false;
            // As for PNG, metadata is added in a second pass over the finished bytes, and a
            // failure there fails the image.
            return !hasMetadata(props) || writeMetadata(out, props);
        case Format::HEIC: {
            HeifMetadata blocks;
            // HEIC takes its metadata together with the pixels, in one call. The orientation is
            // passed even when it is 1.
            blocks.orientation = orientation;
            if (hasMetadata(props)) encodeMetadataBlocks(props, blocks.exif, blocks.xmp);
            return encodeHEIC(first.raster, quality(props, 0.8), blocks, out);
        }
        case Format::GIF: {
            // The file's loop count wins over the first frame's. It stays empty when neither gives
            // a number, which the encoder can tell from a count of 0.
            std::optional<int> loopCount;
            for (const Plist* gif : {fileProperties.objectForKey(kCGImagePropertyGIFDictionary),
                                     first.properties.objectForKey(kCGImagePropertyGIFDictionary)})
                if (gif && !loopCount)
                    if (const Plist* loops = gif->objectForKey(kCGImagePropertyGIFLoopCount);
                        loops && loops->isNumber())
                        loopCount = loops->intValue();
            while (!gifPending.empty()) takeReducedFrame();
            return encodeGIF(gifFrames, loopCount, out);
        }
        case Format::Unknown: break;
        }
        return false;
    }
};

std::vector<std::string> CGImageDestinationCopyTypeIdentifiers() {
    return {kUTTypePNG, kUTTypeJPEG, kUTTypeGIF, kUTTypeHEIC};
}

namespace {

CGImageDestinationRef makeDestination(const std::string& type, size_t count) {
    Format format = formatForType(type);
    if (format == Format::Unknown || count == 0) return nullptr;
    auto dest = std::make_shared<CGImageDestination>();
    dest->format = format;
    dest->capacity = count;
    return dest;
}

}  // namespace

CGImageDestinationRef CGImageDestinationCreateWithURL(const NSURL& url, const std::string& type, size_t count,
                                                      const Plist& /*options*/) {
    if (!url.isFileURL() || url.path().empty()) return nullptr;
    auto dest = makeDestination(type, count);
    if (dest) dest->url = url;
    return dest;
}

CGImageDestinationRef CGImageDestinationCreateWithData(const CFMutableDataRef& data, const std::string& type,
                                                       size_t count, const Plist& /*options*/) {
    if (!data) return nullptr;
    auto dest = makeDestination(type, count);
    if (dest) dest->data = data;
    return dest;
}

// Repeated calls add up, later ones winning key by key. A default GIF delay must be set before the
// frames that need it are added, while the loop count is read at finalize.
void CGImageDestinationSetProperties(const CGImageDestinationRef& dest, const Plist& properties) {
    if (dest) dest->fileProperties = merged(dest->fileProperties, properties);
}

void CGImageDestinationAddImage(const CGImageDestinationRef& dest, const CGImageRef& image, const Plist& properties) {
    if (!dest) return;
    if (!image) {
        dest->failed = true;
        return;
    }
    Plist props = merged(Plist::dictionary(), properties);
    if (!dest->addStored(image, props)) dest->add(rasterFromImage(image), std::move(props));
}

void CGImageDestinationAddImageFromSource(const CGImageDestinationRef& dest, const CGImageSourceRef& source,
                                          size_t index, const Plist& properties) {
    if (!dest) return;
    // A bad index or an unreadable image gives nullptr, which fails the whole destination rather
    // than leaving a gap.
    CGImageRef image = CGImageSourceCreateImageAtIndex(source, index);
    if (!image) {
        dest->failed = true;
        return;
    }
    Plist base = inheritedProperties(CGImageSourceCopyPropertiesAtIndex(source, index));
    // The caller's properties go on top, so they override or, with null, remove what the source
    // hands on. The pixels are encoded anew from the decoded raster, even from JPEG to JPEG.
    dest->add(rasterFromImage(image), merged(base, properties));
}

bool CGImageDestinationFinalize(const CGImageDestinationRef& dest) {
    if (!dest || dest->finalized || dest->failed) return false;
    // Encoding uses up the pending GIF frames, so a second attempt is refused even after a failed
    // first one.
    dest->finalized = true;
    // A local buffer leaves the caller's data and any existing file untouched when encoding fails.
    NSData encoded;
    if (!dest->encode(encoded)) return false;
    if (dest->data) {
        *dest->data = std::move(encoded);
        return true;
    }
    return NSDataWriteToFile(encoded, dest->url.path());
}
