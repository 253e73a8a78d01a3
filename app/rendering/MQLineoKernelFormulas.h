#pragma once
// Per-pixel formulas shared by more than one of the renderer's kernels, written once so a fused
// kernel computes exactly what its separate steps compute.
#include <CoreImage/CIKernelMath.h>

namespace lineo {

/// v quantised down to `levels` levels, floor(v·L) / L; a level count below 1 counts as 1, so
/// nothing divides by zero.
[[gnu::always_inline]] inline float quantised(float v, float levels) {
    const float L = levels >= 1.0f ? levels : 1.0f;
    return cik::floor(v * L) / L;
}

}  // namespace lineo
