/*
 * Pairs sort and compare through two probes that ask an MQObject whether it holds a number or a
 * string; description and numeric conversion use the same probes. The scalar map turns a fraction
 * into a list index and finds objects by going back from index to scalar. The averages are updated
 * incrementally from a window of recent numbers, and the buffer tracks an item count apart from
 * its allocated capacity.
 */
#include "MQContainers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

const double* asNumber(const MQObject& o) { return std::get_if<double>(&o); }
const std::string* asString(const MQObject& o) { return std::get_if<std::string>(&o); }

// The kind of a picks the branch. Strings compare by character code, so "10" sorts before "9",
// while the numbers 9 and 10 sort by value.
NSComparisonResult compareObjects(const MQObject& a, const MQObject& b) {
    if (const auto* sa = asString(a)) {
        const auto* sb = asString(b);
        if (!sb) return NSComparisonResult::OrderedSame;
        const int c = sa->compare(*sb);
        return c < 0 ? NSComparisonResult::OrderedAscending
                     : (c > 0 ? NSComparisonResult::OrderedDescending : NSComparisonResult::OrderedSame);
    }
    if (const auto* na = asNumber(a)) {
        const auto* nb = asNumber(b);
        if (!nb) return NSComparisonResult::OrderedSame;
        return *na < *nb ? NSComparisonResult::OrderedAscending
                         : (*na > *nb ? NSComparisonResult::OrderedDescending : NSComparisonResult::OrderedSame);
    }
    return NSComparisonResult::OrderedSame;
}

// Pairs that compare the same keep their order. Entries are dereferenced unchecked, so none may be
// null.
void sortPairs(std::vector<MQPairRef>& pairs, bool byHead) {
    std::stable_sort(pairs.begin(), pairs.end(), [byHead](const MQPairRef& a, const MQPairRef& b) {
        return (byHead ? a->compareHead(*b) : a->compareTail(*b)) == NSComparisonResult::OrderedAscending;
    });
}

}  // namespace

std::string MQObjectDescription(const MQObject& object) {
    if (const auto* n = asNumber(object)) {
        char buffer[64];
        // %g keeps six significant digits: 1234567 becomes "1.23457e+06".
        std::snprintf(buffer, sizeof buffer, "%g", *n);
        return buffer;
    }
    if (const auto* s = asString(object)) return *s;
    if (std::holds_alternative<std::monostate>(object)) return "(null)";
    return "<object>";
}

std::shared_ptr<MQPair> MQPair::pairWithHead(MQObject head, MQObject tail) {
    return std::make_shared<MQPair>(std::move(head), std::move(tail));
}

std::shared_ptr<MQPair> MQPair::pair(const std::vector<MQObject>& array) {
    return std::make_shared<MQPair>(array.size() > 0 ? array[0] : MQObject{}, array.size() > 1 ? array[1] : MQObject{});
}

std::string MQPair::description() const { return MQObjectDescription(head_) + " : " + MQObjectDescription(tail_); }

// A string isn't parsed: a head of "12" gives 0, as an empty head does.
double MQPair::headAsNumberValue() const { return asNumber(head_) ? *asNumber(head_) : 0; }
double MQPair::tailAsNumberValue() const { return asNumber(tail_) ? *asNumber(tail_) : 0; }

NSComparisonResult MQPair::compareHead(const MQPair& other) const { return compareObjects(head_, other.head_); }
NSComparisonResult MQPair::compareTail(const MQPair& other) const { return compareObjects(tail_, other.tail_); }

// Variant equality needs the same kind on both sides, so the number 1 doesn't match the string
// "1". Null entries are skipped, and the earliest match wins.
std::shared_ptr<MQPair> MQPairsFirstMatchingHead(const std::vector<MQPairRef>& pairs, const MQObject& head) {
    for (const auto& p : pairs)
        if (p && p->head() == head) return p;
    return nullptr;
}

std::shared_ptr<MQPair> MQPairsFirstMatchingTail(const std::vector<MQPairRef>& pairs, const MQObject& tail) {
    for (const auto& p : pairs)
        if (p && p->tail() == tail) return p;
    return nullptr;
}

// Keeps order and length, so result i belongs to pair i; null entries aren't allowed here.
std::vector<MQObject> MQPairsArrayWithHeads(const std::vector<MQPairRef>& pairs) {
    std::vector<MQObject> out;
    for (const auto& p : pairs) out.push_back(p->head());
    return out;
}

std::vector<MQObject> MQPairsArrayWithTails(const std::vector<MQPairRef>& pairs) {
    std::vector<MQObject> out;
    for (const auto& p : pairs) out.push_back(p->tail());
    return out;
}

void MQPairsSortByHead(std::vector<MQPairRef>& pairs) { sortPairs(pairs, true); }
void MQPairsSortByTail(std::vector<MQPairRef>& pairs) { sortPairs(pairs, false); }

// ---- MQMapScalarToObjectArray ------------------------------------------------------------

