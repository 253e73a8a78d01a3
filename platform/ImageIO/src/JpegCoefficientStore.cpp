/*
 * Replaces three entries of the JPEG library's memory manager, so that its requests for
 * whole-picture block arrays end up in compact rows held here. The library's calls arrive in a
 * fixed order: request records each array's shape, realize maps one region for the compact rows of
 * all arrays, and access then lends out rows through each array's window. Moving a window packs
 * its rows back if they were lent for writing, then unpacks the newly wanted ones. The static
 * callbacks find their store through the decompressor's client_data.
 */
#include "JpegCoefficientStore.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include <emmintrin.h>
#include <jerror.h>
#include <sys/mman.h>
#include <unistd.h>

namespace imageio {

namespace {

// 2 MiB: the compact rows start on a multiple of this, so the mapping asks for this much extra to
// leave room for the shift.
constexpr size_t kLargePage = size_t(2) << 20;
/// Bytes of a block's AC coefficients: one a coefficient, the first (where DC would be) unused,
/// so that a block widens and narrows as one run of 64.
constexpr size_t kSlot = DCTSIZE2;
/// A coefficient outside the byte's range is marked so in its slot and kept beside the row.
constexpr int8_t kKeptBeside = -128;
/// A row with more coefficients kept beside it than this many a block is kept whole instead.
constexpr size_t kBesidePerBlock = 4;

// One unsigned comparison tests both ends: -127 becomes 0 and 127 becomes 254, while -128 becomes
// -1, which wraps to a huge value and fails. That keeps -128 free to serve as the marker.
bool fitsInSlot(JCOEF c) { return unsigned(int(c) + 127) <= 254u; }

}  // namespace

// One block array of the library, handed to it as an opaque pointer. A row's current values are in
// its whole copy if that is not empty, otherwise in its compact bytes plus its beside list; rows
// in a writable window may be newer than both.
struct JpegCoefficientStore::Array {
    struct Beside {
        // Block 2, coefficient 5 gives 2 × 64 + 5 = 133; unpack divides by 64 to get both back.
        uint32_t at;  // block in the row × 64 + coefficient
        JCOEF value;
    };
    JDIMENSION blocksPerRow = 0, rows = 0, windowRows = 0;
    int16_t* dc = nullptr;                    // rows × blocksPerRow
    int8_t* ac = nullptr;                     // rows × blocksPerRow × kSlot
    std::vector<std::vector<Beside>> beside;  // a row's coefficients that do not fit in a byte
    std::vector<std::vector<JCOEF>> whole;    // a row kept whole (once so, for good)
    std::vector<JCOEF> window;                // the rows handed out, as blocks
    std::vector<JBLOCKROW> windowRowPointers;
    // The rows now in the window; a count of 0 means it holds none.
    JDIMENSION heldStart = 0, heldCount = 0;
    // Set once the held rows have been lent for writing, and kept until the window moves, even if
    // the same rows are asked for again just to read.
    bool heldWritable = false;

    size_t compactBytes() const { return size_t(rows) * blocksPerRow * ((dcOnly ? 0 : kSlot) + sizeof(int16_t)); }
    bool dcOnly = false;  // no AC slots: a block's AC coefficients are zero unless its row is kept whole

