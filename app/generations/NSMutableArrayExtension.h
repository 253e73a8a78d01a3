#pragma once
// Stack and range operations on mutable arrays (std::vector), used by the
// triangulation for its working lists. Ranges are (start, count): count 0
// still copies the object at start, a negative count copies nothing; an index
// past the end throws NSRangeException.

#include "MQSeededRandom.h"

#include <Foundation/NSException.h>

#include <cstdint>
#include <string>
#include <vector>

namespace NSMutableArrayExtension {

template <class T>
void push(std::vector<T>& array, T object) {
    array.push_back(std::move(object));
}

template <class T>
T pop(std::vector<T>& array) {
    if (array.empty()) throw NSException(NSRangeException, "pop from an empty array");
    T last = std::move(array.back());
    array.pop_back();
    return last;
}

template <class T>
std::vector<T> makeArray(const std::vector<T>& array, int64_t start, int64_t count) {
    std::vector<T> out;
    if (count < 0) return out;
    const int64_t n = count == 0 ? 1 : count;
    if (start < 0 || start + n > int64_t(array.size()))
        throw NSException(NSRangeException, "range " + std::to_string(start) + "+" + std::to_string(n) + " beyond " +
                                                std::to_string(array.size()));
    out.assign(array.begin() + start, array.begin() + start + n);
    return out;
}

template <class T>
std::vector<T> slice(const std::vector<T>& array, int64_t start, int64_t count) {
    return makeArray(array, start, count);
}

template <class T>
std::vector<T> splice(std::vector<T>& array, int64_t start, int64_t count) {
    std::vector<T> out = makeArray(array, start, count);
    if (count > 0) array.erase(array.begin() + start, array.begin() + start + count);
    return out;
}

template <class T>
std::vector<T> reverse(const std::vector<T>& array) {
    return std::vector<T>(array.rbegin(), array.rend());
}

/// All objects in a random order (from the seeded source); the receiver is left empty.
template <class T>
std::vector<T> random(std::vector<T>& array) {
    std::vector<T> out;
    out.reserve(array.size());
    while (!array.empty()) {
        const size_t i = size_t(MQSeededRandom::arc4random() % uint32_t(array.size()));
        out.push_back(std::move(array[i]));
        array.erase(array.begin() + int64_t(i));
    }
    return out;
}

}  // namespace NSMutableArrayExtension
