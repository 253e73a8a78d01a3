/*
 * Formats text from a printf-like format and a list of typed arguments, checking that they fit
 * before any output is built. The format is first parsed into conversions, each naming its
 * arguments by index; these are then compared with the kinds of the arguments given. Only when
 * both steps find no problem does a second walk over the format copy the literal text and render
 * each conversion. Callers can receive a problem as an error or have it logged.
 */
#include <Foundation/NSFormatter.h>
#include <Foundation/NSLog.h>
#include <Foundation/NSStringFormatting.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstdio>
#include <cstring>

namespace {

// Tells whether text may stand unquoted in a description. Empty text may not, so it shows as a
// pair of quotes.
bool bareWord(const std::string& s) {
    if (s.empty()) return false;
    for (unsigned char c : s)
        if (!std::isalnum(c) && c != '_' && c != '.') return false;
    return true;
}

std::string quoted(const std::string& s) {
    if (bareWord(s)) return s;
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        out += c;
    }
    return out + "\"";
}

/// The platform's description of a property-list value; nested values indent by four spaces.
std::string describe(const Plist& v, const std::string& indent, bool nested) {
    switch (v.type()) {
    case Plist::Type::Null: return "(null)";
    // A string is shown raw on its own but goes through quoting inside a container, where spaces
    // or punctuation would blur its limits.
    case Plist::Type::String: return nested ? quoted(v.stringValue()) : v.stringValue();
    case Plist::Type::Data: {
        std::string out = "{length = " + std::to_string(v.data().size()) + ", bytes = 0x";
        static const char* hex = "0123456789abcdef";
        // Shows at most 24 bytes, while the length still gives the full size. Bytes 01 and ff
        // print as {length = 2, bytes = 0x01ff}.
        for (size_t i = 0; i < v.data().size() && i < 24; ++i) {
            out += hex[v.data()[i] >> 4];
            out += hex[v.data()[i] & 15];
        }
        return out + (v.data().size() > 24 ? " ... }" : "}");
    }
    case Plist::Type::Array: {
        if (v.count() == 0) return "(\n" + indent + ")";
        std::string out = "(\n";
        // indent belongs to the line holding the opening bracket, so elements go four spaces
        // deeper and the closing bracket returns to it.
        for (size_t i = 0; i < v.count(); ++i)
            out += indent + "    " + describe(v.at(i), indent + "    ", true) + (i + 1 < v.count() ? ",\n" : "\n");
        return out + indent + ")";
    }
    case Plist::Type::Dictionary: {
        std::string out = "{\n";
        for (const auto& key : v.keys())
            out += indent + "    " + quoted(key) + " = " + describe(v[key], indent + "    ", true) + ";\n";
        return out + indent + "}";
    }
    default: return v.stringValue();
    }
}

// ---- parsing ----------------------------------------------------------------------------

enum class Length { None, Char, Short, Long, LongLong, Size, Max, PtrDiff, LongDouble };

// One parsed directive. begin and end are byte offsets into the format, with end exclusive; an
// index of -1 means no such argument.
struct Conversion {
    size_t begin = 0, end = 0;  // the text "%…c"
    char conversion = 0;
    std::string flags;
    int argument = -1;  // index of the value
    bool width = false, precision = false;
    int widthValue = 0, precisionValue = 0;
    int widthArgument = -1, precisionArgument = -1;  // "*" arguments
    Length length = Length::None;
};

struct Parse {
    std::vector<Conversion> conversions;
    std::string problem;
};

bool readNumber(const std::string& f, size_t& i, int& value) {
    if (i >= f.size() || !std::isdigit(static_cast<unsigned char>(f[i]))) return false;
    long v = 0;
    while (i < f.size() && std::isdigit(static_cast<unsigned char>(f[i]))) {
        v = v * 10 + (f[i++] - '0');
        // Capping at each step keeps v * 10 from overflowing on a long digit run; 99999999 reads
        // as 100000.
        if (v > 100000) v = 100000;
    }
    value = int(v);
    return true;
}

/// "m$" after a number: a positional index (1-based). Leaves i alone when absent.
bool readPosition(const std::string& f, size_t& i, int& index) {
    // Works on a copy of i, since the digits may turn out to be a width: "%2$d" names argument 2,
    // while "%2d" asks for width 2.
    size_t j = i;
    int n = 0;
    if (!readNumber(f, j, n) || j >= f.size() || f[j] != '$') return false;
    i = j + 1;
    // The huge index fails the later range check, whereas -1 would be taken as no argument named.
    index = n > 0 ? n - 1 : 1 << 30;  // "0$" names no argument
    return true;
}

