/*
 * Looks up and formats localised text, builds attributed strings and converts numbers by way of a
 * number formatter. The functions keep no state between calls, and a step that cannot be done
 * gives back the input, the plain looked-up text or no value.
 */
#include "MQStringHelper.h"

#include <cmath>
#include <cstdlib>
#include <vector>

namespace MQString {

std::string localized(const std::string& key, const NSBundleRef& bundle) {
    return bundle ? bundle->localizedStringForKey(key, "", "Localizable") : key;
}

std::string localizedForFormat(const std::string& key, const NSBundleRef& bundle, const NSFormatArguments& args,
                               const std::string& /*comment*/) {
    const std::string format = localized(key, bundle);
    auto text = NSStringWithValidatedFormat(format, args, nullptr, "");
    return text ? *text : format;
}

std::shared_ptr<NSMutableAttributedString> attributedString(const std::string& text, CGFloat lineHeight,
                                                            std::optional<NSTextAlignment> align) {
    auto result = std::make_shared<NSMutableAttributedString>(text);
    auto style = std::make_shared<NSParagraphStyle>();
    style->minimumLineHeight = lineHeight;
    if (align) style->alignment = *align;
    NSTextAttributes attributes;
    attributes.paragraphStyle = style;
    // The range uses the attributed string's own length, as text.size() counts UTF-8 bytes and
    // would be too long for text beyond ASCII.
    result->addAttributes(attributes, NSMakeRange(0, result->length()));
    return result;
}

std::shared_ptr<NSMutableAttributedString> attributedStringWithLetterSpacing(const std::string& text, CGFloat spacing) {
    auto result = std::make_shared<NSMutableAttributedString>(text);
    // For empty text, size() - 1 below would wrap around to a huge index.
    if (text.empty()) return result;
    // The last code point: back over UTF-8 continuation bytes.
    size_t start = text.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    // Ranges count UTF-16 units, and a last character may take two. For "a" followed by a
    // four-byte emoji, start is 1, lastLength is 2 and the length is 3, so only the "a" gets
    // kerning.
    const size_t lastLength = NSStringLength(text.substr(start));
    NSTextAttributes attributes;
    attributes.kern = spacing;
    result->addAttributes(attributes, NSMakeRange(0, result->length() - lastLength));
    return result;
}

}  // namespace MQString

// Splits at full stops and joins what remains: "archive.tar.gz" gives "archive.tar", and
// "a..b.txt" gives "a.b" because the empty piece is dropped.
std::optional<std::string> MQStringHelper::fileNameWithoutExtension(const std::string& name) {
    std::vector<std::string> pieces;
    size_t at = 0;
    while (at <= name.size()) {
        size_t dot = name.find('.', at);
        if (dot == std::string::npos) dot = name.size();
        if (dot > at) pieces.push_back(name.substr(at, dot - at));
        at = dot + 1;
    }
    if (pieces.size() < 2) return std::nullopt;
    pieces.pop_back();
    std::string joined = pieces.front();
    for (size_t i = 1; i < pieces.size(); ++i) joined += "." + pieces[i];
    return joined;
}

std::optional<std::string> MQStringHelper::separatorString(const Plist& number) {
    NSNumberFormatter formatter;
    formatter.setNumberStyle(NSNumberFormatterStyle::Decimal);
    return formatter.stringFromNumber(number);
}

double MQDouble::roundUpto(double value, int digits, NSNumberFormatterRoundingMode roundingMode) {
    if (!std::isfinite(value)) return value;
    NSNumberFormatter formatter;
    formatter.setNumberStyle(NSNumberFormatterStyle::Decimal);
    formatter.setRoundingMode(roundingMode);
    formatter.setMaximumFractionDigits(digits);
    // The fixed locale writes a point as decimal separator, which strtod expects. With grouping
    // on, 1234.567 to two digits would read "1,234.57" and parsing would stop at the comma.
    formatter.setLocale("en_us");
    formatter.setUsesGroupingSeparator(false);
    auto text = formatter.stringFromNumber(value);
    if (!text) return value;
    char* end = nullptr;
    const double parsed = std::strtod(text->c_str(), &end);
    // Accepted only if the whole text was parsed; otherwise the unrounded value is returned.
    return end && *end == '\0' ? parsed : value;
}

// The remainder of 3.0 is 0 and that of -2.5 is -0.5; infinities and NaN count as not whole.
bool MQMathHelper::isWholeNumber(double number) { return std::isfinite(number) && std::fmod(number, 1.0) == 0.0; }
