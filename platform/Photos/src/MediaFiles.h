#pragma once
// What the library needs to know about a media file: its kind, pixel size
// and duration; type identifiers from file names; and pictures of stills
// (at a reduced size for requests) and movies. Stills are read through
// ImageIO and movies through AVFoundation.

#include <CoreGraphics/CGImage.h>

#include <optional>
#include <string>

struct MediaInfo {
    bool isVideo = false;
    long width = 0;
    long height = 0;
    double duration = 0;
    double frameRate = 0;
};

/// nullopt when the file is not a readable still.
std::optional<MediaInfo> probeImageFile(const std::string& path);
/// nullopt when the file is not a readable movie.
std::optional<MediaInfo> probeVideoFile(const std::string& path);

/// When and where a still was taken, from its EXIF and GPS metadata.
struct StillMetadata {
    std::optional<double> creationDate;  // absolute time; the EXIF time is local time
    std::optional<double> latitude, longitude, altitude;
};
StillMetadata readStillMetadata(const std::string& path);

/// "public.jpeg" for "x.JPG" and so on; "public.data" when unknown.
std::string uniformTypeForFilename(const std::string& name);
/// The extension (without dot) for a type identifier, "" when unknown.
std::string extensionForUniformType(const std::string& uti);
bool isImageUniformType(const std::string& uti);
bool isMovieUniformType(const std::string& uti);

/// Decodes the still at `path`, upright (its orientation applied); with
/// `reduction` 2, 4 or 8 at about that fraction of the size (fast for JPEG).
/// nullptr when unreadable.
CGImageRef decodeImageFile(const std::string& path, int reduction = 1);
/// The first frame of a movie, as stored; nullptr when unreadable.
CGImageRef decodeVideoFrame(const std::string& path);
/// Scales to exactly width × height.
CGImageRef resizeImage(const CGImageRef& image, int width, int height);
/// Writes the image as a JPEG file; false when it cannot.
bool writeJpegFile(const CGImageRef& image, const std::string& path);
/// The recorded orientation of a still (1 when absent or unknown).
int imageFileOrientation(const std::string& path);
