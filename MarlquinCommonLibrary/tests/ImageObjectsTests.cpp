/*
 * Checks the helpers that turn colours into strings, components and archives, and those that move
 * pictures between UIKit, Core Image, raw buffers and OpenCV, along with filters built on them.
 * The device profile and the main bundle are shared by the whole process, so the code that
 * replaces them saves the old value and puts it back for later tests. IplImage results belong to
 * the caller and are released by hand. Pixel checks mostly read RGBA bytes, four to a pixel,
 * starting at the top left.
 */
#include "MQImageFixer.h"
#include "MQOpenCVSimpleComic.h"
#include "MQUIColor.h"
#include "MarlquinDeviceAndSystem.h"
#include "MarlquinOpenCV.h"

#include <CoreImage/CIFilter.h>
#include <CoreImage/CIImage.h>
#include <Foundation/NSKeyedArchiver.h>
#include <UIKit/UIColor.h>
#include <UIKit/UIImage.h>

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(UIColorHelpers, StringsComponentsAndHex) {
    // The short form doubles each digit, so F00 becomes FF0000; the four-part form adds the alpha,
    // FF when none was given.
    auto red = MQUIColor::colorFromString("#F00");
    EXPECT_EQ(MQUIColor::color3ToHexString(red), "FF0000");
    EXPECT_EQ(MQUIColor::color4ToHexString(red), "FF0000FF");
    EXPECT_EQ(MQUIColor::color3ToHexString(nullptr), "");
    // Components are read with semicolons between them but written with commas and six decimals,
    // so the two formats differ.
    EXPECT_EQ(MQUIColor::colorToFloatString(MQUIColor::colorFromString("1;0;0;0.5")),
              "1.000000,0.000000,0.000000,0.500000");

    auto grey = UIColor::colorWithWhite(0.25, 0.5);
    // A grey colour has only white and alpha; its white is repeated for red, green and blue. A
    // colour that already has four components comes back from enforceRGBA as the same object.
    EXPECT_EQ(MQUIColor::RGBA(grey), (std::array<double, 4>{0.25, 0.25, 0.25, 0.5}));
    auto rgba = MQUIColor::enforceRGBA(grey);
    EXPECT_EQ(CGColorGetNumberOfComponents(rgba->CGColor()), 4u);
    EXPECT_EQ(MQUIColor::enforceRGBA(red), red);
    EXPECT_FLOAT_EQ(MQUIColor::alpha(MQUIColor::colorWithAlpha(red, 0.25)), 0.25f);
    EXPECT_FLOAT_EQ(MQUIColor::red(red), 1.0f);
}

// A minimal archivable object around one colour, since the archiver takes objects and not bare
// colour references. Both directions must use the same key, and the class name must match the one
// registered and allowed when reading.
class ColourHolder : public NSCoding {
public:
    std::string className() const override { return "ColourHolder"; }
    void encodeWithCoder(NSCoder& coder) const override { MQUIColor::encodeCGColorRef(coder, colour, "c"); }
    bool initWithCoder(const NSCoder& coder) override {
        colour = MQUIColor::decodeCGColorRefForKey(coder, "c");
        return true;
    }
    CGColorRef colour;
};

TEST(UIColorHelpers, KeyedArchiveOfColours) {
    // Reading an archive creates the object from its class name, so the factory has to be
    // registered before the first round trip.
    NSKeyedArchiver::registerClass("ColourHolder", [] { return std::make_shared<ColourHolder>(); });
    const auto roundTrip = [](CGColorRef colour) {
        auto holder = std::make_shared<ColourHolder>();
        holder->colour = colour;
        const auto data = NSKeyedArchiver::archivedDataWithRootObject(holder);
        EXPECT_TRUE(data.has_value());
        auto back = NSKeyedUnarchiver::unarchivedObjectOfClass<ColourHolder>({"ColourHolder"}, *data);
        EXPECT_NE(back, nullptr);
        // Null can mean a failed read or a stored null colour; the check just above tells the two
        // apart.
        return back ? back->colour : nullptr;
    };
    CGColorRef grey = roundTrip(CGColorCreateGenericGray(0.5, 0.25));
    ASSERT_NE(grey, nullptr);
    const CGFloat* c = CGColorGetComponents(grey);
    // A grey comes back with four components, its white spread over red, green and blue. Reading
    // c[3] relies on this, because a plain grey has only two.
    EXPECT_EQ((std::array<double, 4>{c[0], c[1], c[2], c[3]}), (std::array<double, 4>{0.5, 0.5, 0.5, 0.25}));
    EXPECT_EQ(roundTrip(nullptr), nullptr);
}

