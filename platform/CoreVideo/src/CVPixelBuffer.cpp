/*
 * Creates pixel buffers, counts their locks, stores their attachments and recycles them through
 * pools. CVPixelBufferFactory either allocates zeroed memory or wraps the caller's bytes, and the
 * buffer's destructor undoes whichever was done. A pool keeps its idle buffers in a PoolState; a
 * request takes one or allocates, and the reference it returns carries a deleter that puts the
 * buffer back when the last reference goes. PoolState's mutex guards the idle list and the
 * outstanding count, and each buffer has its own mutex for attachments.
 */
#include <CoreVideo/CVPixelBuffer.h>
#include <CoreVideo/CVPixelBufferPool.h>

#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <vector>

namespace {

constexpr size_t kDefaultRowAlignment = 16;
constexpr size_t kBaseAlignment = 64;

// Works for any multiple, not just powers of two: roundUp(6, 16) is 16 and roundUp(16, 16) stays
// 16. An alignment of 0 or 1 leaves the value alone.
size_t roundUp(size_t v, size_t a) { return a <= 1 ? v : (v + a - 1) / a * a; }

bool isBiPlanar(OSType f) {
    return f == kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange || f == kCVPixelFormatType_420YpCbCr8BiPlanarFullRange;
}

size_t bytesPerPixel(OSType f) {
    switch (f) {
    case kCVPixelFormatType_32ARGB:
    case kCVPixelFormatType_32BGRA:
    case kCVPixelFormatType_32RGBA: return 4;
    case kCVPixelFormatType_OneComponent8: return 1;
    // Zero means "not a packed format"; isSupportedFormat and wrap both rely on it, so a new
    // packed format must be added here.
    default: return 0;
    }
}

// Sizes above this are refused rather than risking overflow in row arithmetic.
constexpr size_t kMaxSide = 1u << 16;

}  // namespace

bool CVPixelBuffer::isSupportedFormat(OSType format) { return bytesPerPixel(format) != 0 || isBiPlanar(format); }

struct CVPixelBufferFactory {
    // Lays out all planes in one zeroed block. On failure `out` is left untouched.
    static CVReturn allocate(size_t w, size_t h, OSType format, const CVPixelBufferAttributes* attrs,
                             std::unique_ptr<CVPixelBuffer>* out) {
        if (w == 0 || h == 0 || w > kMaxSide || h > kMaxSide) return kCVReturnInvalidSize;
        if (!CVPixelBuffer::isSupportedFormat(format)) return kCVReturnInvalidPixelFormat;
        size_t align = attrs && attrs->bytesPerRowAlignment ? attrs->bytesPerRowAlignment : kDefaultRowAlignment;
        std::unique_ptr<CVPixelBuffer> b(new CVPixelBuffer());
        b->width_ = w;
        b->height_ = h;
        b->format_ = format;
        size_t offsets[2] = {0, 0};
        size_t total = 0;
        if (isBiPlanar(format)) {
            b->planeCount_ = 2;
            // Chroma is halved in both directions, rounding up so that an odd last column or row
            // still has a sample. A 5 x 3 picture gets 3 x 2 chroma samples of two bytes, 6 bytes
            // per row before alignment.
            size_t cw = (w + 1) / 2, ch = (h + 1) / 2;
            b->planes_[0] = {nullptr, w, h, roundUp(w, align)};
            b->planes_[1] = {nullptr, cw, ch, roundUp(cw * 2, align)};
            // The second plane starts on a 64-byte boundary like the first. For 5 x 3 with 16-byte
            // rows, luma takes 48 bytes, chroma starts at 64 and total is 64 + 16 * 2 = 96.
            offsets[1] = roundUp(b->planes_[0].bytesPerRow * h, kBaseAlignment);
            total = offsets[1] + b->planes_[1].bytesPerRow * ch;
        } else {
            b->planeCount_ = 1;
            b->planes_[0] = {nullptr, w, h, roundUp(w * bytesPerPixel(format), align)};
            total = b->planes_[0].bytesPerRow * h;
        }
        // aligned_alloc expects a size that is a multiple of the alignment, so 96 bytes become
        // 128. dataSize_ keeps the unrounded 96.
        void* mem = std::aligned_alloc(kBaseAlignment, roundUp(total, kBaseAlignment));
        if (!mem) return kCVReturnAllocationFailed;
        std::memset(mem, 0, total);
        // From here the buffer owns the memory and its destructor frees it; the planes are
        // pointers into the same block.
        b->owned_ = mem;
        b->dataSize_ = total;
        for (size_t i = 0; i < b->planeCount_; ++i) b->planes_[i].base = static_cast<uint8_t*>(mem) + offsets[i];
        *out = std::move(b);
        return kCVReturnSuccess;
    }

