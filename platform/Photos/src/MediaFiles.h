#pragma once
// What the library needs to know about a media file: its kind, pixel size
// and duration; type identifiers from file names; and pictures of stills
// (at a reduced size for requests) and movies. Stills are read through
// ImageIO and movies through AVFoundation.

#include <CoreGraphics/CGImage.h>

#include <optional>
#include <string>
#include <utility>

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
/// Whether decoding the image file at a reduced size costs nearly what decoding it whole does
/// (a progressive JPEG: every scan is read whatever the size).
bool reducedDecodeCostsWhole(const std::string& path);

/// The pixel size a still's header declares (PNG, JPEG, GIF; HEIC through
/// ImageIO), also for a picture over the pixel limit that nothing decodes;
/// nullopt when the file declares none.
std::optional<std::pair<long, long>> declaredImageSize(const std::string& path);
/// "too large: 144 megapixels, the limit is 67" for a still of width × height
/// over the pixel limit; "" when within it.
std::string tooLargeText(long width, long height);

/// Whether the file can be shown, decoded to its end: "" when it can, else
/// why not, for the person ("not a picture", "too large: …", "damaged: …").
/// For a movie `info` gets its size and the duration it actually plays.
std::string stillRefusal(const std::string& path, MediaInfo* info = nullptr);
std::string movieRefusal(const std::string& path, MediaInfo* info = nullptr);
/// How long a movie whose container claims `claimed` seconds really plays:
/// `claimed` when its last picture decodes, else the end of its last picture
/// that decodes (a file cut short); 0 when none does.
double playableMovieDuration(const std::string& path, double claimed);
