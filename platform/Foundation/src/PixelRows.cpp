#include <Foundation/MachineClones.h>
#include <Foundation/PixelRows.h>

namespace wemble {

WEMBLE_CLONES("avx512f", "avx2", "default")
void blendBGRARows(const uint32_t* __restrict first, const uint32_t* __restrict second, uint32_t weight,
                   uint32_t* __restrict out, int count) {
    for (int i = 0; i < count; ++i) out[i] = lerpBGRA(first[i], second[i], weight);
}

WEMBLE_CLONES("avx512f", "avx2", "default")
void sampleBGRAAlong(const uint32_t* __restrict line, const int* __restrict left, const int* __restrict right,
                     const uint32_t* __restrict weight, uint32_t* __restrict out, int count) {
    for (int i = 0; i < count; ++i) out[i] = lerpBGRA(line[left[i]], line[right[i]], weight[i]);
}

}  // namespace wemble
