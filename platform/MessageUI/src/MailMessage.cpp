/*
 * Turns a MailMessage into the text of an .eml file: eml writes the headers, then either a single
 * body or a multipart message with the body first and one part per attachment, with contents in
 * base64. Header values from the caller pass through helpers that remove line breaks and other
 * characters able to end a header or a quoted parameter. The composer also uses the address and
 * file name functions after the unnamed namespace, to parse typed fields and to name drafts.
 */
#include "MailMessage.h"

#include <Foundation/NSString.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <ctime>

namespace messageui {

namespace {

const char* const kLineEnd = "\r\n";

/// Base64 text of the bytes; with a line length, in lines joined by CRLF.
std::string base64Text(const NSData& data, size_t lineLength = 0, const std::string& lineEnd = kLineEnd) {
    std::string encoded = NSDataBase64EncodedString(data);
    if (lineLength == 0) return encoded;
    std::string out;
    for (size_t i = 0; i < encoded.size(); i += lineLength) {
        // Goes between lines and not after the last, so callers add their own line end: 100
        // characters at length 76 give 76, CRLF, 24.
        if (i) out += lineEnd;
        out.append(encoded, i, lineLength);
    }
    return out;
}

/// Drops control characters (line breaks among them), so a value stays inside its header.
std::string oneLine(const std::string& s) {
    std::string out;
    for (char c : s) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) {
            // A run of control characters becomes one space, so "a\r\nb" gives "a b"; at the start
            // it vanishes.
            if (!out.empty() && out.back() != ' ') out += ' ';
            continue;
        }
        out += c;
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

bool isASCII(const std::string& s) {
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}

NSData bytes(const std::string& s) { return NSData(s.begin(), s.end()); }

/// An RFC 2047 encoded word for non-ASCII header text, in pieces that keep lines short.
std::string headerText(const std::string& raw) {
    const std::string text = oneLine(raw);
    if (isASCII(text)) return text;
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        // 45 bytes become 60 base64 characters, and the 12 characters of wrapping make 72, inside
        // the 75 that RFC 2047 allows for an encoded word.
        size_t n = std::min<size_t>(45, text.size() - i);
        // Whole UTF-8 characters in each word.
        while (i + n < text.size() && (static_cast<unsigned char>(text[i + n]) & 0xC0) == 0x80) --n;
        if (!out.empty()) out += "\r\n ";
        out += "=?UTF-8?B?" + base64Text(bytes(text.substr(i, n))) + "?=";
        i += n;
    }
    return out;
}

std::string trimmed(const std::string& s) {
    const size_t first = s.find_first_not_of(' ');
    if (first == std::string::npos) return "";
    return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

/// The display name of an address as a header carries it: as it is when plain, quoted when it holds
/// characters with a meaning in addresses, encoded when it is not ASCII.
std::string displayName(const std::string& raw) {
    // With quotes and backslashes gone, the name can be put in quotes below without escaping.
    std::string name;
    for (char c : oneLine(raw))
        if (c != '"' && c != '\\') name += c;
    name = trimmed(name);
    if (name.empty()) return "";
    if (!isASCII(name)) return headerText(name);
    // A comma or dot makes a name not plain: Ann Doe stays bare, while Doe, Ann is quoted so the
    // comma does not split the list.
    const bool plain = std::all_of(name.begin(), name.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == ' ' || std::strchr("!#$%&'*+-/=?^_`{|}~", c);
    });
    return plain ? name : "\"" + name + "\"";
}

/// An address list: each address on its own, with its name when it has one; an entry that is not a usable
/// address loses the characters that would split or end it.
std::string addressList(const std::vector<std::string>& addresses) {
    std::string out;
    for (const std::string& raw : addresses) {
        std::string a, name, address;
        if (splitNamedAddress(oneLine(raw), &name, &address)) {
            const std::string shown = displayName(name);
            a = shown.empty() ? address : shown + " <" + address + ">";
        } else {
            for (char c : oneLine(raw))
                if (c != ',' && c != ';' && c != '<' && c != '>' && c != '"') a += c;
            a = trimmed(a);
        }
        if (a.empty()) continue;
        // The leading space marks a continued header line, so each address gets its own line
        // within one header.
        if (!out.empty()) out += ",\r\n ";
        out += a;
    }
    return out;
}

std::string dateHeader(double unixSeconds) {
    const std::time_t t = std::time_t(unixSeconds);
    std::tm tm{};
    // UTC, to match the fixed +0000 in the format.
    gmtime_r(&t, &tm);
    char buf[64];
    std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S +0000", &tm);
    return buf;
}

/// filename= for ASCII names; the RFC 2231 form with the UTF-8 name percent-encoded otherwise.
std::string fileNameParameter(const char* parameter, const std::string& name) {
    if (isASCII(name)) return std::string(parameter) + "=\"" + name + "\"";
    return std::string(parameter) + "*=UTF-8''" + NSStringByAddingPercentEncoding(name, ".-_");
}

std::string safeMimeType(const std::string& type) {
    std::string out;
    for (char c : type)
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '/' || c == '.' || c == '-' || c == '+') out += c;
    // Without a slash left after filtering, the type is replaced by the general binary one.
    return out.find('/') != std::string::npos ? out : "application/octet-stream";
}

}  // namespace

