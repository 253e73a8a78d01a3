#pragma once
// Small value holders: MQPair (head and tail) with pair lookups and sorting,
// MQMapScalarToObjectArray (a scalar range over an ordered list of objects),
// MovingAverage and MQMutableBuffer (a growable array of fixed-size items).

#include <Foundation/NSObjCRuntime.h>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <variant>
#include <vector>

/// An object held by the containers: nothing, a number, a string or any other object
/// (compared by identity).
using MQObject = std::variant<std::monostate, double, std::string, std::shared_ptr<void>>;

enum class NSComparisonResult { OrderedAscending = -1, OrderedSame = 0, OrderedDescending = 1 };

/// "%g" of a number, the string itself, "(null)" or "<object>".
std::string MQObjectDescription(const MQObject& object);

class MQPair {
public:
    MQPair() = default;
    MQPair(MQObject head, MQObject tail) : head_(std::move(head)), tail_(std::move(tail)) {}
    static std::shared_ptr<MQPair> pairWithHead(MQObject head, MQObject tail);
    /// Elements 0 and 1 become head and tail (missing ones stay empty).
    static std::shared_ptr<MQPair> pair(const std::vector<MQObject>& array);

    const MQObject& head() const { return head_; }
    const MQObject& tail() const { return tail_; }
    void setHead(MQObject v) { head_ = std::move(v); }
    void setTail(MQObject v) { tail_ = std::move(v); }
    std::string description() const;
    double headAsNumberValue() const;
    double tailAsNumberValue() const;
    /// Strings with strings and numbers with numbers compare; anything else is the same.
    NSComparisonResult compareHead(const MQPair& other) const;
    NSComparisonResult compareTail(const MQPair& other) const;
    std::shared_ptr<MQPair> copy() const { return std::make_shared<MQPair>(head_, tail_); }

private:
    MQObject head_;
    MQObject tail_;
};

using MQPairRef = std::shared_ptr<MQPair>;

std::shared_ptr<MQPair> MQPairsFirstMatchingHead(const std::vector<MQPairRef>& pairs, const MQObject& head);
std::shared_ptr<MQPair> MQPairsFirstMatchingTail(const std::vector<MQPairRef>& pairs, const MQObject& tail);
std::vector<MQObject> MQPairsArrayWithHeads(const std::vector<MQPairRef>& pairs);
std::vector<MQObject> MQPairsArrayWithTails(const std::vector<MQPairRef>& pairs);
void MQPairsSortByHead(std::vector<MQPairRef>& pairs);
void MQPairsSortByTail(std::vector<MQPairRef>& pairs);

class MQMapScalarToObjectArray {
public:
    MQMapScalarToObjectArray() = default;
    explicit MQMapScalarToObjectArray(std::vector<MQObject> objects) : objects_(std::move(objects)) {}
    static std::shared_ptr<MQMapScalarToObjectArray> representedObjectsWithArray(std::vector<MQObject> objects);

    /// minValue + (maxValue - minValue) * i / (count - 1); minValue for NSNotFound or a
    /// list of fewer than two objects.
    double scalarValueForIndex(int64_t index) const;
    /// (count - 1) * scalar rounded half away from zero, kept within the list.
    int64_t indexValueScalar(double scalar) const;
    /// The object at indexValueScalar; empty for an empty list.
    MQObject representedObjectForScalar(double scalar) const;
    double scalarForRepresentedObject(const MQObject& object) const;
    double scalarForMonotonicIncreasingRepresentedNumber(double number) const;

    double minValue() const { return minValue_; }
    void setMinValue(double v) { minValue_ = v; }
    double maxValue() const { return maxValue_; }
    void setMaxValue(double v) { maxValue_ = v; }
    const std::vector<MQObject>& objects() const { return objects_; }
    void setObjects(std::vector<MQObject> objects) { objects_ = std::move(objects); }

private:
    double minValue_ = 0;
    double maxValue_ = 1;
    std::vector<MQObject> objects_;
};

class MovingAverage {
public:
    /// A period below 1 counts as 1.
    explicit MovingAverage(uint64_t period);
    void addDatum(double x);

    double movingAverage() const { return movingAverage_; }
    void setMovingAverage(double v) { movingAverage_ = v; }
    double cumulativeAverage() const { return cumulativeAverage_; }
    void setCumulativeAverage(double v) { cumulativeAverage_ = v; }
    /// The numbers in the window, newest first.
    const std::vector<double>& queue() const { return queue_; }
    uint64_t period() const { return period_; }
    void setPeriod(uint64_t p) { period_ = p < 1 ? 1 : p; }
    uint64_t count() const { return count_; }
    void setCount(uint64_t c) { count_ = c; }

private:
    double movingAverage_ = 0;
    double cumulativeAverage_ = 0;
    std::vector<double> queue_;
    uint64_t period_ = 1;
    uint64_t count_ = 0;
};

class MQMutableBuffer {
public:
    static constexpr uint64_t kNoIndex = std::numeric_limits<uint64_t>::max();

    MQMutableBuffer(uint64_t itemSize, uint64_t itemCount, uint64_t growByNumberOfItems);
    /// Index of the last new item, or kNoIndex when a fixed buffer is full.
    uint64_t appendItems(uint64_t n);
    uint64_t appendItem() { return appendItems(1); }
    /// Index of the new last item (kNoIndex when empty); n is capped at the item count.
    uint64_t removeItems(uint64_t n);

    uint64_t itemSize() const { return itemSize_; }
    uint64_t itemCount() const { return itemCount_; }
    uint64_t itemCountMax() const { return itemCountMax_; }
    uint64_t lengthInBytes() const { return itemSize_ * itemCount_; }
    uint8_t* bytes() { return items_.data(); }
    std::vector<uint8_t>& items() { return items_; }
    bool expandable() const { return expandable_; }
    void setExpandable(bool e) { expandable_ = e; }
    uint64_t expandableIncrement() const { return expandableIncrement_; }
    void setExpandableIncrement(uint64_t g) { expandableIncrement_ = g; }

private:
    uint64_t itemSize_;
    uint64_t itemCount_ = 0;
    uint64_t itemCountMax_;
    bool expandable_ = true;
    uint64_t expandableIncrement_;
    std::vector<uint8_t> items_;
};
