#pragma once
// The render engine's inner types: integer rects, pixel buffers, recipe nodes
// and the per-render evaluation context.
//
// Scheduling (Render.cpp): a render walks the recipe from the output, giving
// every node the rect its consumers need (its region of interest). Nodes of
// kind Direct are evaluated tile by tile straight into their consumer's tile
// (point-wise kernels fuse this way, in place, with no frame-sized buffer
// between them). Inputs of Sampler and Whole nodes are materialised once per
// render over the union of what their consumers need, by tiles on the thread
// pool; Whole nodes (blurs, scalers, reductions) then compute their whole
// output region at once. A node that several passes pull through
// EvalContext::eval (two blurs of one source, say) is materialised too when
// the planner's cost estimate says one buffer is cheaper than recomputing it
// for every pull; several pulls within one pass share a per-tile memo
// instead. Buffers that do not read one another are made side by side; a
// buffer is dropped as soon as no later pass reads it, and frame buffers
// come from a process-wide pool. Pixel rows run upwards: row r of a
// buffer holds y = rect.y + r.

#include <CoreImage/CIImage.h>
#include <CoreImage/CIKernel.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace ci {

struct IRect {
    int x = 0, y = 0, w = 0, h = 0;
    bool empty() const { return w <= 0 || h <= 0; }
    int maxX() const { return x + w; }
    int maxY() const { return y + h; }
    bool operator==(const IRect& o) const { return x == o.x && y == o.y && w == o.w && h == o.h; }
};

IRect intersect(const IRect& a, const IRect& b);
IRect unite(const IRect& a, const IRect& b);
IRect inset(const IRect& r, int dx, int dy);
IRect offset(const IRect& r, int dx, int dy);
/// Smallest integer rect holding r (clipped to ±2^28, so infinite rects stay usable and their widths fit an int).
IRect enclosing(CGRect r);
CGRect toCG(const IRect& r);
bool isInfiniteRect(CGRect r);

/// Float RGBA pixels over a rect, or a grey plane: one float per pixel
/// standing for (v, v, v, greyAlpha).
struct Buffer {
    IRect rect;
    size_t stride = 0;  // floats per row
    std::shared_ptr<float[]> storage;
    float* data = nullptr;
    int channels = 4;        // 4: RGBA; 1: a grey plane
    float greyAlpha = 1.0f;  // every pixel's alpha in a grey plane
    /// An RGBA buffer a luminance node reads: the grey plane of its pixels'
    /// luminance over the same rect, made tile by tile in the pass that made
    /// the pixels (see Node::readsInputLuminance); else null.
    std::shared_ptr<const Buffer> luminance;

    static Buffer allocate(const IRect& rect);
    static Buffer allocateGrey(const IRect& rect, float alpha);
    float* row(int y) const { return data + size_t(y - rect.y) * stride; }
    float* at(int x, int y) const { return row(y) + size_t(x - rect.x) * size_t(channels); }
    /// RGBA buffers only.
    cik::SamplerView view(bool nearest, CGRect extent) const;
    /// The RGBA pixels of rows [r.y, r.maxY()) and columns [r.x, r.maxX()) (inside rect) into dst.
    void copyOut(const IRect& r, float* dst, size_t dstStride) const;
};

/// n grey values as RGBA pixels (v, v, v, alpha).
void expandGreyRow(float alpha, float* out, const float* grey, int n);
/// The luminance (cik::luminance: Rec. 709 weights, the same float
/// operations in the same order) of n RGBA pixels as they are stored.
void luminanceRow(const float* rgba, float* luminance, int n);
/// The red values of n RGBA pixels into `grey`; answers bit 0 when some pixel
/// is not grey (r, g, b differ, or are NaN), bit 1 when some alpha differs
/// from `alpha`.
int greyOfRow(const float* rgba, float* grey, int n, float alpha);

class EvalContext;

class Node {
public:
    enum class Kind {
        Direct,   // evaluates a tile from its inputs' tiles (sources, point-wise kernels, crops, shifts)
        Sampler,  // evaluates a tile by sampling materialised inputs
        Whole,    // computes its whole needed region from materialised inputs
    };
    virtual ~Node() = default;

