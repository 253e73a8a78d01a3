#pragma once
// An Internet mail message (RFC 5322 with MIME): headers, a text or HTML body
// and attachments, written as the bytes of an .eml file. Header texts are made
// safe (no line breaks can start a new header) and encoded where they are not
// plain ASCII; the body and attachments travel in base64.

#include <Foundation/NSData.h>

#include <string>
#include <vector>

namespace messageui {

struct MailAttachment {
    NSData data;
    std::string mimeType;
    std::string fileName;
};

struct MailMessage {
    std::vector<std::string> to, cc, bcc;
    std::string subject;
    std::string body;
    bool bodyIsHTML = false;
    std::vector<MailAttachment> attachments;
    /// Seconds since the Unix epoch for the Date header.
    double date = 0;

    /// The message as an .eml file: a single part without attachments,
    /// multipart/mixed with them. Marked unsent, so mail programs open it as a draft.
    std::string eml() const;
};

/// A mail address a message can be sent to: local part, "@", domain; no spaces, quotes, brackets, commas
/// or control characters.
bool isUsableAddress(const std::string& address);

/// "Name <address>" split into its name and address (the name "" for a bare address); false when the
/// text is neither form with a usable address.
bool splitNamedAddress(const std::string& text, std::string* name, std::string* address);

/// A file name safe to offer: no folders, quotes or control characters; "attachment" when nothing is left.
std::string safeAttachmentName(const std::string& name);

}  // namespace messageui
