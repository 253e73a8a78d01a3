#pragma once
// MQDataTable: comma-separated (format 1) or tab-separated (any other format) text split
// into rows of fields. Lines are split at "\n" (a final newline gives a last empty row);
// no unescaping and no type conversion. A comma-separated table whose first line uses
// the quoted separator (quote, comma, quote) splits on it and drops the outer quotes of
// every line.

#include <Foundation/NSError.h>
#include <Foundation/NSURL.h>
#include <Foundation/Plist.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class MQDataTable {
public:
    using Completion = std::function<void(const NSURL& url, std::shared_ptr<MQDataTable> table, const std::string& text,
                                          NSErrorPtr error)>;

    /// Downloads the URL (http, https or file; at most 64 MB) on a background queue and
    /// calls the completion there with a comma-separated table of the text, or with a
    /// null table and the error when the download fails. Returns at once.
    static void CSVDataTableWithSourceURL(const NSURL& url, Completion completion);

    MQDataTable(const std::string& source, int32_t format);

    void setSource(const std::string& source);
    const std::string& source() const { return source_; }
    int32_t format() const { return format_; }
    bool hasHeaderRow() const { return hasHeaderRow_; }
    void setHasHeaderRow(bool h) { hasHeaderRow_ = h; }
    const std::vector<std::vector<std::string>>& rows() const { return rows_; }

    uint64_t firstRow() const { return hasHeaderRow_ ? 1 : 0; }
    uint64_t rowCount() const;
    uint64_t columnCount() const { return rows_.empty() ? 0 : rows_[0].size(); }
    /// -1 without a header row; the first header field whose lower-case form equals the
    /// name; the number of header fields when none does.
    int64_t headerColumnNamed(const std::string& name) const;
    /// The column's field of every data row ("" where a row is short).
    std::vector<std::string> valuesFromColumn(uint64_t column) const;
    /// Header field → field of data row r; null for r out of range, an empty dictionary
    /// without a header row.
    Plist dictionaryForRow(int64_t row) const;

private:
    int32_t format_;
    std::string source_;
    bool hasHeaderRow_ = true;
    std::vector<std::vector<std::string>> rows_;
};
