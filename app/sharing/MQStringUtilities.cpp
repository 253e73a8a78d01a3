/*
 * Applies letter spacing and upper case to attributed text according to the app's language, taken
 * from the first entry of its preferred localizations. Both operations change the string passed
 * in, and updateAttributedText lends a block a copy of a label's text and puts the result back.
 * The two lookup functions read from the common library's bundle or the main bundle, and return
 * the key when that bundle is absent.
 */
#include "MQStringUtilities.h"

#include "MarlquinCommonLibrary/Cross-Platform/Graphics/CoreImage/MQCoreImageUtilities.h"

#include <Foundation/NSBundle.h>
#include <Foundation/NSString.h>
#include <UIKit/NSAttributedString.h>
#include <UIKit/UILabel.h>

namespace {

std::string currentLanguage() {
    const auto languages = NSBundle::preferredLocalizations();
    // An empty list means English, so front() is not called on an empty vector.
    return languages.empty() ? std::string("en") : languages.front();
}

}  // namespace

bool MQStringUtilities::languageTakesKerning(const std::string& languageCode) {
    // The language part only ("zh-Hans", "ko_KR" → "zh", "ko"). Korean is "ko".
    const std::string code = languageCode.substr(0, languageCode.find_first_of("-_"));
    // A bare code such as "ja" has no separator; find_first_of then gives npos and substr keeps
    // the whole code.
    return code != "ko" && code != "ja" && code != "zh";
}

void MQStringUtilities::applyAppropriateKerningToString(NSMutableAttributedString& string) {
    const NSRange whole = NSMakeRange(0, string.length());
    if (languageTakesKerning(currentLanguage())) {
        NSTextAttributes kern;
        kern.kern = 1.4;
        string.addAttributes(kern, whole);
        return;
    }
    // setAttributes replaces a run's whole set, so each run's attributes are copied and only the
    // kern is cleared. Font and colour survive.
    const auto runs = string.runs();
    for (const auto& run : runs) {
        NSTextAttributes attributes = run.attributes;
        attributes.kern.reset();
        string.setAttributes(attributes, run.range);
    }
}

std::string MQStringUtilities::uppercase(const std::string& text) { return NSStringUppercase(text, currentLanguage()); }

void MQStringUtilities::uppercaseAttributedText(NSMutableAttributedString& string) {
    // Run by run, so each run keeps its attributes over its own characters.
    const auto runs = string.runs();
    const std::string text = string.string();
    // Upper case can change the length ("ß" becomes "SS"), which would shift the ranges of later
    // runs. Reading the untouched original and appending to a new string keeps those ranges valid.
    NSMutableAttributedString result;
    for (const auto& run : runs) {
        auto piece = string.attributedSubstringFromRange(run.range);
        result.appendString(uppercase(piece ? piece->string() : std::string()), run.attributes);
    }
    // Without runs the loop appends nothing, and the text would be lost.
    if (runs.empty()) result.appendString(uppercase(text));
    string = result;
}

void updateAttributedText(UILabel& label, const std::function<void(NSMutableAttributedString&)>& block) {
    auto current = label.attributedText();
    NSMutableAttributedString copy = current ? NSMutableAttributedString(*current) : NSMutableAttributedString();
    if (block) block(copy);
    label.setAttributedText(std::make_shared<NSAttributedString>(copy));
}

std::string MQLocalizedCommonString(const std::string& key) {
    auto bundle = MQCoreImageUtilities::frameworkBundle();
    return bundle ? bundle->localizedStringForKey(key, "", "MQCommonStringTable") : key;
}

std::string MQLocalizedAppString(const std::string& key) {
    auto bundle = NSBundle::mainBundle();
    return bundle ? bundle->localizedStringForKey(key, "") : key;
}
