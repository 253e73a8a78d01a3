/*
 * Reads and edits the box structure of QuickTime/MP4 movies: it rewrites a finished file so that
 * chosen tracks carry boxed metadata descriptions, lists the metadata keys of a file's tracks, and
 * checks that sample tables are plausible for the file's size. Parsing turns bytes into a tree of
 * owned boxes, callers edit leaf payloads in it, and serializing recomputes the sizes. Rewriting
 * plans the new layout first, corrects the chunk offsets against it, and then writes, moving media
 * data on disk in blocks where the layout allows. The two reading entry points walk the top-level
 * headers and load just the structural boxes.
 */
#include "MovieBoxes.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace avmedia {

namespace {

using Bytes = std::vector<uint8_t>;

// Box integers are big-endian, so 00 00 01 2C reads as 300. The casts come before the shifts
// because a byte of 0x80 or more shifted left by 24 would not fit a signed int.
uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint64_t be64(const uint8_t* p) { return uint64_t(be32(p)) << 32 | be32(p + 4); }
void put32(Bytes& b, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) b.push_back(uint8_t(v >> shift));
}
// Overwrites four bytes already in place, where put32 appends. It patches sizes and chunk offsets
// whose value is known after the surrounding bytes exist.
void set32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24), p[1] = uint8_t(v >> 16), p[2] = uint8_t(v >> 8), p[3] = uint8_t(v);
}
void set64(uint8_t* p, uint64_t v) { set32(p, uint32_t(v >> 32)), set32(p + 4, uint32_t(v)); }
void putType(Bytes& b, const char* t) { b.insert(b.end(), t, t + 4); }

// One node of the parsed tree, owning its children. `container` decides which half is used:
// serialize ignores the payload of a container and the children of a leaf, so edits must go to the
// matching one.
struct Box {
    std::string type;
    Bytes payload;  // leaves: everything after the header
    std::vector<std::unique_ptr<Box>> children;
    bool container = false;

    // Searches direct children and returns the first match, or null. The pointer stays owned by
    // this box and is valid as long as that child is kept.
    Box* child(const std::string& t) {
        for (auto& c : children)
            if (c->type == t) return c.get();
        return nullptr;
    }
    void serialize(Bytes& out) const {
        // The size is written as 0 and patched once the content is out. An index is kept, not a
        // pointer, because appending may reallocate the buffer.
        size_t at = out.size();
        put32(out, 0);
        putType(out, type.c_str());
        if (container)
            for (auto& c : children) c->serialize(out);
        else
            out.insert(out.end(), payload.begin(), payload.end());
        // The header written is the 8-byte form, so a box read with a 16-byte header comes out 8
        // bytes shorter. The size must fit 32 bits; rewriteMovie refuses movie boxes above 256 MiB
        // when loading.
        set32(out.data() + at, uint32_t(out.size() - at));
    }
};

// Boxes of these types are parsed into children; everything else stays an opaque payload and is
// written back byte for byte. "stsd" is a leaf here, which lets rewriteMovie replace its payload
// as a whole. The list also selects which top-level boxes movieTablesFitFile opens.
bool isContainer(const std::string& t) {
    return t == "moov" || t == "trak" || t == "mdia" || t == "minf" || t == "stbl" || t == "edts" || t == "dinf";
}

// Splits a byte range into boxes, recursing into containers. Payloads are copied, so the input
// buffer may be released afterwards. An empty range succeeds with no boxes. On failure, boxes
// completed earlier remain in the output, so callers must look at the result first.
bool parseBoxes(const uint8_t* p, size_t n, std::vector<std::unique_ptr<Box>>& out) {
    size_t at = 0;
    while (at + 8 <= n) {
        uint64_t size = be32(p + at);
        size_t header = 8;
        // A 32-bit size of 1 means the real size follows the type as 64 bits, giving a 16-byte
        // header. A size of 0 means the box runs to the end of the enclosing range.
        if (size == 1) {
            if (at + 16 > n) return false;
            size = be64(p + at + 8);
            header = 16;
        } else if (size == 0) {
            size = n - at;
        }
        // A size smaller than its own header would make the payload length negative, and a size of
        // 0 left unresolved would stop the loop from advancing.
        if (size < header || at + size > n) return false;
        auto box = std::make_unique<Box>();
        box->type.assign(reinterpret_cast<const char*>(p + at + 4), 4);
        if (isContainer(box->type)) {
            box->container = true;
            if (!parseBoxes(p + at + header, size - header, box->children)) return false;
        } else {
            box->payload.assign(p + at + header, p + at + size);
        }
        out.push_back(std::move(box));
        at += size;
    }
    // The boxes must fill the range exactly. With 20 bytes holding one 16-byte box, 4 bytes are
    // left over, too few for a header, and the parse fails.
    return at == n;
}

