/*
 * Maps the four folder kinds to URLs under Documents and builds file URLs inside them. A folder's
 * path is worked out anew on each request from its raw value, so those strings are both the stored
 * names and the directory names on disk. File operations go to the default file manager, and their
 * outcome is not passed back.
 */
#include "MQFileHelper.h"

#include "MQDateHelper.h"

#include <Foundation/NSFileManager.h>

namespace {

bool isPlainComponent(const std::string& name, bool allowEmpty) {
    if (name.empty()) return allowEmpty;
    if (name == "." || name == "..") return false;
    return name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

}  // namespace

std::string MQFileHelper::FileDirectoryType::rawValue() const {
    switch (value_) {
    case temporaryApp: return "AppTemporary";
    case temporaryPickerView: return "PickerView";
    case temporaryEditorView: return "EditorView";
    case temporaryExportMediaView: return "ExportMediaView";
    }
    return {};
}

// Compares against rawValue() itself, so the names live in one place; a new kind must be added to
// this list and to that switch.
std::optional<MQFileHelper::FileDirectoryType> MQFileHelper::FileDirectoryType::fromRawValue(const std::string& raw) {
    for (Value v : {temporaryApp, temporaryPickerView, temporaryEditorView, temporaryExportMediaView})
        if (FileDirectoryType(v).rawValue() == raw) return FileDirectoryType(v);
    return std::nullopt;
}

std::optional<NSURL> MQFileHelper::FileDirectoryType::url() const {
    auto documents = NSFileManager::defaultManager().URLsForDirectory(NSSearchPathDirectory::Document);
    if (documents.empty() || !documents.front().isValid()) return std::nullopt;
    NSURL app = documents.front().URLByAppendingPathComponent("AppTemporary");
    // The app folder is the root and the others sit one level below it: temporaryEditorView gives
    // Documents/AppTemporary/EditorView.
    return value_ == temporaryApp ? app : app.URLByAppendingPathComponent(rawValue());
}

void MQFileHelper::FileDirectoryType::create() const {
    if (auto u = url()) createDirectory(*u);
}

void MQFileHelper::FileDirectoryType::remove() const {
    if (auto u = url()) NSFileManager::defaultManager().removeItemAtURL(*u);
}

bool MQFileHelper::FileDirectoryType::doesExist() const {
    auto u = url();
    return u && NSFileManager::defaultManager().fileExistsAtPath(u->path());
}

std::optional<NSURL> MQFileHelper::getFileURL(FileDirectoryType directory, const std::string& fileName,
                                              const std::string& fileExtension) {
    // Checked before create(), so a refused name leaves no new folder behind. An empty extension
    // is accepted and means that none is appended.
    if (!isPlainComponent(fileName, false) || !isPlainComponent(fileExtension, true)) return std::nullopt;
    // Creation can fail silently, so a returned URL does not prove that the folder exists.
    directory.create();
    auto folder = directory.url();
    if (!folder) return std::nullopt;
    NSURL file = folder->URLByAppendingPathComponent(fileName);
    return fileExtension.empty() ? file : file.URLByAppendingPathExtension(fileExtension);
}

bool MQFileHelper::doesFileExist(const NSURL& url) {
    return NSFileManager::defaultManager().fileExistsAtPath(url.path());
}

void MQFileHelper::removeFile(const NSURL& url) { NSFileManager::defaultManager().removeItemAtURL(url); }

void MQFileHelper::moveFile(const NSURL& from, const NSURL& to) {
    NSFileManager::defaultManager().moveItemAtURL(from, to);
}

void MQFileHelper::createDirectory(const NSURL& url) {
    auto& fm = NSFileManager::defaultManager();
    // Whatever stands at the path ends the call, be it a folder or a file.
    if (fm.fileExistsAtPath(url.path())) return;
    fm.createDirectoryAtPath(url.path(), true);
}

// Names differ only by the second: two calls within it with equal prefix and suffix give the same
// name.
std::string MQFileHelper::fileNameWithCurrentDateTime(const std::string& prefix, const std::string& suffix) {
    return prefix + MQDateHelper::formattedNow("yyyy-MM-dd-HH-mm-ss") + suffix;
}
