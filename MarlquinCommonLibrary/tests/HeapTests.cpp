/*
 * Exercises a binary and a Fibonacci heap through the operations they share: push, pop, remove,
 * replace and compare. Small fixed cases pin the order, ties and printed forms, while long random
 * runs are checked against a multiset whose largest element must equal the top of a max heap. The
 * integer heaps give 0 when popped empty, so a result of 0 alone does not tell an empty heap from
 * a stored zero. Some Fibonacci operations print to standard output, and the tests that trigger
 * this capture it; each capture must be ended before another begins.
 */
#include "Heap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

namespace {

// Pops until nothing is left, so the result lists the objects from highest to lowest rank and the
// caller's heap ends up empty.
template <typename H>
std::vector<int> drain(H& heap) {
    std::vector<int> out;
    while (!heap.empty()) out.push_back(heap.pop());
    return out;
}

// Every parent of the array outranks or ties its children.
bool binaryOrderHolds(const BinaryHeap<int>& heap) {
    const auto& a = heap.objects();
    // The root at index 0 has no parent, so the walk starts at 1; indices 5 and 6, for example,
    // share parent 2. The comparison is by rank and not by value, which lets the same check serve
    // min heaps.
    for (size_t i = 1; i < a.size(); ++i)
        if (heap.heapCompareNode(a[i], a[(i - 1) / 2]) == NSComparisonResult::OrderedDescending) return false;
    return true;
}

TEST(Heap, OrderingsOfBothKinds) {
    auto bmax = BinaryHeap<int>::heapWithArray({3, 1, 2});
    EXPECT_EQ(drain(*bmax), (std::vector<int>{3, 2, 1}));
    auto bmin = BinaryHeap<int>::minHeapWithArray({3, 1, 2});
    EXPECT_EQ(drain(*bmin), (std::vector<int>{1, 2, 3}));
    auto bdesc = BinaryHeap<int>::heapWithSortDescriptor(HeapSortDescriptor<int>{}, std::vector<int>{5, 9, 4});
    EXPECT_EQ(drain(*bdesc), (std::vector<int>{4, 5, 9}));  // ascending descriptor: first-sorted on top

    auto fib = FibonacciHeap<int>::maxHeap();
    for (int i = 1; i <= 10; ++i) {
        fib->push(i);
        // The test cares only about which objects are held, so they are sorted before being
        // compared with 1 to i.
        auto all = fib->allObjects();
        std::sort(all.begin(), all.end());
        ASSERT_EQ(all.size(), size_t(i));
        for (int k = 0; k < i; ++k) EXPECT_EQ(all[size_t(k)], k + 1);
    }
    std::vector<int> popped;
    while (!fib->empty()) {
        popped.push_back(fib->pop());
        // Each pop may rearrange the trees; comparing the listed objects with the stored size
        // catches a node lost or listed twice on the way.
        auto all = fib->allObjects();
        EXPECT_EQ(all.size(), fib->size());
    }
    EXPECT_EQ(popped, (std::vector<int>{10, 9, 8, 7, 6, 5, 4, 3, 2, 1}));
    EXPECT_EQ(fib->pop(), 0);  // empty: nil
}

// Random pushes, pops and removals of present and absent objects, checked against a multiset.
template <typename H>
void randomAgainstReference(std::shared_ptr<H> heap, uint32_t seed) {
    // The sequence of mt19937 for a given seed is fixed by the C++ standard, so a step number
    // printed on failure can be reached again with the same seed.
    std::mt19937 rng(seed);
    std::multiset<int> reference;
    for (int step = 0; step < 3000; ++step) {
        // Out of ten values, five push, two pop, two remove and one replaces, so the heap tends to
        // grow but can still run empty early on.
        int op = int(rng() % 10);
        if (op < 5) {
            int v = int(rng() % 200);
            heap->push(v);
            reference.insert(v);
        } else if (op < 7) {
            // The heap is popped before the reference is checked for emptiness, so popping an
            // empty heap is covered too.
            int got = heap->pop();
            if (reference.empty()) {
                EXPECT_EQ(got, 0);
            } else {
                EXPECT_EQ(got, *reference.rbegin()) << "step " << step;
                // A reverse iterator cannot be passed to erase, hence std::prev; this drops one
                // copy of the largest value.
                reference.erase(std::prev(reference.end()));
            }
        } else if (op < 9) {
            // Pushed values stay below 200, so 200 to 219 can never be present.
            int v = int(rng() % 220);  // some absent
            bool present = reference.count(v) > 0;
            EXPECT_EQ(heap->containsObject(v), present) << "step " << step;
            // Called for absent objects as well, where it must do nothing; the size check at the
            // end of the step would show otherwise.
            heap->removeObject(v);
            // Erasing through find removes a single copy. Erasing by value would drop all
            // duplicates, while the heap removes only one.
            if (present) reference.erase(reference.find(v));
        } else {
            int oldV = int(rng() % 200), newV = int(rng() % 200);
            bool present = reference.count(oldV) > 0;
            heap->replaceObject(oldV, newV);
            if (present) reference.erase(reference.find(oldV));
            // The new value is inserted whether or not the old one was present, because replacing
            // an absent object acts as a push.
            reference.insert(newV);
        }
        // A failed ASSERT returns from this function only, so the caller still goes on to the next
        // heap and seed.
        ASSERT_EQ(heap->size(), reference.size()) << "step " << step;
        if (!reference.empty()) {
            ASSERT_EQ(heap->top(), *reference.rbegin()) << "step " << step;
        }
    }
    auto all = heap->allObjects();
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all, std::vector<int>(reference.begin(), reference.end()));
}

