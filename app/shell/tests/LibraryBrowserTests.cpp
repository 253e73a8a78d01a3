// The library browser over a real photo library: the grid newest first with
// thumbnails, the categories, library changes by batch or by reload, imports
// (orientation and scaling, downloads cancelled by a second tap or another
// item, movies, the system picker), and the browser without access.
#include "AssetPreviewBrowserCells.h"
#include "WembleTestLibrary.h"
#include "WembleTestScreens.h"
#include "LibraryBrowserViewController.h"
#include "LibraryRecovery.h"
#include "LibraryTestSupport.h"
#include "LoadImages.h"
#include "LoadLibraryPhotoOp.h"
#include "VideoExportProgressView.h"

#include <AVFoundation/AVAsset.h>
#include <Dispatch/NSThread.h>
#include <Foundation/NSData.h>
#include <Foundation/NSFileManager.h>
#include <MQLineoGlobals.h>
#include <Photos/PHImageManager.h>
#include <UIKit/UIAlertController.h>
#include <UIKit/UIGraphics.h>
#include <UIKit/UIImagePickerController.h>
#include <UIKit/UINib.h>

#include <sqlite3.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <future>
#include <thread>

namespace {

// One photo handed to the delegate, kept as plain values. The image itself is not stored, because
// the tests need its extent, the orientation that came with it and the thread of the call.
struct Import {
    CGSize size;
    long orientation;
    bool onMain;
};

// Notes the browser's delegate calls in the order they come. The tests wait for a list to fill and
// then read its front, back or size. A test that imports several photos clears `images` between
// them, or front() would still be the first one.
class BrowserRecorder : public LibraryBrowserViewControllerDelegate {
public:
    void imageForImport(const CIImageRef& image, long orientation) override {
        // The thread is looked at inside the call. Asking later, from the test's own code on the
        // main thread, would say nothing about where the hand-over took place.
        images.push_back({image->extent().size, orientation, NSThread::isMainThread()});
    }
    void videoAssetForImport(const std::shared_ptr<AVAsset>& asset, double duration) override {
        videos.push_back({asset, duration, NSThread::isMainThread()});
    }
    void didPressButton(UIButton* button) override { pressed.push_back(button); }
    std::vector<Import> images;
    struct Video {
        std::shared_ptr<AVAsset> asset;
        double duration;
        bool onMain;
    };
    std::vector<Video> videos;
    // Borrowed pointers, there to be compared with the browser's own buttons. They must not be
    // followed once the browser is gone.
    std::vector<UIButton*> pressed;
};

// Counts the cells the grid asks for: a batch update asks only for new items, a reload for all.
class CountingBrowser : public LibraryBrowserViewController {
public:
    UICollectionViewCellRef cellForItemAtIndexPath(UICollectionView* cv, const NSIndexPath& p) override {
        // Counts before passing the request on to the real browser. Tests set the counter to 0
        // once the grid has settled, and what it holds afterwards tells a batch update from a
        // reload.
        ++cellRequests;
        return LibraryBrowserViewController::cellForItemAtIndexPath(cv, p);
    }
    int cellRequests = 0;
};

class LibraryBrowserTest : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        WEMBLE_REQUIRE_PHOTOS("aloeL.jpg", "orange.jpg", "chicky_512.png", "tree.avi", "graf1.png");
        // Four items, the newest first in the grid: movie, chicky, orange (a favourite), aloe.
        aloe = add("aloeL.jpg", 800000000);
        // The dates lie 1000 apart, so the order by date is never in doubt. The tests rely on it
        // for their fixed indices: item 0 is the movie, 1 the chicky, 2 the orange and 3 the aloe.
        // A newer picture added here would shift them all.
        orange = add("orange.jpg", 800001000, true);
        chicky = add("chicky_512.png", 800002000);
        movie = add("tree.avi", 800003000);
    }
    /// A photo older than the others (last in the grid) whose download holds the library's downloads.
    std::string blocker() {
        // The picture is added on the first call, and later calls return the same id. Tests call
        // this once before show(), so its tile is there from the start and its thumbnail is loaded
        // before its download is held. With date 700000000 it comes after the aloe, as item 4, and
        // leaves items 0 to 3 where they are.
        if (blocker_.empty()) blocker_ = add("graf1.png", 700000000);
        return blocker_;
    }
    void TearDown() override {
        browser.reset();
        // The queue is static and outlives the browser, so work left in it would run on into the
        // next test. Cancelling does not end an operation that is already running, hence the wait,
        // which must come before the base class takes the library down.
        if (auto queue = LibraryBrowserViewController::thumbnailQueue()) {
            queue->cancelAllOperations();
            queue->waitUntilAllOperationsAreFinished();
        }
        LibraryTest::TearDown();
    }
    void show() {
        browser = std::make_shared<CountingBrowser>();
        // The delegate is set before the browser goes on screen, so the recorder misses no early
        // call. Whatever must be true when the browser first loads (access status, added photos, a
        // damaged file) has to be arranged before show().
        browser->setDelegate(recorder);
        window->setRootViewController(browser);
        window->layoutAndDisplay();
    }
    /// Runs the main queue and the manual clock until `done` holds (at most the tests' wall-time wait).
    bool settle(const std::function<bool()>& done) {
        const auto until = wembletest::deadlineIn();
        while (std::chrono::steady_clock::now() < until) {
            // Both kinds of time have to move. The run loop gives callbacks from other threads up
            // to 0.02 s of real time to arrive, while fades and other timed steps progress by the
            // manual clock, one sixtieth of a second a pass. `done` is called many times, so it
            // must have no side effects and must cope with cells that do not exist yet.
            NSRunLoop::mainRunLoop()->runUntilCondition(done, 0.02);
            advance(1.0 / 60);
            window->layoutAndDisplay();
            if (done()) return true;
        }
        // One more look after the deadline, in case the condition came true since the last pass.
        return done();
    }
    // The ids in grid order. The list is empty both when the browser has no result at all and when
    // the result holds nothing, so a test that must tell these apart looks at results() itself.
    std::vector<std::string> gridIds() {
        std::vector<std::string> ids;
        if (auto r = browser->results())
            for (auto& a : *r) ids.push_back(a->localIdentifier());
        return ids;
    }
    std::shared_ptr<AssetPreviewBrowserCell> cellAt(long item) {
        // Null when the grid has no cell at this place, or one of another class. Callers that use
        // the result directly must first have waited until the tile is there.
        return std::dynamic_pointer_cast<AssetPreviewBrowserCell>(
            browser->libraryBrowserCollectionView()->cellForItemAtIndexPath(NSIndexPath::indexPathForItem(item, 0)));
    }
    bool allThumbnailsShown() {
        long n = browser->libraryBrowserCollectionView()->numberOfItemsInSection(0);
        // An empty grid counts as not ready. Otherwise a wait would end at once, before the
        // library's items have come in.
        if (n == 0) return false;
        for (long i = 0; i < n; ++i) {
            auto c = cellAt(i);
            // Any picture will do here, the quick one included. Tests that need the sharp one also
            // compare it with the loader's highQualityImage().
            if (!c || !c->previewImage()->image()) return false;
        }
        return true;
    }
    CGPoint centerOf(const std::shared_ptr<UIView>& v) {
        // Taps and colour samples are given in the window's coordinates, while a cell's bounds are
        // in its own, so the rectangle is converted first.
        CGRect r = v->convertRectToView(v->bounds(), window.get());
        return CGPointMake(CGRectGetMidX(r), CGRectGetMidY(r));
    }
    void tapItem(long item) {
        // The index counts in the grid as it is now, so after an item is added or removed the same
        // photo may need another number. Running the main queue until idle afterwards lets the
        // tests read the selection or the alert straight away.
        window->tap(centerOf(cellAt(item)));
        NSRunLoop::mainRunLoop()->runUntilIdle();
    }
    static std::shared_ptr<UIImage> picture(CGFloat w, CGFloat h) {
        // Scale 1 makes one point one pixel, so picture(3024, 4032) really has 3024 by 4032 pixels
        // whatever the screen's scale.
        UIGraphicsBeginImageContextWithOptions(CGSizeMake(w, h), true, 1);
        auto c = UIGraphicsGetCurrentContext();
        CGContextSetRGBFillColor(c, 0.2, 0.5, 0.8, 1);
        CGContextFillRect(c, CGRectMake(0, 0, w, h));
        CGContextSetRGBFillColor(c, 0.9, 0.6, 0.1, 1);
        CGContextFillRect(c, CGRectMake(0, 0, w / 2, h / 3));
        auto image = UIGraphicsGetImageFromCurrentImageContext();
        UIGraphicsEndImageContext();
        return image;
    }
    /// Adds a picture as a JPEG file, as a camera leaves it.
    std::string addJPEG(const std::shared_ptr<UIImage>& image, const std::string& name, double date) {
        std::string path = (dir / name).string();
        // EXPECT and not ASSERT: a gtest ASSERT returns without a value, which a function that
        // returns a string cannot do.
        EXPECT_TRUE(NSDataWriteToFile(UIImageJPEGRepresentation(image, 0.8), path));
        return wembletest::addPhotoFile(*library, path, date);
    }
    /// Holds the photo library's downloads: a download of `id` (made not local)
    /// that waits in its first progress report until release() (downloads run
    /// one at a time).
    void holdDownloads(const std::string& id) {
        // Made not local on each call, so that holding the same photo a second time in one test
        // starts with a download again. A failed ASSERT leaves this helper but not the test that
        // called it.
        ASSERT_TRUE(library->setAssetLocallyAvailable(id, false));
        // A promise can be fulfilled once, so each hold gets a new one and needs one release() of
        // its own.
        held = std::make_shared<std::promise<void>>();
        // A shared future, because the progress handler is stored in a copyable function object
        // and a plain future cannot be copied. The flag is shared for a like reason: the handler
        // lives on after this method has returned.
        auto released = held->get_future().share();
        auto reported = std::make_shared<std::atomic<bool>>(false);
        PHImageRequestOptions options;
        // Without network access the photo library would not fetch a photo that is not local, and
        // there would be no progress to report.
        options.networkAccessAllowed = true;
        options.deliveryMode = PHImageRequestOptionsDeliveryMode::highQualityFormat;
        options.progressHandler = [released, reported](double, NSErrorPtr, bool*, const PHImageResultInfo&) {
            // exchange() returns the old value, so the first report finds false and waits, and
            // later ones find true and pass. The flag is set before the wait, which lets the check
            // below see that the download is being held.
            if (!reported->exchange(true)) released.wait();
        };
        // The picture is of no interest, so the result handler is empty. What counts is that this
        // request occupies the downloads.
        PHImageManager::defaultManager()->requestImageForAsset(
            asset(id), PHImageManagerMaximumSize, PHImageContentMode::aspectFit, options,
            [](const std::shared_ptr<UIImage>&, const PHImageResultInfo&) {});
        // Returns once the first report has come. Until then a tap's own download might get in
        // front of this one and finish.
        ASSERT_TRUE(wembletest::eventually([&] { return reported->load(); }));
    }
    void release() { held->set_value(); }

    std::string aloe, orange, chicky, movie;
    std::shared_ptr<BrowserRecorder> recorder = std::make_shared<BrowserRecorder>();
    std::shared_ptr<CountingBrowser> browser;
    std::shared_ptr<std::promise<void>> held;
    std::string blocker_;
};

}  // namespace

