/*
 * Stores objects so that the best one is at hand at any time, with two layouts behind one
 * interface. A factory fixes the ordering and may then fill the heap by push or
 * setObjectsFromArray; from then on ranking goes through heapCompareNode. The array layout repairs
 * its order at once by moving an object up or down, while the linked layout just splices new nodes
 * into its root list and leaves the tidying to pop. Lookups skip whatever ranks below the wanted
 * object, so they depend on intact order: a stored object's rank must change only through the
 * replace calls.
 */
#pragma once
// Priority queues of objects: the abstract Heap (ordering, constructors and the
// operations every heap shares), the array-backed BinaryHeap and the linked
// FibonacciHeap. compare(a, b) is OrderedDescending when a outranks b; the top
// is the object that no other outranks. Max heaps order by the objects' own
// comparison (largest on top), min heaps by its reverse, a sort descriptor is
// stored reversed so that the object it sorts first is on top.
//
// T is a value or a std::shared_ptr; shared pointers compare and test equality
// through the objects they point to, and a null pointer (nil) is never stored.

#include "MQContainers.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace heap_detail {

template <typename T>
struct IsSharedPtr : std::false_type {};
template <typename U>
struct IsSharedPtr<std::shared_ptr<U>> : std::true_type {};

template <typename T, typename = void>
struct Streamable : std::false_type {};
// The void_t test picks this specialization just when streaming a T compiles, so describe can also
// be instantiated for types without a stream operator.
template <typename T>
struct Streamable<T, std::void_t<decltype(std::declval<std::ostream&>() << std::declval<const T&>())>>
    : std::true_type {};

// The if constexpr keeps the comparison with nullptr from being compiled for value types, for
// which nothing counts as nil.
template <typename T>
bool isNil(const T& object) {
    if constexpr (IsSharedPtr<T>::value)
        return object == nullptr;
    else
        return false;
}

// Values need only operator<, since two objects tie when neither is less. Pointers are followed to
// the innermost value, and a null ranks below anything non-null.
template <typename T>
NSComparisonResult naturalCompare(const T& a, const T& b) {
    if constexpr (IsSharedPtr<T>::value) {
        // The same pointer on both sides, two nulls included, is settled here, so the two tests
        // that follow see at most one null.
        if (a == b) return NSComparisonResult::OrderedSame;
        if (!a) return NSComparisonResult::OrderedAscending;
        if (!b) return NSComparisonResult::OrderedDescending;
        return naturalCompare(*a, *b);
    } else {
        if (a < b) return NSComparisonResult::OrderedAscending;
        if (b < a) return NSComparisonResult::OrderedDescending;
        return NSComparisonResult::OrderedSame;
    }
}

// This uses operator== and not the ranking, so two objects may tie in naturalCompare and still be
// unequal. The searches rely on both answers.
template <typename T>
bool isEqual(const T& a, const T& b) {
    if constexpr (IsSharedPtr<T>::value) {
        if (a == b) return true;
        if (!a || !b) return false;
        return isEqual(*a, *b);
    } else {
        return a == b;
    }
}

template <typename T>
std::string describe(const T& object) {
    // The pointer case has to come first, because a shared_ptr is itself streamable and would
    // print an address.
    if constexpr (IsSharedPtr<T>::value) {
        if (!object) return "(null)";
        return describe(*object);
    } else if constexpr (Streamable<T>::value) {
        std::ostringstream out;
        out << object;
        return out.str();
    } else {
        return "<object>";
    }
}

template <typename T>
size_t hashOf(const T& object) {
    if constexpr (IsSharedPtr<T>::value) {
        return std::hash<const void*>()(object.get());
    } else if constexpr (std::is_invocable_v<std::hash<T>, const T&>) {
        return std::hash<T>()(object);
    } else {
        // A type without a usable std::hash still compiles and contributes 0, which leaves
        // Heap::hash to the size alone.
        return 0;
    }
}

// Negation works because OrderedAscending and OrderedDescending are opposite integers and
// OrderedSame is zero.
inline NSComparisonResult reversed(NSComparisonResult r) { return NSComparisonResult(-int(r)); }

}  // namespace heap_detail

/// A sort descriptor over objects of type T: a comparison and a direction.
template <typename T>
struct HeapSortDescriptor {
    std::function<NSComparisonResult(const T&, const T&)> comparator = heap_detail::naturalCompare<T>;
    bool ascending = true;

    HeapSortDescriptor reversedSortDescriptor() const { return HeapSortDescriptor{comparator, !ascending}; }
    NSComparisonResult compareObject(const T& a, const T& b) const {
        NSComparisonResult r = comparator(a, b);
        // With ascending false, comparing 1 with 2 turns OrderedAscending into OrderedDescending,
        // so 1 outranks 2.
        return ascending ? r : heap_detail::reversed(r);
    }
};