// Version 1 of the track header stores its two times in 64 bits, not 32, which moves the id from
// offset 12 (4 + 4 + 4) to 20 (4 + 8 + 8). Asking for 24 bytes covers both forms. A missing or
// short header gives 0, which is not a valid id in the format.
uint32_t trackID(Box& trak) {
    Box* tkhd = trak.child("tkhd");
    if (!tkhd || tkhd->payload.size() < 24) return 0;
    return tkhd->payload[0] == 1 ? be32(tkhd->payload.data() + 20) : be32(tkhd->payload.data() + 12);
}

// A sample description for boxed metadata: one key per local id, each with its
// key declaration and well-known data type.
Bytes metadataSampleDescription(const std::vector<std::string>& keys) {
    Bytes entry;
    put32(entry, 0);
    putType(entry, "mebx");
    entry.insert(entry.end(), 6, 0);         // reserved
    entry.push_back(0), entry.push_back(1);  // data reference index
    Bytes table;
    put32(table, 0);
    putType(table, "keys");
    for (size_t i = 0; i < keys.size(); ++i) {
        const std::string& full = keys[i];
        auto slash = full.find('/');
        // Without a slash the whole string is the key, in the "mdta" space. For example
        // "mdta/title#com.apple.metadata.datatype.int32" gives space "mdta", key "title" and a
        // type that maps to code 67.
        std::string space = slash == std::string::npos ? "mdta" : full.substr(0, slash);
        std::string key = slash == std::string::npos ? full : full.substr(slash + 1);
        std::string type;
        auto hash = key.find('#');  // "key#datatype"
        if (hash != std::string::npos) type = key.substr(hash + 1), key.resize(hash);
        // The namespace field is exactly four bytes: shorter names are padded with spaces, longer
        // ones cut. putType would otherwise read past the end of a short string.
        space.resize(4, ' ');
        // Room reserved up front: small vectors that grow byte by byte trip GCC's bounds warnings.
        Bytes k;
        k.reserve(40 + key.size());
        put32(k, 0);
        // The local id, counted from 1, sits where a box has its type. That makes a key entry
        // shaped like a box, so the reader can split the table with parseBoxes.
        put32(k, uint32_t(i + 1));
        Bytes keyd;
        keyd.reserve(12 + key.size());
        // 12 covers the size, the type and the namespace. For the key "title" this box takes 17
        // bytes, and the whole entry 8 + 17 + 16 = 41.
        put32(keyd, uint32_t(12 + key.size()));
        putType(keyd, "keyd");
        putType(keyd, space.c_str());
        keyd.insert(keyd.end(), key.begin(), key.end());
        Bytes dtyp;
        dtyp.reserve(16);
        put32(dtyp, 16);
        putType(dtyp, "dtyp");
        // Zero here marks the following code as one from the well-known type list. A type name
        // missing from the table is written as code 0, and reads back without a "#" suffix.
        put32(dtyp, 0);
        put32(dtyp, wellKnownDataType(type));
        k.insert(k.end(), keyd.begin(), keyd.end());
        k.insert(k.end(), dtyp.begin(), dtyp.end());
        set32(k.data(), uint32_t(k.size()));
        table.insert(table.end(), k.begin(), k.end());
    }
    set32(table.data(), uint32_t(table.size()));
    entry.insert(entry.end(), table.begin(), table.end());
    set32(entry.data(), uint32_t(entry.size()));
    Bytes stsd;
    put32(stsd, 0);  // version and flags
    put32(stsd, 1);  // entry count
    stsd.insert(stsd.end(), entry.begin(), entry.end());
    return stsd;
}

}  // namespace

namespace {
// Declared ahead of its definition because both lookups below share the table. Reading the same
// list in both directions keeps name and code conversions consistent.
const std::pair<const char*, uint32_t>* dataTypeTable(size_t* count);
}

