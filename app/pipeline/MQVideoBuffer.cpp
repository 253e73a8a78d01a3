/*
 * Stores a clip's frames in a ring of slots. lastFrame_ is a running entry number that is not
 * wrapped, and slotOf folds it into a slot; frames enter through retrieveNextFrame, to be drawn
 * into, or setNextFrame, to repeat an existing one, and frameAtIndex reads them back oldest first.
 * mutex_ guards the slot array and the resolution, but lastFrame_ moves outside it, so callers
 * that add frames from several threads must order those calls themselves.
 */
#include "MQVideoBuffer.h"

#include <opencv2/core/core_c.h>

#include <algorithm>

MQVideoBuffer::MQVideoBuffer(uint64_t type, uint64_t frameRate, uint64_t maxTime, uint64_t depth, uint64_t channels,
                             CGSize resolution)
    : frameRate_(frameRate),
      maxTime_(maxTime),
      channels_(channels),
      depth_(depth),
      frameType_(type),
      resolution_(resolution) {
    // Only capacity is reserved, with a cap so that a very long ring does not claim it all at
    // once; frames are made when their slot is first used.
    imageData_.reserve(size_t(std::min<uint64_t>(slotCount(), 4096)));
}

// With 300 slots, entry 301 maps to slot 1 and -1 to slot 299. With no slots the index is returned
// as it is, which avoids dividing by zero.
int64_t MQVideoBuffer::slotOf(int64_t index) const {
    const int64_t n = int64_t(slotCount());
    if (n == 0) return index;
    const int64_t r = index % n;
    return r < 0 ? r + n : r;
}

MQVideoBufferFrameRef MQVideoBuffer::slot(int64_t index) const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (index < 0 || size_t(index) >= imageData_.size()) return nullptr;
    return imageData_[size_t(index)];
}

MQVideoBufferFrameRef MQVideoBuffer::retrieveNextFrame() {
    // The entry counts as held before its pixels are drawn, which is why a recording's end is
    // trimmed.
    const int64_t index = slotOf(++lastFrame_);
    std::lock_guard<std::mutex> lock(mutex_);
    if (size_t(index) < imageData_.size() && imageData_[size_t(index)]) {
        // A frame repeated into neighbouring slots (setNextFrame) is never written through one of
        // them: that would change the others too. Such a slot gets a frame of its own.
        const auto& held = imageData_[size_t(index)];
        const size_t n = imageData_.size();
        const auto& before = imageData_[(size_t(index) + n - 1) % n];
        const auto& after = imageData_[(size_t(index) + 1) % n];
        // Repeats sit in consecutive slots, so checking both neighbours is enough. If slots 3 to 5
        // share a frame, 3 and 4 get new ones in turn and 5 may then keep the shared one. A single
        // slot is its own neighbour, hence the test for 1.
        if (n == 1 || (before != held && after != held)) return held;
        imageData_[size_t(index)] = MQVideoBufferFrame::frameOfType(frameType_, resolution_, depth_, channels_);
        return imageData_[size_t(index)];
    }
    auto frame = MQVideoBufferFrame::frameOfType(frameType_, resolution_, depth_, channels_);
    // Slots are taken in order, so a new slot is the next one of the array (or one left empty).
    if (size_t(index) >= imageData_.size()) imageData_.resize(size_t(index) + 1);
    imageData_[size_t(index)] = frame;
    return frame;
}

MQVideoBufferFrameRef MQVideoBuffer::retrieveCurrentFrame() const { return slot(currentFrameIndex()); }
MQVideoBufferFrameRef MQVideoBuffer::retrievePreviousFrame() const { return slot(previousFrameIndex()); }
int64_t MQVideoBuffer::currentFrameIndex() const { return slotOf(lastFrame_); }
int64_t MQVideoBuffer::previousFrameIndex() const { return slotOf(lastFrame_ - 1); }

int64_t MQVideoBuffer::startIndex() const {
    const int64_t n = int64_t(slotCount()), last = lastFrame_;
    // With 300 slots, entry 299 just fills the ring and the oldest is still slot 0; entry 300
    // overwrites slot 0, which makes slot 1 the oldest.
    return last < n ? 0 : slotOf(last + 1);
}

MQVideoBufferFrameRef MQVideoBuffer::frameAtIndex(int64_t k) const { return slot(slotOf(k + startIndex())); }
MQVideoBufferFrameRef MQVideoBuffer::frameAtFormattedIndex(int64_t s) const { return slot(s); }

int64_t MQVideoBuffer::maxFrames() const {
    const int64_t held = lastFrame_ + 1;
    const uint64_t n = slotCount();
    return std::min<int64_t>(held, int64_t(n));
}

void MQVideoBuffer::setNextFrame(const MQVideoBufferFrameRef& frame) {
    const int64_t index = slotOf(lastFrame_ + 1);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (size_t(index) >= imageData_.size()) imageData_.resize(size_t(index) + 1);
        imageData_[size_t(index)] = frame;
    }
    // Advanced after the slot is filled, so a reader that sees the new number finds the frame in
    // place.
    ++lastFrame_;
}

void MQVideoBuffer::setResolution(CGSize size) {
    std::lock_guard<std::mutex> lock(mutex_);
    resolution_ = size;
    const size_t count = std::min<size_t>(slotCount() ? size_t(slotCount()) : imageData_.size(), imageData_.size());
    for (size_t i = 0; i < count; ++i)
        if (imageData_[i]) imageData_[i]->changeToResolution(size);
}

CGSize MQVideoBuffer::resolution() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return resolution_;
}

uint64_t MQVideoBuffer::imageSize() const {
    const CGSize r = resolution();
    // Depth is in bits per channel, so the product is in bits: 640 by 480 with 4 channels of 8
    // gives 9,830,400.
    return uint64_t(r.height * r.width * double(channels_) * double(depth_));
}

void MQVideoBuffer::releaseImages() {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& frame : imageData_)
        if (frame && !frame->doNotRelease()) frame->freeImage();
}

void MQVideoBuffer::trimFramesCurrentlyInProgressFromRecording() {
    const int64_t last = lastFrame_;
    // Drops the two newest entries, which may still be being drawn: last entry 9 becomes 7,
    // leaving eight frames. With two frames or fewer nothing remains.
    lastFrame_ = last < 2 ? -1 : last - 2;
}

std::vector<MQVideoBufferFrameRef> MQVideoBuffer::imageData() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return imageData_;
}

// The time is cut to whole seconds, so 2.9 becomes 2. Without a header the ring takes 4 channels
// of 8 bits and an empty size, to be set later through setResolution.
MQDoubleVideoBuffer::MQDoubleVideoBuffer(const IplImage* header, uint64_t frameRate, double maxTime)
    : preProcessed_(
          MQVideoBuffer::initWithType(0, frameRate, maxTime > 0 ? uint64_t(maxTime) : 0,
                                      header ? uint64_t(header->depth) : 8, header ? uint64_t(header->nChannels) : 4,
                                      header ? CGSize{double(header->width), double(header->height)} : CGSize{0, 0})) {}
