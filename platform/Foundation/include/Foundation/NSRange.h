#pragma once
// A range of indices: a first index and a length.

#include <cstdint>

struct NSRange {
    uint64_t location = 0;
    uint64_t length = 0;
    bool operator==(const NSRange&) const = default;
};

inline NSRange NSMakeRange(uint64_t location, uint64_t length) { return NSRange{location, length}; }
/// One past the last index.
inline uint64_t NSMaxRange(NSRange range) { return range.location + range.length; }
