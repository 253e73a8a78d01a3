// The export sheet driven as a host drives it: options, the icon row, the
// sheet's heights and detents, the export bytes read back with the real
// decoder, every target's work and counters, the settings popovers, drop,
// pasteboard and print helpers, and the faults the sheet used to have.

#include "PickerTestSupport.h"
#include "TestMovies.h"

#include "MQDropPasteboardPrintHelpers.h"
#include "MQExportMediaVC.h"
#include "MQExportSettingsVCs.h"
#include "MQFileHelper.h"
#include "MQImageHelper.h"
#include "MQMediaExporter.h"
#include "MQMovieFormWriter.h"
#include "MQStoringManager.h"
#include "MQVideoHelper.h"
#include "MQAlertHelper.h"

#include <AVFoundation/AVAsset.h>
#include <AVFoundation/AVPlayer.h>
#include <AVFoundation/AVPlayerLayer.h>
#include <Foundation/NSFileManager.h>
#include <UIKit/NSItemProvider.h>
#include <ImageIO/CGImageDestination.h>
#include <ImageIO/CGImageProperties.h>
#include <ImageIO/CGImageSource.h>
#include <MessageUI/MFMailComposeViewController.h>
#include <Photos/PHAssetCollection.h>
#include <Photos/PHAssetResource.h>
#include <UIKit/NSLayoutConstraint.h>
#include <UIKit/UIActivityViewController.h>
#include <UIKit/UIAlertController.h>
#include <UIKit/UIApplication.h>
#include <UIKit/UIButton.h>
#include <UIKit/UIDropInteraction.h>
#include <UIKit/UIGraphics.h>
#include <UIKit/UIImageView.h>
#include <UIKit/UILabel.h>
#include <UIKit/UIPasteboard.h>
#include <UIKit/UISegmentedControl.h>
#include <UIKit/UIVisualEffectView.h>

#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using T = MQExportMediaOptionType;

// Paints a still in two colours, an orange ground with a blue patch over half the width and a
// third of the height. The lopsided patch is what lets a later check tell which way a picture was
// turned, since a single colour looks the same after any turn.
UIImageRef picture(CGFloat w, CGFloat h) {
    return filledPicture(w, h, 0.9, 0.5, 0.1, [&](const CGContextRef& c) {
        CGContextSetRGBFillColor(c, 0.1, 0.3, 0.8, 1);
        CGContextFillRect(c, CGRectMake(0, 0, w / 2, h / 3));
    });
}

// Encodes the two-coloured still as JPEG at quality 0.9. The tests keep these bytes and compare
// them one for one with what the sheet ships, so a needless second encoding shows up as a
// difference.
NSData jpegOf(CGFloat w, CGFloat h) { return UIImageJPEGRepresentation(picture(w, h), 0.9); }

// Reads the type from the bytes themselves, not from a file name or a stored setting. Bytes that
// give no image source yield an empty string, which then fails the comparison with an expected
// type in place of a crash.
std::string typeOf(const NSData& data) {
    auto source = CGImageSourceCreateWithData(data);
    return source ? CGImageSourceGetType(source) : "";
}

// Takes the stored pixel width and height from the metadata and leaves the orientation tag out of
// account. A photo stored 2400 × 1800 and tagged for a quarter turn therefore reads 2400 × 1800
// here, and 1800 × 2400 only after it has been written upright. Unreadable bytes give the zero
// size.
CGSize sizeOf(const NSData& data) {
    auto p = MQImageHelper::getMetadataProperties(data);
    if (!p) return CGSizeZero;
    return CGSizeMake((*p)[kCGImagePropertyPixelWidth].doubleValue(), (*p)[kCGImagePropertyPixelHeight].doubleValue());
}

std::string readText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Collects six bits per character and emits a byte as soon as eight are there. For "TW" the values
// are 19 and 22, so acc is 19 * 64 + 22 = 1238 with 12 bits; shifting right by 4 gives 77, the
// letter M, and 4 bits stay for the next round. The first '=' ends the reading. Any other
// character outside the alphabet, a line break included, makes the result nullopt, so callers
// strip white space first.
std::optional<NSData> fromBase64(const std::string& text) {
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    NSData out;
    uint32_t acc = 0;
    int bits = 0;
    for (char c : text) {
        if (c == '=') break;
        const auto at = alphabet.find(c);
        if (at == std::string::npos) return std::nullopt;
        // acc is not cleared between bytes: old bits move up and fall off the top, which is well
        // defined for an unsigned type, and the 0xff mask below cuts away those still there.
        acc = (acc << 6) | uint32_t(at);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(uint8_t((acc >> bits) & 0xff));
        }
    }
    return out;
}

// Both counters are running totals reached through static calls, not per sheet. A test therefore
// takes a reading first and checks the difference, such as a + 1, so that what earlier tests
// exported does not matter.
long attempted() { return MQMediaExporter::totalAttemptedExports(); }
long succeeded() { return MQMediaExporter::totalSuccessfulExports(); }

// The format and the size are stored settings, not properties of a sheet. A test may set them
// before presenting, or change them under an open sheet to see the export bytes follow.
void storeFormat(MQImageFormatType::Value f) { MQStoringManager::MediaExport::setImageFormat(f); }
void storeSize(MQImageExportSizeType::Value s) { MQStoringManager::MediaExport::setImageSize(s); }

/// A host that renders the still itself (or not) and answers the size question.
class ExportHost : public MQMediaExporterDelegate {
public:
    // Counted, not just flagged, so that a test can present two sheets to the same host and see
    // that each closing is reported exactly once.
    void didDismissMediaExporterWithExporter(MQMediaExporter*) override { ++dismissed; }
    bool implementsGetExportImageForExportSize() const override { return true; }
    // Notes the size that was asked for and hands back whatever render holds. With render left
    // null this plays a host whose rendering fails, so one class serves both the failing and the
    // working case.
    std::shared_ptr<UIImage> getExportImageForExportSizeWithSize(long size) override {
        askedSize = size;
        return render;
    }
    bool implementsGetOriginalImageSize() const override { return true; }
    // A fixed answer that does not depend on the still on show. A test that uses this host with a
    // 4000 × 3000 still gets matching numbers; with another still the two differ.
    CGSize getOriginalImageSize() override { return CGSizeMake(4000, 3000); }
    std::shared_ptr<UIImage> render;
    // Starts at -1, which is no size a test stores, so "was not asked" can be told from an answer.
    // It is atomic so that it may be written on one thread and read on another.
    std::atomic<long> askedSize{-1};
    int dismissed = 0;
};

class ExportScreenTest : public PickerTest {
protected:
    // Starts from JPEG at original size with an empty pasteboard. The settings and the general
    // pasteboard live outside the test object, so whatever an earlier test left there would
    // otherwise decide this one's result.
    void SetUp() override {
        PickerTest::SetUp();
        MQStoringManager::registerDefaults();
        storeFormat(MQImageFormatType::jpeg);
        storeSize(MQImageExportSizeType::original);
        UIPasteboard::generalPasteboard()->clear();
    }
    // Takes the sheet down before the fixture goes: dismiss without animation, give the run loop a
    // turn to finish the dismissal, then let go of the sheet and its exporter, and only then run
    // the base teardown. The null check covers tests that failed before a sheet was made or that
    // released it themselves.
    void TearDown() override {
        if (vc && vc->presentingViewController()) vc->presentingViewController()->dismissViewControllerAnimated(false);
        run(0.1);
        vc.reset();
        exporter.reset();
        PickerTest::TearDown();
    }
    // Makes the exporter, shows it and waits until its preparations are done. A window is made
    // only when there is none, so a test that needs its own device profile sets up window and
    // controller first and they are kept. Null options mean default ones. A failed ASSERT in here
    // leaves this function but not the calling test.
    void present(const MQMediaData& media, std::shared_ptr<MQExportMediaViewOptions> options = nullptr,
                 std::shared_ptr<ExportHost> host = nullptr, bool custom = false) {
        if (!window) showWindow();
        exporter =
            MQMediaExporter::make(controller, media, options ? options : std::make_shared<MQExportMediaViewOptions>());
        // The delegate and the custom render flag are set before show(), so they are in place for
        // everything the sheet does from its first moment.
        exporter->delegate = host;
        exporter->requiresCustomExportRender = custom;
        exporter->show();
        vc = exporter->exportMediaVC();
        ASSERT_TRUE(vc);
        run(0.5);
        settle();
    }
    // Waits until the sheet reports no pending preparation and then turns the run loop for another
    // 0.3 s, so that work queued by the last preparation also gets done. Tests call it before they
    // read the export bytes, which are made in the background.
    void settle() {
        ASSERT_TRUE(waitFor([&] { return vc->pendingPreparations() == 0; }));
        run(0.3);
    }
    // Gives the targets in the order the icons are collected, so a comparison checks both which
    // icons are there and their order. The type is dereferenced unchecked: an icon in this
    // collection must have one.
    std::vector<T> iconTargets() const {
        std::vector<T> out;
        for (auto& icon : vc->layout().allShareIconViewsCollection()) out.push_back(*icon->exportMediaOptionType());
        return out;
    }
    // Finds the row's icon for a target, or nullptr when the row has none. The tests dereference
    // the result directly, so ask only for a target the sheet was given and that belongs in the
    // row.
    std::shared_ptr<MQExportIconImageView> icon(T type) const {
        for (auto& i : vc->layout().allShareIconViewsCollection())
            if (i->exportMediaOptionType() == type) return i;
        return nullptr;
    }
    // The alert on top of the sheet. It is null both when nothing is presented and when something
    // else is, such as a settings popover or a share sheet, so waiting for a non-null result waits
    // for an alert and nothing else.
    std::shared_ptr<UIAlertController> alert() const {
        return std::dynamic_pointer_cast<UIAlertController>(vc->presentedViewController());
    }
    /// The one asset in the album of that title; nullptr when there is no such album or not exactly one asset.
    PHAssetRef onlyAssetIn(const std::string& title) {
        for (auto& a : userAlbums())
            if (a->localizedTitle() == title) {
                auto assets = PHAsset::fetchAssetsInAssetCollection(a);
                return assets && assets->count() == 1 ? assets->firstObject() : nullptr;
            }
        return nullptr;
    }
    // Puts a copy of the sample movie into the test's folder and returns its path. The file is
    // named .mov whatever its source is called, which is why the sheet later reports the extension
    // "mov". Calling it twice is fine: the second copy is refused because the file exists, the
    // error lands in ec, and the path is the same.
    std::string movie() const {
        const std::string path = dir + "/clip.mov";
        std::error_code ec;
        fs::copy_file(wembletest::photoPath("tree.avi"), path, ec);
        return path;
    }

    std::shared_ptr<MQMediaExporter> exporter;
    // Shared ownership: the sheet stays alive after its dismissal for as long as the test holds it
    // here. A test about the sheet being freed has to give this reference up or build a sheet of
    // its own.
    std::shared_ptr<MQExportMediaVC> vc;
};

}  // namespace

TEST(ExportOptions, SetupForObjCConvertsTheMirrors) {
    struct Case {
        std::vector<std::string> stills, movies;
        std::vector<T> wantStills, wantMovies;
    };
    const std::vector<T> defaultsStill{T::systemShare, T::systemCopy, T::photoLibrary,
                                       T::message,     T::mail,       T::systemPrint};
    const std::vector<T> defaultsMovie{T::systemShare, T::photoLibrary, T::mail, T::message};
    // Names are matched letter for letter, so "Mail" is dropped while the two "mail" entries both
    // stay, duplicates included. An empty list means the defaults, but a list holding only unknown
    // names gives an empty list and not the defaults.
    const std::vector<Case> cases{
        {{"mail", "Mail", "mail"}, {}, {T::mail, T::mail}, defaultsMovie},
        {{}, {}, defaultsStill, defaultsMovie},
        {{"nothing"}, {"pdf", "instagram"}, {}, {T::pdf, T::instagram}},  // the movie list is converted too
    };
    for (const auto& c : cases) {
        MQExportMediaViewOptions o;
        o.availableImageExportOptionTypesObjC = c.stills;
        o.availableVideoExportOptionTypesObjC = c.movies;
        o.setupForObjC();
        EXPECT_EQ(o.availableImageExportOptionTypes, c.wantStills);
        EXPECT_EQ(o.availableVideoExportOptionTypes, c.wantMovies);
    }
    // Values in the style mirror are untyped, so a value of the wrong type has to be passed over:
    // the text given for height leaves height unset. A dark foreground colour without the plain
    // one is not taken over either, and both stay unset. The padding of 10 has the right type and
    // arrives.
    MQExportMediaViewOptions o;
    o.iconsStyleObjC->padding = CGFloat(10);
    o.iconsStyleObjC->foregroundColorDark = UIColor::redColor();
    o.iconsStyleObjC->height = std::string("not a number");
    o.setupForObjC();
    EXPECT_EQ(o.iconsStyle.padding, 10);
    EXPECT_FALSE(o.iconsStyle.foregroundColorDark);
    EXPECT_FALSE(o.iconsStyle.foregroundColor);
    EXPECT_FALSE(o.iconsStyle.height);
}

