#pragma once
// Windows: the root of a view tree, drawn by the compositor into the
// window's surface. Touches enter here (from the host's mouse and touch
// events, or from tests through sendTouch under the manual clock), are hit
// tested, and go to gesture recognizers and views.

#include <UIKit/UIView.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class UIViewController;
class UIScreen;
namespace kit {
class KeptScroll;
}

using UIWindowLevel = CGFloat;
inline constexpr UIWindowLevel UIWindowLevelNormal = 0;
inline constexpr UIWindowLevel UIWindowLevelStatusBar = 1000;
inline constexpr UIWindowLevel UIWindowLevelAlert = 2000;

class UIWindow : public UIView {
public:
    /// A window covering the main screen.
    UIWindow();
    explicit UIWindow(CGRect frame);
    ~UIWindow() override;
    static std::shared_ptr<UIWindow> make() { return std::make_shared<UIWindow>(); }

    std::shared_ptr<UIViewController> rootViewController() const { return root_; }
    /// Installs the controller's view as the window's content, running its
    /// appearance calls when the window is visible.
    void setRootViewController(std::shared_ptr<UIViewController> controller);
    void makeKeyAndVisible();
    void makeKeyWindow();
    bool isKeyWindow() const;
    UIWindowLevel windowLevel() const { return level_; }
    void setWindowLevel(UIWindowLevel l) { level_ = l; }
    UIScreen* screen() const;

    /// Delivers an event to the hit views and recognizers.
    virtual void sendEvent(UIEvent* event);
    /// Sends the key command `input` (e.g. UIKeyInputEscape) up the responder chain.
    bool sendKeyCommand(const std::string& input, unsigned modifierFlags = 0);

    // ---- Touches for tests and the host ----
    /// One finger (id 0) at `point` in window coordinates, at the current
    /// process-clock time.
    void sendTouch(UITouchPhase phase, CGPoint point, int touchId = 0);
    /// Several fingers changing at once (pinches).
    void sendTouches(UITouchPhase phase, const std::vector<std::pair<int, CGPoint>>& touches);
    /// Down and up at a point.
    void tap(CGPoint point);

    // ---- Drawing ----
    /// Lays out and displays the window, and composites it anew when anything it shows changed since the
    /// last composite (a layer, a presented texture, an animation under way, the size or scale); true when
    /// the pixels were drawn anew, false when they still hold what the window shows.
    bool layoutAndDisplay();
    /// The window's pixels (premultiplied ARGB32, width × height at the
    /// screen scale, rows of width × 4 bytes) after layoutAndDisplay().
    const std::vector<uint32_t>& pixels() const { return pixels_; }
    int pixelWidth() const { return pixelWidth_; }
    /// Internal (tests): whether the last composite only shifted and mended the kept picture of a scroll
    /// view (see layoutAndDisplay) instead of drawing the window whole.
    bool lastCompositeWasPartial() const { return lastPartial_; }
    int pixelHeight() const { return pixelHeight_; }
    /// Renders and returns the colour at a point (window coordinates) as
    /// straight 8-bit 0xAARRGGBB.
    uint32_t colorAtPoint(CGPoint point);
    /// The same colour from the last render (no new render).
    uint32_t renderedColorAtPoint(CGPoint point) const;
    /// Renders the window and writes it as a PNG; false on failure.
    bool writeScreenshot(const std::string& path);
    /// Rendering scale (defaults to the screen's).
    CGFloat renderScale() const;
    void setRenderScale(CGFloat s) { renderScale_ = s; }
    /// Whether windows draw a status bar (the time, signal and battery) in the band above their top
    /// safe-area edge while the controllers owning the screen want one. Off unless a host turns it on
    /// (the desktop window host and the gallery do; tests see only what their views draw).
    static bool drawsStatusBar();
    static void setDrawsStatusBar(bool draws);

    // ---- Internal ----
    /// Ends the view delivery of touches a recognizer took over.
    static void cancelTouchesInViews(const UITouchSet& touches);
    static std::vector<UIWindow*> allWindows();
    void presentationDidChange() {}

private:
    void deliverPhase(UITouchPhase phase, const UITouchSet& touches, UIEvent* event);
    void finishSequenceIfIdle();

    std::shared_ptr<UIViewController> root_;
    UIWindowLevel level_ = UIWindowLevelNormal;
    CGFloat renderScale_ = 0;
    std::map<int, std::shared_ptr<UITouch>> active_;
    std::vector<std::weak_ptr<UIGestureRecognizer>> sequenceRecognizers_;
    std::vector<uint32_t> pixels_;
    int pixelWidth_ = 0, pixelHeight_ = 0;
    // What the pixels show: the layer change count and the time they were composited at, and their scale.
    uint64_t compositedChangeCount_ = 0;
    double compositedAt_ = 0;
    CGFloat compositedScale_ = 0;
    std::string statusBarShown_;  // what the status bar in the pixels shows ("" for none)
    // The kept picture of the scroll view shown largest, shifted while it scrolls.
    std::unique_ptr<kit::KeptScroll> keptScroll_;
    bool lastPartial_ = false;
    // The generations of the texture layers' presentations the pixels show.
    std::map<const void*, uint64_t> shownTextures_;
    // Tap-count tracking for successive taps at one place.
    double lastTapTime_ = -1;
    CGPoint lastTapPoint_{};
    unsigned lastTapCount_ = 0;
    bool visible_ = false;
};
using UIWindowRef = std::shared_ptr<UIWindow>;
