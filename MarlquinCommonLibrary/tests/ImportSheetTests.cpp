// The import sheet over a seeded library: recent photos, the photo picker,
// the camera through the capture layer, the pasteboard, the size warning and
// the scaling to the client's longest side.

#include "SheetsTestSupport.h"
#include "WembleTestScreens.h"

#include "MarlquinImagePicker.h"

#include <AVFoundation/AVCaptureSettings.h>
#include <AssetsLibrary/ALAsset.h>
#include <AssetsLibrary/ALAssetsLibrary.h>
#include <ImageIO/CGImageProperties.h>
#include <Photos/PHAsset.h>

#include <UIKit/UIAlertController.h>
#include <UIKit/UIButton.h>
#include <UIKit/UIGraphics.h>
#include <UIKit/UIImage.h>
#include <UIKit/UIImageView.h>
#include <UIKit/UIPasteboard.h>

#include <set>

namespace {

// Red on the left half, blue on the right.
UIImageRef halves(double w, double h) {
    // Opaque and at scale 1, so a size in points is also the size in pixels, which the tests below
    // count on.
    UIGraphicsBeginImageContextWithOptions(CGSizeMake(w, h), true, 1);
    CGContextSetFillColorWithColor(UIGraphicsGetCurrentContext(), UIColor::redColor()->CGColor());
    CGContextFillRect(UIGraphicsGetCurrentContext(), CGRectMake(0, 0, w / 2, h));
    CGContextSetFillColorWithColor(UIGraphicsGetCurrentContext(), UIColor::blueColor()->CGColor());
    CGContextFillRect(UIGraphicsGetCurrentContext(), CGRectMake(w / 2, 0, w / 2, h));
    auto image = UIGraphicsGetImageFromCurrentImageContext();
    // The context is global state: the image has to be fetched before this call, and each begin
    // needs its matching end.
    UIGraphicsEndImageContext();
    return image;
}

// The colour of an image's pixel (x, y from the top left) as 0xRRGGBB.
uint32_t pixelOf(const UIImageRef& image, int x, int y) {
    // Draws the image into a buffer of known RGBA layout first, so the read does not depend on how
    // the image stores its own pixels. The point must lie inside the image, as nothing checks it.
    const size_t w = CGImageGetWidth(image->CGImage()), h = CGImageGetHeight(image->CGImage());
    std::vector<uint8_t> rgba(w * h * 4);
    auto context = CGBitmapContextCreate(rgba.data(), w, h, 8, w * 4, CGColorSpaceCreateDeviceRGB(),
                                         kCGImageAlphaPremultipliedLast);
    CGContextDrawImage(context, CGRectMake(0, 0, double(w), double(h)), image->CGImage());
    const uint8_t* p = rgba.data() + (size_t(y) * w + size_t(x)) * 4;
    // Alpha is dropped, so opaque red comes out as 0xFF0000. Shifting right by 16 then isolates
    // red, and masking with 0xFF isolates blue.
    return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
}

// A picture of one colour, for tests where the size is what counts.
UIImageRef filled(double w, double h) {
    UIGraphicsBeginImageContextWithOptions(CGSizeMake(w, h), true, 1);
    CGContextSetFillColorWithColor(UIGraphicsGetCurrentContext(), UIColor::orangeColor()->CGColor());
    CGContextFillRect(UIGraphicsGetCurrentContext(), CGRectMake(0, 0, w, h));
    auto image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return image;
}

// Stands in for the app that asked for an image: it records what the picker reports and answers
// its questions from fields a test may change between steps. The records pile up over several
// imports, which is why tests wait for a count of 1 and then 2.
class Client : public MarlquinImagePickerDelegate {
public:
    void imagePickerDidGetImage(MarlquinImagePicker*, const std::shared_ptr<UIImage>& image) override {
        images.push_back(image);
    }
    void imagePickerDidDismiss(MarlquinImagePicker*) override { ++dismissed; }
    // The size is recorded before the answer is given, so a test can check what was asked even
    // when no warning follows. Only the width is compared, and it must be strictly greater.
    bool shouldWarnForImageSize(MarlquinImagePicker*, CGSize size) override {
        warnedAbout.push_back(size);
        return size.width > warnAbove;
    }
    long maxImageSizeForImage(MarlquinImagePicker*, const std::shared_ptr<UIImage>&) override { return maxSide; }
    std::vector<std::shared_ptr<UIImage>> images;
    std::vector<CGSize> warnedAbout;
    int dismissed = 0;
    // Large enough that no test picture triggers a warning unless the test lowers it.
    double warnAbove = 1e9;
    // With 0 the picture is not limited: a 30 x 20 image arrives as 30 x 20.
    long maxSide = 0;
};

// Sets up the camera state, the seeded library's base fixture and an empty pasteboard, then offers
// helpers that open the sheet and press its buttons. A test prepares library access, pasteboard
// and client first and calls show() afterwards.
class ImportTest : public SheetsTest {
protected:
    /// The camera the picker finds.
    virtual void setCamera() { AVCaptureSettings::setCameraForTesting("none"); }
    // The camera is chosen before the base set-up and before a picker exists. Because setCamera()
    // is virtual and called here, a derived fixture can swap the camera without repeating the
    // rest. Clearing the pasteboard keeps images from an earlier test out.
    void SetUp() override {
        setCamera();
        SheetsTest::SetUp();
        UIPasteboard::generalPasteboard()->setImages({});
    }
    // The picker was given a raw pointer to the host, so it is released before the base fixture
    // tears down. The camera settings are global and must be reset, or they would carry over into
    // later tests.
    void TearDown() override {
        picker.reset();
        AVCaptureSettings::resetForTesting();
        SheetsTest::TearDown();
    }
    // Builds a new picker each time, so picker state such as the last file name starts afresh
    // while the client keeps its records. The pause gives the sheet time to come up.
    void show() {
        picker = MarlquinImagePicker::initWithViewController(host.get());
        picker->askForImageWithDelegate(client, nullptr);
        run(0.5);
    }
    // Hands the button straight to the sheet instead of simulating a touch, so the button's place
    // on screen does not matter.
    void tapIcon(MQIconActionSheetSectionButton* button) {
        picker->sheet()->iconSelected(button);
        run(0.5);
    }
    // Finds the alert as whatever the host is presenting and fails if that is not an alert. A
    // failed ASSERT leaves only this helper; the calling test goes on to its next line.
    void tapAlertButton(const std::string& title) {
        auto alert = std::dynamic_pointer_cast<UIAlertController>(host->presentedViewController());
        ASSERT_TRUE(alert);
        ASSERT_TRUE(alert->triggerActionWithTitle(title)) << "no button " << title;
        run(0.5);
    }
    std::shared_ptr<MarlquinImagePicker> picker;
    std::shared_ptr<Client> client = std::make_shared<Client>();
};

}  // namespace

