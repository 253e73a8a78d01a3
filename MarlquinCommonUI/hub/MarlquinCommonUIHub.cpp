#include "MarlquinCommonUIHub.h"

#include "MQExportMediaTypes.h"
#include "MQFileHelper.h"
#include "MQImageHelper.h"
#include "MQNotificationHelper.h"
#include "MQPhotoLibraryObserver.h"
#include "MQStoringManager.h"

#include <Foundation/NSFileManager.h>
#include <Foundation/NSUserDefaults.h>

MarlquinCommonUIHub::MarlquinCommonUIHub() : photoLibraryObserver_(MQPhotoLibraryObserver::make()) {}

// The icon drawing the set-up started uses the bundle and the image caches:
// it is stopped and waited for before the hub and the program go away.
MarlquinCommonUIHub::~MarlquinCommonUIHub() {
    if (iconPreparationStarted_) MQExportMediaOptionType::finishIconPreparation();
}

std::string MarlquinCommonUIHub::temporaryDirectory() { return NSTemporaryDirectory() + "MarlquinCommonUI"; }

void MarlquinCommonUIHub::initialSetup() {
    MQStoringManager::registerDefaults();
    // Observations live in tokens held by the hub: a second set-up keeps the
    // ones it has instead of doubling every handler call. The tokens die with
    // the hub, so the handlers never outlive it.
    auto* self = this;
    auto& center = NSNotificationCenter::defaultCenter();
    if (!clearObservation_)
        clearObservation_ =
            center.addObserverForName(MQNotificationName::filesClearTempPickerViewDirectory, nullptr,
                                      [self](const NSNotification&) { self->clearExportSessionTempDirectory(); });
    if (!registrationObservation_)
        registrationObservation_ =
            center.addObserverForName(MQNotificationName::photoLibraryObserverRegistrationRequested, nullptr,
                                      [self](const NSNotification&) { self->registerPhotoLibraryObserver(); });
    MQFileHelper::FileDirectoryType(MQFileHelper::FileDirectoryType::temporaryApp).remove();
    clearTemporaryDirectory();
    checkHEICSupportOnce();
    // The export screen's icons are drawn on a worker now, long before a first Share.
    MQExportMediaOptionType::prepareIconImages();
    iconPreparationStarted_ = true;
}

void MarlquinCommonUIHub::appWillTerminate() {
    if (iconPreparationStarted_) MQExportMediaOptionType::finishIconPreparation();
    MQFileHelper::FileDirectoryType(MQFileHelper::FileDirectoryType::temporaryApp).remove();
    clearTemporaryDirectory();
}

void MarlquinCommonUIHub::registerPhotoLibraryObserver() { photoLibraryObserver_->registerObserver(); }

void MarlquinCommonUIHub::clearExportSessionTempDirectory() {
    MQFileHelper::FileDirectoryType(MQFileHelper::FileDirectoryType::temporaryPickerView).remove();
}

void MarlquinCommonUIHub::clearTemporaryDirectory() {
    NSFileManager::defaultManager().removeItemAtPath(temporaryDirectory());
}

void MarlquinCommonUIHub::checkHEICSupportOnce() {
    auto& defaults = MQStoringManager::userDefaults();
    const std::string supportedKey = MQStoringManager::Device::key(MQStoringManager::Device::Keys::isHEICSupported);
    const std::string checkedKey =
        MQStoringManager::Device::key(MQStoringManager::Device::Keys::isHEICSupportCheckedOnce);
    bool supported = defaults.boolForKey(supportedKey);
    if (!defaults.boolForKey(checkedKey)) {
        supported = MQImageHelper::checkHEICSupport();
        defaults.setBool(supported, supportedKey);
        defaults.setBool(true, checkedKey);
        MQStoringManager::MediaExport::setImageFormat(supported ? 0 : 1);
    }
    setIsHEICSupported(supported);
}
