// The one scheduler: plans regions of interest, materialises what must be
// materialised and what several passes would otherwise each recompute, then
// renders the output by tiles on the pool.
#include "Engine.h"
#include "FastPath.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <typeinfo>
#include <unordered_map>
#include <unordered_set>

namespace ci {

namespace {

/// Larger regions (an infinite image asked for whole, say) are not
/// materialised: they read as transparent rather than exhaust memory.
constexpr double kMaxMaterializedPixels = double(1 << 26);

/// Relative costs per pixel, against one point-wise kernel working on pixels
/// already in cache: copying a pixel out of a frame buffer (memory bound:
/// nearly a kernel's worth), and writing it there first. With these, one
/// kernel over an 8-bit source read twice is recomputed, read three times
/// it is buffered.
constexpr double kCopyCost = 0.75;
constexpr double kWriteCost = 0.25;
/// Below this many pixels in all, recomputing costs less than a buffer.
constexpr double kMinSharedPixels = 64 * 64;

/// What the planner knows of one node.
struct Plan {
    IRect need;                        // union of what its consumers ask
    std::vector<IRect> inputRects;     // what it asks of each input
    bool mustMaterialize = false;      // Whole, an intermediate, or read from a buffer by a consumer
    double cost = 0;                   // estimated work per pixel of one evaluation, inputs included
    double pulls = 0;                  // evaluations asked through EvalContext::eval (a recipe that
                                       // reads x twice per level doubles this per level)
    double pulledArea = 0;             // pixels those evaluations ask in all
    int consumers = 0;                 // consumers that pull it
    std::vector<const Node*> readers;  // passes (materialised nodes, the output) that read it
    bool materialize = false;
    bool read = false;            // some node takes it as an input
    bool onlyGreyReaders = true;  // every node that takes it reads grey planes, or passes them on
                                  // (unbuffered) to nodes that do
    bool luminance = false;       // a luminance node reads it: its buffer gets a luminance plane
};

double area(const IRect& r) { return r.empty() ? 0.0 : double(r.w) * double(r.h); }

/// A node with inputs, pulled in several passes, is computed once into a
/// buffer when that costs less than computing it for every pull. Pulls of
/// disjoint parts or of a few pixels keep recomputing.
bool worthSharing(const Node& node, const Plan& plan) {
    const double need = area(plan.need);
    if (node.inputs.empty() || plan.pulls < 2 || plan.readers.size() < 2) return false;
    if (need > kMaxMaterializedPixels || plan.pulledArea < kMinSharedPixels) return false;
    return plan.cost * (plan.pulledArea - need) > kCopyCost * plan.pulledArea + kWriteCost * need;
}

/// The buffer of a node that only grey-plane readers read: a grey plane when
/// every pixel is grey (r = g = b) with one alpha throughout, holding the red
/// values as they are (a quarter of the memory written and read again).
/// Tiles are evaluated into scratch and scanned until one turns out grey; from
/// then on point-wise kernels write theirs straight into the plane and say
/// whether they were grey (a tile that was not is evaluated again). Once a
/// tile shows colour or another alpha, the rest go to an RGBA buffer and the
/// grey tiles seen before are spread into it, pixel for pixel what evaluating
/// into it gives.
Buffer materializeGreyOrRGBA(EvalContext& ctx, const NodeRef& node, const IRect& need) {
    Buffer plane = Buffer::allocateGrey(need, 0);
    Buffer rgba;
    std::atomic<bool> coloured{false}, greySeen{false};
    std::mutex lock;
    struct GreyTile {
        IRect rect;
        float alpha;
    };
    std::vector<GreyTile> greyTiles;
    forEachTile(need, [&](const IRect& t) {
        if (coloured.load(std::memory_order_acquire)) return ctx.eval(node, t, rgba.at(t.x, t.y), rgba.stride);
        const size_t st = size_t(t.w) * 4;
        float a0 = 0;
        int found =
            greySeen.load(std::memory_order_relaxed) ? ctx.evalGrey(node, t, plane.at(t.x, t.y), plane.stride, a0) : -1;
        std::unique_ptr<Scratch> tile;
        if (found != 0) {
            tile = std::make_unique<Scratch>(st * size_t(t.h));
            ctx.eval(node, t, tile->data(), st);
            a0 = tile->data()[3];
            found = 0;
            for (int y = 0; y < t.h; ++y)
                found |= greyOfRow(tile->data() + size_t(y) * st, plane.at(t.x, t.y + y), t.w, a0);
        }
        std::lock_guard<std::mutex> hold(lock);
        const bool oneAlpha = greyTiles.empty() || greyTiles.front().alpha == a0;
        if (found == 0 && oneAlpha && !coloured.load(std::memory_order_relaxed)) {
            greyTiles.push_back({t, a0});
            greySeen.store(true, std::memory_order_relaxed);
            return;
        }
        if (!coloured.load(std::memory_order_relaxed)) {
            rgba = Buffer::allocate(need);
            coloured.store(true, std::memory_order_release);
        }
        for (int y = 0; y < t.h; ++y) {
            if (tile)
                std::memcpy(rgba.at(t.x, t.y + y), tile->data() + size_t(y) * st, st * sizeof(float));
            else  // grey, with another alpha than the tiles before
                expandGreyRow(a0, rgba.at(t.x, t.y + y), plane.at(t.x, t.y + y), t.w);
        }
    });
    if (!coloured.load()) {
        plane.greyAlpha = greyTiles.empty() ? 0.0f : greyTiles.front().alpha;
        return plane;
    }
    parallelFor(greyTiles.size(), [&](size_t i) {
        const GreyTile& g = greyTiles[i];
        for (int y = g.rect.y; y < g.rect.maxY(); ++y)
            expandGreyRow(g.alpha, rgba.at(g.rect.x, y), plane.at(g.rect.x, y), g.rect.w);
    });
    return rgba;
}

/// One node's buffer over `need` (empty when too large to hold).
Buffer materialize(EvalContext& ctx, const NodeRef& node, const Plan& plan) {
    const IRect& need = plan.need;
    if (area(need) > kMaxMaterializedPixels) return Buffer();
    if (Buffer kept;
        !plan.luminance && !(plan.read && plan.onlyGreyReaders) && fastPathsEnabled() && node->keptPixels(need, kept))
        return kept;
    if (node->kind() != Node::Kind::Whole && plan.read && plan.onlyGreyReaders && fastPathsEnabled())
        return materializeGreyOrRGBA(ctx, node, need);
    Buffer b = Buffer::allocate(need);
    const bool withLuminance = plan.luminance && fastPathsEnabled();
    Buffer luminance = withLuminance ? Buffer::allocateGrey(need, 1.0f) : Buffer();
    auto luminanceOf = [&](const IRect& t) {
        for (int y = t.y; y < t.maxY(); ++y) luminanceRow(b.at(t.x, y), luminance.at(t.x, y), t.w);
    };
    if (node->kind() == Node::Kind::Whole) {
        node->evalWhole(ctx, b);
        if (withLuminance && b.channels == 4 && b.rect == need) forEachTile(need, luminanceOf);
    } else {
        forEachTile(
            b.rect,
            [&](const IRect& t) {
                ctx.eval(node, t, b.at(t.x, t.y), b.stride);
                if (withLuminance) luminanceOf(t);
            },
            node->tileMultiple());
    }
    if (withLuminance && b.channels == 4 && b.rect == need)
        b.luminance = std::make_shared<const Buffer>(std::move(luminance));
    return b;
}

/// WEMBLE_CI_PROFILE set: every render prints, to standard error, the wall time of
/// each buffer it makes and of its output pass, each buffer's size and channels,
/// what each pass computes (the nodes it pulls, down to the buffers it reads), and
/// how many frame buffers were made fresh rather than taken from the kept ones.
bool profiling() {
    static const bool on = std::getenv("WEMBLE_CI_PROFILE") != nullptr;
    return on;
}

double millisecondsSince(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

std::string nodeName(const Node& node) {
    const char* mangled = typeid(node).name();
    int status = 0;
    char* readable = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    std::string name = status == 0 && readable ? readable : mangled;
    std::free(readable);
    const size_t colon = name.rfind("::");
    return colon == std::string::npos ? name : name.substr(colon + 2);
}

/// What a materialised node computes in its pass: the nodes it pulls, down to
/// the buffers they read (in brackets), as nested names.
template <class Plans>
std::string pulled(const Node& node, const Plans& plans, int depth = 0) {
    std::string out;
    for (const NodeRef& in : node.inputs) {
        if (!out.empty()) out.append(", ");
        auto p = plans.find(in.get());
        const bool buffered = p != plans.end() && p->second.materialize;
        if (buffered || node.readsMaterializedInputs()) {
            out.append("[").append(nodeName(*in)).append("]");
        } else {
            out.append(nodeName(*in));
            if (in->inputs.empty()) continue;
            if (depth < 12)
                out.append("(").append(pulled(*in, plans, depth + 1)).append(")");
            else
                out.append("(…)");
        }
    }
    return out;
}

void postorder(const NodeRef& n, std::vector<NodeRef>& order, std::unordered_set<const Node*>& seen) {
    if (!n || !seen.insert(n.get()).second) return;
    for (auto& in : n->inputs) postorder(in, order, seen);
    order.push_back(n);
}

}  // namespace

void forEachTile(const IRect& area, const std::function<void(const IRect&)>& fn, Node::TileMultiple multiple) {
    if (area.empty()) return;
    const int tileW = kTileWidth * std::max(1, multiple.columns), tileH = kTileHeight * std::max(1, multiple.rows);
    const int tx = (area.w + tileW - 1) / tileW, ty = (area.h + tileH - 1) / tileH;
    parallelFor(size_t(tx) * size_t(ty), [&](size_t i) {
        EvalContext::beginTile();
        const int cx = int(i % size_t(tx)), cy = int(i / size_t(tx));
        IRect t{area.x + cx * tileW, area.y + cy * tileH, tileW, tileH};
        fn(intersect(t, area));
    });
}

// Up to this many pixels (a 256 × 256 picture) a render takes less time than waking other threads costs.
constexpr double kSmallRenderPixels = 256.0 * 256.0;

namespace {

/// Whether render() makes anything of `bounds`.
bool renders(const NodeRef& root, const IRect& bounds) {
    return root && !bounds.empty() && double(bounds.w) * double(bounds.h) <= kMaxMaterializedPixels * 4;
}

/// The render: plans, materialises, then hands every output tile to
/// `outputTile` with the context it evaluates the root in.
void renderTiles(const NodeRef& root, const IRect& bounds,
                 const std::function<void(EvalContext&, const IRect&)>& outputTile) {
    if (!renders(root, bounds)) return;
    // A small picture is made on the calling thread alone.
    std::optional<CallingThreadOnly> alone;
    if (double(bounds.w) * double(bounds.h) <= kSmallRenderPixels) alone.emplace();

    // 1. Plan: every node's needed rect, consumers before producers.
    std::vector<NodeRef> order;
    std::unordered_set<const Node*> seen;
    postorder(root, order, seen);
    std::unordered_map<const Node*, Plan> plans;
    plans.reserve(order.size());
    plans[root.get()].need = intersect(bounds, enclosing(root->extent));
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        const Node* node = it->get();
        Plan& plan = plans[node];
        if (plan.need.empty()) continue;
        plan.mustMaterialize = plan.mustMaterialize || node->kind() == Node::Kind::Whole || node->forceMaterialize();
        for (size_t i = 0; i < node->inputs.size(); ++i) {
            const NodeRef& in = node->inputs[i];
            const IRect ir = intersect(node->roi(i, plan.need), enclosing(in->extent));
            plan.inputRects.push_back(ir);
            if (ir.empty()) continue;
            Plan& ip = plans[in.get()];
            ip.need = unite(ip.need, ir);
            if (node->readsMaterializedInputs()) ip.mustMaterialize = true;
            if (node->readsInputLuminance()) ip.luminance = true;
        }
    }

