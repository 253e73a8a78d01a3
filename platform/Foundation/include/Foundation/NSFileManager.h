#pragma once
// The file manager, the per-user folders and path string helpers.
//
// Per-user folders: the config folder is $WEMBLE_CONFIG_DIR, else
// $XDG_CONFIG_HOME/Wemble, else ~/.config/Wemble; the data folder is
// $WEMBLE_DATA_DIR, else $XDG_DATA_HOME/Wemble, else ~/.local/share/Wemble,
// and holds Documents, Library, Library/Caches and tmp. Tests point them at
// temporary folders through the variables or the setters below.

#include <Foundation/NSError.h>
#include <Foundation/NSURL.h>
#include <Foundation/Plist.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

/// Document, Library and Caches are the app's own (inside the data folder); Pictures and Movies are the
/// desktop user's (XDG_PICTURES_DIR / XDG_VIDEOS_DIR of user-dirs.dirs, else ~/Pictures and ~/Videos), where
/// a person looks for what was saved.
enum class NSSearchPathDirectory { Document, Library, Caches, Pictures, Movies };

// Attribute keys of attributesOfItemAtPath / attributesOfFileSystemForPath.
inline const char* const NSFileSize = "NSFileSize";                          // integer
inline const char* const NSFileModificationDate = "NSFileModificationDate";  // date
inline const char* const NSFileCreationDate = "NSFileCreationDate";          // date
inline const char* const NSFileType = "NSFileType";                          // string
inline const char* const NSFileTypeRegular = "NSFileTypeRegular";
inline const char* const NSFileTypeDirectory = "NSFileTypeDirectory";
inline const char* const NSFileTypeSymbolicLink = "NSFileTypeSymbolicLink";
inline const char* const NSFileTypeUnknown = "NSFileTypeUnknown";
inline const char* const NSFileSystemSize = "NSFileSystemSize";          // integer, bytes
inline const char* const NSFileSystemFreeSize = "NSFileSystemFreeSize";  // integer, bytes

// Error codes in NSCocoaErrorDomain.
enum : long {
    NSFileNoSuchFileError = 4,
    NSFileWriteUnknownError = 512,
    NSFileReadNoSuchFileError = 260,
    NSFileReadUnknownError = 256,
    NSFileWriteFileExistsError = 516,
    NSFileWriteOutOfSpaceError = 640,
    NSFileWriteNoPermissionError = 513,
};

struct NSFileAttributes {
    uint64_t size = 0;
    double modificationDate = 0;  // absolute time
    bool isDirectory = false;
};

class NSFileManager {
public:
    static NSFileManager& defaultManager();

    bool fileExistsAtPath(const std::string& path) const;
    bool fileExistsAtPath(const std::string& path, bool* isDirectory) const;
    bool createDirectoryAtPath(const std::string& path, bool withIntermediateDirectories, NSErrorPtr* error = nullptr);
    /// Writes atomically; false when it cannot.
    bool createFileAtPath(const std::string& path, const NSData& contents);
    std::optional<NSData> contentsAtPath(const std::string& path) const;
    /// Removes a file or a whole folder tree.
    bool removeItemAtPath(const std::string& path, NSErrorPtr* error = nullptr);
    bool removeItemAtURL(const NSURL& url, NSErrorPtr* error = nullptr);
    /// Fails when the destination exists, as the platform does.
    bool moveItemAtPath(const std::string& from, const std::string& to, NSErrorPtr* error = nullptr);
    bool moveItemAtURL(const NSURL& from, const NSURL& to, NSErrorPtr* error = nullptr);
    bool copyItemAtPath(const std::string& from, const std::string& to, NSErrorPtr* error = nullptr);
    bool copyItemAtURL(const NSURL& from, const NSURL& to, NSErrorPtr* error = nullptr);
    /// Names (not paths) of the folder's entries, sorted; nullopt on error.
    std::optional<std::vector<std::string>> contentsOfDirectoryAtPath(const std::string& path,
                                                                      NSErrorPtr* error = nullptr) const;
    /// Dictionary with NSFileSize, NSFileModificationDate, NSFileType; nullopt on error.
    std::optional<Plist> attributesOfItemAtPath(const std::string& path, NSErrorPtr* error = nullptr) const;
    std::optional<NSFileAttributes> fileAttributes(const std::string& path) const;
    /// Dictionary with NSFileSystemSize and NSFileSystemFreeSize; nullopt on error.
    std::optional<Plist> attributesOfFileSystemForPath(const std::string& path, NSErrorPtr* error = nullptr) const;

    /// The folder's URL (created on demand).
    std::vector<NSURL> URLsForDirectory(NSSearchPathDirectory directory) const;
    NSURL temporaryDirectory() const;
    std::string currentDirectoryPath() const;
};

/// The per-user folders, created on first use.
std::string WembleConfigDirectory();
std::string WembleDataDirectory();
/// Overrides for tests (empty string = back to the environment rules).
void WembleSetConfigDirectory(const std::string& path);
void WembleSetDataDirectory(const std::string& path);

/// <data dir>/tmp with a trailing "/".
std::string NSTemporaryDirectory();
/// The data folder (it plays the app's home: Documents, Library and tmp are inside).
std::string NSHomeDirectory();
std::vector<std::string> NSSearchPathForDirectoriesInDomains(NSSearchPathDirectory directory);
std::string NSDocumentsDirectory();

// Path strings, with the platform's rules ("/" separators, trailing "/" ignored).
std::string stringByAppendingPathComponent(const std::string& path, const std::string& component);
std::string stringByAppendingPathExtension(const std::string& path, const std::string& extension);
std::string lastPathComponent(const std::string& path);
std::string pathExtension(const std::string& path);
std::string stringByDeletingPathExtension(const std::string& path);
std::string stringByDeletingLastPathComponent(const std::string& path);