// The base holds the ordering and builds compound operations from push, pop and removeObject;
// subclasses override them where their layout allows a shorter way. T must be default
// constructible, because an empty heap reports T() as its top. For a value type that looks the
// same as a stored T(), so empty() is the way to tell them apart.
template <typename T>
class Heap {
public:
    using Comparator = std::function<NSComparisonResult(const T&, const T&)>;
    using SortDescriptor = HeapSortDescriptor<T>;
    using Predicate = std::function<bool(const T&)>;

    virtual ~Heap() = default;

    /// compare(a, b): the comparator when one is set, else the stored (reversed) descriptor.
    NSComparisonResult heapCompareNode(const T& a, const T& b) const {
        // Heaps made from a descriptor leave comparator_ unset, and an empty std::function tests
        // false here.
        if (comparator_) return comparator_(a, b);
        return sortDescriptor_.compareObject(a, b);
    }
    const Comparator& comparator() const { return comparator_; }
    /// The descriptor as stored (the reverse of the one the heap was made with).
    const SortDescriptor& sortDescriptor() const { return sortDescriptor_; }

    virtual uint64_t size() const = 0;
    uint64_t count() const { return size(); }
    virtual bool empty() const { return size() == 0; }
    /// The top object; T() (nil) when empty.
    virtual T top() const = 0;
    T topObject() const { return top(); }
    /// Inserts; a nil object is ignored.
    virtual void push(const T& object) = 0;
    void addObject(const T& object) { push(object); }
    /// Removes and returns the top object; T() when empty.
    virtual T pop() = 0;
    T removeTopObject() { return pop(); }

    void addObjectsFromArray(const std::vector<T>& array) {
        for (const T& object : array) push(object);
    }
    virtual void setObjectsFromArray(const std::vector<T>& array) {
        removeAllObjects();
        addObjectsFromArray(array);
    }
    virtual void removeAllObjects() {
        while (!empty()) pop();
    }
    // A nil object still costs the heap its top, since the pop happens and the push is ignored. On
    // an empty heap the call amounts to a push.
    virtual void replaceTopObjectWithObject(const T& object) {
        pop();
        push(object);
    }
    // When oldObject is absent the removal does nothing, yet newObject is still inserted.
    virtual void replaceObject(const T& oldObject, const T& newObject) {
        removeObject(oldObject);
        push(newObject);
    }
    /// An absent object leaves the heap unchanged.
    virtual void removeObject(const T& object) = 0;
    virtual bool containsObject(const T& object) const = 0;
    virtual std::vector<T> allObjects() const = 0;

    bool isEqual(const Heap& other) const { return this == &other || isEqualToHeap(other); }
    // Size and top make a quick first test, which both subclasses run before they look up each
    // object in the other heap.
    virtual bool isEqualToHeap(const Heap& other) const {
        if (size() != other.size()) return false;
        return heap_detail::isEqual(top(), other.top());
    }
    size_t hash() const { return size_t(size()) ^ heap_detail::hashOf(top()); }

    virtual std::string description() const = 0;
    virtual void printDescription() const = 0;

protected:
    Heap() : comparator_(maxComparator()) {}
    explicit Heap(Comparator comparator) : comparator_(std::move(comparator)) {}
    // A descriptor that sorts ascending puts 1 before 2. Reversed, it reports that 1 outranks 2,
    // which brings 1 to the top.
    explicit Heap(const SortDescriptor& descriptor) : sortDescriptor_(descriptor.reversedSortDescriptor()) {}

    static Comparator maxComparator() { return heap_detail::naturalCompare<T>; }
    static Comparator minComparator() {
        // Swapping the arguments reverses the order and leaves ties as ties.
        return [](const T& a, const T& b) { return heap_detail::naturalCompare<T>(b, a); };
    }

private:
    Comparator comparator_;
    // Its default compares naturally and ascending, under which the larger object outranks the
    // smaller, so a heap given an empty comparator behaves as a max heap. The default also means
    // that T needs operator< even when a comparator is supplied.
    SortDescriptor sortDescriptor_;
};

/// Shared constructors of both heap kinds (a heap is made by its class's factories).
template <typename H, typename T>
struct HeapFactories {
    using Comparator = typename Heap<T>::Comparator;
    using SortDescriptor = HeapSortDescriptor<T>;

