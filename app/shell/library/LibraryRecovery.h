#pragma once
// What the photo library holds that the person must hear of, and what they may
// do about it: a library whose database is damaged (the reason, and the rebuild
// from its original files), folders of originals that a crash left without
// their entries (recovered into the library on the person's word), and, for a
// tile that cannot be drawn, why. Nothing is recovered, rebuilt or deleted
// unless the person chooses it. Main thread only, except where said.
#include <Foundation/NSError.h>
#include <Photos/PHAsset.h>
#include <Photos/PHPhotoLibrary.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class UIAlertController;

namespace LibraryRecovery {

/// Posted (main queue) when the shared library was made anew by a rebuild:
/// screens that show it fetch again.
inline constexpr const char* kSharedLibraryReplacedNotification = "WembleSharedPhotoLibraryReplaced";

/// What the person is told and offered for `library`: nothing (nullptr) when
/// it opened and no originals wait to be recovered. `done` gets one line that
/// says how the chosen action went, on the main queue (not called for "Not Now").
std::shared_ptr<UIAlertController> alertForLibrary(const PHPhotoLibraryRef& library,
                                                   std::function<void(const std::string& outcome)> done = {});

/// At launch: opens the shared library and, when it has something to say,
/// presents alertForLibrary on the window's top screen; then the offer of the
/// unsaved captures (alertForUnsavedCaptures), when there are any.
void offerAtLaunch();

/// The folder the photos and movies of captures an earlier run did not finish
/// saving are kept in until the person adds or deletes them:
/// "<data dir>/Unsaved Captures".
std::string unsavedCapturesFolder();
/// Before the temporary folder `tmp` is emptied at launch: the photos and
/// movies in it (what an earlier run was still exporting or saving when it
/// ended) go to unsavedCapturesFolder(), except a file the photo library in
/// `libraryFolder` already holds byte for byte, which goes with the rest. A
/// clip's recording that holds a picture goes there with its sound (named as
/// it is, ".m4a"); a movie named by that clip's press is made anew from it,
/// so it goes with the rest.
/// Answers how many were kept.
size_t keepUnsavedCaptures(const std::string& tmp, const std::string& libraryFolder);
/// The files waiting in unsavedCapturesFolder(), sorted by name.
std::vector<std::string> unsavedCaptures();
/// Who saves a clip whose recording an earlier run left (the camera screen: drawn in the clip's style
/// and saved as after its hold); called on the main queue with the recording file's path.
void setUnsavedClipSaver(std::function<void(const std::string& recording)> saver);
/// With the library open: a waiting capture it already holds goes and is not offered (a run that ended
/// between the library taking it in and its file's removal). A photo or movie held byte for byte; a clip
/// recording whose noted asset (SharingViewHandlerVideo::noteSavingAs) is in the library, with its sound.
/// Answers how many went. The launch's offer runs it first.
size_t forgetCapturesTheLibraryHolds(const PHPhotoLibraryRef& library);
/// The offer of the unsaved captures: nothing (nullptr) when none waits.
/// "Add to Library" runs addUnsavedCaptures; "Not Now" leaves them.
std::shared_ptr<UIAlertController> alertForUnsavedCaptures(std::function<void(const std::string& outcome)> done = {});
/// Adds each waiting photo or movie to the shared library (off the main queue)
/// once the library has checked that it shows or plays; each added file leaves
/// the folder, a damaged one stays there and is named in the outcome. Each
/// waiting clip recording goes to the clip saver (its file leaves the folder
/// once the clip is in the library). `done`
/// on the main queue with how many were added and the outcome.
void addUnsavedCaptures(std::function<void(size_t added, const std::string& outcome)> done);

/// Makes the shared library's database anew from its originals (off the main
/// queue) and makes the result the shared library. `done` on the main queue.
void rebuildSharedLibrary(std::function<void(bool ok, const std::string& outcome)> done);
/// Takes the shared library's recoverable folders in as assets (off the main
/// queue); nothing else in the library changes. `done` on the main queue.
void recoverSharedLibraryOriginals(std::function<void(bool ok, const std::string& outcome)> done);

/// Why an asset's tile cannot be drawn, for the person: from the request's
/// error, and whether its file is missing (what is kept, and what they can do).
std::string explanationForUndrawableAsset(const PHAssetRef& asset, const NSErrorPtr& error);

}  // namespace LibraryRecovery
