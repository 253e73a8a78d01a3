#pragma once
// Surface blur: each channel becomes the mean over a (2r+1)² window weighted
// by max(0, 1 − |v − c| / (2.5 t)), c the centre pixel's value and t the
// threshold on the 0…1 scale. Windows are clipped to `valid`.
#include "Engine.h"

namespace ci {

/// Float version, every weight computed as written. Fills `r` into `dst`
/// (rows of `stride` floats).
void surfaceBlurExact(const Buffer& in, const IRect& valid, const IRect& r, int radius, double threshold, float* dst,
                      size_t stride);

/// Fixed-point version (16-bit values rescaled per channel to the tile's
/// range, weights to 11 bits): within about 1e-4 of the exact one on 0…1
/// values, a few times that on wider ranges. A channel whose values lie on
/// the 8-bit grid (k/255), where 2.5 t is a whole number of levels (at most
/// 127), is blurred in byte levels instead, with exact weights: as the exact
/// version to float rounding; where no window of `r` reaches past `valid`, also
/// a channel spanning all 256 levels. Uses
/// AVX-512 where the machine has it (and `wide`), else AVX2. Answers false,
/// leaving dst untouched, where it does not apply: no AVX2, values that are
/// not finite, a threshold too small for its resolution, an output rect not
/// inside `valid`, or a window too large for its scratch.
bool surfaceBlurFast(const Buffer& in, const IRect& valid, const IRect& r, int radius, double threshold, float* dst,
                     size_t stride, bool wide = true);

/// The surface blur on a grid of half the resolution, for wide windows: the
/// input is averaged over 2 × 2 blocks (blocks aligned to even coordinates, so
/// that tiles agree), the blocks are blurred with `lowRadius` (the same
/// footprint as 2 × lowRadius at full resolution, and every input pixel still
/// counts towards the mean), and each output pixel takes the blurred values of
/// the four blocks around it, weighted by distance and by how near the block's
/// own mean lies to the pixel, as the blur weighs values: an edge keeps its
/// place. The pixel itself counts as the centre of a full window of that
/// footprint would (1 / (4 lowRadius + 1)²), so a pixel unlike all four blocks
/// keeps its value, as the blur keeps a pixel unlike its window, and nothing
/// jumps where the blocks' weights reach zero. `in` must cover `reducedSurfaceInputRect(r,
/// lowRadius)` inside `valid`; fills `r` into `dst`.
IRect reducedSurfaceInputRect(const IRect& r, int lowRadius);
/// The means of the 2 × 2 blocks of `low.rect` (blocks aligned to even coordinates) over
/// their pixels in `inValid`, into `low`.
void surfaceBlockMeans(const Buffer& in, const IRect& inValid, Buffer& low);
void surfaceBlurReduced(const Buffer& in, const IRect& valid, const IRect& r, int lowRadius, double threshold,
                        float* dst, size_t stride);
/// surfaceBlurReduced of each partW × partH rect of `r` (laid out from its origin; the last
/// ones cut to r) as if blurred on its own, into the matching place of dst: the blocks' means
/// are taken once for all the parts.
/// The reduced grid's upsampling, sixteen floats (four pixels) a step over `quads` steps:
/// `src` the pixels, mean0/mean1 and blur0/blur1 the block rows above and below from the
/// block left of the first pixel, wy0/wy1 their weights, `k` the weight's slope, `self` the
/// pixel's own weight. upsampleQuadPairs makes two rows that read the same block rows, each
/// bit for bit as upsampleQuads makes it; the Rounded ones round every product before it is
/// added.
void upsampleQuads(const float* src, const float* mean0, const float* mean1, const float* blur0, const float* blur1,
                   float wy0, float wy1, float k, float self, float* out, int quads);
void upsampleQuadsRounded(const float* src, const float* mean0, const float* mean1, const float* blur0,
                          const float* blur1, float wy0, float wy1, float k, float self, float* out, int quads);
void upsampleQuadPairs(const float* src0, const float* src1, const float* mean0, const float* mean1, const float* blur0,
                       const float* blur1, const float wy0[2], const float wy1[2], float k, float self, float* out0,
                       float* out1, int quads);
void upsampleQuadPairsRounded(const float* src0, const float* src1, const float* mean0, const float* mean1,
                              const float* blur0, const float* blur1, const float wy0[2], const float wy1[2], float k,
                              float self, float* out0, float* out1, int quads);
void surfaceBlurReducedParts(const Buffer& in, const IRect& valid, const IRect& r, int partW, int partH, int lowRadius,
                             double threshold, float* dst, size_t stride);

}  // namespace ci