// Records conversions in order of appearance and stops at the first it cannot read. Without
// positions, next hands out arguments in C order: width star, precision star, then value, so
// "%*.*f" uses 0, 1 and 2. With positions, "%2$s %1$d" uses 1 and 0.
Parse parse(const std::string& f) {
    Parse p;
    int next = 0;
    bool positional = false, sequential = false;
    const auto use = [&](bool isPositional) { (isPositional ? positional : sequential) = true; };
    for (size_t i = 0; i < f.size(); ++i) {
        if (f[i] != '%') continue;
        Conversion c;
        c.begin = i++;
        if (i < f.size() && f[i] == '%') {
            continue;  // a literal percent sign
        }
        int index = -1;
        if (readPosition(f, i, index)) {
            c.argument = index;
            use(true);
        }
        while (i < f.size() && std::strchr("-+ #0'", f[i])) c.flags += f[i++];
        if (i < f.size() && f[i] == '*') {
            ++i;
            c.width = true;
            int w = -1;
            if (readPosition(f, i, w)) {
                c.widthArgument = w;
                use(true);
            } else {
                c.widthArgument = next++;
                use(false);
            }
        } else if (readNumber(f, i, c.widthValue)) {
            c.width = true;
        }
        if (i < f.size() && f[i] == '.') {
            ++i;
            c.precision = true;
            if (i < f.size() && f[i] == '*') {
                ++i;
                int pr = -1;
                if (readPosition(f, i, pr)) {
                    c.precisionArgument = pr;
                    use(true);
                } else {
                    c.precisionArgument = next++;
                    use(false);
                }
            } else {
                readNumber(f, i, c.precisionValue);  // "." alone means 0
            }
        }
        if (i < f.size()) {
            switch (f[i]) {
            case 'h':
                ++i;
                if (i < f.size() && f[i] == 'h')
                    ++i, c.length = Length::Char;
                else
                    c.length = Length::Short;
                break;
            case 'l':
                ++i;
                if (i < f.size() && f[i] == 'l')
                    ++i, c.length = Length::LongLong;
                else
                    c.length = Length::Long;
                break;
            case 'q': ++i, c.length = Length::LongLong; break;
            case 'z': ++i, c.length = Length::Size; break;
            case 'j': ++i, c.length = Length::Max; break;
            case 't': ++i, c.length = Length::PtrDiff; break;
            case 'L': ++i, c.length = Length::LongDouble; break;
            default: break;
            }
        }
        if (i >= f.size()) {
            p.problem = "the format ends inside a conversion";
            return p;
        }
        c.conversion = f[i];
        c.end = i + 1;
        if (!std::strchr("@diuxXocfFeEgGaAsDUO", c.conversion)) {
            p.problem = std::string("unsupported conversion '%") + c.conversion + "'";
            return p;
        }
        // Any length modifier on %s or %@ is refused, not only l.
        if (c.length != Length::None && (c.conversion == 's' || c.conversion == '@')) {
            p.problem = "wide strings are not supported";
            return p;
        }
        if (c.argument < 0) {
            c.argument = next++;
            use(false);
        }
        p.conversions.push_back(c);
    }
    // Mixing is judged over the whole format, so "%1$d %d" and "%1$*d" are both refused.
    if (positional && sequential) p.problem = "positional and sequential conversions are mixed";
    return p;
}

bool isInteger(char c) { return std::strchr("diuxXocDUO", c) != nullptr; }
bool isReal(char c) { return std::strchr("fFeEgGaA", c) != nullptr; }

// Returns an empty string when every conversion has an argument of the right kind; render relies
// on this and indexes without checks. Surplus arguments are accepted.
std::string checkArguments(const Parse& p, const NSFormatArguments& args) {
    const auto get = [&](int index) -> const NSFormatArgument* {
        return index >= 0 && size_t(index) < args.size() ? &args[size_t(index)] : nullptr;
    };
    for (const Conversion& c : p.conversions) {
        for (int star : {c.widthArgument, c.precisionArgument}) {
            if (star == -1) continue;  // no "*"
            const NSFormatArgument* a = get(star);
            if (!a) return "a width or precision has no argument";
            if (a->kind() != NSFormatArgument::Kind::Integer) return "a width or precision argument is not an integer";
        }
        const NSFormatArgument* a = get(c.argument);
        if (!a)
            return "conversion %" + std::string(1, c.conversion) + " has no argument " + std::to_string(c.argument + 1);
        const auto kind = a->kind();
        // %@ takes any kind; the rest need an exact match, so an integer given to %f is refused
        // rather than converted.
        const bool fits = c.conversion == '@'       ? true
                          : isInteger(c.conversion) ? kind == NSFormatArgument::Kind::Integer
                          : isReal(c.conversion)    ? kind == NSFormatArgument::Kind::Real
                                                    : kind == NSFormatArgument::Kind::String;  // %s
        if (!fits)
            return "argument " + std::to_string(c.argument + 1) + " does not fit conversion %" +
                   std::string(1, c.conversion);
    }
    return {};
}

