// The one scheduler: plans regions of interest, materialises what must be
// materialised, then renders the output by tiles on the pool.
#include "Engine.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

namespace ci {

namespace {

constexpr int kTileW = 128;
constexpr int kTileH = 32;
/// Larger regions (an infinite image asked for whole, say) are not
/// materialised: they read as transparent rather than exhaust memory.
constexpr double kMaxMaterializedPixels = double(1 << 26);

void postorder(const NodeRef& n, std::vector<NodeRef>& order, std::unordered_set<const Node*>& seen) {
    if (!n || !seen.insert(n.get()).second) return;
    for (auto& in : n->inputs) postorder(in, order, seen);
    order.push_back(n);
}

}  // namespace

void forEachTile(const IRect& area, const std::function<void(const IRect&)>& fn) {
    if (area.empty()) return;
    const int tx = (area.w + kTileW - 1) / kTileW, ty = (area.h + kTileH - 1) / kTileH;
    parallelFor(size_t(tx) * size_t(ty), [&](size_t i) {
        EvalContext::beginTile();
        const int cx = int(i % size_t(tx)), cy = int(i / size_t(tx));
        IRect t{area.x + cx * kTileW, area.y + cy * kTileH, kTileW, kTileH};
        fn(intersect(t, area));
    });
}

void render(const NodeRef& root, const IRect& bounds,
            const std::function<void(const IRect&, const float*, size_t)>& sink) {
    if (!root || bounds.empty()) return;
    if (double(bounds.w) * double(bounds.h) > kMaxMaterializedPixels * 4) return;

    // 1. Plan: every node's needed rect, consumers before producers.
    std::vector<NodeRef> order;
    std::unordered_set<const Node*> seen;
    postorder(root, order, seen);
    std::unordered_map<const Node*, IRect> need;
    std::unordered_set<const Node*> materialize;
    std::unordered_map<const Node*, int> directUses;
    need[root.get()] = intersect(bounds, enclosing(root->extent));
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        const Node* node = it->get();
        auto found = need.find(node);
        if (found == need.end() || found->second.empty()) continue;
        const IRect r = found->second;
        if (node->kind() == Node::Kind::Whole || node->forceMaterialize()) materialize.insert(node);
        for (size_t i = 0; i < node->inputs.size(); ++i) {
            const NodeRef& in = node->inputs[i];
            const IRect ir = intersect(node->roi(i, r), enclosing(in->extent));
            if (ir.empty()) continue;
            need[in.get()] = unite(need[in.get()], ir);
            if (node->readsMaterializedInputs())
                materialize.insert(in.get());
            else
                ++directUses[in.get()];
        }
    }

    // 2. Materialise, producers first.
    EvalContext ctx;
    for (auto& [node, uses] : directUses)
        if (uses > 1 && !materialize.count(node) && !node->inputs.empty()) ctx.shared.push_back(node);
    for (const NodeRef& node : order) {
        if (!materialize.count(node.get())) continue;
        auto found = need.find(node.get());
        if (found == need.end() || found->second.empty()) continue;
        if (double(found->second.w) * double(found->second.h) > kMaxMaterializedPixels) {
            ctx.buffers.emplace_back(node.get(), Buffer());
            continue;
        }
        Buffer b = Buffer::allocate(found->second);
        if (node->kind() == Node::Kind::Whole) {
            node->evalWhole(ctx, b);
        } else {
            forEachTile(b.rect, [&](const IRect& t) { ctx.eval(node, t, b.at(t.x, t.y), b.stride); });
        }
        ctx.buffers.emplace_back(node.get(), std::move(b));
    }

    // 3. The output, tile by tile.
    forEachTile(bounds, [&](const IRect& t) {
        const size_t stride = size_t(t.w) * 4;
        Scratch tile(stride * size_t(t.h));
        ctx.eval(root, t, tile.data(), stride);
        sink(t, tile.data(), stride);
    });
}

Buffer renderToBuffer(const NodeRef& node, const IRect& bounds) {
    Buffer out = Buffer::allocate(bounds);
    zeroRect(out.data, out.stride, bounds.w, bounds.h);  // stays so if the render is refused
    render(node, bounds, [&](const IRect& t, const float* px, size_t stride) {
        for (int y = 0; y < t.h; ++y)
            std::memcpy(out.at(t.x, t.y + y), px + size_t(y) * stride, size_t(t.w) * 16);
    });
    return out;
}

}  // namespace ci