TEST_F(LibraryBrowserTest, ShowsTheLibraryNewestFirstInFourColumnsWithThumbnails) {
    show();
    // The quick thumbnails first, then the sharp ones in their place.
    ASSERT_TRUE(settle([&] {
        // The wait is over when each tile shows the very image object its loader holds as the
        // sharp one. Comparing pointers tells it from the quick thumbnail, which may look much the
        // same.
        if (!allThumbnailsShown()) return false;
        for (long i = 0; i < 4; ++i) {
            auto op = browser->activeOperations().find(cellAt(i)->assetIdentifier());
            if (op == browser->activeOperations().end() || !op->second->highQualityImage() ||
                cellAt(i)->previewImage()->image() != op->second->highQualityImage())
                return false;
        }
        return true;
    }));
    EXPECT_EQ(gridIds(), (std::vector<std::string>{movie, chicky, orange, aloe}));
    EXPECT_FALSE(browser->loadingActivityIndicator()->isAnimating());
    EXPECT_EQ(browser->selectedCategoryButton(), browser->allPhotosButton());

    // Four columns: (width − 3 spacings) / 4, and thumbnails asked at 0.325 of the grid's pixel width.
    auto cv = browser->libraryBrowserCollectionView();
    // If the spacing were 1, this would give (375 − 3) × 0.25 = 93 points a tile.
    CGFloat side = std::floor((375 - 3 * cv->collectionViewLayout()->minimumLineSpacing()) * 0.25);
    EXPECT_DOUBLE_EQ(cellAt(0)->frame().size.width, side);
    // Rounding down takes less than one point from each tile, so after four tiles the right edge
    // is less than 4 points short of 375.
    EXPECT_NEAR(cellAt(3)->frame().origin.x + side, 375, 4.0);
    // 375 × 0.325 = 121.875. The value is not rounded.
    EXPECT_DOUBLE_EQ(browser->imageSizeToLoadInPicker().width, 375 * 0.325);
    EXPECT_EQ(LibraryBrowserViewController::thumbnailQueue()->maxConcurrentOperationCount(), 2);

    // The movie must come as the video class of cell, which has the length label. The orange below
    // must come as the image class.
    auto video = std::dynamic_pointer_cast<VideoAssetPreviewBrowserCell>(cellAt(0));
    ASSERT_TRUE(video);
    EXPECT_FALSE(video->videoDurationContainerView()->isHidden());
    EXPECT_EQ(video->videoDurationLabel()->text(),
              VideoAssetPreviewBrowserCell::durationText(asset(movie)->duration()));
    EXPECT_TRUE(std::dynamic_pointer_cast<ImageAssetPreviewBrowserCell>(cellAt(2)));
    EXPECT_FALSE(cellAt(2)->favoriteIcon()->isHidden()) << "the orange is a favourite";
    EXPECT_TRUE(cellAt(1)->favoriteIcon()->isHidden());
    EXPECT_TRUE(cellAt(1)->isDownloadIndicatorHidden());

    EXPECT_TRUE(window->writeScreenshot(wembletest::screenshotPath("library-browser.png")));
    // The cells draw their pictures: the middle of each is not the white background.
    for (long i = 0; i < 4; ++i) EXPECT_NE(window->colorAtPoint(centerOf(cellAt(i))) & 0xFFFFFF, 0xFFFFFFu) << i;
}

