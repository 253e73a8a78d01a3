// The export item, the photo-library helpers and the photo-picker wrapper over
// a seeded library.

#include "SheetsTestSupport.h"
#include "WembleTestScreens.h"

#include "MQPhotoAppExportItem.h"
#include "MQPhotosHelperPrevious.h"
#include "MQSystemPHPicker.h"

#include <AVFoundation/AVCaptureDevice.h>
#include <AVFoundation/AVCaptureSettings.h>
#include <ImageIO/CGImageProperties.h>
#include <Photos/PHAsset.h>
#include <Photos/PHAssetCollection.h>
#include <Photos/PHFetchOptions.h>
#include <UIKit/UIAlertController.h>
#include <UIKit/UIButton.h>
#include <UIKit/UIGraphics.h>
#include <UIKit/UIImage.h>

#include <atomic>

namespace {

// Draws an opaque image at scale 1, so 40 x 30 points are also 40 x 30 pixels. The image has to be
// taken before the context is ended, and each begin needs its end or later drawing would land in
// the wrong context.
UIImageRef grey(double w, double h) {
    UIGraphicsBeginImageContextWithOptions(CGSizeMake(w, h), true, 1);
    CGContextSetFillColorWithColor(UIGraphicsGetCurrentContext(), UIColor::grayColor()->CGColor());
    CGContextFillRect(UIGraphicsGetCurrentContext(), CGRectMake(0, 0, w, h));
    auto image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return image;
}

// Records what the picker wrapper hands over. Both overloads push to both vectors, so images[i]
// and assets[i] belong together, and a null asset marks a call that brought the image alone.
class PickerDelegate : public MQSystemPHPickerVCDelegate {
public:
    void didSelectImageWithImage(const std::shared_ptr<UIImage>& image, const PHAssetRef& asset) override {
        images.push_back(image);
        assets.push_back(asset);
    }
    void didSelectImageWithImage(const std::shared_ptr<UIImage>& image) override {
        images.push_back(image);
        assets.push_back(nullptr);
    }
    std::vector<std::shared_ptr<UIImage>> images;
    std::vector<PHAssetRef> assets;
};

// Adds nothing to SheetsTest; it gives these tests a suite name of their own on top of the shared
// set-up.
class PhotoAccessTest : public SheetsTest {};

}  // namespace

TEST_F(PhotoAccessTest, ExportItemDataAndMetadata) {
    auto item = MQPhotoAppExportItem::initWithImage(grey(40, 30));
    EXPECT_EQ(item->compression, 1.0);
    // Without metadata: empty strings and an empty keyword list, also on the item.
    Plist m = item->metadata();
    EXPECT_EQ(m[kCGImagePropertyTIFFDictionary][kCGImagePropertyTIFFMake].stringValue(), "");
    EXPECT_EQ(m[kCGImagePropertyTIFFDictionary][kCGImagePropertyTIFFSoftware].stringValue(), " ");
    EXPECT_EQ(m[kCGImagePropertyIPTCDictionary][kCGImagePropertyIPTCKeywords].count(), 0u);
    EXPECT_EQ(m[kCGImagePropertyExifDictionary][kCGImagePropertyExifUserComment].stringValue(), " \n");
    // value_or("unset") tells a field that was filled with an empty string from an optional that
    // was never filled: the latter would give "unset" and fail.
    EXPECT_EQ(item->metaAppName.value_or("unset"), "");
    ASSERT_TRUE(item->metaKeywords);
    EXPECT_TRUE(item->metaKeywords->empty());
    // Formats: JPEG, PNG, nothing.
    item->format = 0;
    auto jpeg = item->imageData();
    ASSERT_TRUE(jpeg);
    // A JPEG stream starts with the byte 0xFF, and a PNG signature has the letter P as its second
    // byte, so one byte is enough to tell the two formats apart.
    EXPECT_EQ((*jpeg)[0], 0xFF);
    item->format = 1;
    auto png = item->imageData();
    ASSERT_TRUE(png);
    EXPECT_EQ((*png)[1], 'P');
    // A format other than 0 or 1 gives no data. The album test below uses this to make an item
    // that fails.
    item->format = 2;
    EXPECT_FALSE(item->imageData());
}

