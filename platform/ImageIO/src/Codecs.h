#pragma once
// The codecs behind image sources and destinations. Every decoder checks
// its input and returns false (never crashes) on corrupt or truncated data.

#include <CoreGraphics/CGImageLimits.h>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <CoreGraphics/CGImage.h>
#include <Foundation/NSData.h>
#include <Foundation/Plist.h>

namespace imageio {

enum class Format { Unknown, PNG, JPEG, GIF, HEIC };

/// Images with more pixels than this are refused (they would need more than
/// 256 MB decoded), so a forged header cannot exhaust memory: the program's
/// one limit (<CoreGraphics/CGImageLimits.h>).
inline constexpr size_t kMaxImagePixels = kCGImageMaxPixels;
/// All frames of an animation together.
inline constexpr size_t kMaxAnimationPixels = size_t(1) << 27;
/// The CPU time (of the decoding thread) one picture may take to decode. The
/// largest picture allowed decodes in well under a second; a small file made
/// to loop the decoder (thousands of empty scans) is refused when it is spent.
inline constexpr double kDecodeBudgetSeconds = 8;
/// Scans of a progressive JPEG: encoders write about ten, and each scan costs
/// a pass over every block of the picture however few bytes it holds. A
/// picture may have 500, the largest picture allowed 32 (under a second).
inline int maxJpegScans(size_t pixels) {
    return int(std::min<size_t>(500, 32 * kMaxImagePixels / std::max<size_t>(pixels, 1)));
}

Format detectFormat(const NSData& data);
const char* typeIdentifier(Format format);
Format formatForType(const std::string& type);

/// Straight RGBA pixels, width × 4 bytes per row.
struct Raster {
    size_t width = 0, height = 0;
    std::vector<uint8_t> rgba;
    bool hasAlpha = false;
    bool gray = false;
};

/// Size and kind of an image, read from its header.
struct ImageInfo {
    size_t width = 0, height = 0;
    bool hasAlpha = false;
    bool gray = false;
    bool progressive = false;  // a JPEG coded in several scans
};

Raster rasterFromImage(const CGImageRef& image);
CGImageRef imageFromRaster(const Raster& raster);
/// The same, taking the raster's bytes over where its layout allows (opaque colour).
CGImageRef imageFromRaster(Raster&& raster);
/// The pixels as displayed under an EXIF orientation (1-8; others = 1).
Raster orientRaster(const Raster& raster, int orientation);
/// Resampled to the given size (area-averaged when shrinking).
Raster scaleRaster(const Raster& raster, size_t width, size_t height);

// PNG: text chunks are read into / written from a {PNG}-style dictionary.
bool probePNG(const NSData& data, ImageInfo& info, Plist* text);
bool decodePNG(const NSData& data, Raster& out);
bool encodePNG(const Raster& raster, const Plist& text, NSData& out);

// JPEG: quality 0…1.
bool probeJPEG(const NSData& data, ImageInfo& info);
/// With `minimumLongerSide`, decodes at the smallest of 1/1, 1/2, 1/4 and 1/8
/// of the size whose longer side still reaches it (a thumbnail, fast). With
/// `limit`, a colour picture whose longer side is above it is area-averaged to
/// that longer side (each side rounded, at least 1) as it decodes, as
/// scaleRaster would, without the full-size picture held.
bool decodeJPEG(const NSData& data, Raster& out, size_t minimumLongerSide = 0, double limit = 0);
bool encodeJPEG(const Raster& raster, double quality, NSData& out);
/// The byte order of opaque 32-bit pixels (x: a byte not used).
enum class OpaqueOrder { RGBX, BGRX, XRGB, XBGR };
/// Opaque 32-bit pixels encoded straight from their rows, without a copy.
bool encodeJPEGRows(const uint8_t* pixels, size_t width, size_t height, size_t bytesPerRow, OpaqueOrder order,
                    double quality, NSData& out);

// GIF decoding: the frames as coded, each composited onto the logical screen
// only when it is asked for, and at the size asked for. A small file can
// declare a large screen and many frames: what it costs is its frames' own
// pixels and the pictures the caller takes, never a full screen per frame.
struct GifCodedFrame {
    size_t left = 0, top = 0, width = 0, height = 0;
    std::vector<uint8_t> indices;  // width × height, rows in display order
    std::vector<uint8_t> colors;   // the palette in force, RGB triples
    int transparentIndex = -1;
    int disposal = 0;       // as in the graphic control block
    double delay = 0;       // seconds as stored
    bool hasAlpha = false;  // the composited frame has a pixel that is not opaque
};
class GifAnimation {
public:
    size_t width = 0, height = 0;
    std::vector<GifCodedFrame> frames;
    std::optional<int> loopCount;
    bool globalColorMap = false;

    /// Frame `index` composited onto the screen with every frame before it,
    /// at `w` × `h` (at most the screen's size): each pixel is the screen
    /// pixel at its centre. Frames asked for in order cost one frame each.
    bool compose(size_t index, size_t w, size_t h, Raster& out);

private:
    size_t canvasWidth_ = 0, canvasHeight_ = 0, shown_ = 0;  // shown_: frames composited so far
    std::vector<uint8_t> canvas_, saved_;
};
bool decodeGIF(const NSData& data, GifAnimation& out);

/// Reduces straight RGBA pixels to at most `maxColors` opaque colours plus,
/// when any pixel has alpha below 128, one transparent entry (index 0).
/// Palette entries are RGB triples; indices one per pixel.
struct Quantized {
    std::vector<uint8_t> palette;  // 3 bytes per entry
    std::vector<uint8_t> indices;
    int transparentIndex = -1;
};
Quantized quantize(const Raster& raster, int maxColors = 256);

// GIF encoding. Frames are reduced to their palettes as they are added, so a
// long animation holds one byte per pixel per frame until it is written.
struct GifFrame {
    size_t width = 0, height = 0;
    Quantized pixels;
    double delay = 0;  // seconds
};
/// The frame cropped or padded (with transparency) to the canvas, then quantised.
GifFrame makeGifFrame(const Raster& raster, size_t canvasWidth, size_t canvasHeight, double delay);
bool encodeGIF(const std::vector<GifFrame>& frames, std::optional<int> loopCount, NSData& out);

// HEIC: the primary image as stored (transformations not applied); the Exif
// and XMP blocks as they are in the file (Exif without its offset prefix).
struct HeifMetadata {
    NSData exif;  // TIFF header onwards
    NSData xmp;
    int orientation = 1;
};
bool probeHEIC(const NSData& data, ImageInfo& info, HeifMetadata* metadata);
bool decodeHEIC(const NSData& data, Raster& out);
bool encodeHEIC(const Raster& raster, double quality, const HeifMetadata& metadata, NSData& out);

// Metadata (Exif, TIFF, GPS, IPTC, XMP-held maker notes).
/// {Exif}, {TIFF}, {GPS}, {IPTC}, {MakerApple} and a top-level Orientation, as present.
Plist readMetadata(const NSData& file);
Plist readMetadataBlocks(const NSData& exif, const NSData& xmp);
/// Replaces the metadata of an encoded JPEG or PNG with `properties`; false on failure.
bool writeMetadata(NSData& file, const Plist& properties);
/// Exif and XMP blocks for a HEIC file.
void encodeMetadataBlocks(const Plist& properties, NSData& exif, NSData& xmp);
/// The embedded EXIF thumbnail (JPEG bytes), empty when there is none.
NSData embeddedThumbnail(const NSData& file);

}  // namespace imageio
