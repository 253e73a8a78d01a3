#pragma once
// The controls' own images ("HUDToolbarToolBackground-2.png", the grid
// button's backgrounds, …). A file of that name in the library's bundle wins;
// otherwise the image is drawn here, at the screen's scale, so it stays sharp
// on every screen. Images are cached per name and scale (thread-safe).

#include <memory>
#include <string>

class UIImage;

class MQControlArt {
public:
    MQControlArt() = delete;
    /// The named image, or nullptr for a name that is neither in the bundle nor drawn here.
    static std::shared_ptr<UIImage> imageNamed(const std::string& name);
    /// Whether the name is one this class can draw.
    static bool drawsImageNamed(const std::string& name);
};
