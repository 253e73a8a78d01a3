/*
 * Takes photo and movie files into the shared photo library, from a file chooser or a drop, and
 * builds the library screen an image picker shows. An import sorts the files by kind, sets aside
 * those refused or already held, adds the rest in one change block and reports on the main queue.
 * Its steps share a list of kinds, parallel to the list of files, and one result object that they
 * fill in turn. The screen embeds a photo picker as its grid, starts imports from its button and
 * its drop handler, and hands the identifier of a picked asset to the image picker. It must be
 * owned by a shared pointer before install runs.
 */
#include <PhotosUI/PHLibraryImport.h>

#include <PhotosUI/PHPicker.h>

#include <Dispatch/Dispatch.h>
#include <Foundation/NSLog.h>
#include <Foundation/NSUserDefaults.h>
#include <Foundation/UTType.h>
#include <Photos/PHAsset.h>
#include <Photos/PHAssetChangeRequest.h>
#include <Photos/PHAssetResource.h>
#include <Photos/PHPhotoLibrary.h>
#include <UIKit/UIButton.h>
#include <UIKit/UIDevice.h>
#include <UIKit/UIColor.h>
#include <UIKit/UIDocumentPickerViewController.h>
#include <UIKit/UIFont.h>
#include <UIKit/UIImagePickerController.h>
#include <UIKit/UILabel.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>

