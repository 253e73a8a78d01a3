// Reading binary property lists ("bplist00"). Every offset, count and
// reference is checked against the data, references that loop back into
// their own container are refused, and nesting depth is limited, so
// corrupt or hostile data gives nullopt rather than a crash or a hang.
// Objects referenced from many places are decoded once; each further use
// copies the value, and the bytes of all copies together are held to a
// multiple of the file's size, so work and memory stay bounded by the input.

#include "Foundation/Plist.h"
#include "PlistCost.h"
#include "UTF8.h"

#include <cstring>
#include <unordered_map>
#include <vector>

namespace {

constexpr int kMaxDepth = 512;
/// How many times its own size a file may grow into once decoded, plus a floor.
constexpr uint64_t kExpansion = 32;
constexpr uint64_t kExpansionFloor = 1u << 20;

class BinaryReader {
public:
    explicit BinaryReader(const NSData& data) : d_(data) {}

    std::optional<Plist> read() {
        if (d_.size() < 8 + 32 || std::memcmp(d_.data(), "bplist00", 8) != 0) return std::nullopt;
        const uint8_t* trailer = d_.data() + d_.size() - 32;
        offsetSize_ = trailer[6];
        refSize_ = trailer[7];
        uint64_t count = be(trailer + 8, 8);
        uint64_t top = be(trailer + 16, 8);
        uint64_t tableOffset = be(trailer + 24, 8);
        if (offsetSize_ < 1 || offsetSize_ > 8 || refSize_ < 1 || refSize_ > 8) return std::nullopt;
        const uint64_t objectsEnd = d_.size() - 32;
        if (count == 0 || top >= count || tableOffset < 8 || tableOffset >= objectsEnd) return std::nullopt;
        if (count > (objectsEnd - tableOffset) / offsetSize_) return std::nullopt;
        offsets_.resize(count);
        for (uint64_t i = 0; i < count; ++i) {
            offsets_[i] = be(d_.data() + tableOffset + i * offsetSize_, offsetSize_);
            if (offsets_[i] < 8 || offsets_[i] >= tableOffset) return std::nullopt;
        }
        objectsEnd_ = tableOffset;
        active_.assign(count, false);
        costs_.assign(count, 0);
        countReferences();
        budget_ = kExpansion * d_.size() + kExpansionFloor;
        return object(top, 0);
    }

private:
    static uint64_t be(const uint8_t* p, size_t n) {
        uint64_t v = 0;
        for (size_t i = 0; i < n; ++i) v = (v << 8) | p[i];
        return v;
    }

    bool has(uint64_t at, uint64_t n) const { return at <= objectsEnd_ && n <= objectsEnd_ - at; }

    // The length of a data/string/array/dict: the marker's low nibble, or an integer object after it.
    bool length(uint64_t& at, uint8_t low, uint64_t& out) const {
        if (low != 0x0F) {
            out = low;
            return true;
        }
        if (!has(at, 1)) return false;
        uint8_t marker = d_[at];
        if ((marker & 0xF0) != 0x10) return false;
        uint64_t bytes = 1ull << (marker & 0x0F);
        if (bytes > 8 || !has(at + 1, bytes)) return false;
        out = be(d_.data() + at + 1, bytes);
        at += 1 + bytes;
        return true;
    }

    /// How often each object is referred to by the containers (counted up to two): an
    /// object referred to once needs no copy kept for later. A malformed container is
    /// left for the reading to refuse.
    void countReferences() {
        references_.assign(offsets_.size(), 0);
        for (uint64_t index = 0; index < offsets_.size(); ++index) {
            uint64_t at = offsets_[index];
            if (!has(at, 1)) continue;
            const uint8_t marker = d_[at++];
            const uint8_t kind = marker >> 4;
            if (kind != 0xA && kind != 0xC && kind != 0xD) continue;
            uint64_t n;
            if (!length(at, marker & 0x0F, n)) continue;
            const uint64_t refs = kind == 0xD ? 2 * n : n;
            if (n > objectsEnd_ / refSize_ || !has(at, refs * refSize_)) continue;
            for (uint64_t i = 0; i < refs; ++i) {
                const uint64_t ref = be(d_.data() + at + i * refSize_, refSize_);
                if (ref < references_.size() && references_[ref] < 2) ++references_[ref];
            }
        }
    }

    /// The object at `index`, decoded once and copied for every further use
    /// (only an object referred to more than once is kept for that); every copy
    /// is charged against the budget.
    std::optional<Plist> object(uint64_t index, int depth) {
        if (index >= offsets_.size() || depth > kMaxDepth || active_[index]) return std::nullopt;
        if (auto known = decoded_.find(index); known != decoded_.end()) {
            if (!charge(known->second.second)) return std::nullopt;
            return known->second.first;
        }
        // A container's children are charged as they are read; the container
        // itself adds its node. A copy of it later costs the whole.
        uint64_t cost = 0;
        auto value = decode(index, depth, cost);
        if (!value) return std::nullopt;
        if (!charge(value->isArray() || value->isDictionary() ? sizeof(Plist) : cost)) return std::nullopt;
        costs_[index] = cost;
        if (references_[index] > 1) decoded_.emplace(index, std::make_pair(*value, cost));
        return value;
    }

    /// The whole cost of the object just read at `index`.
    uint64_t costOf(uint64_t index) const { return index < costs_.size() ? costs_[index] : 0; }

    bool charge(uint64_t cost) {
        if (cost > budget_) return false;
        budget_ -= cost;
        return true;
    }

