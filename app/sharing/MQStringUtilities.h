#pragma once
// Text helpers of the sharing and camera screens: letter spacing and upper case
// for attributed labels, and the texts shared with the common library's
// string table (Cancel, Done, Back and others).

#include <functional>
#include <memory>
#include <string>

class NSMutableAttributedString;
class UILabel;

class MQStringUtilities {
public:
    MQStringUtilities() = delete;
    /// Kerning 1.4 over the whole string, or none for Korean, Japanese and Chinese.
    static void applyAppropriateKerningToString(NSMutableAttributedString& string);
    /// Same decision for a language code ("ko", "ja", "zh" lose the kerning).
    static bool languageTakesKerning(const std::string& languageCode);
    /// The characters replaced by their localised upper case, attributes kept in place.
    static void uppercaseAttributedText(NSMutableAttributedString& string);
    /// The text in the current locale's upper case.
    static std::string uppercase(const std::string& text);
};

/// A mutable copy of the label's attributed text, changed by the block and set back.
void updateAttributedText(UILabel& label, const std::function<void(NSMutableAttributedString&)>& block);

/// The key's text in the common library's table "MQCommonStringTable" (the key itself when missing).
std::string MQLocalizedCommonString(const std::string& key);
/// The key's text in the main bundle's default table (empty when missing).
std::string MQLocalizedAppString(const std::string& key);
