// The sharing screen driven off screen through touches, with the real handler,
// filter manager and photo library; screenshots in build/app/sharing-screens.

#include "SharingScreenSupport.h"

#include "EditSliderView.h"
#include "MQLineoFilterManager.h"
#include "MQVideoLineoFilter029.h"
#include "SharingCollectionViewCell.h"
#include "VideoExportProgressView.h"

#include <Photos/PHAssetResource.h>
#include <UIKit/UIAlertController.h>
#include <UIKit/UIImageView.h>
#include <UIKit/UILabel.h>
#include <UIKit/UIMenuController.h>
#include <UIKit/UINavigationController.h>
#include <UIKit/UIPasteboard.h>
#include <UIKit/UISlider.h>
#include <UIKit/UIStoryboard.h>

#include <filesystem>
#include <regex>

using namespace sharingtest;

// A photo is captured and saved at once; on the sharing screen the user opens
// the brightness slider, drags it, and saves the changed still with the
// method that the change made available. Both stills land in the album.
TEST_F(SharingScreenTest, CapturedPhotoToSavedAssetThroughTouches) {
    WEMBLE_REQUIRE_PHOTOS("leuvenB.jpg");
    auto manager = styledManager();
    auto ring = manager->filterWrapper()->liveVideoBuffer()->preProcessedVideoBuffer();
    ring->reset();
    auto frame = ring->retrieveNextFrame();
    frame->frameAsImageCV();
    frame->setFrame(CIImage::imageWithUIImage(UIImage::imageWithContentsOfFile(photoPath("leuvenB.jpg"))));
    frame->setOrientation(3);

    auto handler = SharingViewHandler::make();
    handler->resetPostAdjustments();
    std::shared_ptr<UIImage> captured;
    bool done = false;
    handler->saveCurrentFrameToCameraRollWithCompletion([&](std::shared_ptr<UIImage> image) {
        captured = image;
        done = true;
    });
    ASSERT_TRUE(waitFor([&] { return done; }));
    ASSERT_TRUE(captured);
    ASSERT_TRUE(waitFor([&] { return albumCount() == 1; })) << "saved at capture";
    EXPECT_NE(handler->stillImageSource(), frame) << "the still is a copy of the ring's frame";

    show("SharePhoto", handler);
    // Saved already: no "save" method; messages and the social sheet are not available here.
    EXPECT_EQ(screen->shareMethods(), (std::vector<int64_t>{1, 8}));
    ASSERT_TRUE(screen->previewView->image());
    screenshot("photo-1-shown");

    tapView(screen->brightnessButton);
    run(0.5);
    auto slider = screen->sliderView();
    ASSERT_TRUE(slider);
    ASSERT_EQ(screen->drawerChild(), std::static_pointer_cast<UIView>(slider));
    EXPECT_EQ(screen->drawerMode(), 2u);
    const CGRect b = slider->slider->bounds();
    const CGRect thumb =
        slider->slider->thumbRectForBounds(b, slider->slider->trackRectForBounds(b), slider->slider->value());
    const CGRect inWindow = slider->slider->convertRectToView(thumb, window.get());
    const CGPoint grab =
        CGPointMake(inWindow.origin.x + inWindow.size.width / 2, inWindow.origin.y + inWindow.size.height / 2);
    drag(grab, CGPointMake(grab.x + 70, grab.y));
    run(0.2);
    EXPECT_GT(handler->currentBrightness(), 0.2);
    EXPECT_TRUE(handler->showSavePhoto());
    ASSERT_FALSE(screen->shareMethods().empty());
    EXPECT_EQ(screen->shareMethods().front(), 5) << "the change offers the save again, at the front";
    screenshot("photo-2-brightness");

    // Fold the slider, then tap "save" in the method row.
    tapView(screen->brightnessButton);
    run(0.5);
    EXPECT_EQ(screen->drawerChild(), nullptr);
    auto cell = screen->shareMethodCollectionView->cellForItemAtIndexPath(NSIndexPath::indexPathForItem(0, 0));
    ASSERT_TRUE(cell);
    tapView(cell);
    // The library's answer comes from its own queue; the outcome follows 0.5 s later on the clock.
    ASSERT_TRUE(runUntil([&] {
        return screen->videoExportProgressView()->state() == uint64_t(VideoExportProgressView::StateComplete);
    }));
    EXPECT_EQ(albumCount(), 2u);
    run(0.7);
    screenshot("photo-3-saved");
    run(3);
    EXPECT_EQ(screen->drawerChild(), nullptr) << "the drawer folds after the outcome";
    EXPECT_EQ(SharingViewController::successfulExportCount(), 1);
    EXPECT_FALSE(handler->showSavePhoto());

    // Both stills are named as movies and GIFs are (the program, the date and time, the style), in the
    // library's records and its own files, read back from a library opened anew.
    const std::string style = handler->currentFilterName();
    ASSERT_FALSE(style.empty());
    const std::string folder = library->path();
    PHPhotoLibrary::setSharedPhotoLibrary(nullptr);
    library = PHPhotoLibrary::openLibraryAtPath(folder);
    ASSERT_TRUE(library);
    PHPhotoLibrary::setSharedPhotoLibrary(library);
    auto stills = PHAsset::fetchAssetsWithMediaType(PHAssetMediaType::image, {}, library);
    ASSERT_EQ(stills->count(), 2u);
    const std::regex dated("(.+ )?[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}-[0-9]{2}-[0-9]{2} - .+\\.jpeg");
    for (size_t i = 0; i < stills->count(); ++i) {
        const auto resources = PHAssetResource::assetResourcesForAsset(stills->objectAtIndex(i));
        ASSERT_EQ(resources.size(), 1u);
        const std::string name = resources[0]->originalFilename();
        EXPECT_TRUE(std::regex_match(name, dated)) << name;
        EXPECT_TRUE(name.ends_with(" - " + style + ".jpeg")) << name;
        const std::filesystem::path stored = std::filesystem::path(folder) / resources[0]->record().relativePath;
        EXPECT_TRUE(stored.filename().string().ends_with(name)) << stored;
        EXPECT_TRUE(std::filesystem::is_regular_file(stored)) << stored;
    }
}