TEST_F(ImportTest, WithoutAccessOrSourcesTheSheetSaysSo) {
    // Access is withdrawn before show(), so the sheet is built without it.
    library->setAuthorizationStatus(PHAccessLevel::readWrite, PHAuthorizationStatus::denied);
    show();
    EXPECT_FALSE(picker->recentPhotosRow()) << "no Recent Photos without access";
    // An alpha of 0.4 marks a source that has nothing to offer. The photo library button stays at
    // full alpha even though access is denied.
    EXPECT_NEAR(picker->cameraButton()->alpha(), 0.4, 1e-6) << "no camera";
    EXPECT_NEAR(picker->clipboardButton()->alpha(), 0.4, 1e-6) << "empty pasteboard";
    EXPECT_NEAR(picker->photoLibraryButton()->alpha(), 1.0, 1e-6);
    // Import again while the sheet is up: it closes, the client hears it, no image.
    picker->askForImageWithDelegate(client, nullptr);
    run(0.5);
    // The second request acts as a toggle: it closes the open sheet and reports one dismissal
    // instead of opening another.
    EXPECT_EQ(client->dismissed, 1);
    EXPECT_FALSE(picker->isAskingForImage());
    EXPECT_TRUE(client->images.empty());
}

TEST_F(ImportTest, RecentPhotosNewestFirstAndOneIsDelivered) {
    WEMBLE_REQUIRE_PHOTOS("aloeL.jpg", "orange.jpg", "chicky_512.png");
    std::vector<std::string> ids;
    const char* names[] = {"aloeL.jpg", "orange.jpg", "chicky_512.png"};
    // Dates rise by 1000 per photo, so names[0] is the oldest and names[2] the newest; ids keeps
    // the same order as names.
    for (int i = 0; i < 3; ++i) ids.push_back(addPhoto(names[i], 800000000.0 + i * 1000));
    show();
    auto* row = picker->recentPhotosRow();
    ASSERT_TRUE(row);
    // The row fills in after the sheet opens, so its buttons are awaited before their contents are
    // examined.
    ASSERT_TRUE(waitFor([&] { return row->buttons().size() == 3; }));
    run(0.5);
    window->layoutAndDisplay();
    EXPECT_TRUE(window->writeScreenshot(wembletest::screenshotPath("import-sheet.png")));
    // Thumbnails arrive as their requests finish; each button keeps its asset.
    std::set<std::string> shown;
    for (auto& b : row->buttons()) {
        EXPECT_EQ(b->desc, "Recent Photo");
        ASSERT_TRUE(b->buttonImageViewReference->image());
        shown.insert(std::any_cast<PHAssetRef>(b->data.at("Asset"))->localIdentifier());
    }
    // The set drops duplicates, so three entries prove that the buttons stand for three different
    // photos.
    EXPECT_EQ(shown.size(), 3u);
    // Copying the pointer keeps the button alive, and its identifier is read before the tap closes
    // the sheet.
    auto chosen = row->buttons()[0];
    std::string chosenId = std::any_cast<PHAssetRef>(chosen->data.at("Asset"))->localIdentifier();
    tapIcon(chosen.get());
    ASSERT_TRUE(waitFor([&] { return !client->images.empty(); }));
    EXPECT_GT(client->images[0]->size().width, 0);
    // Translates the identifier back to its file name. An unknown one would give 3, which the next
    // line catches before names is indexed.
    size_t index = std::find(ids.begin(), ids.end(), chosenId) - ids.begin();
    ASSERT_LT(index, 3u);
    EXPECT_EQ(picker->lastFileName().value_or(""), names[index]);
    EXPECT_FALSE(picker->isAskingForImage());

    // The photo library's picker: one image with its asset.
    show();
    tapIcon(picker->photoLibraryButton());
    auto system = picker->phPicker()->pickerVC();
    ASSERT_EQ(host->presentedViewController(), system);
    // Converting to a null view gives window coordinates, which the simulated tap needs.
    CGRect cell = system->view()->convertRectToView(system->frameOfAssetAtIndex(2), nullptr);
    window->tap(CGPointMake(CGRectGetMidX(cell), CGRectGetMidY(cell)));
    // The count is 2 because the same client already holds the image from the recent photos row.
    ASSERT_TRUE(waitFor([&] { return client->images.size() == 2; }));
    EXPECT_EQ(picker->lastFileName().value_or(""), names[0]) << "the oldest is the third cell";
}

