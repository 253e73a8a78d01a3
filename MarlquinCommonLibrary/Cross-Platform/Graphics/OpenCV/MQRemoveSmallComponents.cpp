#include "MQRemoveSmallComponents.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <mutex>
#include <vector>

namespace {

enum class Rule { InvertSmall, LightDark };

struct Job {
    const uint8_t* source = nullptr;
    uint8_t* destination = nullptr;
    int width = 0;
    int height = 0;
    size_t rowStride = 0;  // bytes
    int pixelBytes = 1;    // 1 gray, 4 RGBA (value in byte 0)
    bool alwaysUnite = false;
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
    std::vector<uint64_t> count;
    std::vector<uint8_t> value;

    void clear() {
        label = {};
        parent = {};
        count = {};
        value = {};
    }
};

uint32_t findRoot(std::vector<uint32_t>& parent, uint32_t r) {
    while (parent[r] != r) {
        parent[r] = parent[parent[r]];  // path halving
        r = parent[r];
    }
    return r;
}

uint64_t nonNegative(int v) { return v < 0 ? 0 : static_cast<uint64_t>(v); }

bool validJob(const Job& job) {
    if (!job.source || !job.destination || job.width <= 0 || job.height <= 0) return false;
    if (job.rowStride < static_cast<size_t>(job.width) * static_cast<size_t>(job.pixelBytes)) return false;
    const uint64_t pixels = static_cast<uint64_t>(job.width) * static_cast<uint64_t>(job.height);
    return pixels < std::numeric_limits<uint32_t>::max();
}

uint8_t outputByte(const Job& job, uint8_t value, uint64_t count) {
    if (job.rule == Rule::InvertSmall) return count < job.limit ? static_cast<uint8_t>(~value) : value;
    if (value != 0) return count < job.lightLimit ? 0 : 255;
    return count >= job.darkLimit ? 0 : 255;
}

void run(const Job& job, Workspace& ws) {
    if (!validJob(job)) return;
    const int w = job.width;
    const int h = job.height;
    const size_t pixels = static_cast<size_t>(w) * static_cast<size_t>(h);
    ws.label.resize(pixels);
    ws.parent.clear();
    ws.count.clear();
    ws.value.clear();

    auto& parent = ws.parent;
    auto& count = ws.count;
    auto& label = ws.label;
    const auto at = [&](int x, int y) {
        return job.source[static_cast<size_t>(y) * job.rowStride + static_cast<size_t>(x) * job.pixelBytes];
    };

    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const uint8_t v = at(x, y);
            const size_t idx = static_cast<size_t>(y) * w + x;
            const bool up = y > 0 && at(x, y - 1) == v;
            const bool left = x > 0 && at(x - 1, y) == v;
            if (!up && !left) {
                const auto r = static_cast<uint32_t>(parent.size());
                parent.push_back(r);
                count.push_back(1);
                ws.value.push_back(v);
                label[idx] = r;
                continue;
            }
            if (up && left) {
                const uint32_t p = findRoot(parent, label[idx - 1]);
                const uint32_t q = findRoot(parent, label[idx - w]);
                if (p != q &&
                    (job.alwaysUnite || count[p] < job.unionThreshold || count[q] < job.unionThreshold)) {
                    parent[q] = p;
                    count[p] += count[q];
                }
                label[idx] = label[idx - 1];
            } else {
                label[idx] = up ? label[idx - w] : label[idx - 1];
            }
            ++count[findRoot(parent, label[idx])];
        }
    }

    for (int y = 0; y < h; ++y) {
        uint8_t* row = job.destination + static_cast<size_t>(y) * job.rowStride;
        for (int x = 0; x < w; ++x) {
            const uint32_t root = findRoot(parent, label[static_cast<size_t>(y) * w + x]);
            const uint8_t out = outputByte(job, ws.value[root], count[root]);
            uint8_t* px = row + static_cast<size_t>(x) * job.pixelBytes;
            if (job.pixelBytes == 1) {
                px[0] = out;
            } else {
                px[0] = px[1] = px[2] = out;
                if (job.writeOpaqueAlpha) px[3] = 255;
            }
        }
    }
}

void run(const Job& job) {
    Workspace ws;
    run(job, ws);
}

Job invertJob(const uint8_t* source, uint8_t* destination, int width, int height, size_t rowStride,
              int pixelBytes, int limit) {
    Job job;
    job.source = source;
    job.destination = destination;
    job.width = width;
    job.height = height;
    job.rowStride = rowStride;
    job.pixelBytes = pixelBytes;
    job.limit = job.unionThreshold = nonNegative(limit);
    job.rule = Rule::InvertSmall;
    job.writeOpaqueAlpha = pixelBytes == 4;
    return job;
}

Job lightDarkJob(const uint8_t* source, uint8_t* destination, int width, int height, int rowStride,
                 int pixelBytes, int lightLimit, int darkLimit) {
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
    job.unionThreshold = std::max(job.lightLimit, job.darkLimit);
    return job;
}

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

void removeSmallComponentsInBinaryImageInPlaceLtDk(uint8_t* data, int width, int height, int rowStride,
                                                   int lightLimit, int darkLimit) {
    run(lightDarkJob(data, data, width, height, rowStride, 1, lightLimit, darkLimit));
}

void removeSmallComponentsInBinaryImageFast4LtDk(const uint8_t* source, uint8_t* destination, int width,
                                                 int height, int rowStride, int lightLimit, int darkLimit) {
    run(lightDarkJob(source, destination, width, height, rowStride, 1, lightLimit, darkLimit));
}

void removeSmallComponentsInBinaryImageInPlaceLtDk2(uint8_t* data, int width, int height, int rowStride,
                                                    int lightLimit, int darkLimit) {
    run(lightDarkJob(data, data, width, height, rowStride, 1, lightLimit, darkLimit));
}

void removeSmallComponentsInBinaryImageFast4LtDk2NoStruct(const uint8_t* source, uint8_t* destination, int width,
                                                          int height, int rowStride, int lightLimit,
                                                          int darkLimit) {
    run(lightDarkJob(source, destination, width, height, rowStride, 1, lightLimit, darkLimit));
}

void removeSmallComponentsInBinaryImageInPlaceRGBA(uint8_t* data, int width, int height, int rowStride, int limit) {
    run(invertJob(data, data, width, height, stride(rowStride), 4, limit));
}

void removeSmallComponentsInBinaryImageFast4RGBA(const uint8_t* source, uint8_t* destination, int width,
                                                 int height, int rowStride, int limit) {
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

void removeSmallComponentsInBinaryImageFast4RGBALtDk(const uint8_t* source, uint8_t* destination, int width,
                                                     int height, int rowStride, int lightLimit, int darkLimit) {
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
    std::lock_guard<std::mutex> guard(lock);
    run(invertJob(source, destination, width, height, packed(width), 1, limit), kept);
    if (static_cast<uint64_t>(std::max(width, 0)) * static_cast<uint64_t>(std::max(height, 0)) > kKeepLimit)
        kept.clear();
}

}  // extern "C"
