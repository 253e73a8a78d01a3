#pragma once
// A movie played without end in a layer of a host view: one item made from the opened movie is
// the template of a looper that keeps queueing copies of it into a queue player, and a layer
// shows that player fitted into the view (aspect, never cropped). Made on the main queue once
// the movie's tracks are read; nothing here reads files or blocks.

#include <CoreGraphics/CGGeometry.h>

#include <memory>

class AVAsset;
class AVPlayerItem;
class AVPlayerLayer;
class AVPlayerLooper;
class AVQueuePlayer;
class UIView;

class MQLoopingMoviePlayer {
public:
    /// A paused player for the opened movie, muted as asked, its layer not shown anywhere yet.
    MQLoopingMoviePlayer(const std::shared_ptr<AVAsset>& asset, bool muted);
    ~MQLoopingMoviePlayer();
    MQLoopingMoviePlayer(const MQLoopingMoviePlayer&) = delete;
    MQLoopingMoviePlayer& operator=(const MQLoopingMoviePlayer&) = delete;

    /// Puts the layer on top of the view's layer.
    void showIn(UIView& view);
    /// The layer takes the bounds; empty bounds (a view not laid out yet) leave it as it is.
    void fitTo(CGRect bounds);

    void play();
    void pause();
    /// Plays when paused, pauses otherwise.
    void togglePlayback();
    /// Running: a rate other than zero and no error.
    bool isPlaying() const;
    void setMuted(bool muted);

    const std::shared_ptr<AVQueuePlayer>& player() const { return player_; }
    const std::shared_ptr<AVPlayerLayer>& layer() const { return layer_; }

private:
    std::shared_ptr<AVPlayerItem> item_;
    std::shared_ptr<AVQueuePlayer> player_;
    std::shared_ptr<AVPlayerLooper> looper_;
    std::shared_ptr<AVPlayerLayer> layer_;
};
