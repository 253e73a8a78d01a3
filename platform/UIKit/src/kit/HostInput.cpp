#include "HostInput.h"
#include "StatusBar.h"

#include <UIKit/UIAlertController.h>
#include <UIKit/UIApplication.h>
#include <UIKit/UITopMostController.h>
#include <UIKit/UINavigationController.h>
#include <UIKit/UIScrollView.h>
#include <UIKit/UITextField.h>
#include <UIKit/UITextView.h>
#include <UIKit/UIViewController.h>
#include <UIKit/UIWindow.h>

#include <Foundation/ProcessClock.h>

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

namespace kit {

namespace {

// Height a desktop's title bar and frame take above and below the window's content.
constexpr CGFloat kWindowChrome = 40;

void typeText(const std::string& text) {
    UIResponder* r = UIResponder::currentFirstResponder();
    if (auto* field = dynamic_cast<UITextField*>(r))
        field->insertText(text);
    else if (auto* view = dynamic_cast<UITextView*>(r))
        view->insertText(text);
}

bool textResponder() {
    UIResponder* r = UIResponder::currentFirstResponder();
    return dynamic_cast<UITextField*>(r) || dynamic_cast<UITextView*>(r);
}

void deleteBackward() {
    UIResponder* r = UIResponder::currentFirstResponder();
    if (auto* field = dynamic_cast<UITextField*>(r))
        field->deleteBackward();
    else if (auto* view = dynamic_cast<UITextView*>(r))
        view->deleteBackward();
}

unsigned modifierFlags(Uint16 mod) {
    unsigned flags = 0;
    if (mod & KMOD_SHIFT) flags |= UIKeyModifierShift;
    if (mod & KMOD_CTRL) flags |= UIKeyModifierControl;
    if (mod & KMOD_ALT) flags |= UIKeyModifierAlternate;
    if (mod & KMOD_GUI) flags |= UIKeyModifierCommand;
    return flags;
}

void escape(UIWindow* window) {
    // A text input gives up its focus first; the next Escape closes the screen.
    if (textResponder()) {
        UIResponder::currentFirstResponder()->resignFirstResponder();
        return;
    }
    if (!window->sendKeyCommand(UIKeyInputEscape)) closeTopScreen(window);
}

void keyDown(const SDL_Keysym& key, UIWindow* window) {
    switch (key.sym) {
    case SDLK_ESCAPE: escape(window); break;
    case SDLK_UP: window->sendKeyCommand(UIKeyInputUpArrow); break;
    case SDLK_DOWN: window->sendKeyCommand(UIKeyInputDownArrow); break;
    case SDLK_LEFT: window->sendKeyCommand(UIKeyInputLeftArrow); break;
    case SDLK_RIGHT: window->sendKeyCommand(UIKeyInputRightArrow); break;
    case SDLK_DELETE:
        if (!textResponder()) window->sendKeyCommand("\b", modifierFlags(key.mod));
        break;
    case SDLK_BACKSPACE:
        if (textResponder())
            deleteBackward();
        else
            window->sendKeyCommand("\b", modifierFlags(key.mod));
        break;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
        if (textResponder())
            typeText("\n");
        else
            answerTopAlert(window);
        break;
    // Tab (Shift+Tab back) moves between a form's fields, where the form offers it.
    case SDLK_TAB: window->sendKeyCommand("\t", modifierFlags(key.mod) & UIKeyModifierShift); break;
    default:
        // Letters, digits and punctuation go to key commands (input in lower
        // case, with the modifiers held) while no text input has the focus.
        if (key.sym >= 32 && key.sym < 127 && !textResponder())
            window->sendKeyCommand(std::string(1, char(key.sym)), modifierFlags(key.mod));
        break;
    }
}

}  // namespace

CGSize fittedWindowSize(CGSize device, CGSize workArea) {
    if (device.width <= 0 || device.height <= 0) return device;
    CGFloat scale = 1;
    if (workArea.width > 0) scale = std::min(scale, workArea.width / device.width);
    if (workArea.height > kWindowChrome) scale = std::min(scale, (workArea.height - kWindowChrome) / device.height);
    return {std::floor(device.width * scale), std::floor(device.height * scale)};
}

CGRect shownRegion(CGSize device, UIEdgeInsets insets) {
    const CGFloat top = std::clamp(insets.top - kStatusBarItemsHeight, CGFloat(0), device.height);
    const CGFloat bottom = std::clamp(insets.bottom, CGFloat(0), device.height - top);
    return CGRectMake(0, top, device.width, device.height - top - bottom);
}

CGRect letterboxRect(CGSize device, CGSize area) {
    if (device.width <= 0 || device.height <= 0 || area.width <= 0 || area.height <= 0)
        return CGRectMake(0, 0, std::max<CGFloat>(area.width, 0), std::max<CGFloat>(area.height, 0));
    CGFloat scale = std::min(area.width / device.width, area.height / device.height);
    CGFloat w = device.width * scale, h = device.height * scale;
    return CGRectMake(std::round((area.width - w) / 2), std::round((area.height - h) / 2), w, h);
}

bool scrollViewUnderPoint(UIWindow* window, CGPoint point, CGVector delta) {
    if (!window || (delta.dx == 0 && delta.dy == 0)) return false;
    for (UIView* v = window->hitTest(point, nullptr); v; v = v->superview()) {
        auto* scroll = dynamic_cast<UIScrollView*>(v);
        if (!scroll || !scroll->isScrollEnabled()) continue;
        CGPoint lo = scroll->minimumContentOffset(), hi = scroll->maximumContentOffset();
        CGPoint at = scroll->contentOffset();
        // A strip that scrolls only sideways (not by pages) takes the vertical wheel as sideways:
        // down moves it on.
        CGVector d = delta;
        if (d.dx == 0 && hi.y <= lo.y && hi.x > lo.x && !scroll->isPagingEnabled()) d = {d.dy, 0};
        CGPoint to{std::clamp(at.x + d.dx, lo.x, std::max(lo.x, hi.x)),
                   std::clamp(at.y + d.dy, lo.y, std::max(lo.y, hi.y))};
        if (to.x == at.x && to.y == at.y) continue;  // at its end that way: an outer view may move
        scroll->stopScrolling();
        scroll->setContentOffset(to);
        return true;
    }
    return false;
}

bool answerTopAlert(UIWindow* window) {
    auto* alert = dynamic_cast<UIAlertController*>(UITopMostController(window).get());
    if (!alert || alert->preferredStyle() != UIAlertControllerStyleAlert) return false;
    UIAlertActionRef answer = alert->preferredAction();
    if (!answer && alert->actions().size() == 1) answer = alert->actions().front();
    if (!answer || !answer->isEnabled()) return false;
    alert->triggerAction(answer);
    return true;
}

bool closeTopScreen(UIWindow* window) {
    UIViewController* top = UITopMostController(window).get();
    if (!top) return false;
    if (auto* alert = dynamic_cast<UIAlertController*>(top)) {
        for (auto& action : alert->actions())
            if (action->style() == UIAlertActionStyleCancel && action->isEnabled()) {
                alert->triggerAction(action);
                return true;
            }
        return false;  // an alert without a cancel button waits for an answer
    }
    // The innermost navigation stack showing in the top screen.
    UINavigationController* nav = nullptr;
    for (UIViewController* c = top; c;) {
        if (auto* n = dynamic_cast<UINavigationController*>(c)) nav = n;
        if (c->childViewControllers().empty()) break;
        c = c->childViewControllers().back().get();
        if (!c->isViewLoaded() || !c->view()->window()) break;
    }
    if (nav && nav->viewControllers().size() > 1) {
        nav->popViewControllerAnimated(true);
        return true;
    }
    if (top->presentingViewController() && !top->isBeingDismissed()) {
        if (top->isModalInPresentation()) return false;
        top->presentationController()->dismissInteractively();
        return true;
    }
    return false;
}

void HostInput::setPlacement(CGRect picture, CGRect shown, CGSize hostWindow) {
    picture_ = picture;
    shown_ = shown;
    host_ = hostWindow;
}

CGPoint HostInput::toDevice(CGPoint p) const {
    if (picture_.size.width <= 0 || picture_.size.height <= 0) return p;
    return {shown_.origin.x + (p.x - picture_.origin.x) * shown_.size.width / picture_.size.width,
            shown_.origin.y + (p.y - picture_.origin.y) * shown_.size.height / picture_.size.height};
}

namespace {
std::optional<double>& touchTimeNow() {
    static std::optional<double> time;  // main thread only
    return time;
}
/// Delivers one touch dated `at`.
void sendTouchAt(UIWindow* window, UITouchPhase phase, CGPoint point, double at) {
    touchTimeNow() = at;
    window->sendTouch(phase, point);
    touchTimeNow().reset();
}
}  // namespace

std::optional<double> hostTouchTime() { return touchTimeNow(); }

double pressTimeOfDesktopEvent(uint32_t serverMs, double handledAt) {
    // The desktop's clock on this machine is the monotonic clock in milliseconds (wrapping after 49
    // days), as the process clock's media time is: the press is as far back as that says. A desktop
    // on another clock (another machine) gives no such small distance: the press is when it is handled.
    const auto nowMs = uint32_t(uint64_t(std::llround(handledAt * 1000)));
    const auto late = int32_t(nowMs - serverMs);
    if (late < -kDesktopClockSlackMs || late > kDesktopEventAgeLimitMs) return handledAt;
    return handledAt - std::max(0, late) / 1000.0;
}

bool HostInput::handle(const SDL_Event& e, UIWindow* window) {
    switch (e.type) {
    case SDL_SYSWMEVENT: {
        // The desktop's event, passed on just before SDL's own event made from it: its time.
        const SDL_SysWMmsg* m = e.syswm.msg;
        if (m && m->subsystem == SDL_SYSWM_X11) {
            const XEvent& x = m->msg.x11.event;
            if ((x.type == ButtonPress || x.type == ButtonRelease) && x.xbutton.button == Button1)
                serverButtonTime_ = uint32_t(x.xbutton.time);
        }
        return true;
    }
    case SDL_MOUSEBUTTONDOWN:
        if (e.button.button == SDL_BUTTON_LEFT && window && e.button.which != SDL_TOUCH_MOUSEID) {
            mouseDown_ = true;
            serverDownTime_ = std::exchange(serverButtonTime_, std::nullopt);
            // Dated by the desktop's own time of the press, however late a busy main thread handles it.
            downAt_ = ProcessClock::mediaTime();
            if (serverDownTime_) downAt_ = pressTimeOfDesktopEvent(*serverDownTime_, downAt_);
            sendTouchAt(window, UITouchPhaseBegan, toDevice({double(e.button.x), double(e.button.y)}), downAt_);
        }
        return true;
    case SDL_MOUSEMOTION:
        if (mouseDown_ && window && e.motion.which != SDL_TOUCH_MOUSEID)
            window->sendTouch(UITouchPhaseMoved, toDevice({double(e.motion.x), double(e.motion.y)}));
        return true;
    case SDL_MOUSEBUTTONUP:
        if (e.button.button == SDL_BUTTON_LEFT && mouseDown_ && window) {
            mouseDown_ = false;
            const auto upTime = std::exchange(serverButtonTime_, std::nullopt);
            // Held as long as the desktop's times say, however late either was handled (they wrap
            // after 49 days: their difference does not).
            double at = ProcessClock::mediaTime();
            if (serverDownTime_ && upTime) at = downAt_ + double(uint32_t(*upTime - *serverDownTime_)) / 1000;
            serverDownTime_.reset();
            sendTouchAt(window, UITouchPhaseEnded, toDevice({double(e.button.x), double(e.button.y)}), at);
        }
        return true;
    case SDL_MOUSEWHEEL: {
        if (!window || e.wheel.which == SDL_TOUCH_MOUSEID) return true;
        double sign = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1 : 1;
        // Wheel up (positive y) shows what lies above: the content offset falls.
        CGVector delta{sign * e.wheel.preciseX * kWheelStep, -sign * e.wheel.preciseY * kWheelStep};
        scrollViewUnderPoint(window, toDevice({double(e.wheel.mouseX), double(e.wheel.mouseY)}), delta);
        return true;
    }
    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION:
    case SDL_FINGERUP:
        if (window) {
            UITouchPhase phase = e.type == SDL_FINGERDOWN ? UITouchPhaseBegan
                                 : e.type == SDL_FINGERUP ? UITouchPhaseEnded
                                                          : UITouchPhaseMoved;
            CGPoint p{double(e.tfinger.x) * host_.width, double(e.tfinger.y) * host_.height};
            window->sendTouch(phase, toDevice(p), int(e.tfinger.fingerId % 1000) + 1);
        }
        return true;
    case SDL_KEYDOWN:
        if (e.key.keysym.sym == SDLK_q && (e.key.keysym.mod & KMOD_CTRL)) {
            UIApplication::sharedApplication()->requestQuitFromUser();
            return true;
        }
        if (window) keyDown(e.key.keysym, window);
        return true;
    case SDL_TEXTINPUT: typeText(e.text.text); return true;
    default: return false;
    }
}

}  // namespace kit