TEST_F(ImportTest, PasteScalesWarnsAndComplainsWhenEmpty) {
    // At a longest side of 1024 the 4000 x 3000 picture becomes 3000 * 1024 / 4000 = 768 high.
    UIPasteboard::generalPasteboard()->setImage(filled(4000, 3000));
    client->maxSide = 1024;
    show();
    EXPECT_NEAR(picker->clipboardButton()->alpha(), 1.0, 1e-6);
    tapIcon(picker->clipboardButton());
    ASSERT_TRUE(waitFor([&] { return !client->images.empty(); }));
    EXPECT_EQ(client->images[0]->size().width, 1024);
    EXPECT_EQ(client->images[0]->size().height, 768);

    // A warning answered Cancel delivers nothing.
    client->warnAbove = 1000;
    // The limit of 1000 is below even the scaled width of 1024, so from here on pasting this
    // picture brings up the warning.
    show();
    tapIcon(picker->clipboardButton());
    tapAlertButton("Cancel");
    // Lets pending work finish first; otherwise an image delivered late could slip past the count
    // below.
    settle();
    EXPECT_EQ(client->images.size(), 1u);
    // "Use Image" goes on.
    show();
    tapIcon(picker->clipboardButton());
    tapAlertButton("Use Image");
    ASSERT_TRUE(waitFor([&] { return client->images.size() == 2; }));

    // An empty pasteboard: the error alert, and OK delivers nothing.
    UIPasteboard::generalPasteboard()->setImages({});
    show();
    // Calls the paste directly rather than through the button, which is dimmed while the
    // pasteboard is empty.
    picker->pasteImageFromClipboard();
    run(0.5);
    auto alert = std::dynamic_pointer_cast<UIAlertController>(host->presentedViewController());
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "Error loading content");
    tapAlertButton("OK");
    settle();
    EXPECT_EQ(client->images.size(), 2u);
}

