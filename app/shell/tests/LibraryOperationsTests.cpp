// The library's loading operations: the asynchronous operation's states in a
// real queue, thumbnails sorted into quick and sharp images, and full-size
// loads with progress and cancellation over a real library.
#include "AsyncOperation.h"
#include "LibraryTestSupport.h"
#include "LoadImages.h"
#include "LoadLibraryPhotoOp.h"

#include <Dispatch/NSOperation.h>
#include <Photos/PHImageManager.h>
#include <UIKit/UIGraphics.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace {

using wembletest::eventually;

// An operation whose work ends only when the test says so.
class HeldOperation : public AsyncOperation {
public:
    // Returns at once after counting, so the operation stays executing until a test calls
    // completeOperation(). The counter is atomic because the queue's thread raises it while the
    // test's thread polls it.
    void main() override { ++mainRuns; }
    std::atomic<int> mainRuns{0};
};

// Draws nothing into an opaque context of scale 1, where points equal pixels, so size() gives back
// exactly w by h. The image has to be taken before the context ends.
std::shared_ptr<UIImage> imageOfSize(CGFloat w, CGFloat h) {
    UIGraphicsBeginImageContextWithOptions(CGSizeMake(w, h), true, 1);
    auto image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return image;
}

}  // namespace

TEST(LibraryAsyncOperation, StaysExecutingUntilCompletedAndACancelledOneNeverRuns) {
    auto queue = NSOperationQueue::make();
    queue->setMaxConcurrentOperationCount(2);
    auto running = std::make_shared<HeldOperation>();
    std::vector<std::string> keys;
    std::mutex keysMutex;
    // Prior notifications are skipped, so each change leaves one key. The lock is needed because
    // changes may be announced on the queue's thread as well as on this one.
    running->addObserver([&](NSOperation&, const std::string& key, bool prior) {
        if (!prior) {
            std::lock_guard lock(keysMutex);
            keys.push_back(key);
        }
    });
    queue->addOperation(running);
    // Waiting for main to be entered makes the state checks below meaningful: from here on only
    // completeOperation() may end the operation.
    ASSERT_TRUE(eventually([&] { return running->mainRuns.load() == 1; }));
    EXPECT_TRUE(running->isAsynchronous());
    EXPECT_TRUE(running->isExecuting()) << "main returned, the work has not";
    EXPECT_FALSE(running->isFinished());
    running->completeOperation();
    running->completeOperation();  // a second call changes nothing
    EXPECT_FALSE(running->isExecuting());
    EXPECT_TRUE(running->isFinished());
    {
        std::lock_guard lock(keysMutex);
        // The first isExecuting comes from the start; the second, with isFinished after it, from
        // completion. A fourth key would mean that the repeated completeOperation() announced
        // something again.
        EXPECT_EQ(keys, (std::vector<std::string>{"isExecuting", "isExecuting", "isFinished"}));
    }

    // Cancelled while queued: finished without running main; the flag is announced.
    queue->setSuspended(true);
    auto queued = std::make_shared<HeldOperation>();
    // A plain bool is enough: the flag is read straight after cancel(), so the announcement has to
    // come from inside that call, on this thread.
    bool cancelNoticed = false;
    queued->addObserver([&](NSOperation& op, const std::string& key, bool prior) {
        if (!prior && key == "isCancelled") cancelNoticed = op.isCancelled();
    });
    queue->addOperation(queued);
    // The suspended queue cannot start the operation before this call, so the cancel certainly
    // lands while it is still waiting.
    queued->cancel();
    EXPECT_TRUE(cancelNoticed);
    queue->setSuspended(false);
    // Nobody calls completeOperation() for this one, so the wait returns only if the queue
    // finishes a cancelled operation by itself.
    queue->waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(queued->isFinished());
    EXPECT_EQ(queued->mainRuns.load(), 0);
}

TEST(LibraryAsyncOperation, CancelRacingTheQueueLeavesConsistentStates) {
    // Many operations cancelled from another thread while the queue starts them:
    // each ends finished, and an operation that ran main was not cancelled first.
    auto queue = NSOperationQueue::make();
    queue->setMaxConcurrentOperationCount(2);
    std::vector<std::shared_ptr<HeldOperation>> ops;
    for (int i = 0; i < 200; ++i) ops.push_back(std::make_shared<HeldOperation>());
    // Cancels the even indices, 100 of the 200. The vector is filled before the thread starts and
    // never resized afterwards, so both threads can read it without a lock.
    std::thread canceller([&] {
        for (size_t i = 0; i < ops.size(); i += 2) ops[i]->cancel();
    });
    // Runs alongside the canceller, so a cancel may fall before the operation is added, while it
    // waits or after it has started.
    for (auto& op : ops) queue->addOperation(op);
    canceller.join();
    for (auto& op : ops) {
        // A held operation keeps one of the two slots until it is completed, so the loop must
        // complete each in turn to let later ones start. Either outcome is accepted: finished
        // without main, or main entered once. For one already finished, the completion below
        // changes nothing.
        ASSERT_TRUE(eventually([&] { return op->isFinished() || op->mainRuns.load() == 1; }));
        op->completeOperation();
    }
    queue->waitUntilAllOperationsAreFinished();
    for (auto& op : ops) EXPECT_TRUE(op->isFinished());
}

