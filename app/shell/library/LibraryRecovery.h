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
/// presents alertForLibrary on the window's top screen.
void offerAtLaunch();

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
