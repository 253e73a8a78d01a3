/*
 * Splits an image into regions of similar colour by merging pixels in a disjoint-set forest. The
 * pixels are smoothed, neighbours are joined by edges weighted with their colour difference, and
 * the edges are sorted so that the most similar pairs are considered first. One pass over the
 * edges merges regions under an adaptive threshold, and a second absorbs regions that are too
 * small. Each pixel of the output then receives the index of its region's root as its colour. The
 * sort has to come before the merging, because the thresholds assume rising weights.
 */
#include "MQGraphSegmentation.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int64_t kMaxVertices = int64_t(1) << INDEX_BIT_WIDTH;
constexpr uint32_t kIndexMask = (1u << INDEX_BIT_WIDTH) - 1;
// Edge words pack a vertex index into the low bits, and this bit just above them gives the
// direction: set for the right neighbour, clear for the one below. In an image 4 wide, index 5
// leads to 6 with the bit and to 9 without it.
constexpr uint32_t kRightBit = 1u << INDEX_BIT_WIDTH;

void report(MQSegmentationProgressCallback progress, void* context, float value) {
    if (progress) progress(context, value);
}

/// Reporting interval: `count` split into `parts` pieces; 0 reports only the first item.
int64_t progressStep(int64_t count, float parts) {
    const float p = std::trunc(parts);
    if (!(p >= 1.0f)) return 0;
    return count / static_cast<int64_t>(p);
}

// Step 0 is handled apart because the remainder would divide by zero.
bool dueForReport(int64_t i, int64_t step) { return step == 0 ? i == 0 : i % step == 0; }

}  // namespace

extern "C" {

// Starts with every element as its own root, of size 1 and with the given threshold. The caller
// releases the forest with dsf_destroy.
MQDisjointSetForest* dsf_create(int elementCount, float threshold) {
    if (elementCount < 1 || elementCount > kMaxVertices) return nullptr;
    auto* forest = static_cast<MQDisjointSetForest*>(std::malloc(sizeof(MQDisjointSetForest)));
    if (!forest) return nullptr;
    forest->elements =
        static_cast<MQDisjointSetElement*>(std::malloc(sizeof(MQDisjointSetElement) * size_t(elementCount)));
    if (!forest->elements) {
        std::free(forest);
        return nullptr;
    }
    forest->elementCount = elementCount;
    forest->setCount = elementCount;
    for (int i = 0; i < elementCount; ++i) {
        forest->elements[i].parent = uint64_t(i);
        forest->elements[i].size = 1;
        forest->elements[i].rank = 0;
        forest->elements[i].threshold = threshold;
    }
    return forest;
}

void dsf_destroy(MQDisjointSetForest* forest) {
    if (!forest) return;
    std::free(forest->elements);
    std::free(forest);
}

// Finds the root in a first walk, then points every element on the path straight at it, which
// keeps later searches short. With the chain 3, 2, 1, 0, a search for 3 leaves 3, 2 and 1 all
// pointing to 0. The index must lie within the forest.
int dsf_find(MQDisjointSetForest* forest, int index) {
    int root = index;
    while (int(forest->elements[root].parent) != root) root = int(forest->elements[root].parent);
    while (index != root) {
        const int next = int(forest->elements[index].parent);
        forest->elements[index].parent = uint64_t(root);
        index = next;
    }
    return root;
}

// Walks to the same root without compressing the path, so it can work on a const forest.
int dsf_find_read_only(const MQDisjointSetForest* forest, int index) {
    while (int(forest->elements[index].parent) != index) index = int(forest->elements[index].parent);
    return index;
}

// Hangs the root of lower rank under the other, which keeps the trees shallow; only a tie raises
// the rank. The surviving root carries the region's size and threshold, so those values are
// meaningful on roots alone.
void dsf_union(MQDisjointSetForest* forest, int a, int b, float weight, float k) {
    a = dsf_find(forest, a);
    b = dsf_find(forest, b);
    if (a == b) return;
    MQDisjointSetElement& ea = forest->elements[a];
    MQDisjointSetElement& eb = forest->elements[b];
    if (ea.rank < eb.rank) {
        ea.parent = uint64_t(b);
        eb.size = eb.size + ea.size;
        // Uses the size just updated: weight 10, k 300 and a merged size of 6 give 10 + 50 = 60.
        // The allowance shrinks as a region grows, so large regions need closer matches to merge.
        eb.threshold = weight + k / float(eb.size);
    } else {
        eb.parent = uint64_t(a);
        ea.size = ea.size + eb.size;
        ea.threshold = weight + k / float(ea.size);
        if (ea.rank == eb.rank) ea.rank = ea.rank + 1;
    }
    --forest->setCount;
}

int edge_comparator(const void* a, const void* b) {
    const float wa = static_cast<const MQGraphEdge*>(a)->weight;
    const float wb = static_cast<const MQGraphEdge*>(b)->weight;
    // Compares rather than subtracts, because a difference such as 0.3 would become 0 when
    // converted to int.
    return wa < wb ? -1 : (wa > wb ? 1 : 0);
}

// Euclidean distance between two colours: differences of 3, 4 and 0 give 5. With channels from 0
// to 255 it reaches at most about 441.7, which is the scale k is measured against.
float calc_edge_weight(int a, int b, const MQSmoothedPixel* pixels) {
    const MQSmoothedPixel& p = pixels[a];
    const MQSmoothedPixel& q = pixels[b];
    const float dr = p.r - q.r, dg = p.g - q.g, db = p.b - q.b;
    return std::sqrt(dr * dr + dg * dg + db * db);
}

// Extracts three channels as floats, blurred with a 5 x 5 kernel, and keeps the fractions so that
// edge weights are not rounded. Input rows must be packed, with no padding after width * bpp
// bytes.
void smooth_image(const uint8_t* input, int width, int height, int bpp, int offR, int offG, int offB,
                  MQSmoothedPixel* output, float sigma) {
    const size_t rowBytes = size_t(width) * size_t(bpp);
    // Sigma 0 means no blur and needs its own path, since the weight formula divides by sigma
    // squared.
    if (sigma == 0.0f) {
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const uint8_t* p = input + y * rowBytes + size_t(x) * bpp;
                output[size_t(y) * width + x] = {float(p[offR]), float(p[offG]), float(p[offB]), 0.0f};
            }
        }
        return;
    }
    float w[5];
    float sum = 0.0f;
    for (int i = 0; i < 5; ++i) {
        w[i] = static_cast<float>(std::exp(-0.5 * double(i - 2) * double(i - 2) / (double(sigma) * double(sigma))));
        sum += w[i];
    }
    // Normalising keeps flat areas at their own brightness: for sigma 1 the weights become about
    // 0.054, 0.244, 0.403, 0.244, 0.054.
    for (float& v : w) v /= sum;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            float r = 0, g = 0, b = 0;
            for (int i = 0; i < 5; ++i) {
                // Coordinates past the border reuse the nearest edge pixel, so the full weight of
                // 1 applies there too.
                const int sy = std::clamp(y + i - 2, 0, height - 1);
                for (int j = 0; j < 5; ++j) {
                    const int sx = std::clamp(x + j - 2, 0, width - 1);
                    const uint8_t* p = input + sy * rowBytes + size_t(sx) * bpp;
                    const float k = w[i] * w[j];
                    r += k * p[offR];
                    g += k * p[offG];
                    b += k * p[offB];
                }
            }
            output[size_t(y) * width + x] = {r, g, b, 0.0f};
        }
    }
}