TEST(ImageFixer, ExportAngles) {
    // A copy of the current profile, put back once the angles are checked and again after the
    // export below.
    const MarlquinDeviceProfile saved = MarlquinDeviceProfile::current();
    MarlquinDeviceProfile p = saved;
    p.interfaceOrientation = 1;
    p.padIdiom = false;
    MarlquinDeviceProfile::setCurrent(p);
    struct Case {
        int64_t s;
        bool front;
        double angle;
    };
    // For 3 and 4 the front flag swaps 0 and half a turn, while 9 lies outside the handled values
    // and gives no rotation.
    for (const Case& c : {Case{1, false, -M_PI / 2}, Case{2, false, M_PI / 2}, Case{3, false, 0}, Case{3, true, M_PI},
                          Case{4, false, M_PI}, Case{4, true, 0}, Case{9, true, 0}})
        EXPECT_DOUBLE_EQ(MQImageFixer::exportRotationAngle(c.s, c.front), c.angle) << c.s << " " << c.front;
    p.interfaceOrientation = 4;  // landscape right swaps the first two for these cameras
    MarlquinDeviceProfile::setCurrent(p);
    EXPECT_DOUBLE_EQ(MQImageFixer::exportRotationAngle(1, true), M_PI / 2);
    EXPECT_DOUBLE_EQ(MQImageFixer::exportRotationAngle(2, false), -M_PI / 2);
    p.padIdiom = true;
    MarlquinDeviceProfile::setCurrent(p);
    EXPECT_DOUBLE_EQ(MQImageFixer::exportRotationAngle(4, true), M_PI);
    MarlquinDeviceProfile::setCurrent(saved);

    // A Core Image colour has no bounds of its own, so it is cropped to give the picture a size
    // that can be checked.
    auto image = CIImage::imageWithColor(CIColor(1, 0, 0))->imageByCroppingToRect(CGRectMake(0, 0, 4, 2));
    MarlquinDeviceProfile::setCurrent(MarlquinDeviceProfile{});
    auto turned = MQImageFixer::normalizeCIImageForExport(image, 1, false);
    // The quarter turn swaps 4 x 2 into 2 x 4. The sides are compared with a tolerance because the
    // sine and cosine of the angle are not exact.
    EXPECT_NEAR(turned->extent().size.width, 2, 1e-9);
    EXPECT_NEAR(turned->extent().size.height, 4, 1e-9);
    MarlquinDeviceProfile::setCurrent(saved);

    const MQVImageBuffer raw = MQConversion::CIImageToVImage(image, kCIFormatRGBA8, 4);
    ASSERT_NE(raw.data, nullptr);
    // The byte is read before the buffer is handed over, since from then on its lifetime is tied
    // to the new image.
    EXPECT_EQ(static_cast<uint8_t*>(raw.data)[0], 255);
    auto back = MQConversion::VImageToCIImage(raw, kCIFormatRGBA8, true);  // frees raw.data with the image
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->extent(), CGRectMake(0, 0, 4, 2));
}

TEST(OpenCVBridge, ImageObjectsUsePointSize) {
    // A 4 x 2 pixel picture at scale 2 is a 2 x 1 point image.
    std::vector<uint8_t> px(4 * 2 * 4, 255);
    auto image = UIImage::imageWithCGImage(CGImageCreateWithRGBA(4, 2, px, true), 2, UIImageOrientationUp);
    IplImage* rgb = MarlquinOpenCV::CreateRGBIplImageFromMQImage(image);
    ASSERT_NE(rgb, nullptr);
    EXPECT_EQ(rgb->width, 2);
    EXPECT_EQ(rgb->height, 1);
    IplImage* g16 = MarlquinOpenCV::CreateGrayIplImage16UFromMQImage(image);
    // The image data is declared as char, so it has to be viewed as 16-bit values to read a whole
    // pixel.
    EXPECT_EQ(reinterpret_cast<uint16_t*>(g16->imageData)[0], 16318);
    auto back = MarlquinOpenCV::MQImageFromRGBIplImage(rgb);
    EXPECT_EQ(back->size(), CGSizeMake(2, 1));
    // The release call takes the address of the pointer, frees the image and sets the pointer to
    // null.
    cvReleaseImage(&rgb);
    cvReleaseImage(&g16);

    // A name that cannot be found gives null, whatever the channel count, so callers must check
    // before using the result.
    EXPECT_EQ(MarlquinOpenCV::loadImageNamed("no-such-image", 4, 4, 3), nullptr);
    EXPECT_EQ(MarlquinOpenCV::loadImageNamed("no-such-image", 4, 4, 2), nullptr);
    EXPECT_EQ(MarlquinOpenCV::CreateGrayIplImageFromMQImage(nullptr), nullptr);
}

