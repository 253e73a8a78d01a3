#pragma once
// Keys of image property dictionaries and of source/destination options. The
// values are the strings the platform uses, so property dictionaries read
// from files and written by callers look the same. The type identifiers
// (kUTTypeJPEG, …) come from Foundation, their one declaration.

#include <Foundation/UTType.h>

inline const char* const kCGImagePropertyPixelWidth = "PixelWidth";
inline const char* const kCGImagePropertyPixelHeight = "PixelHeight";
inline const char* const kCGImagePropertyDepth = "Depth";
inline const char* const kCGImagePropertyColorModel = "ColorModel";
inline const char* const kCGImagePropertyColorModelRGB = "RGB";
inline const char* const kCGImagePropertyColorModelGray = "Gray";
inline const char* const kCGImagePropertyHasAlpha = "HasAlpha";
inline const char* const kCGImagePropertyFileSize = "FileSize";

// The orientation key (1…8, as in EXIF) and the eight orientations.
inline const char* const kCGImagePropertyOrientation = "Orientation";
enum CGImagePropertyOrientation : int {
    kCGImagePropertyOrientationUp = 1,
    kCGImagePropertyOrientationUpMirrored = 2,
    kCGImagePropertyOrientationDown = 3,
    kCGImagePropertyOrientationDownMirrored = 4,
    kCGImagePropertyOrientationLeftMirrored = 5,
    kCGImagePropertyOrientationRight = 6,
    kCGImagePropertyOrientationRightMirrored = 7,
    kCGImagePropertyOrientationLeft = 8,
};

inline const char* const kCGImagePropertyExifDictionary = "{Exif}";
inline const char* const kCGImagePropertyTIFFDictionary = "{TIFF}";
inline const char* const kCGImagePropertyGPSDictionary = "{GPS}";
inline const char* const kCGImagePropertyIPTCDictionary = "{IPTC}";
inline const char* const kCGImagePropertyPNGDictionary = "{PNG}";
inline const char* const kCGImagePropertyGIFDictionary = "{GIF}";
inline const char* const kCGImagePropertyMakerAppleDictionary = "{MakerApple}";
/// A JPEG's coding: {JFIF} with IsProgressive (a picture coded in several scans,
/// each refining the whole picture; decoding it at a reduced size costs nearly
/// what decoding it whole does).
inline const char* const kCGImagePropertyJFIFDictionary = "{JFIF}";
inline const char* const kCGImagePropertyJFIFIsProgressive = "IsProgressive";

inline const char* const kCGImagePropertyExifUserComment = "UserComment";
inline const char* const kCGImagePropertyExifDateTimeOriginal = "DateTimeOriginal";
inline const char* const kCGImagePropertyExifPixelXDimension = "PixelXDimension";
inline const char* const kCGImagePropertyExifPixelYDimension = "PixelYDimension";

inline const char* const kCGImagePropertyTIFFMake = "Make";
inline const char* const kCGImagePropertyTIFFModel = "Model";
inline const char* const kCGImagePropertyTIFFSoftware = "Software";
inline const char* const kCGImagePropertyTIFFDocumentName = "DocumentName";
inline const char* const kCGImagePropertyTIFFImageDescription = "ImageDescription";
inline const char* const kCGImagePropertyTIFFDateTime = "DateTime";
inline const char* const kCGImagePropertyTIFFOrientation = "Orientation";

/// Latitude and longitude are positive decimal degrees with their "N"/"S", "E"/"W" refs.
inline const char* const kCGImagePropertyGPSLatitude = "Latitude";
inline const char* const kCGImagePropertyGPSLatitudeRef = "LatitudeRef";
inline const char* const kCGImagePropertyGPSLongitude = "Longitude";
inline const char* const kCGImagePropertyGPSLongitudeRef = "LongitudeRef";
inline const char* const kCGImagePropertyGPSAltitude = "Altitude";
inline const char* const kCGImagePropertyGPSAltitudeRef = "AltitudeRef";
inline const char* const kCGImagePropertyGPSTimeStamp = "TimeStamp";
inline const char* const kCGImagePropertyGPSDateStamp = "DateStamp";

inline const char* const kCGImagePropertyIPTCObjectName = "ObjectName";
inline const char* const kCGImagePropertyIPTCKeywords = "Keywords";
inline const char* const kCGImagePropertyIPTCProgramVersion = "ProgramVersion";
inline const char* const kCGImagePropertyIPTCCaptionAbstract = "Caption/Abstract";

inline const char* const kCGImagePropertyPNGTitle = "Title";
inline const char* const kCGImagePropertyPNGSoftware = "Software";
inline const char* const kCGImagePropertyPNGDescription = "Description";
inline const char* const kCGImagePropertyPNGAuthor = "Author";
inline const char* const kCGImagePropertyPNGCopyright = "Copyright";
inline const char* const kCGImagePropertyPNGComment = "Comment";

/// Seconds; DelayTime is clamped to 0.1 when the file asks for less than 0.011.
inline const char* const kCGImagePropertyGIFDelayTime = "DelayTime";
inline const char* const kCGImagePropertyGIFUnclampedDelayTime = "UnclampedDelayTime";
/// 0 = loop for ever; absent = play once.
inline const char* const kCGImagePropertyGIFLoopCount = "LoopCount";
inline const char* const kCGImagePropertyGIFHasGlobalColorMap = "HasGlobalColorMap";

// Source options.
inline const char* const kCGImageSourceTypeIdentifierHint = "kCGImageSourceTypeIdentifierHint";
inline const char* const kCGImageSourceShouldCache = "kCGImageSourceShouldCache";
inline const char* const kCGImageSourceCreateThumbnailFromImageIfAbsent =
    "kCGImageSourceCreateThumbnailFromImageIfAbsent";
inline const char* const kCGImageSourceCreateThumbnailFromImageAlways = "kCGImageSourceCreateThumbnailFromImageAlways";
inline const char* const kCGImageSourceThumbnailMaxPixelSize = "kCGImageSourceThumbnailMaxPixelSize";
inline const char* const kCGImageSourceCreateThumbnailWithTransform = "kCGImageSourceCreateThumbnailWithTransform";

// Destination options and per-image properties.
/// 0 (smallest) … 1 (best); JPEG and HEIC.
inline const char* const kCGImageDestinationLossyCompressionQuality = "kCGImageDestinationLossyCompressionQuality";
/// The EXIF orientation (1-8) to record for the image; same effect as kCGImagePropertyOrientation.
inline const char* const kCGImageDestinationOrientation = "kCGImageDestinationOrientation";