namespace {

/// The camera screen's part of the storyboard: it configures the sharing screen in its segue preparation.
class CameraScene : public UIViewController {
public:
    std::shared_ptr<SharingViewHandler> handler = SharingViewHandler::make();
    void prepareForSegue(UIStoryboardSegue* segue, const std::shared_ptr<void>&) override {
        auto screen = std::dynamic_pointer_cast<SharingViewController>(segue->destination());
        if (!screen) return;
        screen->configureForSegue(segue->identifier());
        screen->setDelegate(handler);
        screen->setDataSource(handler);
    }
};

class FadingNavigation : public UINavigationControllerDelegate {
public:
    int fades = 0;
    UIAnimatedTransitioningRef animationControllerForOperation(UINavigationController*,
                                                               UINavigationControllerOperation op,
                                                               UIViewController* from, UIViewController* to) override {
        auto animator = ShareFadeAnimator::animationControllerForOperation(op, from, to);
        fades += animator != nullptr;
        return animator;
    }
};

}  // namespace

// The storyboard "Main": the camera scene pushes the sharing screen through
// "ImportPhoto" (configured in its segue preparation, with the fade), and the
// screen's Back leaves through "DismissShareVC" back to the camera.
TEST_F(SharingScreenTest, StoryboardPushesAndUnwinds) {
    WEMBLE_REQUIRE_PHOTOS("leuvenB.jpg");
    UIStoryboard::registerStoryboard("Main", [](UIStoryboard& sb) {
        sb.addScene("Camera", [] { return std::make_shared<CameraScene>(); });
        sb.setInitialScene("Camera");
        SharingViewController::addToStoryboard(sb, "Camera");
    });
    auto storyboard = UIStoryboard::storyboardWithName("Main");
    auto camera = std::static_pointer_cast<CameraScene>(storyboard->instantiateInitialViewController());
    camera->handler->setStillFrameForProcessing(photoFrame(CGSizeMake(360, 240)), true);
    camera->handler->setShowSavePhoto(true);  // as the camera screen does for an imported picture
    auto navigation = std::make_shared<UINavigationController>(camera);
    auto fading = std::make_shared<FadingNavigation>();
    navigation->setDelegate(fading);
    window->setRootViewController(navigation);
    run(0.1);
    camera->performSegueWithIdentifier("ImportPhoto");
    run(0.5);
    auto shown = dynamic_cast<SharingViewController*>(navigation->topViewController());
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->sharingMode(), 0u);
    EXPECT_TRUE(shown->isImport());
    EXPECT_EQ(shown->shareMethods(), (std::vector<int64_t>{5, 1, 8})) << "an imported picture may be saved";
    EXPECT_EQ(fading->fades, 1);
    EXPECT_EQ(shown->cancelButton->titleLabel()->text(), "BACK");

    // The hashtag button offers Copy, which puts the hashtag on the clipboard.
    tapView(shown->clipboardHashtag);
    auto menu = UIMenuController::sharedMenuController();
    EXPECT_TRUE(menu->isMenuVisible());
    EXPECT_TRUE(menu->performItemWithTitle("Copy"));
    run(0.05);
    EXPECT_EQ(UIPasteboard::generalPasteboard()->string().value_or(""), "#wemblebymarlquin ");
    menu->hideMenuFromView(shown->clipboardHashtag->superview());

    tapView(shown->cancelButton);
    run(0.5);
    EXPECT_EQ(navigation->topViewController(), camera.get());
    EXPECT_EQ(fading->fades, 2);

    // Escape leaves the same way, but not past an alert over the screen: that closes first.
    camera->performSegueWithIdentifier("ImportPhoto");
    run(0.5);
    auto again = dynamic_cast<SharingViewController*>(navigation->topViewController());
    ASSERT_TRUE(again);
    auto alert = UIAlertController::alertControllerWithTitle("t", "m", UIAlertControllerStyleAlert);
    alert->addAction(UIAlertAction::actionWithTitle("OK", UIAlertActionStyleCancel, nullptr));
    again->presentViewController(alert, false);
    run(0.2);
    EXPECT_FALSE(window->sendKeyCommand(UIKeyInputEscape)) << "the screen leaves the alert to its own key";
    alert->dismissViewControllerAnimated(false);
    run(0.2);
    EXPECT_TRUE(window->sendKeyCommand(UIKeyInputEscape));
    run(0.5);
    EXPECT_EQ(navigation->topViewController(), camera.get());
    UIStoryboard::unregisterStoryboard("Main");
}