TEST(Heap, RandomInsertsAndRemovalsKeepOrder) {
    testing::internal::CaptureStdout();  // raised keys print a line when they become the root
    for (uint32_t seed : {1u, 7u, 2024u}) {
        // The random draws do not depend on the heap's answers, so both kinds go through the same
        // operations for a given seed.
        randomAgainstReference(BinaryHeap<int>::maxHeap(), seed);
        randomAgainstReference(FibonacciHeap<int>::maxHeap(), seed);
    }
    // The text is dropped, but the call is needed: googletest allows one capture of standard
    // output at a time, and a later test starts its own.
    testing::internal::GetCapturedStdout();
}

TEST(Heap, BinaryRemovalsAndSearch) {
    // Removing a middle object whose replacement (the last) outranks the removed one's parent.
    auto h = BinaryHeap<int>::minHeapWithArray({1, 50, 2, 60, 70, 3, 4});
    // The array is already in min order. 60 at index 3 sits under 50, while the last object, 4,
    // comes from the other branch under 2, so it can outrank its new parent. Moving it only
    // downwards would leave 4 below 50.
    ASSERT_TRUE(binaryOrderHolds(*h));
    h->removeObject(60);  // last object 4 moves into 60's slot and must rise above 50
    EXPECT_TRUE(binaryOrderHolds(*h));
    EXPECT_EQ(h->size(), 6u);

    auto last = BinaryHeap<int>::heapWithArray({9, 5, 7});
    int lastObject = last->objects().back();
    // The last index has no later object to fill its slot. Indices are signed, so the −1 below is
    // a possible argument, and it must leave the heap unchanged.
    last->removeObjectAtIndex(int64_t(last->size()) - 1);
    EXPECT_EQ(last->size(), 2u);
    EXPECT_FALSE(last->containsObject(lastObject));
    last->removeObjectAtIndex(-1);
    EXPECT_EQ(last->size(), 2u);

    EXPECT_EQ(last->findIndexOfObject(1234), -1);
    auto ptrHeap =
        BinaryHeap<std::shared_ptr<int>>::heapWithArray({std::make_shared<int>(4), std::make_shared<int>(8)});
    EXPECT_EQ(ptrHeap->findIndexOfObject(nullptr), -1);
    ptrHeap->push(nullptr);  // nil is ignored
    EXPECT_EQ(ptrHeap->size(), 2u);
    // Pointers are ranked by the values they point to, not by address.
    EXPECT_EQ(*ptrHeap->top(), 8);
    EXPECT_TRUE(ptrHeap->containsObject(std::make_shared<int>(4)));  // equality, not identity

    auto f = BinaryHeap<int>::heapWithArray({1, 2, 3, 4, 5, 6});
    // The predicate names what to keep, so only 4 survives; one that accepts nothing empties the
    // heap.
    f->filterUsingPredicate([](int v) { return v == 4; });
    EXPECT_EQ(f->allObjects(), std::vector<int>{4});
    f->filterUsingPredicate([](int) { return false; });
    EXPECT_TRUE(f->empty());

    auto r = BinaryHeap<int>::heapWithArray({10, 5, 8});
    // The 1 takes the place of 10 at the top and has to sink below both 8 and 5.
    r->replaceTopObjectWithObject(1);
    EXPECT_EQ(drain(*r), (std::vector<int>{8, 5, 1}));
}