    // The whole copy must be looked at first, since the compact AC bytes of such a row may have
    // been dropped.
    void unpack(JDIMENSION row, JBLOCK* out) const {
        const size_t n = blocksPerRow;
        if (!whole[row].empty()) {
            std::memcpy(out, whole[row].data(), n * sizeof(JBLOCK));
            return;
        }
        const int16_t* dcs = dc + size_t(row) * n;
        if (dcOnly) {
            std::memset(out, 0, n * sizeof(JBLOCK));
            for (size_t b = 0; b < n; ++b) out[b][0] = dcs[b];
            return;
        }
        const int8_t* slots = ac + size_t(row) * n * kSlot;
        for (size_t b = 0; b < n; ++b) {
            JCOEF* o = out[b];
            const int8_t* s = slots + b * kSlot;
            // Each byte widened to two with its sign: 16 coefficients a step.
            for (size_t k = 0; k < kSlot; k += 16) {
                // Pairing a byte with itself and shifting right arithmetically by 8 extends its
                // sign: 0xFE becomes 0xFEFE, then 0xFFFE, which is -2.
                const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + k));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(o + k), _mm_srai_epi16(_mm_unpacklo_epi8(bytes, bytes), 8));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(o + k + 8),
                                 _mm_srai_epi16(_mm_unpackhi_epi8(bytes, bytes), 8));
            }
            // Has to follow the widening, which writes slot 0 over the DC position.
            o[0] = dcs[b];
        }
        // Comes last, so that the true values replace the widened -128 markers.
        for (const Beside& e : beside[row]) out[e.at / kSlot][e.at % kSlot] = e.value;
    }

    // The reverse of unpack. It may turn a compact row into a whole one, but never the other way
    // round.
    void pack(JDIMENSION row, const JBLOCK* in) {
        const size_t n = blocksPerRow;
        if (!whole[row].empty()) {
            std::memcpy(whole[row].data(), in, n * sizeof(JBLOCK));
            return;
        }
        if (dcOnly) {
            int16_t* dcs = dc + size_t(row) * n;
            bool acZero = true;
            for (size_t b = 0; b < n; ++b) {
                dcs[b] = in[b][0];
                for (size_t k = 1; k < kSlot; ++k) acZero &= in[b][k] == 0;
            }
            // A single nonzero AC coefficient is enough to keep the row whole, as there are no
            // slots to put it in.
            if (!acZero) whole[row].assign(&in[0][0], &in[0][0] + n * kSlot);
            return;
        }
        auto& kept = beside[row];
        // The row is rewritten in full, so entries from an earlier pack would otherwise override
        // new values.
        kept.clear();
        int8_t* slots = ac + size_t(row) * n * kSlot;
        int16_t* dcs = dc + size_t(row) * n;
        for (size_t b = 0; b < n; ++b) {
            const JCOEF* c = in[b];
            int8_t* s = slots + b * kSlot;
            // 16 coefficients a step, each narrowed to a byte; those outside -127 … 127 are
            // flagged (the DC coefficient, kept apart, never is).
            const __m128i high = _mm_set1_epi16(127), low = _mm_set1_epi16(-127);
            __m128i outside = _mm_setzero_si128();
            for (size_t k = 0; k < kSlot; k += 16) {
                __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + k));
                const __m128i b8 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + k + 8));
                // Zeroes the DC lane, so a large DC value neither raises the flag nor reaches slot
                // 0.
                if (k == 0) a = _mm_insert_epi16(a, 0, 0);
                outside = _mm_or_si128(outside, _mm_or_si128(_mm_cmpgt_epi16(a, high), _mm_cmplt_epi16(a, low)));
                outside = _mm_or_si128(outside, _mm_or_si128(_mm_cmpgt_epi16(b8, high), _mm_cmplt_epi16(b8, low)));
                // Narrowing saturates, so 300 is stored as 127 for the moment; the loop below
                // overwrites such slots with the marker.
                _mm_storeu_si128(reinterpret_cast<__m128i*>(s + k), _mm_packs_epi16(a, b8));
            }
            dcs[b] = c[0];
            // Blocks with nothing flagged skip the scalar search.
            if (_mm_movemask_epi8(outside) == 0) continue;
            for (size_t k = 1; k < kSlot; ++k)
                if (!fitsInSlot(c[k])) {
                    s[k] = kKeptBeside;
                    kept.push_back({uint32_t(b * kSlot + k), c[k]});
                }
        }
        // With 100 blocks in a row, 400 entries still stay beside it; the 401st makes the row
        // whole.
        if (kept.size() <= n * kBesidePerBlock) return;
        // Kept whole from now on; the row's compact bytes are given back.
        whole[row].assign(&in[0][0], &in[0][0] + n * kSlot);
        // Swapping with an empty vector frees the memory, which clear() would keep.
        std::vector<Beside>().swap(kept);
        const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
        // The range is rounded inwards, because pages at its ends may also hold other rows or DC
        // values, and dropped pages read back as zero. With 4096-byte pages, slots from 5000 to
        // 14984 give back only 8192 to 12288.
        const uintptr_t from = (uintptr_t(slots) + page - 1) & ~(page - 1);
        const uintptr_t to = (uintptr_t(slots) + n * kSlot) & ~(page - 1);
        if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
    }
};

JpegCoefficientStore::JpegCoefficientStore() = default;

JpegCoefficientStore::~JpegCoefficientStore() {
    if (region_) munmap(region_, regionBytes_);
}

// Call once per decompressor: the library's realize function is saved before being replaced, and a
// second call would save our own, which would then call itself endlessly.
void JpegCoefficientStore::install(j_decompress_ptr cinfo) {
    cinfo->client_data = this;
    libraryRealize_ = cinfo->mem->realize_virt_arrays;
    cinfo->mem->request_virt_barray = request;
    cinfo->mem->realize_virt_arrays = realize;
    cinfo->mem->access_virt_barray = access;
}

size_t JpegCoefficientStore::bytesHeld() const {
    size_t bytes = 0;
    for (const auto& a : arrays_) {
        bytes += a->compactBytes() + a->window.size() * sizeof(JCOEF);
        // The per-row lists are empty until realize sizes them, hence the second bound.
        for (JDIMENSION r = 0; r < a->rows && r < a->whole.size(); ++r) {
            bytes += a->beside[r].capacity() * sizeof(Array::Beside) + a->whole[r].size() * sizeof(JCOEF);
            // A whole row's slots count as given back in full, although partly covered pages at
            // the ends stay mapped.
            if (!a->whole[r].empty() && !a->dcOnly) bytes -= size_t(a->blocksPerRow) * kSlot;
        }
    }
    return bytes;
}

