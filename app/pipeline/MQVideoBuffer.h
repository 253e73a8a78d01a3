#pragma once
// MQVideoBuffer: a ring of frameRate × maxTime frame slots. Frames are made one
// slot at a time as first needed and reused by later recordings; `lastFrame`
// counts frames written minus one. MQDoubleVideoBuffer carries the ring of raw
// recorded frames.
#include "MQVideoBufferFrame.h"

#include <atomic>
#include <mutex>
#include <vector>

class MQVideoBuffer;
using MQVideoBufferRef = std::shared_ptr<MQVideoBuffer>;

class MQVideoBuffer {
public:
    MQVideoBuffer(uint64_t type, uint64_t frameRate, uint64_t maxTime, uint64_t depth, uint64_t channels,
                  CGSize resolution);
    static MQVideoBufferRef initWithType(uint64_t type, uint64_t frameRate, uint64_t maxTime, uint64_t depth,
                                         uint64_t channels, CGSize resolution) {
        return std::make_shared<MQVideoBuffer>(type, frameRate, maxTime, depth, channels, resolution);
    }

    /// Advances `lastFrame` and returns the frame of its slot, made when the slot is first used.
    MQVideoBufferFrameRef retrieveNextFrame();
    MQVideoBufferFrameRef retrieveCurrentFrame() const;
    MQVideoBufferFrameRef retrievePreviousFrame() const;
    int64_t currentFrameIndex() const;
    int64_t previousFrameIndex() const;
    /// Slot of the oldest frame still held.
    int64_t startIndex() const;
    /// The frame at logical index k (0 = oldest); nullptr when that slot was never made.
    MQVideoBufferFrameRef frameAtIndex(int64_t k) const;
    MQVideoBufferFrameRef frameAtFormattedIndex(int64_t slot) const;
    int64_t maxFrames() const;
    bool readyForPhoto() const { return lastFrame_ != -1; }
    void reset() { lastFrame_ = -1; }
    void setNextFrame(const MQVideoBufferFrameRef& frame);
    void setResolution(CGSize size);
    CGSize resolution() const;
    uint64_t imageSize() const;
    void releaseImages();
    /// Drops the two newest frames (still being written when a recording stops).
    void trimFramesCurrentlyInProgressFromRecording();

    uint64_t frameRate() const { return frameRate_; }
    uint64_t maxTime() const { return maxTime_; }
    int64_t lastFrame() const { return lastFrame_; }
    void setLastFrame(int64_t v) { lastFrame_ = v; }
    uint64_t channels() const { return channels_; }
    uint64_t depth() const { return depth_; }
    uint64_t frameType() const { return frameType_; }
    /// Number of slots (frameRate × maxTime).
    uint64_t slotCount() const { return frameRate_ * maxTime_; }
    /// The frames made so far, slot by slot.
    std::vector<MQVideoBufferFrameRef> imageData() const;

private:
    int64_t slotOf(int64_t index) const;
    MQVideoBufferFrameRef slot(int64_t index) const;

    uint64_t frameRate_, maxTime_;
    std::atomic<int64_t> lastFrame_{-1};
    uint64_t channels_, depth_, frameType_;
    mutable std::mutex mutex_;
    std::vector<MQVideoBufferFrameRef> imageData_;
    CGSize resolution_;
};

class MQDoubleVideoBuffer;
using MQDoubleVideoBufferRef = std::shared_ptr<MQDoubleVideoBuffer>;

class MQDoubleVideoBuffer {
public:
    /// A ring of IplImage frames of the header's size, depth and channels; maxTime truncated to seconds.
    MQDoubleVideoBuffer(const IplImage* header, uint64_t frameRate, double maxTime);
    static MQDoubleVideoBufferRef initWithImageHeader(const IplImage* header, uint64_t frameRate, double maxTime) {
        return std::make_shared<MQDoubleVideoBuffer>(header, frameRate, maxTime);
    }
    void reset() { preProcessed_->reset(); }
    void setResolution(CGSize size) { preProcessed_->setResolution(size); }
    CGSize resolution() const { return preProcessed_->resolution(); }
    void releaseImages() { preProcessed_->releaseImages(); }
    const MQVideoBufferRef& preProcessedVideoBuffer() const { return preProcessed_; }
    void setPreProcessedVideoBuffer(MQVideoBufferRef v) { preProcessed_ = std::move(v); }
    /// Never made by this system; kept for callers that ask.
    const MQVideoBufferRef& processedVideoBuffer() const { return processed_; }
    void setProcessedVideoBuffer(MQVideoBufferRef v) { processed_ = std::move(v); }

private:
    MQVideoBufferRef preProcessed_;
    MQVideoBufferRef processed_;
};