namespace {

// A file refused for whatever reason ends up as other, even when its name says photo or movie.
// Only photo and video lead to a creation request, so a later step takes a file out of the import
// by changing its kind.
enum class FileKind { other, photo, video, known };  // known: the library holds it already

/// The user-defaults key of the folder the person last chose files from.
const char* const kLastChosenFolderKey = "FileChooserLastFolder";

/// The kind a file's name says; `refusal` tells why a file that is not a photo or movie by name is refused.
FileKind kindOfFile(const NSURL& url, std::string& refusal) {
    // With an error code the filesystem calls below answer false for a path that can't be read,
    // instead of throwing on the import's background queue.
    std::error_code ec;
    // Folders are tested first, so that they get a reason of their own rather than the general one
    // set below.
    if (url.isFileURL() && std::filesystem::is_directory(url.path(), ec)) {
        refusal = "a folder";
        return FileKind::other;
    }
    // Set ahead of the checks, so that each return of other below carries a reason. The text is
    // still there when a photo or video is returned, so the caller must replace it, as the import
    // does with the answer of PHAssetFileRefusal.
    refusal = "not a photo or video";
    if (!url.isFileURL() || !std::filesystem::is_regular_file(url.path(), ec)) return FileKind::other;
    // The extension is looked up in lower case: "IMG.JPG" is treated as "jpg". The cast to
    // unsigned char is needed because std::tolower is undefined for negative char values.
    std::string extension = url.pathExtension();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    auto type = UTType::typeWithFilenameExtension(extension);
    if (!type) return FileKind::other;
    if (UTType::conformsTo(type->identifier(), kUTTypeMovie)) return FileKind::video;
    if (UTType::conformsTo(type->identifier(), kUTTypeImage)) return FileKind::photo;
    return FileKind::other;
}

// Puts the number before the right noun: 1 gives "1 photo", 0 and 3 give "0 photos" and "3
// photos".
std::string counted(size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

/// True when the resource's stored bytes are those of the file at `path` (read through the library).
bool sameBytes(const PHAssetResourceRef& resource, const std::string& path) {
    // Shared by the two request handlers and the waiting function, and held by shared pointer so
    // that it lives as long as the last of them. The mutex guards the file's read position and the
    // flag, as chunks may arrive on another thread.
    struct Compare {
        std::mutex mutex;
        std::ifstream file;
        bool same = true;
        std::promise<NSErrorPtr> ended;
    };
    auto compare = std::make_shared<Compare>();
    compare->file.open(path, std::ios::binary);
    // A file that can't be opened counts as different, so it is not reported as held by the
    // library.
    if (!compare->file) return false;
    auto& manager = PHAssetResourceManager::defaultManager();
    auto ended = compare->ended.get_future();
    // The first chunk may arrive before the request call has returned its identifier. The handler
    // then still reads 0 here and skips the cancel; later chunks return early because the flag is
    // already false.
    auto id = std::make_shared<std::atomic<PHAssetResourceDataRequestID>>(0);
    *id = manager.requestDataForAssetResource(
        resource, {},
        [compare, id](const NSData& chunk) {
            // Reads as many bytes from the file as the chunk holds, so the file's position keeps
            // step with the resource. If a chunk has 4096 bytes and the file has 1000 left, gcount
            // is 1000 and the two differ.
            std::lock_guard lock(compare->mutex);
            if (!compare->same) return;
            NSData mine(chunk.size());
            compare->file.read(reinterpret_cast<char*>(mine.data()), std::streamsize(mine.size()));
            if (size_t(compare->file.gcount()) != chunk.size() || mine != chunk) {
                compare->same = false;
                if (*id) PHAssetResourceManager::defaultManager().cancelDataRequest(*id);
            }
        },
        [compare](NSErrorPtr error) { compare->ended.set_value(error); });
    // Blocks this thread until the completion handler sets the promise, which is why the import
    // calls this from a background queue. The handler has to run for a cancelled request too, or
    // the wait would not end.
    const NSErrorPtr error = ended.get();
    std::lock_guard lock(compare->mutex);
    // Every byte matched and the file has none left over.
    return !error && compare->same && compare->file.peek() == std::ifstream::traits_type::eof();
}

/// The files' sizes matched against the library's photos and videos: the index of each file whose bytes
/// are already there (or that came earlier in the same list).
std::vector<bool> filesAlreadyInLibrary(const std::shared_ptr<PHPhotoLibrary>& library, const std::vector<NSURL>& files,
                                        const std::vector<FileKind>& kinds, std::vector<std::string>& holders) {
    // Both lists run parallel to the files. A holder stays empty when a file is found only as a
    // repeat of an earlier entry, because no library asset is known for it yet.
    std::vector<bool> found(files.size(), false);
    holders.assign(files.size(), "");
    // Refused files keep size 0 and are passed over in the matching loop. On an error file_size
    // returns the largest value of its type instead of throwing.
    std::vector<uint64_t> sizes(files.size(), 0);
    std::error_code ec;
    for (size_t i = 0; i < files.size(); ++i)
        if (kinds[i] != FileKind::other) sizes[i] = uint64_t(std::filesystem::file_size(files[i].path(), ec));
    // Size is the cheap first test: a resource becomes a candidate only if its size equals that of
    // some file, so few have to be read byte by byte. Resources that are not stored locally are
    // left out, so nothing has to be downloaded for a comparison.
    std::vector<std::pair<uint64_t, PHAssetResourceRef>> candidates;
    PHFetchOptions options;
    // Hidden assets count as held too; otherwise a file whose asset is hidden would be added a
    // second time.
    options.includeHiddenAssets = true;
    const auto assets = PHAsset::fetchAssetsWithOptions(options, library);
    for (const auto& asset : *assets)
        for (const auto& resource : PHAssetResource::assetResourcesForAsset(asset))
            if (resource->isLocallyAvailable() &&
                (resource->type() == PHAssetResourceType::photo || resource->type() == PHAssetResourceType::video) &&
                std::find(sizes.begin(), sizes.end(), resource->fileSize()) != sizes.end())
                candidates.emplace_back(resource->fileSize(), resource);
    for (size_t i = 0; i < files.size(); ++i) {
        if (kinds[i] == FileKind::other) continue;
        // Catches one file listed twice, for instance once through a symbolic link, since
        // equivalent asks whether both paths lead to the same file on disk. An earlier entry that
        // was itself found is passed over. If the library holds that entry, this file goes on to
        // the candidates below and gets the holder's identifier as well.
        for (size_t j = 0; j < i && !found[i]; ++j)
            found[i] = kinds[j] != FileKind::other && !found[j] && sizes[j] == sizes[i] &&
                       std::filesystem::equivalent(files[i].path(), files[j].path(), ec);
        // The order of the tests matters for cost: once a holder is found, or when the sizes
        // differ, sameBytes is not called and nothing is read.
        for (const auto& [size, resource] : candidates)
            if (!found[i] && size == sizes[i] && sameBytes(resource, files[i].path())) {
                found[i] = true;
                holders[i] = resource->assetLocalIdentifier();
            }
    }
    return found;
}

// Creates the assets for files still marked photo or video, all in one change block, so they
// succeed or fail together. The kinds, the result and the placeholders are shared pointers because
// both handlers may run after this function has returned.
void addToLibrary(const std::shared_ptr<PHPhotoLibrary>& library, const std::vector<NSURL>& files,
                  const std::shared_ptr<std::vector<FileKind>>& kinds,
                  const std::shared_ptr<PHLibraryImportResult>& result, const std::function<void()>& finish) {
    // Filled in the change block and read in the completion handler: the identifiers are passed on
    // only once the change has succeeded.
    auto placeholders = std::make_shared<std::vector<PHObjectPlaceholderRef>>();
    library->performChanges(
        [files, kinds, result, placeholders] {
            for (size_t i = 0; i < files.size(); ++i) {
                std::shared_ptr<PHAssetChangeRequest> request;
                if ((*kinds)[i] == FileKind::photo)
                    request = PHAssetChangeRequest::creationRequestForAssetFromImageAtFileURL(files[i]);
                else if ((*kinds)[i] == FileKind::video)
                    request = PHAssetChangeRequest::creationRequestForAssetFromVideoAtFileURL(files[i]);
                else
                    continue;    // refused already, or held by the library
                if (!request) {  // changed since it was read
                    (*kinds)[i] = FileKind::other;
                    // A name and its reason are pushed together, since the summary pairs the two
                    // lists by index.
                    result->refused.push_back(files[i].lastPathComponent());
                    result->refusals.push_back("it changed while it was being added");
                    continue;
                }
                placeholders->push_back(request->placeholderForCreatedAsset());
                ((*kinds)[i] == FileKind::photo ? result->photos : result->videos)++;
            }
        },
        [result, placeholders, finish](bool success, NSErrorPtr error) {
            // The counts were raised inside the change block, before the outcome was known, so a
            // failure sets them back to 0. No new identifiers are reported then, and the error
            // text makes the summary leave out everything else.
            if (!success) {
                result->photos = result->videos = 0;
                result->error = error ? error->localizedDescription : "the library could not be written.";
            } else {
                for (const auto& p : *placeholders)
                    if (p) result->assetIdentifiers.push_back(p->localIdentifier());
            }
            finish();
        });
}

}  // namespace

// Joins up to three sentences: what was added, what was there already, what was refused. With 2
// photos, 1 video and a refused a.txt it gives "Added 2 photos and 1 video to the photo library.
// Not added: “a.txt” (not a photo or video)."
std::string PHLibraryImportResult::summary() const {
    if (!error.empty()) return "Nothing was added: " + error;
    std::string line;
    if (photos || videos) {
        std::string what = photos && videos
                               ? counted(photos, "photo", "photos") + " and " + counted(videos, "video", "videos")
                           : photos ? counted(photos, "photo", "photos")
                                    : counted(videos, "video", "videos");
        line = "Added " + what + " to the photo library.";
    }
    if (!alreadyInLibrary.empty()) {
        if (!line.empty()) line += " ";
        line += alreadyInLibrary.size() == 1
                    ? "\u201C" + alreadyInLibrary.front() + "\u201D is already in the photo library"
                    : counted(alreadyInLibrary.size(), "file is", "files are") + " already in the photo library";
        // The words "nothing was added" close this sentence only if no other part says what
        // happened. One held file on its own reads "“a.jpg” is already in the photo library;
        // nothing was added."
        line += photos || videos || !refused.empty() ? "." : "; nothing was added.";
    }
    if (!refused.empty()) {
        line += line.empty() ? "Nothing was added: " : " Not added: ";
        for (size_t i = 0; i < refused.size(); ++i) {
            if (i) line += ", ";
            line += "\u201C" + refused[i] + "\u201D";
            // The bounds check lets a result carry fewer reasons than names; such a name is listed
            // without brackets.
            if (i < refusals.size() && !refusals[i].empty()) line += " (" + refusals[i] + ")";
        }
        line += ".";
    }
    // Reached with an empty line when the list of files was empty, as after a drop that yielded no
    // file.
    return line.empty() ? "Nothing was added to the photo library." : line;
}

void PHPhotoLibraryImportFiles(const std::vector<NSURL>& files,
                               std::function<void(const PHLibraryImportResult&)> completion) {
    // One result travels through the whole import. The steps write to it one after another, and it
    // is read on the main queue only after finish has been called, so it needs no lock.
    auto result = std::make_shared<PHLibraryImportResult>();
    // Each path out of the import ends in this function, so the completion runs on the main queue
    // even when the library could not be opened. The captured pointer keeps the result alive until
    // then.
    auto finish = [result, completion] {
        dispatch_async(dispatch_get_main_queue(), [result, completion] {
            if (completion) completion(*result);
        });
    };
    auto library = PHPhotoLibrary::sharedPhotoLibrary();
    if (!library) {
        result->error = "the photo library could not be opened.";
        finish();
        return;
    }
    // Each file is read to its end before anything goes in, and the library's files of the same size are
    // read to find those it holds already: that takes time, so not on the caller's queue.
    dispatch_async(dispatch_get_global_queue(QOS_CLASS_USER_INITIATED, 0), [library, files, result, finish] {
        // Gets one entry per file, refused ones included, so that index i means the same file in
        // files, kinds, already and holders.
        auto kinds = std::make_shared<std::vector<FileKind>>();
        for (const auto& f : files) {
            std::string refusal;
            FileKind kind = kindOfFile(f, refusal);
            // Asked only about files whose name passed. Its answer overwrites the text that
            // kindOfFile left behind, and an empty answer means the file is accepted.
            if (kind != FileKind::other) refusal = PHAssetFileRefusal(f, kind == FileKind::video);
            if (!refusal.empty()) {
                kind = FileKind::other;
                result->refused.push_back(f.lastPathComponent());
                result->refusals.push_back(refusal);
                NSLog("Import: %s was not added: %s", f.path().c_str(), refusal.c_str());
            }
            kinds->push_back(kind);
        }
        std::vector<std::string> holders;
        // Runs after the refusals, so that no refused file is compared with the library.
        const std::vector<bool> already = filesAlreadyInLibrary(library, files, *kinds, holders);
        for (size_t i = 0; i < files.size(); ++i)
            if (already[i]) {
                (*kinds)[i] = FileKind::known;
                // Repeats within the list are named here too, but they have no holder, so the
                // names can outnumber the identifiers.
                result->alreadyInLibrary.push_back(files[i].lastPathComponent());
                if (!holders[i].empty()) result->existingAssetIdentifiers.push_back(holders[i]);
            }
        // Without a photo or video left there is nothing to write, so the library is not asked to
        // perform an empty change.
        if (std::none_of(kinds->begin(), kinds->end(),
                         [](FileKind k) { return k == FileKind::photo || k == FileKind::video; })) {
            finish();
            return;
        }
        addToLibrary(library, files, kinds, result, finish);
    });
}

bool PHLibraryImportDropDelegate::canHandleSession(UIDropInteraction*, const UIDropSession& session) {
    // One item with a file is enough to accept the session; performDrop then leaves out the items
    // without one. Kinds are not checked here, so a dropped text file is accepted and then named
    // among the refused.
    return std::any_of(session.items().begin(), session.items().end(),
                       [](const auto& item) { return item->itemProvider()->fileURL().has_value(); });
}

void PHLibraryImportDropDelegate::performDrop(UIDropInteraction*, const UIDropSession& session) {
    std::vector<NSURL> files;
    for (const auto& item : session.items())
        if (const auto& url = item->itemProvider()->fileURL()) files.push_back(*url);
    PHPhotoLibraryImportFiles(files, completion_);
}

// ---- the image picker's library screen ----

namespace {

// The bar's height while the status line has its least height of 36; the other 52 hold the button
// and the gaps.
constexpr CGFloat kBottomBarHeight = 88;

/// The picker's view: the library grid (a photo picker as a child), a bar with
/// "Add from Files…" and a line that tells what an import did. It keeps the
/// objects that answer the grid, the file chooser and drops alive.
class LibraryScreen : public UIView, public PHPickerViewControllerDelegate, public UIDocumentPickerDelegate {
public:
    explicit LibraryScreen(UIImagePickerController* imagePicker) : UIView(UIScreen::mainScreen()->bounds()) {
        // Held weakly, so the screen does not keep the image picker alive; methods that need it
        // lock it first and do nothing if it is gone.
        imagePicker_ = std::static_pointer_cast<UIImagePickerController>(imagePicker->sharedController());
        setBackgroundColor(UIColor::systemBackgroundColor());
        // Naming the library makes the grid's results carry asset identifiers. Without them the
        // picker method below would take each pick for a cancel.
        auto configuration = PHPickerConfiguration::withPhotoLibrary();
        std::vector<PHPickerFilter> filters;
        // Conformance is tested both ways. A narrower type, such as one image format, conforms to
        // image; a wider type, to which both movie and image conform, gives both filters.
        for (const auto& type : imagePicker->mediaTypes()) {
            if (UTType::conformsTo(type, kUTTypeMovie) || UTType::conformsTo(kUTTypeMovie, type))
                filters.push_back(PHPickerFilter::videosFilter());
            if (UTType::conformsTo(type, kUTTypeImage) || UTType::conformsTo(kUTTypeImage, type))
                filters.push_back(PHPickerFilter::imagesFilter());
        }
        // With no filter found the configuration stays unfiltered and the grid shows every kind. A
        // combined filter over an empty list would match nothing.
        if (!filters.empty()) configuration.filter = PHPickerFilter::anyFilterMatchingSubfilters(filters);
        grid_ = PHPickerViewController::make(std::move(configuration));
        imagePicker->addChildViewController(grid_);
        addSubview(grid_->view());
        grid_->didMoveToParentViewController(imagePicker);

        addFiles_ = UIButton::buttonWithType(UIButtonTypeSystem);
        addFiles_->setTitle("Add from Files\u2026", UIControlStateNormal);
        addFiles_->setTitleFont(UIFont::systemFontOfSize(17, UIFontWeightSemibold));
        addFiles_->addTarget(
            this, [this](UIControl*) { chooseFiles(); }, UIControlEventTouchUpInside);
        addSubview(addFiles_);
        status_ = std::make_shared<UILabel>();
        status_->setFont(UIFont::systemFontOfSize(13));
        status_->setTextColor(UIColor::secondaryLabelColor());
        status_->setTextAlignment(NSTextAlignmentCenter);
        status_->setNumberOfLines(0);  // every refused file is named, with why
        status_->setText("Or drop photos and videos here.");
        addSubview(status_);
    }

