// The picker as a host uses it, on a real library in a 3× phone window:
// presentation after the access check and the load, the album list, the
// grid with its cells, picks with downloads, closes, persistence and
// library changes. Screens are written to test-screens/commonui-picker-*.png.

#include "PickerTestSupport.h"

#include "MarlquinCommonUI/helpers/MQNotificationHelper.h"
#include "MarlquinCommonUI/picker/MQImagePicker.h"
#include "MarlquinCommonUI/picker/MQImagePickerPhotoCell.h"

#include <AVFoundation/AVAsset.h>
#include <Foundation/NSData.h>
#include <UIKit/NSAttributedString.h>
#include <UIKit/UIAlertController.h>
#include <UIKit/UIApplication.h>
#include <UIKit/UIButton.h>
#include <UIKit/UIImage.h>
#include <UIKit/UILabel.h>
#include <UIKit/UIPasteboard.h>
#include <UIKit/UINib.h>
#include <UIKit/UIProgressView.h>

#include <thread>

namespace {

// Stands in for the app: each callback appends one word to events, so a test compares the whole
// vector and thereby checks order, count and absence at once. The payload fields keep the latest
// pick and are not reset when events is cleared.
struct PickerHost : ImagePickerDelegate {
    std::vector<std::string> events;
    NSData data;
    PHAssetRef asset;
    std::shared_ptr<AVURLAsset> movieFile;
    void imagePickerDidPickImage(const PHAssetRef& a, const NSData& d) override {
        events.push_back("image");
        asset = a;
        data = d;
    }
    void imagePickerDidPickVideo(const PHAssetRef& a, const std::shared_ptr<AVURLAsset>& f,
                                 const std::shared_ptr<AVAsset>&) override {
        events.push_back("video");
        asset = a;
        movieFile = f;
    }
    void imagePickerDidPasteImage(const std::shared_ptr<UIImage>&) override { events.push_back("paste"); }
    void imagePickerDidDismiss() override { events.push_back("dismiss"); }
    void imagePickerDidFailPhotoAccess() override { events.push_back("fail"); }
    void imagePickerHasNoAlbums() override { events.push_back("none"); }
};

using CT = MQImagePickerAlbumCollectionType;

}  // namespace

// Shared fixture: one window, one controller that presents, one host and at most one current
// picker. The tests drive the picker mainly through taps in the window and a running main loop, so
// most of them begin with makePicker() and showAndWait(), then openAlbum().
class PickerScreenTest : public PickerTest {
protected:
    void SetUp() override {
        PickerTest::SetUp();
        WEMBLE_REQUIRE_PHOTOS("orange.jpg", "aero3.jpg", "chicky_512.png", "leuvenB.jpg");
        UIDeviceProfile p;  // a 375 × 812 phone at 3×
        // The profile is set before the window is made, because the cell and thumbnail sizes
        // expected below only hold for this width and scale.
        UIDevice::setProfile(p);
        window = std::make_shared<UIWindow>();
        controller = std::make_shared<UIViewController>();
        controller->view()->setBackgroundColor(UIColor::whiteColor());
        window->setRootViewController(controller);
        window->makeKeyAndVisible();
        run(0.05);
    }
    void TearDown() override {
        // The picker goes first, while the library and the other state of the base fixture are
        // still there for whatever it does on its way out.
        picker.reset();
        PickerTest::TearDown();
    }
    // The dates decide the grid order, newest first: chicky is item 0, aero item 1, orange item 2.
    // Orange is the only favourite, and Trips holds two photos against one in Animals, so sorting
    // by count and by name give opposite orders. Tests tap by these positions, so a changed date
    // or flag here moves their targets.
    void fillLibrary() {
        orange = addPhoto("orange.jpg", true, 1000);
        aero = addPhoto("aero3.jpg", false, 2000);
        chicky = addPhoto("chicky_512.png", false, 3000);
        addAlbum("Trips", {orange, aero});
        addAlbum("Animals", {chicky});
    }
    // Replaces the fixture's picker with a new one, but the host stays the same, so a test that
    // makes a second picker clears the events first. Options are set before show(), which starts
    // the load. With the default groups, Recents is section 0.
    std::shared_ptr<MQImagePicker> makePicker(std::vector<CT> groups = {CT::recents, CT::favorites, CT::userAlbums},
                                              MQImagePickerMediaType type = MQImagePickerMediaType::imageAndVideo) {
        picker = MQImagePicker::make(type);
        picker->delegate = host;
        picker->presentingController = controller;
        picker->options.albumCollectionsToLoad = std::move(groups);
        return picker;
    }
    // Compares identities, and two nulls count as equal: this is meaningful only once the
    // navigation controller exists, which is why showAndWait() checks for it first.
    bool presented() { return controller->presentedViewController() == picker->imagePickerNavC(); }
    /// Shows the picker and waits for it to be on screen.
    void showAndWait() {
        picker->show();
        // An ASSERT leaves only this helper, not the calling test.
        ASSERT_TRUE(waitFor([&] { return picker->imagePickerNavC() && presented(); }));
        // Gives the presentation time to finish, since taps sent during the transition could miss
        // their views. The load is then waited for separately, and the last short run lets its
        // results reach the screen.
        run(0.6);
        waitFor([&] { return !picker->isLoadingInProgress(); });
        run(0.1);
    }
    // Sends a real touch to the middle of the view, converted to window coordinates, so hit
    // testing and gesture handling take part. The view must therefore be laid out, on screen and
    // not covered by anything.
    void tapView(const std::shared_ptr<UIView>& v) {
        CGRect r = v->convertRectToView(v->bounds(), nullptr);
        window->tap(CGPointMake(CGRectGetMidX(r), CGRectGetMidY(r)));
        run(0.1);
    }
    // Taps an album in the list and returns the grid it pushed. The section counts in the
    // displayed order, not in the order the groups were asked for. The list must be the visible
    // screen.
    std::shared_ptr<MQImagePickerPhotosVC> openAlbum(long section, long item) {
        auto albums = picker->imagePickerAlbumsVC();
        auto cv = albums->collectionView.lock();
        // A collection view returns a cell only for items it has laid out and shows, so the layout
        // is brought up to date before asking for one.
        cv->layoutIfNeeded();
        tapView(cv->cellForItemAtIndexPath(NSIndexPath::indexPathForItem(item, section)));
        run(0.6);
        auto grid = albums->imagePickerPhotosVC;
        // A function that returns a value cannot use ASSERT, so a missing grid is recorded here
        // and handed back as null for the test to stop on.
        EXPECT_TRUE(grid);
        if (grid) waitForThumbnails(grid);
        return grid;
    }
    // An empty grid passes at once, as there is no cell to wait for. If the wait runs out, the
    // helper simply returns and the test's own checks decide.
    void waitForThumbnails(const std::shared_ptr<MQImagePickerPhotosVC>& grid) {
        auto cv = grid->collectionView.lock();
        cv->layoutIfNeeded();
        // Every visible cell shows its thumbnail, or says its item is damaged.
        waitFor([&] {
            for (auto& c : cv->visibleCells()) {
                auto cell = std::dynamic_pointer_cast<MQImagePickerPhotoCell>(c);
                if (!cell || (!cell->image() && !cell->isDamaged())) return false;
            }
            return true;
        });
        run(0.1);
    }
    // The grid has one section, hence the fixed 0. The result is null for an item that is not on
    // screen. A cell belongs to its item only until the grid reloads or reuses it, so after a
    // reload the cell must be fetched again.
    std::shared_ptr<MQImagePickerPhotoCell> gridCell(const std::shared_ptr<MQImagePickerPhotosVC>& grid, long item) {
        return std::dynamic_pointer_cast<MQImagePickerPhotoCell>(
            grid->collectionView.lock()->cellForItemAtIndexPath(NSIndexPath::indexPathForItem(item, 0)));
    }

