#pragma once
// What holding a decoded value costs, for the readers of shared references
// (binary property lists, keyed archives), which charge every copy against
// a budget that grows with the size of their input.

#include "Foundation/Plist.h"

#include <cstddef>

namespace foundation_detail {

/// The bytes a value takes once decoded (about): a node per value, plus the
/// bytes of strings, data and keys, for the whole tree.
size_t plistDecodedCost(const Plist& value);

}  // namespace foundation_detail