std::shared_ptr<MQMapScalarToObjectArray> MQMapScalarToObjectArray::representedObjectsWithArray(
    std::vector<MQObject> objects) {
    return std::make_shared<MQMapScalarToObjectArray>(std::move(objects));
}

// With five objects and the range 0..1, index 2 gives 2 / 4 = 0.5. The size test also avoids
// dividing by zero for a single object.
double MQMapScalarToObjectArray::scalarValueForIndex(int64_t index) const {
    if (index == NSNotFound || objects_.size() < 2) return minValue_;
    return minValue_ + (maxValue_ - minValue_) * double(index) / double(objects_.size() - 1);
}

// Takes the scalar as a fraction of the list, without minValue_ or maxValue_. With five objects,
// 0.6 gives 2.4 and index 2, while 0.625 gives 2.5 and index 3. Clamping comes before the cast so
// that a huge scalar can't overflow the integer.
int64_t MQMapScalarToObjectArray::indexValueScalar(double scalar) const {
    if (objects_.empty()) return 0;
    const double v = std::round(double(objects_.size() - 1) * scalar);
    return int64_t(std::clamp(v, 0.0, double(objects_.size() - 1)));
}

MQObject MQMapScalarToObjectArray::representedObjectForScalar(double scalar) const {
    if (objects_.empty()) return {};
    return objects_[size_t(indexValueScalar(scalar))];
}

// Among duplicates the first position counts; a missing object gives the same result as the first
// one.
double MQMapScalarToObjectArray::scalarForRepresentedObject(const MQObject& object) const {
    const auto it = std::find(objects_.begin(), objects_.end(), object);
    return it == objects_.end() ? minValue_ : scalarValueForIndex(int64_t(it - objects_.begin()));
}

double MQMapScalarToObjectArray::scalarForMonotonicIncreasingRepresentedNumber(double number) const {
    // Both sides are narrowed to float, so numbers that differ only beyond float precision count
    // as equal. Entries that aren't numbers read as 0.
    const auto value = [&](size_t i) { return asNumber(objects_[i]) ? float(*asNumber(objects_[i])) : 0.0f; };
    if (objects_.empty()) return minValue_;
    const float v = float(number);
    if (v <= value(0)) return minValue_;
    if (v >= value(objects_.size() - 1)) return maxValue_;
    // Index 0 is a valid start, because the early return has already ruled out v at or below the
    // first value.
    size_t below = 0;
    for (size_t i = 0; i < objects_.size(); ++i) {
        if (value(i) == v) return scalarValueForIndex(int64_t(i));
        if (value(i) < v) below = i;
    }
    const double s = scalarValueForIndex(int64_t(below));
    return minValue_ + (maxValue_ - minValue_) * s + 0.5 / double(objects_.size());
}

// ---- MovingAverage -----------------------------------------------------------------------

MovingAverage::MovingAverage(uint64_t period) : period_(period < 1 ? 1 : period) { queue_.reserve(period_ + 1); }

// Until the window is full, the sum is still divided by the whole period. With period 2, the data
// 4, 8, 6 give moving averages 2, 6 and 6 - 4/2 + 6/2 = 7.
void MovingAverage::addDatum(double x) {
    queue_.insert(queue_.begin(), x);
    double oldest = 0;
    if (queue_.size() > period_) {
        oldest = queue_.back();
        queue_.pop_back();
    }
    movingAverage_ = movingAverage_ - oldest / double(period_) + x / double(period_);
    // Uses count_ before it is incremented, so the new number is weighted by 1 / (numbers so far,
    // including it).
    cumulativeAverage_ = cumulativeAverage_ + (x - cumulativeAverage_) / double(count_ + 1);
    ++count_;
}

// ---- MQMutableBuffer ---------------------------------------------------------------------

MQMutableBuffer::MQMutableBuffer(uint64_t itemSize, uint64_t itemCount, uint64_t growBy)
    : itemSize_(itemSize), itemCountMax_(std::max(itemCount, growBy)), expandableIncrement_(growBy) {
    items_.assign(itemSize_ * itemCountMax_, 0);
}

// With capacity 4, three items and an increment of 4, appending 2 grows the capacity to 3 + 4 = 7
// and returns 4. Growth may move the storage, so pointers taken from bytes() must be fetched
// again.
uint64_t MQMutableBuffer::appendItems(uint64_t n) {
    if (itemCount_ + n > itemCountMax_) {
        if (!expandable_) return kNoIndex;
        itemCountMax_ = itemCount_ + std::max(n, expandableIncrement_);
        items_.resize(itemSize_ * itemCountMax_, 0);
    }
    itemCount_ += n;
    return itemCount_ - 1;
}

// Lowers the count alone; capacity and old bytes stay, so items appended later start with the
// earlier contents.
uint64_t MQMutableBuffer::removeItems(uint64_t n) {
    itemCount_ -= std::min(n, itemCount_);
    return itemCount_ == 0 ? kNoIndex : itemCount_ - 1;
}
