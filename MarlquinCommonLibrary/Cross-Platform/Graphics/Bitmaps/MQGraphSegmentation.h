#pragma once
// Graph-based image segmentation (Felzenszwalb and Huttenlocher) on raw interleaved
// 8-bit pixels: a grid graph of 4-neighbours weighted by the colour distance of a lightly
// smoothed image, regions grown by a disjoint-set forest in order of increasing edge
// weight with the threshold weight + k / size, small regions merged afterwards.
//
// Output: every pixel holds the index of its region's root vertex (y * width + x of the
// root) as three bytes: the low byte at the first colour offset, the next at the second,
// the third at the third colour offset, and 255 at the alpha offset. All 24 bits of the
// index are kept, so different regions never share an identifier.

#include <cstdint>

#define INDEX_BIT_WIDTH 24

extern "C" {

typedef void (*MQSegmentationProgressCallback)(void* context, float progress);

/// One element of the disjoint-set forest: parent index, region size, rank and the
/// region's merge threshold. The size field holds up to 2^25 - 1, so a region of all
/// 2^24 pixels fits.
struct MQDisjointSetElement {
    uint64_t parent : INDEX_BIT_WIDTH;
    uint64_t size : INDEX_BIT_WIDTH + 1;
    uint64_t rank : 64 - 2 * INDEX_BIT_WIDTH - 1;
    float threshold;
};

struct MQDisjointSetForest {
    int elementCount;
    int setCount;
    MQDisjointSetElement* elements;
};

/// An edge: bits 0-23 the first vertex, bit 24 set for a right edge (second vertex
/// index + 1), clear for a down edge (index + width); then the weight.
struct MQGraphEdge {
    uint32_t word;
    float weight;
};

/// Four floats per pixel: R, G, B and one unused.
struct MQSmoothedPixel {
    float r, g, b, unused;
};

/// A new forest (every element its own root, size 1, rank 0, the threshold given);
/// nullptr for a count below 1 or above 2^24.
MQDisjointSetForest* dsf_create(int elementCount, float threshold);
void dsf_destroy(MQDisjointSetForest* forest);
/// Root of the element, compressing the path.
int dsf_find(MQDisjointSetForest* forest, int index);
/// Root of the element, leaving the forest unchanged.
int dsf_find_read_only(const MQDisjointSetForest* forest, int index);
/// Unites the sets of a and b (union by rank); the new root's threshold becomes
/// weight + k / new size.
void dsf_union(MQDisjointSetForest* forest, int a, int b, float weight, float k);

/// -1, 0 or 1 by ascending weight (for qsort).
int edge_comparator(const void* a, const void* b);
/// Euclidean distance of the two pixels' R, G, B.
float calc_edge_weight(int a, int b, const MQSmoothedPixel* pixels);
/// 5 x 5 separable Gaussian (rows and columns clamped); sigma 0 copies the bytes.
void smooth_image(const uint8_t* input, int width, int height, int bytesPerPixel, int offsetR, int offsetG, int offsetB,
                  MQSmoothedPixel* output, float sigma);
/// Builds and sorts the edges; returns their count and the array in *edges (the caller
/// frees it with free()); 0 and nullptr on failure.
int create_pixel_graph(MQGraphEdge** edges, const MQSmoothedPixel* pixels, int width, int height,
                       MQSegmentationProgressCallback progress, void* context, float progressStart, float progressSpan);
/// Grows the regions over sorted edges; the caller destroys the forest.
MQDisjointSetForest* segment_graph(const MQGraphEdge* edges, int edgeCount, int width, int vertexCount, int minSize,
                                   MQSegmentationProgressCallback progress, void* context, float k, float progressStart,
                                   float progressSpan);
/// Segments packed rows (width * bytesPerPixel bytes each) of input into output. Returns
/// 0 without touching output for bad arguments or an image over 2^24 pixels (logging
/// "Image too large for segmentation; increase INDEX_BIT_WIDTH."), else 1.
int ad_segment_image(const uint8_t* input, uint8_t* output, int width, int height, int bytesPerPixel, int offsetR,
                     int offsetG, int offsetB, float sigma, float k, int offsetAlpha, int minSize,
                     MQSegmentationProgressCallback progress, void* context);

}  // extern "C"