int create_pixel_graph(MQGraphEdge** edges, const MQSmoothedPixel* pixels, int width, int height,
                       MQSegmentationProgressCallback progress, void* context, float start, float span) {
    *edges = nullptr;
    const int64_t n = int64_t(width) * int64_t(height);
    // Too many pixels would let an index run into the direction bit of the edge word.
    if (width < 1 || height < 1 || n > kMaxVertices) return 0;
    // Two edges per pixel is an upper bound, as the last column has no right neighbour and the
    // last row none below: 3 x 2 pixels yield 7 edges in room for 12. The caller frees the array.
    auto* out = static_cast<MQGraphEdge*>(std::malloc(sizeof(MQGraphEdge) * size_t(n) * 2));
    if (!out) return 0;
    const int64_t step = progressStep(n, 100.0f / (span * 0.5f));
    int count = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int idx = y * width + x;
            if (dueForReport(idx, step)) report(progress, context, start + span * 0.5f * float(idx) / float(n));
            if (x < width - 1) out[count++] = {uint32_t(idx) | kRightBit, calc_edge_weight(idx, idx + 1, pixels)};
            if (y < height - 1) out[count++] = {uint32_t(idx), calc_edge_weight(idx, idx + width, pixels)};
        }
    }
    // Building the edges takes the first half of the progress span and sorting the second.
    report(progress, context, start + span * 0.5f);
    std::sort(out, out + count, [](const MQGraphEdge& a, const MQGraphEdge& b) { return a.weight < b.weight; });
    report(progress, context, start + span);
    *edges = out;
    return count;
}

