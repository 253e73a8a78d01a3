#pragma once
// Rows of 8-bit BGRA pixels (one uint32_t each) blended linearly with 8-bit weights: the
// inner loops of the camera's and the session's bilinear resampling.
#include <cstddef>
#include <cstdint>

namespace wemble {

/// Two BGRA pixels blended, `w` / 256 of the way from `a` to `b`, two channels at a time in
/// 16-bit lanes (255 × 256 + 128 still fits a lane).
inline uint32_t lerpBGRA(uint32_t a, uint32_t b, uint32_t w) {
    const uint32_t v = 256 - w;
    const uint32_t rb = (((a & 0x00FF00FFu) * v + (b & 0x00FF00FFu) * w + 0x00800080u) >> 8) & 0x00FF00FFu;
    const uint32_t ag = (((a >> 8) & 0x00FF00FFu) * v + ((b >> 8) & 0x00FF00FFu) * w + 0x00800080u) & 0xFF00FF00u;
    return rb | ag;
}

/// out[i] = first[i] blended `weight` / 256 towards second[i], for i < count.
void blendBGRARows(const uint32_t* first, const uint32_t* second, uint32_t weight, uint32_t* out, int count);

/// out[i] = line[left[i]] blended weight[i] / 256 towards line[right[i]], for i < count. Where
/// sixteen samples in a row read within 32 pixels of the line (scaling up, or down by less than
/// two), the machine's wide registers pick the pixels out of one read of the line.
void sampleBGRAAlong(const uint32_t* line, const int* left, const int* right, const uint32_t* weight, uint32_t* out,
                     int count);
/// The same, a sample at a time: what sampleBGRAAlong's faster ways are held to.
void sampleBGRAAlongGeneral(const uint32_t* line, const int* left, const int* right, const uint32_t* weight,
                            uint32_t* out, int count);

/// dst[c × ch + r] = src[r × stride + c] for the cw × ch region of pixels at `src`: its columns
/// made rows (ch pixels each). In blocks, so that reads and writes stay within a few cache lines;
/// on machines with wide registers a block is turned in them.
void transposeBGRA(const uint32_t* src, size_t stride, int cw, int ch, uint32_t* dst);
/// The same in 4 × 4 blocks of 128-bit registers where a block is whole, else by copies: what
/// transposeBGRA is held to.
void transposeBGRAGeneral(const uint32_t* src, size_t stride, int cw, int ch, uint32_t* dst);

}  // namespace wemble