TEST_F(ExportScreenTest, IconRowPaddingAndMovieTargets) {
    WEMBLE_REQUIRE_PHOTOS("tree.avi");
    auto o = std::make_shared<MQExportMediaViewOptions>();
    // The photo library is in the list but not in the expected row below, because saving has a
    // button of its own. The other four keep the order the host gave.
    o->availableImageExportOptionTypes = {T::systemShare, T::systemCopy, T::photoLibrary, T::message, T::pdf};
    present(MQMediaData::imageData(jpegOf(40, 30)), o);
    EXPECT_EQ(iconTargets(), (std::vector<T>{T::systemShare, T::systemCopy, T::message, T::pdf}));
    // The default padding is 11 points, and some symbols are inset further by a factor: 11 * 1.15
    // = 12.65 for share and copy, 11 * 1.45 = 15.95 for the PDF icon. Message has no factor.
    EXPECT_DOUBLE_EQ(icon(T::message)->iconPadding, 11);
    EXPECT_DOUBLE_EQ(icon(T::systemShare)->iconPadding, 11 * 1.15);
    EXPECT_DOUBLE_EQ(icon(T::systemCopy)->iconPadding, 11 * 1.15);
    EXPECT_DOUBLE_EQ(icon(T::pdf)->iconPadding, 11 * 1.45);
    EXPECT_EQ(icon(T::message)->iconInfo(), "Message");
    // Each icon is the row's height less 18 points wide, side by side.
    auto a = icon(T::systemShare)->frame(), b = icon(T::systemCopy)->frame();
    EXPECT_DOUBLE_EQ(a.size.width, 84 - 18);
    EXPECT_LE(CGRectGetMaxX(a), b.origin.x);
    // The settings button is hidden by default although image settings are set.
    EXPECT_TRUE(vc->settingsButton.lock()->isHidden());

    // The first sheet must be gone before the same controller can present the second, and the
    // short run lets the dismissal finish.
    controller->dismissViewControllerAnimated(false);
    run(0.1);
    auto m = std::make_shared<MQExportMediaViewOptions>();
    // For a movie, copy, print and PDF get no icon even when the host asks for them, and the photo
    // library again has its own button. Of the six targets listed, mail and message are left.
    m->availableVideoExportOptionTypes = {T::systemCopy, T::mail, T::systemPrint, T::pdf, T::photoLibrary, T::message};
    m->iconsStyle.padding = 10;
    present(MQMediaData::videoURL(NSURL::fileURLWithPath(movie())), m);
    EXPECT_EQ(iconTargets(), (std::vector<T>{T::mail, T::message}));
    EXPECT_DOUBLE_EQ(icon(T::mail)->iconPadding, 10);
    // The three movie forms are offered, the movie itself first; at the smallest
    // height the controls fill the sheet and the selector waits for a taller one.
    auto forms = vc->videoExportTypeSegmentControl.lock();
    ASSERT_EQ(vc->sheetSize, MQExportMediaVC::SheetSize::small);
    EXPECT_TRUE(forms->isHidden());
    const CGFloat S = UIScreen::mainScreen()->bounds().size.height;
    // Sets the view to the lower half of the screen by hand. Half lies above the 0.3 that counts
    // as small, so after updateSheetLayout the sheet has room for the form selector.
    vc->view()->setFrame(CGRectMake(0, S * 0.5, 375, S * 0.5));
    vc->updateSheetLayout();
    EXPECT_FALSE(forms->isHidden());
    ASSERT_EQ(forms->numberOfSegments(), 3);
    EXPECT_EQ(forms->titleForSegmentAtIndex(2), "GIF");
    EXPECT_EQ(vc->exportFileNameAndExtension()->second, "mov");
}

// The brand's hashtag sits at the end of the share row's title line; its menu copies it as text. Without a host
// style the save button is the system's yellow with black text.
TEST_F(ExportScreenTest, HashtagMenuCopiesTheBrandHashtagAndTheSaveButtonIsYellow) {
    auto o = std::make_shared<MQExportMediaViewOptions>();
    o->brandHashTagTitle = "#wemble";
    present(MQMediaData::imageData(jpegOf(40, 30)), o);
    auto tag = vc->hashTagButton.lock();
    ASSERT_TRUE(tag);
    EXPECT_FALSE(tag->isHidden());
    EXPECT_EQ(tag->titleForState(UIControlStateNormal), "#wemble");
    // The pasteboard is emptied just before the press, so the hashtag found there afterwards can
    // only have come from this menu.
    UIPasteboard::generalPasteboard()->clear();
    tag->sendActionsForControlEvents(UIControlEventTouchUpInside);
    run(0.4);
    auto menu = alert();
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->title(), "#wemble");
    ASSERT_EQ(menu->actions().size(), 2u);
    EXPECT_EQ(menu->actions()[0]->title(), "Copy");
    menu->actions()[0]->run();
    run(0.3);
    EXPECT_EQ(UIPasteboard::generalPasteboard()->string(), "#wemble");
    // The copy is told as a picture's copy is: the success panel.
    EXPECT_TRUE(vc->layout().isExportSuccessShown());
    // Long enough for the success panel to leave. Then the pasteboard is emptied again and the
    // copy action called directly, to check the action apart from the menu that led to it.
    run(2.0);
    UIPasteboard::generalPasteboard()->clear();
    vc->hashTagMenuCopyAction();
    EXPECT_EQ(UIPasteboard::generalPasteboard()->string(), "#wemble");

    auto save = vc->saveToPhotoLibraryButton.lock();
    // The colours are compared by value through the dereference; comparing the pointers would ask
    // whether both are the very same object.
    EXPECT_EQ(*save->bgColor(), *UIColor::systemYellowColor());
    EXPECT_EQ(*save->iconTintColor(), *UIColor::blackColor());

    controller->dismissViewControllerAnimated(false);
    run(0.1);
    auto hidden = std::make_shared<MQExportMediaViewOptions>();
    hidden->isBrandHashTagVisible = false;
    present(MQMediaData::imageData(jpegOf(40, 30)), hidden);
    EXPECT_TRUE(vc->hashTagButton.lock()->isHidden());

    // A host that sets no hashtag shows none (not the placeholder).
    controller->dismissViewControllerAnimated(false);
    run(0.1);
    present(MQMediaData::imageData(jpegOf(40, 30)));
    EXPECT_TRUE(vc->hashTagButton.lock()->isHidden());
}

// The title over the targets names what goes out, and the sound switch shows only where there is sound to switch.
TEST_F(ExportScreenTest, TheTitleAndSoundButtonFollowTheMovieForm) {
    WEMBLE_REQUIRE_PHOTOS("tree.avi");
    auto o = std::make_shared<MQExportMediaViewOptions>();
    o->isAudioMutingInVideoExportAvailable = true;
    present(MQMediaData::videoURL(NSURL::fileURLWithPath(movie())), o);
    auto forms = vc->videoExportTypeSegmentControl.lock();
    auto title = vc->shareMediaActionsTitleLabel.lock();
    auto sound = vc->audioButton.lock();
    struct Case {
        long form;
        std::string title;
        bool sound;
    };
    // The movie form comes first and again at the end, so the title and the switch are also
    // checked on the way back. A GIF carries no sound and hides the switch; the Live Photo has a
    // movie in it and keeps it.
    for (const auto& c : std::vector<Case>{{0, "Share Video", true},
                                           {2, "Share GIF", false},
                                           {1, "Share Live Photo", true},
                                           {0, "Share Video", true}}) {
        forms->setSelectedSegmentIndex(c.form);
        // In UIKit, setting the selected index from code does not send the value-changed event, so
        // the event is sent by hand. Without it the sheet would not hear of the new form.
        forms->sendActionsForControlEvents(UIControlEventValueChanged);
        EXPECT_EQ(title->text(), c.title);
        EXPECT_EQ(!sound->isHidden(), c.sound) << c.title;
    }
    controller->dismissViewControllerAnimated(false);
    run(0.1);
    // The same options, with muting allowed, but now for a still: the switch must stay hidden
    // because there is no sound, whatever the host permits.
    present(MQMediaData::imageData(jpegOf(40, 30)), o);
    EXPECT_EQ(vc->shareMediaActionsTitleLabel.lock()->text(), "Share Image");
    EXPECT_TRUE(vc->audioButton.lock()->isHidden());
}

// A still that is no picture is refused by every target that would ship it, with a word of why; nothing is
// saved, copied or printed and nothing is counted a success. The sheet then takes presses again.
TEST_F(ExportScreenTest, AStillThatCannotBeReadIsRefusedAloud) {
    storeFormat(MQImageFormatType::png);
    auto o = std::make_shared<MQExportMediaViewOptions>();
    o->appAlbumName = "Exports";
    const std::string text = "this is not a picture at all";
    // Plain text as the picture's bytes. The sheet still opens, since nothing is refused until a
    // target is asked to ship the still.
    present(MQMediaData::imageData(NSData(text.begin(), text.end())), o);
    const long s = succeeded();
    struct Case {
        T target;
        std::string title;
    };
    // One sheet takes all four refusals in turn. That checks more than the alert's title: each
    // pass works only if the refusal before it left the sheet ready for another press.
    for (const auto& c : std::vector<Case>{{T::photoLibrary, "Not Saved"},
                                           {T::systemCopy, "Not Copied"},
                                           {T::systemPrint, "Not Printed"},
                                           {T::systemShare, "Not Shared"}}) {
        vc->exportOptionSelected(c.target);
        ASSERT_TRUE(waitFor([&] { return alert() != nullptr; })) << c.title;
        EXPECT_EQ(alert()->title(), c.title);
        EXPECT_NE(alert()->message().find("cannot be read"), std::string::npos) << alert()->message();
        EXPECT_FALSE(vc->isPendingExportInProgress());
        // The alert has to go before the next target is tried. Otherwise alert() would find the
        // old one at once and the wait would end on it.
        alert()->dismissViewControllerAnimated(false);
        run(0.3);
        settle();
    }
    EXPECT_EQ(succeeded(), s);
    // No single asset in the album, no picture on the pasteboard and no print panel: each target's
    // result is looked for, not just the counter.
    EXPECT_FALSE(onlyAssetIn("Exports"));
    EXPECT_FALSE(UIPasteboard::generalPasteboard()->image());
    EXPECT_FALSE(vc->targets().printController());
}

// One press, one export: the second press of a double click lands while the first is still at work, or while
// its success panel stands; once the panel has gone the target takes a press again.
TEST_F(ExportScreenTest, ADoubleClickExportsOnce) {
    auto o = std::make_shared<MQExportMediaViewOptions>();
    o->appAlbumName = "Exports";
    present(MQMediaData::imageData(jpegOf(64, 48)), o);
    // Counts what is in the album at this moment. The album need not exist before the first save,
    // and that case counts as zero.
    auto saved = [&] {
        for (auto& a : userAlbums())
            if (a->localizedTitle() == "Exports") return PHAsset::fetchAssetsInAssetCollection(a)->count();
        return size_t(0);
    };
    for (T target : {T::photoLibrary, T::systemCopy}) {
        const long s = succeeded();
        const size_t before = saved();
        // Saving goes through its own button, as a tap does, and copying through the target
        // selection, so the guard against a second press is checked on both ways into an export.
        auto press = [&] {
            if (target == T::photoLibrary)
                vc->didTapIconImageView(vc->saveToPhotoLibraryButton.lock().get());
            else
                vc->exportOptionSelected(target);
        };
        press();
        // A pause as short as that of a double click, so the second press comes right after the
        // first export was started.
        run(0.15);
        press();
        ASSERT_TRUE(waitFor([&] { return succeeded() == s + 1; })) << target.rawValue();
        // The first success may be seen before a wrongly accepted second one is counted. Another
        // half second gives that one time to show, and the counter must still stand at s + 1.
        run(0.5);
        EXPECT_EQ(succeeded(), s + 1) << target.rawValue();
        EXPECT_EQ(saved(), before + (target == T::photoLibrary ? 1u : 0u));
        run(2.0);  // the panel goes: a later press exports again
        // The same press once the panel has gone must export again. In all, three presses make two
        // exports: the counter goes from s to s + 1 to s + 2, and for saving the album grows by
        // two.
        press();
        ASSERT_TRUE(waitFor([&] { return succeeded() == s + 2; })) << target.rawValue();
        run(2.0);
        EXPECT_EQ(saved(), before + (target == T::photoLibrary ? 2u : 0u));
    }
}

