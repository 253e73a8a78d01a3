/*
 * Records work into lists and plays it back on the thread that calls commit(), before that call
 * returns. Clears from render passes and closures from encode() share one list, so they run in
 * recorded order, and drawables are presented after them. mutex_ guards the status and the lists,
 * while the queue's executionMutex_ keeps two buffers of one queue from running at once. An open
 * encoder must end before commit, and recording closes at commit, except that completed handlers
 * are accepted until the buffer completes.
 */
#include <Metal/MTLCommandBuffer.h>
#include <Metal/MTLDevice.h>

#include <Foundation/NSException.h>

// ---- render passes ----

MTLRenderPassColorAttachmentDescriptor& MTLRenderPassDescriptor::colorAttachments(size_t i) {
    if (i >= maxColorAttachments) NSRaise("NSRangeException", "colour attachment index out of range");
    return colorAttachments_[i];
}

const MTLRenderPassColorAttachmentDescriptor& MTLRenderPassDescriptor::colorAttachments(size_t i) const {
    if (i >= maxColorAttachments) NSRaise("NSRangeException", "colour attachment index out of range");
    return colorAttachments_[i];
}

void MTLRenderCommandEncoder::endEncoding() {
    if (ended_) return;
    // Set before reporting, so a repeated call stops above. The buffer is held weakly and may be
    // gone by now, in which case only the flag changes.
    ended_ = true;
    if (auto b = buffer_.lock()) b->encoderEnded(this);
}

// ---- command buffers ----

MTLCommandBuffer::MTLCommandBuffer(std::weak_ptr<MTLCommandQueue> queue) : queue_(std::move(queue)) {}

std::shared_ptr<MTLDevice> MTLCommandBuffer::device() const {
    auto q = queue_.lock();
    return q ? q->device() : nullptr;
}

MTLCommandBufferStatus MTLCommandBuffer::status() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return status_;
}

// The caller must already hold mutex_; calling status() here instead would lock it a second time.
// The comparison relies on the later states having greater values than Committed.
void MTLCommandBuffer::requireOpen(const char* what) const {
    if (status_ >= MTLCommandBufferStatusCommitted)
        NSRaise("NSInternalInconsistencyException", std::string(what) + " on a committed command buffer");
}

MTLRenderCommandEncoderRef MTLCommandBuffer::renderCommandEncoderWithDescriptor(const MTLRenderPassDescriptor& d) {
    std::lock_guard<std::mutex> lock(mutex_);
    requireOpen("renderCommandEncoder");
    if (openEncoder_) return nullptr;
    auto encoder = std::make_shared<MTLRenderCommandEncoder>(weak_from_this());
    // A bare pointer used only for comparison; the caller owns the encoder.
    openEncoder_ = encoder.get();
    // The pass's load actions run when the buffer runs; a pass draws nothing else.
    for (size_t i = 0; i < MTLRenderPassDescriptor::maxColorAttachments; ++i) {
        const auto& a = d.colorAttachments(i);
        if (a.texture() && a.loadAction() == MTLLoadActionClear) {
            // Texture and colour are captured now, so changing the descriptor afterwards does not
            // alter the recorded clear.
            MTLTextureRef texture = a.texture();
            MTLClearColor c = a.clearColor();
            work_.push_back([texture, c] { texture->fill(c.red, c.green, c.blue, c.alpha); });
        }
    }
    return encoder;
}

void MTLCommandBuffer::encoderEnded(MTLRenderCommandEncoder* encoder) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The comparison keeps an encoder that is not the open one from closing another's pass.
    if (openEncoder_ == encoder) openEncoder_ = nullptr;
}

void MTLCommandBuffer::presentDrawable(const MTLDrawableRef& drawable) {
    if (!drawable) return;
    std::lock_guard<std::mutex> lock(mutex_);
    requireOpen("presentDrawable");
    drawables_.push_back(drawable);
}

void MTLCommandBuffer::addScheduledHandler(Handler handler) {
    std::lock_guard<std::mutex> lock(mutex_);
    requireOpen("addScheduledHandler");
    scheduled_.push_back(std::move(handler));
}

void MTLCommandBuffer::addCompletedHandler(Handler handler) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Looser than requireOpen(): a handler may still be added after commit, because commit() takes
    // this list only when it sets Completed, under the same lock.
    if (status_ == MTLCommandBufferStatusCompleted)
        NSRaise("NSInternalInconsistencyException", "addCompletedHandler on a completed command buffer");
    completed_.push_back(std::move(handler));
}

void MTLCommandBuffer::encode(std::function<void()> work) {
    std::lock_guard<std::mutex> lock(mutex_);
    requireOpen("encode");
    work_.push_back(std::move(work));
}

void MTLCommandBuffer::commit() {
    std::vector<std::function<void()>> work;
    std::vector<MTLDrawableRef> drawables;
    std::vector<Handler> scheduled, completed;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        requireOpen("commit");
        // Raised before the status changes, so the buffer stays open and can be committed once the
        // encoder has ended.
        if (openEncoder_) NSRaise("NSInternalInconsistencyException", "commit with an encoder still open");
        status_ = MTLCommandBufferStatusCommitted;
        work.swap(work_);
        drawables.swap(drawables_);
        scheduled.swap(scheduled_);
    }
    // The strong reference keeps the queue, and thus its mutex, alive while the work runs. If the
    // queue is already gone, the buffer runs without that lock.
    auto queue = queue_.lock();
    std::unique_lock<std::mutex> order;
    if (queue) order = std::unique_lock<std::mutex>(queue->executionMutex_);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        status_ = MTLCommandBufferStatusScheduled;
    }
    // mutex_ is free here, so callbacks may call status() or addCompletedHandler().
    // executionMutex_ is still held, so they must not commit another buffer of the same queue.
    for (auto& h : scheduled) h(*this);
    for (auto& w : work) w();
    for (auto& d : drawables) d->present();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        status_ = MTLCommandBufferStatusCompleted;
        completed.swap(completed_);
    }
    // Released before the completed handlers run, so that they can commit the next buffer on this
    // queue.
    if (order.owns_lock()) order.unlock();
    for (auto& h : completed) h(*this);
}

// ---- queues ----

MTLCommandBufferRef MTLCommandQueue::commandBuffer() { return std::make_shared<MTLCommandBuffer>(weak_from_this()); }