// Closed, the browser holds none of its tiles' pictures (each opening of a growing library kept more) and asks
// for none while away, a photo added meanwhile included; shown again, every tile is drawn anew.
TEST_F(LibraryBrowserTest, ClosedItKeepsNoThumbnailsAndShownAgainItsTilesAreDrawn) {
    show();
    ASSERT_TRUE(settle([&] {
        if (!allThumbnailsShown()) return false;
        for (long i = 0; i < 4; ++i) {
            auto op = browser->activeOperations().find(cellAt(i)->assetIdentifier());
            if (op == browser->activeOperations().end() || !op->second->highQualityImage()) return false;
        }
        return true;
    }));
    // The decoded pixels of every thumbnail the browser reached: the tiles' and the loaders'.
    std::vector<std::weak_ptr<const CGImage>> pixels;
    // Takes the image by reference and stores a weak pointer to its pixels. A strong copy anywhere
    // in this test would keep the pixels alive and make the later check fail. The same pixels may
    // be listed twice, once from the tile and once from its loader, which does no harm.
    auto keep = [&](const std::shared_ptr<UIImage>& image) {
        if (image && image->CGImage()) pixels.push_back(image->CGImage());
    };
    for (long i = 0; i < 4; ++i) keep(cellAt(i)->previewImage()->image());
    for (const auto& [id, op] : browser->activeOperations()) {
        keep(op->highQualityImage());
        keep(op->lowQualityImage());
    }
    // Keeps the check for released pixels from passing on an empty list.
    ASSERT_GE(pixels.size(), 4u);

    // The browser leaves the screen but the fixture still holds it, so the pictures have to be let
    // go by its closing and not by its destruction.
    window->setRootViewController(std::make_shared<UIViewController>());
    window->layoutAndDisplay();
    const std::string added = addJPEG(picture(400, 300), "added.jpg", 800004000);
    // The hidden browser still follows the library: its result grows to five. The check for no
    // active loaders therefore covers the new photo too.
    ASSERT_TRUE(settle([&] { return gridIds().size() == 5; }));
    NSRunLoop::mainRunLoop()->runUntilIdle();
    EXPECT_TRUE(browser->activeOperations().empty());
    for (size_t i = 0; i < pixels.size(); ++i)
        EXPECT_TRUE(pixels[i].expired()) << "thumbnail " << i << " is still held";

    // The same browser object is shown again, with its pictures gone, so the wait below passes
    // only when thumbnails have been loaded afresh for all five tiles.
    window->setRootViewController(browser);
    window->layoutAndDisplay();
    ASSERT_TRUE(settle([&] {
        if (!allThumbnailsShown()) return false;
        for (long i = 0; i < 5; ++i) {
            auto op = browser->activeOperations().find(cellAt(i)->assetIdentifier());
            if (op == browser->activeOperations().end() || !op->second->highQualityImage() ||
                cellAt(i)->previewImage()->image() != op->second->highQualityImage())
                return false;
        }
        return true;
    }));
    EXPECT_EQ(gridIds(), (std::vector<std::string>{added, movie, chicky, orange, aloe}));
    // The mask drops the top byte, so the sample is compared with white by its three colour bytes
    // alone.
    for (long i = 0; i < 5; ++i) EXPECT_NE(window->colorAtPoint(centerOf(cellAt(i))) & 0xFFFFFF, 0xFFFFFFu) << i;
}

