#include "MarlquinImageUtilities.h"

#include "MarlquinPixelMap.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

struct Segment {
    int64_t s, x1, x2, d;
};

CGRect aspect(CGSize content, CGRect bounding, bool fill) {
    const double bw = bounding.size.width, bh = bounding.size.height;
    if (!(content.width > 0) || !(content.height > 0)) return CGRectMake(bw * 0.5, bh * 0.5, 0, 0);
    const double sx = bw / content.width, sy = bh / content.height;
    const double s = fill ? std::max(sx, sy) : std::min(sx, sy);
    const double w = std::ceil(content.width * s), h = std::ceil(content.height * s);
    return CGRectMake((bw - w) * 0.5, (bh - h) * 0.5, w, h);
}

}  // namespace

void MarlquinImageUtilities::seedFill(MarlquinPixelMap& map, int64_t x, int64_t y, uint32_t nv) {
    const int64_t width = map.width(), height = map.height();
    if (x < 0 || y < 0 || x >= width || y >= height) return;
    uint32_t* px = reinterpret_cast<uint32_t*>(map.pixelData());
    const uint32_t ov = px[y * width + x];
    if (ov == nv) return;
    const auto at = [&](int64_t cx, int64_t cy) -> uint32_t& { return px[cy * width + cx]; };

    // Segments of rows already filled; a growable stack, so large or ragged areas are
    // always filled completely.
    std::vector<Segment> stack;
    const auto push = [&](int64_t s, int64_t x1, int64_t x2, int64_t d) {
        if (s + d >= 0 && s + d < height) stack.push_back({s, x1, x2, d});
    };
    push(y, x, x, 1);
    push(y + 1, x, x, -1);
    while (!stack.empty()) {
        const Segment seg = stack.back();
        stack.pop_back();
        const int64_t row = seg.s + seg.d, x1 = seg.x1, x2 = seg.x2, d = seg.d;
        int64_t cx = x1;
        for (; cx >= 0 && at(cx, row) == ov; --cx) at(cx, row) = nv;
        int64_t l = 0;
        bool skip = cx >= x1;
        if (!skip) {
            l = cx + 1;
            if (l < x1) push(row, l, x1 - 1, -d);
            cx = x1 + 1;
        }
        do {
            if (!skip) {
                for (; cx < width && at(cx, row) == ov; ++cx) at(cx, row) = nv;
                push(row, l, cx - 1, d);
                if (cx > x2 + 1) push(row, x2 + 1, cx - 1, -d);
            }
            skip = false;
            for (++cx; cx <= x2 && at(cx, row) != ov; ++cx) {
            }
            l = cx;
        } while (cx <= x2);
    }
}

extern "C" CGRect MQAspectFit(CGSize content, CGRect bounding) { return aspect(content, bounding, false); }
extern "C" CGRect MQAspectFill(CGSize content, CGRect bounding) { return aspect(content, bounding, true); }
