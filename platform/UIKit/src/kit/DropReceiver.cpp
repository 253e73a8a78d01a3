/*
 * Collects what SDL reports for one desktop drop as drag items and passes them to the window's
 * drop interactions together. Between begin and complete the items wait in pending_; with no drop
 * open, each is delivered at once.
 */
#include "DropReceiver.h"

#include <Foundation/NSLog.h>
#include <UIKit/UIDropInteraction.h>
#include <UIKit/UIWindow.h>

#include <SDL2/SDL.h>

#include <string>

namespace kit {

void DropReceiver::enableDropEvents() {
    for (Uint32 type : {SDL_DROPBEGIN, SDL_DROPFILE, SDL_DROPTEXT, SDL_DROPCOMPLETE}) SDL_EventState(type, SDL_ENABLE);
}

bool DropReceiver::handle(const SDL_Event& event, UIWindow* window, CGPoint location) {
    switch (event.type) {
    case SDL_DROPBEGIN:
        // Discards items left from a drop that never completed.
        pending_.clear();
        open_ = true;
        return true;
    case SDL_DROPFILE:
    case SDL_DROPTEXT: {
        std::string value = event.drop.file ? event.drop.file : "";
        // The string belongs to the receiver of the event, so it is freed once copied, even if no
        // item results.
        SDL_free(event.drop.file);
        if (!value.empty()) {
            auto provider = event.type == SDL_DROPFILE
                                ? NSItemProvider::initWithContentsOfURL(NSURL::fileURLWithPath(value))
                                : NSItemProvider::initWithText(value);
            if (provider) pending_.push_back(std::make_shared<UIDragItem>(provider));
        }
        if (!open_) deliver(window, location);
        return true;
    }
    case SDL_DROPCOMPLETE:
        open_ = false;
        deliver(window, location);
        return true;
    default: return false;
    }
}

void DropReceiver::deliver(UIWindow* window, CGPoint location) {
    auto items = std::move(pending_);
    // A moved-from vector has unspecified content, so it is emptied explicitly. Without a window
    // the items are discarded.
    pending_.clear();
    if (items.empty() || !window) return;
    size_t count = items.size();
    if (!UIDropInteraction::deliverDrop(*window, std::move(items), location))
        NSLog("Drop of %zu item(s) at (%.0f, %.0f): no view takes it", count, location.x, location.y);
}

}  // namespace kit
