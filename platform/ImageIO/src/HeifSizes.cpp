#include "HeifSizes.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>

namespace imageio {

namespace {

// A bounded view of bytes with big-endian reads; reading past the end sets `bad`.
struct Reader {
    const uint8_t* p;
    size_t size;
    size_t at = 0;
    bool bad = false;

    bool has(size_t n) const { return !bad && n <= size - at; }
    uint64_t read(size_t bytes) {
        if (!has(bytes)) {
            bad = true;
            at = size;
            return 0;
        }
        uint64_t v = 0;
        for (size_t i = 0; i < bytes; ++i) v = (v << 8) | p[at++];
        return v;
    }
    void skip(size_t n) {
        if (!has(n)) {
            bad = true;
            at = size;
            return;
        }
        at += n;
    }
};

struct Box {
    std::string type;
    const uint8_t* body = nullptr;
    size_t size = 0;  // of the body
};

// The boxes directly inside [p, p + size).
std::vector<Box> childBoxes(const uint8_t* p, size_t size, bool& bad) {
    std::vector<Box> boxes;
    Reader r{p, size};
    while (r.at + 8 <= size) {
        const size_t start = r.at;
        uint64_t length = r.read(4);
        std::string type(reinterpret_cast<const char*>(p + r.at), 4);
        r.skip(4);
        if (length == 1)
            length = r.read(8);
        else if (length == 0)
            length = size - start;
        const size_t header = r.at - start;
        if (r.bad || length < header || length > size - start) {
            bad = true;
            break;
        }
        boxes.push_back({type, p + r.at, size_t(length - header)});
        r.at = start + size_t(length);
    }
    return boxes;
}

const Box* findBox(const std::vector<Box>& boxes, const char* type) {
    for (const Box& b : boxes)
        if (b.type == type) return &b;
    return nullptr;
}

// Exp-Golomb and bit reads over an HEVC parameter set with its emulation bytes removed,
// or over an AV1 header.
struct BitReader {
    std::vector<uint8_t> bytes;
    size_t bit = 0;
    bool bad = false;

