#pragma once
// Video operations the framework's screens share: the upright size and the
// frame rate of a video, the picture of one movie merged with the sound of
// another (no re-encoding), a thumbnail, and a creation-date metadata item.

#include <CoreGraphics/CGGeometry.h>
#include <Foundation/NSURL.h>

#include <functional>
#include <memory>
#include <optional>

class AVAsset;
class AVMutableMetadataItem;
class UIImage;

class MQVideoHelper {
public:
    /// The first video track's natural size through its preferred transform,
    /// as absolute values; none without a video track.
    static std::optional<CGSize> getResolution(const std::shared_ptr<AVAsset>& video);
    static std::optional<CGSize> getResolution(const NSURL& video);
    static std::optional<float> getFrameRate(const std::shared_ptr<AVAsset>& asset);
    /// Writes a QuickTime movie at exportURL with the video's picture and the
    /// last video-length stretch of the audio file's sound. The completion
    /// runs exactly once: with the export URL only when the export completed,
    /// otherwise with none (missing tracks, failed insertions, no session, or
    /// a failed or cancelled export). Early failures arrive before the call
    /// returns; a started export reports on the export session's queue.
    static void mergeVideo(const NSURL& videoURL, const NSURL& audioURL, const NSURL& exportURL,
                           std::function<void(std::optional<NSURL>)> completion);
    /// The picture at 1 s (timescale 60), upright; the completion runs on the main queue.
    static void getVideoThumbnail(const NSURL& video, std::function<void(std::shared_ptr<UIImage>)> completion);
    /// A common-key-space creation date item holding now.
    static std::shared_ptr<AVMutableMetadataItem> getCurrentDateMetaDataForExportSession();
};
