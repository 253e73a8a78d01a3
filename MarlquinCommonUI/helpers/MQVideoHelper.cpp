/*
 * Reads size and frame rate from a video's first video track, joins a picture with a separate
 * sound recording, takes a still image and makes a creation-date item. Missing assets or tracks
 * lead to an empty result. The merge and the still deliver through a completion: the still's runs
 * on the main queue, while the merge's runs on the caller's thread for early failures and in the
 * export handler otherwise.
 */
#include "MQVideoHelper.h"

#include <AVFoundation/AVAsset.h>
#include <AVFoundation/AVAssetExportSession.h>
#include <AVFoundation/AVAssetImageGenerator.h>
#include <AVFoundation/AVMediaFormat.h>
#include <AVFoundation/AVMetadataItem.h>
#include <CoreMedia/CMTime.h>
#include <CoreMedia/CMTimeRange.h>
#include <Dispatch/Dispatch.h>
#include <Foundation/NSDate.h>
#include <UIKit/UIImage.h>

#include <cmath>

std::optional<CGSize> MQVideoHelper::getResolution(const std::shared_ptr<AVAsset>& video) {
    if (!video) return std::nullopt;
    auto tracks = video->tracksWithMediaType(AVMediaTypeVideo);
    if (tracks.empty()) return std::nullopt;
    // The natural size ignores rotation. A 1920 by 1080 track turned by 90 degrees transforms to a
    // size with one negative side, such as -1080 by 1920, and the absolute values give 1080 by
    // 1920.
    const CGSize size = CGSizeApplyAffineTransform(tracks.front()->naturalSize(), tracks.front()->preferredTransform());
    return CGSizeMake(std::fabs(size.width), std::fabs(size.height));
}

std::optional<CGSize> MQVideoHelper::getResolution(const NSURL& video) {
    return getResolution(AVAsset::assetWithURL(video));
}

std::optional<float> MQVideoHelper::getFrameRate(const std::shared_ptr<AVAsset>& asset) {
    if (!asset) return std::nullopt;
    auto tracks = asset->tracksWithMediaType(AVMediaTypeVideo);
    if (tracks.empty()) return std::nullopt;
    return tracks.front()->nominalFrameRate();
}

// Copies both tracks into a new composition and exports that. Each step that fails before the
// export ends the method with an empty completion.
void MQVideoHelper::mergeVideo(const NSURL& videoURL, const NSURL& audioURL, const NSURL& exportURL,
                               std::function<void(std::optional<NSURL>)> completion) {
    auto videoAsset = AVAsset::assetWithURL(videoURL);
    auto audioAsset = AVAsset::assetWithURL(audioURL);
    auto composition = AVMutableComposition::composition();
    auto videoTrack = composition->addMutableTrackWithMediaType(AVMediaTypeVideo, kCMPersistentTrackID_Invalid);
    auto audioTrack = composition->addMutableTrackWithMediaType(AVMediaTypeAudio, kCMPersistentTrackID_Invalid);
    auto videoTracks = videoAsset ? videoAsset->tracks() : std::vector<AVAssetTrackRef>{};
    if (videoTracks.empty()) return completion(std::nullopt);
    auto audioTracks = audioAsset ? audioAsset->tracks() : std::vector<AVAssetTrackRef>{};
    if (audioTracks.empty()) return completion(std::nullopt);
    const CMTime videoDuration = videoAsset->duration();
    // Positive when the sound is longer. With a picture of 10 s and sound of 12 s, the offset is 2
    // and the sound is read from 2 s for 10 s. With sound of 8 s, the offset is -2 and the whole
    // recording is placed at 2 s.
    const CMTime offset = audioAsset->duration() - videoDuration;
    NSErrorPtr error;
    // Each insertion runs only if the steps before it succeeded, so a single test afterwards
    // covers them all.
    bool inserted = videoTrack && audioTrack &&
                    videoTrack->insertTimeRange(CMTimeRangeMake(kCMTimeZero, videoDuration), videoTracks.front(),
                                                kCMTimeZero, &error);
    // The sound ends where the picture ends: a longer recording loses its
    // beginning; a shorter one starts late, so it still ends with the picture.
    if (CMTimeGetSeconds(offset) >= 0)
        inserted = inserted && audioTrack->insertTimeRange(CMTimeRangeMake(offset, videoDuration), audioTracks.front(),
                                                           kCMTimeZero, &error);
    else
        inserted = inserted && audioTrack->insertTimeRange(CMTimeRangeMake(kCMTimeZero, audioAsset->duration()),
                                                           audioTracks.front(), kCMTimeZero - offset, &error);
    if (!inserted) return completion(std::nullopt);
    // The composition track does not take over the source's orientation by itself; without this a
    // portrait recording would play on its side.
    videoTrack->setPreferredTransform(videoTracks.front()->preferredTransform());
    auto session = AVAssetExportSession::exportSessionWithAsset(composition, AVAssetExportPresetPassthrough);
    if (!session) return completion(std::nullopt);
    // The export does not overwrite: a file already at this place makes it fail.
    session->setOutputURL(exportURL);
    session->setOutputFileType(AVFileTypeQuickTimeMovie);
    // The session keeps its handler, so a strong pointer in the handler would form a cycle. A
    // session that is gone by then counts as a failure.
    std::weak_ptr<AVAssetExportSession> weak = session;
    session->exportAsynchronouslyWithCompletionHandler([weak, exportURL, completion] {
        auto s = weak.lock();
        const bool completed = s && s->status() == AVAssetExportSessionStatusCompleted;
        completion(completed ? std::optional<NSURL>(exportURL) : std::nullopt);
    });
}

void MQVideoHelper::getVideoThumbnail(const NSURL& video, std::function<void(std::shared_ptr<UIImage>)> completion) {
    auto asset = AVAsset::assetWithURL(video);
    auto generator = asset ? AVAssetImageGenerator::assetImageGeneratorWithAsset(asset) : nullptr;
    if (!generator) {
        // Even this early failure is delivered asynchronously, so the completion does not run
        // before the call has returned.
        dispatch_async(dispatch_get_main_queue(), [completion] { completion(nullptr); });
        return;
    }
    // Turns the still the way the video is meant to be shown.
    generator->setAppliesPreferredTrackTransform(true);
    generator->setApertureMode(AVAssetImageGeneratorApertureModeEncodedPixels);
    // The time is 60/60, one second into the video. The handler captures the generator to keep it
    // alive until the image arrives.
    generator->generateCGImagesAsynchronouslyForTimes(
        {CMTimeMake(60, 60)},
        [generator, completion](CMTime, CGImageRef image, CMTime, AVAssetImageGeneratorResult result, NSErrorPtr) {
            // The image is wrapped here, inside the handler, so that the block sent to the main
            // queue owns its picture.
            std::shared_ptr<UIImage> picture =
                result == AVAssetImageGeneratorSucceeded && image ? UIImage::imageWithCGImage(image) : nullptr;
            dispatch_async(dispatch_get_main_queue(), [completion, picture] { completion(picture); });
        });
}

// The date is the moment of this call, so make the item shortly before the export it is meant for.
std::shared_ptr<AVMutableMetadataItem> MQVideoHelper::getCurrentDateMetaDataForExportSession() {
    auto item = AVMutableMetadataItem::metadataItem();
    item->setKeySpace(AVMetadataKeySpaceCommon);
    item->setKey(AVMetadataCommonKeyCreationDate);
    item->setValue(NSDate().plist());
    return item;
}