TEST_F(PhotoAccessTest, AlbumIsMadeOnceAndItemsAreSavedInOrderWithOneResult) {
    // The count is atomic so that the wait can read it even if the callback runs on another
    // thread. The callback stores the album before it raises the count, so once the count is 1 the
    // album can be read.
    std::atomic<int> calls{0};
    PHAssetCollectionRef made, found;
    MQPhotosHelperPrevious::assetCollectionForName("Drawings", [&](PHAssetCollectionRef a) {
        made = a;
        ++calls;
    });
    ASSERT_TRUE(waitFor([&] { return calls == 1; }));
    ASSERT_TRUE(made);
    // There is no wait after this call: for an album that exists, the callback must have run by
    // the time the call returns, which brings the count to 2.
    MQPhotosHelperPrevious::assetCollectionForName("Drawings", [&](PHAssetCollectionRef a) {
        found = a;
        ++calls;
    });
    EXPECT_EQ(calls, 2) << "an existing album is given at once";
    ASSERT_TRUE(found);
    // Equal identifiers show that it is the same album and not a second one with the same name.
    EXPECT_EQ(found->localIdentifier(), made->localIdentifier());

    auto first = MQPhotoAppExportItem::initWithImage(grey(40, 30));
    first->metaAppName = "Wemble";
    auto second = MQPhotoAppExportItem::initWithImage(grey(30, 40));
    auto broken = MQPhotoAppExportItem::initWithImage(grey(20, 20));
    broken->format = 7;  // no data: this item fails
    std::vector<bool> results;
    // The broken item stands in the middle, so a good item follows it: the list must go on after
    // the failure, and the last success must not turn the result into true.
    MQPhotosHelperPrevious::saveItems({first, broken, second}, "Drawings", [&](bool ok) { results.push_back(ok); });
    ASSERT_TRUE(waitFor([&] { return !results.empty(); }));
    // The wait above ends at the first report, so time is given here for a wrong second one to
    // arrive before the results are compared.
    settle();  // no second report comes
    EXPECT_EQ(results, std::vector<bool>{false}) << "one result, and a failed item is not hidden by a later success";
    auto inAlbum = PHAsset::fetchAssetsInAssetCollection(found, {});
    EXPECT_EQ(inAlbum->count(), 2u) << "the next item is saved all the same";

    results.clear();
    // The same two items can be saved again, and with no broken one among them the single result
    // is true.
    MQPhotosHelperPrevious::saveItems({first, second}, "Drawings", [&](bool ok) { results.push_back(ok); });
    ASSERT_TRUE(waitFor([&] { return !results.empty(); }));
    EXPECT_EQ(results, std::vector<bool>{true});
}

TEST_F(PhotoAccessTest, PermissionAnswers) {
    EXPECT_TRUE(MQPhotosHelperPrevious::hasPhotosPermissions());
    // Limited access does not count as permission here; the helper says yes for the full
    // authorization only.
    library->setAuthorizationStatus(PHAccessLevel::readWrite, PHAuthorizationStatus::limited);
    EXPECT_FALSE(MQPhotosHelperPrevious::hasPhotosPermissions());
    // The two questions are not opposites: while the user has not yet been asked, access is
    // neither granted nor denied, so both answers are false.
    struct Case {
        AVAuthorizationStatus setting;
        bool granted, denied;
    } cases[] = {{AVAuthorizationStatusDenied, false, true},
                 {AVAuthorizationStatusNotDetermined, false, false},
                 {AVAuthorizationStatusAuthorized, true, false}};
    for (auto& c : cases) {
        AVCaptureSettings::setAuthorizationForTesting(c.setting);
        EXPECT_EQ(MQPhotosHelperPrevious::hasVideoPermissions(), c.granted) << int(c.setting);
        EXPECT_EQ(MQPhotosHelperPrevious::hasDeniedVideoPermissions(), c.denied) << int(c.setting);
    }
    // The forced setting is shared static state, so it is dropped before the alert is built and
    // before another test can see it.
    AVCaptureSettings::resetForTesting();
    MQPhotosHelperPrevious::showPermissionAlertForFeature("camera");
    run(0.5);
    ASSERT_TRUE(host->presentedViewController());
    // No settings page holds camera access here: the alert says where it is set, with OK alone.
    auto alert = std::dynamic_pointer_cast<UIAlertController>(host->presentedViewController());
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "Allow Access to the Camera");
    // rfind with position 0 can only match at the start, so this checks how the message begins and
    // leaves the rest of it free.
    EXPECT_EQ(alert->message().rfind("Wemble needs the camera to draw what it sees. On this computer, camera access is "
                                     "set by the permissions of the camera's device file",
                                     0),
              0u)
        << alert->message();
    ASSERT_EQ(alert->actions().size(), 1u);
    EXPECT_EQ(alert->actions()[0]->title(), "OK");
    window->layoutAndDisplay();
    EXPECT_TRUE(window->writeScreenshot(wembletest::screenshotPath("permission-alert.png")));
}

