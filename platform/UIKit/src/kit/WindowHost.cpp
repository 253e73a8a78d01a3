#include "WindowHost.h"

#include "DropReceiver.h"
#include "KitEngine.h"

#include <Dispatch/NSRunLoop.h>
#include <Foundation/NSLog.h>
#include <Foundation/ProcessClock.h>
#include <UIKit/UIApplication.h>
#include <UIKit/UITextField.h>
#include <UIKit/UITextView.h>

#include <SDL2/SDL.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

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

unsigned modifierFlags(Uint16 mod) {
    unsigned flags = 0;
    if (mod & KMOD_SHIFT) flags |= UIKeyModifierShift;
    if (mod & KMOD_CTRL) flags |= UIKeyModifierControl;
    if (mod & KMOD_ALT) flags |= UIKeyModifierAlternate;
    if (mod & KMOD_GUI) flags |= UIKeyModifierCommand;
    return flags;
}

void deleteBackward() {
    UIResponder* r = UIResponder::currentFirstResponder();
    if (auto* field = dynamic_cast<UITextField*>(r))
        field->deleteBackward();
    else if (auto* view = dynamic_cast<UITextView*>(r))
        view->deleteBackward();
}

void finish(UIWindow* window) {
    if (const char* shot = std::getenv("WEMBLE_SCREENSHOT"))
        if (window) window->writeScreenshot(shot);
}

int runOffscreen(double limit) {
    auto* app = UIApplication::sharedApplication();
    auto start = std::chrono::steady_clock::now();
    while (!app->quitRequested()) {
        turn();
        if (limit > 0 && std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() >= limit)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
    }
    UIWindow* window = app->keyWindow();
    if (window) window->layoutAndDisplay();
    finish(window);
    return 0;
}

int runSDL(double limit) {
    auto* app = UIApplication::sharedApplication();
    UIWindow* window = app->keyWindow();
    CGRect b = window ? window->bounds() : CGRectMake(0, 0, 375, 812);
    SDL_Window* sdlWindow = SDL_CreateWindow("Wemble", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                             int(b.size.width), int(b.size.height), SDL_WINDOW_ALLOW_HIGHDPI);
    if (!sdlWindow) {
        NSLog("Window host: no SDL window (%s); running off screen", SDL_GetError());
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return runOffscreen(limit);
    }
    SDL_Renderer* renderer = SDL_CreateRenderer(sdlWindow, -1, 0);
    SDL_Texture* texture = nullptr;
    int texW = 0, texH = 0;
    bool mouseDown = false, exposed = true;
    UIWindow* shownWindow = nullptr;
    DropReceiver drops;
    DropReceiver::enableDropEvents();
    SDL_StartTextInput();
    auto start = std::chrono::steady_clock::now();
    while (!app->quitRequested()) {
        window = app->keyWindow();
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
            switch (e.type) {
            case SDL_QUIT: app->requestQuit(); break;
            case SDL_MOUSEBUTTONDOWN:
                if (e.button.button == SDL_BUTTON_LEFT && window && e.button.which != SDL_TOUCH_MOUSEID) {
                    mouseDown = true;
                    window->sendTouch(UITouchPhaseBegan, {double(e.button.x), double(e.button.y)});
                }
                break;
            case SDL_MOUSEMOTION:
                if (mouseDown && window && e.motion.which != SDL_TOUCH_MOUSEID)
                    window->sendTouch(UITouchPhaseMoved, {double(e.motion.x), double(e.motion.y)});
                break;
            case SDL_MOUSEBUTTONUP:
                if (e.button.button == SDL_BUTTON_LEFT && mouseDown && window) {
                    mouseDown = false;
                    window->sendTouch(UITouchPhaseEnded, {double(e.button.x), double(e.button.y)});
                }
                break;
            case SDL_FINGERDOWN:
            case SDL_FINGERMOTION:
            case SDL_FINGERUP:
                if (window) {
                    UITouchPhase phase = e.type == SDL_FINGERDOWN ? UITouchPhaseBegan
                                         : e.type == SDL_FINGERUP ? UITouchPhaseEnded
                                                                  : UITouchPhaseMoved;
                    window->sendTouch(phase, {double(e.tfinger.x) * b.size.width, double(e.tfinger.y) * b.size.height},
                                      int(e.tfinger.fingerId % 1000) + 1);
                }
                break;
            case SDL_KEYDOWN:
                if (!window) break;
                switch (e.key.keysym.sym) {
                case SDLK_ESCAPE: window->sendKeyCommand(UIKeyInputEscape); break;
                case SDLK_UP: window->sendKeyCommand(UIKeyInputUpArrow); break;
                case SDLK_DOWN: window->sendKeyCommand(UIKeyInputDownArrow); break;
                case SDLK_LEFT: window->sendKeyCommand(UIKeyInputLeftArrow); break;
                case SDLK_RIGHT: window->sendKeyCommand(UIKeyInputRightArrow); break;
                case SDLK_DELETE:
                    if (!textResponder()) window->sendKeyCommand("\b", modifierFlags(e.key.keysym.mod));
                    break;
                case SDLK_BACKSPACE:
                    if (textResponder())
                        deleteBackward();
                    else
                        window->sendKeyCommand("\b", modifierFlags(e.key.keysym.mod));
                    break;
                case SDLK_RETURN: typeText("\n"); break;
                default:
                    // Letters, digits and punctuation go to key commands (input in lower
                    // case, with the modifiers held) while no text input has the focus.
                    if (e.key.keysym.sym >= 32 && e.key.keysym.sym < 127 && !textResponder())
                        window->sendKeyCommand(std::string(1, char(e.key.keysym.sym)), modifierFlags(e.key.keysym.mod));
                    break;
                }
                break;
            case SDL_TEXTINPUT: typeText(e.text.text); break;
            case SDL_DROPBEGIN:
            case SDL_DROPFILE:
            case SDL_DROPTEXT:
            case SDL_DROPCOMPLETE: {
                // Drops carry no position: the pointer's, relative to the window.
                int gx = 0, gy = 0, wx = 0, wy = 0;
                SDL_GetGlobalMouseState(&gx, &gy);
                SDL_GetWindowPosition(sdlWindow, &wx, &wy);
                drops.handle(e, window, {double(gx - wx), double(gy - wy)});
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
                case SDL_WINDOWEVENT_EXPOSED:
                case SDL_WINDOWEVENT_SIZE_CHANGED:
                case SDL_WINDOWEVENT_RESTORED: exposed = true; break;
                default: break;
                }
                break;
            default: break;
            }
        }
        turn();
        if (window) {
            window->setRenderScale(1);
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
                SDL_RenderClear(renderer);
                SDL_RenderCopy(renderer, texture, nullptr, nullptr);
                SDL_RenderPresent(renderer);
                shownWindow = window;
                exposed = false;
            }
        }
        if (limit > 0 && std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() >= limit)
            break;
        SDL_Delay(16);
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
    const char* headless = std::getenv("WEMBLE_HEADLESS");
    bool display = std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
    if ((headless && std::string(headless) != "0") || !display || SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        return runOffscreen(limit);
    return runSDL(limit);
}

}  // namespace kit
