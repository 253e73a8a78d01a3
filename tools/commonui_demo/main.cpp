// commonui_demo: a host of MarlquinCommonUI's screens in a phone-sized window.
//
//   commonui_demo [--device NAME] [--library DIR] [--demo-library] [--photos DIR]
//                 [--failing-downloads] [--keep-picks DIR] [--edit-movie FILE]
//                 [--share-still FILE] [--share-movie FILE]
//                 [--seconds N] [--screenshot FILE]
#include "DemoHome.h"
#include "DemoLibrary.h"
#include "DemoScreens.h"
#include "DeviceProfiles.h"
#include "ProgramOptions.h"
#include "SessionBus.h"

#include "MarlquinCommonUI/hub/MarlquinCommonUIHub.h"

#include <Foundation/NSFileManager.h>
#include <Foundation/NSLog.h>
#include <MessageUI/MFMailComposeViewController.h>
#include <Photos/PHPhotoLibrary.h>
#include <PhotosUI/PHShareSheetSaving.h>
#include <UIKit/UIApplication.h>
#include <UIKit/UINavigationController.h>
#include <UIKit/UIWindow.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// Prints the paths as they stand at the moment of the call. The text adds "/commonui-demo" to the
// data directory itself, so it is right only while WembleDataDirectory() still gives the base
// folder. main passes this function to the option reader before it moves the data directory;
// printed after that move, the folder would show twice.
void usage(FILE* out) {
    // The three %s take their paths in order: the data directory, the folder for exported files,
    // the settings directory. A new path in the text needs its argument at the same place in the
    // list.
    std::fprintf(out,
                 "usage: commonui_demo [options]\n"
                 "  --device NAME        the phone or tablet to show (see --list-devices; default iphone-xs)\n"
                 "  --list-devices       list the device names\n"
                 "  --library DIR        the photo library to use (default: the demo's own, never the user's)\n"
                 "  --demo-library       fill an empty library with the demo photographs, clip and albums\n"
                 "  --photos DIR         where the demo photographs are (default: the shared photographs)\n"
                 "  --slow-downloads S   seconds each twentieth of a cloud download takes (default 0.1)\n"
                 "  --failing-downloads  cloud downloads fail halfway\n"
                 "  --keep-picks DIR     copy every photo or movie picked on the Picker screen into DIR\n"
                 "  --edit-movie FILE    the movie the Edit screen opens\n"
                 "  --share-still FILE   the photo the Share screen holds\n"
                 "  --share-movie FILE   the movie the Share screen holds\n"
                 "  --seconds N          quit after N seconds\n"
                 "  --screenshot FILE    write the window to a PNG when the program ends\n"
                 "  --help               this text\n"
                 "\n"
                 "Keys: Escape closes the sheet on top (the picker, settings, the export sheet, an alert by its\n"
                 "Cancel) or goes back one screen; the mouse does the rest, as a finger would.\n"
                 "\n"
                 "Files: the demo keeps its own under\n"
                 "  %s/commonui-demo\n"
                 "(WEMBLE_DATA_DIR moves it): the photo library in PhotoLibrary/ unless --library names\n"
                 "another, temporary files, the files a Copy puts on the clipboard (Library/Clipboard),\n"
                 "mail drafts (Documents/Mail Drafts) and printouts made without a printer\n"
                 "(Documents/Printouts). What Edit exports goes where a person finds it:\n"
                 "  %s\n"
                 "under a name of its own (\"NAME edited.mov\", then \"NAME edited 2.mov\"). Settings go to\n"
                 "  %s\n"
                 "(WEMBLE_CONFIG_DIR moves them). Nothing of the program's own library is touched.\n",
                 WembleDataDirectory().c_str(), PHShareSheetSavedFilesFolder(true).c_str(),
                 WembleConfigDirectory().c_str());
}

// Owns the hub for the life of the application: made and set up at launch, told of the end at
// termination.
class DemoAppDelegate : public UIApplicationDelegate {
public:
    // The hub is set up and the share sheet's handlers are installed before the window exists, so
    // the first screen already finds them in place.
    bool didFinishLaunchingWithOptions(UIApplication*, const Plist&) override {
        hub_ = std::make_shared<MarlquinCommonUIHub>();
        hub_->initialSetup();
        // The share sheet's Save and Mail, as the program installs them.
        PHPhotoLibraryInstallShareSheetSaving();
        MFMailComposeViewControllerInstallShareSheetMail();
        window = std::make_shared<UIWindow>();
        // The home screen is the root of a navigation stack, so screens pushed from it have one to
        // go back to.
        window->setRootViewController(std::make_shared<UINavigationController>(std::make_shared<DemoHomeVC>()));
        window->makeKeyAndVisible();
        return true;
    }
    // hub_ is null until launching has run, hence the check: an end that comes earlier has nothing
    // to tell.
    void applicationWillTerminate(UIApplication*) override {
        if (hub_) hub_->appWillTerminate();
    }

private:
    std::shared_ptr<MarlquinCommonUIHub> hub_;
};

}  // namespace

