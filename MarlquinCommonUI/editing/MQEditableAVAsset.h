#pragma once
// The media item an editor works on. MQEditableAVAsset remembers where the
// item came from (file, library asset, media asset, a display name) and
// caches the still the editor shows; MQEditableAVAssetImage holds the bytes
// of a picture file, decodes them on demand and can replace its cached still
// by an upright, resized copy. The video variant is MQEditableAVAssetVideo.

#include <CoreGraphics/CGGeometry.h>
#include <Foundation/NSData.h>
#include <Foundation/NSURL.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class AVAsset;
class AVURLAsset;
class CIImage;
class PHAsset;
class UIImage;

class MQEditableAVAsset : public std::enable_shared_from_this<MQEditableAVAsset> {
public:
    /// Every property empty.
    MQEditableAVAsset();
    /// Stores the URL; when the file is reachable, opens it as a media asset,
    /// otherwise prints why on standard output and leaves `avAsset` empty.
    explicit MQEditableAVAsset(const NSURL& url);
    virtual ~MQEditableAVAsset();

    std::shared_ptr<UIImage> uiImageCache;
    std::optional<NSURL> url;
    std::shared_ptr<PHAsset> phAsset;
    std::shared_ptr<AVAsset> avAsset;
    std::shared_ptr<AVURLAsset> avURLAsset;
    std::optional<std::string> sourceName;

    /// Prepares playback; false for items with nothing to play.
    virtual bool load();
    /// Empties everything but `url`.
    virtual void reset();
    virtual std::shared_ptr<UIImage> uiImage();
    /// uiImage() turned upright as a Core Image image.
    virtual std::shared_ptr<const CIImage> ciImage();
    /// The upright size of the first video track; none without a media asset or video.
    virtual std::optional<CGSize> size();
};

class MQEditableAVAssetImage : public MQEditableAVAsset {
public:
    /// Picture files larger than this are not read.
    static constexpr uint64_t kMaximumFileBytes = uint64_t(256) << 20;

    MQEditableAVAssetImage();
    /// Reads the picture file's bytes (regular files up to kMaximumFileBytes);
    /// `url` and `avAsset` stay empty. Unreadable files leave `imageData` empty.
    explicit MQEditableAVAssetImage(const NSURL& url);

    std::optional<NSData> imageData;

    void reset() override;
    /// The cached still, decoding `imageData` into the cache on first use.
    std::shared_ptr<UIImage> uiImage() override;
    /// Replaces the cache by an upright copy whose longer side is `length`.
    virtual void resize(int length);
    /// Replaces the cache by an upright copy whose shorter side is `minimumEdgeSize`.
    /// A picture with a side of zero is left as it is.
    virtual void resizeMinimumEdge(int minimumEdgeSize);

    /// The longer side that gives a shorter side of `length` for a picture of
    /// `size` (halves rounded away from zero); none when a side is not positive.
    static std::optional<int> maxSideForMinimumEdge(CGSize size, int length);
};

namespace MQCIImage {
/// The image as a Core Image image; with preserveOrientation the picture's
/// orientation is carried as its image-file orientation and applied, so the
/// result is upright. nullptr when no image can be made.
std::shared_ptr<const CIImage> imageWithImage(const std::shared_ptr<UIImage>& image, bool preserveOrientation);
}  // namespace MQCIImage
