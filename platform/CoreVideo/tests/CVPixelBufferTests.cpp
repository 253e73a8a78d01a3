/*
 * Checks how pixel buffers are laid out, owned, locked and recycled. A buffer reference is a
 * shared owner: copies keep the memory alive, and dropping the last one frees it, runs the
 * caller's release callback or returns it to its pool. Layout checks use lower bounds for row
 * lengths because rows may be padded. The pool tests recognise recycled memory by its base
 * address, so the order in which references are dropped and new buffers requested decides their
 * results.
 */
#include <CoreVideo/CoreVideo.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

// Expected geometry for one format. The fields ending in 1 describe the second plane and are read
// only when planes is not 0; row lengths are minimums, without padding.
struct LayoutCase {
    OSType format;
    size_t width, height;
    size_t planes;  // as CVPixelBufferGetPlaneCount reports (0 = packed)
    size_t minRowBytes0, width1, height1, minRowBytes1;
};

TEST(CVPixelBuffer, LayoutPerFormat) {
    // In the 4:2:0 formats the second plane has half the width and height, rounded up. For 5×3
    // that is 3×2 samples, each a two-byte CbCr pair, so a row needs at least 6 bytes.
    const LayoutCase cases[] = {
        {kCVPixelFormatType_32BGRA, 5, 3, 0, 20, 0, 0, 0},
        {kCVPixelFormatType_32ARGB, 7, 2, 0, 28, 0, 0, 0},
        {kCVPixelFormatType_32RGBA, 1, 1, 0, 4, 0, 0, 0},
        {kCVPixelFormatType_OneComponent8, 3, 3, 0, 3, 0, 0, 0},
        {kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, 5, 3, 2, 5, 3, 2, 6},
        {kCVPixelFormatType_420YpCbCr8BiPlanarFullRange, 4, 4, 2, 4, 2, 2, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        CVPixelBufferRef b;
        ASSERT_EQ(CVPixelBufferCreate(c.width, c.height, c.format, nullptr, &b), kCVReturnSuccess);
        EXPECT_EQ(CVPixelBufferGetWidth(b), c.width);
        EXPECT_EQ(CVPixelBufferGetHeight(b), c.height);
        EXPECT_EQ(CVPixelBufferGetPixelFormatType(b), c.format);
        EXPECT_EQ(CVPixelBufferGetPlaneCount(b), c.planes);
        EXPECT_EQ(CVPixelBufferIsPlanar(b), c.planes > 0);
        // A packed buffer reports 0 planes, so its row length comes from the whole-buffer getter.
        size_t bpr0 = c.planes ? CVPixelBufferGetBytesPerRowOfPlane(b, 0) : CVPixelBufferGetBytesPerRow(b);
        EXPECT_GE(bpr0, c.minRowBytes0);
        // Without attributes rows are padded to a multiple of 16: five BGRA pixels take 20 bytes,
        // so the row is at least 32.
        EXPECT_EQ(bpr0 % 16, 0u);
        // Plane 0 is answerable for packed formats too and is the start of the buffer.
        EXPECT_EQ(CVPixelBufferGetBaseAddress(b), CVPixelBufferGetBaseAddressOfPlane(b, 0));
        if (c.planes) {
            EXPECT_EQ(CVPixelBufferGetWidthOfPlane(b, 1), c.width1);
            EXPECT_EQ(CVPixelBufferGetHeightOfPlane(b, 1), c.height1);
            EXPECT_GE(CVPixelBufferGetBytesPerRowOfPlane(b, 1), c.minRowBytes1);
            // The chroma plane lies after the whole luma plane inside the data.
            auto* y = static_cast<uint8_t*>(CVPixelBufferGetBaseAddressOfPlane(b, 0));
            auto* uv = static_cast<uint8_t*>(CVPixelBufferGetBaseAddressOfPlane(b, 1));
            // Row padding counts toward the luma size. If the 5×3 case has 16-byte rows, chroma
            // may start at byte 48 at the earliest, not at 15.
            EXPECT_GE(uv, y + bpr0 * c.height);
            // The end of the last chroma row has to stay within the reported data size, which
            // callers use to clear or copy the whole buffer.
            EXPECT_LE(uv + CVPixelBufferGetBytesPerRowOfPlane(b, 1) * c.height1, y + CVPixelBufferGetDataSize(b));
            // Index 2 is one past the last plane and gives null.
            EXPECT_EQ(CVPixelBufferGetBaseAddressOfPlane(b, 2), nullptr);
        }
    }
}

TEST(CVPixelBuffer, RowAlignmentAttribute) {
    CVPixelBufferAttributes attrs;
    // 20 bytes of pixels round up to one 64-byte unit.
    attrs.bytesPerRowAlignment = 64;
    CVPixelBufferRef b;
    ASSERT_EQ(CVPixelBufferCreate(5, 2, kCVPixelFormatType_32BGRA, &attrs, &b), kCVReturnSuccess);
    EXPECT_EQ(CVPixelBufferGetBytesPerRow(b), 64u);
    // With 4 the row stays at 20, which is not a multiple of 16, so the attribute replaces the
    // default alignment instead of adding to it.
    attrs.bytesPerRowAlignment = 4;
    ASSERT_EQ(CVPixelBufferCreate(5, 2, kCVPixelFormatType_32BGRA, &attrs, &b), kCVReturnSuccess);
    EXPECT_EQ(CVPixelBufferGetBytesPerRow(b), 20u);
}

TEST(CVPixelBuffer, BadArgumentsGiveErrorsAndNoBuffer) {
    CVPixelBufferRef b;
    // Each failure has its own status, and the output is null whenever creation fails.
    EXPECT_EQ(CVPixelBufferCreate(0, 4, kCVPixelFormatType_32BGRA, nullptr, &b), kCVReturnInvalidSize);
    EXPECT_EQ(b, nullptr);
    EXPECT_EQ(CVPixelBufferCreate(4, 4, CVFourCC("zzzz"), nullptr, &b), kCVReturnInvalidPixelFormat);
    EXPECT_EQ(b, nullptr);
    std::vector<uint8_t> bytes(64);
    // Four BGRA pixels need 16 bytes per row and the caller offers 8.
    EXPECT_EQ(CVPixelBufferCreateWithBytes(4, 4, kCVPixelFormatType_32BGRA, bytes.data(), 8, nullptr, nullptr, &b),
              kCVReturnInvalidArgument);  // rows shorter than 4 pixels
    // This call takes a single base address and row length, which cannot describe two planes, so
    // the biplanar format is refused although its size is valid.
    EXPECT_EQ(CVPixelBufferCreateWithBytes(2, 2, kCVPixelFormatType_420YpCbCr8BiPlanarFullRange, bytes.data(), 8,
                                           nullptr, nullptr, &b),
              kCVReturnInvalidPixelFormat);
    // Null buffers answer zeros.
    EXPECT_EQ(CVPixelBufferGetBaseAddress(nullptr), nullptr);
    EXPECT_EQ(CVPixelBufferLockBaseAddress(nullptr, 0), kCVReturnInvalidArgument);
}

TEST(CVPixelBuffer, WrapsCallerBytesAndReleasesThemOnce) {
    // Three rows of 16 bytes: 12 bytes of pixels and 4 of padding. The caller's row length has to
    // be kept as given.
    std::vector<uint8_t> bytes(3 * 16, 7);
    int released = 0;
    void* releasedAddress = nullptr;
    {
        // The inner scope ends the last reference before the counters are read. The callback
        // captures them by reference, so they are declared outside.
        CVPixelBufferRef b;
        ASSERT_EQ(CVPixelBufferCreateWithBytes(
                      3, 3, kCVPixelFormatType_32BGRA, bytes.data(), 16,
                      [&](void* p) { ++released, releasedAddress = p; }, nullptr, &b),
                  kCVReturnSuccess);
        CVPixelBufferRef second = b;
        EXPECT_EQ(CVPixelBufferGetBaseAddress(b), bytes.data());
        EXPECT_EQ(CVPixelBufferGetBytesPerRow(b), 16u);
        // The second reference still owns the bytes, so the callback must not run yet; it runs
        // when that reference leaves the scope.
        b.reset();
        EXPECT_EQ(released, 0);
    }
    EXPECT_EQ(released, 1);
    EXPECT_EQ(releasedAddress, bytes.data());
}

TEST(CVPixelBuffer, LocksMustBalanceWithMatchingFlags) {
    CVPixelBufferRef b;
    ASSERT_EQ(CVPixelBufferCreate(2, 2, kCVPixelFormatType_32BGRA, nullptr, &b), kCVReturnSuccess);
    // An unlock without a lock is an error and must not push the count below zero.
    EXPECT_NE(CVPixelBufferUnlockBaseAddress(b, 0), kCVReturnSuccess);
    EXPECT_EQ(CVPixelBufferLockBaseAddress(b, kCVPixelBufferLock_ReadOnly), kCVReturnSuccess);
    // A refused unlock leaves the existing lock in place, which is why the next lock brings the
    // count to 2 and not 1.
    EXPECT_NE(CVPixelBufferUnlockBaseAddress(b, 0), kCVReturnSuccess);  // locked read-only, unlocked for writing
    EXPECT_EQ(CVPixelBufferLockBaseAddress(b, 0), kCVReturnSuccess);
    EXPECT_EQ(b->lockCount(), 2);
    // Each unlock passes the flags of the lock it ends, here the inner writing lock first and then
    // the read-only one.
    EXPECT_EQ(CVPixelBufferUnlockBaseAddress(b, 0), kCVReturnSuccess);
    EXPECT_EQ(CVPixelBufferUnlockBaseAddress(b, kCVPixelBufferLock_ReadOnly), kCVReturnSuccess);
    EXPECT_EQ(b->lockCount(), 0);
}

// Size and format together are what a pool needs to make buffers; a width alone is rejected
// further down.
CVPixelBufferAttributes poolBufferAttributes() {
    CVPixelBufferAttributes a;
    a.width = 8;
    a.height = 4;
    a.pixelFormatType = kCVPixelFormatType_32BGRA;
    return a;
}

TEST(CVPixelBufferPool, ReusesReleasedBuffers) {
    CVPixelBufferPoolRef pool;
    ASSERT_EQ(CVPixelBufferPoolCreate(nullptr, poolBufferAttributes(), &pool), kCVReturnSuccess);
    CVPixelBufferRef a;
    ASSERT_EQ(CVPixelBufferPoolCreatePixelBuffer(pool, &a), kCVReturnSuccess);
    EXPECT_EQ(CVPixelBufferGetWidth(a), 8u);
    // The address is remembered as a plain pointer, since holding a second reference would keep
    // the buffer from returning to the pool.
    void* firstBytes = CVPixelBufferGetBaseAddress(a);
    CVPixelBufferLockBaseAddress(a, 0);  // left locked: the pool hands it out unlocked again
    CVBufferSetAttachment(a, kWMImageBufferSourceEnlargementKey, 3);  // and without what described its last picture
    // Has to come before the next request, because a buffer still in use cannot be handed out
    // again.
    a.reset();
    CVPixelBufferRef again;
    ASSERT_EQ(CVPixelBufferPoolCreatePixelBuffer(pool, &again), kCVReturnSuccess);
    EXPECT_EQ(CVPixelBufferGetBaseAddress(again), firstBytes);
    EXPECT_EQ(again->lockCount(), 0);
    EXPECT_TRUE(again->attachments().empty());
    CVPixelBufferRef other;
    ASSERT_EQ(CVPixelBufferPoolCreatePixelBuffer(pool, &other), kCVReturnSuccess);
    // The first buffer is in use again, so the pool has to allocate a second one, bringing its
    // count to 2.
    EXPECT_NE(CVPixelBufferGetBaseAddress(other), firstBytes);
    EXPECT_EQ(CVPixelBufferPoolGetAllocatedCount(pool), 2u);
    other.reset();
    // Only the buffer just dropped is idle; the other is still referenced. The flush then discards
    // the idle one.
    EXPECT_EQ(CVPixelBufferPoolGetIdleCount(pool), 1u);
    CVPixelBufferPoolFlush(pool, kCVPixelBufferPoolFlushExcessBuffers);
    EXPECT_EQ(CVPixelBufferPoolGetIdleCount(pool), 0u);
}

TEST(CVPixelBufferPool, ThresholdMinimumAndBuffersOutlivingThePool) {
    CVPixelBufferPoolAttributes poolAttrs;
    // The minimum is allocated when the pool is created, so three buffers are idle before the
    // first request.
    poolAttrs.minimumBufferCount = 3;
    CVPixelBufferPoolRef pool;
    ASSERT_EQ(CVPixelBufferPoolCreate(&poolAttrs, poolBufferAttributes(), &pool), kCVReturnSuccess);
    EXPECT_EQ(CVPixelBufferPoolGetIdleCount(pool), 3u);
    // The third request is refused although one of the three prepared buffers is still idle, so
    // the threshold limits buffers in use, not buffers allocated.
    CVPixelBufferPoolAuxAttributes aux{2};
    CVPixelBufferRef a, b, c;
    EXPECT_EQ(CVPixelBufferPoolCreatePixelBufferWithAuxAttributes(pool, &aux, &a), kCVReturnSuccess);
    EXPECT_EQ(CVPixelBufferPoolCreatePixelBufferWithAuxAttributes(pool, &aux, &b), kCVReturnSuccess);
    EXPECT_EQ(CVPixelBufferPoolCreatePixelBufferWithAuxAttributes(pool, &aux, &c),
              kCVReturnWouldExceedAllocationThreshold);
    EXPECT_EQ(c, nullptr);
    // Two buffers are still out. They must keep their memory without the pool and free it
    // themselves when there is no pool to return to.
    pool.reset();
    // Still usable after the pool is gone, and freed normally.
    static_cast<uint8_t*>(CVPixelBufferGetBaseAddress(a))[0] = 1;
    a.reset();
    b.reset();

    // Height and pixel format are left unset, so the pool is refused and the output is null.
    CVPixelBufferAttributes incomplete;
    incomplete.width = 4;
    EXPECT_EQ(CVPixelBufferPoolCreate(nullptr, incomplete, &pool), kCVReturnInvalidPixelBufferAttributes);
    EXPECT_EQ(pool, nullptr);
}

}  // namespace