uint32_t wellKnownDataType(const std::string& t) {
    size_t n = 0;
    const auto* table = dataTypeTable(&n);
    for (size_t i = 0; i < n; ++i)
        if (t == table[i].first) return table[i].second;
    return 0;
}

// Reverse of wellKnownDataType. An unlisted code gives an empty string, which
// readMetadataTrackKeys takes as a key without a type suffix.
std::string dataTypeName(uint32_t code) {
    size_t n = 0;
    const auto* table = dataTypeTable(&n);
    for (size_t i = 0; i < n; ++i)
        if (code == table[i].second) return table[i].first;
    return {};
}

namespace {
// Names and codes each occur once, so either column identifies a row; a new row must keep that,
// since the lookups stop at the first match. The table is static, so the returned pointer stays
// valid.
const std::pair<const char*, uint32_t>* dataTypeTable(size_t* count) {
    static const std::pair<const char*, uint32_t> table[] = {
        {"com.apple.metadata.datatype.UTF-8", 1},    {"com.apple.metadata.datatype.UTF-16", 2},
        {"com.apple.metadata.datatype.JPEG", 13},    {"com.apple.metadata.datatype.PNG", 14},
        {"com.apple.metadata.datatype.int8", 65},    {"com.apple.metadata.datatype.int16", 66},
        {"com.apple.metadata.datatype.int32", 67},   {"com.apple.metadata.datatype.int64", 74},
        {"com.apple.metadata.datatype.uint8", 75},   {"com.apple.metadata.datatype.uint16", 76},
        {"com.apple.metadata.datatype.uint32", 77},  {"com.apple.metadata.datatype.uint64", 78},
        {"com.apple.metadata.datatype.float32", 23}, {"com.apple.metadata.datatype.float64", 24},
    };
    *count = sizeof table / sizeof table[0];
    return table;
}
}  // namespace

namespace {

/// A file descriptor closed when it goes out of scope.
struct File {
    int fd = -1;
    // Opened for reading and writing because rewriteMovie edits in place. No create flag is given,
    // so a missing path leaves `fd` negative, which the caller must check.
    explicit File(const std::string& path) : fd(::open(path.c_str(), O_RDWR | O_CLOEXEC)) {}
    ~File() {
        if (fd >= 0) ::close(fd);
    }
    // Reads exactly n bytes or fails. pread may return less than asked, so the loop continues from
    // where it stopped; a return of 0 means the file ended early. Interrupted calls are retried.
    bool readAt(uint8_t* p, size_t n, uint64_t at) const {
        while (n > 0) {
            const ssize_t r = ::pread(fd, p, n, off_t(at));
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) return false;
            p += r, n -= size_t(r), at += uint64_t(r);
        }
        return true;
    }
    bool writeAt(const uint8_t* p, size_t n, uint64_t at) const {
        while (n > 0) {
            const ssize_t r = ::pwrite(fd, p, n, off_t(at));
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) return false;
            p += r, n -= size_t(r), at += uint64_t(r);
        }
        return true;
    }
    /// Moves the bytes [from, to) `by` bytes further into the file, last block first.
    bool shiftRight(uint64_t from, uint64_t to, uint64_t by) const {
        constexpr size_t kBlock = 8u << 20;
        Bytes block(size_t(std::min<uint64_t>(kBlock, to - from)));
        for (uint64_t end = to; end > from;) {
            const size_t n = size_t(std::min<uint64_t>(block.size(), end - from));
            end -= n;
            if (!readAt(block.data(), n, end) || !writeAt(block.data(), n, end + by)) return false;
        }
        return true;
    }
    /// Moves the bytes [from, to) `by` bytes towards the start, first block first.
    bool shiftLeft(uint64_t from, uint64_t to, uint64_t by) const {
        constexpr size_t kBlock = 8u << 20;
        Bytes block(size_t(std::min<uint64_t>(kBlock, to - from)));
        for (uint64_t start = from; start < to;) {
            const size_t n = size_t(std::min<uint64_t>(block.size(), to - start));
            if (!readAt(block.data(), n, start) || !writeAt(block.data(), n, start - by)) return false;
            start += n;
        }
        return true;
    }
};

}  // namespace