TEST_F(ExportScreenTest, MovieFormsAreDeliveredAsChosen) {
    WEMBLE_REQUIRE_PHOTOS("tree.avi");
    auto o = std::make_shared<MQExportMediaViewOptions>();
    o->appAlbumName = "Exports";
    const std::string original = movie();
    present(MQMediaData::videoURL(NSURL::fileURLWithPath(original)), o);
    auto forms = vc->videoExportTypeSegmentControl.lock();
    // Sets the segment and sends the event that a finger would cause, because setting the index
    // alone does not notify the sheet.
    auto choose = [&](long index) {  // as a tap on a segment does
        forms->setSelectedSegmentIndex(index);
        forms->sendActionsForControlEvents(UIControlEventValueChanged);
    };

    // GIF: the share sheet gets an animated GIF of the whole movie, looping, in real time.
    choose(2);
    // Mail is not offered for a GIF, so its icon is hidden while the form is chosen.
    EXPECT_TRUE(icon(T::mail)->isHidden());
    vc->exportOptionSelected(T::systemShare);
    ASSERT_TRUE(waitFor([&] { return vc->targets().presentedShareSheet() != nullptr; }));
    auto sheet = vc->targets().presentedShareSheet();
    ASSERT_EQ(sheet->activityItems().size(), 1u);
    const std::string gif = sheet->activityItems()[0].url->path();
    EXPECT_EQ(fs::path(gif).filename(), "FileName.gif");
    auto source = CGImageSourceCreateWithURL(NSURL::fileURLWithPath(gif));
    ASSERT_TRUE(source);
    EXPECT_EQ(CGImageSourceGetType(source), "com.compuserve.gif");
    // 29.6 s at 15 frames a second is more than the 150 frames a GIF holds: one every 0.2 s.
    EXPECT_EQ(CGImageSourceGetCount(source), MQMovieFormWriter::kGifMaximumFrames);
    Plist first = CGImageSourceCopyPropertiesAtIndex(source, 0);
    EXPECT_EQ(first.objectForKey(kCGImagePropertyPixelWidth)->intValue(), 320);
    // A GIF stores its delays in hundredths of a second, so a frame's delay may be off by one such
    // step. The tolerance of 0.011 allows one step and no more.
    EXPECT_NEAR(
        first.objectForKey(kCGImagePropertyGIFDictionary)->objectForKey(kCGImagePropertyGIFDelayTime)->doubleValue(),
        0.2, 0.011);
    // The delays add up to the movie's length: the GIF runs neither slow nor fast.
    double total = 0;
    // The same tolerance holds for the sum over the 150 frames, so rounding must not pile up. A
    // flat 0.20 s for each frame would make 30.0 s of a 29.6 s movie, 0.4 s too long; a mixture
    // such as 110 frames of 0.20 and 40 of 0.19 gives 29.6.
    for (size_t i = 0; i < CGImageSourceGetCount(source); ++i)
        total += CGImageSourceCopyPropertiesAtIndex(source, i)
                     .objectForKey(kCGImagePropertyGIFDictionary)
                     ->objectForKey(kCGImagePropertyGIFDelayTime)
                     ->doubleValue();
    EXPECT_NEAR(total, CMTimeGetSeconds(AVURLAsset::URLAssetWithURL(NSURL::fileURLWithPath(original))->duration()),
                0.011);
    // A loop count of 0 is how a GIF says that it repeats without end.
    EXPECT_EQ(CGImageSourceCopyProperties(source)
                  .objectForKey(kCGImagePropertyGIFDictionary)
                  ->objectForKey(kCGImagePropertyGIFLoopCount)
                  ->intValue(),
              0);
    // The movie moves: the first and the middle frames differ.
    auto a = CGImageCopyRGBA(CGImageSourceCreateImageAtIndex(source, 0));
    auto b = CGImageCopyRGBA(CGImageSourceCreateImageAtIndex(source, 75));
    EXPECT_NE(a, b);
    // Reports the share as done, and the run after it lets the share sheet close, so that the next
    // form starts from a free export sheet.
    sheet->completeWithActivityType(UIActivityTypeCopyToPasteboard, true);
    run(0.5);

    // Live Photo: Save puts one asset of the still and the movie into the album.
    choose(1);
    EXPECT_TRUE(icon(T::message)->isHidden());
    const long s = succeeded();
    vc->exportOptionSelected(T::photoLibrary);
    ASSERT_TRUE(waitFor([&] { return succeeded() == s + 1; }));
    // The pair comes in a fixed order: the still first, its movie second. The checks below rely on
    // these positions.
    const auto& files = vc->movieFormFiles();
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(fs::path(files[0].path()).filename(), "FileName.heic");
    auto still = CGImageSourceCreateWithURL(files[0]);
    ASSERT_TRUE(still);
    EXPECT_EQ(CGImageSourceGetType(still), "public.heic");
    Plist props = CGImageSourceCopyPropertiesAtIndex(still, 0);
    EXPECT_EQ(props.objectForKey(kCGImagePropertyPixelWidth)->intValue(), 320);
    const Plist* maker = props.objectForKey(kCGImagePropertyMakerAppleDictionary);
    ASSERT_TRUE(maker && maker->objectForKey("17"));
    EXPECT_EQ(maker->objectForKey("17")->stringValue().size(), 36u);
    // With the sound on, the pair's movie has the same bytes as the host's file, so it was passed
    // on without being encoded again.
    EXPECT_EQ(NSDataContentsOfFile(files[1].path()), NSDataContentsOfFile(original));
    auto asset = onlyAssetIn("Exports");
    ASSERT_TRUE(asset);
    // The subtypes are a set of flags, so the Live Photo one is tested with a mask; comparing for
    // equality would fail as soon as another flag is set too.
    EXPECT_TRUE(asset->mediaSubtypes() & PHAssetMediaSubtype::photoLive);
    auto resources = PHAssetResource::assetResourcesForAsset(asset);
    // One asset with two resources, not two assets: the library has to join the still and the
    // movie. onlyAssetIn above already made sure that the album holds exactly one.
    ASSERT_EQ(resources.size(), 2u);
    EXPECT_EQ(resources[0]->uniformTypeIdentifier(), "public.heic");
    EXPECT_EQ(resources[1]->type(), PHAssetResourceType::pairedVideo);
    // The host's movie stays where it was.
    EXPECT_TRUE(fs::exists(original));
}

namespace {

/// The streams of that kind in the file, as FFmpeg's demuxer reads it (-1: not readable).
int streamsOf(const std::string& path, AVMediaType kind) {
    AVFormatContext* format = nullptr;
    // On failure avformat_open_input frees the context itself and leaves nothing to close, so
    // returning here leaks nothing.
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) != 0) return -1;
    // Stays -1 when the file opens but its streams cannot be read, which keeps "unreadable" apart
    // from "has no such stream". A check for 0 sound tracks therefore does not pass on a broken
    // file. The context is closed on both ways out.
    int n = -1;
    if (avformat_find_stream_info(format, nullptr) >= 0) {
        n = 0;
        for (unsigned i = 0; i < format->nb_streams; ++i)
            if (format->streams[i]->codecpar->codec_type == kind) ++n;
    }
    avformat_close_input(&format);
    return n;
}

}  // namespace

// The sound switch off: every movie target ships the movie without its sound track (the pair's movie
// too); switched on again, the host's movie as it is.
TEST_F(ExportScreenTest, MutedMoviesShipWithoutASoundTrack) {
    // 30 frames at 10 a second make 3 s, as long as the sound. The muted movie's length is later
    // checked against that same 3 s.
    TestMovie recipe;
    recipe.frames = 30;
    recipe.fps = 10;
    recipe.soundSeconds = 3;
    const std::string original = dir + "/with-sound.mov";
    ASSERT_EQ(writeTestMovie(original, recipe).status, AVAssetWriterStatusCompleted);
    // Checks the starting point: if the source had no sound, finding none in the muted movie would
    // prove nothing.
    ASSERT_EQ(streamsOf(original, AVMEDIA_TYPE_AUDIO), 1);
    auto o = std::make_shared<MQExportMediaViewOptions>();
    o->isAudioMutingInVideoExportAvailable = true;
    present(MQMediaData::videoURL(NSURL::fileURLWithPath(original)), o);
    auto forms = vc->videoExportTypeSegmentControl.lock();
    // Chooses a form, shares it, notes the paths handed to the share sheet and closes that sheet
    // again, so it can be called several times in a row.
    auto shared = [&](long form) {
        forms->setSelectedSegmentIndex(form);
        forms->sendActionsForControlEvents(UIControlEventValueChanged);
        vc->exportOptionSelected(T::systemShare);
        // ASSERT macros return void and cannot be used in a lambda that returns a list. So this
        // expects, and returns an empty list when no sheet came up; the callers' check on the
        // number of files then stops the test.
        EXPECT_TRUE(waitFor([&] { return vc->targets().presentedShareSheet() != nullptr; }));
        auto sheet = vc->targets().presentedShareSheet();
        std::vector<std::string> files;
        if (!sheet) return files;
        for (const auto& item : sheet->activityItems()) files.push_back(item.url->path());
        sheet->completeWithActivityType(UIActivityTypeCopyToPasteboard, true);
        run(0.5);
        return files;
    };

    // The switch is on when the sheet opens, so a single press turns it off; the check that
    // follows confirms this before anything is exported.
    vc->audioButtonTapped();
    ASSERT_FALSE(vc->isAudioExportON());
    auto files = shared(0);
    ASSERT_EQ(files.size(), 1u);
    // The muted movie must be another file. The host's own is not to be changed, and the last
    // check of this test finds its sound track still there.
    EXPECT_NE(files[0], original);
    EXPECT_EQ(streamsOf(files[0], AVMEDIA_TYPE_AUDIO), 0) << "a muted movie has no sound track";
    EXPECT_EQ(streamsOf(files[0], AVMEDIA_TYPE_VIDEO), 1);
    // Dropping the sound must not shorten the movie. The 0.15 s of slack is one and a half frames
    // at 10 a second.
    EXPECT_NEAR(CMTimeGetSeconds(AVAsset::assetWithURL(NSURL::fileURLWithPath(files[0]))->duration()), 3, 0.15);
    files = shared(1);  // the still+movie pair
    ASSERT_EQ(files.size(), 2u);
    // The second file of the pair is the movie; the first, the still, has no sound to check.
    EXPECT_EQ(streamsOf(files[1], AVMEDIA_TYPE_AUDIO), 0);
    EXPECT_EQ(streamsOf(files[1], AVMEDIA_TYPE_VIDEO), 1);

    vc->audioButtonTapped();
    files = shared(0);
    ASSERT_EQ(files.size(), 1u);
    // The same path, not merely the same content: with nothing to remove, no copy is made.
    EXPECT_EQ(files[0], original) << "with sound, the host's own movie";
    EXPECT_EQ(streamsOf(original, AVMEDIA_TYPE_AUDIO), 1);
}