    // 2. Costs, producers first: a node's own work plus what it pulls.
    for (const NodeRef& n : order) {
        Plan& plan = plans[n.get()];
        plan.cost = n->ownCost();
        if (plan.need.empty() || n->readsMaterializedInputs()) continue;
        for (size_t i = 0; i < plan.inputRects.size(); ++i) {
            const IRect& ir = plan.inputRects[i];
            if (ir.empty()) continue;
            const Plan& ip = plans[n->inputs[i].get()];
            plan.cost += (ip.mustMaterialize ? kCopyCost : ip.cost) * area(ir) / area(plan.need);
        }
        plan.cost = std::min(plan.cost, 1e9);
    }

    // 3. Which nodes get buffers, consumers first: how often and where each
    // node is evaluated decides for its inputs.
    Plan& top = plans[root.get()];
    top.pulls = 1;
    top.pulledArea = area(top.need);
    top.readers.push_back(root.get());
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        const Node* node = it->get();
        Plan& plan = plans[node];
        if (plan.need.empty()) continue;
        plan.materialize = plan.mustMaterialize || worthSharing(*node, plan);
        const std::vector<const Node*> here = plan.materialize ? std::vector<const Node*>{node} : plan.readers;
        const double evals = plan.materialize ? 1 : plan.pulls;
        const double scale = plan.materialize ? 1.0 : plan.pulledArea / area(plan.need);
        for (size_t i = 0; i < node->inputs.size(); ++i) {
            Plan& ip = plans[node->inputs[i].get()];
            // A reader even when it asks for nothing: the buffer stays while any pass may look.
            for (const Node* pass : here)
                if (std::find(ip.readers.begin(), ip.readers.end(), pass) == ip.readers.end())
                    ip.readers.push_back(pass);
            const IRect& ir = plan.inputRects[i];
            if (ir.empty() || node->readsMaterializedInputs()) continue;
            ip.pulls += evals;
            ip.pulledArea += area(ir) * scale;
            ++ip.consumers;
        }
    }