    // One host serves all pickers of a test, so events add up until the test clears them.
    std::shared_ptr<PickerHost> host = std::make_shared<PickerHost>();
    std::shared_ptr<MQImagePicker> picker;
    PHAssetRef orange, aero, chicky;
};

TEST_F(PickerScreenTest, FirstShowPresentsOnceTheLastGroupHasLoaded) {
    fillLibrary();
    makePicker({CT::userAlbums, CT::favorites, CT::recents});
    EXPECT_EQ(picker->albumThumbnailSize(), CGSizeMake(200, 200));
    picker->show();
    picker->show();  // the second call returns at once
    // The guard is up as soon as show() returns, long before anything is on screen; that is how
    // the second call is turned away. Which of the two waiting states below applies depends on how
    // far the access check has come.
    EXPECT_TRUE(picker->isPresentationActive);
    EXPECT_FALSE(presented());
    EXPECT_TRUE(picker->isPendingPresentingAlbumVC() || picker->isLoadingInProgress());
    ASSERT_TRUE(waitFor([&] { return presented(); }));
    run(0.6);
    EXPECT_TRUE(picker->hasFinishedLoadingOnce());
    // The groups were asked for in the reverse order, so this shows that the sections follow a
    // fixed order of their own and not the order of loading.
    auto sections = picker->sections();
    ASSERT_EQ(sections.size(), 3u);
    EXPECT_EQ(sections[0].type, CT::recents);
    EXPECT_EQ(sections[1].type, CT::favorites);
    EXPECT_EQ(sections[2].type, CT::userAlbums);
    EXPECT_EQ(sections[0].albums.front().photosCount, 3);
    EXPECT_EQ(sections[0].albums.front().image->size(), CGSizeMake(200, 200));

    auto albums = picker->imagePickerAlbumsVC();
    auto cv = albums->collectionView.lock();
    cv->layoutIfNeeded();
    auto row = std::dynamic_pointer_cast<MQImagePickerAlbumCell>(cv->cellForItemAtIndexPath({0, 0}));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->albumTitle, "Recents");  // the group's title, not the library's
    auto userRow = std::dynamic_pointer_cast<MQImagePickerAlbumCell>(cv->cellForItemAtIndexPath({2, 0}));
    ASSERT_TRUE(userRow);
    EXPECT_EQ(userRow->albumTitle, "Trips");  // the most photos first
    EXPECT_EQ(cv->layoutAttributesForItemAtIndexPath({0, 0})->size().height, 90);
    auto header = std::dynamic_pointer_cast<MQPickerAlbumHeaderView>(
        cv->supplementaryViewForElementKind(UICollectionElementKindSectionHeader, {2, 0}));
    ASSERT_TRUE(header);
    // The button names the sort in force, not the one a tap would bring: "Count" now, "A-Z" after
    // the tap.
    EXPECT_EQ(header->sortButton.lock()->titleLabel()->text(), "Count");
    EXPECT_EQ(albums->title(), "Albums");
    ASSERT_TRUE(window->writeScreenshot(screenshotPath("picker-albums")));

    // Sorting by name flips the button and the order.
    tapView(header->sortButton.lock());
    // By count Trips (2) came before Animals (1); by name Animals comes first. The new order is
    // waited for, since it need not be there when the tap returns.
    ASSERT_TRUE(waitFor([&] { return picker->albumsContainer().at(CT::userAlbums).front().title == "Animals"; }));
    run(0.1);
    // Asked for again, because the reload after sorting may have put another header view in place.
    header = std::dynamic_pointer_cast<MQPickerAlbumHeaderView>(
        cv->supplementaryViewForElementKind(UICollectionElementKindSectionHeader, {2, 0}));
    EXPECT_EQ(header->sortButton.lock()->titleLabel()->text(), "A-Z");
    EXPECT_EQ(picker->options.albumsSortType, MQAlbumsSortType::alphabetically);
}