    // Kept apart from the constructor because sharedView can only give a shared pointer once one
    // owns the view, which is not yet so while the constructor runs.
    void install() {
        auto self = std::static_pointer_cast<LibraryScreen>(sharedView());
        grid_->setDelegate(self);
        std::weak_ptr<LibraryScreen> weak = self;
        // The handler holds the screen weakly: the screen owns the drop delegate, so a strong
        // pointer would form a cycle, and an import may outlast the screen. Passing false means
        // that a dropped file is added but not picked.
        drops_ = std::make_shared<PHLibraryImportDropDelegate>([weak](const PHLibraryImportResult& r) {
            if (auto s = weak.lock()) s->imported(r, false);
        });
        addInteraction(std::make_shared<UIDropInteraction>(drops_));
    }

    void layoutSubviews() override {
        UIView::layoutSubviews();
        CGRect b = bounds();
        CGFloat bottom = safeAreaInsets().bottom, w = b.size.width;
        // The bar grows with what the last import says (up to a third of the screen).
        const CGFloat textWidth = std::max<CGFloat>(0, w - 32);
        const CGFloat statusHeight = std::clamp<CGFloat>(
            std::ceil(status_->sizeThatFits(CGSizeMake(textWidth, b.size.height)).height) + 4, 36, b.size.height / 3);
        // With height 800, no bottom inset and a status of 36, the bar starts at 800 - (88 - 36 +
        // 36) = 712. A status of 104 moves it up to 644, and the grid gives up those 68 points.
        CGFloat barTop = std::max<CGFloat>(0, b.size.height - bottom - (kBottomBarHeight - 36 + statusHeight));
        grid_->view()->setFrame(CGRectMake(0, 0, w, barTop));
        addFiles_->setFrame(CGRectMake(16, barTop + 6, textWidth, 40));
        status_->setFrame(CGRectMake(16, barTop + 46, textWidth, statusHeight));
    }