MQDisjointSetForest* segment_graph(const MQGraphEdge* edges, int edgeCount, int width, int vertexCount, int minSize,
                                   MQSegmentationProgressCallback progress, void* context, float k, float start,
                                   float span) {
    // Starting every threshold at k matches the merge formula, weight + k / size, for a single
    // pixel with weight 0.
    MQDisjointSetForest* forest = dsf_create(vertexCount, k);
    if (!forest || edgeCount <= 0) return forest;
    const int64_t total = int64_t(edgeCount) * 2;
    const int64_t step = progressStep(total, 100.0f / span);
    const auto second = [&](const MQGraphEdge& e) {
        const uint32_t a = e.word & kIndexMask;
        return int(e.word & kRightBit ? a + 1 : a + uint32_t(width));
    };
    for (int i = 0; i < edgeCount; ++i) {
        if (dueForReport(i, step)) report(progress, context, start + span * float(i) / float(total));
        const MQGraphEdge& e = edges[i];
        const int a = dsf_find(forest, int(e.word & kIndexMask));
        const int b = dsf_find(forest, second(e));
        // The edge must satisfy both regions. With k = 300, two single pixels join over a weight
        // of 10 and get the threshold 10 + 150 = 160, so a later edge of 170 is refused. As
        // weights rise, the merging edge is also the heaviest used inside the region so far.
        if (a != b && e.weight <= forest->elements[a].threshold && e.weight <= forest->elements[b].threshold)
            dsf_union(forest, a, b, e.weight, k);
    }
    // Walks the edges again in the same order, so a region below minSize joins a neighbour over
    // its weakest remaining border first. The thresholds are no longer consulted, which is why the
    // unions pass zeros for weight and k.
    for (int i = 0; i < edgeCount; ++i) {
        if (dueForReport(i, step)) report(progress, context, start + span * float(edgeCount + i) / float(total));
        const MQGraphEdge& e = edges[i];
        const int a = dsf_find(forest, int(e.word & kIndexMask));
        const int b = dsf_find(forest, second(e));
        if (a != b && (int64_t(forest->elements[a].size) < minSize || int64_t(forest->elements[b].size) < minSize))
            dsf_union(forest, a, b, 0.0f, 0.0f);
    }
    return forest;
}

// Returns 1 on success and 0 for bad arguments or failed allocations. The input is read completely
// before any output is written, so both may be the same buffer.
int ad_segment_image(const uint8_t* input, uint8_t* output, int width, int height, int bpp, int offR, int offG,
                     int offB, float sigma, float k, int offA, int minSize, MQSegmentationProgressCallback progress,
                     void* context) {
    if (!input || !output || width < 1 || height < 1 || bpp < 1) return 0;
    for (int off : {offR, offG, offB, offA})
        if (off < 0 || off >= bpp) return 0;
    const int64_t n = int64_t(width) * int64_t(height);
    if (n > kMaxVertices) {
        std::fprintf(stderr, "Image too large for segmentation; increase INDEX_BIT_WIDTH.\n");
        return 0;
    }
    report(progress, context, 0.0f);
    auto* smoothed = static_cast<MQSmoothedPixel*>(std::malloc(sizeof(MQSmoothedPixel) * size_t(n)));
    if (!smoothed) return 0;
    smooth_image(input, width, height, bpp, offR, offG, offB, smoothed, sigma);
    MQGraphEdge* edges = nullptr;
    const int edgeCount = create_pixel_graph(&edges, smoothed, width, height, progress, context, 0.0f, 0.49f);
    // The edges already hold the colour differences, so the smoothed pixels can go before the
    // forest is allocated.
    std::free(smoothed);
    // Tests the pointer and not the count: a 1 x 1 image has no edges but is still a valid result
    // with one region.
    if (!edges) return 0;
    MQDisjointSetForest* forest =
        segment_graph(edges, edgeCount, width, int(n), minSize, progress, context, k, 0.5f, 0.49f);
    if (!forest) {
        std::free(edges);
        return 0;
    }
    for (int64_t i = 0; i < n; ++i) {
        // Labels are root indices, so they are distinct per region but not consecutive. Root 70000
        // (0x11170) is stored as R 112, G 17, B 1.
        const auto root = uint32_t(dsf_find_read_only(forest, int(i)));
        uint8_t* p = output + i * bpp;
        p[offR] = uint8_t(root & 0xFF);
        p[offG] = uint8_t((root >> 8) & 0xFF);
        p[offB] = uint8_t((root >> 16) & 0xFF);
        p[offA] = 255;
    }
    dsf_destroy(forest);
    std::free(edges);
    report(progress, context, 1.0f);
    return 1;
}

}  // extern "C"
