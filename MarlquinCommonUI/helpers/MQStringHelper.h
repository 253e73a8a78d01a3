#pragma once
// Text helpers: strings from a bundle's "Localizable" table (with a checked,
// never trusted, format step), attributed strings with a line height or letter
// spacing, file names without extension, grouped numbers, rounding through a
// number formatter and the whole-number test.

#include <Foundation/NSBundle.h>
#include <Foundation/NSFormatter.h>
#include <Foundation/NSStringFormatting.h>
#include <UIKit/NSAttributedString.h>

#include <memory>
#include <optional>
#include <string>

namespace MQString {
/// The text of `key` in the bundle's "Localizable" table; the key when absent.
std::string localized(const std::string& key, const NSBundleRef& bundle);
/// The looked-up text used as a format for the arguments, with the current
/// locale's numbers. The table's text is checked against the arguments first;
/// a text that does not fit them is returned as it stands (never run as a
/// format).
std::string localizedForFormat(const std::string& key, const NSBundleRef& bundle, const NSFormatArguments& args,
                               const std::string& comment = "");
/// One paragraph style over the whole text with that minimum line height
/// (and the alignment when given).
std::shared_ptr<NSMutableAttributedString> attributedString(const std::string& text, CGFloat lineHeight,
                                                            std::optional<NSTextAlignment> align);
/// Kerning on every character but the last, so no space trails the text.
std::shared_ptr<NSMutableAttributedString> attributedStringWithLetterSpacing(const std::string& text, CGFloat spacing);
}  // namespace MQString

class MQStringHelper {
public:
    /// Name pieces between full stops, empty pieces dropped, last piece dropped;
    /// none when nothing is left ("photo", ".hidden", "photo." have none).
    static std::optional<std::string> fileNameWithoutExtension(const std::string& fileNameWithExtension);
    /// The number in the current locale's decimal style with grouping; none when not a number.
    static std::optional<std::string> separatorString(const Plist& number);
};

/// `value` rounded to `digits` fraction digits by a decimal number formatter
/// in the "en_us" locale with the rounding mode. Grouping is off, so values of
/// 1000 and more round like any other; values that are not finite come back
/// unchanged.
namespace MQDouble {
double roundUpto(double value, int digits, NSNumberFormatterRoundingMode roundingMode);
}  // namespace MQDouble

class MQMathHelper {
public:
    static bool isWholeNumber(double number);
};

/// Errors a host's networking code reports; nothing in the framework raises them.
enum class NetworkingError { noDataReceived, failedJSONSerialization };
