/*
 * Reads and writes whole files as byte buffers and encodes bytes as Base64. Reading returns
 * nullopt on failure, so an empty file can be told from an unreadable one.
 */
#include "Foundation/NSData.h"
#include "Foundation/NSString.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <random>
#include <unistd.h>

std::optional<NSData> NSDataContentsOfFile(const std::string& path) {
    std::error_code ec;
    // On Linux fopen can open a folder for reading, so folders are turned away first.
    if (std::filesystem::is_directory(path, ec)) return std::nullopt;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return std::nullopt;
    // One read of the size the file has now; a file that grows meanwhile is read to its end in chunks.
    NSData data;
    struct stat st {};
    // A byte more than the size, so that the first read already finds the end (no second buffer and copy).
    if (::fstat(fileno(f), &st) == 0 && st.st_size > 0) data.reserve(size_t(st.st_size) + 1);
    bool ok = true;
    for (;;) {
        const size_t have = data.size();
        // For a file of 1000000 bytes the reserve makes this at least 1000001, so the first read
        // comes up short and ends the loop. The 64 KiB minimum keeps the request above zero when
        // the buffer is full.
        const size_t want = std::max<size_t>(data.capacity() - have, 64 * 1024);
        data.resize(have + want);
        const size_t got = std::fread(data.data() + have, 1, want, f);
        data.resize(have + got);
        // A short fread means end of file or an error, and ferror tells which.
        if (got < want) {
            ok = !std::ferror(f);
            break;
        }
    }
    std::fclose(f);
    if (!ok) return std::nullopt;
    return data;
}

bool NSDataWriteToFile(const NSData& data, const std::string& path) {
    namespace fs = std::filesystem;
    fs::path target(path);
    std::random_device rd;
    // The temporary file lies beside the target, so the rename stays on one file system and
    // replaces the old file in a single step.
    fs::path temp = target;
    temp += ".tmp-" + std::to_string(rd());
    FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f) return false;
    bool ok = data.empty() || std::fwrite(data.data(), 1, data.size(), f) == data.size();
    // The call stands left of && so that it runs even after an earlier failure; the file must be
    // closed in any case. Syncing before the rename puts the data on disk before the name points
    // to it.
    ok = (std::fflush(f) == 0) && ok;
    ok = (::fsync(fileno(f)) == 0) && ok;
    ok = (std::fclose(f) == 0) && ok;
    std::error_code ec;
    if (ok) {
        fs::rename(temp, target, ec);
        ok = !ec;
    }
    if (!ok) fs::remove(temp, ec);
    return ok;
}

std::string NSDataBase64EncodedString(const NSData& data) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string encoded;
    encoded.reserve((data.size() + 2) / 3 * 4);
    // Each group of up to three bytes becomes four characters. The single byte 0x4D gives v =
    // 0x4D0000, indexes 19 and 16, and so TQ==.
    for (size_t i = 0; i < data.size(); i += 3) {
        uint32_t v = uint32_t(data[i]) << 16;
        if (i + 1 < data.size()) v |= uint32_t(data[i + 1]) << 8;
        if (i + 2 < data.size()) v |= data[i + 2];
        encoded.push_back(alphabet[(v >> 18) & 63]);
        encoded.push_back(alphabet[(v >> 12) & 63]);
        encoded.push_back(i + 1 < data.size() ? alphabet[(v >> 6) & 63] : '=');
        encoded.push_back(i + 2 < data.size() ? alphabet[v & 63] : '=');
    }
    return encoded;
}
