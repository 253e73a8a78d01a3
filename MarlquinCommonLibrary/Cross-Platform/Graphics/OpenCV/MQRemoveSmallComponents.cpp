/*
 * Labels the connected regions of equal bytes in an image and rewrites their pixels according to
 * region size. The exported functions only fill in a Job, through invertJob or lightDarkJob, and
 * hand it to run, which scans the source once to build labels and region records and then writes
 * the destination from them. Because the first scan ends before the second begins, one buffer can
 * serve as both source and destination. The work arrays belong to the calling thread, except in
 * Fast3, which shares one set among its callers behind a lock.
 */
#include "MQRemoveSmallComponents.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <mutex>
#include <vector>

namespace {

enum class Rule { InvertSmall, LightDark };

// The parameters of one call. The gray, RGBA, packed and in-place forms differ only in these
// values, so a change in run reaches them all.
struct Job {
    const uint8_t* source = nullptr;
    uint8_t* destination = nullptr;
    int width = 0;
    int height = 0;
    size_t rowStride = 0;  // bytes
    int pixelBytes = 1;    // 1 gray, 4 RGBA (value in byte 0)
    bool alwaysUnite = false;
    // Two touching parts stay unjoined once both hold at least this many pixels. It must not be
    // lower than a limit in use: with threshold 5 and limit 10, parts of 5 and 6 pixels would stay
    // apart and both be inverted, although together they have 11.
    uint64_t unionThreshold = 0;
    Rule rule = Rule::InvertSmall;
    uint64_t limit = 0;
    uint64_t lightLimit = 0;
    uint64_t darkLimit = 0;
    bool writeOpaqueAlpha = false;  // RGBA invert forms set byte 3 to 255
};

/// Per-call work arrays: the label of every pixel, and for every region record its
/// parent record (union-find), pixel count and value.
struct Workspace {
    std::vector<uint32_t> label;
    std::vector<uint32_t> parent;
    // Exact only at a root: once a region is absorbed, its own entry stays at the old number.
    std::vector<uint64_t> count;
    std::vector<uint8_t> value;