    uint32_t bits(int n) {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i) {
            if (bit >= bytes.size() * 8) {
                bad = true;
                return 0;
            }
            v = (v << 1) | ((bytes[bit / 8] >> (7 - bit % 8)) & 1);
            ++bit;
        }
        return v;
    }
    uint64_t ue() {
        int zeros = 0;
        while (!bad && bits(1) == 0)
            if (++zeros > 31) bad = true;
        if (bad) return 0;
        return ((uint64_t(1) << zeros) - 1) + bits(zeros);
    }
    // AV1's variable-length code: 32 or more zeros stand for the largest value.
    uint64_t uvlc() {
        int zeros = 0;
        while (!bad && bits(1) == 0) ++zeros;
        if (bad || zeros >= 32) return (uint64_t(1) << 32) - 1;
        return bits(zeros) + ((uint64_t(1) << zeros) - 1);
    }
};

// The picture size a sequence parameter set NAL unit (header included) asks the decoder for.
std::optional<std::pair<uint64_t, uint64_t>> spsSize(const uint8_t* nal, size_t size) {
    BitReader b;
    for (size_t i = 2; i < size; ++i) {  // past the two-byte NAL header
        if (i >= 4 && nal[i] == 3 && nal[i - 1] == 0 && nal[i - 2] == 0) continue;
        b.bytes.push_back(nal[i]);
    }
    b.bits(4);  // video parameter set id
    const uint32_t subLayers = b.bits(3);
    b.bits(1);
    b.bits(88);  // general profile
    b.bits(8);   // general level
    std::vector<bool> profile(subLayers), level(subLayers);
    for (uint32_t i = 0; i < subLayers; ++i) {
        profile[i] = b.bits(1);
        level[i] = b.bits(1);
    }
    if (subLayers > 0)
        for (uint32_t i = subLayers; i < 8; ++i) b.bits(2);
    for (uint32_t i = 0; i < subLayers; ++i) {
        if (profile[i]) b.bits(88);
        if (level[i]) b.bits(8);
    }
    b.ue();                      // parameter set id
    if (b.ue() == 3) b.bits(1);  // chroma format, separate planes
    const uint64_t width = b.ue(), height = b.ue();
    if (b.bad) return std::nullopt;
    return std::make_pair(width, height);
}

constexpr int kSpsNalType = 33;

// The largest picture an AV1 sequence header (the OBU's payload) lets its frames have.
std::optional<std::pair<uint64_t, uint64_t>> av1SequenceSize(const uint8_t* p, size_t size) {
    BitReader b;
    b.bytes.assign(p, p + size);
    b.bits(3);  // profile
    b.bits(1);  // still picture
    if (b.bits(1)) {
        b.bits(5);  // the level of a reduced still-picture header
    } else {
        bool decoderModel = false;
        uint32_t delayLength = 0;
        if (b.bits(1)) {  // timing info
            b.bits(32);
            b.bits(32);
            if (b.bits(1)) b.uvlc();  // ticks per picture
            decoderModel = b.bits(1);
            if (decoderModel) {
                delayLength = b.bits(5) + 1;
                b.bits(32);
                b.bits(5);
                b.bits(5);
            }
        }
        const bool displayDelay = b.bits(1);
        const uint32_t operatingPoints = b.bits(5) + 1;
        for (uint32_t i = 0; i < operatingPoints && !b.bad; ++i) {
            b.bits(12);                       // operating point idc
            if (b.bits(5) > 7) b.bits(1);     // level, tier
            if (decoderModel && b.bits(1)) {  // decoder model for this point
                b.bits(int(delayLength));
                b.bits(int(delayLength));
                b.bits(1);
            }
            if (displayDelay && b.bits(1)) b.bits(4);
        }
    }
    const int widthBits = int(b.bits(4)) + 1, heightBits = int(b.bits(4)) + 1;
    const uint64_t width = uint64_t(b.bits(widthBits)) + 1, height = uint64_t(b.bits(heightBits)) + 1;
    if (b.bad) return std::nullopt;
    return std::make_pair(width, height);
}

constexpr int kAv1SequenceHeader = 1;

// The largest picture the sequence headers among AV1 OBUs ask for: 0 when there is
// none, nullopt when the units or a header are damaged.
std::optional<uint64_t> av1StreamArea(const uint8_t* p, size_t size) {
    uint64_t area = 0;
    Reader r{p, size};
    while (r.at < size) {
        const uint64_t header = r.read(1);
        const int type = int(header >> 3) & 15;
        if (header & 4) r.read(1);  // extension
        uint64_t length = size - r.at;
        if (header & 2) {  // a LEB128 size follows
            length = 0;
            for (int k = 0;; ++k) {
                const uint64_t byte = r.read(1);
                if (r.bad || k == 8) return std::nullopt;
                length |= (byte & 0x7F) << (7 * k);
                if (!(byte & 0x80)) break;
            }
        }
        if (r.bad || !r.has(length)) return std::nullopt;
        if (type == kAv1SequenceHeader) {
            auto picture = av1SequenceSize(p + r.at, size_t(length));
            if (!picture) return std::nullopt;
            area = std::max(area, picture->first * picture->second);
        }
        r.skip(size_t(length));
    }
    return area;
}

// A coded image's item types whose pictures are measured; any other coded item is refused.
bool isHevc(const std::string& type) { return type == "hvc1"; }
bool isAv1(const std::string& type) { return type == "av01"; }
// Items made from other items (their own pixels come from those).
bool isDerived(const std::string& type) { return type == "grid" || type == "iovl" || type == "iden"; }

struct Item {
    std::string type;
    uint64_t ispeArea = 0;
    uint64_t streamArea = 0;            // the largest parameter set (in the properties or the data)
    uint64_t canvasArea = 0;            // of a derived image (grid, overlay)
    std::vector<uint32_t> derivedFrom;  // "dimg" references, in order, repeats kept
    std::vector<uint32_t> auxiliaryOf;  // "auxl" references
    size_t nalLengthSize = 4;
    std::vector<std::pair<uint64_t, uint64_t>> extents;  // offset, length
    int construction = 0;                                // 0 file, 1 idat
};

}  // namespace

