#pragma once
// Bringing a person's files into the photo library, as desktop photo programs
// do: photos and videos are copied in (with the dates they carry), anything
// else is refused by name. A file whose bytes the library already holds (the
// same file brought in before, under any name) is not added again. Three ways in use it: the image picker's library
// screen with its file chooser, and files dropped on a window
// (PHLibraryImportDropDelegate).

#include <Foundation/NSURL.h>
#include <UIKit/UIDropInteraction.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

struct PHLibraryImportResult {
    std::vector<std::string> assetIdentifiers;  // the new assets, in the order of the files
    size_t photos = 0, videos = 0;
    std::vector<std::string> refused;           // names of the files that were not taken in
    std::vector<std::string> refusals;          // why, for each of them in turn ("not a picture", "too large: …")
    std::vector<std::string> alreadyInLibrary;  // file names the library holds already (not added again)
    std::vector<std::string> existingAssetIdentifiers;  // the assets that hold them
    std::string error;                                  // the library refused the change (nothing was added)

    /// For the person: what was added, and each file that was not and why.
    std::string summary() const;
};

/// Imports the files into the shared photo library; the completion runs on the
/// main queue. Each photo and movie is read to its end first (off the main
/// queue): what cannot be shown is refused by name with the reason, as are
/// folders and files of other kinds; a movie cut short comes in with the
/// length it plays.
void PHPhotoLibraryImportFiles(const std::vector<NSURL>& files,
                               std::function<void(const PHLibraryImportResult&)> completion);

/// A drop delegate that imports the dropped files (copy) and reports the result.
class PHLibraryImportDropDelegate : public UIDropInteractionDelegate {
public:
    explicit PHLibraryImportDropDelegate(std::function<void(const PHLibraryImportResult&)> completion)
        : completion_(std::move(completion)) {}
    bool canHandleSession(UIDropInteraction*, const UIDropSession& session) override;
    UIDropProposal sessionDidUpdate(UIDropInteraction*, const UIDropSession&) override {
        return UIDropProposal(UIDropOperationCopy);
    }
    void performDrop(UIDropInteraction*, const UIDropSession& session) override;

private:
    std::function<void(const PHLibraryImportResult&)> completion_;
};

/// Shows the photo library in every UIImagePickerController of a library
/// source: its grid (tap to pick), Cancel, "Add from Files…" (a file chooser
/// whose choice is imported; one file is picked at once) and file drops onto
/// the screen (imported, then shown in the grid).
void UIImagePickerControllerInstallLibraryScreen();
