#pragma once
// Per-pixel formulas shared by more than one of the renderer's kernels, written once so a fused
// kernel computes exactly what its separate steps compute.
#include <CoreImage/CIKernelMath.h>

#include <algorithm>

namespace lineo {

/// v quantised down to `levels` levels, floor(v·L) / L; a level count below 1 counts as 1, so
/// nothing divides by zero.
[[gnu::always_inline]] inline float quantised(float v, float levels) {
    const float L = levels >= 1.0f ? levels : 1.0f;
    return cik::floor(v * L) / L;
}

/// v in `levels` levels as `quantised` gives them, each step up from one level to the next spread
/// over `soft` of a level's width (0 … 1) centred on where `quantised` steps, rising smoothly: a
/// soft gradient crosses a step as a short ramp instead of a hard contour, and a value a step's
/// half-width or more away from every step keeps its level. Nothing goes below level 0; `soft`
/// 0 is `quantised` itself.
[[gnu::always_inline]] inline float softlyQuantised(float v, float levels, float soft) {
    if (soft <= 0.0f) return quantised(v, levels);
    const float L = levels >= 1.0f ? levels : 1.0f;
    const float c = v * L + 0.5f * soft;
    const float k = cik::floor(c);
    const float rise = cik::smoothstep(0.0f, soft, c - k);
    return std::max(k - 1.0f + rise, 0.0f) / L;
}

/// v posterised in `levels` steps as CIColorPosterize does (to the nearest level, floor(v·L + ½) / L),
/// each step spread over `soft` of a level's width centred on where the posterisation steps
/// (softlyQuantised, moved by half a level); `soft` 0 is the posterisation itself.
[[gnu::always_inline]] inline float softlyPosterised(float v, float levels, float soft) {
    const float L = levels >= 1.0f ? levels : 1.0f;
    return softlyQuantised(v + 0.5f / L, L, soft);
}

/// 1 above t, 0 below, as a threshold of the red channel gives them, the step spread over
/// t ± `halfWidth` as a smooth ramp (a hard step at t for `halfWidth` 0).
[[gnu::always_inline]] inline float softStep(float v, float t, float halfWidth) {
    if (halfWidth <= 0.0f) return v > t ? 1.0f : 0.0f;
    return cik::smoothstep(t - halfWidth, t + halfWidth, v);
}

}  // namespace lineo