    // H is the concrete heap class, so callers get that type back. Plain new is used because the
    // constructors are private to H, which befriends this struct; std::make_shared could not reach
    // them.
    static std::shared_ptr<H> heap() { return std::shared_ptr<H>(new H(Heap<T>::maxComparator())); }
    static std::shared_ptr<H> maxHeap() { return heap(); }
    static std::shared_ptr<H> minHeap() { return std::shared_ptr<H>(new H(Heap<T>::minComparator())); }
    static std::shared_ptr<H> heapWithComparator(Comparator comparator) {
        return std::shared_ptr<H>(new H(std::move(comparator)));
    }
    static std::shared_ptr<H> heapWithSortDescriptor(const SortDescriptor& descriptor) {
        return std::shared_ptr<H>(new H(descriptor));
    }
    static std::shared_ptr<H> heapWithObject(const T& object) { return pushed(heap(), object); }
    static std::shared_ptr<H> minHeapWithObject(const T& object) { return pushed(minHeap(), object); }
    static std::shared_ptr<H> maxHeapWithObject(const T& object) { return pushed(maxHeap(), object); }
    static std::shared_ptr<H> heapWithComparator(Comparator comparator, const T& object) {
        return pushed(heapWithComparator(std::move(comparator)), object);
    }
    static std::shared_ptr<H> heapWithSortDescriptor(const SortDescriptor& descriptor, const T& object) {
        return pushed(heapWithSortDescriptor(descriptor), object);
    }
    static std::shared_ptr<H> heapWithArray(const std::vector<T>& array) { return filled(heap(), array); }
    static std::shared_ptr<H> minHeapWithArray(const std::vector<T>& array) { return filled(minHeap(), array); }
    static std::shared_ptr<H> maxHeapWithArray(const std::vector<T>& array) { return filled(maxHeap(), array); }
    static std::shared_ptr<H> heapWithComparator(Comparator comparator, const std::vector<T>& array) {
        return filled(heapWithComparator(std::move(comparator)), array);
    }
    static std::shared_ptr<H> heapWithSortDescriptor(const SortDescriptor& descriptor, const std::vector<T>& array) {
        return filled(heapWithSortDescriptor(descriptor), array);
    }

private:
    static std::shared_ptr<H> pushed(std::shared_ptr<H> h, const T& object) {
        // Going through push means that a nil object yields an empty heap.
        h->push(object);
        return h;
    }
    static std::shared_ptr<H> filled(std::shared_ptr<H> h, const std::vector<T>& array) {
        // For a BinaryHeap this reaches the override that orders the whole array in linear time; a
        // FibonacciHeap uses the base version and pushes one object after another.
        h->setObjectsFromArray(array);
        return h;
    }
};

// The tree lives in one vector: the children of index i are at 2i+1 and 2i+2, its parent at
// (i-1)/2. Between calls no object outranks its parent, but siblings are in no set order, so
// objects() and allObjects() are not sorted. An index from findIndexOfObject may go stale with any
// change to the heap.
template <typename T>
class BinaryHeap : public Heap<T>, public HeapFactories<BinaryHeap<T>, T> {
public:
    using typename Heap<T>::Comparator;
    using typename Heap<T>::SortDescriptor;
    using typename Heap<T>::Predicate;
    using Factories = HeapFactories<BinaryHeap<T>, T>;

    /// The capacity is a size hint (0 for none); the heap grows without limit.
    static std::shared_ptr<BinaryHeap> heapWithCapacity(size_t capacity) {
        return withCapacity(Factories::heap(), capacity);
    }
    static std::shared_ptr<BinaryHeap> minHeapWithCapacity(size_t capacity) {
        return withCapacity(Factories::minHeap(), capacity);
    }
    static std::shared_ptr<BinaryHeap> maxHeapWithCapacity(size_t capacity) { return heapWithCapacity(capacity); }
    // Declaring these overloads hides the inherited ones of the same name, hence the using
    // declarations that follow.
    static std::shared_ptr<BinaryHeap> heapWithComparator(Comparator comparator, size_t capacity) {
        return withCapacity(Factories::heapWithComparator(std::move(comparator)), capacity);
    }
    static std::shared_ptr<BinaryHeap> heapWithSortDescriptor(const SortDescriptor& descriptor, size_t capacity) {
        return withCapacity(Factories::heapWithSortDescriptor(descriptor), capacity);
    }
    using Factories::heapWithComparator;
    using Factories::heapWithSortDescriptor;

    const std::vector<T>& objects() const { return objects_; }

    uint64_t size() const override { return objects_.size(); }
    T top() const override { return objects_.empty() ? T() : objects_.front(); }

    void push(const T& object) override {
        if (heap_detail::isNil(object)) return;
        objects_.push_back(object);
        // The new object starts as the last leaf, the one spot that leaves no gap in the array,
        // and can only be out of order with its ancestors.
        bubbleUpFromIndex(int64_t(objects_.size()) - 1);
    }

