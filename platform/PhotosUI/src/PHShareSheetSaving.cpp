/*
 * Adds a save action to the share sheet that puts pictures and movies into the photo library and
 * then leaves ordinary file copies in a folder named after the program. The title function also
 * screens the items: an empty title means the set holds something it does not take. Saving runs in
 * two stages, the library change first and the file copies only after that succeeded, and the
 * outcome goes to the sheet's `done` callback.
 */
#include <PhotosUI/PHShareSheetSaving.h>

#include <Photos/PHAssetChangeRequest.h>
#include <Photos/PHPhotoLibrary.h>
#include <UIKit/UIActivityViewController.h>
#include <UIKit/UIImage.h>

#include <Foundation/NSBundle.h>
#include <Foundation/NSData.h>
#include <Foundation/NSFileManager.h>
#include <Foundation/NSLog.h>

#include <cerrno>
#include <filesystem>

namespace {

using Item = UIActivityViewController::Item;
using Kind = UIActivityViewController::ItemKind;

// The display name wins over the plain bundle name. A key that is absent, not a string or empty
// falls through to the next.
std::string programName() {
    auto bundle = NSBundle::mainBundle();
    if (bundle) {
        for (const char* key : {"CFBundleDisplayName", "CFBundleName"}) {
            const Plist* name = bundle->objectForInfoDictionaryKey(key);
            if (name && name->isString() && !name->stringValue().empty()) return name->stringValue();
        }
    }
    // A glibc variable holding the last path component of the invoked name, so a program without a
    // bundle still gets a folder name.
    return program_invocation_short_name;
}

// One unsuitable item empties the title for the whole set. Two images and one movie give "Save 3
// Items"; a single image gives "Save Image" without a number.
std::string saveTitle(const std::vector<Item>& items) {
    size_t images = 0, movies = 0;
    for (const auto& i : items) {
        switch (UIActivityViewController::kindOfItem(i)) {
        case Kind::Image: ++images; break;
        case Kind::Movie:
            if (i.url && i.url->isFileURL())
                ++movies;
            else
                return "";
            break;
        default: return "";  // texts, PDFs and other files have no place in the photo library
        }
    }
    // Only an empty list gets here with nothing counted, since an unsuitable item has already
    // returned.
    if (images + movies == 0) return "";
    if (movies == 0) return images == 1 ? "Save Image" : "Save " + std::to_string(images) + " Images";
    if (images == 0) return movies == 1 ? "Save Video" : "Save " + std::to_string(movies) + " Videos";
    return "Save " + std::to_string(images + movies) + " Items";
}

NSErrorPtr saveError(const std::string& reason) {
    return NSError::make(UIActivityErrorDomain, UIActivityErrorWriteFailed, reason);
}

// Writes the copies a person finds: image files and movies as they are, pictures as JPEG. `written`
// gets the copies' paths.
NSErrorPtr writeCopies(const std::vector<Item>& items, std::vector<std::string>& written) {
    // Stops at the first failure. Copies made before it stay on disk, and their paths stay in
    // `written`.
    auto& fm = NSFileManager::defaultManager();
    for (const auto& i : items) {
        const bool movie = UIActivityViewController::kindOfItem(i) == Kind::Movie;
        // Chosen for each item, because a mixed set is split between the movies and pictures
        // folders.
        const std::string folder = PHShareSheetSavedFilesFolder(movie);
        NSErrorPtr error;
        if (!fm.createDirectoryAtPath(folder, true, &error))
            return saveError("The folder " + folder + " could not be made.");
        if (i.image) {
            const NSData jpeg = UIImageJPEGRepresentation(i.image, 0.9);
            // An in-memory picture has no file name. A second one in the same set becomes "Image
            // 2.jpg", since the first is on disk by then.
            const std::string path = PHShareSheetUnusedPath(folder, "Image.jpg");
            if (jpeg.empty() || !NSDataWriteToFile(jpeg, path))
                return saveError("The picture could not be written to " + folder + ".");
            written.push_back(path);
        } else {
            const std::string path = PHShareSheetUnusedPath(folder, i.url->lastPathComponent());
            if (!fm.copyItemAtPath(i.url->path(), path, &error))
                return saveError("The file could not be copied to " + folder + ".");
            written.push_back(path);
        }
    }
    return nullptr;
}

void saveItems(const std::vector<Item>& items, const std::shared_ptr<UIViewController>&,
               const UIActivityViewController::Done& done) {
    auto library = PHPhotoLibrary::sharedPhotoLibrary();
    // Carries the name of an unreadable item from the change block to the completion block; shared
    // ownership keeps it alive for both.
    auto unreadable = std::make_shared<std::string>();
    library->performChanges(
        [items, unreadable] {
            for (const auto& i : items) {
                std::shared_ptr<PHAssetChangeRequest> request;
                if (i.image)
                    request = PHAssetChangeRequest::creationRequestForAssetFromImage(i.image);
                else if (UIActivityViewController::kindOfItem(i) == Kind::Movie)
                    request = PHAssetChangeRequest::creationRequestForAssetFromVideoAtFileURL(*i.url);
                else
                    request = PHAssetChangeRequest::creationRequestForAssetFromImageAtFileURL(*i.url);
                // Keeps only the first failed name and goes on, so the remaining items still get
                // their requests.
                if (!request && unreadable->empty()) *unreadable = i.url ? i.url->lastPathComponent() : "picture";
            }
        },
        [items, unreadable, done](bool success, NSErrorPtr error) {
            // Tested before `success`, so a set with a skipped item is reported as failed even
            // when the change itself went through.
            if (!unreadable->empty()) {
                // The other items went in; the person is told which one did not.
                done(false, saveError("\"" + *unreadable + "\" could not be read, so it was not saved."));
                return;
            }
            if (!success) {
                done(false, error ? error : saveError("The photo library did not take the items."));
                return;
            }
            std::vector<std::string> written;
            if (NSErrorPtr copyError = writeCopies(items, written)) {
                done(false, copyError);
                return;
            }
            std::string folders;  // pictures and movies may go to two folders
            for (const auto& path : written) {
                const std::string folder = std::filesystem::path(path).parent_path().string();
                // Names a folder once however many copies it took.
                if (folders.find(folder) == std::string::npos) folders += (folders.empty() ? "" : " and ") + folder;
            }
            done(true, nullptr,
                 written.size() == 1 ? "Saved to your photo library. A copy is at " + written.front() + "."
                                     : "Saved " + std::to_string(written.size()) +
                                           " items to your photo library. Copies are in " + folders + ".");
        });
}

}  // namespace

