// The export vocabulary and the image helper, with images read back by the real decoders.

#include "CommonUITestSupport.h"
#include "MQExportMediaTypes.h"
#include "MQExportSettingsTypes.h"
#include "MQImageHelper.h"
#include "MQPhotoMetadata.h"
#include "MQStoringManager.h"

#include <AVFoundation/AVMediaFormat.h>
#include <CoreImage/CIImage.h>
#include <Foundation/UTType.h>
#include <ImageIO/CGImageSource.h>
#include <UIKit/UIGraphics.h>
#include <UIKit/UIImage.h>

#include <algorithm>
#include <vector>
#include <set>

namespace {

using Target = MQExportMediaOptionType;

// Checks the export targets, the format and size types and the image helper by calling them and
// comparing plain results. The target tests work on lists of values, on icons that a worker may
// still be drawing, and on a device profile that decides what the Mac filter removes. The helper
// tests make a flat-coloured picture, encode it in memory and feed the bytes back in to read type,
// size or metadata. Encoded data arrives through a callback, and the tests read the captured value
// right after the call, so the callback has to run before the helper returns.
class ExportTypesTest : public CommonUITest {};

TEST_F(ExportTypesTest, TargetsRawValuesTitlesAndLists) {
    EXPECT_FALSE(Target::fromRawValue("Mail"));
    EXPECT_EQ(Target::fromRawValue("mail"), Target(Target::mail));
    EXPECT_EQ(Target(Target::mastodon).title(), "Mastadon");
    EXPECT_EQ(Target::allCases().size(), 12u);
    EXPECT_EQ(Target::availableForVideo().size(), 9u);
    EXPECT_TRUE(Target::availableForType(MQMediaType::liveVideo).empty());
    EXPECT_TRUE(Target::availableForType(MQMediaType::none).empty());
    auto both = Target::availableForType(MQMediaType::imageAndVideo);
    std::set<std::string> names;
    // The set drops repeats, so 12 names from a list of 12 means that no target is listed twice,
    // even though image and video targets are asked for together and nine of the twelve suit
    // video.
    for (auto t : both) names.insert(t.rawValue());
    EXPECT_EQ(both.size(), 12u);
    EXPECT_EQ(names.size(), 12u);
    for (auto t : Target::allCases()) EXPECT_NE(t.iconImage(), nullptr) << t.rawValue();
}

// The icons are drawn on a worker ahead of the screen; one asked for while that
// runs is the same picture as one asked for after it, and afterwards every icon
// is the kept one.
TEST_F(ExportTypesTest, IconsAskedWhileTheyArePreparedAreTheSamePictures) {
    struct Drawn {
        CGSize size;
        CGFloat scale;
        std::vector<uint8_t> rgba;
    };
    // Takes size, scale and pixels from one image handle, so the three belong together even if a
    // later call returns another object. A null image gives an empty record, whose empty pixel
    // list is caught again in the final loop.
    auto draw = [](Target t) {
        auto image = t.iconImage();
        EXPECT_NE(image, nullptr) << t.rawValue();
        return image ? Drawn{image->size(), image->scale(), CGImageCopyRGBA(image->CGImage())} : Drawn{};
    };
    Target::prepareIconImages();
    std::vector<Drawn> during;
    // This has to sit between the prepare call and the wait: drawing after the wait would no
    // longer cover icons asked for while the worker may be running.
    for (auto t : Target::allCases()) during.push_back(draw(t));
    Target::waitForPreparedIconImages();
    Target::prepareIconImages();  // once per process: nothing more to wait for
    Target::waitForPreparedIconImages();
    const auto all = Target::allCases();
    // Records are paired by position, so this relies on allCases() giving the same order on both
    // calls.
    for (size_t i = 0; i < all.size(); ++i) {
        const Drawn after = draw(all[i]);
        EXPECT_EQ(after.size, during[i].size) << all[i].rawValue();
        EXPECT_EQ(after.scale, during[i].scale) << all[i].rawValue();
        EXPECT_EQ(after.rgba, during[i].rgba) << all[i].rawValue();
        EXPECT_FALSE(after.rgba.empty()) << all[i].rawValue();
        // This compares the two handles, not the pixels, so an equal picture drawn anew on each
        // call would fail here.
        EXPECT_EQ(all[i].iconImage(), all[i].iconImage()) << all[i].rawValue();
    }
}

TEST_F(ExportTypesTest, SocialTargetsLeaveOnAMacOnly) {
    std::vector<Target> list{Target::systemShare, Target::instagram, Target::mail, Target::tiktok};
    // The filter edits the vector it is given, so the phone pass works on a copy and leaves the
    // full list for the Mac pass.
    auto phone = list;
    Target::filterExportTypesForMac(phone);
    EXPECT_EQ(phone, list);
    UIDeviceProfile mac;
    mac.isiOSAppOnMac = true;
    // The filter takes no device argument; it finds out through the current device profile, so the
    // profile has to be set before the second call.
    UIDevice::setProfile(mac);
    Target::filterExportTypesForMac(list);
    // Instagram and TikTok go, and the two targets that stay keep their relative order.
    EXPECT_EQ(list, (std::vector<Target>{Target::systemShare, Target::mail}));
}

TEST_F(ExportTypesTest, FormatsFromTypeIdentifiers) {
    // Type identifiers match whatever their case, unlike the target raw values, where "Mail" is
    // refused and "mail" accepted.
    EXPECT_EQ(MQImageFormatType::fromTypeIdentifier("PUBLIC.PNG"), MQImageFormatType(MQImageFormatType::png));
    EXPECT_EQ(MQImageFormatType::fromTypeIdentifier(kUTTypeJPEG2000), MQImageFormatType(MQImageFormatType::jpeg));
    EXPECT_EQ(MQImageFormatType::fromTypeIdentifier(AVFileTypeHEIC), MQImageFormatType(MQImageFormatType::heic));
    EXPECT_FALSE(MQImageFormatType::fromTypeIdentifier("com.compuserve.gif"));
    // A resolution needs its exact raw value and is not rounded to a neighbour: 1600 is only 20
    // short of 1620 and still gives nothing.
    EXPECT_FALSE(MQVideoResolutionType::fromRawValue(1600));
    EXPECT_EQ(MQVideoResolutionType::fromRawValue(1620), MQVideoResolutionType(MQVideoResolutionType::res3K));
    EXPECT_FALSE(MQImageExportSizeType::fromRawValue(4));
    EXPECT_EQ(MQImageExportSizeType(MQImageExportSizeType::large).sizeLimit(), 3072.0);
    // The limit is optional, and the original size has none, so callers must test for a value
    // before doing arithmetic with it.
    EXPECT_FALSE(MQImageExportSizeType(MQImageExportSizeType::original).sizeLimit());
}

TEST_F(ExportTypesTest, DefaultFormatIsStoredAtOnce) {
    MQStoringManager::registerDefaults();
    MQExportImageSettings settings;
    EXPECT_EQ(settings.supportedSizes.back().type, MQImageExportSizeType(MQImageExportSizeType::original));
    // An identifier without a matching format empties the setting instead of throwing, and the
    // stored number then reads 1.
    settings.setDefaultExportFormat(std::string("com.compuserve.gif"));
    EXPECT_FALSE(settings.defaultExportFormat());
    EXPECT_EQ(MQStoringManager::MediaExport::imageFormat(), 1);
    settings.setDefaultExportFormat(MQImageFormatType::png);
    // No save call comes in between: the setter itself writes the new number, so the store and the
    // settings object agree straight away.
    EXPECT_EQ(MQStoringManager::MediaExport::imageFormat(), 2);
}

TEST_F(ExportTypesTest, SizeTextDropsFractionsAndNeverRunsTheTableAsAFormat) {
    // Fractions are cut, not rounded: 1023.9 prints as 1023, where rounding would give 1024.
    EXPECT_EQ(MQImageExportSizeType(MQImageExportSizeType::small).exportInfo(CGSizeMake(1023.9, 767.2)),
              "The exported image will be 1023 × 767 pixels.");
    EXPECT_EQ(MQImageFormatType(MQImageFormatType::png).exportInfo(),
              "PNG keeps every pixel exactly, at the cost of larger files.");
}

// The tests look only at the size, type and metadata of these pictures, so one flat colour is
// enough.
UIImageRef testImage(CGFloat w, CGFloat h) { return filledPicture(w, h, 0.2, 0.6, 0.9); }

class ImageHelperTest : public CommonUITest {};

TEST_F(ImageHelperTest, SizeRule) {
    // The longer side becomes the limit and the other follows in proportion: 4000 goes to 1024,
    // and 3000 × 1024 / 4000 = 768.
    EXPECT_EQ(MQImageHelper::getSize(CGSizeMake(4000, 3000), 1024), CGSizeMake(1024, 768));
    EXPECT_EQ(MQImageHelper::getSize(CGSizeMake(3000, 4000), 1024), CGSizeMake(768, 1024));
    // The limit is a target for the longer side, not a ceiling, so a 50 × 50 picture grows to 1024
    // × 1024.
    EXPECT_EQ(MQImageHelper::getSize(CGSizeMake(50, 50), 1024), CGSizeMake(1024, 1024));
    // A differing height alone does not ask for a resize: 100 against 50 is the same in both
    // calls, and the answer changes only when the width goes from 100 to 99.
    EXPECT_FALSE(MQImageHelper::isResizeNeeded(CGSizeMake(100, 100), CGSizeMake(100, 50)));
    EXPECT_TRUE(MQImageHelper::isResizeNeeded(CGSizeMake(100, 100), CGSizeMake(99, 50)));
}

TEST_F(ImageHelperTest, EncodesAndThrowsTheNamedErrors) {
    MQImageHelper helper;
    std::optional<NSData> png;
    helper.createImageData(MQImageSourceType::image(testImage(40, 30)), Plist::dictionary(), MQImageFormatType::png,
                           [&](const std::optional<NSData>& d) { png = d; });
    ASSERT_TRUE(png);
    auto source = CGImageSourceCreateWithData(*png);
    ASSERT_TRUE(source);
    EXPECT_EQ(CGImageSourceGetType(source), kUTTypePNG);
    EXPECT_EQ(MQImageHelper::getImageFormat(MQImageSourceType::data(*png)), MQImageFormatType(MQImageFormatType::png));
    // The format is read from encoded bytes; an image in memory has no container to inspect, so
    // the answer is empty.
    EXPECT_FALSE(MQImageHelper::getImageFormat(MQImageSourceType::image(testImage(4, 4))));

    // Turns the thrown error into a number so that both failures can be compared in one line. A
    // result of -1 means that nothing was thrown; other exception types pass through and fail the
    // test.
    auto code = [&](const MQImageSourceType& src) {
        try {
            helper.createImageData(src, Plist::dictionary(), MQImageFormatType::jpeg, nullptr);
        } catch (const MQCreateImageDataError& e) {
            return int(e.code());
        }
        return -1;
    };
    // Three stray bytes fail while the source is being opened, whereas a null image fails later
    // for want of a CGImage, so callers can tell bad data from a missing picture.
    EXPECT_EQ(code(MQImageSourceType::data(NSData{1, 2, 3})), MQCreateImageDataError::sourceCreationFailed);
    EXPECT_EQ(code(MQImageSourceType::image(nullptr)), MQCreateImageDataError::cgImageDoesNotExist);
}

TEST_F(ImageHelperTest, ThumbnailsAreJPEGOfTheLimit) {
    MQImageHelper helper;
    std::optional<NSData> pngData;
    helper.createImageData(MQImageSourceType::image(testImage(400, 200)), Plist::dictionary(), MQImageFormatType::png,
                           [&](const std::optional<NSData>& d) { pngData = d; });
    ASSERT_TRUE(pngData);
    for (bool temporary : {false, true}) {
        // Declared inside the loop so that the second pass cannot succeed on the thumbnail left by
        // the first.
        std::optional<NSData> thumb;
        helper.resizeImageUsingImageIO(MQImageSourceType::data(*pngData), 100, true, temporary,
                                       [&](const std::optional<NSData>& d) { thumb = d; });
        ASSERT_TRUE(thumb);
        auto decoded = UIImage::imageWithData(*thumb);
        ASSERT_TRUE(decoded);
        // 400 × 200 with a limit of 100 gives 200 × 100 / 400 = 50 for the height, whichever way
        // the temporary flag is set.
        EXPECT_EQ(decoded->size(), CGSizeMake(100, 50));
        EXPECT_EQ(MQImageHelper::getImageFormat(MQImageSourceType::data(*thumb)),
                  MQImageFormatType(MQImageFormatType::jpeg));
    }
    // Here the limit of 800 is above the source width of 400, so the picture is doubled to 800 ×
    // 400 instead of being left alone.
    auto enlarged = helper.resizeImage(MQImageSourceType::data(*pngData), 800, 1);
    ASSERT_TRUE(enlarged);
    EXPECT_EQ(enlarged->size(), CGSizeMake(800, 400));
}

TEST_F(ImageHelperTest, MetadataGoesInAndTheStillKeepsWhatItIsNotGiven) {
    MQImageHelper helper;
    std::optional<NSData> jpeg;
    helper.createImageData(MQImageSourceType::image(testImage(32, 32)), Plist::dictionary(), MQImageFormatType::jpeg,
                           [&](const std::optional<NSData>& d) { jpeg = d; });
    ASSERT_TRUE(jpeg);
    MQPhotoMetadata metadata;
    metadata.tiffDict = Plist::dictionary({{kCGImagePropertyTIFFDocumentName, "Wemble test"}});
    NSData tagged = MQImageHelper::addMetadata(*jpeg, metadata, MQImageFormatType::jpeg);
    auto properties = MQImageHelper::getMetadataProperties(tagged);
    ASSERT_TRUE(properties);
    const Plist* tiff = properties->objectForKey(kCGImagePropertyTIFFDictionary);
    ASSERT_TRUE(tiff);
    EXPECT_EQ((*tiff)[kCGImagePropertyTIFFDocumentName].stringValue(), "Wemble test");

    // Only GPS given: the TIFF dictionary written before stays.
    MQPhotoMetadata gpsOnly;
    gpsOnly.gpsDict = Plist::dictionary({{kCGImagePropertyGPSLatitude, 47.5}});
    // Starts from the tagged bytes, not the first JPEG, so there is a TIFF entry that the second
    // write could lose.
    NSData both = MQImageHelper::addMetadata(tagged, gpsOnly, MQImageFormatType::jpeg);
    auto after = MQImageHelper::getMetadataProperties(both);
    ASSERT_TRUE(after);
    const Plist* kept = after->objectForKey(kCGImagePropertyTIFFDictionary);
    // Both lookups return pointers, so they are checked before the next line dereferences them.
    ASSERT_TRUE(kept && kept->objectForKey(kCGImagePropertyTIFFDocumentName)) << "the still's own TIFF is kept";
    EXPECT_EQ((*kept)[kCGImagePropertyTIFFDocumentName].stringValue(), "Wemble test");
    const Plist* gps = after->objectForKey(kCGImagePropertyGPSDictionary);
    ASSERT_TRUE(gps && gps->objectForKey(kCGImagePropertyGPSLatitude));
    EXPECT_DOUBLE_EQ((*gps)[kCGImagePropertyGPSLatitude].doubleValue(), 47.5);
    // Bytes that are no image come back unchanged instead of raising an error, unlike
    // createImageData, which throws for such input.
    EXPECT_EQ(MQImageHelper::addMetadata(NSData{1, 2}, metadata, MQImageFormatType::jpeg), (NSData{1, 2}));
}

TEST_F(ImageHelperTest, HEICProbeIsFalseWithoutItsImage) {
    auto empty = NSBundle::bundleWithPath(dir);
    ASSERT_TRUE(empty);
    // A missing probe image counts as no support and does not raise an error.
    EXPECT_FALSE(MQImageHelper::checkHEICSupport(empty));
    (void)MQImageHelper::checkHEICSupport();  // the real probe answers either way without throwing
}

TEST_F(ImageHelperTest, CropsAndOrientsCameraImages) {
    MQImageHelper helper;
    // A colour image in Core Image has no bounds, so it is cropped to give the test a finite 40 ×
    // 20 extent.
    auto image = CIImage::imageWithColor(CIColor::blueColor())->imageByCroppingToRect(CGRectMake(0, 0, 40, 20));
    auto cropped = helper.cropImage(image, CGRectMake(10, 5, 20, 10));
    ASSERT_TRUE(cropped);
    // The result is moved to the origin. A bare Core Image crop would keep the offset and report
    // (10, 5, 20, 10).
    EXPECT_EQ(cropped->extent(), CGRectMake(0, 0, 20, 10));
    // An unknown orientation returns the very image passed in, with no transform added.
    EXPECT_EQ(
        MQImageHelper::ciImageForInterfaceOrientation(image, MQCameraLocationType::back, UIInterfaceOrientationUnknown),
        image);
    auto turned = MQImageHelper::ciImageForInterfaceOrientation(image, MQCameraLocationType::back,
                                                                UIInterfaceOrientationLandscapeLeft);
    // A quarter turn swaps the sides, so 40 × 20 becomes 20 × 40.
    EXPECT_EQ(turned->extent().size, CGSizeMake(20, 40));
}

}  // namespace