    T pop() override {
        if (objects_.empty()) return T();
        T taken = std::move(objects_.front());
        // The last leaf fills the hole, since shifting the array would change every parent and
        // child relation. In a max heap [9,7,8,3] this leaves [3,7,8], and sifting down swaps 3
        // with 8 to give [8,7,3].
        objects_.front() = std::move(objects_.back());
        objects_.pop_back();
        if (!objects_.empty()) heapifyDownFromIndex(0);
        return taken;
    }

    void setObjectsFromArray(const std::vector<T>& array) override {
        objects_.clear();
        for (const T& object : array)
            if (!heap_detail::isNil(object)) objects_.push_back(object);
        orderBottomUp();
    }
    void removeAllObjects() override { objects_.clear(); }

    // Overwriting the top and sifting down once saves the separate pop and push of the base
    // version, with the same outcome for a nil object or an empty heap.
    void replaceTopObjectWithObject(const T& object) override {
        if (heap_detail::isNil(object)) {
            pop();
        } else if (objects_.empty()) {
            objects_.push_back(object);
        } else {
            objects_.front() = object;
            heapifyDownFromIndex(0);
        }
    }
    void replaceObject(const T& oldObject, const T& newObject) override {
        // An absent object gives index -1, which replaceObjectAtIndex takes as a request to
        // insert.
        replaceObjectAtIndex(findIndexOfObject(oldObject), newObject);
    }
    void removeObject(const T& object) override { removeObjectAtIndex(findIndexOfObject(object)); }
    bool containsObject(const T& object) const override { return findIndexOfObject(object) != -1; }
    std::vector<T> allObjects() const override { return objects_; }

    bool isEqualToHeap(const Heap<T>& other) const override {
        if (!Heap<T>::isEqualToHeap(other)) return false;
        // Array positions play no part, since the same contents may be laid out differently. Each
        // lookup follows the other heap's own ordering.
        for (const T& object : objects_)
            if (!other.containsObject(object)) return false;
        return true;
    }

    int64_t findIndexOfObject(const T& object) const { return findIndexOfObject(object, 0); }
    /// The pruned search: subtrees whose root ranks below the object are skipped.
    int64_t findIndexOfObject(const T& object, int64_t index) const {
        // Running past the end of the array is how the recursion notices a missing child.
        if (heap_detail::isNil(object) || index < 0 || index >= int64_t(objects_.size())) return -1;
        // Nothing below this node outranks it, so a node that ranks below the wanted object rules
        // out its whole subtree. A tie is no reason to stop: objects may rank the same without
        // being equal, so the children are still searched.
        if (this->heapCompareNode(objects_[size_t(index)], object) == NSComparisonResult::OrderedAscending) return -1;
        if (heap_detail::isEqual(object, objects_[size_t(index)])) return index;
        int64_t found = findIndexOfObject(object, 2 * index + 1);
        if (found == -1) found = findIndexOfObject(object, 2 * index + 2);
        return found;
    }

    /// -1 (and any index on an empty heap) does nothing.
    void removeObjectAtIndex(int64_t index) {
        if (index < 0 || objects_.empty() || index >= int64_t(objects_.size())) return;
        size_t i = size_t(index);
        // Removing the last leaf leaves no hole to fill, and on the general path objects_[i] would
        // no longer exist after pop_back.
        if (i + 1 == objects_.size()) {
            objects_.pop_back();
            return;
        }
        T removed = std::move(objects_[i]);
        objects_[i] = std::move(objects_.back());
        objects_.pop_back();
        // The moved leaf may come from another branch, so it can rank higher than the removed
        // object as well as lower. In a max heap [10,4,9,3,2,8], removing 3 puts 8 under 4, and 8
        // has to move up.
        if (this->heapCompareNode(objects_[i], removed) == NSComparisonResult::OrderedAscending)
            heapifyDownFromIndex(index);
        else
            bubbleUpFromIndex(index);
    }

    void replaceObjectAtIndex(int64_t index, const T& object) {
        // Index -1 means not found and, like any index on an empty heap, becomes an insertion.
        // Other indexes out of range are ignored.
        if (index == -1 || objects_.empty()) {
            push(object);
            return;
        }
        if (index < 0 || index >= int64_t(objects_.size())) return;
        if (heap_detail::isNil(object)) {
            removeObjectAtIndex(index);
            return;
        }
        // The comparison must come before the old object is overwritten. A lower-ranking
        // replacement can only be out of order with its children, a higher-ranking one only with
        // its parent.
        NSComparisonResult r = this->heapCompareNode(object, objects_[size_t(index)]);
        objects_[size_t(index)] = object;
        if (r == NSComparisonResult::OrderedAscending)
            heapifyDownFromIndex(index);
        else
            bubbleUpFromIndex(index);
    }