    std::optional<Plist> decode(uint64_t index, int depth, uint64_t& cost) {
        auto result = decodeValue(index, depth, cost);
        if (result && !result->isArray() && !result->isDictionary())
            cost = foundation_detail::plistDecodedCost(*result);
        return result;
    }

    std::optional<Plist> decodeValue(uint64_t index, int depth, uint64_t& cost) {
        cost = sizeof(Plist);
        uint64_t at = offsets_[index];
        if (!has(at, 1)) return std::nullopt;
        const uint8_t marker = d_[at++];
        const uint8_t low = marker & 0x0F;
        switch (marker >> 4) {
        case 0x0:
            if (marker == 0x08) return Plist(false);
            if (marker == 0x09) return Plist(true);
            if (marker == 0x00) return Plist();
            return std::nullopt;
        case 0x1: {
            uint64_t bytes = 1ull << low;
            if (bytes > 16 || !has(at, bytes)) return std::nullopt;
            // 16-byte integers keep their low 64 bits.
            uint64_t v = be(d_.data() + at + (bytes == 16 ? 8 : 0), bytes == 16 ? 8 : bytes);
            return Plist(static_cast<long long>(static_cast<int64_t>(v)));
        }
        case 0x2: {
            if (low == 2 && has(at, 4)) {
                uint32_t bits = static_cast<uint32_t>(be(d_.data() + at, 4));
                float f;
                std::memcpy(&f, &bits, 4);
                return Plist(static_cast<double>(f));
            }
            if (low == 3 && has(at, 8)) {
                uint64_t bits = be(d_.data() + at, 8);
                double v;
                std::memcpy(&v, &bits, 8);
                return Plist(v);
            }
            return std::nullopt;
        }
        case 0x3: {
            if (marker != 0x33 || !has(at, 8)) return std::nullopt;
            uint64_t bits = be(d_.data() + at, 8);
            double v;
            std::memcpy(&v, &bits, 8);
            return Plist::date(v);
        }
        case 0x4: {
            uint64_t n;
            if (!length(at, low, n) || !has(at, n)) return std::nullopt;
            return Plist(NSData(d_.begin() + static_cast<long>(at), d_.begin() + static_cast<long>(at + n)));
        }
        case 0x5: {
            uint64_t n;
            if (!length(at, low, n) || !has(at, n)) return std::nullopt;
            return Plist(std::string(reinterpret_cast<const char*>(d_.data() + at), n));
        }
        case 0x6: {
            uint64_t n;
            if (!length(at, low, n) || n > objectsEnd_ / 2 || !has(at, n * 2)) return std::nullopt;
            const uint8_t* units = d_.data() + at;
            return Plist(foundation_detail::utf16ToUTF8(
                static_cast<size_t>(n), [&](size_t i) { return static_cast<uint32_t>(be(units + 2 * i, 2)); }));
        }
        case 0x8: {
            uint64_t bytes = static_cast<uint64_t>(low) + 1;
            if (!has(at, bytes)) return std::nullopt;
            // Keyed-archive references read as {"CF$UID": n}.
            return Plist::uid(be(d_.data() + at, bytes));
        }
        case 0xA:
        case 0xC: {
            uint64_t n;
            if (!length(at, low, n) || n > objectsEnd_ / refSize_ || !has(at, n * refSize_)) return std::nullopt;
            active_[index] = true;
            Plist::Array items;
            items.reserve(static_cast<size_t>(n));
            for (uint64_t i = 0; i < n; ++i) {
                const uint64_t ref = be(d_.data() + at + i * refSize_, refSize_);
                auto item = object(ref, depth + 1);
                if (!item) return std::nullopt;
                cost += costOf(ref);
                items.push_back(std::move(*item));
            }
            active_[index] = false;
            return Plist(std::move(items));
        }
        case 0xD: {
            uint64_t n;
            if (!length(at, low, n) || n > objectsEnd_ / (2 * refSize_) || !has(at, 2 * n * refSize_))
                return std::nullopt;
            active_[index] = true;
            Plist dict = Plist::dictionary();
            for (uint64_t i = 0; i < n; ++i) {
                const uint64_t keyRef = be(d_.data() + at + i * refSize_, refSize_);
                const uint64_t valueRef = be(d_.data() + at + (n + i) * refSize_, refSize_);
                auto key = object(keyRef, depth + 1);
                if (!key) return std::nullopt;
                auto value = object(valueRef, depth + 1);
                if (!key->isString() || !value) return std::nullopt;
                cost += costOf(keyRef) + costOf(valueRef);
                dict.setObject(std::move(*value), key->stringValue());
            }
            active_[index] = false;
            return dict;
        }
        default: return std::nullopt;
        }
    }

    const NSData& d_;
    uint8_t offsetSize_ = 0, refSize_ = 0;
    uint64_t objectsEnd_ = 0;
    std::vector<uint64_t> offsets_;
    std::vector<bool> active_;  // containers being read (a reference back to one is a loop)
    std::unordered_map<uint64_t, std::pair<Plist, uint64_t>> decoded_;  // objects read twice or more, with their cost
    std::vector<uint64_t> costs_;                                       // of each object read
    std::vector<uint8_t> references_;                                   // to each object, up to two
    uint64_t budget_ = 0;  // bytes of decoded values that may still be made
};

}  // namespace

std::optional<Plist> Plist::fromBinary(const NSData& data) { return BinaryReader(data).read(); }