    // Which nodes only grey-plane readers read, consumers first (a node's
    // consumers all come before it in this order).
    top.onlyGreyReaders = false;  // the output goes to the caller
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        const Node* node = it->get();
        const Plan& plan = plans[node];
        const bool greyReader =
            node->readsGreyPlanes() || (node->passesGreyPlanes() && !plan.materialize && plan.onlyGreyReaders);
        for (const NodeRef& in : node->inputs) {
            Plan& ip = plans[in.get()];
            ip.read = true;
            ip.onlyGreyReaders = ip.onlyGreyReaders && greyReader;
        }
    }

    // Materialised buffers in the order they are made. A step reads only
    // buffers of earlier levels, so the steps of one level (two blurs of one
    // source, say) run side by side; the output pass comes last.
    std::vector<NodeRef> steps;
    for (const NodeRef& node : order) {
        auto found = plans.find(node.get());
        if (found != plans.end() && found->second.materialize && !found->second.need.empty()) steps.push_back(node);
    }
    std::unordered_map<const Node*, size_t> levelOf;
    size_t levels = 0;
    for (size_t i = 0; i < steps.size(); ++i) {
        size_t level = 0;
        for (size_t j = 0; j < i; ++j) {
            const std::vector<const Node*>& readers = plans[steps[j].get()].readers;
            if (std::find(readers.begin(), readers.end(), steps[i].get()) != readers.end())
                level = std::max(level, levelOf[steps[j].get()] + 1);
        }
        levelOf[steps[i].get()] = level;
        levels = std::max(levels, level + 1);
    }
    // Buffers dropped after each level: those no later pass reads.
    std::vector<std::vector<const Node*>> dropAfter(levels);
    for (const NodeRef& step : steps) {
        if (step == root) continue;
        size_t last = levelOf[step.get()];
        for (const Node* pass : plans[step.get()].readers) {
            auto l = levelOf.find(pass);
            last = std::max(last, l == levelOf.end() || pass == root.get() ? levels : l->second);
        }
        if (last < levels) dropAfter[last].push_back(step.get());
    }