// ---- writing ----------------------------------------------------------------------------

std::string cformat(const std::string& directive, auto value) {
    // snprintf reports the full length without the terminator, so up to 127 characters fit here
    // and longer output is written again into a buffer of the right size. The type of value must
    // match the directive's letter and length.
    char small[128];
    const int n = std::snprintf(small, sizeof small, directive.c_str(), value);
    if (n < 0) return {};
    if (size_t(n) < sizeof small) return std::string(small, size_t(n));
    std::string big(size_t(n) + 1, '\0');
    std::snprintf(big.data(), big.size(), directive.c_str(), value);
    big.resize(size_t(n));
    return big;
}

/// Pads a text to the width (on the left, or on the right with "-"); precision cuts it.
std::string pad(std::string text, const Conversion& c, int width, int precision) {
    if (precision >= 0 && text.size() > size_t(precision)) {
        // Precision counts bytes but does not split a character: with precision 1, a two-byte é is
        // dropped whole because its second byte is a continuation byte.
        size_t cut = size_t(precision);
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;  // whole UTF-8 characters
        text.resize(cut);
    }
    size_t chars = 0;
    // Width counts characters by skipping continuation bytes: "né" is three bytes but two
    // characters, so width 4 adds two spaces.
    for (unsigned char ch : text) chars += (ch & 0xC0) != 0x80;
    if (width > 0 && chars < size_t(width)) {
        const std::string fill(size_t(width) - chars, ' ');
        text = c.flags.find('-') != std::string::npos ? text + fill : fill + text;
    }
    return text;
}

// Turns one checked conversion into text. %@ and %s are padded by pad; numbers go to snprintf
// through a rebuilt directive in which stars are replaced by their values.
std::string render(const Conversion& c, const NSFormatArguments& args, const std::string& decimal) {
    int width = c.widthValue, precision = c.precision ? c.precisionValue : -1;
    std::string flags = c.flags;
    if (c.widthArgument >= 0) {
        const int64_t w = args[size_t(c.widthArgument)].integer();
        // A negative width means left alignment, as in C: -8 gives width 8 with the '-' flag.
        if (w < 0) flags += '-';
        width = int(std::min<int64_t>(std::abs(w), 100000));
    }
    if (c.precisionArgument >= 0) {
        const int64_t pr = args[size_t(c.precisionArgument)].integer();
        // A negative precision counts as none given.
        precision = pr < 0 ? -1 : int(std::min<int64_t>(pr, 100000));
    }
    const NSFormatArgument& a = args[size_t(c.argument)];
    Conversion padded = c;
    padded.flags = flags;
    if (c.conversion == '@') return pad(a.description(), padded, width, precision);
    if (c.conversion == 's') return pad(a.text(), padded, width, precision);

    std::string directive = "%" + flags;
    if (width > 0) directive += std::to_string(width);
    if (precision >= 0) directive += "." + std::to_string(precision);
    if (isReal(c.conversion)) {
        std::string out = cformat(directive + c.conversion, a.real());
        // The separator is swapped in the finished text; output without a point, such as infinity,
        // stays as it is.
        if (decimal != ".") {
            const size_t dot = out.find('.');
            if (dot != std::string::npos) out.replace(dot, 1, decimal);
        }
        return out;
    }
    char conv = c.conversion;
    Length length = c.length;
    // Lowered before isSigned is worked out, so %D is handled as %ld.
    if (conv == 'D' || conv == 'U' || conv == 'O') {  // the old long forms
        conv = char(std::tolower(conv));
        length = Length::Long;
    }
    // Only the low byte is printed, whatever length modifier was given: 321 prints as A.
    if (conv == 'c') return cformat(directive + "c", int(static_cast<unsigned char>(a.integer())));
    const bool isSigned = conv == 'd' || conv == 'i';
    // Each case below narrows with a cast and widens the result to 64 bits again, so the ll
    // directive suits them all. 300 under %hhd prints 44, and -1 under %hhu prints 255.
    const int64_t v = a.integer();
    // The argument is narrowed as the length modifier says, as a C caller's would be.
    switch (length) {
    case Length::Char:
        return isSigned ? cformat(directive + "lld", (long long)(signed char)v)
                        : cformat(directive + "ll" + conv, (unsigned long long)(unsigned char)v);
    case Length::Short:
        return isSigned ? cformat(directive + "lld", (long long)(short)v)
                        : cformat(directive + "ll" + conv, (unsigned long long)(unsigned short)v);
    case Length::None:
        return isSigned ? cformat(directive + "lld", (long long)(int)v)
                        : cformat(directive + "ll" + conv, (unsigned long long)(unsigned int)v);
    default:
        return isSigned ? cformat(directive + "lld", (long long)v)
                        : cformat(directive + "ll" + conv, (unsigned long long)v);
    }
}