    void clear() {
        label = {};
        parent = {};
        count = {};
        value = {};
    }
};

// Follows parent links up to the record that is its own parent, shortening the path on the way.
// For the chain 3 to 2 to 1 to 0, a search from 3 links 3 to 1, steps to 1 and ends at 0. Roots
// themselves are not altered.
uint32_t findRoot(std::vector<uint32_t>& parent, uint32_t r) {
    while (parent[r] != r) {
        parent[r] = parent[parent[r]];  // path halving
        r = parent[r];
    }
    return r;
}

// Without the clamp, -1 would become the largest 64-bit number and make every region count as
// small.
uint64_t nonNegative(int v) { return v < 0 ? 0 : static_cast<uint64_t>(v); }

bool validJob(const Job& job) {
    if (!job.source || !job.destination || job.width <= 0 || job.height <= 0) return false;
    if (job.rowStride < static_cast<size_t>(job.width) * static_cast<size_t>(job.pixelBytes)) return false;
    const uint64_t pixels = static_cast<uint64_t>(job.width) * static_cast<uint64_t>(job.height);
    // Region indices are 32-bit and a pixel opens at most one region, so this bound keeps the
    // indices from wrapping.
    return pixels < std::numeric_limits<uint32_t>::max();
}

uint8_t outputByte(const Job& job, uint8_t value, uint64_t count) {
    // The complement swaps 0 and 255. With limit 10, a region of 9 pixels flips and one of 10
    // stays.
    if (job.rule == Rule::InvertSmall) return count < job.limit ? static_cast<uint8_t>(~value) : value;
    // Under this rule the result is 0 or 255 whatever the input byte, so a light value such as 200
    // does not survive as itself.
    if (value != 0) return count < job.lightLimit ? 0 : 255;
    return count >= job.darkLimit ? 0 : 255;
}

void run(const Job& job, Workspace& ws) {
    if (!validJob(job)) return;
    const int w = job.width;
    const int h = job.height;
    const size_t pixels = static_cast<size_t>(w) * static_cast<size_t>(h);
    const size_t pb = static_cast<size_t>(job.pixelBytes);
    // Labels left from an earlier call do no harm, because the scan writes each pixel's label
    // before anything reads it.
    ws.label.resize(pixels);
    // The three record arrays must start empty and grow together, since a region's index is the
    // size of parent at the moment it is opened.
    ws.parent.clear();
    ws.count.clear();
    ws.value.clear();
    // Only a starting capacity. A checkerboard opens one region per pixel, and the arrays then
    // grow past it.
    ws.parent.reserve(pixels / 8 + 16);
    ws.count.reserve(pixels / 8 + 16);
    ws.value.reserve(pixels / 8 + 16);

    auto& parent = ws.parent;
    auto& count = ws.count;
    uint32_t* label = ws.label.data();
    const uint64_t threshold = job.unionThreshold;

    for (int y = 0; y < h; ++y) {
        const uint8_t* row = job.source + static_cast<size_t>(y) * job.rowStride;
        const uint8_t* above = y > 0 ? row - job.rowStride : nullptr;
        // Labels are packed at the image width, without row padding, so labels[x - w] is the pixel
        // above whatever the row stride is.
        uint32_t* labels = label + static_cast<size_t>(y) * w;
        for (int x = 0; x < w; ++x) {
            const uint8_t v = row[x * pb];
            const bool up = above && above[x * pb] == v;
            const bool left = x > 0 && row[(x - 1) * pb] == v;
            if (!up && !left) {
                const auto r = static_cast<uint32_t>(parent.size());
                parent.push_back(r);
                count.push_back(1);
                ws.value.push_back(v);
                labels[x] = r;
                continue;
            }
            uint32_t root;
            // Both neighbours match, so two regions opened separately may meet here. With rows 255
            // 0 255 and 255 255 255, the top corners open regions 0 and 2; at the last pixel
            // region 0 holds 3 pixels and region 2 holds 1, so joining them and adding this pixel
            // gives 5.
            if (up && left) {
                const uint32_t p = findRoot(parent, labels[x - 1]);
                const uint32_t q = findRoot(parent, labels[x - w]);
                root = p;
                if (p != q && (job.alwaysUnite || count[p] < threshold || count[q] < threshold)) {
                    // The larger side keeps its root, so trees stay shallow.
                    const uint32_t keep = count[p] >= count[q] ? p : q;
                    const uint32_t absorbed = keep == p ? q : p;
                    parent[absorbed] = keep;
                    count[keep] += count[absorbed];
                    root = keep;
                }
                // The left label leads to the root counted below in each case: after a union
                // through the new parent link, and after a skipped union because root is still p.
                labels[x] = labels[x - 1];
            } else {
                labels[x] = up ? labels[x - w] : labels[x - 1];
                // The neighbour's label may name a region absorbed since, so the count has to go
                // to its present root.
                root = findRoot(parent, labels[x]);
            }
            ++count[root];
        }
    }

    // Every label's final root, once per region rather than once per pixel.
    for (uint32_t r = 0; r < parent.size(); ++r) parent[r] = findRoot(parent, r);
    // The parent table is flat by now, so one lookup gives the root. The value comes from the
    // region record and not from the source, which may already be overwritten when both are one
    // buffer.
    for (int y = 0; y < h; ++y) {
        uint8_t* row = job.destination + static_cast<size_t>(y) * job.rowStride;
        const uint32_t* labels = label + static_cast<size_t>(y) * w;
        for (int x = 0; x < w; ++x) {
            const uint32_t root = parent[labels[x]];
            const uint8_t out = outputByte(job, ws.value[root], count[root]);
            uint8_t* px = row + x * pb;
            if (pb == 1) {
                px[0] = out;
            } else {
                px[0] = px[1] = px[2] = out;
                // The light/dark forms leave byte 3 of the destination as it was.
                if (job.writeOpaqueAlpha) px[3] = 255;
            }
        }
    }
}

void run(const Job& job) {
    // Work arrays are kept per thread between calls, so frames of one size reuse their
    // memory; images over 4 Mpx give it back at once.
    thread_local Workspace ws;
    run(job, ws);
    if (ws.label.size() > (size_t(1) << 22)) ws.clear();
}

Job invertJob(const uint8_t* source, uint8_t* destination, int width, int height, size_t rowStride, int pixelBytes,
              int limit) {
    Job job;
    job.source = source;
    job.destination = destination;
    job.width = width;
    job.height = height;
    job.rowStride = rowStride;
    job.pixelBytes = pixelBytes;
    // A part that reaches the limit is kept on its own count, so the limit itself serves as the
    // threshold.
    job.limit = job.unionThreshold = nonNegative(limit);
    job.rule = Rule::InvertSmall;
    job.writeOpaqueAlpha = pixelBytes == 4;
    return job;
}

Job lightDarkJob(const uint8_t* source, uint8_t* destination, int width, int height, int rowStride, int pixelBytes,
                 int lightLimit, int darkLimit) {
    Job job;
    job.source = source;
    job.destination = destination;
    job.width = width;
    job.height = height;
    job.rowStride = static_cast<size_t>(std::max(rowStride, 0));
    job.pixelBytes = pixelBytes;
    job.rule = Rule::LightDark;
    job.lightLimit = nonNegative(lightLimit);
    job.darkLimit = nonNegative(darkLimit);
    // The larger limit has to decide for both colours. With light limit 10 and dark limit 30, a
    // threshold of 10 could leave two touching dark parts of 15 apart and turn both white,
    // although their 30 pixels together reach the dark limit.
    job.unionThreshold = std::max(job.lightLimit, job.darkLimit);
    return job;
}

// A negative row length becomes 0, which validJob rejects; cast directly, it would be a huge size
// that passes the row length check.
size_t stride(int rowStride) { return static_cast<size_t>(std::max(rowStride, 0)); }
size_t packed(int width) { return static_cast<size_t>(std::max(width, 0)); }

}  // namespace