    void filterUsingPredicate(const Predicate& predicate) {
        std::vector<T> kept;
        for (T& object : objects_)
            if (predicate(object)) kept.push_back(std::move(object));
        objects_ = std::move(kept);
        // Taking objects out shifts the survivors to new indexes and so to new parents, which is
        // why the whole order is rebuilt.
        orderBottomUp();
    }

    void bubbleUpFromIndex(int64_t index) {
        if (index < 0 || index >= int64_t(objects_.size())) return;
        size_t i = size_t(index);
        while (i > 0) {
            size_t parent = (i - 1) / 2;
            // A tie also ends the climb, and everything above this point was already in order.
            if (this->heapCompareNode(objects_[i], objects_[parent]) != NSComparisonResult::OrderedDescending) break;
            std::swap(objects_[i], objects_[parent]);
            i = parent;
        }
    }

    void heapifyDownFromIndex(int64_t index) {
        if (index < 0 || index >= int64_t(objects_.size())) return;
        size_t i = size_t(index), n = objects_.size();
        for (;;) {
            // The walk expects both subtrees to be in order already. The swap must take the better
            // child, or the weaker one would end up above its stronger sibling.
            size_t best = i, left = 2 * i + 1, right = left + 1;
            if (left < n &&
                this->heapCompareNode(objects_[left], objects_[best]) == NSComparisonResult::OrderedDescending)
                best = left;
            if (right < n &&
                this->heapCompareNode(objects_[right], objects_[best]) == NSComparisonResult::OrderedDescending)
                best = right;
            if (best == i) return;
            std::swap(objects_[i], objects_[best]);
            i = best;
        }
    }

    /// A sideways tree: the left subtree, the object indented by its level, the right subtree.
    std::string descriptionFromParent(size_t index, size_t level) const {
        if (index >= objects_.size()) return "";
        std::string out = descriptionFromParent(2 * index + 1, level + 1);
        // Each level is eight columns wide. The array [3,1,2] prints 1 and then 2 indented by
        // eight, with 3 between them at the margin.
        out += std::string(level * 8, ' ');
        std::string text = heap_detail::describe(objects_[index]);
        if (text.size() < 6) text.resize(6, ' ');
        out += text + "\n";
        out += descriptionFromParent(2 * index + 2, level + 1);
        return out;
    }
    void printDescriptionFromParent(size_t index, size_t level) const {
        std::fputs(descriptionFromParent(index, level).c_str(), stdout);
    }
    std::string description() const override { return descriptionFromParent(0, 0); }
    void printDescription() const override {
        if (objects_.empty()) {
            std::fputs("Empty Binary Heap\n", stdout);
            return;
        }
        // The cast matches the %lu format, because size_t is not unsigned long on every platform.
        std::printf("Dump of Binary Heap with %lu Nodes\n", (unsigned long)objects_.size());
        printDescriptionFromParent(0, 0);
    }

private:
    friend struct HeapFactories<BinaryHeap<T>, T>;
    explicit BinaryHeap(Comparator comparator) : Heap<T>(std::move(comparator)) {}
    explicit BinaryHeap(const SortDescriptor& descriptor) : Heap<T>(descriptor) {}

    static std::shared_ptr<BinaryHeap> withCapacity(std::shared_ptr<BinaryHeap> h, size_t capacity) {
        h->objects_.reserve(capacity);
        return h;
    }
    void orderBottomUp() {
        if (objects_.size() < 2) return;
        // (n - 2) / 2 is the last index with a child: 1 for five objects, 0 for two. Working back
        // from there means that both subtrees of a node are in order before it is sifted down. The
        // counter is signed so that it can drop below zero and end the loop.
        for (int64_t i = (int64_t(objects_.size()) - 2) / 2; i >= 0; --i) heapifyDownFromIndex(i);
    }

    std::vector<T> objects_;
};

/// A node of a FibonacciHeap: a circular doubly linked sibling list, a parent
/// and the child-list node holding the best child. The heap owns its nodes.
template <typename T>
class FibonacciHeapNode {
public:
    // A lone node is a ring of one, so list code never has to test for a null neighbour.
    FibonacciHeapNode() { prev_ = next_ = this; }
    explicit FibonacciHeapNode(T object) : object_(std::move(object)) { prev_ = next_ = this; }

    /// Unlinks the node from its siblings (which close the gap); it becomes a one-node list.
    void removeNodeFromList() {
        // The parent link, and a parent's child pointer aimed at this node, are left as they are;
        // callers put them right themselves.
        prev_->next_ = next_;
        next_->prev_ = prev_;
        prev_ = next_ = this;
    }