std::string decimalSeparator(const char* locale) {
    // A null locale keeps the plain point; an empty one leaves the formatter's own default in
    // place.
    if (!locale) return ".";
    NSNumberFormatter f;
    if (*locale) f.setLocale(locale);
    const std::string d = f.decimalSeparator();
    return d.empty() ? "." : d;
}

}  // namespace

// Sorts a property-list value into the kinds the checker knows. Booleans count as integers, so
// true fits %d; null, data, arrays and dictionaries become descriptive text that only %@ accepts.
NSFormatArgument::NSFormatArgument(const Plist& v) {
    switch (v.type()) {
    case Plist::Type::Bool:
    case Plist::Type::Integer:
        kind_ = Kind::Integer;
        integer_ = v.integerValue();
        break;
    case Plist::Type::Real:
        kind_ = Kind::Real;
        real_ = v.doubleValue();
        break;
    case Plist::Type::String:
        kind_ = Kind::String;
        text_ = v.stringValue();
        break;
    default:
        kind_ = Kind::Object;
        text_ = describe(v, "", false);
        break;
    }
}

NSFormatArgument::NSFormatArgument(const NSErrorPtr& v) : kind_(Kind::Object) {
    text_ =
        v ? "Error Domain=" + v->domain + " Code=" + std::to_string(v->code) + " \"" + v->localizedDescription + "\""
          : "(null)";
}

std::string NSFormatArgument::description() const {
    switch (kind_) {
    // integer_ holds the same 64 bits either way; unsigned_ picks how they read, so all bits set
    // prints 18446744073709551615 instead of -1.
    case Kind::Integer: return unsigned_ ? std::to_string(uint64_t(integer_)) : std::to_string(integer_);
    case Kind::Real: return Plist(real_).stringValue();
    default: return text_;
    }
}

std::optional<std::string> NSStringWithValidatedFormat(const std::string& format, const NSFormatArguments& arguments,
                                                       NSErrorPtr* error, const char* locale) {
    // Cleared first, so an error left from an earlier call does not survive a success.
    if (error) *error = nullptr;
    const Parse p = parse(format);
    std::string problem = p.problem.empty() ? checkArguments(p, arguments) : p.problem;
    if (!problem.empty()) {
        if (error) *error = NSError::make(NSCocoaErrorDomain, 2048, "The format does not fit its arguments.", problem);
        return std::nullopt;
    }
    const std::string decimal = decimalSeparator(locale);
    std::string out;
    size_t at = 0;
    size_t next = 0;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') continue;
        if (i + 1 < format.size() && format[i + 1] == '%') {
            out.append(format, at, i - at);
            out += '%';
            // Leaves i on the second sign and at just past it. In "5%% %d" the 5 and one percent
            // sign are written, then copying resumes at offset 3.
            at = ++i + 1;
            continue;
        }
        // This walk must skip %% exactly as parse does, or next would pick the wrong conversion.
        const Conversion& c = p.conversions[next++];
        out.append(format, at, c.begin - at);
        out += render(c, arguments, decimal);
        at = c.end;
        i = c.end - 1;
    }
    out.append(format, at, std::string::npos);
    return out;
}

std::string NSStringWithFormatArguments(const std::string& format, const NSFormatArguments& arguments,
                                        const char* locale) {
    NSErrorPtr error;
    if (auto text = NSStringWithValidatedFormat(format, arguments, &error, locale)) return *text;
    // error is set whenever no text is returned. The caller gets the raw format back, so a
    // mismatch shows in the output and the log instead of stopping the program.
    NSLog("Format \"%s\" does not fit its arguments: %s", format.c_str(), error->failureReason.c_str());
    return format;
}
