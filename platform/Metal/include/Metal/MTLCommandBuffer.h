#pragma once
// Command queues and buffers. A buffer records work (render passes, Core
// Image renders, drawable presentations) and runs it when committed: the
// device is the CPU, so commit executes the work in order on the committing
// thread and returns with the buffer completed; its scheduled and completed
// handlers run before commit returns. Buffers of one queue therefore run in
// commit order.

#include <Metal/MTLRenderPass.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class MTLDevice;
class MTLCommandQueue;

/// Something shown on screen once its commands have run (a layer's drawable).
class MTLDrawable {
public:
    virtual ~MTLDrawable() = default;
    /// Shows the drawable's contents at once.
    virtual void present() = 0;
};
using MTLDrawableRef = std::shared_ptr<MTLDrawable>;

enum MTLCommandBufferStatus : unsigned {
    MTLCommandBufferStatusNotEnqueued = 0,
    MTLCommandBufferStatusEnqueued = 1,
    MTLCommandBufferStatusCommitted = 2,
    MTLCommandBufferStatusScheduled = 3,
    MTLCommandBufferStatusCompleted = 4,
    MTLCommandBufferStatusError = 5,
};

class MTLCommandBuffer : public std::enable_shared_from_this<MTLCommandBuffer> {
public:
    using Handler = std::function<void(MTLCommandBuffer&)>;

    const std::string& label() const { return label_; }
    void setLabel(const std::string& l) { label_ = l; }
    std::shared_ptr<MTLDevice> device() const;
    std::shared_ptr<MTLCommandQueue> commandQueue() const { return queue_.lock(); }
    MTLCommandBufferStatus status() const;

    /// A pass over the descriptor's attachments; nullptr while another
    /// encoder of this buffer is open. Throws after commit.
    MTLRenderCommandEncoderRef renderCommandEncoderWithDescriptor(const MTLRenderPassDescriptor& descriptor);
    /// Shows the drawable when the buffer's work has run.
    void presentDrawable(const MTLDrawableRef& drawable);
    void addScheduledHandler(Handler handler);
    void addCompletedHandler(Handler handler);
    /// Runs the recorded work. Committing twice, or with an encoder still
    /// open, throws NSException.
    void commit();
    void waitUntilScheduled() const {}
    void waitUntilCompleted() const {}

    /// Records work to run at commit (Core Image renders use this).
    /// Throws after commit.
    void encode(std::function<void()> work);

    explicit MTLCommandBuffer(std::weak_ptr<MTLCommandQueue> queue);

private:
    friend class MTLRenderCommandEncoder;
    void encoderEnded(MTLRenderCommandEncoder* encoder);
    void requireOpen(const char* what) const;

    std::weak_ptr<MTLCommandQueue> queue_;
    std::string label_;
    mutable std::mutex mutex_;
    MTLCommandBufferStatus status_ = MTLCommandBufferStatusNotEnqueued;
    MTLRenderCommandEncoder* openEncoder_ = nullptr;
    std::vector<std::function<void()>> work_;
    std::vector<MTLDrawableRef> drawables_;
    std::vector<Handler> scheduled_, completed_;
};
using MTLCommandBufferRef = std::shared_ptr<MTLCommandBuffer>;

class MTLCommandQueue : public std::enable_shared_from_this<MTLCommandQueue> {
public:
    const std::string& label() const { return label_; }
    void setLabel(const std::string& l) { label_ = l; }
    std::shared_ptr<MTLDevice> device() const { return device_; }
    MTLCommandBufferRef commandBuffer();

    explicit MTLCommandQueue(std::shared_ptr<MTLDevice> device) : device_(std::move(device)) {}

private:
    friend class MTLCommandBuffer;
    std::shared_ptr<MTLDevice> device_;
    std::string label_;
    /// Buffers of one queue run one at a time, in commit order.
    std::mutex executionMutex_;
};
using MTLCommandQueueRef = std::shared_ptr<MTLCommandQueue>;
