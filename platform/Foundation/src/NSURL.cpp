/*
 * Holds a URL as one string plus a flag that says whether the string is a plain file path or the
 * text of some other address. The two factories decide which form applies, and the accessors
 * branch on the flag. For file URLs, appending or deleting a path component goes through
 * fileURLWithPath again, so the result comes out normalized.
 */
#include "Foundation/NSURL.h"
#include "Foundation/NSString.h"

#include <cctype>
#include <filesystem>

namespace {

// Turns a % followed by two hex digits into one byte, so "%41" becomes "A"; a % without them is
// copied as it stands.
std::string percentDecode(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
            out.push_back(static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16)));
            i += 2;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

}  // namespace

NSURL NSURL::fileURLWithPath(const std::string& path) {
    NSURL url;
    if (path.empty()) return url;
    url.file_ = true;
    url.string_ = std::filesystem::path(path).lexically_normal().string();
    // Normalizing "/a/b/../c/" leaves "/a/c/". Dropping the final slash lets filename() and
    // parent_path() see "c" as the last component, and the size test keeps the root "/".
    if (url.string_.size() > 1 && url.string_.back() == '/') url.string_.pop_back();
    return url;
}

NSURL NSURL::URLWithString(const std::string& string) {
    auto colon = string.find(':');
    if (colon == std::string::npos || colon == 0) return {};
    // Only the characters before the first colon are checked, so "a/b:c" gives an empty URL
    // because of the slash.
    for (size_t i = 0; i < colon; ++i) {
        char c = string[i];
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.')) return {};
    }
    if (string.rfind("file://", 0) == 0) return fileURLWithPath(percentDecode(string.substr(7)));
    NSURL url;
    url.string_ = string;
    return url;
}

std::string NSURL::path() const { return file_ ? string_ : std::string(); }

std::string NSURL::absoluteString() const {
    return file_ ? "file://" + NSStringByAddingPercentEncoding(string_, "/-_.~") : string_;
}

std::string NSURL::scheme() const {
    if (file_) return "file";
    auto colon = string_.find(':');
    return colon == std::string::npos ? std::string() : string_.substr(0, colon);
}

std::string NSURL::lastPathComponent() const {
    if (file_) return std::filesystem::path(string_).filename().string();
    // The query and fragment are cut first, since a slash inside them would otherwise be taken for
    // a path separator.
    auto end = string_.find_first_of("?#");
    std::string p = string_.substr(0, end);
    auto slash = p.find_last_of('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

std::string NSURL::pathExtension() const {
    std::string last = lastPathComponent();
    auto dot = last.find_last_of('.');
    // A leading dot belongs to the name: ".profile" has no extension, while "a.tar.gz" gives "gz".
    return (dot == std::string::npos || dot == 0) ? std::string() : last.substr(dot + 1);
}

NSURL NSURL::URLByAppendingPathComponent(const std::string& component) const {
    NSURL url = *this;
    if (file_) return fileURLWithPath((std::filesystem::path(string_) / component).string());
    if (!url.string_.empty() && url.string_.back() != '/') url.string_ += '/';
    url.string_ += component;
    return url;
}

NSURL NSURL::URLByAppendingPathExtension(const std::string& extension) const {
    NSURL url = *this;
    url.string_ += "." + extension;
    return url;
}

NSURL NSURL::URLByDeletingLastPathComponent() const {
    if (file_) return fileURLWithPath(std::filesystem::path(string_).parent_path().string());
    NSURL url = *this;
    auto slash = url.string_.find_last_of('/');
    if (slash != std::string::npos) url.string_ = url.string_.substr(0, slash);
    return url;
}

NSURL NSURL::URLByDeletingPathExtension() const {
    std::string ext = pathExtension();
    if (ext.empty()) return *this;
    NSURL url = *this;
    url.string_ = url.string_.substr(0, url.string_.size() - ext.size() - 1);
    return url;
}