// One wrapper and one delegate go through four stages, and the delegate is not cleared between
// them. The image count therefore runs on: 1 after the single pick, 2 after the limited library, 3
// after the multiple pick, and still 3 after Cancel.
TEST_F(PhotoAccessTest, PickerWrapperHandsOverOneImageAndItsAsset) {
    WEMBLE_REQUIRE_PHOTOS("aloeL.jpg", "orange.jpg", "chicky_512.png");
    std::vector<std::string> ids;
    const char* names[] = {"aloeL.jpg", "orange.jpg", "chicky_512.png"};
    // The second argument rises by 1000 for each photo, so photo 1 lies in the middle whichever
    // way the grid is sorted. That is why cell 1 can be tapped below and ids[1] expected.
    for (int i = 0; i < 3; ++i) ids.push_back(addPhoto(names[i], 800000000.0 + i * 1000));
    auto wrapper = std::make_shared<MQSystemPHPicker>();
    wrapper->setupPicker();
    auto delegate = std::make_shared<PickerDelegate>();
    wrapper->setDelegate(delegate);
    EXPECT_EQ(wrapper->pickerVC()->configuration().selectionLimit, 1);
    wrapper->openWithTargetVC(host.get());
    // The picker needs time to be presented before the frames of its cells are read and tapped.
    run(0.6);
    auto picker = wrapper->pickerVC();
    ASSERT_EQ(host->presentedViewController(), picker);
    window->layoutAndDisplay();
    EXPECT_TRUE(window->writeScreenshot(wembletest::screenshotPath("picker-wrapper.png")));
    // Converting to a null view gives window coordinates, which is what the window's tap takes.
    CGRect cell = picker->view()->convertRectToView(picker->frameOfAssetAtIndex(1), nullptr);
    window->tap(CGPointMake(CGRectGetMidX(cell), CGRectGetMidY(cell)));
    ASSERT_TRUE(waitFor([&] { return !delegate->images.empty(); }));
    // The image can arrive before the picker has gone, so the dismissal gets its own time before
    // the host is checked.
    run(0.6);
    ASSERT_EQ(delegate->images.size(), 1u);
    ASSERT_TRUE(delegate->assets[0]);
    EXPECT_EQ(delegate->assets[0]->localIdentifier(), ids[1]);
    EXPECT_GT(delegate->images[0]->size().width, 0);
    EXPECT_TRUE(picker->selectedAssetIdentifiers().empty()) << "the kept picker opens with nothing selected";
    EXPECT_FALSE(host->presentedViewController());

    // A limited library shows only what it shares; a system before 16 hands over the image alone.
    library->setAuthorizationStatus(PHAccessLevel::readWrite, PHAuthorizationStatus::limited);
    ASSERT_TRUE(library->setLimitedLibrarySelection({ids[0]}));
    // Takes a copy of the current profile and changes the version alone. The changed profile stays
    // in force for the remaining stages of this test.
    UIDeviceProfile old = UIDevice::profile();
    old.systemVersion = "15.7";
    UIDevice::setProfile(old);
    // Refresh comes after the changes to the library and the system version and before opening, so
    // that the picker shown takes them in. The controller is then fetched again, as the earlier
    // pointer may no longer be the wrapper's picker.
    wrapper->refresh();
    wrapper->openWithTargetVC(host.get());
    run(0.6);
    picker = wrapper->pickerVC();
    ASSERT_EQ(picker->displayedAssets().size(), 1u);
    EXPECT_EQ(picker->displayedAssets()[0]->localIdentifier(), ids[0]);
    cell = picker->view()->convertRectToView(picker->frameOfAssetAtIndex(0), nullptr);
    window->tap(CGPointMake(CGRectGetMidX(cell), CGRectGetMidY(cell)));
    ASSERT_TRUE(waitFor([&] { return delegate->images.size() == 2; }));
    EXPECT_FALSE(delegate->assets[1]);
    run(0.6);

    // Several picked items load on worker threads at once; one image is handed over.
    wrapper->allowMultipleSelection = true;
    // The flag has to be set before the refresh: only then does the limit go from 1 to 50.
    wrapper->refresh();
    picker = wrapper->pickerVC();
    EXPECT_EQ(picker->configuration().selectionLimit, 50);
    library->setAuthorizationStatus(PHAccessLevel::readWrite, PHAuthorizationStatus::authorized);
    wrapper->openWithTargetVC(host.get());
    run(0.6);
    ASSERT_EQ(picker->displayedAssets().size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        CGRect c = picker->view()->convertRectToView(picker->frameOfAssetAtIndex(i), nullptr);
        window->tap(CGPointMake(CGRectGetMidX(c), CGRectGetMidY(c)));
        // Lets each tap take effect before the next cell's frame is read.
        run(0.3);
    }
    EXPECT_EQ(picker->selectedAssetIdentifiers().size(), 3u);
    // With a limit of 1, tapping a cell was enough to finish. With several allowed, the choice
    // ends at the Add button.
    CGRect add = picker->addButton()->convertRectToView(picker->addButton()->bounds(), nullptr);
    window->tap(CGPointMake(CGRectGetMidX(add), CGRectGetMidY(add)));
    ASSERT_TRUE(waitFor([&] { return delegate->images.size() == 3; }));
    // The wait ends with the first image, so the other two picked photos get time here to show up
    // if they were handed over as well.
    settle();
    EXPECT_EQ(delegate->images.size(), 3u) << "one image for the three picked";
    run(0.6);

    // Cancel hands over nothing.
    wrapper->openWithTargetVC(host.get());
    run(0.6);
    ASSERT_EQ(host->presentedViewController(), picker);
    CGRect cancel = picker->cancelButton()->convertRectToView(picker->cancelButton()->bounds(), nullptr);
    window->tap(CGPointMake(CGRectGetMidX(cancel), CGRectGetMidY(cancel)));
    // Nothing is expected to happen, so there is no condition to wait for; time simply passes
    // before the count is checked.
    settle();
    run(0.6);
    EXPECT_EQ(delegate->images.size(), 3u);
    EXPECT_FALSE(host->presentedViewController());
}