    bool isMarked() const { return isMarked_; }
    void setIsMarked(bool v) { isMarked_ = v; }
    int32_t degree() const { return degree_; }
    void setDegree(int32_t v) { degree_ = v; }
    const T& object() const { return object_; }
    void setObject(T v) { object_ = std::move(v); }
    FibonacciHeapNode* parent() const { return parent_; }
    void setParent(FibonacciHeapNode* v) { parent_ = v; }
    FibonacciHeapNode* child() const { return child_; }
    void setChild(FibonacciHeapNode* v) { child_ = v; }
    FibonacciHeapNode* prev() const { return prev_; }
    void setPrev(FibonacciHeapNode* v) { prev_ = v; }
    FibonacciHeapNode* next() const { return next_; }
    void setNext(FibonacciHeapNode* v) { next_ = v; }

    // Prints this node and its whole sibling ring, beginning here and not at any list head, and
    // recurses into each child ring.
    std::string descriptionWithIndent(const std::string& indent) const {
        std::string out;
        const FibonacciHeapNode* node = this;
        do {
            out += indent;
            std::string text = heap_detail::describe(node->object_);
            if (node->child_) {
                text += " ";
                if (text.size() < 5) text.resize(5, '-');
                out += text + "-+\n";
                // The vertical bar is drawn only while another sibling is still to come below this
                // subtree.
                bool moreSiblings = node->next_ != this;
                out += node->child_->descriptionWithIndent(indent + (moreSiblings ? "|     " : "      "));
            } else {
                out += text + "\n";
            }
            node = node->next_;
        } while (node != this);
        return out;
    }
    std::string description() const { return descriptionWithIndent(""); }
    void printDescriptionWithIndent(const std::string& indent) const {
        std::fputs(descriptionWithIndent(indent).c_str(), stdout);
    }

private:
    // Set when a node that has a parent loses a child; a further loss cuts the node as well.
    // Linking the node under another one clears it.
    bool isMarked_ = false;
    // The number of direct children, kept up to date by consolidate and cutNode and not by the
    // link operations.
    int32_t degree_ = 0;
    T object_{};
    FibonacciHeapNode* parent_ = nullptr;
    FibonacciHeapNode* child_ = nullptr;
    FibonacciHeapNode* prev_;
    FibonacciHeapNode* next_;
};

// A ring of trees in which no child outranks its parent. Between calls root_ points at the best
// root and each child pointer at the best of its ring, which top, pop and the searches rely on.
template <typename T>
class FibonacciHeap : public Heap<T>, public HeapFactories<FibonacciHeap<T>, T> {
public:
    using typename Heap<T>::Comparator;
    using typename Heap<T>::SortDescriptor;
    using Node = FibonacciHeapNode<T>;

    ~FibonacciHeap() override { freeAll(); }
    // A copy would share the raw nodes, and both heaps would delete them.
    FibonacciHeap(const FibonacciHeap&) = delete;
    FibonacciHeap& operator=(const FibonacciHeap&) = delete;

    Node* _rootNode() const { return root_; }
    // Only the bare pointer changes: nothing is freed and size_ is not adjusted, so the caller
    // must keep tree and count in agreement.
    void set_rootNode(Node* node) { root_ = node; }
    uint64_t _heapSize() const { return size_; }
    void set_heapSize(uint64_t size) { size_ = size; }

    uint64_t size() const override { return size_; }
    bool empty() const override { return root_ == nullptr; }
    T top() const override { return root_ ? root_->object() : T(); }

    void push(const T& object) override {
        if (heap_detail::isNil(object)) return;
        // The object joins the root ring as a tree of one, leaving tree building to a later pop.
        // As the second argument it becomes the top when it ties with the old one.
        root_ = mergeList(root_, new Node(object));
        ++size_;
    }

    T pop() override {
        Node* r = root_;
        if (!r) return T();
        // The children are about to become roots. A parent link left in place would point at the
        // node deleted below, and the cutting code takes a null parent as the sign of a root.
        if (Node* c = r->child()) {
            Node* n = c;
            do {
                n->setParent(nullptr);
                n = n->next();
            } while (n != c);
        }
        // Noted before the unlinking, which makes r its own neighbour.
        Node* s = r->next() != r ? r->next() : nullptr;
        r->removeNodeFromList();
        --size_;
        root_ = mergeList(s, r->child());
        // Without other roots the children form the whole ring, and the child pointer already
        // marks the best of them. Otherwise any ring member will do as the start, since
        // consolidate chooses the root afresh.
        if (s) {
            root_ = s;
            consolidate();
        }
        T object = r->object();
        delete r;
        return object;
    }

    void removeAllObjects() override {
        freeAll();
        root_ = nullptr;
        size_ = 0;
    }

