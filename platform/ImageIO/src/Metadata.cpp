// Metadata through exiv2: Exif, TIFF and GPS tags, IPTC datasets and an XMP
// namespace of our own for the maker-note dictionary (exiv2 cannot write
// vendor maker notes). Values are mapped to and from property-list values
// under the key names image property dictionaries use.

#include "Codecs.h"

#include <exiv2/exiv2.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <map>
#include <mutex>

namespace imageio {

namespace {

// The URI is what identifies these properties inside an XMP packet, so maker entries in files
// already written are found again only while it stays the same.
const char* const kMakerNamespace = "http://ns.wemble.app/makerapple/1.0/";
const char* const kMakerPrefix = "wmakerapple";

// exiv2 keeps shared state beyond XMP (tag and namespace registries): every
// use goes through this lock. Only metadata work holds it, never the codecs.
std::mutex& exiv2Mutex() {
    // Built on first use, which the language makes thread-safe. The mutex is not recursive: the
    // five functions outside the anonymous namespace each take it, so none of them may call
    // another, and the helpers here expect it to be held already.
    static std::mutex m;
    return m;
}

// Runs before exiv2Mutex is taken, in each function that uses exiv2. Threads arriving during the
// first run wait in call_once until the set-up is complete.
void initialiseExiv2() {
    static std::once_flag once;
    std::call_once(once, [] {
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        // XMP parsing shares state inside exiv2: serialise it, as images are read on many queues.
        static std::mutex xmpMutex;
        // exiv2 takes a plain function pointer here, so the lambda captures nothing and reaches
        // the mutex through the data pointer. The mutex is static because exiv2 goes on using that
        // pointer after this call returns.
        Exiv2::XmpParser::initialize(
            [](void* data, bool lock) {
                auto* m = static_cast<std::mutex*>(data);
                if (lock)
                    m->lock();
                else
                    m->unlock();
            },
            &xmpMutex);
        // exiv2 throws on a key whose prefix it does not know, and metadataFrom swallows that, so
        // without this line maker entries would vanish silently on writing.
        Exiv2::XmpProperties::registerNs(kMakerNamespace, kMakerPrefix);
    });
}

// Exif group ↔ dictionary.
struct Group {
    const char* exivGroup;
    const char* dictionary;
};
// The first name is the middle part of an exiv2 key, as in Exif.Photo.UserComment. Tags of groups
// outside this table, such as those describing the thumbnail, do not reach the property
// dictionary.
const Group kGroups[] = {{"Photo", "{Exif}"}, {"Image", "{TIFF}"}, {"GPSInfo", "{GPS}"}};

// Names that differ between the property dictionaries and exiv2.
const std::map<std::string, std::string>& exifRenames() {
    // Maps exiv2's name to the dictionary's: platformExifName looks it up directly, exivExifName
    // searches it backwards. GPSVersionID needs its entry because dropping the GPS prefix alone
    // would give VersionID.
    static const std::map<std::string, std::string> m{
        {"SubSecTime", "SubsecTime"},
        {"SubSecTimeOriginal", "SubsecTimeOriginal"},
        {"SubSecTimeDigitized", "SubsecTimeDigitized"},
        {"GPSVersionID", "GPSVersion"},
    };
    return m;
}

const std::map<std::string, std::string>& iptcRenames() {
    // Also from exiv2's name to the dictionary's. metadataFrom inverts the map for writing, so the
    // right-hand names must stay distinct or one would displace another.
    static const std::map<std::string, std::string> m{
        {"Caption", "Caption/Abstract"},
        {"Byline", "By-line"},
        {"BylineTitle", "By-lineTitle"},
        {"Copyright", "CopyrightNotice"},
        {"CountryName", "Country/PrimaryLocationName"},
        {"CountryCode", "Country/PrimaryLocationCode"},
        {"ProvinceState", "Province/State"},
        {"SubLocation", "Sub-location"},
        {"Program", "OriginatingProgram"},
        {"Writer", "Writer/Editor"},
        {"SuppCategory", "SupplementalCategory"},
    };
    return m;
}

std::string lower(std::string s) {
    // The unsigned char parameter matters: std::tolower is undefined for the negative values a
    // plain char can hold.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

// Skipped when reading: pointers and layout tags that describe the file, not the image.
bool isStructural(const std::string& name) {
    static const char* const skip[] = {"ExifTag",
                                       "GPSTag",
                                       "InteroperabilityTag",
                                       "MakerNote",
                                       "JPEGInterchangeFormat",
                                       "JPEGInterchangeFormatLength",
                                       "StripOffsets",
                                       "StripByteCounts",
                                       "TileOffsets",
                                       "TileByteCounts",
                                       "PrintImageMatching",
                                       "XMLPacket",
                                       "IPTCNAA",
                                       "ImageResources",
                                       "InterColorProfile"};
    return std::find(std::begin(skip), std::end(skip), name) != std::end(skip);
}

// Renames come first, then the GPS prefix is dropped, since the dictionary is already the GPS one:
// GPSLatitude becomes Latitude. exivExifName undoes both steps.
std::string platformExifName(const std::string& group, const std::string& exivName) {
    auto it = exifRenames().find(exivName);
    if (it != exifRenames().end()) return it->second;
    if (group == "GPSInfo" && exivName.rfind("GPS", 0) == 0) return exivName.substr(3);
    return exivName;
}

// The exiv2 tag name for a dictionary key, matched without regard to case.
std::optional<std::string> exivExifName(const std::string& group, const std::string& key) {
    for (const auto& [exiv, platform] : exifRenames())
        if (platform == key) return exiv;
    // GPS keys get their prefix back before comparing, so Latitude is searched as gpslatitude and
    // returned in exiv2's own spelling, GPSLatitude.
    std::string wanted = lower(group == "GPSInfo" ? "GPS" + key : key);
    // The list is null for a group exiv2 does not know and otherwise ends with an entry whose tag
    // is 0xFFFF; the loop needs both checks.
    const Exiv2::TagInfo* list = Exiv2::ExifTags::tagList(group);
    for (int i = 0; list && list[i].tag_ != 0xFFFF; ++i)
        if (lower(list[i].name_) == wanted) return std::string(list[i].name_);
    return std::nullopt;
}

bool isRational(Exiv2::TypeId t) { return t == Exiv2::unsignedRational || t == Exiv2::signedRational; }
bool isInteger(Exiv2::TypeId t) {
    return t == Exiv2::unsignedByte || t == Exiv2::unsignedShort || t == Exiv2::unsignedLong ||
           t == Exiv2::signedByte || t == Exiv2::signedShort || t == Exiv2::signedLong;
}

// A zero denominator reads as 0, which keeps infinities and NaN out of the property values.
double rationalAt(const Exiv2::Exifdatum& d, long i) {
    Exiv2::Rational r = d.toRational(i);
    return r.second == 0 ? 0.0 : double(r.first) / double(r.second);
}

// The order of the cases matters: particular GPS tags first, then comments and text, then
// undefined bytes, and last the plain numbers. A GPS position or time without exactly three parts
// falls through to the general array.
Plist exifValue(const Exiv2::Exifdatum& d) {
    const std::string group = d.groupName(), name = d.tagName();
    Exiv2::TypeId t = d.typeId();
    long n = d.count();
    // Degrees, minutes and seconds become decimal degrees: 48/1 51/1 298800/10000 gives 48 + 0.85
    // + 0.0083 = 48.8583. The result carries no hemisphere; that stays in the separate Ref tag.
    if (group == "GPSInfo" &&
        (name == "GPSLatitude" || name == "GPSLongitude" || name == "GPSDestLatitude" || name == "GPSDestLongitude") &&
        n == 3)
        return rationalAt(d, 0) + rationalAt(d, 1) / 60.0 + rationalAt(d, 2) / 3600.0;
    if (group == "GPSInfo" && name == "GPSTimeStamp" && n == 3) {
        char buf[32];
        // Pads each part to two digits, so 9, 5 and 7.5 give "09:05:07.50", a form exifText can
        // parse again.
        std::snprintf(buf, sizeof buf, "%02d:%02d:%05.2f", int(rationalAt(d, 0)), int(rationalAt(d, 1)),
                      rationalAt(d, 2));
        return std::string(buf);
    }
    // Must come before the branch for undefined bytes: exiv2 reports comment values as undefined,
    // and there the text would come out as raw data with its character-set header.
    if (const auto* comment = dynamic_cast<const Exiv2::CommentValue*>(&d.value())) return comment->comment();
    if (t == Exiv2::asciiString) {
        // Exif counts the terminating NUL as part of the text, so trailing NULs are removed to let
        // the string compare equal to what was written.
        std::string s = d.toString();
        while (!s.empty() && s.back() == '\0') s.pop_back();
        return s;
    }
    if (t == Exiv2::undefined || t == Exiv2::unsignedByte) {
        // Version tags are digits ("0231") or small numbers: an array of integers.
        if (name.find("Version") != std::string::npos) {
            Plist::Array parts;
            for (long i = 0; i < n; ++i) {
                long v = d.toLong(i);
                // Only digits of an undefined value are converted: the bytes of "0231" give [0, 2,
                // 3, 1], while a GPS version stored as the bytes 2, 3, 0, 0 is kept as it is.
                parts.push_back(Plist(v >= '0' && v <= '9' && t == Exiv2::undefined ? v - '0' : v));
            }
            return Plist(parts);
        }
        if (t == Exiv2::undefined) {
            NSData bytes(size_t(std::max<long>(d.size(), 0)));
            // The values are single bytes, so the byte order passed here has no effect.
            d.copy(bytes.data(), Exiv2::littleEndian);
            return bytes;
        }
    }
    auto one = [&](long i) -> Plist {
        if (isRational(t)) return rationalAt(d, i);
        if (isInteger(t)) return Plist(d.toLong(i));
        return Plist(double(d.toFloat(i)));
    };
    // A lone value is returned bare and several as an array; a tag with no values gives an empty
    // array.
    if (n == 1) return one(0);
    Plist::Array items;
    for (long i = 0; i < n; ++i) items.push_back(one(i));
    return Plist(items);
}

// Gives the "numerator/denominator" text exiv2 parses: 48 becomes "48/1" and 35.5 becomes
// "355000/10000". Values that are not finite become 0, and an unsigned tag takes the magnitude of
// a negative number. The 2e9 bound keeps whole numbers within the 32 bits of a rational's
// numerator.
std::string rationalText(double v, bool isSigned) {
    if (!std::isfinite(v)) v = 0;
    if (!isSigned && v < 0) v = -v;
    // Whole numbers stay exact; others keep 1/10000 precision.
    if (std::fabs(v - std::round(v)) < 1e-9 && std::fabs(v) < 2e9) return std::to_string(long(std::lround(v))) + "/1";
    long denominator = 10000;
    return std::to_string(long(std::llround(v * double(denominator)))) + "/" + std::to_string(denominator);
}

std::string numberText(const Plist& v, Exiv2::TypeId t) {
    if (isRational(t)) return rationalText(v.doubleValue(), t == Exiv2::signedRational);
    if (isInteger(t)) return std::to_string(v.integerValue());
    return v.stringValue();
}

// Text exiv2 can read into a value of the tag's type; nullopt when the value cannot be represented.
std::optional<std::string> exifText(const std::string& group, const std::string& exivName, const Plist& v,
                                    Exiv2::TypeId t) {
    if (group == "GPSInfo" && (exivName == "GPSLatitude" || exivName == "GPSLongitude" ||
                               exivName == "GPSDestLatitude" || exivName == "GPSDestLongitude")) {
        // Only the magnitude is written, as the tag is unsigned; the hemisphere has to come from
        // the caller's own Ref key.
        double deg = std::fabs(v.doubleValue());
        // Splits decimal degrees the opposite way to exifValue: 48.8583 has 48 degrees, 51 minutes
        // (0.8583 × 60 = 51.498) and 29.88 seconds, giving "48/1 51/1 298800/10000".
        double whole = std::floor(deg), minutes = std::floor((deg - whole) * 60);
        double seconds = (deg - whole - minutes / 60) * 3600;
        return std::to_string(long(whole)) + "/1 " + std::to_string(long(minutes)) + "/1 " +
               std::to_string(long(std::llround(seconds * 10000))) + "/10000";
    }
    if (group == "GPSInfo" && exivName == "GPSTimeStamp" && v.isString()) {
        int h = 0, m = 0;
        double s = 0;
        // Hours and minutes are required, seconds may be missing: "09:05:07.5" gives "9/1 5/1
        // 750/100", and "09:05" gives "9/1 5/1 0/100".
        if (std::sscanf(v.stringValue().c_str(), "%d:%d:%lf", &h, &m, &s) < 2) return std::nullopt;
        return std::to_string(h) + "/1 " + std::to_string(m) + "/1 " + std::to_string(long(std::llround(s * 100))) +
               "/100";
    }
    if (t == Exiv2::comment) {
        std::string text = v.stringValue();
        // exiv2 reads the character set from this prefix. One byte of 0x80 or more is enough to
        // choose Unicode, since the ASCII form cannot carry it.
        bool ascii = std::all_of(text.begin(), text.end(), [](unsigned char c) { return c < 0x80; });
        return std::string(ascii ? "charset=Ascii " : "charset=Unicode ") + text;
    }
    if (v.isArray()) {
        std::string joined;
        for (const auto& item : v.arrayValue()) {
            if (!joined.empty()) joined += ' ';
            // Reverses the digit conversion in exifValue: [0, 2, 3, 1] becomes "48 50 51 49", the
            // character codes of "0231". Version tags made of plain bytes skip this and keep their
            // numbers.
            if (t == Exiv2::undefined && exivName.find("Version") != std::string::npos)
                joined += std::to_string('0' + item.integerValue());
            else
                joined += numberText(item, t);
        }
        return joined;
    }
    // exiv2 reads byte values as decimal numbers separated by spaces, so the bytes 0x01 0xFF
    // become "1 255".
    if (v.isData()) {
        std::string joined;
        for (uint8_t b : v.data()) {
            if (!joined.empty()) joined += ' ';
            joined += std::to_string(b);
        }
        return joined;
    }
    if (v.isNumber()) return numberText(v, t);
    if (v.isString()) return v.stringValue();
    return std::nullopt;
}

// Anything that cannot be written is dropped without a report: unknown keys, nulls, nested
// dictionaries, and text exiv2 cannot parse. The tag is appended, not replaced, so a caller
// writing the same tag again has to remove the earlier one first.
void putExif(Exiv2::ExifData& exif, const std::string& group, const std::string& key, const Plist& v) {
    auto name = exivExifName(group, key);
    if (!name || v.isNull() || v.isDictionary()) return;
    try {
        Exiv2::ExifKey exifKey("Exif." + group + "." + *name);
        Exiv2::TypeId t = exifKey.defaultTypeId();
        // A string given for a tag of bytes, or for one without a default type, is stored as ASCII
        // text.
        if (t == Exiv2::invalidTypeId || t == Exiv2::unsignedByte) t = (v.isString() ? Exiv2::asciiString : t);
        auto text = exifText(group, *name, v, t);
        if (!text) return;
        Exiv2::Value::AutoPtr value = Exiv2::Value::create(t);
        if (value->read(*text) != 0) return;
        // exiv2 clones the value here, so the smart pointer still owns and frees its own copy.
        exif.add(exifKey, value.get());
    } catch (...) {
        // A key exiv2 does not know is left out.
    }
}

// Common end of both read paths, whether the metadata came from a whole file or from separate
// blocks. A section without entries is left out, so callers see a missing key and not an empty
// dictionary.
Plist dictionaryFrom(const Exiv2::ExifData& exifData, const Exiv2::IptcData& iptcData, const Exiv2::XmpData& xmpData) {
    Plist out = Plist::dictionary();
    for (const auto& g : kGroups) {
        Plist dict = Plist::dictionary();
        for (const auto& d : exifData) {
            if (d.groupName() != g.exivGroup || isStructural(d.tagName())) continue;
            dict.setObject(exifValue(d), platformExifName(d.groupName(), d.tagName()));
        }
        if (dict.count()) out.setObject(dict, g.dictionary);
    }
    // Orientation is repeated at the top level besides its place in {TIFF}. Only 1 to 8 are
    // defined orientations, so other stored values are not lifted.
    auto orientation = exifData.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
    if (orientation != exifData.end() && orientation->count() > 0) {
        long o = orientation->toLong(0);
        if (o >= 1 && o <= 8) out.setObject(Plist(o), "Orientation");
    }

    Plist iptc = Plist::dictionary();
    for (const auto& d : iptcData) {
        // Leaves out the envelope record, where metadataFrom puts the character-set marker; that
        // describes the encoding, not the picture.
        if (d.recordName() != "Application2") continue;
        std::string name = d.tagName();
        auto it = iptcRenames().find(name);
        if (it != iptcRenames().end()) name = it->second;
        Plist value(d.toString());
        Plist* existing = iptc.objectForKey(name);
        // Keywords are an array even when there is one. Other datasets start as a plain string and
        // become an array at the second occurrence: "A", then ["A", "B"].
        if (name == "Keywords" || existing) {
            Plist list = existing ? *existing : Plist::array();
            if (!list.isArray()) list = Plist::array({list});
            list.push_back(value);
            iptc.setObject(list, name);
        } else {
            iptc.setObject(value, name);
        }
    }
    if (iptc.count()) out.setObject(iptc, "{IPTC}");

    Plist maker = Plist::dictionary();
    // The k is there because XMP property names follow XML's rules and cannot begin with a digit:
    // key "17" is stored as k17, and the letter is cut off again here.
    const std::string prefix = std::string("Xmp.") + kMakerPrefix + ".k";
    for (const auto& d : xmpData) {
        std::string key = d.key();
        if (key.rfind(prefix, 0) == 0) maker.setObject(d.toString(), key.substr(prefix.size()));
    }
    if (maker.count()) out.setObject(maker, "{MakerApple}");
    return out;
}

// Builds exiv2 metadata from a property dictionary.
void metadataFrom(const Plist& props, Exiv2::ExifData& exif, Exiv2::IptcData& iptc, Exiv2::XmpData& xmp) {
    for (const auto& g : kGroups) {
        const Plist* dict = props.objectForKey(g.dictionary);
        if (!dict || !dict->isDictionary()) continue;
        for (const auto& [key, value] : dict->entries()) putExif(exif, g.exivGroup, key, value);
    }
    if (const Plist* o = props.objectForKey("Orientation"); o && o->isNumber()) {
        // The top-level orientation wins over one in {TIFF}. The earlier tag must go first,
        // because putExif appends and findKey would then return the old value.
        exif.erase(std::remove_if(exif.begin(), exif.end(),
                                  [](const Exiv2::Exifdatum& d) { return d.key() == "Exif.Image.Orientation"; }),
                   exif.end());
        putExif(exif, "Image", "Orientation", *o);
    }
    if (const Plist* dict = props.objectForKey("{IPTC}"); dict && dict->isDictionary() && dict->count()) {
        std::map<std::string, std::string> reverse;
        for (const auto& [exiv, platform] : iptcRenames()) reverse[platform] = exiv;
        for (const auto& [key, value] : dict->entries()) {
            // Names without a rename, such as Keywords, are passed to exiv2 unchanged.
            std::string name = reverse.count(key) ? reverse[key] : key;
            try {
                // Throws for a dataset name exiv2 does not know. The try block surrounds a single
                // key, so the other entries are still written.
                Exiv2::IptcKey iptcKey("Iptc.Application2." + name);
                // A single value is treated as a list of one. Each item becomes a dataset of its
                // own, which is how IPTC stores repeated fields.
                std::vector<Plist> items = value.isArray() ? value.arrayValue() : std::vector<Plist>{value};
                for (const auto& item : items) {
                    if (item.isNull()) continue;
                    Exiv2::Value::AutoPtr v =
                        Exiv2::Value::create(Exiv2::IptcDataSets::dataSetType(iptcKey.tag(), iptcKey.record()));
                    if (v->read(item.stringValue()) != 0) continue;
                    iptc.add(iptcKey, v.get());
                }
            } catch (...) {}
        }
        // Added only when a dataset was accepted, so that metadata without IPTC content stays
        // empty and encodeMetadataBlocks can skip it.
        if (!iptc.empty()) iptc["Iptc.Envelope.CharacterSet"] = "\x1b%G";  // UTF-8
    }
    if (const Plist* dict = props.objectForKey("{MakerApple}"); dict && dict->isDictionary()) {
        for (const auto& [key, value] : dict->entries()) {
            // The key becomes part of an XML name, so keys with characters other than letters and
            // digits are skipped, as are empty ones.
            if (value.isNull() || key.empty() ||
                !std::all_of(key.begin(), key.end(), [](unsigned char c) { return std::isalnum(c); }))
                continue;
            try {
                xmp[std::string("Xmp.") + kMakerPrefix + ".k" + key] = value.stringValue();
            } catch (...) {}
        }
    }
}

// Empty means failure: a file that cannot be opened or a short read yields no bytes, and
// writeMetadata then leaves its input alone.
NSData ioBytes(Exiv2::BasicIo& io) {
    if (io.open() != 0) return {};
    NSData out(io.size());
    io.seek(0, Exiv2::BasicIo::beg);
    long read = out.empty() ? 0 : io.read(out.data(), long(out.size()));
    io.close();
    if (read != long(out.size())) return {};
    return out;
}

}  // namespace

// Failure is not told apart from a file without metadata: both give an empty dictionary, never
// null.
Plist readMetadata(const NSData& file) {
    initialiseExiv2();
    std::lock_guard lock(exiv2Mutex());
    try {
        auto image = Exiv2::ImageFactory::open(file.data(), long(file.size()));
        if (!image.get()) return Plist::dictionary();
        image->readMetadata();
        return dictionaryFrom(image->exifData(), image->iptcData(), image->xmpData());
    } catch (...) {
        return Plist::dictionary();
    }
}

// For containers whose Exif and XMP are handed over separately. Each block has its own try, so a
// damaged one is cleared and the other is still read.
Plist readMetadataBlocks(const NSData& exifBlock, const NSData& xmpBlock) {
    initialiseExiv2();
    std::lock_guard lock(exiv2Mutex());
    Exiv2::ExifData exif;
    Exiv2::IptcData iptc;
    Exiv2::XmpData xmp;
    try {
        if (!exifBlock.empty()) Exiv2::ExifParser::decode(exif, exifBlock.data(), uint32_t(exifBlock.size()));
    } catch (...) {
        exif.clear();
    }
    try {
        if (!xmpBlock.empty()) {
            if (Exiv2::XmpParser::decode(xmp, std::string(xmpBlock.begin(), xmpBlock.end())) == 0)
                Exiv2::copyXmpToIptc(xmp, iptc);
        }
    } catch (...) {
        xmp.clear();
        iptc.clear();
    }
    return dictionaryFrom(exif, iptc, xmp);
}

// The new properties replace the Exif, IPTC and XMP of the file as a whole; nothing is merged with
// what it held. On failure the caller's bytes are unchanged.
bool writeMetadata(NSData& file, const Plist& properties) {
    initialiseExiv2();
    std::lock_guard lock(exiv2Mutex());
    try {
        auto image = Exiv2::ImageFactory::open(file.data(), long(file.size()));
        if (!image.get()) return false;
        // Loads the parts not replaced below, such as a JPEG comment, which writeMetadata would
        // otherwise drop.
        image->readMetadata();
        Exiv2::ExifData exif;
        Exiv2::IptcData iptc;
        Exiv2::XmpData xmp;
        metadataFrom(properties, exif, iptc, xmp);
        image->setExifData(exif);
        image->setIptcData(iptc);
        image->setXmpData(xmp);
        image->writeMetadata();
        // exiv2 writes into memory of its own, not into the buffer it was opened on, so the result
        // has to be fetched from the image's io.
        NSData written = ioBytes(image->io());
        if (written.empty()) return false;
        file = std::move(written);
        return true;
    } catch (...) {
        return false;
    }
}

// A block is assigned only when there is something to store, so one that gets no metadata keeps
// what the caller passed in. An exception clears both, even if the Exif had already been encoded.
void encodeMetadataBlocks(const Plist& properties, NSData& exifBlock, NSData& xmpBlock) {
    initialiseExiv2();
    std::lock_guard lock(exiv2Mutex());
    Exiv2::ExifData exif;
    Exiv2::IptcData iptc;
    Exiv2::XmpData xmp;
    try {
        metadataFrom(properties, exif, iptc, xmp);
        if (!exif.empty()) {
            Exiv2::Blob blob;
            Exiv2::ExifParser::encode(blob, Exiv2::bigEndian, exif);
            exifBlock.assign(blob.begin(), blob.end());
        }
        // Must precede the test for empty XMP: when IPTC is the only metadata, this copy is what
        // makes the packet exist.
        if (!iptc.empty()) Exiv2::copyIptcToXmp(iptc, xmp);
        if (!xmp.empty()) {
            std::string packet;
            if (Exiv2::XmpParser::encode(packet, xmp) == 0) xmpBlock.assign(packet.begin(), packet.end());
        }
    } catch (...) {
        exifBlock.clear();
        xmpBlock.clear();
    }
}

// Returns the thumbnail still encoded, as stored in the Exif data, or no bytes when there is none
// or the file cannot be read.
NSData embeddedThumbnail(const NSData& file) {
    initialiseExiv2();
    std::lock_guard lock(exiv2Mutex());
    try {
        auto image = Exiv2::ImageFactory::open(file.data(), long(file.size()));
        if (!image.get()) return {};
        image->readMetadata();
        Exiv2::ExifThumbC thumb(image->exifData());
        Exiv2::DataBuf buf = thumb.copy();
        if (buf.size_ <= 0) return {};
        // Copied out because the buffer frees its memory at the end of this block.
        return NSData(buf.pData_, buf.pData_ + buf.size_);
    } catch (...) {
        return {};
    }
}

}  // namespace imageio