TEST_F(PickerScreenTest, RefusalsTellTheHost) {
    fillLibrary();
    struct Row {
        PHAuthorizationStatus status;
        bool withController;
        bool alert;
    };
    // Three ways to be refused. Access denied earlier, with a controller to present on, shows an
    // alert, and the host hears of it after OK. Without a controller there is nowhere for an
    // alert, so the host is told directly. A refusal given in the prompt itself needs no alert
    // either.
    for (const Row r :
         {Row{PHAuthorizationStatus::denied, true, true}, Row{PHAuthorizationStatus::denied, false, false},
          Row{PHAuthorizationStatus::notDetermined, true, false}}) {
        // Packs both inputs into one number: the last digit is 1 with a controller and 0 without,
        // so the two denied rows can be told apart in a failure message.
        SCOPED_TRACE(int(r.status) * 10 + r.withController);
        library->setAuthorizationStatus(PHAccessLevel::readWrite, r.status);
        // Only matters to the notDetermined row, the one in which the user is still asked.
        library->setAuthorizationPromptAnswer(PHAuthorizationStatus::denied);
        host->events.clear();
        makePicker();
        if (!r.withController) picker->presentingController.reset();
        picker->show();
        // Only the prompt's answer has to be waited for; in the denied rows the guard is checked
        // right after show() returns.
        if (r.status == PHAuthorizationStatus::notDetermined) waitFor([&] { return !host->events.empty(); });
        EXPECT_FALSE(picker->isPresentationActive);  // cleared before any answer
        run(0.5);
        auto alert = std::dynamic_pointer_cast<UIAlertController>(controller->presentedViewController());
        EXPECT_EQ(bool(alert), r.alert);
        if (alert) {
            // While the alert is up the host has heard nothing. The OK action sends the one
            // "fail", and the run after it lets the alert leave before the next row uses the same
            // controller.
            EXPECT_TRUE(host->events.empty());
            alert->triggerActionWithTitle("OK");
            run(0.5);
        }
        EXPECT_EQ(host->events, (std::vector<std::string>{"fail"}));
    }
}

TEST_F(PickerScreenTest, NothingToShowOrNothingToLoadTellsTheHost) {
    // An empty library has no album in any group; an empty group list still ends the load.
    for (auto groups : {std::vector<CT>{CT::favorites}, std::vector<CT>{}}) {
        host->events.clear();
        makePicker(groups);
        picker->show();
        ASSERT_TRUE(waitFor([&] { return !host->events.empty(); }));
        EXPECT_EQ(host->events, (std::vector<std::string>{"none"}));
        // The guard must come down although nothing was ever presented; left up, it would turn
        // away a later show() on the same picker.
        EXPECT_FALSE(picker->isPresentationActive);
        EXPECT_FALSE(picker->isLoadingInProgress());
    }
}

TEST_F(PickerScreenTest, AGridPickDeliversTheOriginalAndThenCloses) {
    fillLibrary();
    // Aero is left in the cloud only, so picking it needs a download. Forty chunks of 0.01 seconds
    // take about 0.4 seconds, long enough to catch the bar part way and to tap a second time.
    ASSERT_TRUE(library->setAssetLocallyAvailable(aero->localIdentifier(), false));
    library->setSimulatedDownloadChunkCount(40);
    library->setSimulatedDownloadChunkSeconds(0.01);
    makePicker();
    showAndWait();
    auto grid = openAlbum(0, 0);
    ASSERT_TRUE(grid);
    EXPECT_EQ(grid->title(), "Recents");
    // The numbers fit four columns across 375 points: 375 / 4 = 93.75, which at 3 pixels a point
    // asks for thumbnails of 281.25. The laid-out cell is the whole number below, 93 points, and 4
    // × 93 leaves 3 points for the gaps.
    EXPECT_EQ(grid->imageSizeToLoadInPicker, CGSizeMake(281.25, 281.25));
    auto cv = grid->collectionView.lock();
    EXPECT_EQ(cv->layoutAttributesForItemAtIndexPath({0, 0})->size(), CGSizeMake(93, 93));
    // Newest first: chicky, aero (in the cloud), orange (a favourite).
    auto cloudCell = gridCell(grid, 1);
    ASSERT_TRUE(cloudCell);
    EXPECT_TRUE(gridCell(grid, 2)->isFavourite());
    EXPECT_FALSE(cloudCell->isFavourite());
    ASSERT_TRUE(window->writeScreenshot(screenshotPath("picker-grid")));

    tapView(cloudCell);
    EXPECT_EQ(cloudCell->downloadProgress(), 0.0);  // the empty bar at once
    // The progress is optional and empty when no download runs, so value_or(0) covers that case
    // too.
    ASSERT_TRUE(waitFor([&] { return cloudCell->downloadProgress().value_or(0) > 0.2; }));
    EXPECT_FALSE(cloudCell->downloadProgressContainerView.lock()->isHidden());
    ASSERT_TRUE(window->writeScreenshot(screenshotPath("picker-grid-download")));
    tapView(cloudCell);  // a second tap on the asset being downloaded changes nothing
    ASSERT_TRUE(waitFor([&] { return !host->events.empty(); }));
    // One "image" despite two taps, and no "dismiss" yet: the pick is handed over before the
    // picker has finished closing. The bytes are compared with the source file, so a re-encoded or
    // scaled picture would fail.
    EXPECT_EQ(host->events, (std::vector<std::string>{"image"}));
    EXPECT_EQ(host->data, NSDataContentsOfFile(wembletest::photoPath("aero3.jpg")).value());
    run(0.8);
    EXPECT_EQ(host->events, (std::vector<std::string>{"image", "dismiss"}));
    EXPECT_FALSE(picker->isPresentationActive);
}