    void picker(PHPickerViewController*, const std::vector<PHPickerResult>& results) override {
        auto picker = imagePicker_.lock();
        if (!picker) return;
        // No results is how the grid reports Cancel. Its selection limit is left at 1, so the
        // first result is the whole pick.
        if (results.empty() || !results.front().assetIdentifier) {
            picker->cancel();
            return;
        }
        pick(*results.front().assetIdentifier);
    }

    void documentPickerDidPickDocumentsAtURLs(UIDocumentPickerViewController*,
                                              const std::vector<NSURL>& urls) override {
        // The next chooser opens where this choice was made.
        if (!urls.empty() && urls.front().isFileURL())
            NSUserDefaults::standardUserDefaults().setObject(
                Plist(urls.front().URLByDeletingLastPathComponent().path()), kLastChosenFolderKey);
        // Stays on screen until imported replaces it with the summary.
        status_->setText("Adding to the photo library\u2026");
        // An import can take long, so a weak pointer lets the screen go in the meantime; the files
        // are still added.
        std::weak_ptr<LibraryScreen> weak = std::static_pointer_cast<LibraryScreen>(sharedView());
        PHPhotoLibraryImportFiles(urls, [weak](const PHLibraryImportResult& r) {
            if (auto s = weak.lock()) s->imported(r, true);
        });
    }

