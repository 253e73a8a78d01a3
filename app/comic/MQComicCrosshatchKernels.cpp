/*
 * Draws pen strokes pixel by pixel: hatch turns tones into layers of parallel strokes,
 * contourStrokes marks the borders between tone steps. Both functions return nullptr without an
 * image; otherwise they run their kernel over its extent with the reach the kernel reads. The
 * kernels keep no state, and a stroke's phase comes from the destination coordinates, so strokes
 * join across tiles.
 */
#include "MQComicCrosshatchKernels.h"

namespace comic {
namespace {

// A stroke of one hatching layer: the pixel lies within the first 0.35 of a
// period along the direction (cx, cy).
bool onStroke(cik::vec2 d, float cx, float cy, float period) {
    // Subtracting the floor leaves a fraction from 0 up to 1 for negative coordinates too: at
    // period 10 a distance of -2 gives c = -0.2 and fraction 0.8, so no stroke.
    const float c = (d.x * cx + d.y * cy) / period;
    return c - std::floor(c) < 0.35f;
}

CIK_GENERAL_KERNEL(comic_hatch, (cik::Sampler s, cik::Sampler slopes, float period, float withSlopes), {
    const cik::vec2 d = p.destCoord();
    const float v = p.sampler(0).pixel(int(std::floor(d.x)), int(std::floor(d.y))).x;
    if (v >= 0.5f) return cik::vec4(1.0f, 1.0f, 1.0f, 1.0f);
    if (v < 0.2f) return cik::vec4(0.1f, 0.1f, 0.1f, 1.0f);
    // The first layer's direction: 45°, or across the slope in steps of 45°.
    float angle = 0.78539816f;
    if (withSlopes > 0.5f) {
        const cik::vec4 n = p.sampler(1).pixel(int(std::floor(d.x)), int(std::floor(d.y)));
        const float gx = n.x - 0.5f, gy = n.y - 0.5f;
        // The angle points across the strokes, which therefore run along the contour. Offsets of
        // 0.002 in both channels give 8e-6, under the limit, and keep 45°.
        if (gx * gx + gy * gy > 1.6e-5f) angle = 0.78539816f * std::round(std::atan2(gy, gx) / 0.78539816f);
    }
    bool stroke = onStroke(d, std::cos(angle), std::sin(angle), period);
    if (v < 0.4f) stroke = stroke || onStroke(d, -std::sin(angle), std::cos(angle), period);
    if (v < 0.3f) stroke = stroke || onStroke(d, std::cos(angle + 0.78539816f), std::sin(angle + 0.78539816f), period);
    const float g = stroke ? 0.1f : 1.0f;
    return cik::vec4(g, g, g, 1.0f);
})
CIK_GENERAL_KERNEL(comic_contourStrokes, (cik::Sampler s, float count), {
    const cik::vec2 d = p.destCoord();
    const int x = int(std::floor(d.x)), y = int(std::floor(d.y));
    const float k = std::floor(p.sampler(0).pixel(x, y).x * count);
    const bool edge = std::floor(p.sampler(0).pixel(x - 1, y).x * count) != k ||
                      std::floor(p.sampler(0).pixel(x + 1, y).x * count) != k ||
                      std::floor(p.sampler(0).pixel(x, y - 1).x * count) != k ||
                      std::floor(p.sampler(0).pixel(x, y + 1).x * count) != k;
    const float g = edge ? 0.1f : 1.0f;
    return cik::vec4(g, g, g, 1.0f);
})

}  // namespace

CIImageRef hatch(const CIImageRef& tone, const CIImageRef& slopes, double period) {
    if (!tone) return nullptr;
    // Without slopes the tone fills the second sampler, and withSlopes = 0 keeps the kernel from
    // reading it.
    return imageops::applyGeneralKernel(comic_hatch, tone->extent(), imageops::reachROI({0, 0}),
                                        {CIValue(tone), CIValue(slopes ? slopes : tone), period, slopes ? 1.0 : 0.0});
}
CIImageRef contourStrokes(const CIImageRef& image, double count) {
    if (!image) return nullptr;
    // One pixel of reach covers the four neighbours the kernel compares.
    return imageops::applyGeneralKernel(comic_contourStrokes, image->extent(), imageops::reachROI({1}),
                                        {CIValue(image), count});
}

}  // namespace comic
