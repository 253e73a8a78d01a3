/*
 * Checks which entries NSCache evicts under a count limit, and that NSSynchronized excludes other
 * threads yet may be nested.
 */
#include <Foundation/NSCache.h>
#include <Foundation/NSLock.h>

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(Cache, EvictsLeastRecentlyUsedBeyondTheCountLimit) {
    NSCache<std::string, int> cache;
    cache.setCountLimit(2);
    cache.setObject(1, "a");
    cache.setObject(2, "b");
    EXPECT_EQ(cache.objectForKey("a"), 1);  // "a" is now the most recent
    // A third entry exceeds the limit of two, and the read above left "b" as the oldest.
    cache.setObject(3, "c");
    EXPECT_FALSE(cache.objectForKey("b"));
    EXPECT_EQ(cache.count(), 2u);
    cache.setCountLimit(1);
    EXPECT_EQ(cache.objectForKey("c"), 3);
    EXPECT_FALSE(cache.objectForKey("a"));
}

TEST(Synchronized, SerialisesSectionsOnTheSameObjectAndNests) {
    int object = 0;
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) {
                NSSynchronized(&object) {
                    NSSynchronized(&object) { ++counter; }  // recursive on one thread
                }
            }
        });
    // Joining first makes the plain counter readable without the lock; 4 threads with 10000 rounds
    // each give 40000.
    for (auto& th : threads) th.join();
    EXPECT_EQ(counter, 40000);
}

}  // namespace