// A photo of the older asset library: its thumbnail comes from the original file, upright,
// and a picked image larger than the client's side is read from the file at that side.
TEST_F(ImportTest, AnOlderAssetIsReadFromItsFileAtTheSizeWanted) {
    // Saved as the older library saves: a JPEG 400 × 200 recorded as turned a quarter (EXIF 6).
    std::optional<NSURL> url;
    // The picture's left half is red; the recorded quarter turn clockwise brings that half to the
    // top once the image is shown upright. Saving reports back later, so the address is awaited
    // before use.
    ALAssetsLibrary().writeImageDataToSavedPhotosAlbum(UIImageJPEGRepresentation(halves(400, 200), 0.95),
                                                       Plist::dictionary({{kCGImagePropertyOrientation, 6}}),
                                                       [&](const NSURL& u, const NSErrorPtr& e) {
                                                           EXPECT_FALSE(e);
                                                           url = u;
                                                       });
    ASSERT_TRUE(waitFor([&] { return url.has_value(); }));
    // Turns the callback lookup into a plain call that returns an asset and an error. The
    // callbacks write to local variables, so the wait has to come before the return.
    auto lookUp = [&](const NSURL& which) {
        // The optional tells no answer yet from an answer without an asset: an unknown address
        // ends in a null asset and no error, while denied access ends in an error.
        std::optional<ALAssetRef> found;
        NSErrorPtr failure;
        ALAssetsLibrary().assetForURL(
            which, [&](const ALAssetRef& a) { found = a; }, [&](const NSErrorPtr& e) { failure = e; });
        EXPECT_TRUE(waitFor([&] { return found.has_value() || failure; }));
        return std::make_pair(found.value_or(nullptr), failure);
    };
    auto [asset, failure] = lookUp(*url);
    ASSERT_TRUE(asset && !failure);
    ASSERT_TRUE(asset->defaultRepresentation());
    EXPECT_EQ(asset->defaultRepresentation()->UTI(), "public.jpeg");

    // At most 100 pixels on the longer side, turned upright: the red half on top.
    auto thumbnail = MarlquinImagePicker::thumbnailForAsset(asset, 100);
    ASSERT_TRUE(thumbnail);
    // Upright the file is 200 x 400; fitting 400 into 100 divides both sides by 4.
    EXPECT_EQ(thumbnail->size(), CGSizeMake(50, 100));
    // Both points lie 40 pixels from the border between the colours at y = 50, so blurring from
    // JPEG or scaling does not reach them.
    const uint32_t top = pixelOf(thumbnail, 25, 10), bottom = pixelOf(thumbnail, 25, 90);
    EXPECT_GT(top >> 16, 200u) << std::hex << top;
    EXPECT_LT(top & 0xFF, 60u) << std::hex << top;
    EXPECT_GT(bottom & 0xFF, 200u) << std::hex << bottom;
    // The limit of 1000 exceeds the longer side of 400, so the size stays as it is.
    EXPECT_EQ(MarlquinImagePicker::thumbnailForAsset(asset, 1000)->size(), CGSizeMake(200, 400)) << "never enlarged";

    // Picked with a larger image: the client gets the file's picture at its side, warned about
    // at that side; a smaller image is scaled as it is.
    picker = MarlquinImagePicker::initWithViewController(host.get());
    picker->askForImageWithDelegate(client, nullptr);
    client->maxSide = 100;
    // Skips the sheet and hands over an image together with its asset. The image is square and the
    // file is not, so the shape of the result shows which of them was delivered.
    picker->finishWithImage(filled(300, 300), asset, nullptr);
    ASSERT_TRUE(waitFor([&] { return client->images.size() == 1; }));
    // The warning size comes from the square image, 300 x 300 brought down to 100 x 100, while the
    // delivered picture has the file's shape, 50 x 100.
    EXPECT_EQ(client->warnedAbout.back(), CGSizeMake(100, 100));
    EXPECT_EQ(client->images[0]->size(), CGSizeMake(50, 100));
    EXPECT_GT(pixelOf(client->images[0], 25, 10) >> 16, 200u) << "the asset's own picture";
    EXPECT_FALSE(picker->lastFileName()) << "no photo asset";
    client->maxSide = 0;
    // Without a limit the image passed in is delivered at its own size, even though the asset's
    // file is larger.
    picker->finishWithImage(filled(30, 20), asset, nullptr);
    ASSERT_TRUE(waitFor([&] { return client->images.size() == 2; }));
    EXPECT_EQ(client->warnedAbout.back(), CGSizeMake(30, 20));
    EXPECT_EQ(client->images[1]->size(), CGSizeMake(30, 20));

    // A file that is not on this machine gives no thumbnail; nor does an unknown asset exist,
    // and without access the lookup fails.
    const std::string id = ALAssetsLibrary::localIdentifierForAssetURL(*url);
    ASSERT_TRUE(library->setAssetLocallyAvailable(id, false));
    EXPECT_FALSE(MarlquinImagePicker::thumbnailForAsset(lookUp(*url).first, 100));
    EXPECT_FALSE(
        lookUp(ALAssetsLibrary::assetURLForLocalIdentifier("0B0B0B0B-0000-4000-8000-000000000000", "JPG")).first);
    // Denying access comes last because it makes later lookups fail as well.
    library->setAuthorizationStatus(PHAccessLevel::readWrite, PHAuthorizationStatus::denied);
    EXPECT_TRUE(lookUp(*url).second);
}