extern "C" {

void removeSmallComponentsInBinaryImageInPlace(uint8_t* data, int width, int height, int rowStride, int limit) {
    run(invertJob(data, data, width, height, stride(rowStride), 1, limit));
}

void removeSmallComponentsInBinaryImageFast4(const uint8_t* source, uint8_t* destination, int width, int height,
                                             int rowStride, int limit) {
    run(invertJob(source, destination, width, height, stride(rowStride), 1, limit));
}

void removeSmallComponentsInBinaryImageInPlaceLtDk(uint8_t* data, int width, int height, int rowStride, int lightLimit,
                                                   int darkLimit) {
    run(lightDarkJob(data, data, width, height, rowStride, 1, lightLimit, darkLimit));
}

void removeSmallComponentsInBinaryImageFast4LtDk(const uint8_t* source, uint8_t* destination, int width, int height,
                                                 int rowStride, int lightLimit, int darkLimit) {
    run(lightDarkJob(source, destination, width, height, rowStride, 1, lightLimit, darkLimit));
}

// Builds the same job as the LtDk form without the 2, so the results agree.
void removeSmallComponentsInBinaryImageInPlaceLtDk2(uint8_t* data, int width, int height, int rowStride, int lightLimit,
                                                    int darkLimit) {
    run(lightDarkJob(data, data, width, height, rowStride, 1, lightLimit, darkLimit));
}

void removeSmallComponentsInBinaryImageFast4LtDk2NoStruct(const uint8_t* source, uint8_t* destination, int width,
                                                          int height, int rowStride, int lightLimit, int darkLimit) {
    run(lightDarkJob(source, destination, width, height, rowStride, 1, lightLimit, darkLimit));
}

void removeSmallComponentsInBinaryImageInPlaceRGBA(uint8_t* data, int width, int height, int rowStride, int limit) {
    run(invertJob(data, data, width, height, stride(rowStride), 4, limit));
}

void removeSmallComponentsInBinaryImageFast4RGBA(const uint8_t* source, uint8_t* destination, int width, int height,
                                                 int rowStride, int limit) {
    run(invertJob(source, destination, width, height, stride(rowStride), 4, limit));
}

void removeSmallComponentsInBinaryImageRGBA(const uint8_t* source, uint8_t* destination, int width, int height,
                                            int rowStride, int limit) {
    removeSmallComponentsInBinaryImageFast4RGBA(source, destination, width, height, rowStride, limit);
}

void removeSmallComponentsInBinaryImageInPlaceRGBALtDk(uint8_t* data, int width, int height, int rowStride,
                                                       int lightLimit, int darkLimit) {
    run(lightDarkJob(data, data, width, height, rowStride, 4, lightLimit, darkLimit));
}

void removeSmallComponentsInBinaryImageFast4RGBALtDk(const uint8_t* source, uint8_t* destination, int width, int height,
                                                     int rowStride, int lightLimit, int darkLimit) {
    run(lightDarkJob(source, destination, width, height, rowStride, 4, lightLimit, darkLimit));
}

void removeSmallComponentsInBinaryImageOriginal(const uint8_t* source, uint8_t* destination, int width, int height,
                                                int limit) {
    Job job = invertJob(source, destination, width, height, packed(width), 1, limit);
    job.alwaysUnite = true;
    run(job);
}

void removeSmallComponentsInBinaryImageFast1(const uint8_t* source, uint8_t* destination, int width, int height,
                                             int limit) {
    run(invertJob(source, destination, width, height, packed(width), 1, limit));
}

// Builds the same job as Fast1.
void removeSmallComponentsInBinaryImageFast2(const uint8_t* source, uint8_t* destination, int width, int height,
                                             int limit) {
    run(invertJob(source, destination, width, height, packed(width), 1, limit));
}

void removeSmallComponentsInBinaryImageFast3(const uint8_t* source, uint8_t* destination, int width, int height,
                                             int limit) {
    // Work arrays kept between calls for small images; one caller at a time.
    static std::mutex lock;
    static Workspace kept;
    constexpr uint64_t kKeepLimit = 1048576;
    // Held through the run and the check after it, since both touch the shared arrays.
    std::lock_guard<std::mutex> guard(lock);
    run(invertJob(source, destination, width, height, packed(width), 1, limit), kept);
    if (static_cast<uint64_t>(std::max(width, 0)) * static_cast<uint64_t>(std::max(height, 0)) > kKeepLimit)
        kept.clear();
}

}  // extern "C"