    // 4. Materialise, producers first.
    const bool profile = profiling();
    const auto renderStart = std::chrono::steady_clock::now();
    const FreshBuffers freshBefore = profile ? freshBuffers() : FreshBuffers();
    std::string report;
    EvalContext ctx;
    for (auto& [node, plan] : plans)
        if (plan.consumers > 1 && !plan.materialize && !node->inputs.empty()) ctx.shared.push_back(node);
    for (size_t level = 0; level < levels; ++level) {
        std::vector<NodeRef> now;
        std::vector<IRect> needs;
        for (const NodeRef& step : steps)
            if (levelOf[step.get()] == level) now.push_back(step), needs.push_back(plans[step.get()].need);
        // The context is only read while a level runs; its buffers join it after.
        std::vector<Buffer> made(now.size());
        std::vector<double> took(now.size());
        auto make = [&](size_t k) {
            const auto t0 = profile ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point();
            made[k] = materialize(ctx, now[k], plans.at(now[k].get()));
            if (profile) took[k] = millisecondsSince(t0);
        };
        if (now.size() == 1)
            make(0);
        else
            parallelFor(now.size(), make);
        std::vector<int> madeChannels(now.size());
        for (size_t k = 0; k < now.size(); ++k) {
            madeChannels[k] = made[k].channels + (made[k].luminance ? 1 : 0);
            ctx.buffers.emplace_back(now[k].get(), std::move(made[k]));
        }
        for (const Node* done : dropAfter[level]) ctx.release(done);
        if (profile)
            for (size_t k = 0; k < now.size(); ++k) {
                const int channels = madeChannels[k];
                char line[160];
                std::snprintf(line, sizeof line, "  level %zu %-24s %5d x %-5d %d ch %6.2f MB %8.2f ms  <- ", level,
                              nodeName(*now[k]).c_str(), needs[k].w, needs[k].h, channels,
                              area(needs[k]) * channels * sizeof(float) / 1e6, took[k]);
                report.append(line).append(pulled(*now[k], plans)).append("\n");
            }
    }
    const auto outputStart = std::chrono::steady_clock::now();