HeifSizeCheck checkHeifDeclaredSizes(const NSData& data, uint64_t maxPixels) {
    bool bad = false;
    const auto top = childBoxes(data.data(), data.size(), bad);
    const Box* meta = findBox(top, "meta");
    if (!meta || meta->size < 4) return HeifSizeCheck::Malformed;
    const auto inMeta = childBoxes(meta->body + 4, meta->size - 4, bad);
    if (bad) return HeifSizeCheck::Malformed;

    std::map<uint32_t, Item> items;
    uint32_t primary = 0;
    if (const Box* pitm = findBox(inMeta, "pitm")) {
        Reader r{pitm->body, pitm->size};
        primary = uint32_t(r.read(1) == 0 ? (r.skip(3), r.read(2)) : (r.skip(3), r.read(4)));
        if (r.bad) return HeifSizeCheck::Malformed;
    }
    if (const Box* iinf = findBox(inMeta, "iinf")) {
        Reader r{iinf->body, iinf->size};
        const uint64_t version = r.read(1);
        r.skip(3);
        r.skip(version == 0 ? 2 : 4);
        if (r.bad) return HeifSizeCheck::Malformed;
        for (const Box& infe : childBoxes(iinf->body + r.at, iinf->size - r.at, bad)) {
            if (infe.type != "infe") continue;
            Reader e{infe.body, infe.size};
            const uint64_t v = e.read(1);
            e.skip(3);
            if (v < 2) continue;
            const uint32_t id = uint32_t(e.read(v == 2 ? 2 : 4));
            e.skip(2);
            if (!e.has(4)) return HeifSizeCheck::Malformed;
            items[id].type.assign(reinterpret_cast<const char*>(infe.body + e.at), 4);
        }
    }
    // Properties: sizes, and the parameter sets of coded images.
    struct Property {
        uint64_t ispeArea = 0;
        uint64_t streamArea = 0;
        size_t nalLengthSize = 0;
    };
    std::vector<Property> properties;
    if (const Box* iprp = findBox(inMeta, "iprp")) {
        const auto inIprp = childBoxes(iprp->body, iprp->size, bad);
        if (const Box* ipco = findBox(inIprp, "ipco")) {
            for (const Box& p : childBoxes(ipco->body, ipco->size, bad)) {
                Property prop;
                if (p.type == "ispe") {
                    Reader r{p.body, p.size};
                    r.skip(4);
                    const uint64_t w = r.read(4), h = r.read(4);
                    prop.ispeArea = w * h;
                } else if (p.type == "hvcC" && p.size >= 23) {
                    Reader r{p.body, p.size};
                    r.skip(21);
                    prop.nalLengthSize = size_t(r.read(1) & 3) + 1;
                    const uint64_t arrays = r.read(1);
                    for (uint64_t a = 0; a < arrays && !r.bad; ++a) {
                        r.read(1);  // the array's type: the decoder goes by each unit's own header
                        const uint64_t count = r.read(2);
                        for (uint64_t n = 0; n < count && !r.bad; ++n) {
                            const size_t length = size_t(r.read(2));
                            if (!r.has(length)) return HeifSizeCheck::Malformed;
                            if (length >= 2 && ((p.body[r.at] >> 1) & 0x3F) == kSpsNalType) {
                                auto size = spsSize(p.body + r.at, length);
                                if (!size) return HeifSizeCheck::Malformed;
                                prop.streamArea = std::max(prop.streamArea, size->first * size->second);
                            }
                            r.skip(length);
                        }
                    }
                    if (r.bad) return HeifSizeCheck::Malformed;
                } else if (p.type == "av1C" && p.size >= 4) {
                    // Four bytes of configuration, then the OBUs the stream starts with.
                    auto area = av1StreamArea(p.body + 4, p.size - 4);
                    if (!area) return HeifSizeCheck::Malformed;
                    prop.streamArea = *area;
                }
                properties.push_back(prop);
            }
        }
        if (const Box* ipma = findBox(inIprp, "ipma")) {
            Reader r{ipma->body, ipma->size};
            const uint64_t version = r.read(1);
            const uint64_t flags = r.read(3);
            const uint64_t entries = r.read(4);
            for (uint64_t e = 0; e < entries && !r.bad; ++e) {
                const uint32_t id = uint32_t(r.read(version < 1 ? 2 : 4));
                const uint64_t count = r.read(1);
                for (uint64_t a = 0; a < count && !r.bad; ++a) {
                    const uint64_t index = (flags & 1) ? (r.read(2) & 0x7FFF) : (r.read(1) & 0x7F);
                    if (index == 0 || index > properties.size()) continue;
                    const Property& prop = properties[index - 1];
                    Item& item = items[id];
                    item.ispeArea = std::max(item.ispeArea, prop.ispeArea);
                    item.streamArea = std::max(item.streamArea, prop.streamArea);
                    if (prop.nalLengthSize) item.nalLengthSize = prop.nalLengthSize;
                }
            }
            if (r.bad) return HeifSizeCheck::Malformed;
        }
    }
    if (const Box* iref = findBox(inMeta, "iref"); iref && iref->size >= 4) {
        const size_t idBytes = iref->body[0] == 0 ? 2 : 4;
        for (const Box& ref : childBoxes(iref->body + 4, iref->size - 4, bad)) {
            if (ref.type != "dimg" && ref.type != "auxl") continue;
            Reader r{ref.body, ref.size};
            const uint32_t from = uint32_t(r.read(idBytes));
            const uint64_t count = r.read(2);
            for (uint64_t k = 0; k < count && !r.bad; ++k) {
                const uint32_t to = uint32_t(r.read(idBytes));
                if (ref.type == "dimg")
                    items[from].derivedFrom.push_back(to);
                else
                    items[from].auxiliaryOf.push_back(to);
            }
            if (r.bad) return HeifSizeCheck::Malformed;
        }
    }
    const Box* idat = findBox(inMeta, "idat");
    if (const Box* iloc = findBox(inMeta, "iloc")) {
        Reader r{iloc->body, iloc->size};
        const uint64_t version = r.read(1);
        r.skip(3);
        const uint64_t sizes = r.read(2);
        const size_t offsetSize = (sizes >> 12) & 15, lengthSize = (sizes >> 8) & 15, baseSize = (sizes >> 4) & 15;
        const size_t indexSize = version >= 1 ? (sizes & 15) : 0;
        const uint64_t count = r.read(version < 2 ? 2 : 4);
        for (uint64_t i = 0; i < count && !r.bad; ++i) {
            const uint32_t id = uint32_t(r.read(version < 2 ? 2 : 4));
            int construction = 0;
            if (version >= 1) construction = int(r.read(2) & 15);
            r.skip(2);
            const uint64_t base = r.read(baseSize);
            const uint64_t extents = r.read(2);
            Item& item = items[id];
            item.construction = construction;
            for (uint64_t x = 0; x < extents && !r.bad; ++x) {
                r.read(indexSize);
                const uint64_t offset = r.read(offsetSize), length = r.read(lengthSize);
                item.extents.emplace_back(base + offset, length);
            }
        }
        if (r.bad) return HeifSizeCheck::Malformed;
    }
    if (bad) return HeifSizeCheck::Malformed;

    // An item's bytes (only when they are all in the file or the idat box).
    auto bytesOf = [&](const Item& item) -> std::optional<std::vector<uint8_t>> {
        const uint8_t* base = item.construction == 1 ? (idat ? idat->body : nullptr) : data.data();
        const size_t limit = item.construction == 1 ? (idat ? idat->size : 0) : data.size();
        if (!base || item.construction > 1) return std::nullopt;
        std::vector<uint8_t> out;
        for (auto [offset, length] : item.extents) {
            if (offset > limit || length > limit - offset) return std::nullopt;
            out.insert(out.end(), base + offset, base + offset + length);
        }
        return out;
    };

    // Parameter sets and sequence headers sent with a coded image's data count as much as
    // those in its properties.
    for (auto& [id, item] : items) {
        if (!isHevc(item.type) && !isAv1(item.type)) continue;
        auto bytes = bytesOf(item);
        if (!bytes) continue;
        if (isAv1(item.type)) {
            auto area = av1StreamArea(bytes->data(), bytes->size());
            if (!area) return HeifSizeCheck::Malformed;
            item.streamArea = std::max(item.streamArea, *area);
            continue;
        }
        size_t at = 0;
        while (at + item.nalLengthSize <= bytes->size()) {
            size_t length = 0;
            for (size_t k = 0; k < item.nalLengthSize; ++k) length = (length << 8) | (*bytes)[at + k];
            at += item.nalLengthSize;
            if (length > bytes->size() - at) break;
            if (length >= 2 && (((*bytes)[at] >> 1) & 0x3F) == kSpsNalType) {
                auto size = spsSize(bytes->data() + at, length);
                if (!size) return HeifSizeCheck::Malformed;
                item.streamArea = std::max(item.streamArea, size->first * size->second);
            }
            at += length;
        }
    }
    // A derived image's canvas, as its own data declares it: a grid's (after
    // four bytes of version, flags and tile counts) or an overlay's (after
    // two bytes and its fill colour). Either can be far larger than its header.
    for (auto& [id, item] : items) {
        if (item.type != "grid" && item.type != "iovl") continue;
        auto bytes = bytesOf(item);
        if (!bytes) return HeifSizeCheck::Malformed;
        Reader r{bytes->data(), bytes->size()};
        r.skip(1);
        const bool wide = r.read(1) & 1;
        r.skip(item.type == "grid" ? 2 : 8);
        const uint64_t w = r.read(wide ? 4 : 2), h = r.read(wide ? 4 : 2);
        if (r.bad) return HeifSizeCheck::Malformed;
        item.canvasArea = w * h;
    }

    // What decoding an item costs in pixels: every derivation it rests on is
    // decoded once per reference, and each reference costs a decoder of its
    // own however small its picture, so their number is bounded too.
    size_t references = 0;
    std::function<std::optional<uint64_t>(uint32_t, int)> cost = [&](uint32_t id,
                                                                     int depth) -> std::optional<uint64_t> {
        auto found = items.find(id);
        if (found == items.end() || depth > 4) return std::nullopt;
        const Item& item = found->second;
        // A coded picture is decoded at the size its stream asks for, whatever its header says:
        // one whose stream size was not read (or whose coding, or whether it has any, is
        // unknown: an item without its info) is not decoded at all.
        if (!isDerived(item.type) && (!(isHevc(item.type) || isAv1(item.type)) || item.streamArea == 0))
            return std::nullopt;
        uint64_t own = std::max({item.ispeArea, item.streamArea, item.canvasArea});
        if (own > maxPixels) return std::nullopt;
        uint64_t total = own;
        for (uint32_t from : item.derivedFrom) {
            if (++references > kMaxHeifReferences) return std::nullopt;
            auto part = cost(from, depth + 1);
            if (!part) return std::nullopt;
            total += *part;
            if (total > 4 * maxPixels) return std::nullopt;
        }
        return total;
    };
    if (!items.count(primary)) return HeifSizeCheck::Malformed;
    uint64_t total = 0;
    for (auto& [id, item] : items) {
        const bool wanted = id == primary || std::find(item.auxiliaryOf.begin(), item.auxiliaryOf.end(), primary) !=
                                                 item.auxiliaryOf.end();
        if (!wanted) continue;
        auto part = cost(id, 0);
        if (!part) return HeifSizeCheck::TooLarge;
        total += *part;
    }
    return total <= 4 * maxPixels ? HeifSizeCheck::WithinLimit : HeifSizeCheck::TooLarge;
}

}  // namespace imageio