TEST_F(ExportScreenTest, DetentsBySystemVersionAndSheetClasses) {
    // Custom sheet heights came with iOS 16, so the same sheet is shown under a version below it
    // and one above. Below it the standard medium detent has to do; above it the sheet brings its
    // own smallest height.
    for (std::string version : {"15.7", "16.4"}) {
        SCOPED_TRACE(version);
        UIDeviceProfile p;
        p.scale = p.nativeScale = 1;
        p.systemVersion = version;
        UIDevice::setProfile(p);
        if (!window) showWindow();
        UIDevice::setProfile(p);
        present(MQMediaData::imageData(jpegOf(40, 30)));
        auto sheet = vc->sheetPresentationController();
        ASSERT_TRUE(sheet);
        EXPECT_TRUE(sheet->prefersGrabberVisible());
        EXPECT_EQ(sheet->preferredCornerRadius(), 24);
        ASSERT_EQ(sheet->detents().size(), 2u);
        const CGFloat H = controller->view()->bounds().size.height;
        if (version == "15.7") {
            EXPECT_EQ(sheet->detents()[0]->identifier(), "medium");
        } else {
            // 30 % of the presenting view measured at show(), whatever the container.
            EXPECT_NEAR(sheet->detents()[0]->resolvedHeight(2000), 0.3 * H, 1e-9);
            EXPECT_NEAR(vc->view()->frame().size.height, 0.3 * H, 1e-6);
        }
        EXPECT_EQ(sheet->detents()[1]->identifier(), "large");
        controller->dismissViewControllerAnimated(false);
        run(0.1);
    }
    present(MQMediaData::imageData(jpegOf(40, 30)));
    const CGFloat S = UIScreen::mainScreen()->bounds().size.height;
    struct Case {
        CGFloat fraction;
        MQExportMediaVC::SheetSize size;
    };
    // The borders belong to the smaller class: exactly 0.3 of the screen is still small and
    // exactly 0.6 still medium, while 0.61 is large. The last case, 0.2, goes back from large to
    // small, so the classes are checked on the way down as well. The preview is hidden at small
    // alone.
    for (auto c : {Case{0.3, MQExportMediaVC::SheetSize::small}, Case{0.6, MQExportMediaVC::SheetSize::medium},
                   Case{0.61, MQExportMediaVC::SheetSize::large}, Case{0.2, MQExportMediaVC::SheetSize::small}}) {
        // The view sits at the bottom edge, so its top moves with the height. On a screen 800
        // points high, the fraction 0.3 gives a top of 560 and a height of 240.
        vc->view()->setFrame(CGRectMake(0, S * (1 - c.fraction), 375, S * c.fraction));
        vc->updateSheetLayout();
        EXPECT_EQ(vc->sheetSize, c.size) << c.fraction;
        EXPECT_EQ(vc->previewImageView.lock()->isHidden(), c.size == MQExportMediaVC::SheetSize::small);
    }
    // An icon style height of 50 leaves the controls' height, 60 makes it 210.
    vc->exportOptions()->iconsStyle.height = 50;
    vc->updateSheetLayout();
    EXPECT_EQ(vc->bottomControlsHeightConstraint.lock()->constant(), 200);
    vc->exportOptions()->iconsStyle.height = 60;
    vc->updateSheetLayout();
    EXPECT_EQ(vc->bottomControlsHeightConstraint.lock()->constant(), 210);
}

TEST_F(ExportScreenTest, ExportBytesFollowTheStoredFormatAndSize) {
    // A decoded still: JPEG 0.9 first, then the stored PNG.
    storeFormat(MQImageFormatType::png);
    showWindow();
    // The exporter is built by hand here because present() waits for the preparations, and the
    // check below needs the bytes from before they have run.
    exporter = MQMediaExporter::make(controller, MQMediaData::imageUIImage(picture(64, 48)),
                                     std::make_shared<MQExportMediaViewOptions>());
    exporter->show();
    vc = exporter->exportMediaVC();
    // Before the background step has run the bytes are the JPEG; read on the main thread.
    ASSERT_TRUE(vc->still().imageData());
    EXPECT_EQ(typeOf(*vc->still().imageData()), "public.jpeg");
    settle();
    EXPECT_EQ(typeOf(*vc->still().editedImageData()), "public.png");
    EXPECT_EQ(sizeOf(*vc->still().editedImageData()), CGSizeMake(64, 48));
    controller->dismissViewControllerAnimated(false);
    run(0.1);

    // JPEG bytes, JPEG original: byte for byte.
    storeFormat(MQImageFormatType::jpeg);
    const NSData original = jpegOf(4000, 3000);
    // The stored settings ask for JPEG at original size and the input is just that, so the bytes
    // must come through untouched. Comparing the whole data catches an encoding that changes
    // neither type nor size.
    present(MQMediaData::imageData(original));
    EXPECT_EQ(*vc->still().editedImageData(), original);

    struct Case {
        MQImageExportSizeType::Value size;
        CGSize want;
    };
    // The size limits the longer side and the shorter one follows: 3000 * 2048 / 4000 = 1536 for
    // medium, 3000 * 1024 / 4000 = 768 for small.
    for (auto c :
         {Case{MQImageExportSizeType::medium, {2048, 1536}}, Case{MQImageExportSizeType::small, {1024, 768}}}) {
        storeSize(c.size);
        // The setting is stored first and the preparation asked for afterwards; settle() then
        // waits until the new bytes are in place.
        vc->prepareExportImageData(nullptr, false);
        settle();
        EXPECT_EQ(sizeOf(*vc->still().editedImageData()), c.want);
    }
    // Back to the original size: the original bytes again, not the last resize.
    storeSize(MQImageExportSizeType::original);
    vc->prepareExportImageData(nullptr, false);
    settle();
    EXPECT_EQ(*vc->still().editedImageData(), original);
}

// A size is a limit: a still within it goes at its own size (its own bytes in its own format), never
// enlarged, and the popover's line tells the size that is written, to the pixel.
TEST_F(ExportScreenTest, NoSizeEnlargesAndTheLineTellsTheWrittenSize) {
    using S = MQImageExportSizeType;
    using F = MQImageFormatType;
    struct Case {
        CGFloat w, h;
        S::Value size;
        F::Value format;
        CGSize want;
    };
    // The limit is on the longer side, whichever that is. 512 × 512 stays as it is at each size,
    // and 2048 × 1279 at medium sits exactly on the limit and is not touched. At small the shorter
    // side is 1279 * 1024 / 2048 = 639.5, which is rounded to 640, in both the wide and the tall
    // case.
    for (auto c : {Case{512, 512, S::small, F::jpeg, {512, 512}}, Case{512, 512, S::medium, F::jpeg, {512, 512}},
                   Case{512, 512, S::large, F::png, {512, 512}}, Case{2048, 1279, S::medium, F::jpeg, {2048, 1279}},
                   Case{2048, 1279, S::small, F::jpeg, {1024, 640}}, Case{1279, 2048, S::small, F::png, {640, 1024}},
                   Case{1600, 1200, S::small, F::heic, {1024, 768}}}) {
        SCOPED_TRACE(testing::Message() << c.w << " × " << c.h << " at size " << int(c.size));
        storeFormat(c.format);
        storeSize(c.size);
        const NSData original = jpegOf(c.w, c.h);
        present(MQMediaData::imageData(original));
        ASSERT_TRUE(vc->still().editedImageData());
        EXPECT_EQ(typeOf(*vc->still().editedImageData()), F(c.format).typeIdentifier());
        EXPECT_EQ(sizeOf(*vc->still().editedImageData()), c.want);
        // The source is a JPEG, so its own bytes can be kept only when JPEG is asked for and the
        // size does not change. The 512 × 512 PNG case keeps its size but must be encoded, and so
        // does not fall under this check.
        if (c.format == F::jpeg && c.want == CGSizeMake(c.w, c.h)) {
            EXPECT_EQ(*vc->still().editedImageData(), original) << "its own bytes";
        }
        // The popover is made on its own and given the same size, so its line comes from its own
        // reckoning. It must round as the encoder does, or it would promise 1024 × 639 where 1024
        // × 640 is written.
        MQImageSettingsVC popover(std::make_shared<MQExportImageSettings>(), CGSizeMake(c.w, c.h));
        const std::string line = popover.sizeInfo(c.size);
        EXPECT_NE(line.find(std::to_string(int(c.want.width)) + " × " + std::to_string(int(c.want.height))),
                  std::string::npos)
            << line;
        controller->dismissViewControllerAnimated(false);
        run(0.1);
    }
}

namespace {

/// A photograph as a camera writes it: 2400 × 1800 stored, tagged to be turned a quarter to the right
/// (shown 1800 × 2400), with a camera, a date and a place. Stored, its blue patch is at the top left.
NSData cameraPhoto(CGFloat w = 2400, CGFloat h = 1800) {
    auto buffer = std::make_shared<NSData>();
    auto destination = CGImageDestinationCreateWithData(buffer, "public.jpeg", 1);
    CGImageDestinationAddImage(
        destination, picture(w, h)->CGImage(),
        Plist::dictionary(
            {{kCGImagePropertyOrientation, 6},
             {kCGImageDestinationLossyCompressionQuality, 0.9},
             {kCGImagePropertyExifDictionary,
              Plist::dictionary({{kCGImagePropertyExifDateTimeOriginal, "2024:05:01 10:20:30"}})},
             {kCGImagePropertyTIFFDictionary,
              Plist::dictionary({{kCGImagePropertyTIFFMake, "Lenscraft"}, {kCGImagePropertyTIFFModel, "LC-7"}})},
             {kCGImagePropertyGPSDictionary, Plist::dictionary({{kCGImagePropertyGPSLatitude, 50.88},
                                                                {kCGImagePropertyGPSLatitudeRef, "N"},
                                                                {kCGImagePropertyGPSLongitude, 4.7},
                                                                {kCGImagePropertyGPSLongitudeRef, "E"}})}}));
    // The destination writes into the shared buffer, and the data is complete only once it has
    // been finalized; the copy is taken after that.
    EXPECT_TRUE(CGImageDestinationFinalize(destination));
    return *buffer;
}

/// Whether the pixel at (fx, fy) of the picture, as stored, is the blue of the patch.
bool blueAt(const NSData& data, double fx, double fy) {
    auto image = CGImageSourceCreateImageAtIndex(CGImageSourceCreateWithData(data), 0);
    if (!image) return false;
    const size_t w = CGImageGetWidth(image), h = CGImageGetHeight(image);
    const auto rgba = CGImageCopyRGBA(image);
    // Four bytes a pixel, row after row. In a picture of 1536 × 2048 the point (0.9, 0.25) is
    // column 1382 of row 512, so its red byte is at (512 * 1536 + 1382) * 4. Both fractions must
    // stay below 1, or the index leaves the picture.
    const size_t at = (size_t(fy * double(h)) * w + size_t(fx * double(w))) * 4;
    // The patch has blue at about 204 and red at about 26, the ground red at about 230 and blue at
    // about 26. The limits of 150 and 80 lie well between, so the small shifts of lossy encoding
    // do not change the answer.
    return rgba[at + 2] > 150 && rgba[at] < 80;
}

}  // namespace

// A re-encoded still keeps what travels with a photograph (camera, date taken, place) and is written
// upright with orientation 1; so is a HEIC original of a photo taken sideways.
TEST_F(ExportScreenTest, ReencodedStillsKeepTheirMetadataAndAreUpright) {
    struct Case {
        MQImageFormatType::Value format;
        MQImageExportSizeType::Value size;
        CGSize want;
    };
    // The sizes wanted are those of the upright picture. It is shown 1800 × 2400, so at medium the
    // longer side becomes 2048 and the other 1800 * 2048 / 2400 = 1536. The HEIC case keeps the
    // size but changes the format, which forces an encoding too.
    for (auto c : {Case{MQImageFormatType::jpeg, MQImageExportSizeType::medium, {1536, 2048}},
                   Case{MQImageFormatType::heic, MQImageExportSizeType::original, {1800, 2400}}}) {
        SCOPED_TRACE(MQImageFormatType(c.format).descriptiveName());
        storeFormat(c.format);
        storeSize(c.size);
        present(MQMediaData::imageData(cameraPhoto()));
        ASSERT_TRUE(vc->still().editedImageData());
        const NSData out = *vc->still().editedImageData();
        EXPECT_EQ(typeOf(out), MQImageFormatType(c.format).typeIdentifier());
        auto p = MQImageHelper::getMetadataProperties(out);
        ASSERT_TRUE(p);
        EXPECT_EQ(sizeOf(out), c.want) << "stored upright";
        const Plist* orientation = p->objectForKey(kCGImagePropertyOrientation);
        // A missing tag means upright just as 1 does, so both pass. A leftover 6 would have
        // viewers turn the already turned pixels a second time.
        EXPECT_TRUE(!orientation || orientation->intValue() == 1);
        const Plist* exif = p->objectForKey(kCGImagePropertyExifDictionary);
        const Plist* tiff = p->objectForKey(kCGImagePropertyTIFFDictionary);
        const Plist* gps = p->objectForKey(kCGImagePropertyGPSDictionary);
        ASSERT_TRUE(exif && tiff && gps);
        EXPECT_EQ((*exif)[kCGImagePropertyExifDateTimeOriginal].stringValue(), "2024:05:01 10:20:30");
        EXPECT_EQ((*tiff)[kCGImagePropertyTIFFMake].stringValue(), "Lenscraft");
        EXPECT_EQ((*tiff)[kCGImagePropertyTIFFModel].stringValue(), "LC-7");
        EXPECT_NEAR((*gps)[kCGImagePropertyGPSLatitude].doubleValue(), 50.88, 1e-4);
        EXPECT_EQ((*gps)[kCGImagePropertyGPSLatitudeRef].stringValue(), "N");
        EXPECT_NEAR((*gps)[kCGImagePropertyGPSLongitude].doubleValue(), 4.7, 1e-4);
        // The stored top-left patch, turned a quarter to the right, is at the top right of the pixels.
        EXPECT_TRUE(blueAt(out, 0.9, 0.25));
        EXPECT_FALSE(blueAt(out, 0.1, 0.25));
        EXPECT_FALSE(blueAt(out, 0.9, 0.75));
        controller->dismissViewControllerAnimated(false);
        run(0.1);
    }
}

