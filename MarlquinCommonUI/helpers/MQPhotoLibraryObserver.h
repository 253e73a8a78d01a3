#pragma once
// Turns the photo library's change callback into photoLibraryNeedsUpdate.

#include <Photos/PHPhotoLibrary.h>

#include <atomic>

class MQPhotoLibraryObserver : public PHPhotoLibraryChangeObserver,
                               public std::enable_shared_from_this<MQPhotoLibraryObserver> {
public:
    static std::shared_ptr<MQPhotoLibraryObserver> make() { return std::make_shared<MQPhotoLibraryObserver>(); }

    /// Whether an observer of this class was registered in this process (never set back).
    static bool isRegistered() { return registered_.load(); }
    static void setIsRegistered(bool value) { registered_.store(value); }

    /// Registers with the shared library when read-write access is authorised or limited.
    void registerObserver();
    /// Asks the framework's entry object to register its observer, unless one is registered.
    static void fireRegistrationNotification();

    void photoLibraryDidChange(const PHChangeRef& changeInstance) override;

private:
    static inline std::atomic<bool> registered_{false};
};
