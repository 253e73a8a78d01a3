/*
 * Wires an asset to a looping player and the layer that displays it, then passes playback calls on
 * to that player.
 */
#include "MQLoopingMoviePlayer.h"

#include <AVFoundation/AVAsset.h>
#include <AVFoundation/AVPlayer.h>
#include <AVFoundation/AVPlayerLayer.h>
#include <QuartzCore/CALayer.h>
#include <UIKit/UIView.h>

// Members initialise in declaration order, which matters here: the looper needs the item and
// player, and the layer needs the player.
MQLoopingMoviePlayer::MQLoopingMoviePlayer(const std::shared_ptr<AVAsset>& asset, bool muted)
    : item_(AVPlayerItem::playerItemWithAsset(asset)),
      player_(AVQueuePlayer::queuePlayerWithItems({})),
      looper_(AVPlayerLooper::playerLooperWithPlayer(player_, item_)),
      layer_(AVPlayerLayer::playerLayerWithPlayer(player_)) {
    layer_->setVideoGravity(AVLayerVideoGravityResizeAspect);
    player_->setMuted(muted);
}

MQLoopingMoviePlayer::~MQLoopingMoviePlayer() = default;

void MQLoopingMoviePlayer::showIn(UIView& view) { view.layer()->addSublayer(layer_); }

void MQLoopingMoviePlayer::fitTo(CGRect bounds) {
    if (bounds.size.width > 0 && bounds.size.height > 0) layer_->setFrame(bounds);
}

void MQLoopingMoviePlayer::play() { player_->play(); }

void MQLoopingMoviePlayer::pause() { player_->pause(); }

// Tests for paused rather than for playing, so a player still waiting for data is paused by the
// toggle.
void MQLoopingMoviePlayer::togglePlayback() {
    if (player_->timeControlStatus() == AVPlayerTimeControlStatusPaused)
        player_->play();
    else
        player_->pause();
}

// The rate is the requested speed, so it can be non-zero while playback is still waiting.
bool MQLoopingMoviePlayer::isPlaying() const { return player_->rate() != 0 && !player_->error(); }

void MQLoopingMoviePlayer::setMuted(bool muted) { player_->setMuted(muted); }
