/*
 * Turns changes of first responder into the keyboard's will and did notifications. Guards count
 * their nesting in gDepth, and when the last one ends its destructor checks whether the current
 * first responder takes text and compares that with gShown. Only a difference reaches post(),
 * which sends the will notification at once and leaves the did notification to an Engine timer.
 */
#include "Keyboard.h"

#include "KitEngine.h"

#include <Foundation/NSNotificationCenter.h>
#include <Foundation/ProcessClock.h>
#include <UIKit/UIApplication.h>
#include <UIKit/UIDevice.h>
#include <UIKit/UITextField.h>
#include <UIKit/UITextView.h>

const std::string UIKeyboardFrameBeginUserInfoKey = "UIKeyboardFrameBeginUserInfoKey",
                  UIKeyboardFrameEndUserInfoKey = "UIKeyboardFrameEndUserInfoKey",
                  UIKeyboardAnimationDurationUserInfoKey = "UIKeyboardAnimationDurationUserInfoKey",
                  UIKeyboardAnimationCurveUserInfoKey = "UIKeyboardAnimationCurveUserInfoKey",
                  UIKeyboardIsLocalUserInfoKey = "UIKeyboardIsLocalUserInfoKey";

namespace kit {

namespace {

constexpr double kDuration = 0.25;
constexpr long kCurve = 7;  // the keyboard's own animation curve

int gDepth = 0;
bool gShown = false;
// Id of the pending did notification's timer; 0 means none, which is free to use because the
// engine's ids start at 1.
uint64_t gDidTimer = 0;

bool wantsKeyboard(UIResponder* r) {
    return dynamic_cast<UITextField*>(r) != nullptr || dynamic_cast<UITextView*>(r) != nullptr;
}

void post(bool show) {
    CGRect screen = UIScreen::mainScreen()->bounds();
    CGFloat h = UIDevice::profile().keyboardHeight;
    // Both frames have the same size and differ only in y: on a screen 800 high with a keyboard of
    // 300, hidden starts at 800 and shown at 500.
    CGRect hidden = CGRectMake(0, screen.size.height, screen.size.width, h);
    CGRect shown = CGRectMake(0, screen.size.height - h, screen.size.width, h);
    Plist info = Plist::dictionary();
    info.setObject(Plist(NSStringFromCGRect(show ? hidden : shown)), UIKeyboardFrameBeginUserInfoKey);
    info.setObject(Plist(NSStringFromCGRect(show ? shown : hidden)), UIKeyboardFrameEndUserInfoKey);
    info.setObject(Plist(kDuration), UIKeyboardAnimationDurationUserInfoKey);
    info.setObject(Plist(int64_t(kCurve)), UIKeyboardAnimationCurveUserInfoKey);
    info.setObject(Plist(true), UIKeyboardIsLocalUserInfoKey);
    auto& center = NSNotificationCenter::defaultCenter();
    center.postNotificationName(show ? UIKeyboardWillShowNotification : UIKeyboardWillHideNotification, nullptr, info);
    auto& engine = Engine::shared();
    // A show soon followed by a hide drops the pending did-show, so observers get only the did
    // that matches the latest will.
    if (gDidTimer) engine.cancelTimer(gDidTimer);
    gDidTimer = engine.scheduleTimer(ProcessClock::mediaTime() + kDuration, [show, info] {
        gDidTimer = 0;
        NSNotificationCenter::defaultCenter().postNotificationName(
            show ? UIKeyboardDidShowNotification : UIKeyboardDidHideNotification, nullptr, info);
    });
}

}  // namespace

KeyboardFocusChange::KeyboardFocusChange() { ++gDepth; }

KeyboardFocusChange::~KeyboardFocusChange() {
    if (--gDepth > 0) return;
    bool wanted = wantsKeyboard(UIResponder::currentFirstResponder());
    if (wanted == gShown) return;
    // Recorded before posting, so a guard that ends inside an observer compares with the new
    // state.
    gShown = wanted;
    post(wanted);
}

}  // namespace kit