// Order matters here: options, display check, data directory, library, device profile, message
// bus, then the application's run. Each failure before the run returns 1 with a line on stderr,
// and the bus starts after the last of these returns, so none of them has to stop it.
int main(int argc, char** argv) {
    std::string libraryDir, photosDir = WEMBLE_DEMO_PHOTOS_DIR;
    // The environment replaces the built-in folder, and --photos, read later, replaces both. An
    // empty variable counts as unset.
    if (const char* env = std::getenv("WEMBLE_PHOTOS_DIR"); env && *env) photosDir = env;
    bool demoLibrary = false, failing = false;
    double chunkSeconds = 0.1;
    // Makes an option handler that writes into the given string. The handler keeps a reference, so
    // the string must outlive the option reading; those used here are main's locals and the shared
    // options.
    auto set = [](std::string& to) { return [&to](const std::string& v) { to = v; }; };
    // As set, but the path is fixed against the working directory at once: "clip.mov" given in
    // /home/me is kept as "/home/me/clip.mov", whichever folder is current when a screen opens it.
    auto setAbsolute = [](std::string& to) {
        return [&to](const std::string& v) { to = std::filesystem::absolute(v).string(); };
    };
    auto& options = DemoOptions::shared();
    // Filled in by the option reader, from --device or the default "iphone-xs", and dereferenced
    // further down when the profile is applied.
    const DeviceProfileEntry* profile = nullptr;
    // A returned status means the program ends here with that exit code; an empty one means carry
    // on. The table lists just the demo's own options: --device, --seconds, --screenshot and the
    // like are left to the reader.
    if (const auto status = shell::readProgramOptions(
            "commonui_demo", argc, argv, usage,
            {{"--library", true, set(libraryDir), "", {}},
             {"--demo-library", false, [&](const std::string&) { demoLibrary = true; }, "", {}},
             {"--photos", true, set(photosDir), "", {}},
             {"--slow-downloads", true, [&](const std::string& v) { chunkSeconds = std::atof(v.c_str()); }, "",
              shell::secondsRefusal},
             {"--failing-downloads", false, [&](const std::string&) { failing = true; }, "", {}},
             {"--keep-picks", true, set(options.keepPicksFolder), "", {}},
             {"--edit-movie", true, setAbsolute(options.editMovie), "", {}},
             {"--share-still", true, setAbsolute(options.shareStill), "", {}},
             {"--share-movie", true, setAbsolute(options.shareMovie), "", {}}},
            "iphone-xs", profile))
        return *status;
    // Checked after the options, so they are read even without a display, and before the data
    // directory and library are touched, so a run that cannot show a window leaves no library
    // behind.
    if (!UIApplicationCanShowWindow()) {
        std::fprintf(stderr, "commonui_demo: no display here; run it under a virtual one: xvfb-run %s\n", argv[0]);
        return 1;
    }
    // The demo keeps its documents, temporary files and library apart from the program's.
    WembleSetDataDirectory(WembleDataDirectory() + "/commonui-demo");
    // Has to follow the move of the data directory: with a base of /data the default becomes
    // /data/commonui-demo/PhotoLibrary, while before the move it would be /data/PhotoLibrary.
    if (libraryDir.empty()) libraryDir = WembleDataDirectory() + "/PhotoLibrary";
    NSErrorPtr error;
    auto library = PHPhotoLibrary::openLibraryAtPath(std::filesystem::absolute(libraryDir).string(), &error);
    if (!library) {
        std::fprintf(stderr, "commonui_demo: the library in %s cannot be opened: %s\n", libraryDir.c_str(),
                     error ? error->localizedDescription.c_str() : "unknown reason");
        return 1;
    }
    // Set before the application runs, so code that asks for the shared library gets this one from
    // the first screen on.
    PHPhotoLibrary::setSharedPhotoLibrary(library);
    // Twenty steps of chunkSeconds each: at the default 0.1 a download takes about 2 seconds. With
    // --failing-downloads the fraction 0.5 stops it halfway, after about 1 second.
    library->setSimulatedDownloadChunkCount(20);
    library->setSimulatedDownloadChunkSeconds(chunkSeconds);
    if (failing) library->setSimulatedDownloadFailure(0.5);
    // Filled before the window opens, so the screens start with the photographs in place; a
    // failure ends the program with the reason from why.
    if (demoLibrary) {
        std::string why;
        if (!DemoLibrary::fill(library, photosDir, &why)) {
            std::fprintf(stderr, "commonui_demo: the demo library cannot be made: %s\n", why.c_str());
            return 1;
        }
    }
    // Applied before UIApplicationMain because the delegate creates the window during launch, and
    // the window has to find the chosen device's profile already set.
    DeviceProfiles::apply(*profile);
    // A private message bus for the libraries that reach for one (input methods, the keychain), ended at
    // quit; without it the first of them would have one started for the display that outlives the demo.
    shell::SessionBus bus;
    bus.startIfMissing();
    // The status is held in a variable so that the bus can be stopped between the end of the
    // application and the return.
    const int status = UIApplicationMain(argc, argv, std::make_shared<DemoAppDelegate>());
    bus.stop();
    return status;
}