TEST_F(PickerScreenTest, CancelAndFailureDeliverNothing) {
    fillLibrary();
    ASSERT_TRUE(library->setAssetLocallyAvailable(aero->localIdentifier(), false));
    // Both targets are in the cloud, so tapping chicky (item 0) and then aero (item 1) makes the
    // second download displace the first. Fifty chunks of 0.01 seconds leave about half a second
    // for each step.
    ASSERT_TRUE(library->setAssetLocallyAvailable(chicky->localIdentifier(), false));
    library->setSimulatedDownloadChunkCount(50);
    library->setSimulatedDownloadChunkSeconds(0.01);
    makePicker();
    showAndWait();
    auto grid = openAlbum(0, 0);
    auto first = gridCell(grid, 0), second = gridCell(grid, 1);
    tapView(first);
    // Waits for real progress, so that the next tap interrupts a running download and not one
    // still about to start.
    ASSERT_TRUE(waitFor([&] { return first->downloadProgress().value_or(0) > 0; }));
    // Another asset: the first bar goes, the second starts empty.
    tapView(second);
    EXPECT_EQ(second->downloadProgress(), 0.0);
    // The new cell's progress value is there at once, but the old bar is hidden a little later on
    // the main loop, hence the short run before looking.
    run(0.05);
    EXPECT_TRUE(first->downloadProgressContainerView.lock()->isHidden());
    ASSERT_TRUE(waitFor([&] { return second->downloadProgress().value_or(0) > 0; }));
    tapView(second->cancelDownloadButton.lock());
    // The grid lets go of the operation in the cancel itself, though the operation may still be
    // winding down on its queue.
    EXPECT_FALSE(grid->activeAssetDownloadOp);
    run(0.05);
    EXPECT_TRUE(second->downloadProgressContainerView.lock()->isHidden());
    // An empty event list proves something only once no result can still arrive: first the queue
    // drains, then the main loop runs so that completions already posted get their turn.
    grid->assetDownloadOpQueue()->waitUntilAllOperationsAreFinished();
    run(0.3);
    EXPECT_TRUE(host->events.empty());
    EXPECT_TRUE(presented());

    // A failed download: the alert, and nothing handed over.
    library->setSimulatedDownloadChunkSeconds(0);
    library->setSimulatedDownloadFailure(0.5);
    // Aero can be tapped again because its cancelled download left it in the cloud, so this pick
    // has to download once more and meets the simulated failure.
    tapView(second);
    // The alert is looked for on the picker's navigation controller, not on the fixture's
    // controller, which is already presenting the picker. With no navigation controller the result
    // is null.
    auto topAlert = [&] {
        auto nav = picker->imagePickerNavC();
        return std::dynamic_pointer_cast<UIAlertController>(nav ? nav->presentedViewController() : nullptr);
    };
    ASSERT_TRUE(waitFor([&] { return topAlert() != nullptr; }));
    run(0.5);
    // Asked for again after the transition, so an alert that showed up and vanished would not
    // pass.
    auto alert = topAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "Download Error");
    EXPECT_NE(alert->message().find("downloading the image from the cloud"), std::string::npos);
    EXPECT_TRUE(host->events.empty());
}

TEST_F(PickerScreenTest, EscClosesStopsTheDownloadAndLetsThePickerGo) {
    fillLibrary();
    ASSERT_TRUE(library->setAssetLocallyAvailable(aero->localIdentifier(), false));
    library->setSimulatedDownloadChunkCount(50);
    library->setSimulatedDownloadChunkSeconds(0.01);
    makePicker();
    showAndWait();
    auto grid = openAlbum(0, 0);
    auto cell = gridCell(grid, 1);
    tapView(cell);
    ASSERT_TRUE(waitFor([&] { return cell->downloadProgress().value_or(0) > 0; }));
    EXPECT_TRUE(window->sendKeyCommand(UIKeyInputEscape));
    run(0.8);
    // As after a cancel, the queue is drained and the main loop run before the events are read, so
    // a late pick would be seen.
    grid->assetDownloadOpQueue()->waitUntilAllOperationsAreFinished();
    run(0.3);
    EXPECT_EQ(host->events, (std::vector<std::string>{"dismiss"}));  // no pick after the close
    EXPECT_FALSE(presented());

    // Smart persistence keeps the grid; the picker itself goes with the host's last reference.
    EXPECT_TRUE(picker->imagePickerNavC());
    std::weak_ptr<MQImagePicker> weak = picker;
    // The local references go first, so that the picker is the last thing released. It must then
    // be gone: a kept screen, callback or finished operation that owned it would keep the weak
    // pointer alive.
    grid.reset();
    cell.reset();
    picker.reset();
    run(0.1);
    EXPECT_TRUE(weak.expired());
}

TEST_F(PickerScreenTest, KeptScreensExpireAfterTheTimeLimit) {
    fillLibrary();
    makePicker();
    showAndWait();
    auto albums = picker->imagePickerAlbumsVC();
    // Closed from the album list, not from a grid. Here the list alone is kept and its navigation
    // controller is dropped, whereas a close from the grid keeps the whole stack.
    albums->dismissSelf();
    run(0.8);
    ASSERT_EQ(host->events, (std::vector<std::string>{"dismiss"}));
    EXPECT_EQ(picker->imagePickerAlbumsVC(), albums);  // kept, in no navigation controller
    EXPECT_FALSE(picker->imagePickerNavC());
    // The clock is moved forward so that the test need not wait, and the foreground notification
    // is the moment at which the age is checked. After 119 seconds the list is still kept; one
    // more second, 120 in all, and it is gone. The local variable keeps the object alive, so the
    // check concerns the picker's own reference.
    ProcessClock::advance(119);
    NSNotificationCenter::defaultCenter().postNotificationName(UIApplicationWillEnterForegroundNotification);
    EXPECT_EQ(picker->imagePickerAlbumsVC(), albums);
    ProcessClock::advance(1);
    NSNotificationCenter::defaultCenter().postNotificationName(UIApplicationWillEnterForegroundNotification);
    EXPECT_FALSE(picker->imagePickerAlbumsVC());
}

