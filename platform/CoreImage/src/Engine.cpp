#include "Engine.h"

#include <Foundation/NSProcessInfo.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <malloc.h>
#include <mutex>
#include <thread>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace ci {

// Rects ----------------------------------------------------------------------

IRect intersect(const IRect& a, const IRect& b) {
    const int x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    const int x1 = std::min(a.maxX(), b.maxX()), y1 = std::min(a.maxY(), b.maxY());
    if (x1 <= x0 || y1 <= y0) return {};
    return {x0, y0, x1 - x0, y1 - y0};
}

IRect unite(const IRect& a, const IRect& b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    const int x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
    return {x0, y0, std::max(a.maxX(), b.maxX()) - x0, std::max(a.maxY(), b.maxY()) - y0};
}

IRect inset(const IRect& r, int dx, int dy) { return {r.x + dx, r.y + dy, r.w - 2 * dx, r.h - 2 * dy}; }
IRect offset(const IRect& r, int dx, int dy) { return {r.x + dx, r.y + dy, r.w, r.h}; }

namespace {
constexpr double kLimit = double(1 << 28);  // keeps widths of ±limit rects inside int
}

bool isInfiniteRect(CGRect r) { return CGRectIsInfinite(r) || r.size.width >= 1e300 || r.size.height >= 1e300; }

IRect enclosing(CGRect r) {
    if (CGRectIsNull(r) || CGRectIsEmpty(r)) return {};
    r = CGRectStandardize(r);
    double x0 = std::floor(std::max(r.origin.x, -kLimit));
    double y0 = std::floor(std::max(r.origin.y, -kLimit));
    double x1 = std::ceil(std::min(r.origin.x + r.size.width, kLimit));
    double y1 = std::ceil(std::min(r.origin.y + r.size.height, kLimit));
    if (isInfiniteRect(r)) x0 = y0 = -kLimit, x1 = y1 = kLimit;
    if (!(x1 > x0) || !(y1 > y0)) return {};
    return {int(x0), int(y0), int(x1 - x0), int(y1 - y0)};
}

CGRect toCG(const IRect& r) {
    if (r.empty()) return CGRectNull;
    return CGRectMake(r.x, r.y, r.w, r.h);
}

// Half floats ------------------------------------------------------------------

/// Round to nearest (ties up); overflow to infinity, tiny values to subnormals or zero.
uint16_t floatToHalf(float f) {
    uint32_t x;
    std::memcpy(&x, &f, 4);
    const uint32_t sign = (x >> 16) & 0x8000;
    const int exp = int((x >> 23) & 0xff) - 127 + 15;
    uint32_t mant = x & 0x7fffff;
    if (((x >> 23) & 0xff) == 0xff) return uint16_t(sign | 0x7c00 | (mant ? 0x200 : 0));
    if (exp >= 31) return uint16_t(sign | 0x7c00);
    if (exp <= 0) {
        if (exp < -10) return uint16_t(sign);
        mant |= 0x800000;
        const int shift = 14 - exp;
        uint32_t h = mant >> shift;
        if ((mant >> (shift - 1)) & 1) ++h;
        return uint16_t(sign | h);
    }
    uint32_t h = sign | uint32_t(exp << 10) | (mant >> 13);
    if (mant & 0x1000) ++h;  // round half up
    return uint16_t(h);
}