    // Uses the caller's memory without copying it. On failure the release callback is dropped
    // uncalled, so the bytes remain the caller's to free.
    static CVReturn wrap(size_t w, size_t h, OSType format, void* base, size_t bytesPerRow,
                         CVPixelBufferReleaseBytesCallback release, std::unique_ptr<CVPixelBuffer>* out) {
        if (w == 0 || h == 0 || w > kMaxSide || h > kMaxSide) return kCVReturnInvalidSize;
        size_t bpp = bytesPerPixel(format);
        // Two-plane formats are refused too, because one base address and one row length cannot
        // describe them.
        if (bpp == 0) return kCVReturnInvalidPixelFormat;
        // Rows may be padded but not shorter than the pixels: 100 pixels of 4 bytes need at least
        // 400.
        if (!base || bytesPerRow < w * bpp) return kCVReturnInvalidArgument;
        std::unique_ptr<CVPixelBuffer> b(new CVPixelBuffer());
        b->width_ = w;
        b->height_ = h;
        b->format_ = format;
        b->planeCount_ = 1;
        b->planes_[0] = {static_cast<uint8_t*>(base), w, h, bytesPerRow};
        b->dataSize_ = bytesPerRow * h;
        b->callerBytes_ = base;
        b->release_ = std::move(release);
        *out = std::move(b);
        return kCVReturnSuccess;
    }

    /// A buffer handed out again starts as a new one: no locks, and none of its last user's
    /// attachments (a reused frame would otherwise describe a picture it no longer holds).
    static void resetForReuse(CVPixelBuffer& b) {
        // Runs for fresh and recycled buffers alike. Pixels are not cleared, so a recycled buffer
        // still shows its last picture until it is written.
        b.locks_ = 0;
        b.readOnlyLocks_ = 0;
        std::lock_guard<std::mutex> lock(b.attachmentsMutex_);
        b.attachments_.clear();
    }
};

CVPixelBuffer::~CVPixelBuffer() {
    // At most one of the two applies: allocate sets owned_, wrap sets callerBytes_ and release_.
    // The callback is optional.
    if (owned_) std::free(owned_);
    if (release_) release_(callerBytes_);
}

// Locks are only counted; nothing blocks, and a second lock succeeds whatever the first one was.
CVReturn CVPixelBuffer::lock(CVPixelBufferLockFlags flags) {
    ++locks_;
    if (flags & kCVPixelBufferLock_ReadOnly) ++readOnlyLocks_;
    return kCVReturnSuccess;
}

// The flags must match a lock still held. After a single read-only lock, total and readOnly are
// both 1, so a plain unlock finds 1 - 1 = 0 writable locks and is refused, while a read-only
// unlock succeeds.
CVReturn CVPixelBuffer::unlock(CVPixelBufferLockFlags flags) {
    const bool ro = flags & kCVPixelBufferLock_ReadOnly;
    int total = locks_.load();
    int readOnly = readOnlyLocks_.load();
    if (total <= 0) return kCVReturnError;
    if (ro && readOnly <= 0) return kCVReturnInvalidArgument;
    if (!ro && total - readOnly <= 0) return kCVReturnInvalidArgument;
    if (ro) --readOnlyLocks_;
    --locks_;
    return kCVReturnSuccess;
}

CVReturn CVPixelBufferCreate(size_t width, size_t height, OSType pixelFormatType,
                             const CVPixelBufferAttributes* attributes, CVPixelBufferRef* pixelBufferOut) {
    if (!pixelBufferOut) return kCVReturnInvalidArgument;
    *pixelBufferOut = nullptr;
    std::unique_ptr<CVPixelBuffer> b;
    CVReturn r = CVPixelBufferFactory::allocate(width, height, pixelFormatType, attributes, &b);
    // The reference gets the ordinary deleter, so the memory goes with the last reference instead
    // of returning to a pool.
    if (r == kCVReturnSuccess) *pixelBufferOut = CVPixelBufferRef(std::move(b));
    return r;
}