    virtual Kind kind() const = 0;
    /// The rect of input i needed to produce `out` (already inside the extent).
    virtual IRect roi(size_t i, const IRect& out) const {
        (void)i;
        return out;
    }
    /// Direct/Sampler: fills `dst` (rows of `stride` floats) for `r`, which
    /// lies inside the node's integral extent.
    virtual void evalTile(EvalContext& ctx, const IRect& r, float* dst, size_t stride) const;
    /// Whole: fills `out` (allocated over the needed region).
    virtual void evalWhole(EvalContext& ctx, Buffer& out) const;
    /// Intermediates answer true: materialised once per render whatever
    /// their consumers.
    virtual bool forceMaterialize() const { return false; }
    /// Clamped images: outside this rect every pixel repeats the nearest
    /// pixel of the rect (lets blurs treat the edge exactly). Empty if not.
    virtual IRect replicateArea() const { return {}; }
    /// Work per output pixel of this node alone, against a point-wise kernel
    /// (1): the planner weighs recomputing a node against buffering it.
    /// Sources cost about what copying a pixel does; pass-throughs may
    /// answer close to 0.
    virtual double ownCost() const { return inputs.empty() ? 0.5 : 1.0; }
    /// Sampler/Whole nodes read materialised inputs, unless they answer
    /// false here and pull their input through EvalContext::eval themselves.
    virtual bool readsMaterializedInputs() const { return kind() != Kind::Direct; }
    /// Nodes that take the rows of a grey plane input as they lie (the
    /// separable blurs, through greyPlaneInPlace): an input read only by such
    /// nodes is materialised as a grey plane when its pixels are grey.
    virtual bool readsGreyPlanes() const { return false; }
    /// Crops, shifts and clamps: greyPlaneInPlace sees through them to the
    /// plane below.
    virtual bool passesGreyPlanes() const { return false; }
    /// Nodes that read no more of their (materialised) input than each
    /// pixel's luminance: the input's buffer gets that luminance as a grey
    /// plane beside it, made while each tile of it is still in cache.
    virtual bool readsInputLuminance() const { return false; }
    /// Direct/Sampler nodes whose pixels a render makes tile by tile (its
    /// output, or a buffer of the node): tiles this many of the engine's tiles
    /// wide and high, for nodes that share work between neighbouring tiles
    /// (each such tile still covers whole engine tiles, laid out from the
    /// same origin).
    struct TileMultiple {
        int columns = 1, rows = 1;
    };
    virtual TileMultiple tileMultiple() const { return {}; }
    /// Direct nodes that can make a grey plane straight away (point-wise
    /// kernels, and crops, shifts and clamps over them): evaluates r into
    /// `plane` (rows `stride` floats apart) as the red of each pixel, and
    /// answers bit 0 when some pixel is not grey (r, g, b differ, or are NaN),
    /// bit 1 when some alpha is not the first pixel's, which goes to `alpha`.
    /// The plane is then of no use unless the answer is 0. Answers -1, and
    /// writes nothing, when it cannot (use EvalContext::evalGrey).
    virtual int evalGreyTile(EvalContext&, const IRect&, float* /*plane*/, size_t /*stride*/, float& /*alpha*/) const {
        return -1;
    }
    /// Sources whose pixels repeat from render to render (a paper texture): their
    /// pixels over `need` as a render materialises them, kept from an earlier
    /// render (read-only; shared by the renders that take them), and true.
    virtual bool keptPixels(const IRect& /*need*/, Buffer& /*out*/) const { return false; }

    CGRect extent;
    std::vector<NodeRef> inputs;
    /// How consumers sample this image (imageBySamplingNearest).
    bool nearest = false;
};

/// Per-render state shared by all tiles: the materialised buffers.
class EvalContext {
public:
    /// Fills dst for r from `node` (a materialised buffer when there is one,
    /// zeros outside the node's extent).
    void eval(const NodeRef& node, const IRect& r, float* dst, size_t stride);
    /// Node::evalGreyTile for a node that is neither buffered nor shared, over
    /// a rect inside its extent; else -1.
    int evalGrey(const NodeRef& node, const IRect& r, float* plane, size_t stride, float& alpha);
    /// The materialised buffer of an input (must exist), as RGBA: a grey plane
    /// is spread to RGBA once, on first asking.
    const Buffer& buffer(const NodeRef& node) const;
    /// The materialised buffer of a node as it is kept (a grey plane
    /// included), or nullptr.
    const Buffer* find(const Node* node) const;
    cik::SamplerView view(const NodeRef& node) const;
    bool has(const Node* node) const;
    /// A Direct node with several consumers: its pixels over r, computed
    /// once per tile and rect and kept until the next top-level tile (rows
    /// `stride` floats apart); nullptr for other nodes.
    const float* sharedPixels(const NodeRef& node, const IRect& r, size_t& stride);
    bool isShared(const Node* node) const {
        return !shared.empty() && std::find(shared.begin(), shared.end(), node) != shared.end();
    }
    /// Drops a node's buffer once no later pass reads it (its storage goes
    /// back to the pool).
    void release(const Node* node);

    /// Starts a new top-level tile: forgets the pixels remembered for
    /// shared nodes on this thread.
    static void beginTile();