TEST_F(LibraryBrowserTest, CategoriesFilterAndTheGridFollowsChangesByBatchOrReload) {
    show();
    ASSERT_TRUE(settle([&] { return gridIds().size() == 4; }));
    struct Case {
        std::shared_ptr<UIButton> button;
        std::vector<std::string> ids;
    } cases[] = {
        {browser->videosButton(), {movie}},
        {browser->favoritesButton(), {orange}},
        {browser->allPhotosButton(), {movie, chicky, orange, aloe}},
    };
    // All Photos comes last on purpose: the rest of the test goes on with the full grid of four.
    for (auto& c : cases) {
        window->tap(centerOf(c.button));
        ASSERT_TRUE(settle([&] { return gridIds() == c.ids; }));
        EXPECT_EQ(recorder->pressed.back(), c.button.get());
        EXPECT_EQ(browser->selectedCategoryButton(), c.button);
        EXPECT_TRUE(c.button->tintColor()->isEqual(LibraryBrowserViewController::selectedCategoryColor()));
        // A lone tile stands where the grid's first tile stands, not in the middle of its row.
        EXPECT_DOUBLE_EQ(cellAt(0)->frame().origin.x, 0) << c.ids.size() << " tiles";
    }
    EXPECT_TRUE(browser->videosButton()->tintColor()->isEqual(UIColor::blackColor()));

    // Deleting a photo elsewhere removes exactly its cell, by a batch update: no other cell is asked for again.
    ASSERT_TRUE(settle([&] { return allThumbnailsShown(); }));
    // Item 0 stands before the deleted item 1, so its place does not change. The orange moves from
    // 2 to 1 and the aloe from 3 to 2, and they too must keep their cells without a new request.
    auto keptCell = cellAt(0);
    browser->cellRequests = 0;
    ASSERT_TRUE(library->performChangesAndWait([&] { PHAssetChangeRequest::deleteAssets({asset(chicky)}); }));
    ASSERT_TRUE(settle([&] { return gridIds().size() == 3; }));
    EXPECT_EQ(gridIds(), (std::vector<std::string>{movie, orange, aloe}));
    EXPECT_EQ(browser->libraryBrowserCollectionView()->numberOfItemsInSection(0), 3);
    EXPECT_EQ(browser->cellRequests, 0);
    EXPECT_EQ(cellAt(0), keptCell);

    // Changes with moves reload the whole grid from the new result.
    auto before = browser->results();
    // The grid holds movie, orange, aloe. The ids are listed with the aloe brought from place 2 to
    // place 0, as the move below says. The change is made up and given to the browser directly, so
    // no real library change is needed to get a move.
    auto after = PHAsset::fetchAssetsWithLocalIdentifiers({aloe, movie, orange});
    PHListDiff moved;
    moved.moves = {{2, 0}};
    browser->cellRequests = 0;
    browser->updateCollectionViewForChanges(
        std::make_shared<PHFetchResultChangeDetails<PHAsset>>(before, after, moved));
    window->layoutAndDisplay();
    EXPECT_EQ(browser->results(), after);
    // Three requests for three items, where the batch update above made none.
    EXPECT_EQ(browser->cellRequests, 3);

    // A favourites grid whose last favourite is taken away is empty.
    window->tap(centerOf(browser->favoritesButton()));
    ASSERT_TRUE(settle([&] { return gridIds() == std::vector<std::string>{orange}; }));
    // The orange stays in the library. It leaves this grid because it no longer fits the category.
    ASSERT_TRUE(library->performChangesAndWait(
        [&] { PHAssetChangeRequest::changeRequestForAsset(asset(orange))->setFavorite(false); }));
    ASSERT_TRUE(settle([&] { return gridIds().empty(); }));
    EXPECT_EQ(browser->libraryBrowserCollectionView()->numberOfItemsInSection(0), 0);
}