    void removeObject(const T& object) override { removeNodeWithObject(findNodeWithObject(object)); }
    void replaceObject(const T& oldObject, const T& newObject) override {
        replaceObjectInNode(findNodeWithObject(oldObject), newObject);
    }
    bool containsObject(const T& object) const override { return findNodeWithObject(object) != nullptr; }
    std::vector<T> allObjects() const override {
        std::vector<T> out;
        walk([&](Node* n) { out.push_back(n->object()); });
        return out;
    }

    bool isEqualToHeap(const Heap<T>& other) const override {
        if (!Heap<T>::isEqualToHeap(other)) return false;
        bool all = true;
        // The walk has no early exit, so the flag merely skips further lookups after the first
        // miss.
        walk([&](Node* n) { all = all && other.containsObject(n->object()); });
        return all;
    }

    /// Splices two sibling lists; the head is the better of the two heads (the second on a tie).
    Node* mergeList(Node* p, Node* q) const {
        // The nodes must lie in separate rings, as crossing links within one ring would split it.
        // Rings p, a and q, b join as p, b, q, a. Parents and degrees are not touched.
        if (!p) return q;
        if (!q) return p;
        Node* pNext = p->next();
        Node* qNext = q->next();
        p->setNext(qNext);
        qNext->setPrev(p);
        q->setNext(pNext);
        pNext->setPrev(q);
        return this->heapCompareNode(p->object(), q->object()) == NSComparisonResult::OrderedDescending ? p : q;
    }

    std::vector<Node*> getRootTrees() const {
        std::vector<Node*> out;
        if (!root_) return out;
        Node* n = root_;
        do {
            out.push_back(n);
            n = n->next();
        } while (n != root_);
        return out;
    }

    /// Links y under x; the caller raises x's degree.
    void linkHeap(Node* y, Node* x) {
        // Node y has to leave its old ring first, or the splice would pull its former siblings in
        // among the children of x. The merge returns the better of y and the present best child,
        // or y when there is none.
        y->removeNodeFromList();
        x->setChild(mergeList(y, x->child()));
        y->setParent(x);
        y->setIsMarked(false);
    }

    void consolidate() {
        // Linking moves nodes out of the very ring being walked, so the roots are copied first.
        std::vector<Node*> roots = getRootTrees();
        // Slot d holds the tree with d children met so far, if any. Take roots 5, 8 and 3 in a max
        // heap: 5 takes slot 0; 8 finds it there, adopts it and moves to slot 1; 3 takes slot 0.
        // Two trees remain, and the rebuild ends with 8 as root_.
        std::vector<Node*> table;
        for (Node* x : roots) {
            for (;;) {
                size_t d = size_t(x->degree());
                if (d >= table.size() || !table[d]) break;
                Node* y = table[d];
                // After this exchange the slot holds the lower-ranking tree and x the better one,
                // so the link below puts the lower one underneath. On a tie x stays on top.
                if (this->heapCompareNode(x->object(), y->object()) == NSComparisonResult::OrderedAscending) {
                    table[d] = x;
                    x = y;
                }
                linkHeap(table[d], x);
                // The slot's tree now belongs to x, which has one more child and is tried again at
                // the next slot.
                table[d] = nullptr;
                x->setDegree(x->degree() + 1);
            }
            size_t d = size_t(x->degree());
            if (d >= table.size()) table.resize(d + 1, nullptr);
            table[d] = x;
        }
        // The ring is built again from the slots. Each tree leaves the old ring before it is
        // merged, and the choice of head in mergeList finds the best root on the way.
        root_ = nullptr;
        for (Node* n : table) {
            if (!n) continue;
            n->removeNodeFromList();
            root_ = mergeList(root_, n);
        }
    }

    void cutNode(Node* x, Node* p) {
        x->setParent(nullptr);
        p->setDegree(p->degree() - 1);
        // The best remaining child is sought while x is still in the ring, since the siblings are
        // reached through it. If x was an only child, best stays null and p ends up without
        // children.
        Node* best = nullptr;
        for (Node* s = x->next(); s != x; s = s->next())
            if (!best || this->heapCompareNode(s->object(), best->object()) == NSComparisonResult::OrderedDescending)
                best = s;
        p->setChild(best);
        x->removeNodeFromList();
        // The returned head is dropped, so root_ stays put even if x now outranks it.
        // replaceObjectInNode checks for that afterwards, and removeNodeWithObject sets root_
        // itself.
        mergeList(root_, x);
        x->setIsMarked(false);
    }

    void cascadingCutFromNode(Node* p) {
        // A node may lose one child and stay, marked; at the next loss it is cut, and the same
        // test passes to its parent. This keeps trees with many children large, and so the slot
        // table in consolidate small. The loop ends at a root, which is not marked here.
        while (Node* parent = p->parent()) {
            if (!p->isMarked()) {
                p->setIsMarked(true);
                return;
            }
            cutNode(p, parent);
            p = parent;
        }
    }

