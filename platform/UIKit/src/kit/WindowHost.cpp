#include "WindowHost.h"

#include "DesktopClipboardWatch.h"
#include "DropReceiver.h"
#include "HostInput.h"
#include "KitEngine.h"

#include <Dispatch/NSRunLoop.h>
#include <Foundation/NSLog.h>
#include <Foundation/ProcessClock.h>
#include <CoreGraphics/CGContext.h>
#include <QuartzCore/CACompositePacer.h>
#include <UIKit/UIApplication.h>
#include <UIKit/UIImage.h>
#include <UIKit/UIPasteboardChanges.h>
#include <UIKit/UIWindow.h>

#include <SDL2/SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace kit {

namespace {

double envSeconds(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::atof(v) : 0;
}

void turn() {
    NSRunLoop::mainRunLoop()->runOnce();
    Engine::shared().tick();
}

// The application's icon (a PNG named by WEMBLE_WINDOW_ICON) as the window's icon, 64 px square.
void setWindowIcon(SDL_Window* window) {
    const char* path = std::getenv("WEMBLE_WINDOW_ICON");
    auto icon = path && *path ? UIImage::imageWithContentsOfFile(path) : nullptr;
    if (!icon || !icon->CGImage()) return;
    constexpr int side = 64;
    std::vector<uint32_t> pixels(side * side);
    CGContextRef ctx = CGBitmapContextCreate(pixels.data(), side, side, 8, side * 4, CGColorSpaceCreateDeviceRGB(),
                                             kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little);
    if (!ctx) return;
    CGContextDrawImage(ctx, CGRectMake(0, 0, side, side), icon->CGImage());
    // SDL takes straight alpha.
    for (auto& p : pixels) {
        const uint32_t a = p >> 24;
        if (a == 0 || a == 255) continue;
        auto channel = [&](int shift) { return std::min<uint32_t>(255, ((p >> shift) & 0xFF) * 255 / a) << shift; };
        p = (a << 24) | channel(16) | channel(8) | channel(0);
    }
    if (SDL_Surface* surface =
            SDL_CreateRGBSurfaceWithFormatFrom(pixels.data(), side, side, 32, side * 4, SDL_PIXELFORMAT_ARGB8888)) {
        SDL_SetWindowIcon(window, surface);
        SDL_FreeSurface(surface);
    }
}

void finish(UIWindow* window) {
    if (const char* shot = std::getenv("WEMBLE_SCREENSHOT"))
        if (window) window->writeScreenshot(shot);
}

/// Once the run's time limit is up, each turn asks to quit as Ctrl+Q does: a delegate holding the quit
/// (a capture still being saved) keeps the run going, drawn, until it lets it go.
void askToQuitWhenTimeIsUp(UIApplication* app, std::chrono::steady_clock::time_point start, double limit) {
    if (limit > 0 && std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() >= limit)
        app->requestQuitFromUser();
}

int runOffscreen(double limit) {
    auto* app = UIApplication::sharedApplication();
    auto start = std::chrono::steady_clock::now();
    CACompositePacer pacer;
    while (!app->quitRequested()) {
        pacer.beforeComposite();
        turn();
        pacer.afterComposite(true);
        askToQuitWhenTimeIsUp(app, start, limit);
        if (app->quitRequested()) break;
        pacer.waitForNextTurn();
    }
    UIWindow* window = app->keyWindow();
    if (window) window->layoutAndDisplay();
    finish(window);
    return 0;
}

int runSDL(double limit) {
    auto* app = UIApplication::sharedApplication();
    // Another program taking the clipboard is told as this process's own copies are, while the window
    // keeps its focus (a paste offered follows it at once).
    kit::clipboard::OwnerWatch clipboardWatch(UIPasteboardDesktopDidChange);
    UIWindow* window = app->keyWindow();
    CGRect b = window ? window->bounds() : CGRectMake(0, 0, 375, 812);
    // The device's screen without its empty bands; the window opens at a size that fits the screen's work
    // area, and the picture keeps that region's aspect in any size.
    auto shownOf = [&](UIWindow* w) {
        return w ? shownRegion(w->bounds().size, w->safeAreaInsets()) : CGRectMake(0, 0, b.size.width, b.size.height);
    };
    SDL_Rect work{};
    CGSize size = shownOf(window).size;
    if (SDL_GetDisplayUsableBounds(0, &work) == 0) size = fittedWindowSize(size, {double(work.w), double(work.h)});
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
    std::string title = app->windowTitle();
    SDL_Window* sdlWindow =
        SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, int(size.width),
                         int(size.height), SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_RESIZABLE);
    if (!sdlWindow) {
        NSLog("Window host: no SDL window (%s); running off screen", SDL_GetError());
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return runOffscreen(limit);
    }
    setWindowIcon(sdlWindow);
    SDL_Renderer* renderer = SDL_CreateRenderer(sdlWindow, -1, 0);
    SDL_Texture* texture = nullptr;
    int texW = 0, texH = 0;
    bool exposed = true;
    HostInput input;
    UIWindow* shownWindow = nullptr;
    DropReceiver drops;
    DropReceiver::enableDropEvents();
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);  // the desktop's own time of each mouse button
    SDL_StartTextInput();
    auto start = std::chrono::steady_clock::now();
    CACompositePacer pacer;
    while (!app->quitRequested()) {
        window = app->keyWindow();
        SDL_Event e;
        // Where the picture lands in the window now: the same placement draws it and maps every input.
        const CGRect shown = shownOf(window);
        int winW = 0, winH = 0, outW = 0, outH = 0;
        CGRect picture{};
        auto place = [&] {
            SDL_GetWindowSize(sdlWindow, &winW, &winH);
            SDL_GetRendererOutputSize(renderer, &outW, &outH);
            picture = letterboxRect(shown.size, {double(winW), double(winH)});
            input.setPlacement(picture, shown, {double(winW), double(winH)});
        };
        place();
        while (SDL_PollEvent(&e)) {
            if (input.handle(e, window)) continue;
            switch (e.type) {
            case SDL_QUIT: app->requestQuitFromUser(); break;
            case SDL_DROPBEGIN:
            case SDL_DROPFILE:
            case SDL_DROPTEXT:
            case SDL_DROPCOMPLETE: {
                // Drops carry no position: the pointer's, relative to the window.
                int gx = 0, gy = 0, wx = 0, wy = 0;
                SDL_GetGlobalMouseState(&gx, &gy);
                SDL_GetWindowPosition(sdlWindow, &wx, &wy);
                drops.handle(e, window, input.toDevice({double(gx - wx), double(gy - wy)}));
                break;
            }
            case SDL_WINDOWEVENT:
                switch (e.window.event) {
                case SDL_WINDOWEVENT_FOCUS_LOST: app->resignActive(); break;
                case SDL_WINDOWEVENT_FOCUS_GAINED:
                    app->enterForeground();
                    app->becomeActive();
                    break;
                case SDL_WINDOWEVENT_MINIMIZED: app->enterBackground(); break;
                case SDL_WINDOWEVENT_SIZE_CHANGED:
                    place();
                    exposed = true;
                    break;
                case SDL_WINDOWEVENT_EXPOSED:
                case SDL_WINDOWEVENT_RESTORED: exposed = true; break;
                default: break;
                }
                break;
            default: break;
            }
        }
        turn();
        if (app->windowTitle() != title) {
            title = app->windowTitle();
            SDL_SetWindowTitle(sdlWindow, title.c_str());
        }
        pacer.beforeComposite();
        bool onScreen = false;
        if (window) {
            // Drawn at the scale the picture takes on the display (whole steps, at least 1), so a HiDPI
            // display or a window grown large shows sharp pixels rather than a stretched 1× picture.
            double pixelsPerPoint = winW > 0 ? double(outW) / winW : 1;
            double onScreen = shown.size.width > 0 ? picture.size.width * pixelsPerPoint / shown.size.width : 1;
            window->setRenderScale(std::max(1.0, std::ceil(onScreen - 0.05)));
            // The window's pixels go to the screen only when they were drawn anew, when another window
            // became key, or when the desktop asks for the window to be shown again.
            bool drawn = window->layoutAndDisplay() || window != shownWindow;
            int w = window->pixelWidth(), h = window->pixelHeight();
            if (w > 0 && h > 0 && (drawn || exposed || !texture)) {
                if (!texture || w != texW || h != texH) {
                    if (texture) SDL_DestroyTexture(texture);
                    texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h);
                    texW = w;
                    texH = h;
                    drawn = true;
                }
                if (drawn) SDL_UpdateTexture(texture, nullptr, window->pixels().data(), w * 4);
                SDL_Rect dest{int(std::lround(picture.origin.x * pixelsPerPoint)),
                              int(std::lround(picture.origin.y * pixelsPerPoint)),
                              int(std::lround(picture.size.width * pixelsPerPoint)),
                              int(std::lround(picture.size.height * pixelsPerPoint))};
                const double k = window->renderScale();
                SDL_Rect source{int(std::lround(shown.origin.x * k)), int(std::lround(shown.origin.y * k)),
                                std::min(w, int(std::lround(shown.size.width * k))),
                                std::min(h, int(std::lround(shown.size.height * k)))};
                SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
                SDL_RenderClear(renderer);
                SDL_RenderCopy(renderer, texture, &source, &dest);
                SDL_RenderPresent(renderer);
                // The window the desktop shows from now on (the renderer may have replaced the first one).
                if (!shownWindow) LogInfo("Window host: first frame shown, %d × %d", winW, winH);
                onScreen = true;
                shownWindow = window;
                exposed = false;
            }
        }
        pacer.afterComposite(onScreen);
        askToQuitWhenTimeIsUp(app, start, limit);
        if (app->quitRequested()) break;
        // Events arriving meanwhile wait for the next turn, as they waited out the tick before.
        pacer.waitForNextTurn();
    }
    finish(app->keyWindow());
    if (texture) SDL_DestroyTexture(texture);
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(sdlWindow);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return 0;
}

}  // namespace

int runWindowHost() {
    double limit = envSeconds("WEMBLE_RUN_SECONDS");
    UIWindow::setDrawsStatusBar(true);  // a program's screen has one, on and off the desktop
    const char* headless = std::getenv("WEMBLE_HEADLESS");
    bool display = std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
    if ((headless && std::string(headless) != "0") || !display || SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        return runOffscreen(limit);
    return runSDL(limit);
}

}  // namespace kit
