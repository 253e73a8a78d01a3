#pragma once
// A small pool of background threads running tasks in order of arrival
// (one thread: a serial queue). The library's change, notification and
// request queues are these, private to the library.

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class WorkQueue {
public:
    explicit WorkQueue(int threads = 1);
    /// Runs what is queued, then stops. Called on one of its own threads (the
    /// last owner went away inside a task), that thread is left to finish.
    ~WorkQueue();
    WorkQueue(const WorkQueue&) = delete;
    WorkQueue& operator=(const WorkQueue&) = delete;

    void post(std::function<void()> task);
    bool isCurrent() const;

private:
    struct State {
        std::mutex mutex;
        std::condition_variable cv;
        std::deque<std::function<void()>> tasks;
        bool stopping = false;
    };
    static void run(const std::shared_ptr<State>& state);
    std::shared_ptr<State> state_;
    std::vector<std::thread> threads_;
};
