#include "MQLineoSettingsV3.h"

#include <Foundation/NSBundle.h>

#include <cctype>
#include <cstdio>
#include <functional>
#include <unordered_map>

namespace {

struct ModeTable {
    MQLineoSettingsV3::StringsToValues toValue;
    MQLineoSettingsV3::ValuesToStrings toName;
    std::vector<int32_t> values;

    void add(const std::string& name, int32_t value) {
        toValue[name] = value;
        toName[value] = name;
        values.push_back(value);
    }
};

ModeTable tableOf(const std::string& prefix, std::initializer_list<const char*> suffixes) {
    ModeTable t;
    int32_t n = 0;
    for (const char* s : suffixes) t.add(prefix + s, n++);
    return t;
}

const ModeTable& blobThresholdTable() {
    static const ModeTable table = [] {
        const std::string prefix = "kMQLineoBlobThresholdMode";
        ModeTable t = tableOf(prefix, {"BW", "Levels", "SmoothLevels", "Halftone1", "ColorRGB", "ColorCMY",
                                       "Outline", "Spot1", "Spot2", "Spot3"});
        auto family = [&](const char* word, int count, int32_t first) {
            for (int i = 1; i <= count; ++i) {
                char suffix[32];
                std::snprintf(suffix, sizeof suffix, "%s%02d", word, i);
                t.add(prefix + suffix, first + i - 1);
            }
        };
        family("Flat", 19, 10);
        family("Illustration", 20, 29);
        family("Comics", 20, 49);
        t.add(prefix + "RAW", 69);
        return t;
    }();
    return table;
}
const ModeTable& preEnhanceTable() {
    static const ModeTable t = tableOf("kMQLineoPreEnhanceMode",
                                       {"None", "UnsharpMask", "UnsharpMaskManual", "BilateralBlur", "Hybrid", "Default"});
    return t;
}
const ModeTable& accentApplyTable() {
    static const ModeTable t = tableOf("kMQLineoAccentApplyMode", {"WithLines", "WithBlobs", "Custom"});
    return t;
}
const ModeTable& paperCompositeTable() {
    static const ModeTable t = tableOf("kMQLineoPaperCompositeMode", {"Multiply", "Screen", "Overlay"});
    return t;
}
const ModeTable& removeAlphaTable() {
    static const ModeTable t =
        tableOf("kMQLineoPostBlobsRemoveAlphaMode", {"FadeWhite", "HardWhite", "FadeBlack", "HardBlack"});
    return t;
}

#define MQ_LINEO_TABLE_MODE_PRE_ENHANCE preEnhanceTable()
#define MQ_LINEO_TABLE_MODE_BLOB_THRESHOLD blobThresholdTable()
#define MQ_LINEO_TABLE_MODE_PAPER_COMPOSITE paperCompositeTable()
#define MQ_LINEO_TABLE_MODE_REMOVE_ALPHA removeAlphaTable()
#define MQ_LINEO_TABLE_MODE_ACCENT_APPLY accentApplyTable()

int32_t modeValue(const ModeTable& table, const Plist& value) {
    if (!value.isString()) return 0;
    auto it = table.toValue.find(value.stringValue());
    return it == table.toValue.end() ? 0 : it->second;
}

Plist modeName(const ModeTable& table, int32_t value) {
    auto it = table.toName.find(value);
    if (it == table.toName.end()) return Plist(static_cast<long long>(value));
    return Plist(it->second);
}

// Readers and writers by kind.
double readNUM(const Plist& v, const double&) { return double(v.floatValue()); }
bool readBOOL(const Plist& v, const bool&) { return v.boolValue(); }
int64_t readINT(const Plist& v, const int64_t&) { return int64_t(v.integerValue()); }
std::string readSTR(const Plist& v, const std::string&) { return v.stringValue(); }
UIColorRef readCOLOR(const Plist& v, const UIColorRef& current) {
    // Only strings describe colours; any other value leaves the colour as it was.
    return v.isString() ? MQLineoSettingsV3::colorFromString(v.stringValue()) : current;
}
Plist writeNUM(double v) { return Plist(v); }
Plist writeBOOL(bool v) { return Plist(v); }
Plist writeINT(int64_t v) { return Plist(static_cast<long long>(v)); }
Plist writeSTR(const std::string& v) { return Plist(v); }
Plist writeCOLOR(const UIColorRef& v) { return Plist(MQLineoSettingsV3::colorToString(v)); }

#define MQ_LINEO_READ_NUM(name, v) readNUM(v, name##_)
#define MQ_LINEO_READ_BOOL(name, v) readBOOL(v, name##_)
#define MQ_LINEO_READ_INT(name, v) readINT(v, name##_)
#define MQ_LINEO_READ_STR(name, v) readSTR(v, name##_)
#define MQ_LINEO_READ_COLOR(name, v) readCOLOR(v, name##_)
#define MQ_LINEO_READ_MODE_PRE_ENHANCE(name, v) modeValue(preEnhanceTable(), v)
#define MQ_LINEO_READ_MODE_BLOB_THRESHOLD(name, v) modeValue(blobThresholdTable(), v)
#define MQ_LINEO_READ_MODE_PAPER_COMPOSITE(name, v) modeValue(paperCompositeTable(), v)
#define MQ_LINEO_READ_MODE_REMOVE_ALPHA(name, v) modeValue(removeAlphaTable(), v)
#define MQ_LINEO_READ_MODE_ACCENT_APPLY(name, v) modeValue(accentApplyTable(), v)

#define MQ_LINEO_WRITE_NUM(value) writeNUM(value)
#define MQ_LINEO_WRITE_BOOL(value) writeBOOL(value)
#define MQ_LINEO_WRITE_INT(value) writeINT(value)
#define MQ_LINEO_WRITE_STR(value) writeSTR(value)
#define MQ_LINEO_WRITE_COLOR(value) writeCOLOR(value)
#define MQ_LINEO_WRITE_MODE_PRE_ENHANCE(value) modeName(preEnhanceTable(), value)
#define MQ_LINEO_WRITE_MODE_BLOB_THRESHOLD(value) modeName(blobThresholdTable(), value)
#define MQ_LINEO_WRITE_MODE_PAPER_COMPOSITE(value) modeName(paperCompositeTable(), value)
#define MQ_LINEO_WRITE_MODE_REMOVE_ALPHA(value) modeName(removeAlphaTable(), value)
#define MQ_LINEO_WRITE_MODE_ACCENT_APPLY(value) modeName(accentApplyTable(), value)

bool isHexDigit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

}  // namespace