TEST(Heap, FibonacciTiesAndCutsKeepInvariants) {
    // Boxing gives two objects of equal value but different identity, so the test can tell which
    // of the two fives is on top.
    auto boxed = [](int v) { return std::make_shared<int>(v); };
    auto h = FibonacciHeap<std::shared_ptr<int>>::maxHeap();
    auto first = boxed(5), second = boxed(5);
    h->push(first);
    h->push(boxed(1));
    h->push(second);
    EXPECT_EQ(h->top().get(), second.get());  // a newly pushed tie becomes the top

    // Build trees by popping, then raise and lower keys deep inside them.
    auto g = FibonacciHeap<int>::maxHeap();
    // Pushes the 40 multiples of 3 from 0 to 117; the pop then takes 117 and leaves 39.
    for (int i = 0; i < 40; ++i) g->push(i * 3);
    g->pop();
    testing::internal::CaptureStdout();
    g->replaceObject(6, 500);  // rises past its parent: cut and cascade, and becomes the root
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "++++++ Ok, needed to reset __rootNode for non-nil parent case!!\n");
    g->replaceObject(60, 2);     // sinks: removed and pushed again
    g->replaceObject(12345, 7);  // absent: pushed
    std::vector<int> got = drain(*g);
    // The heap pops in descending order, so the list is read backwards to be checked as ascending.
    EXPECT_TRUE(std::is_sorted(got.rbegin(), got.rend()));
    // The pop left 39, replacing a present key keeps the count, and the absent 12345 added one:
    // 40.
    EXPECT_EQ(got.size(), 40u);
    EXPECT_EQ(got.front(), 500);
}

TEST(Heap, EqualityAndDumps) {
    auto a = BinaryHeap<int>::heapWithArray({1, 2, 3});
    auto b = BinaryHeap<int>::heapWithArray({3, 1, 2});
    auto c = FibonacciHeap<int>::heapWithArray({1, 2, 3});
    EXPECT_TRUE(a->isEqual(*b));
    // Equality depends on the objects held, not on the order they were given in or on the kind of
    // heap. Equal heaps must therefore also agree on their hash, as checked below.
    EXPECT_TRUE(a->isEqual(*c));
    b->push(0);
    EXPECT_FALSE(a->isEqual(*b));
    EXPECT_EQ(a->hash(), c->hash());

    auto empty = BinaryHeap<int>::heap();
    EXPECT_EQ(empty->description(), "");
    testing::internal::CaptureStdout();
    // An empty heap describes itself as an empty string, but printing it gives a line naming its
    // kind.
    empty->printDescription();
    FibonacciHeap<int>::heap()->printDescription();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Empty Binary Heap\nEmpty Fibonacci Heap\n");

    // 3 on top, 1 and 2 below: left subtree, root, right subtree.
    EXPECT_EQ(BinaryHeap<int>::heapWithArray({3, 1, 2})->description(), "        1     \n3     \n        2     \n");
    auto fib = FibonacciHeap<int>::heapWithArray({1, 2});
    // The 3 is pushed only to be popped again, since it is the pop that joins the two remaining
    // roots into one tree.
    fib->push(3);
    fib->pop();  // consolidates 2 and 1 into one tree
    EXPECT_EQ(fib->description(), "2 ----+\n      1\n");
}

}  // namespace