// Guards the order of background work. Two encodings may be under way at once, and the result kept
// must be that of the last request, not of the last to finish.
TEST_F(ExportScreenTest, NewestRequestWinsAndTargetsShipCurrentBytes) {
    present(MQMediaData::imageData(jpegOf(3000, 2000)));
    // Large PNG (slow) asked first, small JPEG after: the later request stays whatever finishes last.
    storeFormat(MQImageFormatType::png);
    storeSize(MQImageExportSizeType::large);
    vc->prepareExportImageData(nullptr, false);
    storeFormat(MQImageFormatType::jpeg);
    storeSize(MQImageExportSizeType::small);
    vc->prepareExportImageData(nullptr, false);
    settle();
    EXPECT_EQ(typeOf(*vc->still().editedImageData()), "public.jpeg");
    // 2000 * 1024 / 3000 is 682.67, so the height is rounded up to 683.
    EXPECT_EQ(sizeOf(*vc->still().editedImageData()), CGSizeMake(1024, 683));

    // The format changes and Copy runs at once: the clipboard gets PNG bytes under the PNG type.
    storeFormat(MQImageFormatType::png);
    // No preparation is asked for between the change of format and this press. The export has to
    // notice that the bytes at hand are out of date and wait for new ones, or JPEG bytes would
    // land under the PNG type.
    vc->exportOptionSelected(T::systemCopy);
    settle();
    auto copied = UIPasteboard::generalPasteboard()->dataForPasteboardType("public.png");
    ASSERT_TRUE(copied);
    EXPECT_EQ(typeOf(*copied), "public.png");
    // Only the format was changed after the last preparation, so the small size still holds.
    EXPECT_EQ(sizeOf(*copied), CGSizeMake(1024, 683));
    EXPECT_FALSE(vc->isPendingExportInProgress());
}

TEST_F(ExportScreenTest, PreviewOfALargeStillIsDownscaledInTheBackground) {
    UIDeviceProfile p;  // 3x phone
    UIDevice::setProfile(p);
    // The window is made here, after the profile is set, so that it belongs to the 3x screen.
    // present() finds it and does not make another.
    window = std::make_shared<UIWindow>();
    controller = std::make_shared<UIViewController>();
    window->setRootViewController(controller);
    window->makeKeyAndVisible();
    run(0.05);
    present(MQMediaData::imageData(jpegOf(4000, 3000)));
    auto preview = vc->previewImageView.lock();
    // Takes away what the sheet has loaded by itself, so the picture found later comes from the
    // load called below and fits the frame set here.
    preview->setImage(nullptr);
    preview->setFrame(CGRectMake(0, 0, 300, 400));
    vc->preview().loadPreviewImage();
    settle();
    ASSERT_TRUE(preview->image());
    const CGSize shown = preview->image()->size();
    // The picture's size is in points, so it is multiplied by its scale to get pixels. The
    // preview's longer side is 400 points, which on a 3x screen is 1200 pixels: that is all the
    // 4000 pixel still needs to be loaded at.
    EXPECT_EQ(std::max(shown.width * preview->image()->scale(), shown.height * preview->image()->scale()), 1200);
    // A still smaller than the preview is shown as it is.
    controller->dismissViewControllerAnimated(false);
    run(0.1);
    present(MQMediaData::imageData(jpegOf(800, 600)));
    preview = vc->previewImageView.lock();
    preview->setImage(nullptr);
    // At 3x this frame holds 3000 × 2100 pixels, far more than the still has. It must keep its 800
    // × 600 and not be blown up.
    preview->setFrame(CGRectMake(0, 0, 1000, 700));
    vc->preview().loadPreviewImage();
    settle();
    ASSERT_TRUE(preview->image());
    EXPECT_EQ(preview->image()->size(), CGSizeMake(800, 600));
}

TEST_F(ExportScreenTest, TheFirstLayoutFitsThePreviewFromTheStillsPropertiesAlone) {
    // Before any worker has run, the preview's frame already has the still's proportions, read
    // from its encoded properties, for a wide and for a tall still.
    showWindow();
    for (CGSize px : {CGSizeMake(4000, 1000), CGSizeMake(1000, 2000)}) {
        // Built by hand and not through present(), which would run the loop and let the workers
        // finish before the first layout could be looked at.
        exporter = MQMediaExporter::make(controller, MQMediaData::imageData(jpegOf(px.width, px.height)),
                                         std::make_shared<MQExportMediaViewOptions>());
        exporter->show();
        vc = exporter->exportMediaVC();
        ASSERT_TRUE(vc);
        // The sheet at its large height, laid out before any turn of the run loop.
        vc->view()->setFrame(window->bounds());
        vc->view()->layoutIfNeeded();
        vc->view()->layoutIfNeeded();
        auto preview = vc->previewImageView.lock();
        ASSERT_TRUE(preview);
        // No picture yet: this shows that the frame's proportions do not come from a decoded
        // image.
        EXPECT_FALSE(preview->image());
        const CGRect f = preview->frame();
        ASSERT_GT(f.size.height, 0);
        // The expected ratios are 4 for the wide still and 0.5 for the tall one, so a preview that
        // fell back to one fixed shape would fail at least one of them.
        EXPECT_NEAR(f.size.width / f.size.height, px.width / px.height, 0.02) << px.width << "x" << px.height;
        // Lets the background work come to its end before the sheet is closed and the next one is
        // made.
        settle();
        controller->dismissViewControllerAnimated(false);
        run(0.1);
    }
}

TEST_F(ExportScreenTest, CountersPerTargetAndOneExportForTwoQuickTaps) {
    present(MQMediaData::imageData(jpegOf(64, 48)));
    // The readings that the rest of this test counts from. At its end there have been three
    // attempts (copy, message, print) and one success (copy).
    const long a = attempted(), s = succeeded();
    // The format changed: the first tap waits for the re-encoding, the second is ignored meanwhile.
    storeFormat(MQImageFormatType::png);
    icon(T::systemCopy)->buttonAction();
    EXPECT_TRUE(vc->isPendingExportInProgress());
    // A tap that comes while another export is pending is dropped altogether: it is not queued,
    // opens no composer and does not even count as an attempt.
    icon(T::mail)->buttonAction();
    settle();
    EXPECT_EQ(attempted(), a + 1);
    EXPECT_EQ(succeeded(), s + 1);
    EXPECT_FALSE(vc->targets().presentedMailComposer());
    ASSERT_TRUE(UIPasteboard::generalPasteboard()->dataForPasteboardType("public.png"));
    // Message: no account here, so it says so; an attempt, no success.
    vc->exportOptionSelected(T::message);
    // The alert has to be dismissed again before printing is tried, because the sheet can present
    // one thing at a time.
    run(0.3);
    ASSERT_TRUE(alert());
    EXPECT_EQ(alert()->title(), *MQAlertHelper::Alerts::noMessageAccount().title);
    EXPECT_EQ(attempted(), a + 2);
    alert()->dismissViewControllerAnimated(false);
    run(0.3);
    // Print opens the print panel and never counts a success.
    vc->exportOptionSelected(T::systemPrint);
    run(0.3);
    ASSERT_TRUE(vc->targets().printController());
    // The panel was given something to print: a PDF path is set before the user has decided
    // anything.
    EXPECT_FALSE(vc->targets().printController()->lastPDFPath().empty());
    // Cancelling leaves both counters alone. The attempt was counted when the target was chosen,
    // and printing adds no success.
    vc->targets().printController()->cancel();
    run(0.3);
    EXPECT_EQ(attempted(), a + 3);
    EXPECT_EQ(succeeded(), s + 1);
}

TEST_F(ExportScreenTest, MovieCopyAndPrintCountAnAttemptOnly) {
    WEMBLE_REQUIRE_PHOTOS("tree.avi");
    present(MQMediaData::videoURL(NSURL::fileURLWithPath(movie())));
    const long a = attempted(), s = succeeded();
    // Neither target does anything for a movie, but both presses count as attempts. They follow
    // one another without a wait, so the first must not leave the sheet busy, or the second would
    // be dropped and the count would be a + 1.
    vc->exportOptionSelected(T::systemCopy);
    vc->exportOptionSelected(T::systemPrint);
    run(0.3);
    EXPECT_EQ(attempted(), a + 2);
    EXPECT_EQ(succeeded(), s);
    EXPECT_FALSE(vc->presentedViewController());
    EXPECT_FALSE(UIPasteboard::generalPasteboard()->hasImages());
}

// The movie is opened and its tracks read on a worker, the player made on the main queue
// afterwards: the sound switch pressed before that holds for the player, which loops once
// the sheet is at its large height; a sheet closed before the movie is open is freed at once
// and nothing is made for it.
TEST_F(ExportScreenTest, TheMovieOpensOnAWorkerAndThePlayerKeepsTheSwitchAndLoops) {
    WEMBLE_REQUIRE_PHOTOS("tree.avi");
    showWindow();
    auto o = std::make_shared<MQExportMediaViewOptions>();
    o->isAudioMutingInVideoExportAvailable = true;
    // Built by hand, since present() would wait until the movie is open, and the press below has
    // to come before that.
    exporter = MQMediaExporter::make(controller, MQMediaData::videoURL(NSURL::fileURLWithPath(movie())), o);
    exporter->show();
    vc = exporter->exportMediaVC();
    ASSERT_TRUE(vc);
    EXPECT_FALSE(vc->preview().player()) << "made only once the movie is open";
    // Turns the sound off while there is no player to mute. The sheet must remember the switch and
    // apply it when the player is made.
    vc->audioButtonTapped();
    settle();
    ASSERT_TRUE(vc->preview().player());
    ASSERT_TRUE(vc->preview().playerLayer());
    // The player's layer has to hang in the preview's own layer; a player without that would run
    // and show nothing.
    EXPECT_EQ(vc->preview().playerLayer()->superlayer(), vc->previewImageView.lock()->layer().get());
    EXPECT_TRUE(vc->preview().player()->isMuted());
    vc->audioButtonTapped();
    EXPECT_FALSE(vc->preview().player()->isMuted());

    auto sheet = vc->sheetPresentationController();
    ASSERT_TRUE(sheet);
    // The detent is chosen and the view then given the frame that goes with it, so that the sheet
    // is laid out at its large height, where the movie plays.
    sheet->setSelectedDetentIdentifier("large");
    vc->view()->setFrame(sheet->frameOfPresentedViewInContainerView(window->bounds(), window->safeAreaInsets()));
    vc->view()->layoutIfNeeded();
    run(0.5);
    ASSERT_EQ(vc->sheetSize, MQExportMediaVC::SheetSize::large);
    EXPECT_GT(vc->preview().player()->rate(), 0);
    // The item playing now is kept to be compared after the end has passed.
    const auto first = vc->preview().player()->currentItem();
    const double length = CMTimeGetSeconds(first->duration());
    ASSERT_GT(length, 1);
    // One second past the end, so the movie must have started over. The loop goes on with another
    // item than the first, and the time is then around 1 s; the limit of 2.5 s leaves room for
    // delays while still ruling out a player that ran on or stopped at the end.
    run(length + 1);
    EXPECT_GT(vc->preview().player()->rate(), 0) << "still playing after the end";
    EXPECT_NE(vc->preview().player()->currentItem(), first);
    EXPECT_LT(CMTimeGetSeconds(vc->preview().player()->currentTime()), 2.5);
    controller->dismissViewControllerAnimated(false);
    run(0.1);
    // Both references to the first sheet are dropped, so the part below deals with the second one
    // alone.
    exporter.reset();
    vc.reset();

    // Its view loaded (the movie starts opening), then dropped at once.
    auto dropped = std::make_shared<MQExportMediaVC>(MQMediaData::videoURL(NSURL::fileURLWithPath(movie())), o);
    // Asking for the view loads it, and that is what starts the opening of the movie; the one
    // pending preparation confirms that work is under way.
    ASSERT_TRUE(dropped->view());
    EXPECT_EQ(dropped->pendingPreparations(), 1);
    // A weak reference sees whether the sheet is gone without keeping it alive. The test holds the
    // one strong reference it knows of, so if the sheet survives the reset, the worker is the one
    // holding it.
    std::weak_ptr<MQExportMediaVC> closed = dropped;
    dropped.reset();
    EXPECT_TRUE(closed.expired()) << "the movie still being opened holds no reference to the sheet";
    // Gives the worker time to finish without turning the run loop. The run after it delivers
    // whatever the worker left for the main queue, which has to cope with a sheet that no longer
    // exists.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    run(0.1);
}