MQLineoSettingsV3::MQLineoSettingsV3() = default;

std::string MQLineoSettingsV3::pathForSettingsFile(const std::string& name) {
    std::string base = name;
    const size_t slash = base.find_last_of('/');
    const size_t dot = base.find_last_of('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) base.erase(dot);
    return NSBundle::mainBundle()->pathForResource(base, "plist");
}

MQLineoSettingsV3Ref MQLineoSettingsV3::initWithSettingsFile(const std::string& name) {
    auto settings = make();
    const std::string path = pathForSettingsFile(name);
    if (!path.empty()) {
        if (auto dictionary = Plist::contentsOfFile(path)) settings->fromDictionary(*dictionary);
    }
    return settings;
}

void MQLineoSettingsV3::fromDictionary(const Plist& dictionary) {
    if (!dictionary.isDictionary()) return;
    using Apply = void (*)(MQLineoSettingsV3&, const Plist&);
    static const std::unordered_map<std::string, Apply> appliers = {
#define MQ_LINEO_APPLIER(kind, name, Setter, def)                                   \
    {#name, [](MQLineoSettingsV3& s, const Plist& v) {                               \
         auto& name##_ = s.name##_;                                                  \
         name##_ = MQ_LINEO_READ_##kind(name, v);                                    \
     }},
        MQ_LINEO_SETTINGS_KEYS(MQ_LINEO_APPLIER)
#undef MQ_LINEO_APPLIER
    };
    for (const auto& [key, value] : dictionary.entries()) {
        auto it = appliers.find(key);
        if (it != appliers.end()) it->second(*this, value);
    }
}