JpegCoefficientStore& JpegCoefficientStore::of(j_common_ptr cinfo) {
    return *static_cast<JpegCoefficientStore*>(cinfo->client_data);
}

// The pre-zero flag is ignored, as the mapped memory starts at zero anyway. The returned pointer
// stays valid while arrays_ grows, because each Array is allocated on its own.
jvirt_barray_ptr JpegCoefficientStore::request(j_common_ptr cinfo, int pool, boolean, JDIMENSION blocksPerRow,
                                               JDIMENSION rows, JDIMENSION maxAccess) {
    JpegCoefficientStore& store = of(cinfo);
    if (pool != JPOOL_IMAGE) ERREXIT1(cinfo, JERR_BAD_POOL_ID, pool);
    if (store.realized_ || blocksPerRow == 0 || rows == 0 || maxAccess == 0) ERREXIT(cinfo, JERR_VIRTUAL_BUG);
    auto array = std::make_unique<Array>();
    array->blocksPerRow = blocksPerRow;
    array->rows = rows;
    array->windowRows = std::min(maxAccess, rows);
    // Copied here, so keepDCOnly has no effect on arrays already requested.
    array->dcOnly = store.dcOnly_;
    store.arrays_.push_back(std::move(array));
    return reinterpret_cast<jvirt_barray_ptr>(store.arrays_.back().get());
}

void JpegCoefficientStore::realize(j_common_ptr cinfo) {
    JpegCoefficientStore& store = of(cinfo);
    // Runs even when the store is already realized, since sample arrays still belong to the
    // library.
    if (store.libraryRealize_) store.libraryRealize_(cinfo);  // the library's own arrays, if any
    if (store.realized_) return;
    store.realized_ = true;
    size_t bytes = 0;
    for (const auto& a : store.arrays_) bytes += a->compactBytes();
    if (bytes == 0) return;
    // Zeroed by the system (the coefficients start at zero); large pages where it has them.
    store.regionBytes_ = bytes + kLargePage;
    void* region = mmap(nullptr, store.regionBytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (region == MAP_FAILED) {
        // Reset before the error exit, which normally does not return; region_ is still null, so
        // the destructor unmaps nothing.
        store.regionBytes_ = 0;
        ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0);
    }
    store.region_ = region;
    const uintptr_t aligned = (uintptr_t(region) + kLargePage - 1) & ~(kLargePage - 1);
    madvise(reinterpret_cast<void*>(aligned), bytes, MADV_HUGEPAGE);
    auto* at = reinterpret_cast<uint8_t*>(aligned);
    for (const auto& a : store.arrays_) {
        const size_t blocks = size_t(a->rows) * a->blocksPerRow;
        const size_t slots = a->dcOnly ? 0 : blocks * kSlot;
        a->ac = reinterpret_cast<int8_t*>(at);
        // The slots take a multiple of 64 bytes and the DC values two each, so every dc pointer
        // stays aligned for int16_t.
        a->dc = reinterpret_cast<int16_t*>(at + slots);
        at += slots + blocks * sizeof(int16_t);
        a->beside.resize(a->rows);
        a->whole.resize(a->rows);
        a->window.resize(size_t(a->windowRows) * a->blocksPerRow * kSlot);
        a->windowRowPointers.resize(a->windowRows);
        for (JDIMENSION r = 0; r < a->windowRows; ++r)
            a->windowRowPointers[r] = reinterpret_cast<JBLOCKROW>(&a->window[size_t(r) * a->blocksPerRow * kSlot]);
    }
}

// The returned rows are valid until a different range of the same array is asked for, which reuses
// the window.
JBLOCKARRAY JpegCoefficientStore::access(j_common_ptr cinfo, jvirt_barray_ptr array, JDIMENSION start, JDIMENSION count,
                                         boolean writable) {
    Array& a = *reinterpret_cast<Array*>(array);
    // A null ac means realize has not run; it is set even for DC-only arrays. Checking start
    // against rows first keeps the subtraction from wrapping.
    if (!a.ac || count == 0 || count > a.windowRows || start > a.rows || count > a.rows - start)
        ERREXIT(cinfo, JERR_BAD_VIRTUAL_ACCESS);
    // Only an exact match of start and count reuses the window; an overlapping range is packed and
    // unpacked afresh, so pending writes are seen.
    if (a.heldCount && (a.heldStart != start || a.heldCount != count)) {
        if (a.heldWritable)
            for (JDIMENSION i = 0; i < a.heldCount; ++i) a.pack(a.heldStart + i, a.windowRowPointers[i]);
        a.heldCount = 0;
        a.heldWritable = false;
    }
    if (!a.heldCount) {
        for (JDIMENSION i = 0; i < count; ++i) a.unpack(start + i, a.windowRowPointers[i]);
        a.heldStart = start;
        a.heldCount = count;
    }
    if (writable) a.heldWritable = true;
    return a.windowRowPointers.data();
}

}  // namespace imageio
