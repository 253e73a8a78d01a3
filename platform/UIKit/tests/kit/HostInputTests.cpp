// The desktop window host: the window's size on screens of several sizes, the
// letterboxed picture, and mouse, wheel and keys mapped into the key window
// through SDL events, as the host receives them.

#include "KitTestSupport.h"

#include "../../src/kit/HostInput.h"

#include <UIKit/UIAlertController.h>
#include <UIKit/UIApplication.h>
#include <UIKit/UIButton.h>
#include <UIKit/UINavigationController.h>
#include <UIKit/UIScrollView.h>
#include <UIKit/UITableView.h>
#include <UIKit/UIViewController.h>

#include <Foundation/ProcessClock.h>

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>

#include <cmath>

namespace {

using kit::HostInput;

SDL_Event mouseButton(Uint32 type, int x, int y) {
    SDL_Event e{};
    e.type = type;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.x = x;
    e.button.y = y;
    return e;
}

/// The desktop's report of a left-button event at `ms` on its own clock, as SDL passes it on.
SDL_Event desktopButton(bool press, uint32_t ms, SDL_SysWMmsg& msg) {
    msg = SDL_SysWMmsg{};
    msg.subsystem = SDL_SYSWM_X11;
    msg.msg.x11.event.type = press ? ButtonPress : ButtonRelease;
    msg.msg.x11.event.xbutton.button = Button1;
    msg.msg.x11.event.xbutton.time = ms;
    SDL_Event e{};
    e.type = SDL_SYSWMEVENT;
    e.syswm.msg = &msg;
    return e;
}

SDL_Event wheel(float dy, int x, int y) {
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.y = int(dy);
    e.wheel.preciseY = dy;
    e.wheel.mouseX = x;
    e.wheel.mouseY = y;
    e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
    return e;
}

SDL_Event key(SDL_Keycode sym, Uint16 mod = 0) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = sym;
    e.key.keysym.mod = mod;
    return e;
}

TEST(HostWindowSize, FitsTheWorkAreaAndKeepsTheAspect) {
    struct Case {
        CGSize device, work;
        bool scaledDown;
    } cases[] = {
        {{375, 812}, {1366, 768}, true},    // a laptop screen shorter than the phone
        {{768, 1024}, {1920, 1040}, true},  // the tablet on a 1080-line screen less its panel
        {{375, 812}, {2560, 1440}, false},  // room to spare: the device's own size
        {{768, 1024}, {700, 2000}, true},   // narrower than the device
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(int(c.device.width)) + " on " + std::to_string(int(c.work.width)) + "x" +
                     std::to_string(int(c.work.height)));
        CGSize s = kit::fittedWindowSize(c.device, c.work);
        EXPECT_LE(s.width, c.work.width);
        EXPECT_LE(s.height, c.work.height - 30);  // room for a title bar
        EXPECT_NEAR(s.width / s.height, c.device.width / c.device.height, 0.01);
        if (c.scaledDown)
            EXPECT_LT(s.height, c.device.height);
        else
            EXPECT_EQ(s.height, c.device.height);
    }
}

TEST(HostWindowSize, LetterboxCentresThePictureWithItsAspect) {
    // Wider than the device: bands at the sides; taller: bands above and below.
    CGRect wide = kit::letterboxRect({200, 300}, {600, 300});
    EXPECT_EQ(wide.size.width, 200);
    EXPECT_EQ(wide.size.height, 300);
    EXPECT_EQ(wide.origin.x, 200);
    EXPECT_EQ(wide.origin.y, 0);
    CGRect tall = kit::letterboxRect({200, 300}, {400, 900});
    EXPECT_EQ(tall.size.width, 400);
    EXPECT_EQ(tall.size.height, 600);
    EXPECT_EQ(tall.origin.x, 0);
    EXPECT_EQ(tall.origin.y, 150);
}