CVReturn CVPixelBufferCreateWithBytes(size_t width, size_t height, OSType pixelFormatType, void* baseAddress,
                                      size_t bytesPerRow, CVPixelBufferReleaseBytesCallback releaseCallback,
                                      const CVPixelBufferAttributes*, CVPixelBufferRef* pixelBufferOut) {
    if (!pixelBufferOut) return kCVReturnInvalidArgument;
    *pixelBufferOut = nullptr;
    std::unique_ptr<CVPixelBuffer> b;
    CVReturn r = CVPixelBufferFactory::wrap(width, height, pixelFormatType, baseAddress, bytesPerRow,
                                            std::move(releaseCallback), &b);
    if (r == kCVReturnSuccess) *pixelBufferOut = CVPixelBufferRef(std::move(b));
    return r;
}

CVReturn CVPixelBufferLockBaseAddress(const CVPixelBufferRef& buffer, CVPixelBufferLockFlags flags) {
    return buffer ? buffer->lock(flags) : kCVReturnInvalidArgument;
}
CVReturn CVPixelBufferUnlockBaseAddress(const CVPixelBufferRef& buffer, CVPixelBufferLockFlags flags) {
    return buffer ? buffer->unlock(flags) : kCVReturnInvalidArgument;
}

size_t CVPixelBufferGetWidth(const CVPixelBufferRef& b) { return b ? b->width() : 0; }
size_t CVPixelBufferGetHeight(const CVPixelBufferRef& b) { return b ? b->height() : 0; }
OSType CVPixelBufferGetPixelFormatType(const CVPixelBufferRef& b) { return b ? b->pixelFormatType() : 0; }
// For a two-plane buffer this is the first plane, luma. The lock count is not consulted.
void* CVPixelBufferGetBaseAddress(const CVPixelBufferRef& b) { return b ? b->plane(0).base : nullptr; }
size_t CVPixelBufferGetBytesPerRow(const CVPixelBufferRef& b) { return b ? b->plane(0).bytesPerRow : 0; }
size_t CVPixelBufferGetDataSize(const CVPixelBufferRef& b) { return b ? b->dataSize() : 0; }
bool CVPixelBufferIsPlanar(const CVPixelBufferRef& b) { return b && b->isPlanar(); }
// Reports 0 for a buffer that is not planar, although its pixels are still reachable as plane 0
// through the functions below.
size_t CVPixelBufferGetPlaneCount(const CVPixelBufferRef& b) { return b && b->isPlanar() ? b->planeCount() : 0; }

namespace {
// Gives the per-plane getters one bounds check; a null buffer or an index past the last plane
// yields null, which they turn into null or 0.
const CVPixelBuffer::Plane* planeOf(const CVPixelBufferRef& b, size_t i) {
    if (!b || i >= b->planeCount()) return nullptr;
    return &b->plane(i);
}
}  // namespace

void* CVPixelBufferGetBaseAddressOfPlane(const CVPixelBufferRef& b, size_t i) {
    auto p = planeOf(b, i);
    return p ? p->base : nullptr;
}
size_t CVPixelBufferGetBytesPerRowOfPlane(const CVPixelBufferRef& b, size_t i) {
    auto p = planeOf(b, i);
    return p ? p->bytesPerRow : 0;
}
size_t CVPixelBufferGetWidthOfPlane(const CVPixelBufferRef& b, size_t i) {
    auto p = planeOf(b, i);
    return p ? p->width : 0;
}
size_t CVPixelBufferGetHeightOfPlane(const CVPixelBufferRef& b, size_t i) {
    auto p = planeOf(b, i);
    return p ? p->height : 0;
}

// ---------------------------------------------------------------------------
// Pool