std::string PHShareSheetSavedFilesFolder(bool movies) {
    // Takes the first folder the search offers, or /tmp when it offers none. This only builds the
    // path; writeCopies makes the folder.
    const auto folders =
        NSSearchPathForDirectoriesInDomains(movies ? NSSearchPathDirectory::Movies : NSSearchPathDirectory::Pictures);
    return (folders.empty() ? std::string("/tmp") : folders.front()) + "/" + programName();
}

// Tries the name as it is, then numbers from 2: "a.png", "a 2.png", "a 3.png". The name is not
// reserved, so a caller must write the file before asking for the next one.
std::string PHShareSheetUnusedPath(const std::string& folder, const std::string& fileName) {
    namespace fs = std::filesystem;
    const fs::path name(fileName);
    // Only the last extension is split off: "a.tar.gz" becomes "a.tar 2.gz".
    const std::string stem = name.stem().string(), ext = name.extension().string();
    std::error_code ec;
    for (int n = 1;; ++n) {
        fs::path candidate = fs::path(folder) / (n == 1 ? stem + ext : stem + " " + std::to_string(n) + ext);
        if (!fs::exists(candidate, ec)) return candidate.string();
    }
}

void PHPhotoLibraryInstallShareSheetSaving() {
    UIActivityViewController::installService(UIActivityTypeSaveToCameraRoll, {saveTitle, saveItems});
}