TEST_F(LibraryBrowserTest, ImportsPhotosUprightAndWiderThanHighWithTheShorterSideAtTheImportSize) {
    // T is the longer side of the import buffer, and an imported photo is scaled until its shorter
    // side equals it.
    const double T =
        std::max(MQLineoGlobals::ImportStillBufferSize().width, MQLineoGlobals::ImportStillBufferSize().height);
    auto portrait = addJPEG(picture(3024, 4032), "portrait.jpg", 800004000);
    auto landscape = addJPEG(picture(4032, 3024), "landscape.jpg", 800005000);
    show();
    ASSERT_TRUE(settle([&] { return gridIds().size() == 6; }));
    // The longer side keeps the proportion 4032 : 3024, or 4 : 3, rounded up to a whole pixel.
    // With T = 1200 it would be 1600.
    const long wide = long(std::ceil(4032 * T / 3024));
    struct Case {
        std::string id;
        CGSize size;
        long orientation;
    } cases[] = {
        {portrait, CGSizeMake(wide, T), 1},   // turned to landscape
        {landscape, CGSizeMake(wide, T), 3},  // kept
        {aloe, CGSizeMake(std::ceil(1282 * T / 1110), T), 3},
    };
    for (auto& c : cases) {
        recorder->images.clear();
        // The two added photos are newer than the movie and have pushed the others along, so the
        // tile is looked up by id and not by a fixed index.
        auto ids = gridIds();
        tapItem(long(std::find(ids.begin(), ids.end(), c.id) - ids.begin()));
        ASSERT_TRUE(settle([&] { return !recorder->images.empty(); })) << c.id;
        const Import& got = recorder->images.front();
        // The width comes out of a rounded division and may differ by a pixel. The height is the
        // side that is set to T, so it must match exactly.
        EXPECT_NEAR(got.size.width, c.size.width, 1.0);
        EXPECT_DOUBLE_EQ(got.size.height, c.size.height);
        EXPECT_EQ(got.orientation, c.orientation);
        EXPECT_TRUE(got.onMain) << "the import is handed over on the main queue";
        // The grid takes no touches while an import is being handed over. Without this wait the
        // next case's tap could be lost.
        ASSERT_TRUE(settle([&] { return browser->libraryBrowserCollectionView()->isUserInteractionEnabled(); }));
        EXPECT_FALSE(browser->selectedCell());
    }
}

TEST_F(LibraryBrowserTest, ASecondTapOrAnotherItemStopsTheDownloadAtItsNextReport) {
    ASSERT_TRUE(library->setAssetLocallyAvailable(aloe, false));
    // Eight chunks make the download report several times, which gives it a point at which it can
    // notice that it was cancelled.
    library->setSimulatedDownloadChunkCount(8);
    blocker();
    show();
    ASSERT_TRUE(settle([&] { return allThumbnailsShown(); }));

    // Tap the aloe twice while the library is busy: nothing is imported, its ring goes away.
    holdDownloads(blocker());
    tapItem(3);
    // The cell is kept, since after the second tap the browser no longer has a selected cell and
    // the ring has to be followed on this one.
    auto aloeCell = cellAt(3);
    EXPECT_EQ(browser->selectedAssetId(), aloe);
    tapItem(3);
    // The second tap clears the selection at once but only asks for the stop. The flag stays up
    // until the download reports again and sees it, which cannot happen before release().
    EXPECT_TRUE(browser->cancelDownload());
    EXPECT_FALSE(browser->selectedCell());
    release();
    ASSERT_TRUE(settle([&] { return !browser->cancelDownload(); })) << "the next report stops the download";
    ASSERT_TRUE(settle([&] { return aloeCell->isDownloadIndicatorHidden(); }));
    // Gives a late import the time to arrive. Checking at once would pass even if one were still
    // on its way.
    advance(0.5);
    NSRunLoop::mainRunLoop()->runUntilIdle();
    EXPECT_TRUE(recorder->images.empty());

    // The aloe, then the orange while the aloe waits: the aloe stops, the orange is imported.
    holdDownloads(blocker());
    tapItem(3);
    tapItem(2);
    EXPECT_EQ(browser->selectedAssetId(), orange);
    release();
    ASSERT_TRUE(settle([&] { return !recorder->images.empty(); }));
    const double T =
        std::max(MQLineoGlobals::ImportStillBufferSize().width, MQLineoGlobals::ImportStillBufferSize().height);
    // The shorter side is T for both photos, so the width tells them apart: T for the square
    // orange, about 1.155 × T for the aloe (1282 / 1110).
    EXPECT_DOUBLE_EQ(recorder->images.front().size.width, T) << "the orange (square) came, not the aloe";
    ASSERT_TRUE(settle([&] { return aloeCell->isDownloadIndicatorHidden() && !browser->cancelDownload(); }));
    advance(0.5);
    NSRunLoop::mainRunLoop()->runUntilIdle();
    EXPECT_EQ(recorder->images.size(), 1u);
}

TEST_F(LibraryBrowserTest, ADownloadShowsItsRingAndAMovieIsHandedOverWithItsLength) {
    ASSERT_TRUE(library->setAssetLocallyAvailable(movie, false));
    library->setSimulatedDownloadChunkCount(4);
    blocker();
    show();
    ASSERT_TRUE(settle([&] { return allThumbnailsShown(); }));
    holdDownloads(blocker());
    // The tap comes while the downloads are held, so the movie's own download cannot have ended
    // before the test has its cell and starts to watch the ring.
    tapItem(0);
    auto cell = cellAt(0);
    release();
    ASSERT_TRUE(settle([&] { return !cell->isDownloadIndicatorHidden(); })) << "the ring shows while downloading";
    ASSERT_TRUE(settle([&] { return !recorder->videos.empty(); }));
    EXPECT_TRUE(recorder->videos[0].onMain);
    ASSERT_TRUE(recorder->videos[0].asset);
    EXPECT_NEAR(recorder->videos[0].duration, asset(movie)->duration(), 0.05);
    ASSERT_TRUE(settle([&] { return cell->isDownloadIndicatorHidden(); }));
    auto video = std::dynamic_pointer_cast<VideoAssetPreviewBrowserCell>(cell);
    EXPECT_FALSE(video->videoDurationContainerView()->isHidden()) << "the length shows again";
    EXPECT_TRUE(browser->libraryBrowserCollectionView()->isUserInteractionEnabled());

    // How a download looks part way: the ring over the picture, the length gone.
    advance(0.5);  // every fade of the hand-over has ended
    // The colour is taken at the same point before and after, so a difference there comes from the
    // ring and not from the picture.
    const uint32_t plain = window->colorAtPoint(centerOf(cell));
    // The cell is driven directly, which holds it at 40 percent for as long as the screenshot
    // needs. A real download would move on.
    cell->showDownloadIndicator();
    cell->changeDownloadProgress(0.4);
    advance(0.3);
    window->layoutAndDisplay();
    EXPECT_TRUE(video->videoDurationContainerView()->isHidden());
    EXPECT_TRUE(window->writeScreenshot(wembletest::screenshotPath("library-browser-download.png")));
    EXPECT_NE(window->colorAtPoint(centerOf(cell)), plain) << "the ring is drawn";
}

