/*
 * Finds what a run that ended early left behind, words it as alerts, and carries out the action
 * the person picks. keepUnsavedCaptures moves captures out of the temporary folder; at launch,
 * offerAtLaunch drops those the library already holds and shows at most one alert. The chosen
 * action works on a background queue, then reports one outcome text through a callback on the main
 * queue. The files on disk are the shared state: waiting captures are listed afresh from their
 * folder at each step. The clip saver has to be set before recordings are added, because it is
 * looked up only when they are handed over.
 */
#include "LibraryRecovery.h"

#include "MQVideoSimulatedCameraInputReader.h"
#include "MarlquinCommonLibrary/Cross-Platform/General/MarlquinUtilities.h"
#include "SharingViewHandlerVideo.h"

#include <Dispatch/Dispatch.h>
#include <Foundation/NSFileManager.h>
#include <Foundation/NSLog.h>
#include <Foundation/NSURL.h>
#include <Photos/PHAssetChangeRequest.h>
#include <Foundation/NSNotificationCenter.h>
#include <UIKit/UIAlertController.h>
#include <UIKit/UIApplication.h>
#include <UIKit/UITopMostController.h>
#include <UIKit/UIWindow.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace LibraryRecovery {

namespace {

// The caller puts the verb into both forms so that the sentence agrees with the number: counted(1,
// "file is", "files are") gives "1 file is", while 0 and 2 give "0 files are" and "2 files are".
std::string counted(size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

namespace fs = std::filesystem;

std::string lowerExtension(const fs::path& path) {
    std::string ext = path.extension().string();
    // std::tolower is undefined for negative values other than EOF, and a plain char of a
    // non-ASCII name may be negative, hence the cast. "CLIP.MOV" ends up as ".mov".
    for (auto& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

// Case does not matter here, whereas isRecording wants its extension exactly as written. The
// answer also decides whether addUnsavedCaptures asks the library for a video or an image.
bool isMovie(const fs::path& path) {
    const std::string ext = lowerExtension(path);
    return ext == ".mp4" || ext == ".mov" || ext == ".m4v";
}

/// A clip's recorded pictures, kept until the clip is in the library.
bool isRecording(const fs::path& path) { return path.extension() == SharingViewHandlerVideo::kRecordingExtension; }

// Filters both the temporary folder and the folder of waiting captures, so a kind of file not
// accepted here is neither kept for its own sake nor offered later.
bool isCapture(const fs::path& path) {
    // The virtual camera's movie of its pictures is the program's own, not something the person made.
    if (path.filename().string().rfind(MQVideoSimulatedCameraInputReader::kOwnMoviePrefix, 0) == 0) return false;
    // The prefix test above has to come first: the simulated camera's movie has a name that could
    // otherwise pass as a capture by its extension.
    const std::string ext = lowerExtension(path);
    return isMovie(path) || isRecording(path) || ext == ".jpg" || ext == ".jpeg" || ext == ".png" || ext == ".heic" ||
           ext == ".gif";
}

// A file that cannot be opened counts as different, which makes callers keep what they have rather
// than drop it. Both ends are given to std::equal, so a file that is only the beginning of the
// other is not equal to it.
bool sameBytes(const fs::path& a, const fs::path& b) {
    std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
    return x && y &&
           std::equal(std::istreambuf_iterator<char>(x), {}, std::istreambuf_iterator<char>(y),
                      std::istreambuf_iterator<char>());
}

/// `file` moved into `folder` under a name no file there has; the path it got ("" when it could not be kept).
fs::path moveInto(const fs::path& file, const fs::path& folder, const std::string& stem, const std::string& extension) {
    std::error_code e;
    // If the folder cannot be made, the rename and the copy below fail as well, and the caller
    // gets the empty path with the file still in its old place.
    fs::create_directories(folder, e);
    fs::path to = folder / (stem + extension);
    // Numbering starts at 2: with "a.jpg" and "a 2.jpg" already there, the new file becomes "a
    // 3.jpg". This matters because a rename onto an existing file would replace it on POSIX
    // systems.
    for (int n = 2; fs::exists(to, e); ++n) to = folder / (stem + " " + std::to_string(n) + extension);
    fs::rename(file, to, e);
    if (e) {  // another file system: copied, and the copy checked before the file goes
        fs::copy_file(file, to, e);
        if (e || !sameBytes(file, to)) {
            NSLog("The unsaved capture %s could not be kept in %s: %s", file.c_str(), folder.c_str(),
                  e.message().c_str());
            // A partial or differing copy must not stay, or it would be listed as a waiting
            // capture. The log line comes first because this call overwrites the error it reports.
            fs::remove(to, e);
            return {};
        }
        // Reached only once the copy has compared equal, so there is a complete file at one of the
        // two paths throughout.
        fs::remove(file, e);
    }
    return to;
}

/// Whether the library's originals hold a file with exactly these bytes (a save that ended).
bool libraryHolds(const std::string& libraryFolder, const fs::path& file) {
    std::error_code ec;
    // The size is a cheap first test: the bytes are read only for originals of the same length. If
    // the size cannot be read, the answer is no and the capture is treated as not yet in the
    // library.
    const auto size = fs::file_size(file, ec);
    if (ec) return false;
    for (auto it = fs::recursive_directory_iterator(fs::path(libraryFolder) / "originals", ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // A separate error code per entry, so that one unreadable original is passed over instead
        // of ending the walk, which stops as soon as ec is set.
        std::error_code e;
        if (it->is_regular_file(e) && it->file_size(e) == size && !e && sameBytes(it->path(), file)) return true;
    }
    // Also the answer when the originals folder is absent or the walk broke off. The false answer
    // errs towards keeping a file: at worst a capture is offered that the library has.
    return false;
}

}  // namespace

// Three steps in a fixed order: the path is read from the current shared library, the rebuild runs
// on a background queue, and the result is made the shared library on the main queue. On failure
// the shared library is not replaced, and `done` gets false with the reason.
void rebuildSharedLibrary(std::function<void(bool, const std::string&)> done) {
    const std::string folder = PHPhotoLibrary::sharedPhotoLibrary()->path();
    dispatch_async(dispatch_get_global_queue(QOS_CLASS_USER_INITIATED, 0), [folder, done] {
        // The damaged library holds no store: nothing has the database open while it is set aside.
        NSErrorPtr error;
        auto rebuilt = PHPhotoLibrary::rebuildLibraryAtPath(folder, &error);
        dispatch_async(dispatch_get_main_queue(), [rebuilt, error, done] {
            std::string outcome;
            if (rebuilt) {
                // Has to come before the notification below: screens fetch again when they hear
                // it, and would otherwise still reach the damaged library.
                PHPhotoLibrary::setSharedPhotoLibrary(rebuilt);
                PHFetchOptions all;
                // Hidden assets are asked for as well, so that the number told to the person
                // covers everything the rebuild took in.
                all.includeHiddenAssets = true;
                const size_t count = PHAsset::fetchAssetsWithOptions(all, rebuilt)->count();
                outcome = "The photo library was rebuilt with " +
                          counted(count, "photo or video", "photos and videos") + " from its files.";
                NSNotificationCenter::defaultCenter().postNotificationName(kSharedLibraryReplacedNotification);
            } else {
                outcome = "The photo library could not be rebuilt: " +
                          (error ? error->localizedDescription : std::string("unknown reason")) +
                          " Its files were left as they are.";
            }
            NSLog("%s", outcome.c_str());
            if (done) done(bool(rebuilt), outcome);
        });
    });
}

void recoverSharedLibraryOriginals(std::function<void(bool, const std::string&)> done) {
    auto library = PHPhotoLibrary::sharedPhotoLibrary();
    dispatch_async(dispatch_get_global_queue(QOS_CLASS_USER_INITIATED, 0), [library, done] {
        NSErrorPtr error;
        const auto made = library->recoverOriginals(&error);
        // Asked after the recovery, so it counts only the folders that the recovery did not take
        // in. They are mentioned only when the recovery itself reported no error.
        const size_t left = library->recoverableOriginals().size();
        dispatch_async(dispatch_get_main_queue(), [made, error, left, done] {
            std::string outcome;
            if (error)
                outcome = "Nothing was recovered: " + error->localizedDescription + " The files were left as they are.";
            else
                outcome = "Recovered " + counted(made.size(), "photo or video", "photos and videos") +
                          " into the photo library.";
            if (!error && left > 0)
                outcome += " " + counted(left, "folder holds", "folders hold") +
                           " nothing that can be shown; left as it is in the library folder.";
            NSLog("%s", outcome.c_str());
            if (done) done(!error, outcome);
        });
    });
}

// The checks run from worst to mildest and the first that applies gives the alert: a database that
// did not open, then a missing originals folder, then folders waiting to be recovered. A null
// library gives no alert.
std::shared_ptr<UIAlertController> alertForLibrary(const PHPhotoLibraryRef& library,
                                                   std::function<void(const std::string&)> done) {
    if (!library) return nullptr;
    // The rebuild and the recovery report a success flag and a text, while this caller wants the
    // text alone. The wrapper drops the flag and allows for an empty `done`.
    auto tell = [done](bool, const std::string& outcome) {
        if (done) done(outcome);
    };
    if (NSErrorPtr damage = library->openError()) {
        auto alert = UIAlertController::alertControllerWithTitle(
            "The Photo Library Is Damaged",
            damage->localizedDescription +
                "\n\nRebuilding makes every photo and video in the library folder part of the library again; the "
                "damaged database is kept beside it and no file is deleted. Albums, favourites and hidden marks were "
                "kept only in the database and do not come back.",
            UIAlertControllerStyleAlert);
        auto rebuild = UIAlertAction::actionWithTitle("Rebuild Library", UIAlertActionStyleDefault,
                                                      [tell](UIAlertAction*) { rebuildSharedLibrary(tell); });
        alert->addAction(rebuild);
        alert->addAction(UIAlertAction::actionWithTitle("Not Now", UIAlertActionStyleCancel));
        alert->setPreferredAction(rebuild);
        return alert;
    }
    if (const auto missing = library->assetsWithMissingOriginals().size(); missing > 0) {
        std::error_code ec;
        const fs::path originals = fs::path(library->path()) / "originals";
        // Only the loss of the whole folder is told here. If single files are missing but the
        // folder exists, control goes on to the recovery check, and explanationForUndrawableAsset
        // explains those files one at a time.
        if (!fs::exists(originals, ec)) {
            // Said, and nothing made in the folder's place: put back, it is found at the next start.
            auto alert = UIAlertController::alertControllerWithTitle(
                "The Photo Library's Files Are Missing",
                "The files of " + counted(missing, "photo or video", "photos and videos") + " were expected in " +
                    originals.string() +
                    ", and that folder is not there. If it was moved or is on a disk that is not connected, put it "
                    "back there and start the program again.\n\nThe library keeps its entries (favourites, albums "
                    "and dates) meanwhile; nothing was made in the folder's place.",
                UIAlertControllerStyleAlert);
            alert->addAction(UIAlertAction::actionWithTitle("OK", UIAlertActionStyleCancel));
            NSLog("The photo library's files are missing: %s is not there", originals.c_str());
            return alert;
        }
    }
    const size_t waiting = library->recoverableOriginals().size();
    if (waiting == 0) return nullptr;
    auto alert = UIAlertController::alertControllerWithTitle(
        "Recover Photos and Videos?",
        "The program stopped before it had finished keeping " + counted(waiting, "photo or video", "photos or videos") +
            " in the photo library. " + (waiting == 1 ? "Its file is" : "Their files are") +
            " still in the library folder.\n\nRecovering brings " + (waiting == 1 ? "it" : "them") +
            " back into the library; nothing else in it changes. Nothing is deleted either way.",
        UIAlertControllerStyleAlert);
    auto recover = UIAlertAction::actionWithTitle("Recover", UIAlertActionStyleDefault,
                                                  [tell](UIAlertAction*) { recoverSharedLibraryOriginals(tell); });
    alert->addAction(recover);
    alert->addAction(UIAlertAction::actionWithTitle("Not Now", UIAlertActionStyleCancel));
    alert->setPreferredAction(recover);
    return alert;
}

namespace {
// The static inside the function is made at first use, so it does not depend on the order in which
// other globals are initialised. It is returned by reference so that setUnsavedClipSaver can
// assign to it.
std::function<void(const std::string&)>& clipSaver() {
    static std::function<void(const std::string&)> saver;
    return saver;
}
}  // namespace

void setUnsavedClipSaver(std::function<void(const std::string&)> saver) { clipSaver() = std::move(saver); }

std::string unsavedCapturesFolder() { return WembleDataDirectory() + "/Unsaved Captures"; }

// Works in two passes over one list: recordings first, then photos and movies. The order matters
// because the second pass needs the name prefixes gathered by the first to tell which movies can
// be left behind. A clip with its sound counts as one.
size_t keepUnsavedCaptures(const std::string& tmp, const std::string& libraryFolder) {
    std::error_code ec;
    size_t kept = 0;
    const fs::path folder = unsavedCapturesFolder();
    // The list is complete before anything moves, since it is unspecified whether a directory
    // iterator sees changes made while it runs.
    std::vector<fs::path> files;
    for (auto it = fs::directory_iterator(tmp, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::error_code e;
        if (it->is_regular_file(e) && isCapture(it->path())) files.push_back(it->path());
    }
    // A clip's recording first, with its sound: it makes the clip's movie anew, so a movie of it
    // that was being written (named by the clip's press) goes with the rest of the folder.
    std::vector<std::string> remade;
    for (const auto& file : files) {
        if (!isRecording(file)) continue;
        auto clip = SharingViewHandlerVideo::initWithRecording(file.string());
        if (!clip) continue;  // not one picture: nothing to offer
        // The sound's path is asked for while the clip is still open on the old path; the object
        // is then released before its file is moved.
        const std::string sound = clip->recordedSoundPath();
        clip.reset();
        // The sound below takes its stem from the path the recording got, not from the old one. If
        // "x" had to become "x 2", the sound is stored under "x 2" too and the pair still matches.
        const fs::path to = moveInto(file, folder, file.stem().string(), file.extension().string());
        if (to.empty()) continue;
        std::error_code e;
        if (!sound.empty() && fs::exists(sound, e) &&
            moveInto(sound, folder, to.stem().string(), SharingViewHandlerVideo::kRecordingSoundExtension).empty())
            NSLog("The sound of the unsaved clip %s was not kept", to.c_str());
        // Opened again at its new place to read the press time, which becomes a name prefix ending
        // in " - ". A recording without a press time adds no prefix, so no movie is passed over on
        // its account.
        if (auto moved = SharingViewHandlerVideo::initWithRecording(to.string()))
            if (auto pressed = moved->pressTime())
                remade.push_back(MarlquinUtilities::generateFileNameAt(*pressed) + " - ");
        NSLog("Kept the unsaved clip %s in %s", file.filename().c_str(), folder.c_str());
        ++kept;
    }
    for (const auto& file : files) {
        // Recordings were dealt with in the first pass, including those that could not be opened
        // or moved. A file found among the originals is skipped and stays in the temporary folder.
        if (isRecording(file) || libraryHolds(libraryFolder, file)) continue;
        const std::string name = file.filename().string();
        // rfind(stem, 0) == 0 means "starts with". Only movies are left out this way; a photo
        // whose name begins with the same press time is still kept.
        if (isMovie(file) && std::any_of(remade.begin(), remade.end(),
                                         [&](const std::string& stem) { return name.rfind(stem, 0) == 0; }))
            continue;
        if (moveInto(file, folder, file.stem().string(), file.extension().string()).empty()) continue;
        NSLog("Kept the unsaved capture %s in %s", name.c_str(), folder.c_str());
        ++kept;
    }
    return kept;
}

std::vector<std::string> unsavedCaptures() {
    std::vector<std::string> files;
    std::error_code ec;
    for (auto it = fs::directory_iterator(unsavedCapturesFolder(), ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        std::error_code e;
        if (it->is_regular_file(e) && isCapture(it->path())) files.push_back(it->path().string());
    }
    // Directory order is unspecified; sorting makes the captures come in the same order each time
    // they are listed, added or named in an outcome. A folder that does not exist gives an empty
    // list.
    std::sort(files.begin(), files.end());
    return files;
}

// Sorts each waiting file into one of four results: handed over as a clip, damaged, added, or
// failed for another reason. A file is removed only after its own change succeeded, so stopping
// halfway leaves the rest waiting for a later try.
void addUnsavedCaptures(std::function<void(size_t, const std::string&)> done) {
    auto library = PHPhotoLibrary::sharedPhotoLibrary();
    dispatch_async(dispatch_get_global_queue(QOS_CLASS_USER_INITIATED, 0), [library, done] {
        size_t added = 0;
        std::vector<std::string> damaged;
        NSErrorPtr failure;
        std::vector<std::string> clips;
        for (const auto& file : unsavedCaptures()) {
            if (isRecording(file)) {  // drawn in its style and saved as a clip is after its hold
                clips.push_back(file);
                continue;
            }
            // Read to its end first: a capture cut short that does not show or play stays where it is.
            const std::string name = fs::path(file).filename().string();
            if (const std::string refusal = PHAssetFileRefusal(NSURL::fileURLWithPath(file), isMovie(file));
                !refusal.empty()) {
                NSLog("The unsaved capture %s is not added: %s", file.c_str(), refusal.c_str());
                damaged.push_back(name);
                continue;
            }
            // One change each: a file the library refuses is refused alone.
            NSErrorPtr error;
            // The change block may capture `file` by reference because the call waits for the
            // change to finish. With a null library nothing runs, `ok` is false and `error` stays
            // empty.
            const bool ok = library && library->performChangesAndWait(
                                           [&file] {
                                               const NSURL url = NSURL::fileURLWithPath(file);
                                               if (isMovie(file))
                                                   PHAssetChangeRequest::creationRequestForAssetFromVideoAtFileURL(url);
                                               else
                                                   PHAssetChangeRequest::creationRequestForAssetFromImageAtFileURL(url);
                                           },
                                           &error);
            if (ok) {
                ++added;
                std::error_code ec;
                fs::remove(file, ec);
            } else if (error && error->domain == PHPhotosErrorDomain &&
                       error->code == long(PHPhotosError::invalidResource)) {
                // The library can still turn a file down as invalid after the check above passed.
                // It is then named with the damaged ones instead of being reported as a failure of
                // the library.
                damaged.push_back(name);
            } else if (!failure) {
                // Only the first failure is kept, as the outcome has room for one reason. The
                // made-up error covers the case without any, such as a library that is null.
                failure = error ? error : NSError::make(PHPhotosErrorDomain, 0, "The photo library cannot be opened.");
            }
        }
        // The sentences are joined in a fixed order. With two files added and "a.jpg" damaged, it
        // reads "Added 2 photos and videos to the photo library. 1 file is damaged and cannot be
        // shown or played: a.jpg. It stays in", followed by the folder.
        std::string outcome =
            "Added " + counted(added, "photo or video", "photos and videos") + " to the photo library.";
        if (!damaged.empty()) {
            outcome +=
                " " + counted(damaged.size(), "file is", "files are") + " damaged and cannot be shown or played: ";
            for (size_t i = 0; i < damaged.size(); ++i) outcome += (i ? ", " : "") + damaged[i];
            outcome += ". " + std::string(damaged.size() == 1 ? "It stays" : "They stay") + " in " +
                       unsavedCapturesFolder() + ".";
        }
        if (failure)
            outcome += " The others could not be added: " + failure->localizedDescription + " They stay in " +
                       unsavedCapturesFolder() + ".";
        // Only clips waited: their sentence alone.
        if (!clips.empty() && added == 0 && damaged.empty() && !failure) outcome.clear();
        // For two clips and nothing else, the text above has just been cleared, so no leading
        // space is added and the outcome starts "2 clips are drawn and saved from their recorded
        // pictures, one after the other."
        if (!clips.empty())
            outcome += std::string(outcome.empty() ? "" : " ") + counted(clips.size(), "clip is", "clips are") +
                       " drawn and saved from " + (clips.size() == 1 ? "its" : "their") + " recorded pictures" +
                       (clips.size() == 1 ? "." : ", one after the other.");
        NSLog("%s", outcome.c_str());
        dispatch_async(dispatch_get_main_queue(), [added, outcome, done, clips] {
            // The outcome first: the clips' screens follow once it has been read.
            if (done) done(added, outcome);
            // The saver is looked up here, on the main queue. When none is set, the recordings are
            // left in their folder and are listed again next time.
            for (const auto& clip : clips)
                if (clipSaver()) clipSaver()(clip);
        });
    });
}

size_t forgetCapturesTheLibraryHolds(const PHPhotoLibraryRef& library) {
    // A library that did not open cannot say what it holds, so nothing is removed on its account.
    if (!library || library->openError()) return 0;
    size_t forgotten = 0;
    for (const auto& file : unsavedCaptures()) {
        bool held = false;
        if (isRecording(file)) {
            // A clip whose movie the library committed before the run ended, with its recording still named.
            auto clip = SharingViewHandlerVideo::initWithRecording(file);
            // A recording cannot be compared byte for byte with the movie made from it, so the
            // asset identifier noted in it is looked up instead. An empty identifier means that no
            // save was noted, and the recording goes on waiting.
            held = clip && !clip->savingAs().empty() &&
                   PHAsset::fetchAssetsWithLocalIdentifiers({clip->savingAs()}, {}, library)->count() > 0;
            if (held) clip->letRecordingGo();
        } else if (libraryHolds(library->path(), file)) {
            held = true;
            std::error_code ec;
            fs::remove(file, ec);
        }
        if (!held) continue;
        NSLog("The unsaved capture %s is in the photo library already; it is not offered again", file.c_str());
        ++forgotten;
    }
    return forgotten;
}

// The count is taken when the alert is made, but the action lists the folder again when tapped, so
// what gets added is whatever waits at that moment.
std::shared_ptr<UIAlertController> alertForUnsavedCaptures(std::function<void(const std::string&)> done) {
    const size_t waiting = unsavedCaptures().size();
    if (waiting == 0) return nullptr;
    auto alert = UIAlertController::alertControllerWithTitle(
        "Add Unsaved Photos and Videos?",
        "The program stopped before " + counted(waiting, "photo or video", "photos or videos") +
            " it made had been saved to the photo library. " + (waiting == 1 ? "It is" : "They are") + " kept in " +
            unsavedCapturesFolder() +
            ".\n\nAdding checks that each one shows or plays; one that is damaged stays in that folder. Nothing "
            "is deleted either way.",
        UIAlertControllerStyleAlert);
    auto add = UIAlertAction::actionWithTitle("Add to Library", UIAlertActionStyleDefault, [done](UIAlertAction*) {
        addUnsavedCaptures([done](size_t, const std::string& outcome) {
            if (done) done(outcome);
        });
    });
    alert->addAction(add);
    alert->addAction(UIAlertAction::actionWithTitle("Not Now", UIAlertActionStyleCancel));
    alert->setPreferredAction(add);
    return alert;
}

void offerAtLaunch() {
    // Opening the library checks its store against its folder: not on the main queue.
    dispatch_async(dispatch_get_global_queue(QOS_CLASS_USER_INITIATED, 0), [] {
        auto library = PHPhotoLibrary::sharedPhotoLibrary();
        // Runs before the alerts are made, so that the number in the offer leaves out captures the
        // library already has. It may compare many files byte by byte, which is another reason to
        // be off the main queue.
        forgetCapturesTheLibraryHolds(library);
        dispatch_async(dispatch_get_main_queue(), [library] {
            auto tell = [](const std::string& outcome) {
                auto notice =
                    UIAlertController::alertControllerWithTitle("Photo Library", outcome, UIAlertControllerStyleAlert);
                notice->addAction(UIAlertAction::actionWithTitle("OK", UIAlertActionStyleCancel));
                if (auto top = UITopMostController()) top->presentViewController(notice, true);
            };
            // A library alert takes precedence: the unsaved captures are offered only when this
            // gives none and the library opened. They stay in their folder in the meantime.
            auto alert = alertForLibrary(library, tell);
            // The unsaved captures go into a library that opened; a damaged one is offered its rebuild first.
            if (!alert && !library->openError()) alert = alertForUnsavedCaptures(tell);
            if (!alert) return;
            if (auto top = UITopMostController()) top->presentViewController(alert, true);
        });
    });
}

std::string explanationForUndrawableAsset(const PHAssetRef& asset, const NSErrorPtr& error) {
    // Without an asset the text speaks of a photo, since there is no media type to go by.
    const bool movie = asset && asset->mediaType() == PHAssetMediaType::video;
    const std::string what = movie ? "video" : "photo";
    auto library = asset ? asset->photoLibrary() : nullptr;
    if (!library) library = PHPhotoLibrary::sharedPhotoLibrary();
    const auto missing = library->assetsWithMissingOriginals();
    // Either sign is enough: the library lists the asset among those with missing originals, or
    // the request failed with missingResource. The second also works when no asset is given.
    const bool gone =
        (asset && std::find(missing.begin(), missing.end(), asset->localIdentifier()) != missing.end()) ||
        (error && error->domain == PHPhotosErrorDomain && error->code == long(PHPhotosError::missingResource));
    if (gone)
        return "This " + what +
               "'s file is no longer in the photo library's folder, so it cannot be shown. The library keeps its "
               "entry (favourite, albums and dates) until you remove it; if the file comes back to its folder, the "
               "library finds it again the next time it opens.";
    return "This " + what +
           " cannot be shown: " + (error ? error->localizedDescription : std::string("its file cannot be read."));
}

}  // namespace LibraryRecovery
