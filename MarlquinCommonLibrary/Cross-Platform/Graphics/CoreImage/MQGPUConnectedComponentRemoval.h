#pragma once
// Removal of small connected regions from a two-tone image without leaving
// Core Image: every pixel starts with an identifier of its own, identifiers
// flood across equal cross neighbours for a bounded number of passes, spread
// back, and the pixels of regions the floods covered take the other tone.
// MQGPUConnectedComponentRemoval builds its kernels from kernel texts (the
// scrambled store and two kernel files); MQConnectedComponents runs the same
// procedure on functions of the kernel library.

#include <CoreImage/CIImage.h>

#include <memory>

class CIImageAccumulator;

class MQGPUConnectedComponentRemoval {
public:
    /// Flood (and spread-back) passes for two limits: the larger one, 0 when both are <= 0.
    static long floodPassCount(long darkThreshold, long lightThreshold);

    static CIImageRef removeDetailBinary(const CIImageRef& image, long darkThreshold, long lightThreshold);
    /// The identifier map after the spread-back passes (not a cleaned image).
    static CIImageRef removeDetail(const CIImageRef& image, long darkThreshold, long lightThreshold,
                                   double valueThreshold);
    /// 10 plain flood passes, 10 spread-back passes, removal.
    static CIImageRef testRemoveDetail(const CIImageRef& image);

    static CIImageRef encodePixelID(const CIImageRef& image);
    static CIImageRef encode_neighbor_equality_redChannel_cross(const CIImageRef& image);
    static CIImageRef encode_neighbor_equality_redChannel_cross(const CIImageRef& image, double valueThreshold);
    static CIImageRef floodFill_id_cross_01(const CIImageRef& neighbours, const CIImageRef& fillMap);
    static CIImageRef floodFill_id_cross_01(const CIImageRef& neighbours, const CIImageRef& fillMap, long darkThreshold,
                                            long lightThreshold);
    static CIImageRef floodFill_id_cross_02(const CIImageRef& neighbours, const CIImageRef& fillMap,
                                            const CIImageRef& originalMap, long darkThreshold, long lightThreshold,
                                            long iterationCount);
    static CIImageRef unfloodFill_id_cross_01(const CIImageRef& neighbours, const CIImageRef& fillMap);
    static CIImageRef remove_id_values(const CIImageRef& identifiers, const CIImageRef& fromImage);
};

class MQConnectedComponents {
public:
    /// The cleaned source (removed pixels take the replacement colour), sampled nearest.
    static CIImageRef removeDetailBinary(const CIImageRef& image, long darkThreshold, long lightThreshold,
                                         const CIColor& replacementColor);
    static CIImageRef remove_id_values(const CIImageRef& identifiers, const CIImageRef& fromImage);
    /// How many identifier maps have been built into the cached accumulator.
    static size_t identifierMapBuildCount();
};