TEST_F(ExportScreenTest, CopyOfHEICGivesJPEGAndAFormatOutOfRangeDoesNothing) {
    storeFormat(MQImageFormatType::heic);
    present(MQMediaData::imageData(jpegOf(64, 48)));
    // The export bytes really are HEIC, so the JPEG found on the pasteboard was converted for the
    // copy and not left from a different setting.
    ASSERT_EQ(typeOf(*vc->still().editedImageData()), "public.heic");
    vc->exportOptionSelected(T::systemCopy);
    settle();
    auto copied = UIPasteboard::generalPasteboard()->dataForPasteboardType("public.jpeg");
    ASSERT_TRUE(copied);
    EXPECT_EQ(typeOf(*copied), "public.jpeg");
    auto decoded = UIImage::imageWithData(*copied);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->size(), CGSizeMake(64, 48));
    // The HEIC must not be offered beside the JPEG, or a receiver could pick the form it cannot
    // read.
    EXPECT_FALSE(UIPasteboard::generalPasteboard()->dataForPasteboardType("public.heic"));
    // Staged in the app's own temporary folder, which no other running copy of the app clears.
    std::error_code ec;
    std::vector<fs::path> staged;
    // The error code keeps a missing folder from throwing; the list then stays empty and the check
    // on its size reports it. Exactly one file is expected, with the very bytes that were put on
    // the pasteboard.
    for (auto& e : fs::directory_iterator(fs::path(NSTemporaryDirectory()) / "Pasteboard", ec))
        staged.push_back(e.path());
    ASSERT_EQ(staged.size(), 1u);
    EXPECT_EQ(NSDataContentsOfFile(staged[0].string()), copied);

    UIPasteboard::generalPasteboard()->clear();
    // The setting holds a plain number, so it can hold one that names no format. The targets must
    // then do nothing: no file, no panel, no success, and no fallback to some other format.
    MQStoringManager::MediaExport::setImageFormat(5);
    const long s = succeeded();
    for (T t : {T::systemCopy, T::systemShare, T::mail, T::message}) vc->exportOptionSelected(t);
    run(0.3);
    EXPECT_FALSE(UIPasteboard::generalPasteboard()->hasImages());
    EXPECT_FALSE(vc->targets().presentedShareSheet());
    EXPECT_FALSE(vc->targets().presentedMailComposer());
    EXPECT_FALSE(vc->targets().writeStillFile(vc->shipment()));
    EXPECT_EQ(succeeded(), s);
}

TEST_F(ExportScreenTest, AFailedCustomRenderBringsTheControlsBack) {
    auto host = std::make_shared<ExportHost>();
    storeSize(MQImageExportSizeType::medium);
    // The host's render is still null, and custom rendering is required, so the export must ask
    // the host and get nothing back.
    present(MQMediaData::imageUIImage(picture(64, 48)), nullptr, host, true);
    vc->exportOptionSelected(T::systemCopy);
    // The overlay is up as soon as the target is chosen, before the host has been asked or has
    // answered.
    EXPECT_FALSE(vc->exportLoadingProgressView.lock()->isHidden());
    ASSERT_TRUE(waitFor([&] { return !vc->isPendingExportInProgress(); }));
    run(0.5);
    // The host is asked with the stored number of the size, and medium is stored as 2. The -1 it
    // started from would mean that no question came.
    EXPECT_EQ(host->askedSize, 2);
    EXPECT_TRUE(vc->exportLoadingProgressView.lock()->isHidden());
    EXPECT_FALSE(vc->bottomControlsView.lock()->isHidden());
    EXPECT_FALSE(UIPasteboard::generalPasteboard()->hasImages());

    // The next try, rendered, runs: the host's picture in the stored format.
    host->render = picture(300, 200);
    vc->exportOptionSelected(T::systemCopy);
    ASSERT_TRUE(waitFor([&] { return UIPasteboard::generalPasteboard()->hasImages(); }));
    settle();
    run(1.2);
    auto copied = UIPasteboard::generalPasteboard()->dataForPasteboardType("public.jpeg");
    ASSERT_TRUE(copied);
    EXPECT_EQ(sizeOf(*copied), CGSizeMake(300, 200));
    EXPECT_TRUE(vc->exportLoadingProgressView.lock()->isHidden()) << "hidden a second after the export started";

    // Cancel on the overlay gives the targets back too.
    host->render = nullptr;
    // The overlay is put up directly, with no export behind it, to check that cancelling by itself
    // leaves the sheet ready for the next press.
    vc->layout().showExportProgress();
    vc->loadingProgressViewDidTapCancel();
    EXPECT_FALSE(vc->isPendingExportInProgress());
}

TEST_F(ExportScreenTest, SettingsPopoversLinesHeightsAndHEICRemoval) {
    auto settings = std::make_shared<MQExportImageSettings>();
    struct Case {
        bool format, size;
        CGFloat height;
    };
    // The popover grows with what it shows: 343 points for format and size, 208 for either one
    // alone, and 0 when there is nothing to set.
    for (auto c : {Case{true, true, 343}, Case{true, false, 208}, Case{false, true, 208}, Case{false, false, 0}}) {
        settings->showFormatSettings = c.format;
        settings->showSizeSettings = c.size;
        auto popover = std::make_shared<MQImageSettingsVC>(settings, CGSizeMake(4000, 3000));
        // Set before the view is asked for, because asking loads the view and the layout that
        // follows settles the height.
        popover->isPresentedInPopover = true;
        popover->view()->layoutIfNeeded();
        EXPECT_EQ(popover->preferredContentSize().height, c.height);
    }
    auto video = std::make_shared<MQVideoSettingsVC>(MQExportVideoSettings());
    video->isPresentedInPopover = true;
    video->view()->layoutIfNeeded();
    EXPECT_EQ(video->preferredContentSize().height, 193);

    // Movie resolutions: the sheet writes a movie at its own size, so nothing above it is offered
    // (a stored choice that is not offered stays stored) and the line says the size written; a movie
    // below every resolution shows its own size as the one choice, never an empty panel.
    MQStoringManager::MediaExport::setVideoResolution(1080);
    // A reference into the panel made above, not a copy, so that panel has to stay alive while the
    // cases below use it.
    const MQExportVideoSettings& offered = video->settings;  // the default list
    struct Movie {
        CGSize size;
        std::vector<std::string> offered;
        std::string line;
    };
    // What counts is the movie's shorter side. 1280 × 720 reaches 720p but not 1080p, and 1080 ×
    // 1920, though upright, reaches both. A size of zero means that nothing is known, so nothing
    // is left out and the line gives the resolution's own text.
    for (const auto& m :
         {Movie{CGSizeMake(640, 480), {"640 × 480"}, "640 × 480"}, Movie{CGSizeMake(1280, 720), {"720p"}, "1280 × 720"},
          Movie{CGSizeMake(1080, 1920), {"720p", "1080p"}, "1080 × 1920"}, Movie{CGSizeZero, {"720p", "1080p"}, ""}}) {
        auto popover = std::make_shared<MQVideoSettingsVC>(offered, m.size);
        popover->view()->layoutIfNeeded();
        auto control = popover->resolutionSegmentedControl.lock();
        ASSERT_TRUE(control);
        std::vector<std::string> titles;
        for (long i = 0; i < control->numberOfSegments(); ++i) titles.push_back(control->titleForSegmentAtIndex(i));
        EXPECT_EQ(titles, m.offered) << m.size.width;
        EXPECT_EQ(control->isHidden(), m.offered.empty());
        const std::string line = popover->resolutionInfoLabel.lock()->text();
        if (m.line.empty())
            EXPECT_EQ(line, MQVideoResolutionType(MQVideoResolutionType::res720).exportInfo());
        else
            EXPECT_NE(line.find(m.line), std::string::npos) << line;
        if (m.offered.front() == "640 × 480") {
            // The one segment is the movie's own size, and it is selected although 1080 is what is
            // stored. Choosing it must leave the stored 1080 alone, as the last check of the pass
            // confirms.
            EXPECT_EQ(control->selectedSegmentIndex(), 0);
            popover->resolutionSegmentControlChanged(0);  // its own size: nothing to store
        } else {
            popover->resolutionSegmentControlChanged(0);
            EXPECT_EQ(MQStoringManager::MediaExport::videoResolution(), 720);
            // The line does not change with the choice, because the movie is written at its own
            // size whichever resolution is picked.
            EXPECT_EQ(popover->resolutionInfoLabel.lock()->text(), line);
            // Put back so that the next movie in the list starts from the same stored choice.
            MQStoringManager::MediaExport::setVideoResolution(1080);
        }
        EXPECT_EQ(MQStoringManager::MediaExport::videoResolution(), 1080);
    }

    // Size lines.
    settings->showFormatSettings = settings->showSizeSettings = true;
    MQImageSettingsVC landscape(settings, CGSizeMake(4000, 3000)), portrait(settings, CGSizeMake(3000, 4000)),
        none(settings, CGSizeZero);
    // The limit goes to the longer side, so the two shapes give the same numbers the other way
    // round: 3000 * 2048 / 4000 = 1536.
    EXPECT_NE(landscape.sizeInfo(MQImageExportSizeType::medium).find("2048 × 1536"), std::string::npos);
    EXPECT_NE(portrait.sizeInfo(MQImageExportSizeType::medium).find("1536 × 2048"), std::string::npos);
    EXPECT_NE(none.sizeInfo(MQImageExportSizeType::original).find("0 × 0"), std::string::npos);
    EXPECT_NE(none.sizeInfo(MQImageExportSizeType::small).find("0 × 0"), std::string::npos) << "no size is made up";

    // Without HEIC: JPEG and PNG at the first two positions, PNG stored as PNG, the host's list kept.
    MQStoringManager::userDefaults().setBool(
        false, MQStoringManager::Device::key(MQStoringManager::Device::Keys::isHEICSupported));
    storeFormat(MQImageFormatType::heic);
    auto popover = std::make_shared<MQImageSettingsVC>(settings, CGSizeMake(4000, 3000));
    popover->view()->layoutIfNeeded();
    auto control = popover->formatSegmentedControl.lock();
    ASSERT_EQ(control->numberOfSegments(), 2);
    EXPECT_EQ(control->selectedSegmentIndex(), -1) << "a stored HEIC selects nothing";
    // In the full list PNG is at index 2; without HEIC it moves up to 1. The position must be
    // looked up in the list as shown, or this press would store the wrong format. PNG is stored as
    // 2 and JPEG as 1, whatever the positions.
    popover->formatSegmentControlChanged(1);
    EXPECT_EQ(MQStoringManager::MediaExport::imageFormat(), 2);
    popover->formatSegmentControlChanged(0);
    EXPECT_EQ(MQStoringManager::MediaExport::imageFormat(), 1);
    // HEIC is taken out of the popover's own list. These settings are shared with the host, so
    // removing it from them would change the host's options for good.
    EXPECT_EQ(settings->supportedFormats.size(), 3u) << "the host's options keep HEIC";
    popover->sizeSegmentControlChanged(1);  // the default order: small, medium, large, original
    EXPECT_EQ(MQStoringManager::MediaExport::imageSize(), 2);
    EXPECT_NE(popover->sizeInfoLabel.lock()->text().find("2048 × 1536"), std::string::npos);
}