    PHPickerViewController* grid() const { return grid_.get(); }

private:
    void chooseFiles() {
        auto picker = imagePicker_.lock();
        if (!picker) return;
        std::vector<std::string> types;
        for (const auto& type : picker->mediaTypes()) types.push_back(type);
        auto chooser = std::make_shared<UIDocumentPickerViewController>(types);
        // Where the person last chose from, while that folder is still there.
        const auto last = NSUserDefaults::standardUserDefaults().stringForKey(kLastChosenFolderKey);
        std::error_code ec;
        // A folder that has since been removed fails this test, and the chooser then opens
        // wherever it does by default.
        if (last && !last->empty() && std::filesystem::is_directory(*last, ec))
            chooser->setDirectoryURL(NSURL::fileURLWithPath(*last));
        chooser->setAllowsMultipleSelection(true);
        chooser->setDelegate(std::static_pointer_cast<LibraryScreen>(sharedView()));
        picker->presentViewController(chooser, true);
    }

    void pick(const std::string& identifier) {
        auto picker = imagePicker_.lock();
        auto asset = PHAsset::fetchAssetsWithLocalIdentifiers({identifier})->firstObject();
        // If the asset can't be found, the image picker is not finished and the screen stays open.
        if (!picker || !asset) return;
        UIImagePickerInfo info;
        info.mediaType = asset->mediaType() == PHAssetMediaType::video ? kUTTypeMovie : kUTTypeImage;
        info.assetIdentifier = identifier;
        picker->finishPicking(info);
    }

