/*
 * Delivers a drop to the view under the pointer and lets the receiver inspect and load the dropped
 * items. deliverDrop wraps the items in a UIDropSession, walks from the hit view up through its
 * superviews, and gives the session to the first drop interaction whose delegate will handle it.
 * Image loading is asynchronous: work runs on a global queue and the completion on the main queue.
 */
#include <UIKit/UIDropInteraction.h>
#include <UIKit/UIImage.h>
#include <UIKit/UIWindow.h>

#include <Dispatch/Dispatch.h>

#include <algorithm>

bool UIDropSession::hasItemsConformingToTypeIdentifiers(const std::vector<std::string>& typeIdentifiers) const {
    for (const auto& item : items_)
        for (const auto& type : typeIdentifiers)
            if (item->itemProvider() && item->itemProvider()->hasItemConformingToTypeIdentifier(type)) return true;
    return false;
}

// Without a view or a window the stored window location is returned unconverted.
CGPoint UIDropSession::locationInView(const UIView* view) const {
    return view && window_ ? view->convertPointFromView(location_, window_) : location_;
}

template <>
bool UIDropSession::canLoadObjectsOfClass<UIImage>() const {
    return std::any_of(items_.begin(), items_.end(),
                       [](const auto& item) { return item->itemProvider() && item->itemProvider()->canLoadImage(); });
}

template <>
void UIDropSession::loadObjectsOfClass<UIImage>(
    std::function<void(std::vector<std::shared_ptr<UIImage>>)> completion) const {
    if (!completion) return;
    // Providers are copied out of the session because deliverDrop keeps it on its stack, and it
    // may be gone when the background block runs.
    std::vector<NSItemProviderRef> providers;
    for (const auto& item : items_)
        if (item->itemProvider() && item->itemProvider()->canLoadImage()) providers.push_back(item->itemProvider());
    dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [providers, completion] {
        std::vector<std::shared_ptr<UIImage>> images;
        // Results are added unfiltered, so image n belongs to the nth provider that could load
        // one.
        for (const auto& p : providers) images.push_back(p->loadImageNow());
        dispatch_async(dispatch_get_main_queue(), [images = std::move(images), completion] { completion(images); });
    });
}

bool UIDropInteraction::deliverDrop(UIWindow& window, std::vector<std::shared_ptr<UIDragItem>> items,
                                    CGPoint location) {
    // Drops null items and items without a provider; if none remain, no delegate is asked.
    items.erase(std::remove_if(items.begin(), items.end(), [](const auto& i) { return !i || !i->itemProvider(); }),
                items.end());
    if (items.empty()) return false;
    UIDropSession session(std::move(items), &window, location);
    UIView* hit = window.hitTest(location, nullptr);
    for (UIView* v = hit; v; v = v->superview()) {
        // Copy: a delegate may add or remove interactions while it is asked.
        auto interactions = v->interactions();
        for (const auto& interaction : interactions) {
            auto* drop = dynamic_cast<UIDropInteraction*>(interaction.get());
            auto delegate = drop ? drop->delegate() : nullptr;
            if (!delegate || !delegate->canHandleSession(drop, session)) continue;
            delegate->sessionDidEnter(drop, session);
            // The delegate's answer decides between performDrop and sessionDidExit. Either way
            // sessionDidEnd follows and the search stops, so a delegate that took the session but
            // proposed neither copy nor move still keeps superviews from being asked.
            UIDropOperation op = delegate->sessionDidUpdate(drop, session).operation();
            bool performed = op == UIDropOperationCopy || op == UIDropOperationMove;
            if (performed)
                delegate->performDrop(drop, session);
            else
                delegate->sessionDidExit(drop, session);
            delegate->sessionDidEnd(drop, session);
            return performed;
        }
    }
    return false;
}
