#pragma once
// The export sheet's preview, in the views the sheet's nib made for it (the preview, its container,
// its shadow and spinner, the four constraints that place it). A still: a picture downscaled to the
// preview's size is made from the export bytes on a worker and faded in. A movie: its tracks are read
// on a worker, then a looping player is put in the preview. Either way the preview is fitted to the
// media's shape inside its container, with a shadow of the same rounded shape. What plays when, and
// when the picture is reloaded, the sheet decides.
#include "MQExportMediaOutlets.h"
#include "MQExportMediaViewOptions.h"
#include "MQExportStill.h"
#include "MarlquinCommonUI/helpers/MQLoopingMoviePlayer.h"

#include <CoreGraphics/CGGeometry.h>
#include <Foundation/NSURL.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class AVAsset;
class AVPlayerLayer;
class AVQueuePlayer;
class UIImage;

class MQExportPreview : public std::enable_shared_from_this<MQExportPreview> {
public:
    /// `views`: the sheet's outlets once its nib is loaded (the preview keeps its own weak copies);
    /// `still`: where a still's picture and shape come from; `isSheetSmall`: whether the sheet is at
    /// its smallest height, where the preview's shadow stays hidden.
    MQExportPreview(const MQExportMediaOutlets& views, std::shared_ptr<MQExportMediaViewOptions> options,
                    std::shared_ptr<const MQExportStill> still, std::function<bool()> isSheetSmall);

    // ---- the still ----
    /// Makes a picture of the export bytes at the preview's size on a worker, then shows it.
    void loadPreviewImage();
    /// Shows the picture: the first one fades in, with the shadow (which stays hidden on a small sheet).
    void setPreviewImage(const std::shared_ptr<UIImage>& image);

    // ---- the movie ----
    /// Opens the movie and reads its tracks on a worker; on the main queue the player, its looper and
    /// layer are made (muted as `muted` answers then), the preview fitted, and `opened` called.
    /// Nothing is made when the preview is gone by then.
    void setupVideoPlayer(const NSURL& url, std::function<bool()> muted, std::function<void()> opened);
    void updatePlayerLayerFrame();
    void play();
    void pause();
    /// Plays when paused, pauses otherwise.
    void togglePlayback();
    void setMuted(bool muted);
    /// Pauses, remembering whether it played (a movie not open yet counts as playing).
    void pauseForBackground();
    /// Plays again if it played when paused for the background.
    void resumeFromBackground();
    /// The player and its layer (none until the movie is open).
    std::shared_ptr<AVQueuePlayer> player() const;
    std::shared_ptr<AVPlayerLayer> playerLayer() const;

    // ---- the frame ----
    /// Fits the preview to the media's shape (once known) and updates its shadow.
    void layoutPreview();
    /// Forgets the shape, for a new still.
    void forgetAssetSize() { assetSize_.reset(); }
    /// Background preparations not ended yet (picture downscales, the movie being opened).
    int pendingPreparations() const { return pendingPreparations_.load(); }

private:
    void playerAssetLoaded(const std::shared_ptr<AVAsset>& asset, const std::function<bool()>& muted);
    void fitPreviewToAsset();
    void updatePreviewShadow();

    MQExportMediaOutlets views_;
    std::shared_ptr<MQExportMediaViewOptions> options_;
    std::shared_ptr<const MQExportStill> still_;
    std::function<bool()> isSheetSmall_;
    std::optional<CGSize> assetSize_;
    std::optional<CGSize> shadowFor_;  // the shadow's path was made for this size…
    bool shadowLight_ = true;          // …and this appearance
    std::unique_ptr<MQLoopingMoviePlayer> moviePlayer_;
    bool wasPlaying_ = false;  // whether it played when the app went to the background
    std::atomic<int> pendingPreparations_{0};
};