// Replaces the sample descriptions of the listed tracks and, with fastStart, puts the movie box
// ahead of the media. On failure it returns false and stores a reason if `error` is not null. The
// format checks come before the first write, so a movie rejected as malformed is left unchanged.
bool rewriteMovie(const std::string& path, const std::vector<MetadataTrackKeys>& metadataTracks, bool fastStart,
                  std::string* error) {
    auto fail = [&](const char* why) {
        if (error) *error = why;
        return false;
    };
    File file(path);
    struct stat st {};
    if (file.fd < 0 || ::fstat(file.fd, &st) != 0) return fail("cannot read the movie back");
    const uint64_t fileSize = uint64_t(st.st_size);

    // Top-level layout, read header by header: the media data stays on disk.
    struct Top {
        std::string type;
        uint64_t start, size;
    };
    std::vector<Top> tops;
    for (uint64_t at = 0; at + 8 <= fileSize;) {
        uint8_t header[16];
        if (!file.readAt(header, 8, at)) return fail("cannot read the movie back");
        uint64_t size = be32(header);
        if (size == 1) {
            if (at + 16 > fileSize || !file.readAt(header + 8, 8, at + 8)) return fail("malformed movie");
            size = be64(header + 8);
        }
        if (size == 0) size = fileSize - at;
        // Compared as a subtraction so that a huge 64-bit size cannot wrap around. `at` is at most
        // fileSize - 8 here.
        if (size < 8 || size > fileSize - at) return fail("malformed movie");
        tops.push_back({std::string(reinterpret_cast<char*>(header + 4), 4), at, size});
        at += size;
    }
    auto moovIt = std::find_if(tops.begin(), tops.end(), [](const Top& t) { return t.type == "moov"; });
    if (moovIt == tops.end()) return fail("movie without a movie box");
    if (moovIt->size > (256u << 20)) return fail("movie box too large");
    Bytes moovBytes(size_t(moovIt->size));
    if (!file.readAt(moovBytes.data(), moovBytes.size(), moovIt->start)) return fail("cannot read the movie back");
    Box moov;
    moov.type = "moov";
    moov.container = true;
    if (!parseBoxes(moovBytes.data() + 8, moovBytes.size() - 8, moov.children)) return fail("malformed movie box");

    // Tracks are matched by the id in their header, not by position, and those not listed keep
    // their content.
    for (auto& c : moov.children) {
        if (c->type != "trak") continue;
        uint32_t id = trackID(*c);
        auto want = std::find_if(metadataTracks.begin(), metadataTracks.end(),
                                 [&](const MetadataTrackKeys& m) { return m.trackID == id; });
        if (want == metadataTracks.end()) continue;
        Box* mdia = c->child("mdia");
        Box* hdlr = mdia ? mdia->child("hdlr") : nullptr;
        Box* minf = mdia ? mdia->child("minf") : nullptr;
        Box* stbl = minf ? minf->child("stbl") : nullptr;
        Box* stsd = stbl ? stbl->child("stsd") : nullptr;
        if (!hdlr || hdlr->payload.size() < 12 || !stsd) return fail("metadata track without a sample table");
        // The handler must agree with the new sample description: the component type goes at
        // offset 4 and the handler type at 8, after version and flags. This is why 12 bytes were
        // required above.
        std::memcpy(hdlr->payload.data() + 4, "mhlr", 4);
        std::memcpy(hdlr->payload.data() + 8, "meta", 4);
        stsd->payload = metadataSampleDescription(want->keys);
    }

    // Serialized even when no track matched, because the layout below works from this size.
    Bytes newMoov;
    moov.serialize(newMoov);

    // Room kept for the movie box ahead of the media data (a free box right behind it, as a writer
    // that reserves the room when the file begins leaves it): the new box takes that room, the free
    // box shrinks or grows to fill the rest, and nothing else moves.
    const size_t moovIndex = size_t(moovIt - tops.begin());
    const bool mediaBehind = std::none_of(tops.begin(), moovIt, [](const Top& t) { return t.type == "mdat"; });
    if (mediaBehind && moovIndex + 1 < tops.size() && tops[moovIndex + 1].type == "free") {
        const uint64_t room = moovIt->size + tops[moovIndex + 1].size;
        // What is left must be nothing or at least 8 bytes, the smallest box. With a 1000-byte
        // movie box and a 500-byte free box, a new box of 1200 leaves 300 for the free box. A new
        // box of 1495 would leave 5, too few for a header, so the general path takes over.
        const uint64_t rest = room - std::min<uint64_t>(room, newMoov.size());
        if (newMoov.size() <= room && (rest == 0 || (rest >= 8 && rest <= UINT32_MAX))) {
            Bytes slot(newMoov);
            if (rest > 0) {
                uint8_t header[8];
                set32(header, uint32_t(rest));
                std::memcpy(header + 4, "free", 4);
                slot.insert(slot.end(), header, header + 8);
            }
            // Chunk offsets need no correction on this path, since every box behind the slot keeps
            // its position. Just the free box's header is written; its content stays as it was.
            if (!file.writeAt(slot.data(), slot.size(), moovIt->start)) return fail("cannot write the movie");
            return true;
        }
    }

    // New order: moov goes right after ftyp (fast start) or stays where it was.
    std::vector<size_t> order;
    for (size_t i = 0; i < tops.size(); ++i)
        if (tops[i].type != "moov") order.push_back(i);
    // Looks for the box that followed the movie box. If there was none, find returns the end and
    // the movie box stays last.
    size_t insertAt = std::find(order.begin(), order.end(), moovIndex + 1) - order.begin();
    if (fastStart) {
        insertAt = 0;
        while (insertAt < order.size() &&
               (tops[order[insertAt]].type == "ftyp" || tops[order[insertAt]].type == "wide"))
            ++insertAt;
        // "wide" belongs with mdat; keep it there.
        if (insertAt > 0 && tops[order[insertAt - 1]].type == "wide") --insertAt;
    }
    // Marks the movie box's place in the order. It cannot clash with a real index into `tops`.
    const size_t kMoov = size_t(-1);
    order.insert(order.begin() + long(insertAt), kMoov);
    std::vector<uint64_t> newStart(tops.size(), 0);
    uint64_t at = 0, moovAt = 0;
    for (size_t i : order) {
        if (i == kMoov) {
            moovAt = at;
            at += newMoov.size();
            continue;
        }
        newStart[i] = at;
        at += tops[i].size;
    }
    const uint64_t newSize = at;
    // Translates an old file position to the new layout through the box that contained it. With
    // ftyp of 20 bytes, wide of 8 and mdat at 28, a new 600-byte movie box at 20 moves mdat to
    // 628, so offset 36 becomes 36 - 28 + 628 = 636. A position in no kept box clears `ok` and is
    // returned unchanged.
    auto mapOffset = [&](uint64_t o, bool& ok) -> uint64_t {
        for (size_t i = 0; i < tops.size(); ++i)
            if (i != moovIndex && o >= tops[i].start && o < tops[i].start + tops[i].size)
                return o - tops[i].start + newStart[i];
        ok = false;
        return o;
    };
    // Chunk offsets point into media data boxes that may have moved.
    Box moov2;
    // The serialized box is parsed again for patching. Offsets are overwritten at the same width,
    // so the size used to plan the layout still holds.
    moov2.type = "moov";
    moov2.container = true;
    parseBoxes(newMoov.data() + 8, newMoov.size() - 8, moov2.children);
    bool ok = true;
    for (auto& c : moov2.children) {
        if (c->type != "trak") continue;
        Box* mdia = c->child("mdia");
        Box* minf = mdia ? mdia->child("minf") : nullptr;
        Box* stbl = minf ? minf->child("stbl") : nullptr;
        if (!stbl) continue;
        if (Box* stco = stbl->child("stco"); stco && stco->payload.size() >= 8) {
            uint32_t n = be32(stco->payload.data() + 4);
            if (stco->payload.size() < 8 + size_t(n) * 4) return fail("malformed chunk table");
            for (uint32_t k = 0; k < n; ++k) {
                uint8_t* p = stco->payload.data() + 8 + k * 4;
                uint64_t v = mapOffset(be32(p), ok);
                // A 32-bit table cannot hold the new position. Converting it to 64-bit entries
                // would enlarge the movie box and shift the media again, so the rewrite is
                // refused.
                if (v > UINT32_MAX) return fail("movie too large to rearrange");
                set32(p, uint32_t(v));
            }
        }
        if (Box* co64 = stbl->child("co64"); co64 && co64->payload.size() >= 8) {
            uint32_t n = be32(co64->payload.data() + 4);
            if (co64->payload.size() < 8 + size_t(n) * 8) return fail("malformed chunk table");
            for (uint32_t k = 0; k < n; ++k) {
                uint8_t* p = co64->payload.data() + 8 + k * 8;
                set64(p, mapOffset(be64(p), ok));
            }
        }
    }
    // Checked before anything is written, so the file is still intact at this point.
    if (!ok) return fail("chunk offset outside the media data");
    newMoov.clear();
    moov2.serialize(newMoov);

    // The other boxes keep their order, so the file is rewritten in place: the
    // media data moves at most once, block by block, and is never held whole.
    const uint64_t oldEnd = moovIt->start + moovIt->size;
    const bool moovLast = moovIndex + 1 == tops.size();
    // Media has to be moved before the movie box is written, otherwise a larger box would
    // overwrite bytes not yet copied. When the movie box is last there is nothing to move, and the
    // write and truncation below are enough.
    if (moovAt == moovIt->start) {
        // moov stays; what follows it moves by the change in its size.
        if (!moovLast && newMoov.size() > moovIt->size) {
            if (!file.shiftRight(oldEnd, fileSize, newMoov.size() - moovIt->size))
                return fail("cannot write the movie");
        } else if (!moovLast && newMoov.size() < moovIt->size) {
            if (!file.shiftLeft(oldEnd, fileSize, moovIt->size - newMoov.size())) return fail("cannot write the movie");
        }
    } else if (moovLast && moovAt < moovIt->start) {
        // moov moves in front of the boxes before it (fast start): they move by its size.
        if (!file.shiftRight(moovAt, moovIt->start, newMoov.size())) return fail("cannot write the movie");
    } else {
        // Any other layout: rebuilt in memory.
        Bytes whole(static_cast<size_t>(fileSize));
        Bytes out;
        if (!file.readAt(whole.data(), whole.size(), 0)) return fail("cannot read the movie back");
        out.reserve(size_t(newSize));
        for (size_t i : order) {
            if (i == kMoov)
                out.insert(out.end(), newMoov.begin(), newMoov.end());
            else
                out.insert(out.end(), whole.begin() + long(tops[i].start),
                           whole.begin() + long(tops[i].start + tops[i].size));
        }
        if (!file.writeAt(out.data(), out.size(), 0) || ::ftruncate(file.fd, off_t(newSize)) != 0)
            return fail("cannot write the movie");
        return true;
    }
    // Truncation removes the leftover tail when the file became shorter.
    if (!file.writeAt(newMoov.data(), newMoov.size(), moovAt) || ::ftruncate(file.fd, off_t(newSize)) != 0)
        return fail("cannot write the movie");
    return true;
}

