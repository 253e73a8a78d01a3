/*
 * Connects a view to image drops and wraps reads of the general pasteboard and line output. For a
 * drop, the session is first checked, then offered as a copy, and performDrop loads the images and
 * passes them to the delegate on the main queue.
 */
#include "MQDropPasteboardPrintHelpers.h"

#include <Dispatch/Dispatch.h>
#include <UIKit/UIImage.h>
#include <UIKit/UIPasteboard.h>
#include <UIKit/UIView.h>

#include <iostream>

std::optional<MQDropItemType> MQDropItemTypeFromRawValue(long raw) {
    // The bounds match the enum's first and last values, so 3 gives none; a new case needs a
    // higher limit here.
    if (raw < 0 || raw > 2) return std::nullopt;
    return MQDropItemType(raw);
}

std::shared_ptr<MQDropHelper> MQDropHelper::initWithView(const std::shared_ptr<UIView>& view) {
    // The helper must already be owned by a shared_ptr, because dropInteraction calls
    // shared_from_this. A null view still yields a helper, only unattached.
    auto helper = std::make_shared<MQDropHelper>(view);
    if (view) view->addInteraction(helper->dropInteraction());
    return helper;
}

const std::shared_ptr<UIDropInteraction>& MQDropHelper::dropInteraction() {
    // Made on first use and then reused, so later calls return the same interaction.
    if (!dropInteraction_)
        dropInteraction_ = std::make_shared<UIDropInteraction>(
            std::static_pointer_cast<UIDropInteractionDelegate>(shared_from_this()));
    return dropInteraction_;
}

bool MQDropHelper::canHandleSession(UIDropInteraction*, const UIDropSession& session) {
    return session.hasItemsConformingToTypeIdentifiers({"public.image"}) && session.items().size() == 1;
}

UIDropProposal MQDropHelper::sessionDidUpdate(UIDropInteraction*, const UIDropSession&) {
    return UIDropProposal(UIDropOperationCopy);
}

void MQDropHelper::performDrop(UIDropInteraction*, const UIDropSession& session) {
    std::weak_ptr<MQDropHelper> weak = weak_from_this();
    session.loadObjectsOfClass<UIImage>([weak](std::vector<std::shared_ptr<UIImage>> images) {
        // One image that failed to load discards the whole drop; an empty list passes this check
        // and reaches the delegate.
        for (auto& image : images)
            if (!image) return;  // something that is not an image: nothing happens
        dispatch_async(dispatch_get_main_queue(), [weak, images] {
            // Locked only once on the main queue, so a helper released while loading delivers
            // nothing.
            auto self = weak.lock();
            if (!self) return;
            if (auto d = self->delegate.lock()) d->didDropImages(images);
        });
    });
}

bool MQPasteboardHelper::hasImages() { return UIPasteboard::generalPasteboard()->hasImages(); }

std::shared_ptr<UIImage> MQPasteboardHelper::getImage() {
    auto* pb = UIPasteboard::generalPasteboard();
    return pb->hasImages() ? pb->image() : nullptr;
}

bool MQPasteboardHelper::hasText() { return UIPasteboard::generalPasteboard()->hasStrings(); }

std::optional<std::string> MQPasteboardHelper::getText() {
    auto* pb = UIPasteboard::generalPasteboard();
    return pb->hasStrings() ? pb->string() : std::nullopt;
}

void MQPrintHelper::printThis(const std::string& text) { printThis(text, std::cout); }

void MQPrintHelper::printThis(const std::string& text, std::ostream& out) { out << text << "\n" << std::flush; }