TEST(HostInputPlacement, TheDesktopWindowLeavesOutTheEmptyBands) {
    struct Case {
        const char* name;
        UIEdgeInsets insets;
        CGRect shown;
    } cases[] = {
        {"notched phone: the status bar's items kept, the home-indicator band left out",
         {47, 0, 34, 0},
         {0, 23, 375, 812 - 23 - 34}},
        {"a 20-point status bar stays whole", {20, 0, 0, 0}, {0, 0, 375, 812}},
        {"no bands", {0, 0, 0, 0}, {0, 0, 375, 812}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CGRect r = kit::shownRegion({375, 812}, c.insets);
        EXPECT_EQ(r.origin.y, c.shown.origin.y);
        EXPECT_EQ(r.size.height, c.shown.size.height);
        EXPECT_EQ(r.size.width, 375);
    }
    // The window opens at the region's proportions: shorter than the whole device for the same width.
    CGSize whole = kit::fittedWindowSize({375, 812}, {1366, 728});
    CGSize cropped = kit::fittedWindowSize(kit::shownRegion({375, 812}, {47, 0, 34, 0}).size, {1366, 728});
    EXPECT_GT(cropped.width / cropped.height, whole.width / whole.height);
}

class HostInputTest : public KitTest {
protected:
    // The 200 × 300 device shown in a desktop window of the given size.
    void resizeHost(double w, double h) {
        CGSize device = window->bounds().size;
        input.setPlacement(kit::letterboxRect(device, {w, h}), CGRectMake(0, 0, device.width, device.height), {w, h});
    }
    HostInput input;
};

TEST_F(HostInputTest, AClickReachesTheDrawnControlAfterAResize) {
    auto button = UIButton::buttonWithType(UIButtonTypeSystem);
    button->setFrame(CGRectMake(80, 240, 40, 40));  // the capture button's place near the bottom
    window->addSubview(button);
    int taps = 0;
    button->addTarget(
        this, [&](UIControl*) { ++taps; }, UIControlEventTouchUpInside);
    // At 600 × 900 the picture is 600 × 900 (3×); at 600 × 600 it is 400 × 600 with 100-point bands.
    struct Case {
        double w, h;
    } sizes[] = {{200, 300}, {600, 900}, {600, 600}, {1000, 300}};
    for (const auto& s : sizes) {
        SCOPED_TRACE(std::to_string(int(s.w)) + "x" + std::to_string(int(s.h)));
        resizeHost(s.w, s.h);
        CGRect picture = kit::letterboxRect({200, 300}, {s.w, s.h});
        double k = picture.size.width / 200;
        int x = int(std::lround(picture.origin.x + 100 * k)), y = int(std::lround(picture.origin.y + 260 * k));
        int before = taps;
        input.handle(mouseButton(SDL_MOUSEBUTTONDOWN, x, y), window.get());
        input.handle(mouseButton(SDL_MOUSEBUTTONUP, x, y), window.get());
        EXPECT_EQ(taps, before + 1);
    }
    // A click in a band lands outside the device's screen and reaches nothing.
    resizeHost(600, 300);
    input.handle(mouseButton(SDL_MOUSEBUTTONDOWN, 590, 260), window.get());
    input.handle(mouseButton(SDL_MOUSEBUTTONUP, 590, 260), window.get());
    EXPECT_EQ(taps, 4);
    EXPECT_EQ(input.toDevice({200, 0}).x, 0);
    // With the top 20 and bottom 20 points of the device left out, the same drawn button still takes the click.
    const CGRect shown = CGRectMake(0, 20, 200, 260);
    const CGRect picture = kit::letterboxRect(shown.size, {400, 520});
    input.setPlacement(picture, shown, {400, 520});
    const double k = picture.size.width / 200;
    const int x = int(std::lround(picture.origin.x + 100 * k)), y = int(std::lround(picture.origin.y + (260 - 20) * k));
    input.handle(mouseButton(SDL_MOUSEBUTTONDOWN, x, y), window.get());
    input.handle(mouseButton(SDL_MOUSEBUTTONUP, x, y), window.get());
    EXPECT_EQ(taps, 5);
}

// A click is as long as the desktop says the button was held: a busy main thread that handles the
// release two seconds late still selects the row, and a real hold handled at once does not.
TEST_F(HostInputTest, AClickHandledLateIsStillAClick) {
    struct ThreeRows : UITableViewDataSource {
        long numberOfRowsInSection(UITableView*, long) override { return 3; }
        UITableViewCellRef cellForRowAtIndexPath(UITableView* t, const NSIndexPath& p) override {
            return t->dequeueReusableCellWithIdentifier("cell", p);
        }
    };
    auto table = std::make_shared<UITableView>(CGRectMake(0, 0, 200, 300));
    auto rows = std::make_shared<ThreeRows>();
    table->registerCellClass("cell", [] { return std::make_shared<UITableViewCell>(); });
    table->setDataSource(rows);
    window->addSubview(table);
    window->layoutIfNeeded();
    resizeHost(200, 300);
    struct Case {
        uint32_t heldMs;
        double handledLate;
        bool selects;
    } cases[] = {{100, 2.0, true}, {700, 0.0, false}, {100, 0.0, true}};
    SDL_SysWMmsg msg;
    uint32_t ms = 1000;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.heldMs);
        table->deselectRowAtIndexPath(NSIndexPath::indexPathForRow(1, 0), false);
        input.handle(desktopButton(true, ms, msg), window.get());
        input.handle(mouseButton(SDL_MOUSEBUTTONDOWN, 100, 66), window.get());
        advance(c.handledLate);
        input.handle(desktopButton(false, ms + c.heldMs, msg), window.get());
        input.handle(mouseButton(SDL_MOUSEBUTTONUP, 100, 66), window.get());
        EXPECT_EQ(table->indexPathForSelectedRow().has_value(), c.selects);
        ms += 5000;
        advance(1);
    }
}