namespace {

constexpr uint64_t kMovieBoxReadMax = 64u << 20;

// The children of a file's top-level movie box; false when it has none this
// code reads (none, or one larger than kMovieBoxReadMax). `refused` is set for
// one that cannot be checked: cut off by the end of the file, or unparsable.
bool readMovieBox(const std::string& path, std::vector<std::unique_ptr<Box>>& children, uint64_t* fileSize,
                  bool* refused = nullptr) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    in.seekg(0, std::ios::end);
    const uint64_t total = uint64_t(in.tellg());
    in.seekg(0);
    // Set before the walk, so the caller gets the size even when no movie box is found.
    if (fileSize) *fileSize = total;
    // Walk the top level without reading media data.
    uint8_t header[16];
    for (;;) {
        std::streamoff at = in.tellg();
        if (!in.read(reinterpret_cast<char*>(header), 8)) return false;
        uint64_t size = be32(header);
        std::string type(reinterpret_cast<char*>(header + 4), 4);
        size_t headerSize = 8;
        if (size == 1) {
            if (!in.read(reinterpret_cast<char*>(header + 8), 8)) return false;
            size = be64(header + 8);
            headerSize = 16;
        } else if (size == 0) {
            size = total - uint64_t(at);
        }
        if (size < headerSize) return false;
        // Tested before the general size check below, so that a truncated movie box sets `refused`
        // while other oversized boxes simply end the search.
        if (type == "moov" && size > total - uint64_t(at)) {
            // Cut off: the demuxer would still read the tables that are there.
            if (refused) *refused = true;
            return false;
        }
        if (size > total - uint64_t(at)) return false;
        if (type != "moov") {
            in.seekg(at + std::streamoff(size));
            continue;
        }
        if (size > kMovieBoxReadMax) return false;  // left to the demuxer's own limits
        // The header was already consumed, so just the children are loaded and the stream stands
        // at the right place.
        Bytes moovBytes(size - headerSize);
        if (!in.read(reinterpret_cast<char*>(moovBytes.data()), std::streamsize(moovBytes.size()))) return false;
        if (!parseBoxes(moovBytes.data(), moovBytes.size(), children)) {
            if (refused) *refused = true;  // unreadable: not taken on trust either
            return false;
        }
        return true;
    }
}