// The same fixture with a virtual camera that is already authorised, so the camera button is live.
// The base SetUp() calls this override, and the base TearDown() undoes it.
class ImportWithCameraTest : public ImportTest {
protected:
    void setCamera() override {
        AVCaptureSettings::setCameraForTesting("virtual");
        AVCaptureSettings::setAuthorizationForTesting(AVAuthorizationStatusAuthorized);
    }
};

TEST_F(ImportWithCameraTest, CameraTakesAStillThroughTheCaptureLayer) {
    show();
    ASSERT_NEAR(picker->cameraButton()->alpha(), 1.0, 1e-6);
    tapIcon(picker->cameraButton());
    auto camera = picker->camera();
    ASSERT_TRUE(camera);
    ASSERT_EQ(host->presentedViewController(), camera);
    // The live picture arrives.
    UIImageView* picture = nullptr;
    // Keeps the last image view found directly in the camera's view. The raw pointer stays usable
    // because the local camera pointer holds the controller.
    for (auto& v : camera->view()->subviews())
        if (auto iv = std::dynamic_pointer_cast<UIImageView>(v)) picture = iv.get();
    ASSERT_TRUE(picture);
    ASSERT_TRUE(waitFor([&] { return picture->image() != nullptr; }));
    run(0.5);
    window->layoutAndDisplay();
    EXPECT_TRUE(window->writeScreenshot(wembletest::screenshotPath("import-camera.png")));
    // The shutter is found by its accessibility label, so the layout may change but the label may
    // not.
    UIButton* shutter = nullptr;
    for (auto& v : camera->view()->subviews())
        if (auto b = std::dynamic_pointer_cast<UIButton>(v); b && b->accessibilityLabel() == "Take Photo")
            shutter = b.get();
    ASSERT_TRUE(shutter);
    // The button's bounds are converted to window coordinates, since the tap is sent to the window
    // and aimed at the centre.
    CGRect r = shutter->convertRectToView(shutter->bounds(), nullptr);
    window->tap(CGPointMake(CGRectGetMidX(r), CGRectGetMidY(r)));
    // The still is the next frame the camera delivers: the clock moves on while waiting.
    ASSERT_TRUE(waitFor([&] {
        // Each check moves the clock on by one frame at 30 per second; without that no further
        // frame would come and the wait could not succeed.
        run(1.0 / 30);
        return !client->images.empty();
    }));
    EXPECT_GT(client->images[0]->size().width, 0);
    // Leaves time for the camera screen to go away before its absence is checked.
    run(0.6);
    EXPECT_FALSE(host->presentedViewController()) << "the camera closed";
    // The shot is also saved to the library.
    EXPECT_TRUE(waitFor([] { return PHAsset::fetchAssetsWithOptions({})->count() == 1; }));
    // The camera has no flash: the stored mode is Off, and the next picker reads it.
    EXPECT_EQ(NSUserDefaults::standardUserDefaults().integerForKey("CameraFlashMode"),
              UIImagePickerControllerCameraFlashModeOff);
    // A second picker is created just to show that the mode is read from the stored defaults and
    // not kept in the first one.
    EXPECT_EQ(MarlquinImagePicker::initWithViewController(host.get())->cameraFlashMode(),
              UIImagePickerControllerCameraFlashModeOff);
}