TEST_F(PickerScreenTest, LibraryChangesReloadOnlyAfterALoad) {
    fillLibrary();
    makePicker();
    showAndWait();
    auto grid = openAlbum(0, 0);
    ASSERT_EQ(grid->numberOfItemsInSection(nullptr, 0), 3);

    // A change while a load runs is dropped (the load is held until the change has been seen).
    picker->fetchPhotoLibraryQueue()->setSuspended(true);
    picker->load();
    ASSERT_TRUE(picker->isLoadingInProgress());
    auto leuven = addPhoto("leuvenB.jpg", false, 4000);
    auto change = std::make_shared<PHChange>(library, std::set<std::string>{leuven->localIdentifier()}, 1);
    MQNotificationHelper::PhotoLibrary::fireNeedsUpdate(change);
    // Delivers the change while the load is still held. If the queue were resumed first, the load
    // could end before the change is seen, and the change would then rightly cause a reload.
    NSRunLoop::mainRunLoop()->runUntilIdle();
    picker->fetchPhotoLibraryQueue()->setSuspended(false);
    ASSERT_TRUE(waitFor([&] { return !picker->isLoadingInProgress(); }));
    run(0.1);
    EXPECT_EQ(grid->numberOfItemsInSection(nullptr, 0), 3);

    // One after it reloads every group and the open grid follows, posted from another thread.
    std::thread poster([&] { MQNotificationHelper::PhotoLibrary::fireNeedsUpdate(change); });
    // The join only means that the notification was posted; the reload follows on the main loop,
    // so its result is waited for. It also ends the thread before the captured change goes out of
    // scope.
    poster.join();
    ASSERT_TRUE(waitFor([&] { return grid->numberOfItemsInSection(nullptr, 0) == 4; }));
    EXPECT_EQ(picker->sections()[0].albums.front().photosCount, 4);

    // The picker stays on screen and its guard holds: show() presents nothing over it.
    EXPECT_TRUE(presented());
    EXPECT_TRUE(picker->isPresentationActive);
    picker->show();
    run(0.5);
    EXPECT_TRUE(presented());
    EXPECT_EQ(picker->imagePickerNavC()->presentedViewController(), nullptr);
}

TEST_F(PickerScreenTest, RawAlbumCellsShowSizeAndPairing) {
    auto raw = addRawPair("orange.jpg", 4'200'000);
    addPhoto("aero3.jpg");
    makePicker({CT::raw, CT::recents});
    showAndWait();
    // Raw was asked for first but comes second, after Recents, so the raw album is opened at
    // section 1.
    auto sections = picker->sections();
    ASSERT_EQ(sections.size(), 2u);
    ASSERT_EQ(sections[1].type, CT::raw);
    auto grid = openAlbum(1, 0);
    auto cell = gridCell(grid, 0);
    ASSERT_TRUE(cell);
    // The file size arrives apart from the thumbnail that openAlbum() waited for, so it needs a
    // wait of its own.
    ASSERT_TRUE(waitFor([&] { return cell->assetDataSizeBytes().has_value(); }));
    run(0.1);
    EXPECT_EQ(cell->upperRightLabel.lock()->attributedText()->string(), "4\u200aMB");
    EXPECT_EQ(cell->lowerRightLabel.lock()->text(), "+JPEG");
    EXPECT_FALSE(cell->lowerRightContainerView.lock()->isHidden());
    ASSERT_TRUE(window->writeScreenshot(screenshotPath("picker-raw")));
    // Sizes are rounded to the nearest whole number of millions of bytes: 4,200,000 gives 4 and
    // 12,600,000 gives 13. Counting 1,048,576 bytes to the megabyte would give 12 here. A hair
    // space stands before the unit.
    EXPECT_EQ(MQImagePickerPhotoCell::sizeText(12'600'000)->string(), "13\u200aMB");

    // The same asset in another album shows neither.
    grid->navigationController()->popViewControllerAnimated(false);
    run(0.3);
    auto recents = openAlbum(0, 0);
    for (long i = 0; i < 2; ++i) {
        auto c = gridCell(recents, i);
        // Both photos were added without a date, so the raw one is found by its identifier and not
        // by a position. The pair counts as a single item, which makes two in all.
        if (c->assetIdentifier != raw->localIdentifier()) continue;
        // Leaves time for a size to arrive, so that its absence means none was asked for.
        run(0.2);
        EXPECT_FALSE(c->assetDataSizeBytes());
        EXPECT_TRUE(c->lowerRightContainerView.lock()->isHidden());
    }
}