float halfToFloat(uint16_t h) {
    const uint32_t sign = uint32_t(h & 0x8000) << 16;
    uint32_t exp = (h >> 10) & 0x1f, mant = h & 0x3ff;
    uint32_t bits;
    if (exp == 0) {
        if (mant == 0) {
            bits = sign;
        } else {  // subnormal
            exp = 127 - 15 + 1;
            while (!(mant & 0x400)) mant <<= 1, --exp;
            bits = sign | (exp << 23) | ((mant & 0x3ff) << 13);
        }
    } else if (exp == 31) {
        bits = sign | 0x7f800000 | (mant << 13);
    } else {
        bits = sign | ((exp + 127 - 15) << 23) | (mant << 13);
    }
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// Buffers ---------------------------------------------------------------------

namespace {

using IdleClock = std::chrono::steady_clock;
/// A kept buffer no render has taken again for this long is not part of what the renders running
/// now need, and is freed.
constexpr auto kBufferIdle = std::chrono::seconds(3);
/// How often the engine's own thread looks for idle buffers: renders trim as they take and give
/// buffers, but a process that stops rendering (the camera stopped, a screen without pictures)
/// would otherwise keep the last renders' buffers for good.
constexpr auto kTrimInterval = std::chrono::seconds(1);
void startIdleTrimming();

// Frame-sized buffers come and go every render; fresh ones cost page faults
// and zeroing, so freed blocks are kept (up to a budget) and handed out again,
// each only for a request of about its size: a still's larger block handed to
// the preview would go round with the preview's renders for good, in place of
// the smaller one it needs.
// A block no render has taken again for a few seconds is not part of what the
// renders running now need (the whole-picture buffers of a burst of stills, say)
// and is freed.
class BlockCache {
public:
    static BlockCache& shared() {
        static BlockCache* c = new BlockCache();
        return *c;
    }
    float* take(size_t n, size_t* capacity) {
        {
            std::lock_guard<std::mutex> lock(m_);
            dropIdle(Clock::now());
            size_t best = blocks_.size();
            for (size_t i = 0; i < blocks_.size(); ++i)
                if (blocks_[i].capacity >= n && blocks_[i].capacity <= n + n / 4 + 4096 &&
                    (best == blocks_.size() || blocks_[i].capacity < blocks_[best].capacity))
                    best = i;
            if (best != blocks_.size()) {
                float* p = blocks_[best].data;
                *capacity = blocks_[best].capacity;
                held_ -= *capacity;
                blocks_.erase(blocks_.begin() + long(best));
                return p;
            }
        }
        *capacity = n;
        freshBlocks_.fetch_add(1, std::memory_order_relaxed);
        freshFloats_.fetch_add(n, std::memory_order_relaxed);
        return new float[n];
    }
    /// Blocks made fresh (not handed out again) so far, and their floats.
    size_t freshBlocks() const { return freshBlocks_.load(std::memory_order_relaxed); }
    size_t freshFloats() const { return freshFloats_.load(std::memory_order_relaxed); }
    void clear() {
        std::lock_guard<std::mutex> lock(m_);
        for (auto& b : blocks_) delete[] b.data;
        blocks_.clear();
        held_ = 0;
    }
    /// Frees the blocks no render has taken again for a while before `now`; the floats freed.
    size_t trim(IdleClock::time_point now) {
        std::lock_guard<std::mutex> lock(m_);
        return dropIdle(now);
    }
    size_t heldFloats() {
        std::lock_guard<std::mutex> lock(m_);
        return held_;
    }
    void give(float* p, size_t capacity) {
        startIdleTrimming();
        std::lock_guard<std::mutex> lock(m_);
        const auto now = Clock::now();
        blocks_.push_back({p, capacity, now});
        held_ += capacity;
        while (held_ > kBudget && !blocks_.empty()) {
            held_ -= blocks_.front().capacity;
            delete[] blocks_.front().data;
            blocks_.erase(blocks_.begin());
        }
        dropIdle(now);
    }

private:
    using Clock = IdleClock;
    struct Block {
        float* data;
        size_t capacity;
        Clock::time_point given;
    };
    static constexpr size_t kBudget = size_t(48) << 20;  // floats (192 MB)
    static constexpr auto kIdle = kBufferIdle;
    // Blocks are kept in the order they were given back: the idle ones are at the front.
    size_t dropIdle(Clock::time_point now) {
        size_t n = 0, freed = 0;
        while (n < blocks_.size() && now - blocks_[n].given > kIdle) {
            freed += blocks_[n].capacity;
            delete[] blocks_[n].data;
            ++n;
        }
        held_ -= freed;
        if (n) blocks_.erase(blocks_.begin(), blocks_.begin() + long(n));
        return freed;
    }
    std::mutex m_;
    std::vector<Block> blocks_;
    size_t held_ = 0;
    std::atomic<size_t> freshBlocks_{0}, freshFloats_{0};
};

}  // namespace

namespace {

/// Pooled storage for `channels` floats a pixel over `rect`. Not zeroed: every
/// user writes each pixel of its rect.
Buffer pooled(const IRect& rect, int channels) {
    Buffer b;
    b.rect = rect;
    b.channels = channels;
    b.stride = size_t(std::max(rect.w, 0)) * size_t(channels);
    const size_t n = std::max<size_t>(b.stride * size_t(std::max(rect.h, 0)), 4);
    size_t capacity = 0;
    float* p = BlockCache::shared().take(n, &capacity);
    b.storage = std::shared_ptr<float[]>(p, [capacity](float* q) { BlockCache::shared().give(q, capacity); });
    b.data = b.storage.get();
    return b;
}

}  // namespace

Buffer Buffer::allocate(const IRect& rect) { return pooled(rect, 4); }

Buffer Buffer::allocateGrey(const IRect& rect, float alpha) {
    Buffer b = pooled(rect, 1);
    b.greyAlpha = alpha;
    return b;
}

void Buffer::copyOut(const IRect& r, float* dst, size_t dstStride) const {
    // A plane is read a short segment a row (a tile's width), too short for the hardware to
    // see the stream: the segment two rows ahead is asked for while this one is spread.
    constexpr int kAheadRows = 2;
    for (int y = r.y; y < r.maxY(); ++y) {
        float* o = dst + size_t(y - r.y) * dstStride;
        if (channels == 4) {
            std::memcpy(o, at(r.x, y), size_t(r.w) * 4 * sizeof(float));
            continue;
        }
        if (y + kAheadRows < r.maxY()) {
            const float* ahead = at(r.x, y + kAheadRows);
            for (int i = 0; i < r.w; i += 16) __builtin_prefetch(ahead + i);
            __builtin_prefetch(ahead + r.w - 1);
        }
        expandGreyRow(greyAlpha, o, at(r.x, y), r.w);
    }
}

cik::SamplerView Buffer::view(bool nearest, CGRect extent) const {
    cik::SamplerView v;
    v.data = data;
    v.x0 = rect.x, v.y0 = rect.y, v.w = rect.w, v.h = rect.h;
    v.stride = stride;
    v.nearest = nearest;
    if (isInfiniteRect(extent))
        v.extent = {-1e30f, -1e30f, 2e30f, 2e30f};
    else
        v.extent = {float(extent.origin.x), float(extent.origin.y), float(extent.size.width),
                    float(extent.size.height)};
    return v;
}

namespace {
void releaseScratchPools();
}  // namespace

void releaseCachedBuffers() {
    BlockCache::shared().clear();
    releaseScratchPools();
}

void zeroRect(float* dst, size_t stride, int w, int h) {
    for (int y = 0; y < h; ++y) std::memset(dst + size_t(y) * stride, 0, size_t(w) * 4 * sizeof(float));
}

// Scratch -------------------------------------------------------------------

namespace {
// What a thread keeps for its next scratch buffers: tiles come again and again at the same sizes,
// but a whole picture's buffer (a still at export size is tens of megabytes) is given back. The
// kept buffers of every thread are freed by releaseCachedBuffers (a thread that rendered a burst
// of stills and then sits idle would otherwise hold them for good).
constexpr size_t kScratchKeptFloats = size_t(32) << 20 >> 2;  // 32 MB a thread
struct ScratchPool;
std::mutex& scratchPoolsMutex() {
    static auto* m = new std::mutex();
    return *m;
}
std::vector<ScratchPool*>& scratchPools() {
    static auto* pools = new std::vector<ScratchPool*>();
    return *pools;
}
struct KeptScratch {
    float* data;
    size_t floats;
    IdleClock::time_point given;
};
struct ScratchPool {
    std::mutex m;                   // the owning thread, and releaseCachedBuffers or the idle trim from any thread
    std::vector<KeptScratch> free;  // in the order given back: the idle ones first
    size_t keptFloats = 0;
    ScratchPool() {
        std::lock_guard<std::mutex> lock(scratchPoolsMutex());
        scratchPools().push_back(this);
    }
    ~ScratchPool() {
        {
            std::lock_guard<std::mutex> lock(scratchPoolsMutex());
            auto& pools = scratchPools();
            pools.erase(std::remove(pools.begin(), pools.end(), this), pools.end());
        }
        release();
    }
    void release() {
        std::lock_guard<std::mutex> lock(m);
        for (auto& f : free) delete[] f.data;
        free.clear();
        keptFloats = 0;
    }
    /// Frees what was given back longer than kBufferIdle before `now`; the floats freed.
    size_t dropIdle(IdleClock::time_point now) {
        std::lock_guard<std::mutex> lock(m);
        size_t n = 0, freed = 0;
        while (n < free.size() && now - free[n].given > kBufferIdle) {
            freed += free[n].floats;
            delete[] free[n].data;
            ++n;
        }
        keptFloats -= freed;
        if (n) free.erase(free.begin(), free.begin() + long(n));
        return freed;
    }
};
thread_local ScratchPool tScratch;

void releaseScratchPools() {
    std::lock_guard<std::mutex> lock(scratchPoolsMutex());
    for (ScratchPool* pool : scratchPools()) pool->release();
}

void startIdleTrimming() {
    static std::once_flag once;
    std::call_once(once, [] {
        std::thread([] {
            for (;;) {
                std::this_thread::sleep_for(kTrimInterval);
                releaseIdleBuffers(IdleClock::now());
            }
        }).detach();
    });
}
}  // namespace

size_t releaseIdleBuffers(std::chrono::steady_clock::time_point now) {
    size_t floats = BlockCache::shared().trim(now);
    {
        std::lock_guard<std::mutex> lock(scratchPoolsMutex());
        for (ScratchPool* pool : scratchPools()) floats += pool->dropIdle(now);
    }
    // Buffers below the size that gets pages of its own went back to the allocator's arenas, with
    // whatever else the finished renders freed there: the free pages go back to the system.
    if (floats) malloc_trim(0);
    return floats * sizeof(float);
}

size_t keptBlockBytes() { return BlockCache::shared().heldFloats() * sizeof(float); }

FreshBuffers freshBuffers() {
    const BlockCache& c = BlockCache::shared();
    return {c.freshBlocks(), c.freshFloats() * sizeof(float)};
}

size_t keptScratchBytes() {
    std::lock_guard<std::mutex> lock(scratchPoolsMutex());
    size_t floats = 0;
    for (ScratchPool* pool : scratchPools()) {
        std::lock_guard<std::mutex> poolLock(pool->m);
        floats += pool->keptFloats;
    }
    return floats * sizeof(float);
}

Scratch::Scratch(size_t floats) : size_(floats) {
    {
        std::lock_guard<std::mutex> lock(tScratch.m);
        auto& pool = tScratch.free;
        for (size_t i = pool.size(); i-- > 0;) {
            // About the size asked for: a larger buffer (a still's) kept in use by small tiles
            // would never go idle.
            if (pool[i].floats >= floats && pool[i].floats <= floats * 2 + 4096) {
                data_ = pool[i].data;
                size_ = pool[i].floats;
                tScratch.keptFloats -= size_;
                pool.erase(pool.begin() + long(i));
                return;
            }
        }
    }
    data_ = new float[floats ? floats : 4];
}

Scratch::~Scratch() {
    {
        std::lock_guard<std::mutex> lock(tScratch.m);
        auto& pool = tScratch.free;
        if (pool.size() < 16 && tScratch.keptFloats + size_ <= kScratchKeptFloats) {
            pool.push_back({data_, size_, IdleClock::now()});
            tScratch.keptFloats += size_;
            startIdleTrimming();
            return;
        }
    }
    delete[] data_;
}

// Evaluation ------------------------------------------------------------------

void Node::evalTile(EvalContext&, const IRect&, float* dst, size_t stride) const { (void)dst, (void)stride; }
void Node::evalWhole(EvalContext&, Buffer&) const {}

bool EvalContext::has(const Node* node) const {
    for (auto& b : buffers)
        if (b.first == node) return true;
    return false;
}

void EvalContext::release(const Node* node) {
    buffers.erase(std::remove_if(buffers.begin(), buffers.end(), [&](const auto& b) { return b.first == node; }),
                  buffers.end());
    std::lock_guard<std::mutex> lock(expandLock_);
    for (auto it = expanded_.begin(); it != expanded_.end();) it = it->first == node ? expanded_.erase(it) : it + 1;
}

const Buffer* EvalContext::find(const Node* node) const {
    for (auto& b : buffers)
        if (b.first == node) return &b.second;
    return nullptr;
}

const Buffer& EvalContext::buffer(const NodeRef& node) const {
    static const Buffer empty;
    const Buffer* b = find(node.get());
    if (!b) return empty;
    if (b->channels == 4) return *b;
    // Readers that sample a buffer see RGBA: the plane is spread once and kept
    // (a deque keeps the references handed out valid).
    std::lock_guard<std::mutex> lock(expandLock_);
    for (auto& e : expanded_)
        if (e.first == node.get()) return e.second;
    Buffer rgba = Buffer::allocate(b->rect);
    b->copyOut(b->rect, rgba.data, rgba.stride);
    expanded_.emplace_back(node.get(), std::move(rgba));
    return expanded_.back().second;
}

cik::SamplerView EvalContext::view(const NodeRef& node) const { return buffer(node).view(node->nearest, node->extent); }

namespace {

struct MemoEntry {
    const Node* node;
    IRect rect;
    std::unique_ptr<float[]> pixels;  // own memory: outlives the scratch pool at thread exit
    size_t capacity = 0;
};
thread_local std::vector<MemoEntry> tMemo;
/// Pixel blocks of forgotten entries, handed out again (tiles repeat their sizes).
thread_local std::vector<std::pair<std::unique_ptr<float[]>, size_t>> tMemoFree;

std::pair<std::unique_ptr<float[]>, size_t> memoBlock(size_t n) {
    for (size_t i = tMemoFree.size(); i-- > 0;) {
        if (tMemoFree[i].second < n) continue;
        auto block = std::move(tMemoFree[i]);
        tMemoFree.erase(tMemoFree.begin() + long(i));
        return block;
    }
    return {std::unique_ptr<float[]>(new float[n]), n};
}

void copyRows(const float* src, size_t srcStride, float* dst, size_t dstStride, int w, int h) {
    for (int y = 0; y < h; ++y)
        std::memcpy(dst + size_t(y) * dstStride, src + size_t(y) * srcStride, size_t(w) * 4 * sizeof(float));
}

}  // namespace

void EvalContext::beginTile() {
    for (auto& m : tMemo)
        if (tMemoFree.size() < 8) tMemoFree.emplace_back(std::move(m.pixels), m.capacity);
    tMemo.clear();
}

const float* EvalContext::sharedPixels(const NodeRef& node, const IRect& r, size_t& stride) {
    if (!isShared(node.get())) return nullptr;
    stride = size_t(r.w) * 4;
    for (auto& m : tMemo)
        if (m.node == node.get() && m.rect == r) return m.pixels.get();
    auto [pixels, capacity] = memoBlock(stride * size_t(r.h));
    evalNode(node, r, pixels.get(), stride);
    tMemo.push_back({node.get(), r, std::move(pixels), capacity});
    return tMemo.back().pixels.get();
}

void EvalContext::eval(const NodeRef& node, const IRect& r, float* dst, size_t stride) {
    size_t memoStride = 0;
    if (const float* memo = sharedPixels(node, r, memoStride)) return copyRows(memo, memoStride, dst, stride, r.w, r.h);
    evalNode(node, r, dst, stride);
}

int EvalContext::evalGrey(const NodeRef& node, const IRect& r, float* plane, size_t stride, float& alpha) {
    if (find(node.get()) || isShared(node.get()) || !(intersect(r, enclosing(node->extent)) == r)) return -1;
    return node->evalGreyTile(*this, r, plane, stride, alpha);
}

void EvalContext::evalNode(const NodeRef& node, const IRect& r, float* dst, size_t stride) {
    for (auto& [n, buf] : buffers) {
        if (n != node.get()) continue;
        const IRect in = intersect(r, buf.rect);
        if (!(in == r)) zeroRect(dst, stride, r.w, r.h);
        if (!in.empty()) buf.copyOut(in, dst + size_t(in.y - r.y) * stride + size_t(in.x - r.x) * 4, stride);
        return;
    }
    const IRect e = enclosing(node->extent);
    const IRect in = intersect(r, e);
    if (in.empty()) {
        zeroRect(dst, stride, r.w, r.h);
        return;
    }
    if (in == r) {
        node->evalTile(*this, r, dst, stride);
        return;
    }
    zeroRect(dst, stride, r.w, r.h);
    node->evalTile(*this, in, dst + size_t(in.y - r.y) * stride + size_t(in.x - r.x) * 4, stride);
}

// Thread pool ---------------------------------------------------------------

namespace {

struct Job {
    const std::function<void(size_t)>* fn = nullptr;
    size_t count = 0;
    std::atomic<size_t> next{0};
    std::atomic<size_t> done{0};
    std::mutex m;
    std::condition_variable cv;
    std::exception_ptr failure;  // the first item's exception, rethrown by run()

    // Runs items until none are left; true if this call finished the last one.
    // An item that throws counts as done: a worker thread never lets an
    // exception out (it would end the program), the caller gets it instead.
    void work() {
        for (;;) {
            size_t i = next.fetch_add(1);
            if (i >= count) return;
            try {
                (*fn)(i);
            } catch (...) {
                std::lock_guard<std::mutex> lock(m);
                if (!failure) failure = std::current_exception();
            }
            if (done.fetch_add(1) + 1 == count) {
                std::lock_guard<std::mutex> lock(m);
                cv.notify_all();
            }
        }
    }
};

/// Waits for `ready` by spinning for up to about 50 µs: the gaps between the
/// passes of one render are shorter than a sleeping thread takes to wake.
template <class Ready>
bool spinUntil(const Ready& ready) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(50);
    for (int i = 1;; ++i) {
        if (ready()) return true;
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
        if (i % 64 == 0 && std::chrono::steady_clock::now() > until) return false;
    }
}

thread_local int tCallingThreadOnly = 0;
// Renders asked for on this thread run at low priority (scopes open), or the thread is one of the
// low-priority workers.
thread_local int tLowPriority = 0;
thread_local bool tLowPriorityWorker = false;

/// How much lower (nice) the low-priority workers run: the scheduler then gives a busy preview's
/// render threads about nine tenths of the processors they share.
constexpr int kLowPriorityNice = 10;

class Pool {
public:
    static Pool& shared() {
        static Pool* pool = new Pool(false);  // never destroyed: workers may outlive statics
        return *pool;
    }
    /// Workers of their own for low-priority renders, niced: the caller hands its render over whole.
    static Pool& lowPriority() {
        static Pool* pool = new Pool(true);
        return *pool;
    }

    void setThreads(int n) {
        std::lock_guard<std::mutex> lock(m_);
        wanted_ = std::max(1, n);
        // The caller takes part in renders of the shared pool; a low-priority render is all the workers'.
        const int workers = low_ ? wanted_.load() : wanted_ - 1;
        while (int(workers_.size()) < workers) {
            const int index = int(workers_.size());
            workers_.emplace_back([this, index] { loop(index); });
        }
    }
    int threads() { return wanted_.load(); }

    void run(size_t count, const std::function<void(size_t)>& fn) {
        if (count == 0) return;
        // A thread that asked for low priority leaves its render to the low-priority workers and waits;
        // one of them takes part in its own renders' passes.
        const bool handOver = low_ && !tLowPriorityWorker;
        const int helpers = handOver ? wanted_.load() : wanted_.load() - 1;
        if (!handOver && (count == 1 || helpers <= 0 || tCallingThreadOnly > 0)) {
            for (size_t i = 0; i < count; ++i) fn(i);
            return;
        }
        auto job = std::make_shared<Job>();
        job->fn = &fn;
        job->count = count;
        const size_t copies =
            handOver ? std::min<size_t>(size_t(helpers), count) : std::min<size_t>(size_t(helpers), count - 1);
        {
            std::lock_guard<std::mutex> lock(m_);
            for (size_t i = 0; i < copies; ++i) queue_.push_back(job);
            queued_ += copies;
        }
        // One wake-up per copy: idle workers beyond the wanted count sleep on.
        for (size_t i = 0; i < copies; ++i) cv_.notify_one();
        if (!handOver) job->work();
        if (!spinUntil([&] { return job->done.load() == count; })) {
            std::unique_lock<std::mutex> lock(job->m);
            job->cv.wait(lock, [&] { return job->done.load() == count; });
        }
        std::lock_guard<std::mutex> lock(job->m);
        if (job->failure) std::rethrow_exception(job->failure);
    }

private:
    // As many threads as the processors the process may keep busy (its affinity mask and its
    // group's quota), not the machine's: more would take turns on the same processors.
    explicit Pool(bool low) : low_(low) { setThreads(int(NSProcessInfo::processInfo().activeProcessorCount())); }

    std::shared_ptr<Job> take() {
        std::shared_ptr<Job> job = std::move(queue_.front());
        queue_.pop_front();
        --queued_;
        return job;
    }

    void loop(int index) {
        if (low_) {
            tLowPriorityWorker = true;
            // This thread only (Linux: a thread's own id); a priority that cannot be lowered stays.
            setpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)), kLowPriorityNice);
        }
        const int inUse = low_ ? 0 : 1;  // the caller is the first in use of the shared pool
        for (;;) {
            std::shared_ptr<Job> job;
            // Workers in use look for the next pass for a moment before sleeping.
            if (index < wanted_.load() - inUse && spinUntil([&] { return queued_.load() > 0; })) {
                std::lock_guard<std::mutex> lock(m_);
                if (!queue_.empty()) job = take();
            }
            if (!job) {
                std::unique_lock<std::mutex> lock(m_);
                cv_.wait(lock, [&] { return !queue_.empty(); });
                job = take();
            }
            job->work();
        }
    }

    std::mutex m_;
    std::condition_variable cv_;
    std::deque<std::shared_ptr<Job>> queue_;
    std::atomic<size_t> queued_{0};  // queue_.size(), read without the lock
    std::vector<std::thread> workers_;
    std::atomic<int> wanted_{1};
    const bool low_;
};

}  // namespace

void parallelFor(size_t count, const std::function<void(size_t)>& fn) {
    (tLowPriority > 0 || tLowPriorityWorker ? Pool::lowPriority() : Pool::shared()).run(count, fn);
}
CallingThreadOnly::CallingThreadOnly() { ++tCallingThreadOnly; }
CallingThreadOnly::~CallingThreadOnly() { --tCallingThreadOnly; }
LowPriorityRenders::LowPriorityRenders() { ++tLowPriority; }
LowPriorityRenders::~LowPriorityRenders() { --tLowPriority; }
void setThreadCount(int n) {
    Pool::shared().setThreads(n);
    Pool::lowPriority().setThreads(n);
}
int threadCount() { return Pool::shared().threads(); }

}  // namespace ci
