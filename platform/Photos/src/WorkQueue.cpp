/*
 * Workers wait on one shared, locked deque that post() fills and run() drains, until the
 * destructor raises the stop flag.
 */
#include "WorkQueue.h"

WorkQueue::WorkQueue(int threads) : state_(std::make_shared<State>()) {
    // Each thread holds its own reference to the state, which therefore outlives the queue object
    // when a worker is detached.
    for (int i = 0; i < threads; ++i) threads_.emplace_back([s = state_] { run(s); });
}

WorkQueue::~WorkQueue() {
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
    }
    state_->cv.notify_all();
    for (auto& t : threads_) {
        // A thread cannot join itself.
        if (t.get_id() == std::this_thread::get_id())
            t.detach();
        else
            t.join();
    }
}

void WorkQueue::post(std::function<void()> task) {
    {
        std::lock_guard lock(state_->mutex);
        state_->tasks.push_back(std::move(task));
    }
    state_->cv.notify_one();
}

bool WorkQueue::isCurrent() const {
    for (auto& t : threads_)
        if (t.get_id() == std::this_thread::get_id()) return true;
    return false;
}

void WorkQueue::run(const std::shared_ptr<State>& s) {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(s->mutex);
            s->cv.wait(lock, [&] { return s->stopping || !s->tasks.empty(); });
            // Empty here implies stopping, so tasks still queued at shutdown run first.
            if (s->tasks.empty()) return;
            task = std::move(s->tasks.front());
            s->tasks.pop_front();
        }
        // Called with the mutex released, so a task may itself post().
        task();
    }
}
