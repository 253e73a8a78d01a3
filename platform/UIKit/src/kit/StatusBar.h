#pragma once
// The status bar a window draws over its content when the host asks for it:
// the time on the left, the signal and battery on the right, in the band just
// above the window's top safe-area edge. Whether it shows and in which colour
// follows the controllers that own the screen (their prefersStatusBarHidden
// and preferredStatusBarStyle); the default style picks the colour that reads
// on what lies under the band.

#include <CoreGraphics/CGGeometry.h>

#include <cstdint>
#include <string>
#include <vector>

typedef struct _cairo cairo_t;
class UIWindow;

namespace kit {

/// Height of the band the bar's items take, above the top safe-area edge.
inline constexpr CGFloat kStatusBarItemsHeight = 24;

struct StatusBarLook {
    bool hidden = true;
    bool light = false;  // white items (for a dark screen)
    CGRect band{};       // window coordinates
    std::string time;    // "9:41"

    bool operator==(const StatusBarLook&) const = default;
};

/// What the bar of `window` shows now, with `time` as its clock text; the
/// colour of the default style comes from `pixels` (the composited window,
/// ARGB32 rows of `width` at `scale`).
StatusBarLook statusBarLook(UIWindow& window, const std::string& time, const std::vector<uint32_t>& pixels, int width,
                            int height, CGFloat scale);

/// The local wall-clock time as the bar shows it ("9:41", "13:05").
std::string statusBarTime();

/// Draws the bar's items (in window points).
void drawStatusBar(cairo_t* cr, const StatusBarLook& look);

}  // namespace kit