TEST_F(PickerScreenTest, CellsDropLateImagesAndShowDurations) {
    addMovie(writeMovie("clip.mov", 30, 60), 500);
    chicky = addPhoto("chicky_512.png", false, 3000);
    makePicker({CT::recents});
    showAndWait();
    auto grid = openAlbum(0, 0);
    // The movie is the older item (500 against 3000), so it comes second.
    auto movieCell = gridCell(grid, 1);
    ASSERT_TRUE(movieCell->videoDuration());
    EXPECT_EQ(movieCell->lowerRightLabel.lock()->text(), "0:02");

    // A late result for a cell reused for another asset meanwhile is dropped.
    auto cv = grid->collectionView.lock();
    auto photoCell = gridCell(grid, 0);
    ASSERT_TRUE(photoCell->image());
    // The display callbacks are called by hand to control the order. Leaving the screen removes
    // the request for the asset from the map, which is keyed by asset identifier, and coming back
    // enters a new one.
    grid->didEndDisplayingCell(cv.get(), photoCell.get(), {0, 0});
    EXPECT_FALSE(grid->activeFetchAssetImageOps.count(chicky->localIdentifier()));
    grid->willDisplayCell(cv.get(), photoCell.get(), {0, 0});  // a new request for chicky
    auto op = grid->activeFetchAssetImageOps.at(chicky->localIdentifier());
    // Imitates reuse: the request still belongs to chicky, but the cell now claims another asset.
    // It is changed before the main loop runs again, so the result cannot be delivered first.
    photoCell->assetIdentifier = "another asset";
    // The operation must have finished with an image, otherwise an empty cell would only show that
    // the fetch failed and not that the result was dropped.
    ASSERT_TRUE(waitFor([&] { return op->isFinished() && op->highResImage(); }));
    run(0.1);
    EXPECT_FALSE(photoCell->image());

    // Cell basics: a zero duration, and a reused cell loses its download bar but keeps its heart.
    auto fresh = std::dynamic_pointer_cast<MQImagePickerPhotoCell>(
        UINib::nibWithNibName("MQImagePickerPhotoCell")->instantiateWithOwner(nullptr).front());
    fresh->setVideoDuration(0.0);
    EXPECT_EQ(fresh->lowerRightLabel.lock()->text(), "0:00");
    fresh->setIsFavourite(true);
    fresh->setDownloadProgress(0.0);
    // Called directly so that the bar can be checked without running the main loop. After
    // prepareForReuse() no such call is made, and a short run has to come before the check.
    fresh->updateDownloadDisplay();
    EXPECT_FALSE(fresh->downloadProgressContainerView.lock()->isHidden());
    EXPECT_EQ(fresh->progressView.lock()->progress(), 0.0f);
    fresh->prepareForReuse();
    run(0.05);
    EXPECT_TRUE(fresh->downloadProgressContainerView.lock()->isHidden());
    EXPECT_TRUE(fresh->isFavourite());
    int cancels = 0;
    fresh->onCancelDownload = [&] { ++cancels; };
    fresh->setDownloadProgress(0.5);
    fresh->updateDownloadDisplay();
    // The callback here only counts, so the bar disappearing shows that the cell clears its own
    // download state and does not rely on the grid for it.
    fresh->cancelDownloadButtonTapped();
    run(0.05);
    EXPECT_EQ(cancels, 1);
    EXPECT_TRUE(fresh->downloadProgressContainerView.lock()->isHidden());
}

// A cloud clip picked from the grid downloads; when the grid then reloads (a library change), the
// clip's cell may be one that showed a photo: its duration badge is laid out for its text again.
TEST_F(PickerScreenTest, ADownloadedCloudClipKeepsItsDurationBadgeWhenTheGridReloads) {
    // Newest first the grid reads aero, orange, clip, chicky, which puts the clip at item 2. The
    // later photo pushes everything down by one, so the clip moves to item 3 and aero to item 1.
    chicky = addPhoto("chicky_512.png", false, 1000);
    auto movie = addMovie(writeMovie("clip.mov", 30, 60), 2000);
    orange = addPhoto("orange.jpg", false, 3000);
    aero = addPhoto("aero3.jpg", false, 4000);
    ASSERT_TRUE(library->setAssetLocallyAvailable(movie->localIdentifier(), false));
    library->setSimulatedDownloadChunkCount(10);
    library->setSimulatedDownloadChunkSeconds(0.01);
    makePicker({CT::recents});
    showAndWait();
    auto grid = openAlbum(0, 0);
    ASSERT_TRUE(grid);
    // The badge a person sees: its text, in a container wide enough to show it.
    auto badge = [&](long item) {
        auto cell = gridCell(grid, item);
        cell->layoutIfNeeded();
        auto label = cell->lowerRightLabel.lock();
        auto container = cell->lowerRightContainerView.lock();
        const CGFloat needed = label->sizeThatFits(CGSizeMake(93, 20)).width;
        const bool readable = !container->isHidden() && label->frame().size.width >= needed;
        return readable ? label->text() : std::string("(blank)");
    };
    EXPECT_EQ(badge(2), "0:02");
    tapView(gridCell(grid, 2));
    ASSERT_TRUE(waitFor([&] { return !host->events.empty(); }));
    EXPECT_EQ(host->events, (std::vector<std::string>{"video"}));

    auto leuven = addPhoto("leuvenB.jpg", false, 5000);
    MQNotificationHelper::PhotoLibrary::fireNeedsUpdate(
        std::make_shared<PHChange>(library, std::set<std::string>{leuven->localIdentifier()}, 1));
    // Four items plus the new one. The grid follows the change although the pick has already set
    // the picker closing.
    ASSERT_TRUE(waitFor([&] { return grid->numberOfItemsInSection(nullptr, 0) == 5; }));
    run(0.1);
    EXPECT_EQ(badge(3), "0:02");
    EXPECT_EQ(badge(1), "(blank)") << "a photo shows no badge";
}