    // Filled by the scheduler.
    std::vector<std::pair<const Node*, Buffer>> buffers;
    /// Direct nodes with several consumers: evaluated once per tile and rect.
    std::vector<const Node*> shared;

private:
    void evalNode(const NodeRef& node, const IRect& r, float* dst, size_t stride);

    mutable std::mutex expandLock_;
    mutable std::deque<std::pair<const Node*, Buffer>> expanded_;  // RGBA copies of grey planes
};

/// Per-thread scratch tiles, reused across tiles.
class Scratch {
public:
    explicit Scratch(size_t floats);
    ~Scratch();
    float* data() const { return data_; }

private:
    float* data_;
    size_t size_;
};

void zeroRect(float* dst, size_t stride, int w, int h);
/// Frees the buffers kept for reuse that no render holds, every thread's kept scratch included
/// (CIContext::clearCaches).
void releaseCachedBuffers();
/// Frame buffers the process has made fresh so far (not handed out again
/// from the kept ones): their count and bytes. A render that makes none
/// reused every buffer it took.
struct FreshBuffers {
    size_t count = 0, bytes = 0;
};
FreshBuffers freshBuffers();
/// Bytes of scratch kept for reuse by all threads together.
size_t keptScratchBytes();
/// Bytes of frame buffers kept for reuse.
size_t keptBlockBytes();
/// Frees the kept buffers (frame buffers, every thread's scratch) that no render has taken again for
/// a few seconds before `now`, and gives the allocator's free pages back; the bytes freed. The
/// engine's own thread calls it every second once buffers are kept.
size_t releaseIdleBuffers(std::chrono::steady_clock::time_point now);
/// The engine's tile: forEachTile's rects, rows of 128 × 32 pixels laid out from the area's origin.
constexpr int kTileWidth = 128, kTileHeight = 32;
/// Runs fn over the tiles of `area` on the pool: tiles `multiple` engine tiles large.
void forEachTile(const IRect& area, const std::function<void(const IRect&)>& fn, Node::TileMultiple multiple = {});

// Thread pool ---------------------------------------------------------------

/// Runs fn(i) for i in [0, count) on the pool; the caller takes part, so it
/// is safe to call from several threads and from inside a task.
void parallelFor(size_t count, const std::function<void(size_t)>& fn);
/// While one lives, parallelFor on this thread runs every index itself: for work too small to be worth
/// waking other threads for (they would take processors from the caller and make it wait for them).
class CallingThreadOnly {
public:
    CallingThreadOnly();
    ~CallingThreadOnly();
    CallingThreadOnly(const CallingThreadOnly&) = delete;
    CallingThreadOnly& operator=(const CallingThreadOnly&) = delete;
};
/// While one lives, renders asked for on this thread run on low-priority workers of their own (the
/// thread waits for them), so renders of other threads, such as a live preview's, come first.
class LowPriorityRenders {
public:
    LowPriorityRenders();
    ~LowPriorityRenders();
    LowPriorityRenders(const LowPriorityRenders&) = delete;
    LowPriorityRenders& operator=(const LowPriorityRenders&) = delete;
};
/// Workers used by renders (including the calling thread); default: cores.
void setThreadCount(int n);
int threadCount();

// Node constructors used across the engine --------------------------------

NodeRef makeEmpty();
NodeRef makeConstant(cik::vec4 premultipliedColor);
/// 8-bit / float bitmap: bytes owned by `owner`, read at render time.
/// `straightAlpha`: colour not yet premultiplied (premultiplied when read).
NodeRef makeBitmap(const void* bytes, size_t bytesPerRow, int width, int height, CIFormat format,
                   std::shared_ptr<const void> owner, bool straightAlpha = false);
NodeRef makePixelBuffer(const std::shared_ptr<CVPixelBuffer>& buffer);
NodeRef makeFloatBuffer(const Buffer& buffer);  // extent = buffer rect
NodeRef makeTransform(const NodeRef& input, const CGAffineTransform& t);
NodeRef makeCrop(const NodeRef& input, CGRect rect);
NodeRef makeClamp(const NodeRef& input, CGRect rect);
/// The image continued past its extent by point reflection through its edge pixels.
NodeRef makePointReflect(const NodeRef& input);
NodeRef makeSamplingMode(const NodeRef& input, bool nearest);
NodeRef makeIntermediate(const NodeRef& input);
NodeRef makeTile(const NodeRef& input, const CGAffineTransform& t);
/// Point-wise kernel: body over the images (all Direct inputs).
NodeRef makeColorKernel(const cik::KernelBody* body, std::vector<NodeRef> images, std::vector<CIValue> args,
                        CGRect extent);
