/*
 * Hands finished textures from a renderer to the compositor and lets other threads wait for the
 * next one. Two locks are involved: one in each shared Presentation guards the front texture and
 * its generation, and one process-wide lock guards a count of presentations by all layers.
 * presentTexture releases the first before it takes the second, so the two are not nested there. A
 * waiter reads presentationCount first, then passes that number to waitForPresentation.
 */
#include <QuartzCore/CATextureLayer.h>

#include "ScaledPicture.h"

#include <condition_variable>

namespace {

struct PresentationSignal {
    std::mutex mutex;
    std::condition_variable presented;
    uint64_t count = 0;
};

PresentationSignal& presentationSignal() {
    static PresentationSignal* signal = new PresentationSignal;  // outlives every render thread
    return *signal;
}

}  // namespace

uint64_t CATextureLayer::presentationCount() {
    auto& s = presentationSignal();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.count;
}

void CATextureLayer::notePresentation() {
    auto& s = presentationSignal();
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        ++s.count;
    }
    s.presented.notify_all();
}

// Waits until the count differs from seen, and returns false if the deadline comes first. Because
// the count is tested before sleeping, a presentation made between reading it and calling this is
// not lost: with seen 7 and a count already at 8, it returns true at once.
bool CATextureLayer::waitForPresentation(uint64_t seen, std::chrono::steady_clock::time_point until) {
    auto& s = presentationSignal();
    std::unique_lock<std::mutex> lock(s.mutex);
    return s.presented.wait_until(lock, until, [&] { return s.count != seen; });
}

CATextureLayer::CATextureLayer() : presentation_(std::make_shared<Presentation>()) {}

// The copy shares the Presentation instead of duplicating it, so a texture presented on either
// layer shows in both.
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
        // The generation tells a cached scaled picture that the pixels are new even when the
        // texture object is the same one.
        ++presentation_->generation;
    }
    countChange();
    notePresentation();
}

MTLTextureRef CATextureLayer::presentedTexture() const {
    std::lock_guard<std::mutex> lock(presentation_->mutex);
    return presentation_->front;
}

// fn runs with the presentation's lock held, which keeps the texture from being replaced while it
// is painted. It must not call presentTexture, presentedTexture or this method for the same
// presentation, as the mutex is not recursive, and must not keep the plain references past its
// return.
void CATextureLayer::withPresentedTexture(const std::function<void(const MTLTexture&, Presentation&)>& fn) const {
    std::lock_guard<std::mutex> lock(presentation_->mutex);
    if (presentation_->front) fn(*presentation_->front, *presentation_);
}
