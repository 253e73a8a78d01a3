#include "MQDataTable.h"

#include <Dispatch/Dispatch.h>

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <mutex>

namespace {

std::vector<std::string> split(const std::string& text, const std::string& separator) {
    std::vector<std::string> out;
    size_t start = 0;
    while (true) {
        const size_t end = text.find(separator, start);
        out.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + separator.size();
    }
    return out;
}

}  // namespace

MQDataTable::MQDataTable(const std::string& source, int32_t format) : format_(format) {
    setSource(source);
    hasHeaderRow_ = true;
}

void MQDataTable::setSource(const std::string& source) {
    source_ = source;
    rows_.clear();
    const std::vector<std::string> lines = split(source, "\n");
    std::string separator = "\t";
    bool quoted = false;
    if (format_ == 1) {
        const std::string quotedSeparator = "\",\"";
        const size_t byQuoted = split(lines[0], quotedSeparator).size();
        const size_t byComma = split(lines[0], ",").size();
        quoted = byComma <= byQuoted;
        separator = quoted ? quotedSeparator : ",";
    }
    for (const std::string& line : lines) {
        std::vector<std::string> fields = split(line, separator);
        if (quoted) {
            if (!fields.front().empty()) fields.front().erase(0, 1);
            if (!fields.back().empty()) fields.back().pop_back();
        }
        rows_.push_back(std::move(fields));
    }
}

uint64_t MQDataTable::rowCount() const {
    return rows_.size() > firstRow() ? rows_.size() - firstRow() : 0;
}

int64_t MQDataTable::headerColumnNamed(const std::string& name) const {
    if (!hasHeaderRow_ || rows_.empty()) return -1;
    const auto& header = rows_[0];
    for (size_t i = 0; i < header.size(); ++i) {
        std::string lower = header[i];
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return char(std::tolower(c)); });
        if (lower == name) return int64_t(i);
    }
    return int64_t(header.size());
}

std::vector<std::string> MQDataTable::valuesFromColumn(uint64_t column) const {
    std::vector<std::string> out;
    for (size_t r = firstRow(); r < rows_.size(); ++r)
        out.push_back(column < rows_[r].size() ? rows_[r][column] : std::string());
    return out;
}

Plist MQDataTable::dictionaryForRow(int64_t row) const {
    if (row < 0 || uint64_t(row) >= rowCount()) return Plist();
    Plist out = Plist::dictionary();
    if (!hasHeaderRow_) return out;
    const auto& header = rows_[0];
    const auto& fields = rows_[size_t(row) + firstRow()];
    for (size_t c = 0; c < columnCount(); ++c) out.setObject(c < fields.size() ? fields[c] : std::string(), header[c]);
    return out;
}

// ---- download ----------------------------------------------------------------------------

namespace {

constexpr size_t kMaxDownloadBytes = size_t(64) << 20;

size_t appendBytes(char* data, size_t size, size_t count, void* user) {
    auto* text = static_cast<std::string*>(user);
    const size_t n = size * count;
    if (text->size() + n > kMaxDownloadBytes) return 0;  // stops the transfer
    text->append(data, n);
    return n;
}

NSErrorPtr download(const NSURL& url, std::string* text) {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    CURL* curl = curl_easy_init();
    if (!curl) return NSError::make("NSURLErrorDomain", -1, "The download could not start.");
    const std::string address = url.absoluteString();
    curl_easy_setopt(curl, CURLOPT_URL, address.c_str());
    // Data only: no other protocols, also not through redirects.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https,file");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 60L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, appendBytes);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, text);
    const CURLcode result = curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    if (result == CURLE_OK) return nullptr;
    return NSError::make("NSURLErrorDomain", long(result), curl_easy_strerror(result));
}

}  // namespace

void MQDataTable::CSVDataTableWithSourceURL(const NSURL& url, Completion completion) {
    dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [url, completion] {
        std::string text;
        NSErrorPtr error = url.isValid() ? download(url, &text)
                                         : NSError::make("NSURLErrorDomain", -1000, "The URL is not valid.");
        std::shared_ptr<MQDataTable> table;
        if (!error) {
            try {
                table = std::make_shared<MQDataTable>(text, 1);
            } catch (...) {
                table = nullptr;
            }
        }
        if (completion) completion(url, table, text, error);
    });
}
