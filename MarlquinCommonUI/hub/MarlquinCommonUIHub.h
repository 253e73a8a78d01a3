#pragma once
// The one object through which a host starts and stops MarlquinCommonUI:
// defaults, the two framework notifications it answers, the photo-library
// observer, the temporary folders and the once-per-installation HEIC probe.
// The type also hands out the framework's own bundle (strings, colours,
// images; its nibs are registered when the bundle is first asked for), the
// one MQFrameworkBundle keeps for the framework's screens and helpers.
// The hub stands above the rest of the framework: it starts what lies below.

#include "MarlquinCommonUI/helpers/MQFrameworkBundle.h"

#include <Foundation/NSBundle.h>
#include <Foundation/NSNotificationCenter.h>

#include <atomic>
#include <memory>
#include <string>

class MQPhotoLibraryObserver;

class MarlquinCommonUIHub : public std::enable_shared_from_this<MarlquinCommonUIHub> {
public:
    MarlquinCommonUIHub();
    ~MarlquinCommonUIHub();

    /// Defaults, observers (once per hub: a second call adds none), clean-up of
    /// the framework's temporary folders, the HEIC step.
    void initialSetup();
    /// Removes the framework's temporary folders again.
    void appWillTerminate();
    /// Registers the photo-library observer when read-write access is granted or limited.
    void registerPhotoLibraryObserver();
    /// Removes Documents/AppTemporary/PickerView.
    void clearExportSessionTempDirectory();

    const std::shared_ptr<MQPhotoLibraryObserver>& photoLibraryObserver() const { return photoLibraryObserver_; }

    static NSBundleRef bundle() { return MQFrameworkBundle::bundle(); }
    static bool isHEICSupported() { return heicSupported_.load(); }
    static void setIsHEICSupported(bool value) { heicSupported_.store(value); }
    /// The framework's own scratch folder inside the app's temporary
    /// directory (<tmp>/MarlquinCommonUI); set-up and termination remove this
    /// folder only, never the app's other temporary files.
    static std::string temporaryDirectory();

private:
    static void clearTemporaryDirectory();
    static void checkHEICSupportOnce();

    std::shared_ptr<MQPhotoLibraryObserver> photoLibraryObserver_;
    NSNotificationToken clearObservation_, registrationObservation_;
    bool iconPreparationStarted_ = false;
    static inline std::atomic<bool> heicSupported_{true};
};