TEST_F(ImportTest, ACameraResultThatIsALibraryAssetLoadsOffTheMainThread) {
    WEMBLE_REQUIRE_PHOTOS("orange.jpg");
    std::string id = addPhoto("orange.jpg", 800000000.0);
    // Overrides the question asked for library assets, so a limit of 200 here proves that this one
    // was used; the inherited maxSide stays 0.
    struct AssetClient : Client {
        long maxImageSizeForImageAsset(MarlquinImagePicker*, const PHAssetRef&) override { return 200; }
    };
    // The typed pointer and the fixture's client are the same object, and the swap has to happen
    // before show() passes the client on.
    auto assetClient = std::make_shared<AssetClient>();
    client = assetClient;
    show();
    // The result carries just a media type and an identifier, no image, so the picker has to fetch
    // the photo from the library itself.
    UIImagePickerInfo info;
    info.mediaType = "public.image";
    info.assetIdentifier = id;
    picker->didFinishPickingMediaWithInfo(nullptr, info);
    // Checked right after the call, before the clock runs, so an image here would mean the load
    // was done synchronously.
    EXPECT_TRUE(assetClient->images.empty()) << "the request does not block the caller";
    ASSERT_TRUE(waitFor([&] { return !assetClient->images.empty(); }));
    CGSize s = assetClient->images[0]->size();
    // The longer side is tested, so the check holds for an upright or a wide photo.
    EXPECT_EQ(std::max(s.width, s.height), 200);
    EXPECT_EQ(picker->lastFileName().value_or(""), "orange.jpg");
}
