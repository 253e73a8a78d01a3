// The framework's entry object: set-up, notifications, temporary folders,
// the photo-library observer and the once-per-installation HEIC probe.

#include "CommonUITestSupport.h"
#include "MQFileHelper.h"
#include "MQImageHelper.h"
#include "MQNotificationHelper.h"
#include "MQPhotoLibraryObserver.h"
#include "MQStoringManager.h"
#include "MarlquinCommonUIHub.h"

#include <Photos/PHChange.h>
#include <Photos/PHPhotoLibrary.h>

namespace {

using Dir = MQFileHelper::FileDirectoryType;

// Exercises the hub through its set-up, the notifications it answers, the temporary folders it
// clears and the settings it stores. Apart from the library-change test, which calls the observer
// directly, each test makes a hub, runs initialSetup and then checks folders, flags or stored
// values. Notifications are handled before the firing call returns, so results are checked on the
// next line. The shared photo library, the observer's registered flag and the HEIC flag belong to
// the process, not to a hub, so they must be put back between tests.
class HubTest : public CommonUITest {
protected:
    void SetUp() override {
        CommonUITest::SetUp();
        library = PHPhotoLibrary::openLibraryAtPath(dir + "/library");
        ASSERT_TRUE(library);
        PHPhotoLibrary::setSharedPhotoLibrary(library);
        // The flag is static, and a true value left by an earlier test would stop registration
        // requests from being posted.
        MQPhotoLibraryObserver::setIsRegistered(false);
    }
    void TearDown() override {
        // The shared library is cleared before the base tear-down, so it does not carry over into
        // the next test.
        PHPhotoLibrary::setSharedPhotoLibrary(nullptr);
        library.reset();
        MQPhotoLibraryObserver::setIsRegistered(false);
        CommonUITest::TearDown();
    }
    static void touch(const NSURL& url) { NSFileManager::defaultManager().createFileAtPath(url.path(), NSData{1}); }
    std::shared_ptr<PHPhotoLibrary> library;
};

TEST_F(HubTest, SetUpCleansOnlyTheFrameworksOwnFolders) {
    for (auto d : {Dir::temporaryPickerView, Dir::temporaryEditorView, Dir::temporaryExportMediaView})
        touch(*MQFileHelper::getFileURL(d, "leftover", "bin"));
    auto& fm = NSFileManager::defaultManager();
    // One file sits directly in the system temporary directory and the next in the hub's own
    // folder; cleaning has to tell them apart by location.
    const std::string appTemp = NSTemporaryDirectory() + "app-upload.part";
    const std::string ownTemp = MarlquinCommonUIHub::temporaryDirectory() + "/scratch";
    const std::string userFile = documents() + "/keep.txt";
    // createFileAtPath does not make missing parent folders, so the hub's folder is created first.
    fm.createDirectoryAtPath(MarlquinCommonUIHub::temporaryDirectory(), true);
    // These are assertions because a file that was never written would make the later "is gone"
    // check pass without proving anything.
    ASSERT_TRUE(fm.createFileAtPath(appTemp, NSData{1}));
    ASSERT_TRUE(fm.createFileAtPath(ownTemp, NSData{1}));
    ASSERT_TRUE(fm.createFileAtPath(userFile, NSData{1}));

    auto hub = std::make_shared<MarlquinCommonUIHub>();
    hub->initialSetup();
    EXPECT_FALSE(Dir(Dir::temporaryApp).doesExist());
    EXPECT_FALSE(fm.fileExistsAtPath(ownTemp));
    EXPECT_TRUE(fm.fileExistsAtPath(appTemp)) << "the app's own temporary files stay";
    EXPECT_TRUE(fm.fileExistsAtPath(userFile));

    // Set-up has already emptied the folders, so a new file is needed for the termination step to
    // have something to remove.
    touch(*MQFileHelper::getFileURL(Dir::temporaryExportMediaView, "shared", "jpeg"));
    hub->appWillTerminate();
    EXPECT_FALSE(Dir(Dir::temporaryApp).doesExist());
    EXPECT_TRUE(fm.fileExistsAtPath(appTemp));
}

TEST_F(HubTest, ClearRequestRemovesOnlyThePickerFolderAndRegistrationIsAskedOnce) {
    auto hub = std::make_shared<MarlquinCommonUIHub>();
    hub->initialSetup();
    // Set-up runs twice on purpose: the requests below must behave as they would after a single
    // one.
    hub->initialSetup();
    int deliveries = 0;
    // The name is spelled out to pin what is really posted: fireClearTempPickerViewDirectory sends
    // this name, although the two read differently.
    auto counter = NSNotificationCenter::defaultCenter().addObserverForName(
        "filesClearExportSessionTempDirectory", nullptr, [&](const NSNotification&) { ++deliveries; });
    for (auto d : {Dir::temporaryPickerView, Dir::temporaryEditorView, Dir::temporaryExportMediaView})
        touch(*MQFileHelper::getFileURL(d, "file", "bin"));
    MQNotificationHelper::Files::fireClearTempPickerViewDirectory();
    EXPECT_EQ(deliveries, 1);
    EXPECT_FALSE(Dir(Dir::temporaryPickerView).doesExist());
    EXPECT_TRUE(Dir(Dir::temporaryEditorView).doesExist());
    EXPECT_TRUE(Dir(Dir::temporaryExportMediaView).doesExist());

    MQPhotoLibraryObserver::setIsRegistered(false);
    // The hub registers the observer only with photo access, so the status is set before the
    // request is fired.
    library->setAuthorizationStatus(PHAccessLevel::readWrite, PHAuthorizationStatus::authorized);
    int registrations = 0;
    auto registrationsSeen = NSNotificationCenter::defaultCenter().addObserverForName(
        "photoLibraryObserverRegistrationRequested", nullptr, [&](const NSNotification&) { ++registrations; });
    // One call covers the whole path: the request is posted, the hub's handler registers the
    // observer, and the flag is true on return.
    MQPhotoLibraryObserver::fireRegistrationNotification();
    EXPECT_EQ(registrations, 1);
    EXPECT_TRUE(MQPhotoLibraryObserver::isRegistered());
    MQPhotoLibraryObserver::fireRegistrationNotification();
    EXPECT_EQ(registrations, 1) << "registered: nothing more is asked";
}

TEST_F(HubTest, SecondSetUpAddsNoSecondHandler) {
    auto hub = std::make_shared<MarlquinCommonUIHub>();
    hub->initialSetup();
    hub->initialSetup();
    // Re-make the folder inside a handler registered after the hub's: if the
    // hub's handler ran twice, the second run would remove it again.
    auto remake = NSNotificationCenter::defaultCenter().addObserverForName(
        MQNotificationName::filesClearTempPickerViewDirectory, nullptr,
        [](const NSNotification&) { Dir(Dir::temporaryPickerView).create(); });
    MQNotificationHelper::Files::fireClearTempPickerViewDirectory();
    EXPECT_TRUE(Dir(Dir::temporaryPickerView).doesExist());
}

TEST_F(HubTest, RegistrationWaitsForPhotoAccess) {
    auto hub = std::make_shared<MarlquinCommonUIHub>();
    hub->initialSetup();
    library->setAuthorizationStatus(PHAccessLevel::readWrite, PHAuthorizationStatus::denied);
    // Posts the request directly, without the check for an existing registration that
    // fireRegistrationNotification makes. With access denied, the hub leaves the observer
    // unregistered.
    MQNotificationHelper::PhotoLibrary::fireObserverRegistrationRequested();
    EXPECT_FALSE(MQPhotoLibraryObserver::isRegistered());
    // Limited access is enough to register. The request is posted again, since the refused one had
    // no effect.
    library->setAuthorizationStatus(PHAccessLevel::readWrite, PHAuthorizationStatus::limited);
    MQNotificationHelper::PhotoLibrary::fireObserverRegistrationRequested();
    EXPECT_TRUE(MQPhotoLibraryObserver::isRegistered());
}

TEST_F(HubTest, LibraryChangesArriveUnderThePlainNameWithTheChangeItself) {
    std::shared_ptr<PHChange> received;
    int posts = 0;
    auto token = NSNotificationCenter::defaultCenter().addObserverForName(
        "photoLibraryNeedsUpdate", nullptr, [&](const NSNotification& n) {
            ++posts;
            // Unpacks the change through the same helper that receivers use, while the next line
            // pins the key under which it travels.
            received = MQNotificationHelper::PhotoLibrary::change(n);
            EXPECT_TRUE(n.userInfo.objectForKey("photoLibraryUpdate"));
        });
    auto observer = MQPhotoLibraryObserver::make();
    // The change is built by hand and passed straight to the observer, so no real edit to the
    // library is needed.
    auto change = std::make_shared<PHChange>(library, std::set<std::string>{}, 1);
    observer->photoLibraryDidChange(change);
    EXPECT_EQ(posts, 1);
    // Compares the pointers: receivers get the same change object, not a copy.
    EXPECT_EQ(received, change);

    const void* sender = nullptr;
    // The sender starts out null and is expected to be null, so this flag is what proves that the
    // handler ran at all.
    bool reviewed = false;
    auto review = NSNotificationCenter::defaultCenter().addObserverForName("storeKitRequestReview", nullptr,
                                                                           [&](const NSNotification& n) {
                                                                               reviewed = true;
                                                                               sender = n.object;
                                                                           });
    MQNotificationHelper::StoreKit::fireRequestedAppReview(nullptr);
    EXPECT_TRUE(reviewed);
    EXPECT_EQ(sender, nullptr);
}

TEST_F(HubTest, HEICProbeRunsOnFirstLaunchOnly) {
    // Whether HEIC can be encoded depends on the machine, so the probe is asked first and its
    // answer sets the expectations below.
    const bool encodes = MQImageHelper::checkHEICSupport();
    EXPECT_TRUE(MarlquinCommonUIHub::isHEICSupported()) << "true before any set-up";
    auto& d = MQStoringManager::userDefaults();
    auto first = std::make_shared<MarlquinCommonUIHub>();
    first->initialSetup();
    EXPECT_TRUE(d.boolForKey("isHEICSupportCheckedOnce"));
    EXPECT_EQ(d.boolForKey("isHEICSupported"), encodes);
    // The first launch also picks the stored format: 0 where HEIC can be encoded, 1 where it
    // cannot.
    EXPECT_EQ(MQStoringManager::MediaExport::imageFormat(), encodes ? 0 : 1);
    EXPECT_EQ(MarlquinCommonUIHub::isHEICSupported(), encodes);

    // Second launch: the user chose PNG; the stored answer is copied, not probed again.
    MQStoringManager::MediaExport::setImageFormat(2);
    // Stores the opposite of the real answer, so that a second probe would show. If the machine
    // encodes HEIC, the store says false, and the new hub must report false too.
    d.setBool(!encodes, "isHEICSupported");
    auto second = std::make_shared<MarlquinCommonUIHub>();
    second->initialSetup();
    EXPECT_EQ(MQStoringManager::MediaExport::imageFormat(), 2);
    EXPECT_EQ(MarlquinCommonUIHub::isHEICSupported(), !encodes);

    // After a reset the probe runs again and rewrites the format.
    MQStoringManager::reset();
    auto third = std::make_shared<MarlquinCommonUIHub>();
    third->initialSetup();
    EXPECT_EQ(MQStoringManager::MediaExport::imageFormat(), encodes ? 0 : 1);
    // The flag outlives the hubs, so it is put back to the true value it has before any set-up.
    MarlquinCommonUIHub::setIsHEICSupported(true);
}

}  // namespace