// Whether one sample table fits: its entries in its box, and the samples it
// counts in the file (every sample takes at least a byte of it).
bool sampleTableFits(const Box& table, uint64_t fileSize) {
    const Bytes& p = table.payload;
    if (p.size() < 8) return false;
    const uint64_t fields = p.size() - 8;
    // Checks tables made of fixed-size entries that each carry a sample count at `countAt`, and
    // adds up the counts. In a 5000-byte file, counts of 3000 and 2500 fail at the second entry.
    // Comparing by division avoids an overflowing product.
    auto entrySumFits = [&](size_t entryBytes, size_t countAt) {
        const uint64_t entries = be32(p.data() + 4);
        if (entries > fields / entryBytes) return false;
        uint64_t samples = 0;
        for (uint64_t e = 0; e < entries; ++e) {
            samples += be32(p.data() + 8 + e * entryBytes + countAt);
            if (samples > fileSize) return false;
        }
        return true;
    };
    if (table.type == "stsz") {
        if (p.size() < 12) return false;
        const uint64_t sampleSize = be32(p.data() + 4), count = be32(p.data() + 8);
        // A common size of 0 means each sample has its own 4-byte size after the 12 fixed bytes.
        // Otherwise there is no list and the total is bounded by the file: with 4000-byte samples,
        // a file of 1,000,000 bytes allows 250.
        if (sampleSize == 0) return count <= (p.size() - 12) / 4;
        return count <= fileSize / sampleSize;
    }
    if (table.type == "stz2") {
        if (p.size() < 12) return false;
        const uint64_t fieldBits = p[7], count = be32(p.data() + 8);
        // Sizes are packed in fields of `fieldBits` bits, so 10 bytes of 4-bit fields hold 20
        // samples. The zero test also guards the division.
        return fieldBits != 0 && count <= (p.size() - 12) * 8 / fieldBits;
    }
    if (table.type == "stts" || table.type == "ctts") return entrySumFits(8, 0);
    if (table.type == "stsc") {
        const uint64_t entries = be32(p.data() + 4);
        if (entries > fields / 12) return false;
        for (uint64_t e = 0; e < entries; ++e)
            if (be32(p.data() + 8 + e * 12 + 4) > fileSize) return false;
        return true;
    }
    if (table.type == "stco" || table.type == "stss" || table.type == "stps") return be32(p.data() + 4) <= fields / 4;
    if (table.type == "co64") return be32(p.data() + 4) <= fields / 8;
    return true;
}