    Node* findNodeWithObject(const T& object) const {
        if (heap_detail::isNil(object) || !root_) return nullptr;
        // Nothing outranks the root, so one comparison rejects an object that would belong above
        // it.
        if (this->heapCompareNode(root_->object(), object) == NSComparisonResult::OrderedAscending) return nullptr;
        return findNodeWithObject(object, root_);
    }
    Node* findNodeWithObject(const T& object, Node* below) const {
        Node* r = below;
        // Siblings are in no order, so a low-ranking one is passed over with its subtree and the
        // loop goes on. Recursion goes down the levels only, not along the ring.
        do {
            if (this->heapCompareNode(r->object(), object) != NSComparisonResult::OrderedAscending) {
                if (heap_detail::isEqual(r->object(), object)) return r;
                Node* c = r->child();
                // The child pointer marks the best of its ring, so if that one ranks below the
                // object the whole ring can be skipped.
                if (c && this->heapCompareNode(c->object(), object) != NSComparisonResult::OrderedAscending)
                    if (Node* found = findNodeWithObject(object, c)) return found;
            }
            r = r->next();
        } while (r != below);
        return nullptr;
    }

    void removeNodeWithObject(Node* x) {
        if (!x) return;
        if (Node* p = x->parent()) {
            cutNode(x, p);
            cascadingCutFromNode(p);
        }
        // Naming x the root lets pop take out a node that is not the best. This needs x to be in
        // the root ring, which the cut above ensures, and pop then settles the new root_.
        root_ = x;
        pop();
    }

    void replaceObjectInNode(Node* x, const T& object) {
        if (!x) {
            push(object);
            return;
        }
        if (heap_detail::isNil(object)) {
            removeNodeWithObject(x);
            return;
        }
        // Lowered in place, the object could rank below several of its children, so the node is
        // taken out and the object inserted afresh. A rise or a tie can be handled where it
        // stands.
        if (this->heapCompareNode(object, x->object()) == NSComparisonResult::OrderedAscending) {
            removeNodeWithObject(x);
            push(object);
            return;
        }
        x->setObject(object);
        Node* p = x->parent();
        if (p) {
            if (this->heapCompareNode(object, p->object()) == NSComparisonResult::OrderedDescending) {
                cutNode(x, p);
                cascadingCutFromNode(p);
            } else if (this->heapCompareNode(object, p->child()->object()) == NSComparisonResult::OrderedDescending) {
                // The node keeps its place under its parent but now outranks the best child, so
                // the pointer moves to it.
                p->setChild(x);
            }
        }
        // This comes after any cut. An object that outranks the root also outranks its old parent,
        // so by now its node is in the root ring.
        if (this->heapCompareNode(object, root_->object()) == NSComparisonResult::OrderedDescending) {
            if (p) std::fputs("++++++ Ok, needed to reset __rootNode for non-nil parent case!!\n", stdout);
            root_ = x;
        }
    }

    std::string description() const override { return root_ ? root_->description() : ""; }
    void printDescription() const override {
        if (!root_) {
            std::fputs("Empty Fibonacci Heap\n", stdout);
            return;
        }
        std::printf("Dump of Fibonacci Heap with %lu Nodes\n", (unsigned long)size_);
        root_->printDescriptionWithIndent("");
    }

private:
    friend struct HeapFactories<FibonacciHeap<T>, T>;
    explicit FibonacciHeap(Comparator comparator) : Heap<T>(std::move(comparator)) {}
    explicit FibonacciHeap(const SortDescriptor& descriptor) : Heap<T>(descriptor) {}

    /// Pre-order from the root: a node, then its child list, then its next sibling.
    template <typename F>
    void walk(F&& visit) const {
        if (!root_) return;
        // The explicit stack keeps long rings and deep trees off the call stack; the stored head
        // tells where each ring closes.
        std::vector<std::pair<Node*, Node*>> stack;  // (node, head of its sibling list)
        stack.emplace_back(root_, root_);
        while (!stack.empty()) {
            auto [node, head] = stack.back();
            stack.pop_back();
            visit(node);
            // The child is pushed last and so visited first. Links are read after visit returns,
            // so a visitor must not delete its node.
            if (node->next() != head) stack.emplace_back(node->next(), head);
            if (Node* c = node->child()) stack.emplace_back(c, c);
        }
    }
    void freeAll() {
        // Nodes are collected before deletion because the walk still needs their links. root_ and
        // size_ stay as they were, and removeAllObjects resets them.
        std::vector<Node*> nodes;
        walk([&](Node* n) { nodes.push_back(n); });
        for (Node* n : nodes) delete n;
    }

    Node* root_ = nullptr;
    uint64_t size_ = 0;
};
