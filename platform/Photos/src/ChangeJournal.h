#pragma once
// The journal of the library's own unfinished changes. Before a change puts
// files into the library (or takes an asset's files out), it names them in a
// journal file "journal/<token>.pending", flushed to disk, and holds a lock on
// that file while it runs; when it has committed or undone its work the file
// goes. A journal left behind means a change that never finished (the process
// ended): opening the library replays it, and only what a journal names is
// ever cleaned up.
//
// Each line is "<asset UUID> <relative path>" — the path belongs to that asset
// and goes when the store holds no such asset —, "+ <asset UUID> <relative
// path>" — the folder a new asset's files are put in: when the store holds no
// such asset, what is in it stays (the library lists it as recoverable, and
// "journal/kept-new-assets" names it), and only an empty folder goes — or "- <relative path>", a partial file that
// always goes.

#include <Foundation/NSError.h>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

class ChangeJournal {
public:
    /// A new journal for one change in the library `folder` (locked until
    /// finish() or destruction); nullptr and an error when it cannot be written.
    static std::unique_ptr<ChangeJournal> begin(const std::string& folder, NSErrorPtr* error);
    ~ChangeJournal();
    ChangeJournal(const ChangeJournal&) = delete;
    ChangeJournal& operator=(const ChangeJournal&) = delete;

    /// Names a path of asset `uuid` that the change will create or remove.
    bool recordAssetPath(const std::string& uuid, const std::string& relativePath, NSErrorPtr* error);
    /// Names the folder a new asset `uuid`'s files are put in.
    bool recordNewAssetFolder(const std::string& uuid, const std::string& relativePath, NSErrorPtr* error);
    /// Names a partial file the change writes and renames or removes itself.
    bool recordPartialFile(const std::string& relativePath, NSErrorPtr* error);
    /// The change is done (committed or fully undone): the journal goes.
    void finish();

    /// Whether the store holds an asset: true/false, or nullopt when the
    /// question could not be answered (the error is set).
    using AssetLookup = std::function<std::optional<bool>(const std::string& uuid, NSErrorPtr* error)>;
    /// Replays the journals of changes that never finished (those no running
    /// change holds). A lookup that fails stops the replay with its error and
    /// leaves that journal and every file in place.
    static bool recover(const std::string& folder, const AssetLookup& assetExists, NSErrorPtr* error);
    /// The new assets whose folders a replay kept (named in "journal/kept-new-assets"): recoverable
    /// files of a change that never finished, not files an emptied store lost.
    static std::set<std::string> keptNewAssets(const std::string& folder);

private:
    ChangeJournal(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}
    bool append(const std::string& line, NSErrorPtr* error);

    std::string path_;
    int fd_ = -1;
};