// A press is dated by the desktop's own time of it, when the desktop's clock is this machine's
// monotonic one (a desktop here): a busy main thread that handles it late does not move the moment
// a person pressed, and the release is as long after it as the button was held. A desktop on a clock
// of its own (another machine) leaves the press at the time it is handled.
TEST_F(HostInputTest, APressIsDatedByTheDesktopsTimeOfIt) {
    struct TouchTimes : UIView {
        using UIView::UIView;
        double began = -1, ended = -1;
        void touchesBegan(const UITouchSet& t, UIEvent*) override { began = t.anyObject()->timestamp(); }
        void touchesEnded(const UITouchSet& t, UIEvent*) override { ended = t.anyObject()->timestamp(); }
    };
    auto view = std::make_shared<TouchTimes>(CGRectMake(0, 0, 200, 300));
    window->addSubview(view);
    resizeHost(200, 300);
    struct Case {
        const char* name;
        int64_t serverBehindMs;  // how far the desktop's time of the press is behind the process clock
        double pressedAgo;       // how long before its handling the press is dated
    } cases[] = {{"handled 1.5 s late", 1500, 1.5},
                 {"handled at once", 0, 0},
                 {"a coarse desktop clock a step ahead", -4, 0},
                 {"a desktop on another clock", 5'000'000, 0},
                 {"a desktop clock far ahead", -5'000'000, 0}};
    SDL_SysWMmsg msg;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const double now = ProcessClock::mediaTime();
        const auto serverMs = uint32_t(int64_t(std::llround(now * 1000)) - c.serverBehindMs);
        input.handle(desktopButton(true, serverMs, msg), window.get());
        input.handle(mouseButton(SDL_MOUSEBUTTONDOWN, 100, 100), window.get());
        EXPECT_NEAR(view->began, now - c.pressedAgo, 1e-6);
        advance(3);
        input.handle(desktopButton(false, serverMs + 200, msg), window.get());
        input.handle(mouseButton(SDL_MOUSEBUTTONUP, 100, 100), window.get());
        EXPECT_NEAR(view->ended, view->began + 0.2, 1e-6) << "released as long after the press as held";
        advance(1);
    }
    EXPECT_NEAR(kit::pressTimeOfDesktopEvent(uint32_t(4'294'967'000u), 4'294'967.5 + 4'294'967.296),
                4'294'967.5 + 4'294'967.296 - 0.5, 1e-6)
        << "the desktop's time wraps after 49 days";
}

TEST_F(HostInputTest, WheelScrollsTheListUnderThePointerWithinItsContent) {
    auto outer = std::make_shared<UIScrollView>(CGRectMake(0, 0, 200, 300));
    outer->setContentInsetAdjustmentBehavior(UIScrollViewContentInsetAdjustmentNever);
    outer->setContentSize({200, 1000});
    auto inner = std::make_shared<UIScrollView>(CGRectMake(0, 100, 200, 100));
    inner->setContentInsetAdjustmentBehavior(UIScrollViewContentInsetAdjustmentNever);
    inner->setContentSize({200, 150});
    outer->addSubview(inner);
    window->addSubview(outer);
    resizeHost(400, 600);  // 2×: device point (x, y) is window point (2x, 2y)

    // Wheel down over the outer list scrolls it a notch; wheel up at the top does nothing.
    input.handle(wheel(-1, 100, 40), window.get());
    EXPECT_EQ(outer->contentOffset().y, HostInput::kWheelStep);
    input.handle(wheel(3, 100, 40), window.get());
    EXPECT_EQ(outer->contentOffset().y, 0);

    // Over the inner list (device y 150) the inner one moves, up to its end (50 points);
    // once there, the outer one takes the wheel.
    input.handle(wheel(-1, 100, 300), window.get());
    EXPECT_EQ(inner->contentOffset().y, 40);
    EXPECT_EQ(outer->contentOffset().y, 0);
    input.handle(wheel(-1, 100, 300), window.get());
    EXPECT_EQ(inner->contentOffset().y, 50);
    input.handle(wheel(-1, 100, 300), window.get());
    EXPECT_EQ(inner->contentOffset().y, 50);
    EXPECT_EQ(outer->contentOffset().y, 40);

    // Far down, the outer list stops at its last page.
    input.handle(wheel(-100, 100, 40), window.get());
    EXPECT_EQ(outer->contentOffset().y, 700);

    // A strip that scrolls only sideways takes the vertical wheel sideways: down moves it on.
    auto strip = std::make_shared<UIScrollView>(CGRectMake(0, 0, 200, 50));
    strip->setContentInsetAdjustmentBehavior(UIScrollViewContentInsetAdjustmentNever);
    strip->setContentSize({600, 50});
    window->addSubview(strip);
    input.handle(wheel(-1, 100, 40), window.get());
    EXPECT_EQ(strip->contentOffset().x, HostInput::kWheelStep);
    EXPECT_EQ(strip->contentOffset().y, 0);
    input.handle(wheel(2, 100, 40), window.get());
    EXPECT_EQ(strip->contentOffset().x, 0);
}

class Screen : public UIViewController {
public:
    explicit Screen(std::string name) : name(std::move(name)) {}
    std::string name;
};

TEST_F(HostInputTest, EscapePopsTheTopScreenThenClosesTheSheet) {
    auto root = std::make_shared<UINavigationController>(std::make_shared<Screen>("camera"));
    window->setRootViewController(root);
    root->pushViewController(std::make_shared<Screen>("library"), false);
    advance(1);

    auto sheetNav = std::make_shared<UINavigationController>(std::make_shared<Screen>("about"));
    root->presentViewController(sheetNav, false);
    sheetNav->pushViewController(std::make_shared<Screen>("licence"), false);
    advance(1);

    // The sheet's own stack pops first, then the sheet closes, then the screen under it pops.
    input.handle(key(SDLK_ESCAPE), window.get());
    advance(1);
    EXPECT_EQ(sheetNav->viewControllers().size(), 1u);
    EXPECT_NE(root->presentedViewController(), nullptr);
    input.handle(key(SDLK_ESCAPE), window.get());
    advance(1);
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_EQ(root->viewControllers().size(), 2u);
    input.handle(key(SDLK_ESCAPE), window.get());
    advance(1);
    EXPECT_EQ(root->viewControllers().size(), 1u);
    // Nothing left to close.
    EXPECT_FALSE(kit::closeTopScreen(window.get()));

    // A sheet that must not be swiped away stays.
    auto modal = std::make_shared<Screen>("form");
    modal->setModalInPresentation(true);
    root->presentViewController(modal, false);
    input.handle(key(SDLK_ESCAPE), window.get());
    advance(1);
    EXPECT_EQ(root->presentedViewController(), modal);
}

TEST_F(HostInputTest, EscapeAnswersAnAlertWithItsCancelButtonAndKeyCommandsComeFirst) {
    auto root = std::make_shared<Screen>("root");
    window->setRootViewController(root);
    bool cancelled = false, deleted = false;
    auto alert = UIAlertController::alertControllerWithTitle("Delete?", "", UIAlertControllerStyleAlert);
    alert->addAction(UIAlertAction::actionWithTitle("Delete", UIAlertActionStyleDestructive,
                                                    [&](UIAlertAction*) { deleted = true; }));
    alert->addAction(
        UIAlertAction::actionWithTitle("Cancel", UIAlertActionStyleCancel, [&](UIAlertAction*) { cancelled = true; }));
    root->presentViewController(alert, false);
    input.handle(key(SDLK_ESCAPE), window.get());
    advance(1);
    EXPECT_TRUE(cancelled);
    EXPECT_FALSE(deleted);
    EXPECT_EQ(root->presentedViewController(), nullptr);

    // A screen's own Escape command takes the key instead.
    int own = 0;
    auto sheet = std::make_shared<Screen>("settings");
    sheet->addKeyCommand(UIKeyCommand::commandWithTitle("Close", UIKeyInputEscape, 0, [&](UIKeyCommand*) { ++own; }));
    root->presentViewController(sheet, false);
    input.handle(key(SDLK_ESCAPE), window.get());
    advance(1);
    EXPECT_EQ(own, 1);
    EXPECT_EQ(root->presentedViewController(), sheet);
}

TEST_F(HostInputTest, ReturnAnswersAnAlertWithItsPreferredOrOnlyButton) {
    auto root = std::make_shared<Screen>("root");
    window->setRootViewController(root);
    std::string ran;
    auto button = [&](const std::string& title, UIAlertActionStyle style) {
        return UIAlertAction::actionWithTitle(title, style, [&ran, title](UIAlertAction*) { ran = title; });
    };

    // A notice with one button: Return is its OK.
    auto notice = UIAlertController::alertControllerWithTitle("Saved", "", UIAlertControllerStyleAlert);
    notice->addAction(button("OK", UIAlertActionStyleDefault));
    root->presentViewController(notice, false);
    input.handle(key(SDLK_RETURN), window.get());
    advance(1);
    EXPECT_EQ(ran, "OK");
    EXPECT_EQ(root->presentedViewController(), nullptr);

    // A choice with no preferred answer waits for a click.
    ran.clear();
    auto choice = UIAlertController::alertControllerWithTitle("Delete?", "", UIAlertControllerStyleAlert);
    choice->addAction(button("Delete", UIAlertActionStyleDestructive));
    choice->addAction(button("Cancel", UIAlertActionStyleCancel));
    root->presentViewController(choice, false);
    input.handle(key(SDLK_RETURN), window.get());
    advance(1);
    EXPECT_EQ(ran, "");
    EXPECT_EQ(root->presentedViewController(), choice);
    choice->triggerActionWithTitle("Cancel");
    advance(1);

    // The preferred answer of a choice is Return's.
    auto save = UIAlertController::alertControllerWithTitle("Save?", "", UIAlertControllerStyleAlert);
    save->addAction(button("Discard", UIAlertActionStyleDestructive));
    auto keep = button("Save", UIAlertActionStyleDefault);
    save->addAction(keep);
    save->addAction(button("Cancel", UIAlertActionStyleCancel));
    save->setPreferredAction(keep);
    root->presentViewController(save, false);
    input.handle(key(SDLK_KP_ENTER), window.get());
    advance(1);
    EXPECT_EQ(ran, "Save");
    EXPECT_EQ(root->presentedViewController(), nullptr);

    // An action sheet is not answered by Return.
    ran.clear();
    auto sheet = UIAlertController::alertControllerWithTitle("Share", "", UIAlertControllerStyleActionSheet);
    sheet->addAction(button("Copy", UIAlertActionStyleDefault));
    root->presentViewController(sheet, false);
    input.handle(key(SDLK_RETURN), window.get());
    advance(1);
    EXPECT_EQ(ran, "");
}

TEST_F(HostInputTest, CtrlQQuitsAndPlainQIsAKeyCommand) {
    auto* app = UIApplication::sharedApplication();
    ASSERT_FALSE(app->quitRequested());
    input.handle(key(SDLK_q), window.get());
    EXPECT_FALSE(app->quitRequested());
    input.handle(key(SDLK_q, KMOD_LCTRL), window.get());
    EXPECT_TRUE(app->quitRequested());
}

}  // namespace
