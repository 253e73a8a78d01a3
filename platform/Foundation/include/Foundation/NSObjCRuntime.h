#pragma once
// Small shared constants of the object model.

#include <cstdint>
#include <limits>

/// "No such index": the largest signed integer, as the platform defines it.
inline constexpr int64_t NSNotFound = std::numeric_limits<int64_t>::max();
