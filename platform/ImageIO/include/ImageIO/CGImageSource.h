#pragma once
// Image sources: decoded images and their properties from PNG, JPEG, GIF
// (all frames) and HEIC data or files.
//
// A source is only made for data whose format is recognised; data that is
// recognised but corrupt or truncated gives a source whose images and
// properties are nil (nullptr / a null Plist) where they cannot be read.

#include <memory>
#include <string>

#include <CoreGraphics/CGImage.h>
#include <Foundation/NSData.h>
#include <Foundation/NSURL.h>
#include <Foundation/Plist.h>
#include <ImageIO/CGImageProperties.h>

class CGImageSource;
using CGImageSourceRef = std::shared_ptr<CGImageSource>;

/// nullptr for empty data or an unrecognised format. Options are accepted for
/// compatibility (kCGImageSourceTypeIdentifierHint, kCGImageSourceShouldCache).
CGImageSourceRef CGImageSourceCreateWithData(const NSData& data, const Plist& options = Plist());
/// The same over bytes the source keeps rather than copies (they must not
/// change while it lives): a large file's bytes are not copied again.
CGImageSourceRef CGImageSourceCreateWithData(std::shared_ptr<const NSData> data, const Plist& options = Plist());
/// nullptr when the file cannot be read or is not an image.
CGImageSourceRef CGImageSourceCreateWithURL(const NSURL& url, const Plist& options = Plist());
/// "public.png", "public.jpeg", "com.compuserve.gif" or "public.heic"; empty for nullptr.
std::string CGImageSourceGetType(const CGImageSourceRef& source);
/// Number of images (GIF frames; 1 for the other formats); 0 when unreadable.
size_t CGImageSourceGetCount(const CGImageSourceRef& source);
/// File-level properties: FileSize and, for GIF, {GIF} with LoopCount when the file loops.
Plist CGImageSourceCopyProperties(const CGImageSourceRef& source, const Plist& options = Plist());
/// The image's properties: PixelWidth, PixelHeight, Depth, ColorModel, HasAlpha,
/// Orientation (when recorded) and the {Exif}, {TIFF}, {GPS}, {IPTC}, {PNG},
/// {GIF} and {MakerApple} dictionaries present. A null Plist when unreadable.
Plist CGImageSourceCopyPropertiesAtIndex(const CGImageSourceRef& source, size_t index, const Plist& options = Plist());
/// The image as stored (its orientation is not applied); nullptr when unreadable.
CGImageRef CGImageSourceCreateImageAtIndex(const CGImageSourceRef& source, size_t index,
                                           const Plist& options = Plist());
/// A thumbnail. With kCGImageSourceCreateThumbnailFromImageAlways (or …IfAbsent
/// when the file holds no thumbnail) it is made from the image; otherwise only an
/// embedded EXIF thumbnail is returned. kCGImageSourceThumbnailMaxPixelSize limits
/// the longer side (never enlarging); kCGImageSourceCreateThumbnailWithTransform
/// applies the image's orientation to the pixels.
CGImageRef CGImageSourceCreateThumbnailAtIndex(const CGImageSourceRef& source, size_t index, const Plist& options);
inline void CGImageSourceRelease(const CGImageSourceRef&) {}
/// How many times the image sources of this process have decoded a file's picture (at any size;
/// a GIF's frames count once): for tests that a picture is decoded no more often than needed.
size_t CGImageSourceDecodeCountForTesting();