// Every sample table in a box tree fits the file.
bool tablesFit(const std::vector<std::unique_ptr<Box>>& boxes, uint64_t fileSize) {
    for (const auto& box : boxes) {
        if (box->container ? !tablesFit(box->children, fileSize) : !sampleTableFits(*box, fileSize)) return false;
    }
    return true;
}

}  // namespace

// Returns false for a structural box that is cut off, cannot be parsed or holds a table that does
// not fit. A file that cannot be opened, or whose top-level walk stops at a malformed header,
// gives true; so does reaching the end, where the next header read fails.
bool movieTablesFitFile(const std::string& path) {
    // Every box at the top of the file but the media data is looked at: the
    // demuxer reads a track (and its tables) wherever it finds one, not only
    // inside the movie box.
    std::ifstream in(path, std::ios::binary);
    if (!in) return true;
    in.seekg(0, std::ios::end);
    const uint64_t total = uint64_t(in.tellg());
    in.seekg(0);
    uint8_t header[16];
    for (;;) {
        const std::streamoff at = in.tellg();
        if (at < 0 || !in.read(reinterpret_cast<char*>(header), 8)) return true;
        uint64_t size = be32(header);
        const std::string type(reinterpret_cast<char*>(header + 4), 4);
        size_t headerSize = 8;
        if (size == 1) {
            if (!in.read(reinterpret_cast<char*>(header + 8), 8)) return true;
            size = be64(header + 8);
            headerSize = 16;
        } else if (size == 0) {
            size = total - uint64_t(at);
        }
        if (size < headerSize) return true;
        const bool structure = isContainer(type);
        if (size > total - uint64_t(at)) return !structure;  // a movie or track box cut off is not taken on trust
        // Larger structural boxes are stepped over unread, which bounds the memory used.
        if (structure && size <= kMovieBoxReadMax) {
            Bytes bytes(size);
            // Goes back to the header because parseBoxes is given the whole box here and returns
            // it as the root of a tree, unlike readMovieBox, which parses the children alone.
            in.seekg(at);
            if (!in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()))) return false;
            std::vector<std::unique_ptr<Box>> boxes;
            if (!parseBoxes(bytes.data(), bytes.size(), boxes) || !tablesFit(boxes, total)) return false;
        }
        in.seekg(at + std::streamoff(size));
    }
}

