#pragma once
// A URL value: either a file URL over a local path, or any other URL kept as
// its string (http, https, mailto, app schemes).

#include <string>

class NSURL {
public:
    NSURL() = default;
    static NSURL fileURLWithPath(const std::string& path);
    /// Parses a URL string; a string without a scheme is invalid (isValid() false).
    /// "file://" URLs become file URLs with percent-escapes decoded.
    static NSURL URLWithString(const std::string& string);

    bool isValid() const { return !string_.empty(); }
    bool isFileURL() const { return file_; }
    /// The local path of a file URL, empty otherwise.
    std::string path() const;
    std::string absoluteString() const;
    std::string scheme() const;
    std::string lastPathComponent() const;
    std::string pathExtension() const;
    NSURL URLByAppendingPathComponent(const std::string& component) const;
    NSURL URLByAppendingPathExtension(const std::string& extension) const;
    NSURL URLByDeletingLastPathComponent() const;
    NSURL URLByDeletingPathExtension() const;

    bool operator==(const NSURL& other) const { return file_ == other.file_ && string_ == other.string_; }
    bool operator!=(const NSURL& other) const { return !(*this == other); }

private:
    bool file_ = false;
    std::string string_;  // the path for file URLs, the whole URL otherwise
};