TEST_F(LibraryBrowserTest, ThePickerButtonImportsWhatIsPicked) {
    show();
    ASSERT_TRUE(settle([&] { return gridIds().size() == 4; }));
    window->tap(centerOf(browser->photoLibraryButton()));
    advance(0.5);
    auto picker = std::dynamic_pointer_cast<UIImagePickerController>(browser->presentedViewController());
    ASSERT_TRUE(picker);
    EXPECT_EQ(recorder->pressed.back(), browser->photoLibraryButton().get());
    EXPECT_FALSE(picker->allowsEditing());
    EXPECT_EQ(picker->mediaTypes(),
              UIImagePickerController::availableMediaTypesForSourceType(UIImagePickerControllerSourceTypePhotoLibrary));
    // Only the type and the library id are filled in, no picture, so the browser has to fetch the
    // photo from the library by its id.
    UIImagePickerInfo info;
    info.mediaType = "public.image";
    info.assetIdentifier = chicky;
    picker->finishPicking(info);
    ASSERT_TRUE(settle([&] { return !recorder->images.empty(); }));
    advance(0.5);
    EXPECT_FALSE(browser->presentedViewController());
    const double T =
        std::max(MQLineoGlobals::ImportStillBufferSize().width, MQLineoGlobals::ImportStillBufferSize().height);
    // A width of T, the length of the shorter side, means that the square picture was scaled but
    // not made wider. It also gets the orientation of a photo that was not turned.
    EXPECT_DOUBLE_EQ(recorder->images[0].size.width, T);
    EXPECT_EQ(recorder->images[0].orientation, 3);
}

TEST_F(LibraryBrowserTest, WithoutPhotoAccessTheGridStaysEmptyAndTheSpinnerStops) {
    // Set before show(), because the browser must already find access denied when it loads.
    library->setAuthorizationStatus(PHAccessLevel::readWrite, PHAuthorizationStatus::denied);
    show();
    ASSERT_TRUE(settle([&] { return !browser->loadingActivityIndicator()->isAnimating(); }));
    // No result at all, as opposed to a result with nothing in it.
    EXPECT_FALSE(browser->results());
    EXPECT_EQ(browser->libraryBrowserCollectionView()->numberOfItemsInSection(0), 0);
    EXPECT_TRUE(browser->loadingActivityIndicator()->isHidden());
}

// Photos added while the grid is loading its thumbnails move the tiles already
// shown to other places (without showing them anew): every thumbnail still
// reaches the tile that shows its photo, and none is stopped for another's.
TEST_F(LibraryBrowserTest, PhotosAddedWhileThumbnailsLoadLeaveNoTileBlank) {
    show();
    ASSERT_TRUE(settle([&] { return gridIds().size() == 4 && cellAt(3); }));
    // The same files come more than once, and each time as a new photo with its own id. Tiles and
    // thumbnails must therefore be matched by id, not by how the picture looks.
    const char* more[] = {"graf1.png", "aloeL.jpg", "orange.jpg", "chicky_512.png", "graf1.png", "aloeL.jpg"};
    double date = 900000000;
    for (const char* name : more) {
        // Each date is later than all before it, the first being 900001000. Every new photo so
        // goes in at place 0 and moves the tiles already there one place on, while their
        // thumbnails may still be loading.
        add(name, date += 1000);
        NSRunLoop::mainRunLoop()->runUntilIdle();  // the grid takes each change as it comes
    }
    ASSERT_TRUE(settle([&] { return gridIds().size() == 10 && allThumbnailsShown(); }));
    for (long i = 0; i < 10; ++i) {
        auto cell = cellAt(i);
        // A tile that was moved without being set up again must still carry the id of the photo
        // now at its place.
        EXPECT_EQ(cell->assetIdentifier(), gridIds()[size_t(i)]) << i;
        EXPECT_NE(window->colorAtPoint(centerOf(cell)) & 0xFFFFFF, 0xFFFFFFu) << i;
    }
}

namespace {

void runSql(const std::string& database, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(database.c_str(), &db), SQLITE_OK);
    // EXPECT and not ASSERT, so that the database is closed even when the statement fails.
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
}

// Null when there is no screen, when it presents nothing, or when it presents something other than
// an alert. That makes it usable as a waiting condition.
std::shared_ptr<UIAlertController> alertOf(const std::shared_ptr<UIViewController>& screen) {
    return screen ? std::dynamic_pointer_cast<UIAlertController>(screen->presentedViewController()) : nullptr;
}

}  // namespace