class LibraryPhotoOpTest : public LibraryTest {};

TEST_F(LibraryPhotoOpTest, DeliversAQuickImageThenASharpOneAndFinishesAtTheFirst) {
    WEMBLE_REQUIRE_PHOTOS("aloeL.jpg");
    auto id = add("aloeL.jpg", 800000000);
    std::mutex m;
    std::vector<CGSize> low, high;
    const CGSize target{240, 240};
    // Both blocks lock because deliveries can arrive on another thread while the test reads the
    // vectors.
    auto op = LoadLibraryPhotoOp::initWithAsset(
        asset(id), target,
        [&](const std::shared_ptr<UIImage>& i) {
            std::lock_guard lock(m);
            low.push_back(i->size());
        },
        [&](const std::shared_ptr<UIImage>& i) {
            std::lock_guard lock(m);
            high.push_back(i->size());
        });
    auto queue = NSOperationQueue::make();
    queue->setMaxConcurrentOperationCount(2);
    queue->addOperation(op);
    // Returns at the first delivery, quick or sharp, because that alone finishes the operation.
    // The sharp image may still be on its way, hence the polling further down.
    queue->waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(op->isFinished());
    EXPECT_NE(op->imageRequestID(), PHInvalidImageRequestID);
    ASSERT_TRUE(eventually([&] {
        std::lock_guard lock(m);
        return !high.empty();
    })) << "the sharp image still arrives after the operation ended";
    std::lock_guard lock(m);
    // One side reaching the target is enough: 240 by 160 counts as sharp for a 240 by 240 target.
    EXPECT_TRUE(high.back().width >= target.width || high.back().height >= target.height);
    // Quick images must be smaller on both sides. No quick image need have come; the loop then
    // checks nothing.
    for (auto s : low) EXPECT_TRUE(s.width < target.width && s.height < target.height);
    ASSERT_TRUE(op->highQualityImage());
    EXPECT_EQ(op->highQualityImage()->size().width, high.back().width);
}

TEST_F(LibraryPhotoOpTest, SortsDeliveriesByTheTargetAndIgnoresThemOnceCancelled) {
    // For a 200 by 200 target, 100 by 200 is sharp because its height reaches 200, while 199 by
    // 199 misses on both sides and is quick.
    struct Case {
        CGFloat w, h;
        bool high;
    } cases[] = {
        {100, 200, true},   // exactly as high as the target, narrower
        {200, 50, true},    // as wide
        {199, 199, false},  // smaller both ways
        {300, 300, true},
    };
    for (const Case& c : cases) {
        int lowCalls = 0, highCalls = 0;
        // With no asset and no queue, handleResult is called by hand and the blocks run inside it,
        // so plain counters suffice.
        auto op = LoadLibraryPhotoOp::initWithAsset(
            nullptr, CGSizeMake(200, 200), [&](const std::shared_ptr<UIImage>&) { ++lowCalls; },
            [&](const std::shared_ptr<UIImage>&) { ++highCalls; });
        // Stands in for the queue's start, so that the delivery has an executing operation to
        // complete.
        op->setExecuting(true);
        op->handleResult(imageOfSize(c.w, c.h), false);
        EXPECT_EQ(highCalls, c.high ? 1 : 0) << c.w << "x" << c.h;
        EXPECT_EQ(lowCalls, c.high ? 0 : 1) << c.w << "x" << c.h;
        EXPECT_EQ(bool(op->highQualityImage()), c.high);
        // Holds for quick images too: any delivery ends the operation.
        EXPECT_TRUE(op->isFinished());
    }

    // After cancelling, a delivery stores nothing and calls nothing, but completes the operation.
    int calls = 0;
    auto op = LoadLibraryPhotoOp::initWithAsset(
        nullptr, CGSizeMake(200, 200), [&](const std::shared_ptr<UIImage>&) { ++calls; },
        [&](const std::shared_ptr<UIImage>&) { ++calls; });
    op->setExecuting(true);
    op->cancel();
    // At 400 by 400 this would count as sharp, so the missing calls come from the cancellation and
    // not from the size.
    op->handleResult(imageOfSize(400, 400), false);
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(op->highQualityImage());
    EXPECT_TRUE(op->isFinished());
    EXPECT_FALSE(op->isExecuting());
    // A result reported as cancelled only completes.
    auto reported = LoadLibraryPhotoOp::initWithAsset(
        nullptr, CGSizeMake(200, 200), [&](const std::shared_ptr<UIImage>&) { ++calls; },
        [&](const std::shared_ptr<UIImage>&) { ++calls; });
    reported->setExecuting(true);
    // Here the operation itself was never cancelled; the second argument alone marks the result as
    // cancelled.
    reported->handleResult(imageOfSize(400, 400), true);
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(reported->isFinished());
}