TEST_F(PickerScreenTest, PasteButtonFollowsThePasteboardAndRecentsCanOpenAtOnce) {
    fillLibrary();
    // The general pasteboard is shared by the whole process, so it is emptied before and after; a
    // picture left by another test would bring up the button too early.
    UIPasteboard::generalPasteboard()->clear();
    makePicker();
    picker->options.shouldShowRecentPhotosOnLaunch = true;
    showAndWait();
    auto albums = picker->imagePickerAlbumsVC();
    // Opened on the first appearance without animation, with the album's own title.
    ASSERT_TRUE(albums->imagePickerPhotosVC);
    EXPECT_EQ(picker->imagePickerNavC()->topViewController(), albums->imagePickerPhotosVC.get());
    EXPECT_TRUE(albums->navigationItem()->leftBarButtonItems().empty());

    // An image copied meanwhile: back in the foreground the paste button is there.
    UIPasteboard::generalPasteboard()->setImage(UIImage::imageWithContentsOfFile(wembletest::photoPath("aero3.jpg")));
    // The notification is handled during the post, so the button can be checked without running
    // the main loop. The same holds below for resigning and becoming active.
    NSNotificationCenter::defaultCenter().postNotificationName(UIApplicationWillEnterForegroundNotification);
    ASSERT_EQ(albums->navigationItem()->leftBarButtonItems().size(), 1u);
    EXPECT_EQ(albums->navigationItem()->leftBarButtonItems().front(), albums->clipboardPasteButton());
    // On a desktop the return is the window's regained focus: the button follows the clipboard then too.
    auto* app = UIApplication::sharedApplication();
    UIPasteboard::generalPasteboard()->clear();
    app->resignActive();
    app->becomeActive();
    EXPECT_TRUE(albums->navigationItem()->leftBarButtonItems().empty());
    UIPasteboard::generalPasteboard()->setImage(UIImage::imageWithContentsOfFile(wembletest::photoPath("aero3.jpg")));
    app->resignActive();
    app->becomeActive();
    ASSERT_EQ(albums->navigationItem()->leftBarButtonItems().size(), 1u);
    // While the window keeps its focus, a change of the pasteboard is followed at once.
    UIPasteboard::generalPasteboard()->clear();
    // Without a change of focus the update comes through the main loop, hence the run here and
    // after the next copy.
    run(0.1);
    EXPECT_TRUE(albums->navigationItem()->leftBarButtonItems().empty());
    UIPasteboard::generalPasteboard()->setImage(UIImage::imageWithContentsOfFile(wembletest::photoPath("aero3.jpg")));
    run(0.1);
    ASSERT_EQ(albums->navigationItem()->leftBarButtonItems().size(), 1u);
    albums->copyClipboardImage();
    run(0.8);
    EXPECT_EQ(host->events, (std::vector<std::string>{"paste", "dismiss"}));
    picker.reset();
    run(0.5);

    // A picker that takes movies only does not offer a copied picture, whatever becomes of the clipboard.
    host->events.clear();
    // The library holds only photos so far, and a picker for movies alone needs at least one movie
    // to have an album to present.
    addMovie(writeMovie("clip.mov", 30), 4000);
    makePicker({CT::recents}, MQImagePickerMediaType::video);
    showAndWait();
    auto movies = picker->imagePickerAlbumsVC();
    // The picture copied above is still on the pasteboard, so the missing button is due to the
    // media type and not to an empty clipboard.
    EXPECT_FALSE(movies->offersPaste());
    EXPECT_TRUE(movies->navigationItem()->leftBarButtonItems().empty());
    app->resignActive();
    app->becomeActive();
    EXPECT_TRUE(movies->navigationItem()->leftBarButtonItems().empty());
    // Called directly, past the missing button, to show that the method itself also declines:
    // nothing is pasted and the picker is not closed.
    movies->copyClipboardImage();
    run(0.8);
    EXPECT_TRUE(host->events.empty()) << "nothing pasted, the picker stays";
    EXPECT_TRUE(presented());
    UIPasteboard::generalPasteboard()->clear();
}