TEST_F(ExportScreenTest, AChangeInThePopoverReachesTheExportBytes) {
    auto o = std::make_shared<MQExportMediaViewOptions>();
    o->isSettingsAvailable = true;
    auto host = std::make_shared<ExportHost>();
    present(MQMediaData::imageData(jpegOf(4000, 3000)), o, host);
    EXPECT_FALSE(vc->settingsButton.lock()->isHidden());
    vc->settingsButtonTapped();
    run(0.5);
    auto popover = std::dynamic_pointer_cast<MQImageSettingsVC>(vc->presentedSettings());
    ASSERT_TRUE(popover);
    // The size the host answers with, and the same as the still's, so the popover's lines fit what
    // will be written.
    EXPECT_EQ(popover->originalImageSize, CGSizeMake(4000, 3000));
    EXPECT_EQ(popover->preferredContentSize().height, 343);
    popover->formatSegmentControlChanged(2);  // PNG
    popover->sizeSegmentControlChanged(0);    // small
    // The test asks for no preparation itself: closing the popover must be enough for the sheet to
    // bring its bytes up to the new settings, and settle() waits for that.
    vc->dismissViewControllerAnimated(false);
    settle();
    EXPECT_EQ(typeOf(*vc->still().editedImageData()), "public.png");
    EXPECT_EQ(sizeOf(*vc->still().editedImageData()), CGSizeMake(1024, 768));
}

TEST_F(ExportScreenTest, ExportFileKeepsTheStillsEXIFAndHasASafeName) {
    const NSData plain = jpegOf(64, 48);
    MQPhotoMetadata exif;
    exif.exifDict = Plist::dictionary({{kCGImagePropertyExifUserComment, "from the camera"}});
    const NSData withExif = MQImageHelper::addMetadata(plain, exif, MQImageFormatType::jpeg);
    auto o = std::make_shared<MQExportMediaViewOptions>();
    // The still carries EXIF and the options carry TIFF. Both have to be in the written file, so
    // the host's metadata must be merged into the still's and not put in its place.
    o->photoMetadata = MQPhotoMetadata();
    o->photoMetadata->tiffDict = Plist::dictionary({{kCGImagePropertyTIFFSoftware, "Wemble"}});
    o->exportFileName = "../../trips/day 1";
    present(MQMediaData::imageData(withExif), o);
    auto url = vc->targets().writeStillFile(vc->shipment());
    ASSERT_TRUE(url);
    const auto folder =
        MQFileHelper::FileDirectoryType(MQFileHelper::FileDirectoryType::temporaryExportMediaView).url();
    // The slashes in the host's name would lead out of the export folder if used as they are. In
    // the file name each slash has become a dash and the dots at the front are gone, so
    // "../../trips/day 1" turns into "-..-trips-day 1" and the file stays in the folder.
    EXPECT_EQ(fs::path(url->path()).parent_path(), fs::path(folder->path()));
    EXPECT_EQ(fs::path(url->path()).filename(), "-..-trips-day 1.jpeg");
    auto props = MQImageHelper::getMetadataProperties(*NSDataContentsOfFile(url->path()));
    ASSERT_TRUE(props);
    const Plist* e = props->objectForKey(kCGImagePropertyExifDictionary);
    const Plist* t = props->objectForKey(kCGImagePropertyTIFFDictionary);
    ASSERT_TRUE(e && e->objectForKey(kCGImagePropertyExifUserComment));
    EXPECT_EQ((*e)[kCGImagePropertyExifUserComment].stringValue(), "from the camera");
    ASSERT_TRUE(t && t->objectForKey(kCGImagePropertyTIFFSoftware));
    EXPECT_EQ((*t)[kCGImagePropertyTIFFSoftware].stringValue(), "Wemble");
    // A second export replaces the folder's content.
    storeFormat(MQImageFormatType::png);
    vc->prepareExportImageData(nullptr, false);
    settle();
    auto second = vc->targets().writeStillFile(vc->shipment());
    ASSERT_TRUE(second);
    EXPECT_EQ(fs::path(second->path()).extension(), ".png");
    // One entry, although the second file has another extension and could not have overwritten the
    // first: the folder is emptied before each export.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder->path()), fs::directory_iterator()), 1);
    // A name of nothing but dots leaves nothing to use, so a fixed one steps in. An ordinary name
    // passes unchanged.
    EXPECT_EQ(MQExportTargets::safeFileName(".."), "Export");
    EXPECT_EQ(MQExportTargets::safeFileName("Photo"), "Photo");
}

TEST_F(ExportScreenTest, SaveLandsInTheLibraryAndTheAppsAlbum) {
    storeFormat(MQImageFormatType::png);
    auto o = std::make_shared<MQExportMediaViewOptions>();
    o->appAlbumName = "Exports";
    present(MQMediaData::imageData(jpegOf(64, 48)), o);
    const long s = succeeded();
    auto save = vc->saveToPhotoLibraryButton.lock();
    vc->didTapIconImageView(save.get());
    ASSERT_TRUE(waitFor([&] { return succeeded() == s + 1; }));
    run(0.5);
    // Found through the album's title, which shows in one step that the asset is in the library,
    // that the album was made, and that it holds the asset once.
    auto asset = onlyAssetIn("Exports");
    ASSERT_TRUE(asset);
    auto resources = PHAssetResource::assetResourcesForAsset(asset);
    ASSERT_FALSE(resources.empty());
    EXPECT_EQ(resources.front()->uniformTypeIdentifier(), "public.png");
    EXPECT_FALSE(vc->exportSuccessContainerView.lock()->isHidden());

    // A save that cannot happen says so and counts nothing.
    fs::remove_all(documents() + "/AppTemporary");
    fs::create_directories(documents());
    std::ofstream(documents() + "/AppTemporary") << "not a folder";
    // The first save's success panel must have gone, since a press while it stands is ignored and
    // no alert would come.
    run(1.5);
    vc->exportOptionSelected(T::photoLibrary);
    ASSERT_TRUE(waitFor([&] { return alert() != nullptr; }));
    EXPECT_EQ(alert()->title(), "Not Saved");
    EXPECT_EQ(succeeded(), s + 1);
    alert()->dismissViewControllerAnimated(false);
    run(0.2);

    // Refused access: the permission alert.
    library->setAuthorizationStatus(PHAccessLevel::readWrite, PHAuthorizationStatus::denied);
    vc->exportOptionSelected(T::photoLibrary);
    ASSERT_TRUE(waitFor([&] { return alert() != nullptr; }));
    EXPECT_EQ(alert()->title(), *MQAlertHelper::Alerts::photoAccessPermissionExport().title);
}

TEST_F(ExportScreenTest, MailHandsAnEmlWithTheAttachmentAndCountsOnlyWhenSent) {
    const fs::path drafts = dir + "/drafts";
    MFMailComposeViewController::setDraftsDirectory(drafts.string());
    // Keeps the composed mail from being passed to a mail program. It stays a draft, which is the
    // case where no success may be counted.
    UIApplication::sharedApplication()->setOpensURLsExternally(false);
    auto o = std::make_shared<MQExportMediaViewOptions>();
    o->exportFileName = "Trip";
    o->exportMailSubject = "Look at this";
    present(MQMediaData::imageData(jpegOf(64, 48)), o);
    const long s = succeeded();
    vc->exportOptionSelected(T::mail);
    run(0.5);
    auto composer = vc->targets().presentedMailComposer();
    ASSERT_TRUE(composer);
    EXPECT_EQ(composer->subject(), "Look at this");
    EXPECT_EQ(composer->attachmentCount(), 1u);
    composer->send();
    // The message file is written some time after send() returns, and its path is empty until
    // then.
    ASSERT_TRUE(waitFor([&] { return !composer->messageFilePath().empty(); }));
    run(0.5);
    const std::string eml = readText(composer->messageFilePath());
    EXPECT_NE(eml.find("Subject: Look at this"), std::string::npos);
    EXPECT_NE(eml.find("image/jpeg"), std::string::npos);
    EXPECT_NE(eml.find("Trip.jpeg"), std::string::npos);
    // The attachment's base64 decodes to the export bytes.
    const auto start = eml.find("\r\n\r\n", eml.find("Trip.jpeg")) + 4;
    const auto end = eml.find("--", start);
    std::string b64;
    // Mail wraps base64 into lines, and fromBase64 refuses line breaks, so white space is taken
    // out first.
    for (char c : eml.substr(start, end - start))
        if (!std::isspace(static_cast<unsigned char>(c))) b64 += c;
    auto decoded = fromBase64(b64);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, *vc->still().editedImageData());
    // Only a draft (no mail program took it): nothing counted, and the sheet says where the draft is.
    EXPECT_EQ(succeeded(), s);
    ASSERT_TRUE(waitFor([&] { return alert() != nullptr; })) << "the outcome is told";
    // The user is told the composer's own words for a saved mail, and they include the file's
    // path, so the draft can be found.
    EXPECT_EQ(alert()->message(), composer->outcomeText(MFMailComposeResultSaved));
    EXPECT_NE(alert()->message().find(composer->messageFilePath()), std::string::npos) << alert()->message();
    alert()->dismissViewControllerAnimated(false);
    run(0.2);

    // Handed to the desktop's mail program (a stand-in opener on PATH): counted once.
    fs::create_directories(dir + "/bin");
    const std::string note = dir + "/opened";
    std::ofstream(dir + "/bin/xdg-open") << "#!/bin/sh\nprintf '%s' \"$1\" > \"" << note << ".part\" && mv \"" << note
                                         << ".part\" \"" << note << "\"\n";
    fs::permissions(dir + "/bin/xdg-open", fs::perms::owner_all);
    const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (dir + "/bin:" + oldPath).c_str(), 1);
    UIApplication::sharedApplication()->setOpensURLsExternally(true);
    vc->exportOptionSelected(T::mail);
    run(0.5);
    auto second = vc->targets().presentedMailComposer();
    ASSERT_TRUE(second);
    second->send();
    // The result is kept and checked later, so that PATH and the opening of links are put back
    // even when no success was counted. An ASSERT at this point would leave both changed for the
    // tests after it.
    const bool counted = waitFor([&] { return succeeded() == s + 1; });
    UIApplication::sharedApplication()->setOpensURLsExternally(false);
    setenv("PATH", oldPath.c_str(), 1);
    EXPECT_TRUE(counted);
    ASSERT_TRUE(waitFor([&] { return fs::exists(note); }));
    // The opener was given the path of the second message, so it was that mail and not the earlier
    // draft that was handed over.
    EXPECT_EQ(readText(note), second->messageFilePath());
    run(0.5);  // the composer's closing animation
    ASSERT_TRUE(waitFor([&] { return alert() != nullptr; }));
    EXPECT_EQ(alert()->message(), second->outcomeText(MFMailComposeResultSent));
    MFMailComposeViewController::setDraftsDirectory("");
}

TEST_F(ExportScreenTest, InstagramWithoutItsAppAndPDFWithoutAHostOpenTheShareSheet) {
    auto o = std::make_shared<MQExportMediaViewOptions>();
    o->availableImageExportOptionTypes = {T::systemShare, T::instagram, T::pdf};
    present(MQMediaData::imageData(jpegOf(64, 48)), o);
    vc->exportOptionSelected(T::instagram);
    run(0.5);
    auto sheet = vc->targets().presentedShareSheet();
    ASSERT_TRUE(sheet);
    ASSERT_EQ(sheet->activityItems().size(), 1u);
    EXPECT_EQ(fs::path(sheet->activityItems()[0].url->path()).filename(), "FileName.jpeg");
    // Read after the share sheet has opened: opening it is no success yet. The success comes once
    // the sheet reports a completed activity.
    const long s = succeeded();
    sheet->completeWithActivityType(UIActivityTypeCopyToPasteboard, true);
    run(0.5);
    EXPECT_EQ(succeeded(), s + 1);
    vc->exportOptionSelected(T::pdf);
    run(0.5);
    // With no delegate to make a PDF, the target is not silent but offers the share sheet again.
    EXPECT_TRUE(vc->targets().presentedShareSheet());
}