    // 5. The output, tile by tile.
    forEachTile(
        bounds, [&](const IRect& t) { outputTile(ctx, t); }, root->tileMultiple());
    if (profile) {
        const FreshBuffers fresh = freshBuffers();
        std::fprintf(stderr, "render %d x %d: %.2f ms (%zu buffers, %zu made fresh %.2f MB, output pass %.2f ms)\n%s",
                     bounds.w, bounds.h, millisecondsSince(renderStart), steps.size(), fresh.count - freshBefore.count,
                     double(fresh.bytes - freshBefore.bytes) / 1e6, millisecondsSince(outputStart), report.c_str());
        std::fprintf(stderr, "  output %s <- %s\n", nodeName(*root).c_str(), pulled(*root, plans).c_str());
    }
}

}  // namespace

void render(const NodeRef& root, const IRect& bounds,
            const std::function<void(const IRect&, const float*, size_t)>& sink) {
    render(root, bounds, sink, nullptr);
}

void render(const NodeRef& root, const IRect& bounds,
            const std::function<void(const IRect&, const float*, size_t)>& sink,
            const std::function<void(const IRect&, const float*, size_t, float)>& greySink) {
    const bool grey = greySink && fastPathsEnabled();
    renderTiles(root, bounds, [&](EvalContext& ctx, const IRect& t) {
        size_t planeStride = 0;
        float alpha = 0;
        if (const float* rows = grey ? greyPlaneInPlace(ctx, root, t, planeStride, alpha) : nullptr)
            return greySink(t, rows, planeStride, alpha);
        const size_t stride = size_t(t.w) * 4;
        Scratch tile(stride * size_t(t.h));
        ctx.eval(root, t, tile.data(), stride);
        sink(t, tile.data(), stride);
    });
}

Buffer renderToBuffer(const NodeRef& node, const IRect& bounds) {
    Buffer out = Buffer::allocate(bounds);
    if (!renders(node, bounds)) {
        zeroRect(out.data, out.stride, bounds.w, bounds.h);  // a refused render leaves it transparent
        return out;
    }
    // Every tile is evaluated where it lies in the buffer (parts outside the
    // image come out transparent there), so nothing is cleared or copied.
    renderTiles(node, bounds,
                [&](EvalContext& ctx, const IRect& t) { ctx.eval(node, t, out.at(t.x, t.y), out.stride); });
    return out;
}

}  // namespace ci