// After a crash lost the library's last commits, photos whose files are in the
// library folder without an entry are offered for recovery, at launch and under
// the grid; nothing comes back until the person says so, and then it joins the
// library beside what it held (the favourite stays).
TEST_F(LibraryBrowserTest, ACrashLeftLibraryOffersItsRecoverableOriginals) {
    const std::string folder = library->path();
    PHPhotoLibrary::setSharedPhotoLibrary(nullptr);
    // Both references are dropped so that the library is closed before its folder is changed. The
    // path was copied beforehand for the same reason.
    library.reset();
    const std::string lost = "0A1B2C3D-0000-4000-8000-0000000000AA";
    std::filesystem::create_directories(folder + "/originals/" + lost);
    std::filesystem::copy_file(photo("graf1.png"), folder + "/originals/" + lost + "/0_graf1.png");
    // Opening the library again is what finds the photo: its file lies in a folder under
    // originals, but the database has no row for it.
    library = PHPhotoLibrary::openLibraryAtPath(folder);
    ASSERT_TRUE(library);
    PHPhotoLibrary::setSharedPhotoLibrary(library);
    ASSERT_EQ(library->recoverableOriginals().size(), 1u);

    show();
    ASSERT_TRUE(settle([&] { return gridIds().size() == 4; }));
    EXPECT_FALSE(browser->recoveryButton()->isHidden());
    EXPECT_EQ(browser->recoveryButton()->titleForState(UIControlStateNormal), "Recover 1 Photo or Video\u2026");

    // At launch the same offer is made; "Not Now" leaves everything as it is.
    LibraryRecovery::offerAtLaunch();
    ASSERT_TRUE(settle([&] { return bool(alertOf(browser)); }));
    auto alert = alertOf(browser);
    EXPECT_EQ(alert->title(), "Recover Photos and Videos?");
    EXPECT_NE(alert->message().find("1 photo or video"), std::string::npos) << alert->message();
    ASSERT_TRUE(alert->triggerActionWithTitle("Not Now"));
    ASSERT_TRUE(settle([&] { return !browser->presentedViewController(); }));
    EXPECT_EQ(library->recoverableOriginals().size(), 1u);
    EXPECT_EQ(gridIds().size(), 4u);
    EXPECT_TRUE(window->writeScreenshot(wembletest::screenshotPath("library-recoverable.png")));

    // Under the grid: the person says yes, and the photo joins the library.
    window->tap(centerOf(browser->recoveryButton()));
    NSRunLoop::mainRunLoop()->runUntilIdle();
    alert = alertOf(browser);
    ASSERT_TRUE(alert);
    ASSERT_TRUE(alert->triggerActionWithTitle("Recover"));
    // A recovered photo's id is built from the name of its folder, so the test knows it in
    // advance.
    const std::string recovered = lost + "/L0/001";
    ASSERT_TRUE(settle([&] {
        auto ids = gridIds();
        // The wait includes the alert that reports the result, because the next line uses it
        // without a check for null.
        return ids.size() == 5 && std::find(ids.begin(), ids.end(), recovered) != ids.end() && alertOf(browser);
    }));
    EXPECT_EQ(alertOf(browser)->message(), "Recovered 1 photo or video into the photo library.");
    EXPECT_TRUE(browser->recoveryButton()->isHidden());
    EXPECT_TRUE(library->recoverableOriginals().empty());
    EXPECT_TRUE(asset(orange)->isFavorite());
}

// A library whose database is damaged says so and why (not "access was not
// granted"), and offers the rebuild; the rebuilt library is shown.
TEST_F(LibraryBrowserTest, ADamagedLibrarySaysWhyAndOffersTheRebuild) {
    // The data directory is a setting of the whole program. The old one is kept and put back at
    // the end, or later tests would look for their library in this test's folder.
    const std::string data = (dir / "data").string(), before = WembleDataDirectory();
    WembleSetDataDirectory(data);
    // Asked after the directory was changed, since the default path lies inside it.
    const std::string folder = PHPhotoLibrary::defaultLibraryPath();
    {
        // The library of the fixture, moved to where the program keeps it, then damaged.
        PHPhotoLibrary::setSharedPhotoLibrary(nullptr);
        const std::string from = library->path();
        library.reset();
        std::filesystem::create_directories(data);
        std::filesystem::rename(from, folder);
        // Dropping a table leaves a file that SQLite still opens without complaint, so the damage
        // has to be found by the library's own check of its tables.
        runSql(folder + "/Photos.sqlite", "DROP TABLE resources");
    }
    show();
    ASSERT_TRUE(settle([&] { return !browser->loadingActivityIndicator()->isAnimating(); }));
    EXPECT_FALSE(browser->emptyLabel()->isHidden());
    const std::string said = browser->emptyLabel()->text();
    EXPECT_NE(said.find("damaged"), std::string::npos) << said;
    EXPECT_NE(said.find("resources table is missing"), std::string::npos) << said;
    EXPECT_EQ(said.find("not granted"), std::string::npos) << said;
    EXPECT_EQ(browser->recoveryButton()->titleForState(UIControlStateNormal), "Rebuild the Photo Library\u2026");
    EXPECT_TRUE(window->writeScreenshot(wembletest::screenshotPath("library-damaged.png")));

    browser->offerRecovery();
    auto alert = alertOf(browser);
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "The Photo Library Is Damaged");
    ASSERT_TRUE(alert->triggerActionWithTitle("Rebuild Library"));
    ASSERT_TRUE(settle([&] { return gridIds().size() == 4 && alertOf(browser); }));
    EXPECT_NE(alertOf(browser)->message().find("rebuilt with 4 photos and videos"), std::string::npos);
    EXPECT_TRUE(browser->recoveryButton()->isHidden());
    EXPECT_TRUE(browser->emptyLabel()->isHidden());
    // The damaged database is not thrown away but kept beside the new one under another name.
    EXPECT_TRUE(std::filesystem::exists(folder + "/Photos.sqlite.damaged-1"));
    // The fixture takes over the rebuilt library in place of the one it closed. The window and the
    // browser are let go before the data directory is changed back.
    library = PHPhotoLibrary::sharedPhotoLibrary();
    window.reset();
    browser.reset();
    WembleSetDataDirectory(before);
}