NodeRef makeGeneralKernel(const cik::KernelBody* body, std::vector<NodeRef> images, std::vector<CIValue> args,
                          CGRect extent, CIKernelROICallback roi);
NodeRef makeWarpKernel(const cik::KernelBody* body, NodeRef image, std::vector<CIValue> args, CGRect extent,
                       CIKernelROICallback roi);
/// A point-wise function without a registered name (built-in filters);
/// `form`: whether it writes grey planes (cik::colorSpanFunction).
using PointFunction = std::function<void(const cik::ColorSpan&)>;
NodeRef makePointwise(PointFunction fn, std::vector<NodeRef> images, std::vector<CIValue> args, CGRect extent,
                      cik::ColorForm form = {});

/// makePointwise for a function that reads no more of image `alphaInput`
/// than its alpha (no args): `alphaFn` is `fn` taking that image as one float
/// a pixel, its alpha (ColorSpan::inputs and inputStrides in floats), run
/// where the image's pixels are kept with an alpha plane beside them.
NodeRef makePointwiseReadingAlpha(PointFunction fn, PointFunction alphaFn, int alphaInput, std::vector<NodeRef> images,
                                  CGRect extent);

template <class Factory>
NodeRef makePointwiseOp(Factory factory, std::vector<NodeRef> images, std::vector<CIValue> args, CGRect extent) {
    return makePointwise(cik::colorSpanFunction(std::move(factory)), std::move(images), std::move(args), extent,
                         cik::ColorForm{true});
}

// Area operations (Area.cpp, Blur.cpp)
NodeRef makeGaussianBlur(const NodeRef& input, double sigma);
/// The input unsharp-masked against its Gaussian blur (edges repeated past the
/// extent) and clamped to [0, 1] on all four components: clamp((s − u)·k + s),
/// u the blur of s, in the blur's own output pass.
NodeRef makeSharpened(const NodeRef& input, double sigma, double strength);
/// Line work of two Gaussian blurs of the input (edges repeated past the extent;
/// a sigma of 0 reads the input itself): v = clamp(lower·a + upper·b + g, 0, 1),
/// every v strictly inside (0, 1) made 0.5, laid source-atop on the premultiplied
/// ground colour with the lower blur's alpha. A grey input makes both blurs from
/// one reading and the value in the lower blur's output pass.
NodeRef makeGaussianLines(const NodeRef& input, double lowerSigma, double upperSigma, double a, double b, double g,
                          cik::vec4 ground);
NodeRef makeBoxBlur(const NodeRef& input, int radius);
NodeRef makeAreaReduce(const NodeRef& input, CGRect area, bool maximum);
NodeRef makeLanczosScale(const NodeRef& input, double scaleX, double scaleY);
/// `reducedGrid`: blurred on the grid of half the resolution (surfaceBlurReduced).
NodeRef makeSurfaceBlur(const NodeRef& input, int radius, double threshold, bool reducedGrid = false);
NodeRef makeCLAHE(const NodeRef& input, int tilesX, int tilesY, double clipLimit);
NodeRef makeFXAA(const NodeRef& input);
/// Each pixel's luminance as an opaque grey, (l, l, l, 1) with l =
/// cik::luminance(rgb) of the pixel as stored; held as a grey plane.
NodeRef makeLuminance(const NodeRef& input);

// Rendering (Render.cpp)

/// Renders `node` over `bounds` and hands each finished tile to `sink`
/// (tile rect, float rows, stride), from pool threads.
void render(const NodeRef& node, const IRect& bounds,
            const std::function<void(const IRect&, const float*, size_t)>& sink);
/// The same for a sink that can take grey rows: a tile whose pixels lie in a
/// grey plane already made (the node a grey plane through crops, shifts and
/// clamps) goes to `greySink` as the plane's rows (tile rect, one float a
/// pixel for r = g = b, stride, the pixels' alpha) rather than spread to RGBA
/// for `sink`. With the fast paths off every tile goes to `sink`.
void render(const NodeRef& node, const IRect& bounds,
            const std::function<void(const IRect&, const float*, size_t)>& sink,
            const std::function<void(const IRect&, const float*, size_t, float)>& greySink);
/// Renders into one float buffer over `bounds`.
Buffer renderToBuffer(const NodeRef& node, const IRect& bounds);

uint16_t floatToHalf(float f);
float halfToFloat(uint16_t h);

/// Byte conversion of one value: clamp to [0, 1], NaN → 0, round half up.
inline uint8_t toByte(float v) {
    if (!(v > 0)) return 0;  // also NaN
    if (v >= 1) return 255;
    return uint8_t(v * 255.0f + 0.5f);
}

}  // namespace ci