Plist MQLineoSettingsV3::toDictionary() const {
    Plist d = Plist::dictionary();
#define MQ_LINEO_WRITER(kind, name, Setter, def) d.setObject(MQ_LINEO_WRITE_##kind(name##_), #name);
    MQ_LINEO_SETTINGS_KEYS(MQ_LINEO_WRITER)
#undef MQ_LINEO_WRITER
    return d;
}

const std::vector<std::string>& MQLineoSettingsV3::keyNames() {
    static const std::vector<std::string> names = {
#define MQ_LINEO_NAME(kind, name, Setter, def) #name,
        MQ_LINEO_SETTINGS_KEYS(MQ_LINEO_NAME)
#undef MQ_LINEO_NAME
    };
    return names;
}

UIColorRef MQLineoSettingsV3::colorFromString(const std::string& text) {
    if (text.empty()) return UIColor::colorWithRed(0, 0, 0, 1);
    if (text[0] == '#') {
        std::string digits = text.substr(1);
        if (digits.size() != 6 && digits.size() != 8) return UIColor::colorWithRed(0, 0, 0, 1);
        for (char c : digits) {
            if (!isHexDigit(c)) return UIColor::colorWithRed(0, 0, 0, 1);
        }
        if (digits.size() == 6) digits += "FF";
        const uint32_t v = uint32_t(std::stoul(digits, nullptr, 16));
        return UIColor::colorWithRed(double(v >> 24) / 255.0, double((v >> 16) & 255) / 255.0,
                                     double((v >> 8) & 255) / 255.0, double(v & 255) / 255.0);
    }
    std::string compact;
    for (char c : text) {
        if (c != ' ') compact += c;
    }
    std::vector<double> numbers;
    size_t start = 0;
    while (true) {
        const size_t end = compact.find(';', start);
        numbers.push_back(double(Plist(compact.substr(start, end - start)).floatValue()));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    switch (numbers.size()) {
        case 1: return UIColor::colorWithRed(numbers[0], numbers[0], numbers[0], 1);
        case 2: return UIColor::colorWithRed(numbers[0], numbers[0], numbers[0], numbers[1]);
        case 3: return UIColor::colorWithRed(numbers[0], numbers[1], numbers[2], 1);
        default: return UIColor::colorWithRed(numbers[0], numbers[1], numbers[2], numbers[3]);
    }
}

std::string MQLineoSettingsV3::colorToString(const UIColorRef& color) {
    CGColorRGBA c;
    if (color) c = CGColorGetRGBA(color->CGColor());
    char text[128];
    std::snprintf(text, sizeof text, "%f,%f,%f,%f", c.r, c.g, c.b, c.a);
    return text;
}

#define MQ_LINEO_TABLE_ACCESSORS(Family, table)                                                                    \
    const MQLineoSettingsV3::StringsToValues& MQLineoSettingsV3::Family##StringsToValues() { return table.toValue; } \
    const MQLineoSettingsV3::ValuesToStrings& MQLineoSettingsV3::Family##ValuesToStrings() { return table.toName; }  \
    const std::vector<int32_t>& MQLineoSettingsV3::Family##Values() { return table.values; }
MQ_LINEO_TABLE_ACCESSORS(kMQLineoBlobThresholdMode, blobThresholdTable())
MQ_LINEO_TABLE_ACCESSORS(kMQLineoPreEnhanceMode, preEnhanceTable())
MQ_LINEO_TABLE_ACCESSORS(kMQLineoAccentApplyMode, accentApplyTable())
MQ_LINEO_TABLE_ACCESSORS(kMQLineoPaperCompositeMode, paperCompositeTable())
MQ_LINEO_TABLE_ACCESSORS(kMQLineoPostBlobsRemoveAlphaMode, removeAlphaTable())
