#pragma once
// What the library needs to know about a media file: its kind, pixel size
// and duration; type identifiers from file names; and decoding of stills at a
// reduced size for requests.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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

/// 8-bit BGRA pixels, upright (the file's orientation applied).
struct DecodedImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> bgra;
};

/// Decodes the still at `path`; `reduction` 1, 2, 4 or 8 decodes at that
/// fraction of the size (fast). nullopt when unreadable.
std::optional<DecodedImage> decodeImageFile(const std::string& path, int reduction = 1);
/// The first frame of a movie, upright as stored.
std::optional<DecodedImage> decodeVideoFrame(const std::string& path);
/// Scales to exactly width × height (area averaging when shrinking).
DecodedImage resizeImage(const DecodedImage& image, int width, int height);
/// Writes the pixels as a JPEG file; false when it cannot.
bool writeJpegFile(const DecodedImage& image, const std::string& path);
/// EXIF orientation of a still (1 when absent or unknown).
int imageFileOrientation(const std::string& path);