TEST(ExportHelpers, DropAcceptsOneImageAndRefusesTwo) {
    auto view = std::make_shared<UIView>(CGRectMake(0, 0, 100, 100));
    auto helper = MQDropHelper::initWithView(view);
    const NSData png = UIImagePNGRepresentation(picture(8, 8));
    // Makes a new item with its own provider at each call, so the session with two images holds
    // two separate items.
    auto item = [&] { return std::make_shared<UIDragItem>(NSItemProvider::initWithData(png, "public.png")); };
    UIDropSession one({item()}, nullptr, CGPointZero), two({item(), item()}, nullptr, CGPointZero),
        text({std::make_shared<UIDragItem>(NSItemProvider::initWithText("hello"))}, nullptr, CGPointZero);
    EXPECT_TRUE(helper->canHandleSession(nullptr, one));
    EXPECT_FALSE(helper->canHandleSession(nullptr, two));
    EXPECT_FALSE(helper->canHandleSession(nullptr, text));
    EXPECT_EQ(helper->sessionDidUpdate(nullptr, one).operation(), UIDropOperationCopy);
    // A small delegate that keeps the number of images. It stays 0 until a drop is delivered, and
    // the wait below depends on that.
    struct Receiver : MQDropHelperDelegate {
        void didDropImages(const std::vector<std::shared_ptr<UIImage>>& images) override { got = images.size(); }
        size_t got = 0;
    };
    auto receiver = std::make_shared<Receiver>();
    helper->delegate = receiver;
    helper->supportedDropTypes = {MQDropItemType::file};  // changes nothing
    helper->performDrop(nullptr, one);
    // The image arrives later through the run loop, so the loop is turned until the delegate has
    // been called, for 10 s at the most.
    ASSERT_TRUE(NSRunLoop::mainRunLoop()->runUntilCondition([&] { return receiver->got > 0; }, 10));
    EXPECT_EQ(receiver->got, 1u);
    EXPECT_FALSE(MQDropItemTypeFromRawValue(3));
}

TEST(ExportHelpers, PasteboardAndPrintHelpers) {
    auto* pb = UIPasteboard::generalPasteboard();
    pb->setString("words");
    EXPECT_FALSE(MQPasteboardHelper::getImage());
    EXPECT_EQ(MQPasteboardHelper::getText(), "words");
    // New data takes the place of what was there, so the words are gone and getText has nothing to
    // give; text and picture do not stand side by side.
    pb->setDataForPasteboardType(UIImagePNGRepresentation(picture(8, 6)), "public.png");
    EXPECT_FALSE(MQPasteboardHelper::getText());
    ASSERT_TRUE(MQPasteboardHelper::hasImages());
    EXPECT_EQ(MQPasteboardHelper::getImage()->size(), CGSizeMake(8, 6));
    pb->clear();
    std::ostringstream out;
    MQPrintHelper::printThis("abc", out);
    EXPECT_EQ(out.str(), "abc\n");
}

// The sheet on a 3x phone with a photograph, at its three heights, and the
// two settings popovers: screenshots to look at (test-screens/commonui-export-*.png).
TEST_F(ExportScreenTest, SheetAtItsThreeHeightsAndThePopovers) {
    WEMBLE_REQUIRE_PHOTOS("leuvenB.jpg", "tree.avi");
    UIDevice::setProfile(UIDeviceProfile());  // the 3x phone
    // Window and controller are made after the profile is set, so that they match the 3x phone,
    // and with plain backgrounds on which the sheet's edges can be seen in the pictures.
    window = std::make_shared<UIWindow>();
    window->setBackgroundColor(UIColor::whiteColor());
    controller = std::make_shared<UIViewController>();
    controller->view()->setBackgroundColor(UIColor::systemGrayColor());
    window->setRootViewController(controller);
    window->makeKeyAndVisible();
    run(0.05);
    auto o = std::make_shared<MQExportMediaViewOptions>();
    o->isSettingsAvailable = true;
    auto host = std::make_shared<ExportHost>();
    present(MQMediaData::imageData(*NSDataContentsOfFile(wembletest::photoPath("leuvenB.jpg"))), o, host);
    auto sheet = vc->sheetPresentationController();
    // With a detent named, the height comes from the sheet's own frame for it and the second
    // argument is ignored; with an empty name the given height is used. Either way the view is
    // placed at the bottom edge, laid out and left to settle before a screenshot is taken.
    auto toHeight = [&](const std::string& detent, CGFloat height) {
        if (!detent.empty()) sheet->setSelectedDetentIdentifier(detent);
        const CGRect full = window->bounds();
        const CGFloat h = detent.empty()
                              ? height
                              : sheet->frameOfPresentedViewInContainerView(full, window->safeAreaInsets()).size.height;
        vc->view()->setFrame(CGRectMake(0, full.size.height - h, full.size.width, h));
        vc->view()->layoutIfNeeded();
        run(1.0);
        settle();
    };
    run(1.0);
    EXPECT_EQ(vc->sheetSize, MQExportMediaVC::SheetSize::small);
    EXPECT_TRUE(vc->previewImageView.lock()->isHidden());
    ASSERT_TRUE(window->writeScreenshot(screenshotPath("export-small")));
    // Half the height has no detent of its own, so it is given as a number. It lies between the
    // 0.3 and 0.6 borders and so gives the medium layout.
    toHeight("", 0.5 * window->bounds().size.height);
    EXPECT_EQ(vc->sheetSize, MQExportMediaVC::SheetSize::medium);
    EXPECT_FALSE(vc->previewImageView.lock()->isHidden());
    ASSERT_TRUE(window->writeScreenshot(screenshotPath("export-medium")));
    toHeight("large", 0);
    EXPECT_EQ(vc->sheetSize, MQExportMediaVC::SheetSize::large);
    ASSERT_TRUE(vc->previewImageView.lock()->image());
    ASSERT_TRUE(window->writeScreenshot(screenshotPath("export-large")));
    vc->settingsButtonTapped();
    run(1.0);
    ASSERT_TRUE(vc->presentedSettings());
    EXPECT_EQ(vc->presentedSettings()->view()->frame().size.height, 343);
    ASSERT_TRUE(window->writeScreenshot(screenshotPath("export-image-settings")));
    vc->dismissViewControllerAnimated(false);
    settle();
    controller->dismissViewControllerAnimated(false);
    run(0.3);

    auto m = std::make_shared<MQExportMediaViewOptions>();
    m->isSettingsAvailable = true;
    m->isAudioMutingInVideoExportAvailable = true;
    present(MQMediaData::videoURL(NSURL::fileURLWithPath(movie())), m);
    // The second sheet has its own presentation controller. toHeight captured this variable by
    // reference, so assigning to it here makes the helper work on the new sheet.
    sheet = vc->sheetPresentationController();
    toHeight("large", 0);
    EXPECT_TRUE(vc->preview().player());
    vc->audioButtonTapped();
    EXPECT_FALSE(vc->isAudioExportON());
    vc->settingsButtonTapped();
    run(1.0);
    ASSERT_TRUE(vc->presentedSettings());
    EXPECT_EQ(vc->presentedSettings()->view()->frame().size.height, 193);
    auto resolutions = std::dynamic_pointer_cast<MQVideoSettingsVC>(vc->presentedSettings());
    ASSERT_TRUE(resolutions);
    // movie() is called a second time for its path; the copy is already there. The popover must
    // have been told the movie's size, since that decides which resolutions it offers.
    EXPECT_EQ(resolutions->movieSize, *MQVideoHelper::getResolution(NSURL::fileURLWithPath(movie())))
        << "the popover knows the size the movie is written at";
    ASSERT_TRUE(window->writeScreenshot(screenshotPath("export-video-settings")));
}

// Presses and drags through the window's touch path, at the points a person aims at: the band along the
// sheet's top (grabber, gear, close) answers at the smallest height too, a touch beside the settings popover
// closes it, and the grabber drags the sheet through its three layouts and swipes it away.
TEST_F(ExportScreenTest, TheSheetsTopBandAnswersRealTouches) {
    auto o = std::make_shared<MQExportMediaViewOptions>();
    o->isSettingsAvailable = true;
    auto host = std::make_shared<ExportHost>();
    present(MQMediaData::imageData(jpegOf(40, 30)), o, host);
    ASSERT_EQ(vc->sheetSize, MQExportMediaVC::SheetSize::small);
    // Converting to a null view gives window coordinates, and these are what sendTouch takes.
    auto centre = [](const std::shared_ptr<UIView>& v) {
        const CGRect r = v->convertRectToView(v->bounds(), nullptr);
        return CGPointMake(CGRectGetMidX(r), CGRectGetMidY(r));
    };
    auto tap = [&](CGPoint p) {
        window->sendTouch(UITouchPhaseBegan, p);
        run(0.1);
        window->sendTouch(UITouchPhaseEnded, p);
        run(0.6);
    };
    // Held part way: the sheet's top edge follows the finger.
    auto dragFromTop = [&](CGFloat to, bool release) {
        const CGPoint from{window->bounds().size.width / 2, vc->view()->frame().origin.y + 8};
        window->sendTouch(UITouchPhaseBegan, from);
        for (int k = 1; k <= 10; ++k) {
            run(0.05);
            window->sendTouch(UITouchPhaseMoved, {from.x, from.y + (to - from.y) * k / 10});
        }
        if (!release) return;
        window->sendTouch(UITouchPhaseEnded, {from.x, to});
        run(0.8);
    };

    tap(centre(vc->settingsButton.lock()));
    ASSERT_TRUE(vc->presentedSettings()) << "the gear at the smallest height";
    // The popover's size line tells the still's own size when the host does not tell one.
    auto settings = std::dynamic_pointer_cast<MQImageSettingsVC>(vc->presentedSettings());
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->sizeInfoLabel.lock()->text().find("0 × 0"), std::string::npos)
        << settings->sizeInfoLabel.lock()->text();
    const CGFloat sheetTop = vc->view()->frame().origin.y;
    // This point lies on the sheet, so the touch has two things it could do. It must close the
    // popover and nothing more: the sheet neither moves nor begins to close.
    tap({20, sheetTop + 20});  // beside the popover, on the sheet
    EXPECT_FALSE(vc->presentedViewController()) << "a touch outside closes the popover";
    EXPECT_EQ(vc->view()->frame().origin.y, sheetTop);
    EXPECT_FALSE(vc->isBeingDismissed());

    const CGFloat H = window->bounds().size.height;
    // Held at half the height without letting go, to see that the layout changes while the finger
    // is still moving and does not wait for the release.
    dragFromTop(H * 0.5, false);
    run(0.3);
    EXPECT_EQ(vc->sheetSize, MQExportMediaVC::SheetSize::medium) << vc->view()->frame().size.height;
    // The same touch goes on nearly to the top of the window and ends there. On release the sheet
    // settles on its large detent, and both the layout and the selected identifier must say so.
    window->sendTouch(UITouchPhaseMoved, {window->bounds().size.width / 2, 20});
    window->sendTouch(UITouchPhaseEnded, {window->bounds().size.width / 2, 20});
    run(0.8);
    EXPECT_EQ(vc->sheetSize, MQExportMediaVC::SheetSize::large);
    EXPECT_EQ(vc->sheetPresentationController()->selectedDetentIdentifier(), "large");

    // Down below half the smallest height: swiped away, and the host hears of it.
    dragFromTop(H - 20, true);
    EXPECT_EQ(host->dismissed, 1);
    EXPECT_FALSE(controller->presentedViewController());

    // The close button at the smallest height.
    present(MQMediaData::imageData(jpegOf(40, 30)), o, host);
    ASSERT_EQ(vc->sheetSize, MQExportMediaVC::SheetSize::small);
    tap(centre(vc->closeButton.lock()));
    // The second sheet reports to the same host, so 2 means one report for the swipe and one for
    // the button, with none missing or doubled.
    EXPECT_EQ(host->dismissed, 2);
    EXPECT_FALSE(controller->presentedViewController());
}