TEST_F(LibraryPhotoOpTest, FullSizeLoadsReportProgressAndCanBeCancelledByAssetAndSize) {
    WEMBLE_REQUIRE_PHOTOS("aloeL.jpg", "leuvenB.jpg");
    // Larger than the preview kept on this machine, so the original must come down.
    auto id = add("aloeL.jpg", 800000000);
    // With the original marked as not on the device, the request has to go through the simulated
    // download, which is what produces progress reports.
    ASSERT_TRUE(library->setAssetLocallyAvailable(id, false));
    library->setSimulatedDownloadChunkCount(4);

    // A download that runs to its end: progress, then the full image, then the final block.
    std::mutex m;
    std::vector<double> progress;
    // A promise can be set only once, so this also relies on the final block running a single
    // time.
    std::promise<std::pair<CGSize, bool>> finished;
    LoadImages::loadImageFromAsset(
        asset(id), PHImageManagerMaximumSize,
        [&](double p, NSErrorPtr, bool*, const PHImageResultInfo&) {
            std::lock_guard lock(m);
            progress.push_back(p);
        },
        true, PHImageRequestOptionsDeliveryMode::highQualityFormat, nullptr,
        [&](const std::shared_ptr<UIImage>& image) {
            finished.set_value({image->size(), true});
        });
    auto fut = finished.get_future();
    // Polling with a zero wait only asks whether the value is there, so a final block that never
    // runs fails the test instead of blocking it in get().
    ASSERT_TRUE(eventually([&] { return fut.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    auto [size, ok] = fut.get();
    EXPECT_TRUE(ok);
    EXPECT_EQ(long(size.width), asset(id)->pixelWidth());
    {
        std::lock_guard lock(m);
        ASSERT_FALSE(progress.empty());
        EXPECT_DOUBLE_EQ(progress.back(), 1.0);
    }
    // Polled because the request may leave the table slightly after the final block has run.
    EXPECT_TRUE(eventually([] { return LoadImages::currentRequests().empty(); }));

    // A download held at its first report, cancelled through the table.
    auto id2 = add("leuvenB.jpg", 800000100);
    ASSERT_TRUE(library->setAssetLocallyAvailable(id2, false));
    std::promise<void> release;
    // A shared_future can be copied into the progress block by value, which keeps that block
    // copyable; a plain future would not.
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> reported{false};
    std::promise<PHImageResultInfo> result;
    std::atomic<int> finalCalls{0};
    LoadImages::loadImageFromAsset(
        asset(id2), PHImageManagerMaximumSize,
        [&, released](double, NSErrorPtr, bool*, const PHImageResultInfo&) {
            // exchange returns the old value, so only the first report waits. That holds the
            // download part way, leaving time to cancel it.
            if (!reported.exchange(true)) released.wait();
        },
        true, PHImageRequestOptionsDeliveryMode::highQualityFormat,
        [&](const std::shared_ptr<UIImage>& image, const PHImageResultInfo& info) {
            EXPECT_FALSE(image);
            result.set_value(info);
        },
        [&](const std::shared_ptr<UIImage>&) { ++finalCalls; });
    const std::string key = LoadImages::requestKey(id2, PHImageManagerMaximumSize);
    // Both conditions are needed: the first report may come before the request is entered in the
    // table, and the cancel below looks it up there.
    ASSERT_TRUE(eventually([&] { return reported.load() && LoadImages::currentRequests().count(key) == 1; }));
    LoadImages::cancelRequestForAsset(asset(id2), PHImageManagerMaximumSize);
    // The entry has to be gone as soon as the cancel returns, while the download is still held.
    EXPECT_EQ(LoadImages::currentRequests().count(key), 0u);
    // Released only after the cancel; earlier, the download could run to its end and deliver an
    // image.
    release.set_value();
    auto fut2 = result.get_future();
    ASSERT_TRUE(eventually([&] { return fut2.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_TRUE(fut2.get().cancelled);
    // A cancelled request reports through the result block alone, without an image, and skips the
    // final block.
    EXPECT_EQ(finalCalls.load(), 0);
}