// Returns pairs of track position and key list, for tracks whose first sample entry is "mebx". The
// position counts every track from 0, so with a video track first and a metadata track second the
// result holds index 1. An unreadable movie gives an empty list.
std::vector<std::pair<int, std::vector<std::string>>> readMetadataTrackKeys(const std::string& path) {
    std::vector<std::pair<int, std::vector<std::string>>> out;
    std::vector<std::unique_ptr<Box>> children;
    if (!readMovieBox(path, children, nullptr)) return out;
    {
        int index = 0;
        for (auto& c : children) {
            if (c->type != "trak") continue;
            Box* mdia = c->child("mdia");
            Box* minf = mdia ? mdia->child("minf") : nullptr;
            Box* stbl = minf ? minf->child("stbl") : nullptr;
            Box* stsd = stbl ? stbl->child("stsd") : nullptr;
            const Bytes* p = stsd ? &stsd->payload : nullptr;
            // stsd: version/flags, count, then the first entry: size, 'mebx', 8 bytes, boxes.
            if (p && p->size() >= 24 && std::memcmp(p->data() + 12, "mebx", 4) == 0) {
                std::vector<std::unique_ptr<Box>> entry;
                // The stored entry size is limited to the bytes present after version, flags and
                // count. Of the entry, 16 bytes are its fixed header, so its boxes begin at
                // payload offset 8 + 16 = 24.
                size_t entrySize = std::min<size_t>(be32(p->data() + 8), p->size() - 8);
                if (entrySize >= 16 && parseBoxes(p->data() + 24, entrySize - 16, entry)) {
                    std::vector<std::string> keys;
                    for (auto& b : entry) {
                        if (b->type != "keys") continue;
                        std::vector<std::unique_ptr<Box>> local;
                        // keys payload: local key boxes (size, id, keyd, dtyp)
                        if (!parseBoxes(b->payload.data(), b->payload.size(), local)) break;
                        for (auto& k : local) {
                            std::vector<std::unique_ptr<Box>> parts;
                            // A malformed key is skipped and the others are kept, whereas a
                            // malformed table ends the search for this track.
                            if (!parseBoxes(k->payload.data(), k->payload.size(), parts)) continue;
                            std::string name, type;
                            for (auto& part : parts) {
                                if (part->type == "keyd" && part->payload.size() >= 4) {
                                    std::string space(reinterpret_cast<char*>(part->payload.data()), 4);
                                    // The namespace is put back in front, so a key written as
                                    // plain "title" is returned as "mdta/title".
                                    name = space + "/" + std::string(part->payload.begin() + 4, part->payload.end());
                                } else if (part->type == "dtyp" && part->payload.size() >= 8) {
                                    type = dataTypeName(be32(part->payload.data() + 4));
                                }
                            }
                            if (!name.empty()) keys.push_back(type.empty() ? name : name + "#" + type);
                        }
                    }
                    // Added even when no key was found, so an empty list still shows that the
                    // track is boxed metadata.
                    out.emplace_back(index, keys);
                }
            }
            ++index;
        }
        return out;
    }
}

}  // namespace avmedia
