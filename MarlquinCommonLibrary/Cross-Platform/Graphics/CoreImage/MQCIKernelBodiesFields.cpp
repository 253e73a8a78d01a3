// Bodies of the field kernels: the axial distance transform and the grid
// fluid solver. Fluid fields keep their values in red and green (velocity in
// pixels per step, pressure and divergence in red); a boundary image marks
// obstacles where its red is below one half.

#include "MQCIKernelBodies.h"

#include <algorithm>
#include <cmath>

namespace mqck {
namespace {

struct Cell {
    int x, y;
};
Cell cellOf(const GeneralPixel& p) {
    const vec2 d = p.destCoord();
    return {int(std::floor(d.x)), int(std::floor(d.y))};
}

/// A pixel of input k with coordinates clamped into its extent.
vec4 clampedPixel(const GeneralPixel& p, int k, int x, int y) {
    const auto& s = p.sampler(k);
    const vec4 e = s.extent;
    x = std::clamp(x, int(e.x), int(e.x + e.z) - 1);
    y = std::clamp(y, int(e.y), int(e.y + e.w) - 1);
    return s.pixel(x, y);
}

/// Bilinear sample of input k at a point, clamped to pixel centres inside its extent.
vec4 clampedSample(const GeneralPixel& p, int k, vec2 at) {
    const vec4 e = p.sampler(k).extent;
    at.x = std::clamp(at.x, e.x + 0.5f, e.x + e.z - 0.5f);
    at.y = std::clamp(at.y, e.y + 0.5f, e.y + e.w - 0.5f);
    const float fx = at.x - 0.5f, fy = at.y - 0.5f;
    const int x = int(std::floor(fx)), y = int(std::floor(fy));
    const float tx = fx - float(x), ty = fy - float(y);
    return cik::mix(cik::mix(clampedPixel(p, k, x, y), clampedPixel(p, k, x + 1, y), tx),
                    cik::mix(clampedPixel(p, k, x, y + 1), clampedPixel(p, k, x + 1, y + 1), tx), ty);
}

bool isObstacle(const GeneralPixel& p, int k) { return p.sampleHere(k).x < 0.5f; }

vec4 advected(const GeneralPixel& p, vec2 at, float step) {
    const vec4 v = clampedSample(p, 1, at);
    return clampedSample(p, 0, vec2(at.x - step * v.x, at.y - step * v.y));
}

/// Distance along ±orientation to the nearest dark pixel (red below one half),
/// as a fraction of the maximum distance (1 when none lies within it).
vec4 axialDistance(const GeneralPixel& p, const cik::SamplerView& s, double maxDistance, vec2 orientation) {
    const int maxD = std::max(0, int(std::lround(maxDistance)));
    const int ox = orientation.x != 0 ? 1 : 0, oy = orientation.y != 0 ? 1 : 0;
    const Cell c = cellOf(p);
    auto dark = [&](int x, int y) {
        const vec4 e = s.extent;
        return x >= e.x && y >= e.y && x < e.x + e.z && y < e.y + e.w && s.pixel(x, y).x < 0.5f;
    };
    int found = -1;
    for (int d = 0; d <= maxD && found < 0; ++d)
        if (dark(c.x + d * ox, c.y + d * oy) || dark(c.x - d * ox, c.y - d * oy)) found = d;
    const float v = found < 0 || maxD == 0 ? (found == 0 ? 0.0f : 1.0f) : float(found) / float(maxD);
    return vec4(v, v, v, 1.0f);
}

/// The Euclidean distance to the nearest dark pixel, from each axial map across the other axis.
vec4 euclideanDistance(const GeneralPixel& p, double maxDistance) {
    const int maxD = std::max(0, int(std::lround(maxDistance)));
    const Cell c = cellOf(p);
    if (maxD == 0) return vec4(p.sampleHere(0).x, p.sampleHere(0).x, p.sampleHere(0).x, 1.0f);
    float best = float(maxD);
    for (int d = -maxD; d <= maxD; ++d) {
        const vec4 eh = p.sampler(0).extent;
        const int y = c.y + d;
        if (y >= eh.y && y < eh.y + eh.w) {
            const float h = p.sampler(0).pixel(c.x, y).x;
            if (h < 1.0f) best = std::min(best, std::sqrt(float(d * d) + (h * maxD) * (h * maxD)));
        }
        const int x = c.x + d;
        if (x >= eh.x && x < eh.x + eh.z) {
            const float v = p.sampler(1).pixel(x, c.y).x;
            if (v < 1.0f) best = std::min(best, std::sqrt(float(d * d) + (v * maxD) * (v * maxD)));
        }
    }
    const float v = std::min(1.0f, best / float(maxD));
    return vec4(v, v, v, 1.0f);
}

/// Advection, then a blend towards the mean of the advected fluid neighbours;
/// obstacles keep their value.
vec4 advectedWithDiffusion(const GeneralPixel& p, float step, float diffusion) {
    if (isObstacle(p, 2)) return p.sampleHere(0);
    const vec2 d = p.destCoord();
    const vec4 centre = advected(p, d, step);
    vec4 sum;
    int n = 0;
    const int offsets[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
    const vec4 e = p.sampler(0).extent;
    for (auto& o : offsets) {
        const vec2 q(d.x + float(o[0]), d.y + float(o[1]));
        if (q.x < e.x || q.y < e.y || q.x > e.x + e.z || q.y > e.y + e.w) continue;
        if (clampedPixel(p, 2, int(std::floor(q.x)), int(std::floor(q.y))).x < 0.5f) continue;
        sum += advected(p, q, step);
        ++n;
    }
    if (n == 0) return centre;
    return cik::mix(centre, sum / float(n), diffusion * float(n) / 4.0f);
}

/// Inside obstacles, the mean pressure of the fluid cross neighbours.
vec4 obstaclePressure(const GeneralPixel& p) {
    if (!isObstacle(p, 0)) return p.sampleHere(1);
    const Cell c = cellOf(p);
    vec4 sum;
    int n = 0;
    const int offsets[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
    for (auto& o : offsets) {
        if (clampedPixel(p, 0, c.x + o[0], c.y + o[1]).x < 0.5f) continue;
        sum += clampedPixel(p, 1, c.x + o[0], c.y + o[1]);
        ++n;
    }
    return n ? sum / float(n) : p.sampleHere(1);
}

// ---- Distance transform -------------------------------------------------------

CIK_GENERAL_KERNEL(MQCIDistanceTransform_axialDistanceRed, (Sampler image, double maxDistance, vec2 orientation),
                   { return axialDistance(p, image, maxDistance, orientation); })

CIK_GENERAL_KERNEL(MQCIDistanceTransform_compareRed, (Sampler horizontal, Sampler vertical, double maxDistance),
                   { return euclideanDistance(p, maxDistance); })

// ---- Fluid solver ----------------------------------------------------------------

CIK_GENERAL_KERNEL(advect, (Sampler field, Sampler velocity, float step), { return advected(p, p.destCoord(), step); })

CIK_GENERAL_KERNEL(advectWithDiffusion,
                   (Sampler field, Sampler velocity, Sampler boundary, float step, float diffusion),
                   { return advectedWithDiffusion(p, step, std::clamp(diffusion, 0.0f, 1.0f)); })

CIK_GENERAL_KERNEL(boundaryVelocityReflect, (Sampler boundary, Sampler velocity), {
    const vec4 v = p.sampleHere(1);
    return isObstacle(p, 0) ? vec4(-v.x, -v.y, v.z, v.w) : v;
})

CIK_GENERAL_KERNEL(boundaryVelocityZero, (Sampler boundary, Sampler velocity), {
    const vec4 v = p.sampleHere(1);
    return isObstacle(p, 0) ? vec4(0, 0, v.z, v.w) : v;
})

CIK_GENERAL_KERNEL(boundaryPressure, (Sampler boundary, Sampler pressure), { return obstaclePressure(p); })

// (velocity, 2 × vorticity): red = divergence, green = curl scaled by the setting.
CIK_GENERAL_KERNEL(divergence, (Sampler velocity, float vorticity), {
    const Cell c = cellOf(p);
    const vec4 L = clampedPixel(p, 0, c.x - 1, c.y), R = clampedPixel(p, 0, c.x + 1, c.y);
    const vec4 T = clampedPixel(p, 0, c.x, c.y - 1), B = clampedPixel(p, 0, c.x, c.y + 1);
    const float div = 0.5f * ((R.x - L.x) + (B.y - T.y));
    const float curl = 0.5f * ((R.y - L.y) - (B.x - T.x));
    return vec4(div, curl * vorticity, 0.0f, 1.0f);
})

CIK_GENERAL_KERNEL(jacobi, (Sampler pressure, Sampler divergence), {
    const Cell c = cellOf(p);
    const float sum = clampedPixel(p, 0, c.x - 1, c.y).x + clampedPixel(p, 0, c.x + 1, c.y).x +
                      clampedPixel(p, 0, c.x, c.y - 1).x + clampedPixel(p, 0, c.x, c.y + 1).x;
    const float v = (sum - p.sampleHere(1).x) * 0.25f;
    return vec4(v, v, v, 1.0f);
})

CIK_GENERAL_KERNEL(subtractGradient, (Sampler pressure, Sampler velocity), {
    const Cell c = cellOf(p);
    const float gx = 0.5f * (clampedPixel(p, 0, c.x + 1, c.y).x - clampedPixel(p, 0, c.x - 1, c.y).x);
    const float gy = 0.5f * (clampedPixel(p, 0, c.x, c.y + 1).x - clampedPixel(p, 0, c.x, c.y - 1).x);
    const vec4 v = p.sampleHere(1);
    return vec4(v.x - gx, v.y - gy, v.z, v.w);
})

}  // namespace

}  // namespace mqck