    /// The grid shows the library as it is now; a single file chosen in the
    /// file chooser is what the person wants to work on, so it is picked.
    void imported(const PHLibraryImportResult& result, bool chosen) {
        status_->setText(result.summary());
        // The bar's height depends on the status text, so new text needs a new layout.
        setNeedsLayout();
        // One file chosen is picked: the new asset, or the one that holds it already.
        std::vector<std::string> held = result.assetIdentifiers;
        // New and already held assets count together. One chosen file that the library holds gives
        // one identifier and is picked; one new file plus one held file give two, so the grid is
        // shown. A refusal also keeps the screen open, so that its reason can be read.
        held.insert(held.end(), result.existingAssetIdentifiers.begin(), result.existingAssetIdentifiers.end());
        if (chosen && held.size() == 1 && result.refused.empty()) {
            pick(held.front());
            return;
        }
        grid_->reloadLibrary();
    }

    std::weak_ptr<UIImagePickerController> imagePicker_;
    PHPickerViewControllerRef grid_;
    std::shared_ptr<UIButton> addFiles_;
    std::shared_ptr<UILabel> status_;
    std::shared_ptr<PHLibraryImportDropDelegate> drops_;
};

}  // namespace

void UIImagePickerControllerInstallLibraryScreen() {
    UIImagePickerController::setLibraryScreenBuilder([](UIImagePickerController* picker) -> std::shared_ptr<UIView> {
        auto screen = std::make_shared<LibraryScreen>(picker);
        // Has to follow make_shared, since it asks the view for a shared pointer to itself.
        screen->install();
        return screen;
    });
}
