#pragma once
// The framework's four notification names and their posters, and the photo
// library's change observer that re-posts library changes under them.

#include <Foundation/NSNotificationCenter.h>

#include <atomic>
#include <memory>
#include <string>

class PHChange;

/// Notification names (raw values are what observers by plain string use).
struct MQNotificationName {
    /// Raw value "filesClearExportSessionTempDirectory" (it differs from the name).
    static inline const std::string filesClearTempPickerViewDirectory = "filesClearExportSessionTempDirectory";
    static inline const std::string photoLibraryNeedsUpdate = "photoLibraryNeedsUpdate";
    static inline const std::string photoLibraryObserverRegistrationRequested =
        "photoLibraryObserverRegistrationRequested";
    static inline const std::string skRequestReview = "storeKitRequestReview";
};

class MQNotificationHelper {
public:
    struct Files {
        static void fireClearTempPickerViewDirectory();
    };
    struct PhotoLibrary {
        /// The userInfo key under which photoLibraryNeedsUpdate carries the change.
        static inline const std::string updateKey = "photoLibraryUpdate";
        /// Posts photoLibraryNeedsUpdate with the change under "photoLibraryUpdate".
        static void fireNeedsUpdate(const std::shared_ptr<PHChange>& change);
        static void fireObserverRegistrationRequested();
        /// The change a photoLibraryNeedsUpdate notification carries (the very
        /// object the library delivered). Observers read it while the
        /// notification is delivered and keep the pointer if they need it later.
        static std::shared_ptr<PHChange> change(const NSNotification& notification);
    };
    struct StoreKit {
        /// Posts skRequestReview with the target (may be none) as object.
        static void fireRequestedAppReview(const void* target);
    };
};