namespace {

// Shared by the pool and every buffer it handed out, so a buffer released
// after its pool is gone still frees itself.
struct PoolState {
    std::mutex mutex;
    // Both attribute sets are written while the pool is being created and only read afterwards, so
    // they are read without the mutex.
    CVPixelBufferAttributes attributes;
    CVPixelBufferPoolAttributes poolAttributes;
    std::vector<std::unique_ptr<CVPixelBuffer>> idle;
    // Buffers handed out and not yet returned, including one still being allocated.
    size_t outstanding = 0;
    // Cleared by the pool's destructor. A deleter that obtained the state just before then sees
    // false and frees its buffer instead of adding it to a dead pool.
    bool alive = true;
};

}  // namespace

class CVPixelBufferPool {
public:
    std::shared_ptr<PoolState> state = std::make_shared<PoolState>();
    // Drops the idle buffers at once. Those still in use stay good and are freed by their own
    // deleters.
    ~CVPixelBufferPool() {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->alive = false;
        state->idle.clear();
    }
};

CVReturn CVPixelBufferPoolCreate(const CVPixelBufferPoolAttributes* poolAttributes,
                                 const CVPixelBufferAttributes& attrs, CVPixelBufferPoolRef* poolOut) {
    if (!poolOut) return kCVReturnInvalidArgument;
    *poolOut = nullptr;
    // The three fields are optional values and are dereferenced without a test from here on, also
    // by later requests.
    if (!attrs.width || !attrs.height || !attrs.pixelFormatType) return kCVReturnInvalidPixelBufferAttributes;
    auto pool = std::make_shared<CVPixelBufferPool>();
    auto& s = *pool->state;
    s.attributes = attrs;
    if (poolAttributes) s.poolAttributes = *poolAttributes;
    for (size_t i = 0; i < s.poolAttributes.minimumBufferCount; ++i) {
        std::unique_ptr<CVPixelBuffer> b;
        CVReturn r = CVPixelBufferFactory::allocate(*attrs.width, *attrs.height, *attrs.pixelFormatType, &attrs, &b);
        if (r != kCVReturnSuccess) return r == kCVReturnAllocationFailed ? kCVReturnPoolAllocationFailed : r;
        s.idle.push_back(std::move(b));
    }
    // Validate the attributes even when no buffer is kept ready.
    if (s.idle.empty()) {
        std::unique_ptr<CVPixelBuffer> probe;
        CVReturn r =
            CVPixelBufferFactory::allocate(*attrs.width, *attrs.height, *attrs.pixelFormatType, &attrs, &probe);
        if (r != kCVReturnSuccess) return r;
        // The probe is kept, so a pool with a minimum of 0 starts with one idle buffer and the
        // first request need not allocate.
        s.idle.push_back(std::move(probe));
    }
    *poolOut = std::move(pool);
    return kCVReturnSuccess;
}

CVReturn CVPixelBufferPoolCreatePixelBufferWithAuxAttributes(const CVPixelBufferPoolRef& pool,
                                                             const CVPixelBufferPoolAuxAttributes* aux,
                                                             CVPixelBufferRef* out) {
    if (!out) return kCVReturnInvalidArgument;
    *out = nullptr;
    if (!pool) return kCVReturnInvalidArgument;
    std::shared_ptr<PoolState> state = pool->state;
    std::unique_ptr<CVPixelBuffer> b;
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        // The limit concerns buffers in use, not memory: with a threshold of 3 and 3 handed out,
        // the request is refused even if idle buffers exist.
        if (aux && aux->allocationThreshold && state->outstanding >= aux->allocationThreshold)
            return kCVReturnWouldExceedAllocationThreshold;
        if (!state->idle.empty()) {
            // Takes the buffer returned last, at the end of the vector, so nothing has to be
            // shifted.
            b = std::move(state->idle.back());
            state->idle.pop_back();
        }
        // Counted before the allocation, in the same locked step as the threshold test, so that
        // concurrent requests cannot all pass the limit together.
        ++state->outstanding;
    }
    // Allocating and zeroing happen outside the mutex, so other threads can take and return
    // buffers meanwhile.
    if (!b) {
        const auto& a = state->attributes;
        CVReturn r = CVPixelBufferFactory::allocate(*a.width, *a.height, *a.pixelFormatType, &a, &b);
        if (r != kCVReturnSuccess) {
            std::lock_guard<std::mutex> lock(state->mutex);
            // No buffer came of this request, so its place in the count is given back; otherwise
            // the threshold would be reached too early.
            --state->outstanding;
            return kCVReturnPoolAllocationFailed;
        }
    }
    CVPixelBufferFactory::resetForReuse(*b);
    // The deleter holds the state weakly: a buffer in use does not keep the pool's state alive.
    std::weak_ptr<PoolState> weak = state;
    *out = CVPixelBufferRef(b.release(), [weak](CVPixelBuffer* raw) {
        // Declared before the lock so that it is destroyed after it. If the buffer was not moved
        // into idle, it is freed here with the mutex already released.
        std::unique_ptr<CVPixelBuffer> owned(raw);
        if (auto s = weak.lock()) {
            std::lock_guard<std::mutex> lock(s->mutex);
            // The count and the idle list change under one lock, so the allocated count never sees
            // the buffer twice or not at all.
            --s->outstanding;
            if (s->alive) s->idle.push_back(std::move(owned));
        }
    });
    return kCVReturnSuccess;
}

