#pragma once
// The framework's temporary folder tree inside Documents ("AppTemporary" with
// "PickerView", "EditorView" and "ExportMediaView") and the few silent file
// operations the framework needs: none of them throws or reports an error;
// callers test the file system afterwards.

#include <Foundation/NSURL.h>

#include <optional>
#include <string>

class MQFileHelper {
public:
    class FileDirectoryType {
    public:
        enum Value { temporaryApp, temporaryPickerView, temporaryEditorView, temporaryExportMediaView };

        constexpr FileDirectoryType(Value value) : value_(value) {}
        constexpr operator Value() const { return value_; }

        std::string rawValue() const;
        /// Exactly "AppTemporary", "PickerView", "EditorView" or "ExportMediaView".
        static std::optional<FileDirectoryType> fromRawValue(const std::string& raw);

        /// Documents/AppTemporary[/<raw value>]; none without a Documents folder.
        std::optional<NSURL> url() const;
        /// Makes the folder (with the folders above) when nothing stands there.
        void create() const;
        /// Removes the folder and everything in it; a failure is ignored.
        void remove() const;
        bool doesExist() const;

    private:
        Value value_;
    };

    /// The folder (created first) with the file name and extension appended.
    /// None when the folder has no URL, or when the name or extension is not a
    /// single plain file-name component (a "/" or NUL in it, ".", ".." or
    /// empty): caller-given names never leave the folder.
    static std::optional<NSURL> getFileURL(FileDirectoryType directory, const std::string& fileName,
                                           const std::string& fileExtension);
    static bool doesFileExist(const NSURL& url);
    static void removeFile(const NSURL& url);
    /// Fails silently when the destination exists: remove it first.
    static void moveFile(const NSURL& from, const NSURL& to);
    static void createDirectory(const NSURL& url);
    /// prefix + the current date and time as "yyyy-MM-dd-HH-mm-ss" + suffix,
    /// in the formatting time zone of MQDateHelper.
    static std::string fileNameWithCurrentDateTime(const std::string& prefix, const std::string& suffix);
};