TEST(ColorCubes, FilterMapsRedToHueSaturationValue) {
    auto filter = MarlquinOpenCV::createColorCubeFilterRGB2HSV(32);
    ASSERT_NE(filter, nullptr);
    auto red = CIImage::imageWithColor(CIColor(1, 0, 0))->imageByCroppingToRect(CGRectMake(0, 0, 2, 2));
    filter->setValue(red, kCIInputImageKey);
    // A Core Image result is only a recipe until it is rendered, so it is turned into a bitmap
    // before its bytes are read.
    auto out = MarlquinImageUtilities::newUIImageFromCIImage(filter->outputImage());
    ASSERT_NE(out, nullptr);
    const auto bytes = CGImageCopyRGBA(out->CGImage());
    // Pure red has hue 0 with full saturation and value, and the three take the places of red,
    // green and blue.
    EXPECT_EQ(bytes[0], 0);
    EXPECT_EQ(bytes[1], 255);
    EXPECT_EQ(bytes[2], 255);
    EXPECT_EQ(MarlquinOpenCV::createColorCubeFilterComicsColor(1), nullptr);
}

TEST(SimpleComic, ImageObjectForms) {
    // All bytes are equal, so the picture has no edges and the line filters have nothing to draw:
    // the result must be white throughout.
    std::vector<uint8_t> px(40 * 30 * 4, 128);
    auto uniform = UIImage::imageWithCGImage(CGImageCreateWithRGBA(40, 30, px, true));
    auto line = MQOpenCVSimpleComic::watercolorLineo02(uniform, 480, 1.0);
    ASSERT_NE(line, nullptr);
    for (uint8_t v : CGImageCopyRGBA(line->CGImage())) EXPECT_EQ(v, 255);
    auto comic = MQOpenCVSimpleComic::glimfrostComic01(uniform, 20);  // scaled down to 20 on its long side
    ASSERT_NE(comic, nullptr);
    // The long side goes from 40 to 20, so the short side is halved as well, from 30 to 15.
    EXPECT_EQ(comic->size(), CGSizeMake(20, 15));
    IplImage* six = MQOpenCVSimpleComic::watercolorLineo06(uniform, 480, 2, 4, 15, 5, true);
    ASSERT_NE(six, nullptr);
    // A count of 1200 means that no pixel is black. The function accepts single-channel images
    // only.
    EXPECT_EQ(cvCountNonZero(six), 40 * 30);
    cvReleaseImage(&six);
}

}  // namespace

#include <Foundation/NSBundle.h>

#include <filesystem>

namespace {

// A main bundle holding "dot.png": 4 x 2 pixels, the left half opaque black (an icon),
// the right half transparent.
class NamedImages : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id in the name keeps test programs running at the same time out of each
        // other's folder.
        folder_ = std::filesystem::temp_directory_path() / ("mcl-bundle-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder_);
        std::vector<uint8_t> px(4 * 2 * 4, 0);
        // The buffer starts as transparent black, so setting the alpha byte alone makes a pixel
        // opaque black. For x 1, y 1 that is byte (4 + 1) · 4 + 3 = 23.
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 2; ++x) px[(y * 4 + x) * 4 + 3] = 255;
        const NSData png = UIImagePNGRepresentation(UIImage::imageWithCGImage(CGImageCreateWithRGBA(4, 2, px, false)));
        ASSERT_TRUE(NSDataWriteToFile(png, (folder_ / "dot.png").string()));
        saved_ = NSBundle::mainBundle();
        NSBundle::setMainBundle(NSBundle::bundleWithPath(folder_.string()));
        // Drops pictures cached by name, so that "dot" is looked up in the new bundle; TearDown
        // does the same so that none of these outlive it.
        UIImage::clearNamedImageCache();
    }
    void TearDown() override {
        // The old bundle is put back before the folder is deleted, so the main bundle never points
        // at a missing directory.
        NSBundle::setMainBundle(saved_);
        UIImage::clearNamedImageCache();
        std::filesystem::remove_all(folder_);
    }
    std::filesystem::path folder_;
    NSBundleRef saved_;
};

TEST_F(NamedImages, TintedAndLoadedInEveryChannelCount) {
    auto tinted = MarlquinImageUtilities::imageNamed("dot", UIColor::redColor());
    ASSERT_NE(tinted, nullptr);
    const auto bytes = CGImageCopyRGBA(tinted->CGImage());
    EXPECT_EQ(bytes[0], 255);  // opaque part filled red
    EXPECT_LT(bytes[1], 30);
    // Byte 15 is the alpha of the fourth pixel in the top row, which lies in the transparent half.
    EXPECT_EQ(bytes[3 * 4 + 3], 0);  // transparent part stays transparent

    for (int channels : {1, 3, 4}) {
        // The requested 8 x 4 is twice the size of the file, so this also covers scaling while
        // loading.
        IplImage* loaded = MarlquinOpenCV::loadImageNamed("dot", 8, 4, channels);
        ASSERT_NE(loaded, nullptr) << channels;
        EXPECT_EQ(loaded->nChannels, channels);
        EXPECT_EQ(loaded->width, 8);
        // Viewed as unsigned, because char may be signed and an alpha of 255 would then read as
        // −1.
        const auto* first = reinterpret_cast<uint8_t*>(loaded->imageData);
        EXPECT_EQ(first[0], 0) << channels;
        if (channels == 4) {
            EXPECT_EQ(first[3], 255);
        }
        cvReleaseImage(&loaded);
    }
}

}  // namespace
