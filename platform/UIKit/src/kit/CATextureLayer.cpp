#include <QuartzCore/CATextureLayer.h>

#include "ScaledPicture.h"

CATextureLayer::CATextureLayer() : presentation_(std::make_shared<Presentation>()) {}

CATextureLayer::CATextureLayer(const CATextureLayer& other) : CALayer(other), presentation_(other.presentation_) {}

void CATextureLayer::display() {
    if (delegate()) delegate()->displayLayer(this);
}

void CATextureLayer::presentTexture(MTLTextureRef texture) {
    {
        std::lock_guard<std::mutex> lock(presentation_->mutex);
        // Presenting nothing again changes nothing; a texture presented again has new pixels.
        if (!texture && !presentation_->front) return;
        presentation_->front = std::move(texture);
        ++presentation_->generation;
    }
    countChange();
}

MTLTextureRef CATextureLayer::presentedTexture() const {
    std::lock_guard<std::mutex> lock(presentation_->mutex);
    return presentation_->front;
}

void CATextureLayer::withPresentedTexture(const std::function<void(const MTLTexture&, Presentation&)>& fn) const {
    std::lock_guard<std::mutex> lock(presentation_->mutex);
    if (presentation_->front) fn(*presentation_->front, *presentation_);
}