CVReturn CVPixelBufferPoolCreatePixelBuffer(const CVPixelBufferPoolRef& pool, CVPixelBufferRef* out) {
    return CVPixelBufferPoolCreatePixelBufferWithAuxAttributes(pool, nullptr, out);
}

CVPixelBufferAttributes CVPixelBufferPoolGetPixelBufferAttributes(const CVPixelBufferPoolRef& pool) {
    return pool ? pool->state->attributes : CVPixelBufferAttributes{};
}

CVPixelBufferPoolAttributes CVPixelBufferPoolGetAttributes(const CVPixelBufferPoolRef& pool) {
    return pool ? pool->state->poolAttributes : CVPixelBufferPoolAttributes{};
}

void CVPixelBufferPoolFlush(const CVPixelBufferPoolRef& pool, CVOptionFlags options) {
    if (!pool) return;
    auto& s = *pool->state;
    std::lock_guard<std::mutex> lock(s.mutex);
    size_t keep = (options & kCVPixelBufferPoolFlushExcessBuffers) ? 0 : s.poolAttributes.minimumBufferCount;
    // With a minimum of 2 and 5 idle buffers, a plain flush leaves 2 and the excess flag leaves
    // none. Buffers in use are unaffected and join the idle list when released, so it can grow
    // past the minimum again.
    if (s.idle.size() > keep) s.idle.resize(keep);
}

size_t CVPixelBufferPoolGetAllocatedCount(const CVPixelBufferPoolRef& pool) {
    if (!pool) return 0;
    std::lock_guard<std::mutex> lock(pool->state->mutex);
    return pool->state->outstanding + pool->state->idle.size();
}

size_t CVPixelBufferPoolGetIdleCount(const CVPixelBufferPoolRef& pool) {
    if (!pool) return 0;
    std::lock_guard<std::mutex> lock(pool->state->mutex);
    return pool->state->idle.size();
}

void CVPixelBuffer::setAttachment(const std::string& key, double value) {
    std::lock_guard<std::mutex> lock(attachmentsMutex_);
    attachments_[key] = value;
}

std::optional<double> CVPixelBuffer::attachment(const std::string& key) const {
    std::lock_guard<std::mutex> lock(attachmentsMutex_);
    const auto found = attachments_.find(key);
    if (found == attachments_.end()) return std::nullopt;
    return found->second;
}

// Returns a copy taken under the lock, so the caller can walk it while other threads change the
// attachments.
std::map<std::string, double> CVPixelBuffer::attachments() const {
    std::lock_guard<std::mutex> lock(attachmentsMutex_);
    return attachments_;
}

void CVBufferSetAttachment(const CVPixelBufferRef& buffer, const std::string& key, double value) {
    if (buffer) buffer->setAttachment(key, value);
}

std::optional<double> CVBufferGetAttachment(const CVPixelBufferRef& buffer, const std::string& key) {
    return buffer ? buffer->attachment(key) : std::nullopt;
}

// Merges into the destination: equal keys are overwritten, and its other attachments stay.
void CVBufferPropagateAttachments(const CVPixelBufferRef& source, const CVPixelBufferRef& destination) {
    if (!source || !destination || source == destination) return;
    // Iterates over a copy, so the source's mutex is released before the destination's is taken.
    // Two threads propagating in opposite directions therefore cannot deadlock.
    for (const auto& [key, value] : source->attachments()) destination->setAttachment(key, value);
}
