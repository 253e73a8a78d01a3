/*
 * Exercises a notification center through its two ways of registering: addObserverForName returns
 * a token that keeps the observer alive, while addObserver ties it to a shared owner. Callbacks
 * record what reaches them, and since posting delivers before it returns, the tests can compare
 * the records straight away. Each test builds its own center, so no observer carries over to the
 * next.
 */
#include <Foundation/NSNotificationCenter.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

TEST(NotificationCenter, FiltersByNameAndObject) {
    NSNotificationCenter center;
    int senderA = 0, senderB = 0;
    std::vector<std::string> seen;
    auto any = center.addObserverForName(
        "N", nullptr, [&](const NSNotification& n) { seen.push_back("any:" + n.userInfo["k"].stringValue()); });
    auto onlyA = center.addObserverForName("N", &senderA, [&](const NSNotification& n) {
        EXPECT_EQ(n.object, &senderA);
        seen.push_back("A");
    });
    auto other = center.addObserverForName("Other", nullptr, [&](const NSNotification&) { seen.push_back("other"); });
    center.postNotificationName("N", &senderB, Plist::dictionary({{"k", Plist(1)}}));
    center.postNotificationName("N", &senderA, Plist::dictionary({{"k", Plist(2)}}));
    // The observer without an object hears both posts, the one for senderA only the second. Within
    // that post, delivery follows the order of registration.
    EXPECT_EQ(seen, (std::vector<std::string>{"any:1", "any:2", "A"}));
}

TEST(NotificationCenter, ObserversGoAwayWithTokensAndOwners) {
    NSNotificationCenter center;
    int calls = 0;
    {
        auto token = center.addObserverForName("N", nullptr, [&](const NSNotification&) { ++calls; });
        center.postNotificationName("N");
    }
    center.postNotificationName("N");
    EXPECT_EQ(calls, 1);

    auto owner = std::make_shared<int>(0);
    center.addObserver(owner, "N", nullptr, [&](const NSNotification&) { ++calls; });
    center.addObserver(owner, "N", nullptr, [&](const NSNotification&) { ++calls; });  // twice: delivered twice
    center.postNotificationName("N");
    EXPECT_EQ(calls, 3);
    // Drops the last reference, which ends both registrations without a call to remove them; the
    // count stays at 1 + 2 = 3.
    owner.reset();
    center.postNotificationName("N");
    EXPECT_EQ(calls, 3);
}

TEST(NotificationCenter, ObserversMayRemoveThemselvesAndOthersDuringDelivery) {
    NSNotificationCenter center;
    std::vector<std::string> seen;
    // Declared ahead of the callbacks, which capture them by reference and reset them once they
    // have been filled in.
    NSNotificationToken first, second;
    first = center.addObserverForName("N", nullptr, [&](const NSNotification&) {
        seen.push_back("first");
        // The callback goes on to use its captured `second` after this line, so the center must
        // keep a running callback alive even when its token is gone.
        first.reset();   // itself
        second.reset();  // a later observer: not called any more
    });
    second = center.addObserverForName("N", nullptr, [&](const NSNotification&) { seen.push_back("second"); });
    center.postNotificationName("N");
    center.postNotificationName("N");
    EXPECT_EQ(seen, (std::vector<std::string>{"first"}));
}

TEST(NotificationCenter, PostsFromManyThreadsOnThePostingThread) {
    NSNotificationCenter center;
    std::atomic<int> calls{0};
    std::atomic<bool> wrongThread{false};
    // Each thread has its own copy, and the callback reads the copy of the thread it runs on. It
    // matches "t" only if delivery happens on the thread that posted.
    thread_local int marker = 0;
    auto token = center.addObserverForName("N", nullptr, [&](const NSNotification& n) {
        if (marker != n.userInfo["t"].intValue()) wrongThread = true;
        ++calls;
    });
    std::vector<std::thread> threads;
    for (int t = 1; t <= 4; ++t)
        threads.emplace_back([&, t] {
            marker = t;
            for (int i = 0; i < 100; ++i) {
                // Registers and drops an observer in each round, so the center's list changes
                // while other threads are posting.
                auto extra = center.addObserverForName("M", nullptr, [](const NSNotification&) {});
                center.postNotificationName("N", nullptr, Plist::dictionary({{"t", Plist(t)}}));
            }
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(calls.load(), 400);
    EXPECT_FALSE(wrongThread.load());
}

}  // namespace
