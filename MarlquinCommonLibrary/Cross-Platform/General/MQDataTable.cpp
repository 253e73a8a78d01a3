/*
 * Text is cut into lines and then into fields, and the rows are kept as strings. The separator is
 * chosen once, from the first line, and applied to the whole text. Row numbers taken by the
 * accessors count data rows, so they are shifted by firstRow() when a header is present. The
 * download helper builds a comma-separated table on a background queue and hands it to the
 * completion.
 */
#include "MQDataTable.h"

#include <Dispatch/Dispatch.h>
#include <Foundation/NSURLLoading.h>

#include <algorithm>
#include <cctype>

namespace {

// Returns at least one element, even for empty text, which lets setSource read lines[0] unchecked.
// Adjacent separators give empty fields: "a,,b" has three. The separator must not be empty, or the
// loop wouldn't advance.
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
        // A first line of "a","b" splits into two fields either way, so it is quoted; a,b splits
        // into one and two, so a plain comma is used.
        const size_t byQuoted = split(lines[0], quotedSeparator).size();
        const size_t byComma = split(lines[0], ",").size();
        quoted = byComma <= byQuoted;
        separator = quoted ? quotedSeparator : ",";
    }
    for (const std::string& line : lines) {
        std::vector<std::string> fields = split(line, separator);
        if (quoted) {
            // Splitting on the quoted separator leaves the opening quote on the first field and
            // the closing one on the last. pop_back needs a non-empty string, hence the tests for
            // blank lines.
            if (!fields.front().empty()) fields.front().erase(0, 1);
            if (!fields.back().empty()) fields.back().pop_back();
        }
        rows_.push_back(std::move(fields));
    }
}

// The comparison comes first because the unsigned subtraction would wrap.
uint64_t MQDataTable::rowCount() const { return rows_.size() > firstRow() ? rows_.size() - firstRow() : 0; }

// Just the header side is lower-cased, so the name must be passed in lower case: "price" finds
// "PRICE", "Price" doesn't.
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

// Row 0 is rows_[1] under a header. The header sets the keys: surplus fields are dropped and
// absent ones become "".
Plist MQDataTable::dictionaryForRow(int64_t row) const {
    if (row < 0 || uint64_t(row) >= rowCount()) return Plist();
    Plist out = Plist::dictionary();
    if (!hasHeaderRow_) return out;
    const auto& header = rows_[0];
    const auto& fields = rows_[size_t(row) + firstRow()];
    for (size_t c = 0; c < columnCount(); ++c) out.setObject(c < fields.size() ? fields[c] : std::string(), header[c]);
    return out;
}

void MQDataTable::CSVDataTableWithSourceURL(const NSURL& url, Completion completion) {
    // Captures copies, since the caller's arguments may be gone when the block runs.
    dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [url, completion] {
        NSErrorPtr error;
        const std::optional<NSData> data = NSDataContentsOfURL(url, &error);
        const std::string text = data ? std::string(data->begin(), data->end()) : std::string();
        std::shared_ptr<MQDataTable> table;
        if (!error) {
            try {
                table = std::make_shared<MQDataTable>(text, 1);
            } catch (...) {
                // An exception while building leaves both table and error null, so the completion
                // must test the table too.
                table = nullptr;
            }
        }
        if (completion) completion(url, table, text, error);
    });
}