// A picture whose file is gone (its row kept) or cannot be decoded says so on
// its tile, and a tap tells why instead of importing nothing.
TEST_F(LibraryBrowserTest, ATileThatCannotBeDrawnSaysSoAndATapExplains) {
    const std::string folder = library->path();
    // The first 36 characters of a photo's id are its UUID, which is also the name of its folder
    // under originals.
    const std::string chickyUuid = chicky.substr(0, 36), aloeUuid = aloe.substr(0, 36);
    PHPhotoLibrary::setSharedPhotoLibrary(nullptr);
    library.reset();
    // The file goes while the database row stays, so the photo is still listed. The aloe below
    // keeps its file, but with text in place of the picture, which gives the second kind of
    // failure.
    std::filesystem::remove_all(folder + "/originals/" + chickyUuid);
    for (auto& e : std::filesystem::directory_iterator(folder + "/originals/" + aloeUuid))
        std::ofstream(e.path(), std::ios::trunc) << "no longer a picture";
    library = PHPhotoLibrary::openLibraryAtPath(folder);
    ASSERT_TRUE(library);
    PHPhotoLibrary::setSharedPhotoLibrary(library);

    show();
    ASSERT_TRUE(settle([&] { return browser->undrawableItems().size() == 2; }));
    window->layoutAndDisplay();
    for (long item : {1L, 3L}) {  // chicky, aloe
        auto cell = cellAt(item);
        ASSERT_TRUE(cell);
        EXPECT_FALSE(cell->cannotBeDrawnLabel()->isHidden()) << item;
        EXPECT_EQ(cell->cannotBeDrawnLabel()->text(), "Photo cannot be shown");
    }
    // The orange was left alone and shows that the label is not put on healthy tiles.
    EXPECT_TRUE(cellAt(2)->cannotBeDrawnLabel()->isHidden());
    EXPECT_TRUE(window->writeScreenshot(wembletest::screenshotPath("library-undrawable.png")));

    tapItem(1);
    auto alert = alertOf(browser);
    ASSERT_TRUE(alert);
    EXPECT_NE(alert->message().find("no longer in the photo library's folder"), std::string::npos) << alert->message();
    EXPECT_TRUE(recorder->images.empty());
    ASSERT_TRUE(alert->triggerActionWithTitle("OK"));
    ASSERT_TRUE(settle([&] { return !browser->presentedViewController(); }));
    tapItem(3);
    alert = alertOf(browser);
    ASSERT_TRUE(alert);
    EXPECT_NE(alert->message().find("cannot be shown"), std::string::npos) << alert->message();
    // False means that the alert has no such action. Removal is offered when the file is missing,
    // not when it is there but unreadable.
    EXPECT_FALSE(alert->triggerActionWithTitle("Remove from Library")) << "its file is there, only damaged";
    ASSERT_TRUE(alert->triggerActionWithTitle("OK"));
    ASSERT_TRUE(settle([&] { return !browser->presentedViewController(); }));

    // The missing one's entry goes only when the person removes it.
    tapItem(1);
    ASSERT_TRUE(alertOf(browser));
    ASSERT_TRUE(alertOf(browser)->triggerActionWithTitle("Remove from Library"));
    ASSERT_TRUE(settle([&] { return gridIds().size() == 3; }));
    // The photo is gone from the library itself and not just from the grid.
    EXPECT_FALSE(asset(chicky));
}

TEST(LibraryCells, DurationLabelsAndAReusedVideoCellShowNoLengthUntilConfigured) {
    // The pairs stand on both sides of each change of form: 599 and 600 for the second minute
    // digit, 3599 and 3600 for the hour. Within an hour the minutes get two digits: 3725 = 3600 +
    // 2 × 60 + 5 gives 1:02:05.
    const std::pair<double, const char*> table[] = {{0, "0:00"},       {7, "0:07"},       {59, "0:59"},
                                                    {599, "9:59"},     {600, "10:00"},    {3599, "59:59"},
                                                    {3600, "1:00:00"}, {3725, "1:02:05"}, {6100, "1:41:40"}};
    for (auto& [seconds, text] : table) EXPECT_EQ(VideoAssetPreviewBrowserCell::durationText(seconds), text) << seconds;

    // The nibs must be registered before one can be found by name on the next line.
    AssetPreviewBrowserCell::registerNibs();
    auto objects = UINib::nibWithNibName(VideoAssetPreviewBrowserCell::kNibName)->instantiateWithOwner(nullptr);
    auto cell = std::dynamic_pointer_cast<VideoAssetPreviewBrowserCell>(objects.at(0));
    ASSERT_TRUE(cell);
    EXPECT_TRUE(cell->favoriteIcon()->isHidden());
    // The ring has to lie above the picture and the labels of its cell, whatever order they were
    // added in.
    EXPECT_DOUBLE_EQ(cell->downloadRoundIndication()->layer()->zPosition(), 100);
    EXPECT_EQ(cell->videoDurationContainerView()->layer()->maskedCorners(), unsigned(kCALayerMinXMinYCorner));
    // A cell can be set up before its picture has come: the image is null, yet the length and the
    // favourite mark are shown at once. 65 seconds give 1:05.
    cell->configureCellWithPreviewImage(nullptr, true, 65);
    EXPECT_EQ(cell->videoDurationLabel()->text(), "1:05");
    EXPECT_FALSE(cell->videoDurationContainerView()->isHidden());
    EXPECT_FALSE(cell->favoriteIcon()->isHidden());
    // A recycled cell must not show the last photo's length or favourite mark, so both are hidden
    // until it is set up again.
    cell->prepareForReuse();
    EXPECT_TRUE(cell->videoDurationContainerView()->isHidden());
    EXPECT_TRUE(cell->favoriteIcon()->isHidden());
}