bool isUsableAddress(const std::string& address) {
    // Needs exactly one @ with text on both sides. This checks form only: user@localhost passes,
    // while a@.org and a@b..org do not.
    const size_t at = address.find('@');
    if (at == std::string::npos || at == 0 || at + 1 >= address.size() ||
        address.find('@', at + 1) != std::string::npos)
        return false;
    for (unsigned char c : address)
        if (c <= 0x20 || c == 0x7F || std::strchr("<>()[]\\,;:\"", c)) return false;
    const std::string domain = address.substr(at + 1);
    return domain.front() != '.' && domain.back() != '.' && domain.find("..") == std::string::npos;
}

bool splitNamedAddress(const std::string& text, std::string* name, std::string* address) {
    const std::string t = trimmed(text);
    const size_t open = t.rfind('<');
    if (!t.empty() && t.back() == '>' && open != std::string::npos) {
        *address = trimmed(t.substr(open + 1, t.size() - open - 2));
        *name = trimmed(t.substr(0, open));
    } else {
        *address = t;
        name->clear();
    }
    return isUsableAddress(*address);
}

// Leading dots go after the separators, so "../a.txt" becomes "..a.txt" and then "a.txt". A name
// with nothing left becomes "attachment".
std::string safeAttachmentName(const std::string& name) {
    std::string out;
    for (char c : oneLine(name))
        if (c != '/' && c != '\\' && c != '"') out += c;
    while (!out.empty() && (out.front() == '.' || out.front() == ' ')) out.erase(out.begin());
    return out.empty() ? "attachment" : out;
}

std::string MailMessage::eml() const {
    std::string m;
    const auto header = [&](const std::string& name, const std::string& value) {
        // An empty value writes no header, so a message without Cc has no Cc line.
        if (!value.empty()) m += name + ": " + value + kLineEnd;
    };
    header("Date", dateHeader(date));
    header("To", addressList(to));
    header("Cc", addressList(cc));
    header("Bcc", addressList(bcc));
    header("Subject", headerText(subject));
    // Mail programs that honour X-Unsent open the file as a draft to be sent.
    header("X-Unsent", "1");
    header("MIME-Version", "1.0");
    const std::string bodyType = std::string(bodyIsHTML ? "text/html" : "text/plain") + "; charset=UTF-8";
    const std::string bodyText = base64Text(bytes(body), 76, kLineEnd);
    if (attachments.empty()) {
        header("Content-Type", bodyType);
        header("Content-Transfer-Encoding", "base64");
        // The first line end is the blank line that closes the headers.
        m += kLineEnd + bodyText + kLineEnd;
        return m;
    }
    // Base64 never holds "=_", so the boundary cannot occur inside a part.
    const std::string boundary =
        "=_wemble_mixed_" + std::to_string(attachments.size()) + "_" + std::to_string(long(date));
    header("Content-Type", "multipart/mixed; boundary=\"" + boundary + "\"");
    m += kLineEnd;
    m += "This is a multi-part message in MIME format.";
    m += kLineEnd;
    m += "--" + boundary + kLineEnd;
    m += "Content-Type: " + bodyType + kLineEnd + "Content-Transfer-Encoding: base64" + kLineEnd + kLineEnd;
    m += bodyText + kLineEnd;
    for (const MailAttachment& a : attachments) {
        const std::string name = safeAttachmentName(a.fileName);
        m += "--" + boundary + kLineEnd;
        m += "Content-Type: " + safeMimeType(a.mimeType) + "; " + fileNameParameter("name", name) + kLineEnd;
        m += "Content-Disposition: attachment; " + fileNameParameter("filename", name) + kLineEnd;
        m += std::string("Content-Transfer-Encoding: base64") + kLineEnd + kLineEnd;
        m += base64Text(a.data, 76, kLineEnd) + kLineEnd;
    }
    // The trailing two dashes mark the last boundary, which tells a reader that no part follows.
    m += "--" + boundary + "--" + kLineEnd;
    return m;
}

}  // namespace messageui