// Damaged items (a truncated PNG, the newest of the library and of an album, and a movie cut to 0 bytes):
// their albums are listed with all their items, the grid marks them, and a pick is refused with a message.
TEST_F(PickerScreenTest, DamagedItemsAreListedMarkedAndRefused) {
    namespace fs = std::filesystem;
    // With the two broken items added, the order newest first is broken photo (5000), broken movie
    // (4000), chicky, aero, orange: five in all, with the first intact one at item 2.
    fillLibrary();
    const std::string png = dir + "/broken.png", movie = writeMovie("broken.mov", 30);
    fs::copy_file(wembletest::photoPath("chicky_512.png"), png);
    auto brokenPhoto = addPhoto(png, false, 5000);
    auto brokenMovie = addMovie(movie, 4000);
    ASSERT_TRUE(brokenPhoto && brokenMovie);
    addAlbum("Broken", {aero, brokenPhoto});
    // The library's own copies are damaged after the import.
    auto damage = [&](const std::string& name, uintmax_t keep) {
        int found = 0;
        for (auto& e : fs::recursive_directory_iterator(dir + "/library"))
            if (e.is_regular_file() && e.path().filename().string().find(name) != std::string::npos) {
                fs::resize_file(e.path(), std::min(keep, fs::file_size(e.path())));
                ++found;
            }
        EXPECT_EQ(found, 1) << name;
    };
    damage("broken.png", fs::file_size(png) / 2);
    damage("broken.mov", 0);

    makePicker();
    showAndWait();
    auto albums = picker->imagePickerAlbumsVC();
    // Returns the first album of a group, or nothing when the group is missing or has no album, so
    // that a dropped album fails a check and is not read out of range.
    auto titled = [&](CT type) -> std::optional<MQImagePickerAlbum> {
        for (auto& section : albums->albumCollections)
            if (section.type == type && !section.albums.empty()) return section.albums.front();
        return std::nullopt;
    };
    auto recents = titled(CT::recents);
    ASSERT_TRUE(recents) << "Recents left out";
    EXPECT_EQ(recents->photosCount, 5);
    EXPECT_FALSE(recents->image);  // its newest item cannot be shown
    ASSERT_TRUE(titled(CT::favorites));
    bool broken = false;
    for (auto& section : albums->albumCollections)
        for (auto& album : section.albums)
            if (album.title == "Broken") {
                broken = true;
                EXPECT_EQ(album.photosCount, 2);
            }
    EXPECT_TRUE(broken) << "the album with the damaged photo is missing";
    ASSERT_TRUE(window->writeScreenshot(screenshotPath("picker-damaged-albums")));

    auto grid = openAlbum(0, 0);
    ASSERT_TRUE(grid);
    auto photoCell = gridCell(grid, 0), movieCell = gridCell(grid, 1);
    ASSERT_TRUE(photoCell && movieCell);
    ASSERT_TRUE(waitFor([&] { return photoCell->isDamaged() && movieCell->isDamaged(); }));
    EXPECT_FALSE(gridCell(grid, 2)->isDamaged());
    run(0.1);
    EXPECT_FALSE(photoCell->upperLeftContainerView.lock()->isHidden());
    EXPECT_EQ(photoCell->upperLeftLabel.lock()->text(), "Damaged");
    ASSERT_TRUE(window->writeScreenshot(screenshotPath("picker-damaged-grid")));

    auto topAlert = [&] {
        auto nav = picker->imagePickerNavC();
        return std::dynamic_pointer_cast<UIAlertController>(nav ? nav->presentedViewController() : nullptr);
    };
    // The photo and the movie each get their own title. Every alert is dismissed before the next
    // tap, as it would otherwise cover the grid and take the touch.
    for (auto& [cell, title] : {std::pair{photoCell, "Damaged Photo"}, std::pair{movieCell, "Damaged Video"}}) {
        tapView(cell);
        ASSERT_TRUE(waitFor([&] { return topAlert() != nullptr; })) << title;
        run(0.5);
        EXPECT_EQ(topAlert()->title(), title);
        EXPECT_TRUE(host->events.empty()) << "a damaged item was handed over";
        EXPECT_TRUE(presented());
        topAlert()->dismissViewControllerAnimated(false);
        run(0.3);
    }
    // An intact item is still picked.
    tapView(gridCell(grid, 2));
    ASSERT_TRUE(waitFor([&] { return !host->events.empty(); }));
    // Only the first event is checked, since the "dismiss" that follows a pick may or may not have
    // arrived by now.
    EXPECT_EQ(host->events.front(), "image");
}

// A lone item in an album stands where the grid's first item stands, not in the middle of its row.
TEST_F(PickerScreenTest, ALoneItemKeepsTheGridsFirstPlace) {
    fillLibrary();
    makePicker({CT::userAlbums});
    showAndWait();
    // Looked up by title, so the test does not depend on how albums are sorted. User albums are
    // the only group, so they are section 0.
    long animals = -1;  // the album with one photo
    const auto& listed = picker->imagePickerAlbumsVC()->albumCollections.front().albums;
    for (size_t i = 0; i < listed.size(); ++i)
        if (listed[i].title == "Animals") animals = long(i);
    ASSERT_GE(animals, 0);
    auto grid = openAlbum(0, animals);
    ASSERT_TRUE(grid);
    ASSERT_EQ(grid->title(), "Animals");
    auto cv = grid->collectionView.lock();
    const CGRect lone = cv->layoutAttributesForItemAtIndexPath({0, 0})->frame;
    // The left edge of the row. Centred in 375 points, a cell 93 wide would start at 141.
    EXPECT_DOUBLE_EQ(lone.origin.x, 0);
    EXPECT_DOUBLE_EQ(lone.size.width, 93);
}

// A photo shown once has a preview kept; damaged afterwards, it is marked the next time the grid shows it.
TEST_F(PickerScreenTest, ADamagedPhotoThatHadAPreviewIsMarked) {
    namespace fs = std::filesystem;
    fillLibrary();
    makePicker({CT::recents});
    showAndWait();
    auto grid = openAlbum(0, 0);
    ASSERT_TRUE(grid);
    auto orangeCell = gridCell(grid, 2);
    ASSERT_TRUE(orangeCell && orangeCell->image());
    EXPECT_FALSE(orangeCell->isDamaged());
    // The first picker is closed and released, kept screens included, so the second one has to
    // build its grid and cells anew.
    picker->imagePickerAlbumsVC()->dismissSelf();
    run(1.0);
    picker.reset();
    int damaged = 0;
    for (auto& e : fs::recursive_directory_iterator(dir + "/library"))
        if (e.is_regular_file() && e.path().filename().string().find("orange") != std::string::npos) {
            fs::resize_file(e.path(), fs::file_size(e.path()) / 3);
            // Cutting the file already sets a new modification time; this moves it two seconds
            // ahead, after the cut, so that it differs clearly from the old one even where file
            // times are coarse.
            fs::last_write_time(e.path(), fs::file_time_type::clock::now() + std::chrono::seconds(2));
            ++damaged;
        }
    ASSERT_EQ(damaged, 1);
    makePicker({CT::recents});
    showAndWait();
    grid = openAlbum(0, 0);
    ASSERT_TRUE(grid);
    // The wait in openAlbum() is already satisfied by a cell that still shows the old preview, so
    // the mark may come later. The cell is fetched on each try in case the grid replaces it.
    ASSERT_TRUE(waitFor([&] { return gridCell(grid, 2)->isDamaged(); }));
    run(0.1);
    EXPECT_EQ(gridCell(grid, 2)->upperLeftLabel.lock()->text(), "Damaged");
    // Only the cut photo may be marked; the intact one beside it must stay as it was.
    EXPECT_FALSE(gridCell(grid, 0)->isDamaged());
}
