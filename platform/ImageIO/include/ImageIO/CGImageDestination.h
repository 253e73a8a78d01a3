#pragma once
// Image destinations: encode one or more images (PNG, JPEG, animated GIF,
// HEIC) with their properties into a file or into memory. Nothing is written
// until CGImageDestinationFinalize; a file is written to a temporary path
// beside it and renamed into place only when everything succeeded.
//
// Per-image properties: kCGImageDestinationLossyCompressionQuality (JPEG,
// HEIC), kCGImagePropertyOrientation or kCGImageDestinationOrientation, the
// metadata dictionaries {Exif}, {TIFF}, {GPS}, {IPTC}, {MakerApple} (JPEG,
// PNG, HEIC) and {PNG} text (PNG), and {GIF} DelayTime (GIF). A null value
// for a key deletes that key (or, for a dictionary key, the whole dictionary)
// from the metadata taken over from a source. File properties
// (CGImageDestinationSetProperties): {GIF} LoopCount.

#include <memory>
#include <string>
#include <vector>

#include <CoreGraphics/CGImage.h>
#include <Foundation/NSData.h>
#include <Foundation/NSURL.h>
#include <Foundation/Plist.h>
#include <ImageIO/CGImageProperties.h>
#include <ImageIO/CGImageSource.h>

class CGImageDestination;
using CGImageDestinationRef = std::shared_ptr<CGImageDestination>;
/// Memory a destination writes into: replaced by the encoded file on a successful finalize.
using CFMutableDataRef = std::shared_ptr<NSData>;

/// The type identifiers destinations accept.
std::vector<std::string> CGImageDestinationCopyTypeIdentifiers();
/// nullptr for an unknown type, a zero count or an invalid (non-file) URL.
CGImageDestinationRef CGImageDestinationCreateWithURL(const NSURL& url, const std::string& type, size_t count,
                                                      const Plist& options = Plist());
CGImageDestinationRef CGImageDestinationCreateWithData(const CFMutableDataRef& data, const std::string& type,
                                                       size_t count, const Plist& options = Plist());
void CGImageDestinationSetProperties(const CGImageDestinationRef& dest, const Plist& properties);
/// Adding more images than the count given at creation, or a nullptr image, makes
/// Finalize fail. PNG, JPEG and HEIC files hold the first image; a GIF holds all,
/// each reduced to a 256-colour palette as it is added.
void CGImageDestinationAddImage(const CGImageDestinationRef& dest, const CGImageRef& image,
                                const Plist& properties = Plist());
/// The source's image with the source's properties, overridden by `properties`.
void CGImageDestinationAddImageFromSource(const CGImageDestinationRef& dest, const CGImageSourceRef& source,
                                          size_t index, const Plist& properties = Plist());
/// Encodes and writes; false (and nothing written) when no image was added, an
/// image was missing, too many were added, encoding fails or the file cannot be
/// written. Fewer images than the count are written as they are. Only once.
bool CGImageDestinationFinalize(const CGImageDestinationRef& dest);
inline void CGImageDestinationRelease(const CGImageDestinationRef&) {}
