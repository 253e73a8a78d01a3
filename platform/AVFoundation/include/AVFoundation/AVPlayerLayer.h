#pragma once
// The player layer: shows its player's picture at the player's current time
// in the layer tree, placed in the bounds by the video gravity. The picture
// is asked for when the layer is painted and only when the player's item or
// time changed since the last one shown; it is decoded on a worker and shown
// from the next composite on (the previous picture stays up until then).
// Lives in the AVFoundationUI library (it needs the view system's layers).

#include <AVFoundation/AVPlayer.h>
#include <QuartzCore/CATextureLayer.h>

#include <memory>
#include <mutex>
#include <string>

inline const std::string AVLayerVideoGravityResizeAspect = "AVLayerVideoGravityResizeAspect";
inline const std::string AVLayerVideoGravityResizeAspectFill = "AVLayerVideoGravityResizeAspectFill";
inline const std::string AVLayerVideoGravityResize = "AVLayerVideoGravityResize";

class AVPlayerLayer : public CATextureLayer {
public:
    static std::shared_ptr<AVPlayerLayer> playerLayerWithPlayer(const AVPlayerRef& player);
    static std::shared_ptr<AVPlayerLayer> layer() { return std::make_shared<AVPlayerLayer>(); }
    AVPlayerLayer();
    /// Copies share the player and the picture shown.
    AVPlayerLayer(const AVPlayerLayer& other);
    std::shared_ptr<CALayer> clone() const override { return std::make_shared<AVPlayerLayer>(*this); }

    AVPlayerRef player() const;
    void setPlayer(const AVPlayerRef& player);
    /// AVLayerVideoGravityResizeAspect (the default), …AspectFill or …Resize;
    /// other values are ignored.
    std::string videoGravity() const;
    void setVideoGravity(const std::string& gravity);
    /// Whether a picture of the current player has been shown.
    bool isReadyForDisplay() const;
    /// Where the picture lies in the bounds under the gravity (zero rect
    /// before a picture is shown).
    CGRect videoRect() const;

    void updatePresentedTexture() override;
    /// Waits until no picture is being made for this layer (at most `seconds`);
    /// false on a timeout. For callers that must see a picture asked for by a
    /// composite before they composite again.
    bool waitForPicture(double seconds) const;

private:
    struct State;
    std::shared_ptr<State> state_;
};
using AVPlayerLayerRef = std::shared_ptr<AVPlayerLayer>;
