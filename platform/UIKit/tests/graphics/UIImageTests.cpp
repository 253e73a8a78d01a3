/*
 * Checks images, image contexts and colours by drawing or decoding small known pictures and
 * comparing the resulting bytes, sizes and components. Most image cases start from a picture of
 * six distinct colours and read single pixels back through one helper. The code under test keeps
 * process-wide state: the screen scale, the named image cache, the Core Image hooks and the stack
 * of current contexts. A test that changes any of these puts it back before it ends, because later
 * tests count on it. Bundle lookups run against directories written to the temporary folder.
 */
#include <UIKit/UIKitGraphics.h>

#include <ImageIO/ImageIO.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// 3 × 2 pixels: top row red, green, blue; bottom row white, black, yellow.
CGImageRef sixColours() {
    // Four bytes a pixel, row by row from the top. All six colours differ, so any turn, mirroring
    // or shift shows in the bytes.
    Bytes rgba{255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255, 0, 0, 0, 255, 255, 255, 0, 255};
    return CGImageCreateWithRGBA(3, 2, rgba, true);
}

// Coordinates are pixels of the stored CGImage, counted from its top left; the image's scale and
// orientation play no part. They must lie inside the image, as nothing checks them here.
Bytes pixel(const UIImageRef& image, size_t x, size_t y) {
    auto rgba = CGImageCopyRGBA(image->CGImage());
    // In a picture 3 wide, (2, 1) gives (1 * 3 + 2) * 4 = 20, the start of the sixth pixel.
    size_t i = (y * CGImageGetWidth(image->CGImage()) + x) * 4;
    return Bytes(rgba.begin() + long(i), rgba.begin() + long(i) + 4);
}

TEST(UIImage, SizeInPointsForEveryOrientationAndScale) {
    auto cg = CGImageCreateWithRGBA(40, 20, Bytes(40 * 20 * 4, 255), true);
    // `swapped` marks the orientations with a quarter turn, EXIF 5 to 8, where width and height
    // change places.
    struct Case {
        UIImageOrientation orientation;
        bool swapped;
        int exif;
    } cases[] = {{UIImageOrientationUp, false, 1},          {UIImageOrientationDown, false, 3},
                 {UIImageOrientationLeft, true, 8},         {UIImageOrientationRight, true, 6},
                 {UIImageOrientationUpMirrored, false, 2},  {UIImageOrientationDownMirrored, false, 4},
                 {UIImageOrientationLeftMirrored, true, 5}, {UIImageOrientationRightMirrored, true, 7}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.exif);
        auto image = UIImage::imageWithCGImage(cg, 2, c.orientation);
        // 40 × 20 pixels at scale 2 are 20 × 10 points, or 10 × 20 after a quarter turn.
        EXPECT_EQ(image->size(), c.swapped ? CGSizeMake(10, 20) : CGSizeMake(20, 10));
        EXPECT_EQ(image->scale(), 2);
        EXPECT_EQ(UIImageOrientationToEXIF(c.orientation), c.exif);
        EXPECT_EQ(UIImageOrientationFromEXIF(c.exif), c.orientation);
    }
    // EXIF defines 1 to 8; the values just outside on either side fall back to up.
    EXPECT_EQ(UIImageOrientationFromEXIF(0), UIImageOrientationUp);
    EXPECT_EQ(UIImageOrientationFromEXIF(9), UIImageOrientationUp);
    EXPECT_EQ(UIImage::imageWithCGImage(nullptr), nullptr);
}

// Each orientation drawn through an image context must match the pixels the
// EXIF orientation gives when applied by the thumbnail path of ImageIO.
TEST(UIImage, DrawInRectShowsEachOrientationUpright) {
    auto cg = sixColours();
    NSData png = UIImagePNGRepresentation(UIImage::imageWithCGImage(cg));
    for (int exif = 1; exif <= 8; ++exif) {
        SCOPED_TRACE(exif);
        auto image = UIImage::imageWithCGImage(cg, 1, UIImageOrientationFromEXIF(exif));
        // size() already has the sides swapped for quarter turns, so the context is 2 × 3 for EXIF
        // 5 to 8 and 3 × 2 for the rest.
        UIGraphicsBeginImageContextWithOptions(image->size(), false, 1);
        image->drawInRect(CGRectMake(0, 0, image->size().width, image->size().height));
        auto drawn = UIGraphicsGetImageFromCurrentImageContext();
        UIGraphicsEndImageContext();
        ASSERT_NE(drawn, nullptr);

        // Reference: the same pixels tagged with the EXIF orientation, turned by ImageIO.
        auto data = std::make_shared<NSData>();
        auto dest = CGImageDestinationCreateWithData(data, kUTTypePNG, 1);
        // Only tags the pixels; the turning happens below, when the thumbnail is asked for with
        // the transform option.
        CGImageDestinationAddImage(dest, cg, Plist::dictionary({{kCGImagePropertyOrientation, exif}}));
        ASSERT_TRUE(CGImageDestinationFinalize(dest));
        auto reference = CGImageSourceCreateThumbnailAtIndex(
            CGImageSourceCreateWithData(*data), 0,
            Plist::dictionary({{kCGImageSourceCreateThumbnailFromImageAlways, true},
                               {kCGImageSourceCreateThumbnailWithTransform, true}}));
        // Compares every byte, which works because at scale 1 each pixel lands exactly on another
        // and nothing is blended.
        EXPECT_EQ(CGImageCopyRGBA(drawn->CGImage()), CGImageCopyRGBA(reference));
    }
    EXPECT_FALSE(png.empty());
}

TEST(UIImage, DataRoundTripKeepsOrientationAndScale) {
    auto image = UIImage::imageWithCGImage(sixColours(), 1, UIImageOrientationRight);
    NSData png = UIImagePNGRepresentation(image);
    // The scale comes from this argument, the orientation from the PNG data.
    auto back = UIImage::imageWithData(png, 2);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->imageOrientation(), UIImageOrientationRight);
    EXPECT_EQ(back->scale(), 2);
    // The stored 3 × 2 pixels become 2 × 3 when turned right, and half of that at scale 2.
    EXPECT_EQ(back->size(), CGSizeMake(1, 1.5));
    // Yellow is still at the bottom right of the stored pixels: the orientation travelled as a tag
    // and the pixels were not turned.
    EXPECT_EQ(pixel(back, 2, 1), (Bytes{255, 255, 0, 255}));

    NSData jpeg = UIImageJPEGRepresentation(image, 0.9);
    auto fromJpeg = UIImage::imageWithData(jpeg);
    ASSERT_NE(fromJpeg, nullptr);
    EXPECT_EQ(fromJpeg->imageOrientation(), UIImageOrientationRight);
    // The + 1 turns "less than" into "not larger": lower quality may give the same size but not a
    // bigger one.
    EXPECT_LT(UIImageJPEGRepresentation(image, 0.1).size(), jpeg.size() + 1);

    EXPECT_EQ(UIImage::imageWithData(NSData{1, 2, 3}), nullptr);
    // Backed by a CIImage: no CGImage, no representation.
    auto ci = UIImage::imageWithCIImage(std::shared_ptr<CIImage>(reinterpret_cast<CIImage*>(new int(0)),
                                                                 [](CIImage* p) { delete reinterpret_cast<int*>(p); }));
    // The pointer really leads to an int, freed as one by its deleter, so nothing may look inside
    // this CIImage. The functions registered below ignore their argument for that reason.
    ASSERT_NE(ci, nullptr);
    EXPECT_EQ(ci->CGImage(), nullptr);
    EXPECT_TRUE(UIImagePNGRepresentation(ci).empty());
    // Until an extent function is registered there is nothing to take a size from.
    EXPECT_EQ(ci->size(), CGSizeMake(0, 0));
    // With Core Image's functions registered, its extent gives the size and drawing renders it.
    UIImage::setCIImageExtentFunction([](const CIImage&) { return CGRectMake(0, 0, 3, 2); });
    UIImage::setCIImageRenderFunction([](const CIImage&) { return sixColours(); });
    EXPECT_EQ(ci->size(), CGSizeMake(3, 2));
    UIGraphicsBeginImageContextWithOptions(ci->size(), false, 1);
    ci->drawAtPoint(CGPointZero);
    auto drawn = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    EXPECT_EQ(pixel(drawn, 2, 1), (Bytes{255, 255, 0, 255}));
    // The hooks are static and would otherwise stay in force for the tests that follow.
    UIImage::setCIImageExtentFunction(nullptr);
    UIImage::setCIImageRenderFunction(nullptr);
}

TEST(UIImage, NamedImagesFromABundleWithScaleVariantsAndCache) {
    // The process id keeps test runs going on at the same time out of each other's directory.
    fs::path dir = fs::temp_directory_path() / ("wemble-uiimage-" + std::to_string(::getpid()));
    fs::create_directories(dir / "Textures");
    // Writes a plain square of the given pixel width. A failed ASSERT inside the lambda leaves
    // only the lambda, not the test.
    auto write = [&](const fs::path& file, size_t w) {
        auto image = UIImage::imageWithCGImage(CGImageCreateWithRGBA(w, w, Bytes(w * w * 4, 200), true));
        ASSERT_TRUE(NSDataWriteToFile(UIImagePNGRepresentation(image), file.string()));
    };
    // The two icons measure 4 points each at their own scale, 4 / 1 and 8 / 2, so below it is
    // scale() that tells which file was picked.
    write(dir / "icon.png", 4);
    write(dir / "icon@2x.png", 8);
    write(dir / "only@3x.png", 12);
    write(dir / "Textures" / "paper@50%.png", 2);  // an '@' that is no scale suffix
    auto bundle = NSBundle::bundleWithPath(dir.string());
    ASSERT_NE(bundle, nullptr);

    // Starts from a known scale and an empty cache, whatever ran before.
    UIImage::setScreenScale(1);
    UIImage::clearNamedImageCache();
    auto icon = UIImage::imageNamed("icon", bundle);
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->scale(), 1);
    EXPECT_EQ(icon->size(), CGSizeMake(4, 4));
    EXPECT_EQ(UIImage::imageNamed("icon.png", bundle)->size(), CGSizeMake(4, 4));
    EXPECT_EQ(UIImage::imageNamed("icon", bundle), icon);  // same object from the cache

    // Only a 3x file exists, so it serves a 1x screen too and keeps its own scale: 12 pixels / 3 =
    // 4 points.
    auto only = UIImage::imageNamed("only", bundle);
    ASSERT_NE(only, nullptr);
    EXPECT_EQ(only->scale(), 3);
    EXPECT_EQ(only->size(), CGSizeMake(4, 4));

    // The catalogue's 1x entry names no file, so the lookup has to pass over it although it
    // matches the screen, and take the 3x one: 6 / 3 = 2 points.
    fs::create_directories(dir / "Assets.xcassets" / "Logo.imageset");
    write(dir / "Assets.xcassets" / "Logo.imageset" / "logo-big.png", 6);
    std::ofstream(dir / "Assets.xcassets" / "Logo.imageset" / "Contents.json")
        << R"({"images":[{"idiom":"universal","scale":"1x"},{"idiom":"universal","filename":"logo-big.png","scale":"3x"}]})";
    auto logo = UIImage::imageNamed("Logo", bundle);
    ASSERT_NE(logo, nullptr);
    EXPECT_EQ(logo->scale(), 3);
    EXPECT_EQ(logo->size(), CGSizeMake(2, 2));

    auto paper = UIImage::imageNamed("Textures/paper@50%.png", bundle);
    ASSERT_NE(paper, nullptr);
    // "@50%" is part of the name, so the scale stays 1.
    EXPECT_EQ(paper->scale(), 1);

    UIImage::setScreenScale(2);
    // The 1x icon was cached above; emptying the cache makes the lookup choose again for the new
    // scale.
    UIImage::clearNamedImageCache();
    auto retina = UIImage::imageNamed("icon", bundle);
    ASSERT_NE(retina, nullptr);
    EXPECT_EQ(retina->scale(), 2);
    EXPECT_EQ(retina->size(), CGSizeMake(4, 4));
    // Back to 1x, with the 2x icon dropped from the cache, for the tests that follow.
    UIImage::setScreenScale(1);
    UIImage::clearNamedImageCache();

    EXPECT_EQ(UIImage::imageNamed("missing", bundle), nullptr);
    EXPECT_EQ(UIImage::imageNamed("../outside", bundle), nullptr);
    auto file = UIImage::imageWithContentsOfFile((dir / "icon@2x.png").string());
    ASSERT_NE(file, nullptr);
    // Loading by path reads the scale from the "@2x" suffix as well.
    EXPECT_EQ(file->scale(), 2);
    EXPECT_EQ(UIImage::imageWithContentsOfFile((dir / "nothing.png").string()), nullptr);
    fs::remove_all(dir);
}

TEST(UIImage, ResizableImagesKeepTheirCaps) {
    // 3 × 3: corners red, green, blue, yellow; edges and centre white.
    const Bytes R{255, 0, 0, 255}, G{0, 255, 0, 255}, B{0, 0, 255, 255}, Y{255, 255, 0, 255}, W{255, 255, 255, 255};
    Bytes rgba;
    // Rows from the top: red white green, white white white, blue white yellow.
    for (const Bytes* p : {&R, &W, &G, &W, &W, &W, &B, &W, &Y}) rgba.insert(rgba.end(), p->begin(), p->end());
    auto image = UIImage::imageWithCGImage(CGImageCreateWithRGBA(3, 3, rgba, true))
                     ->resizableImageWithCapInsets(UIEdgeInsetsMake(1, 1, 1, 1), UIImageResizingModeStretch);
    // With caps of 1 on each side, the middle of the 3 × 3 source has to grow from 1 × 1 to 4 × 3
    // to fill 6 × 5.
    UIGraphicsBeginImageContextWithOptions(CGSizeMake(6, 5), true, 1);
    // Smoothing would blend the corner colours into the white beside them and break the exact
    // comparisons.
    CGContextSetInterpolationQuality(UIGraphicsGetCurrentContext(), kCGInterpolationNone);
    image->drawInRect(CGRectMake(0, 0, 6, 5));
    auto drawn = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    EXPECT_EQ(pixel(drawn, 0, 0), R);
    EXPECT_EQ(pixel(drawn, 5, 0), G);
    EXPECT_EQ(pixel(drawn, 0, 4), B);
    EXPECT_EQ(pixel(drawn, 5, 4), Y);
    // Tells caps from a plain stretch, which would double the width and make the red corner two
    // pixels wide, covering this one.
    EXPECT_EQ(pixel(drawn, 1, 0), W);
    EXPECT_EQ(pixel(drawn, 3, 2), W);
    // The same check for height: the yellow corner may take only the last row, y = 4.
    EXPECT_EQ(pixel(drawn, 5, 3), W);
}

TEST(UIImage, StoredAttributesOfDerivedImages) {
    auto image = UIImage::imageWithCGImage(sixColours());
    // Four different insets, so that two sides mixed up would show.
    auto resizable = image->resizableImageWithCapInsets(UIEdgeInsetsMake(1, 2, 3, 4), UIImageResizingModeStretch);
    EXPECT_EQ(resizable->capInsets(), UIEdgeInsetsMake(1, 2, 3, 4));
    EXPECT_EQ(resizable->resizingMode(), UIImageResizingModeStretch);
    // The derived image shares the source's pixels rather than copying them.
    EXPECT_EQ(resizable->CGImage(), image->CGImage());
    auto templ = image->imageWithRenderingMode(UIImageRenderingModeAlwaysTemplate);
    EXPECT_EQ(templ->renderingMode(), UIImageRenderingModeAlwaysTemplate);
    // The source keeps its own mode; the change is made on a new image.
    EXPECT_EQ(image->renderingMode(), UIImageRenderingModeAutomatic);
}

TEST(UIGraphics, ImageContextsAreFlippedScaledAndStacked) {
    // The stack must be empty at the start, or the checks for null further down would mean
    // nothing.
    EXPECT_EQ(UIGraphicsGetCurrentContext(), nullptr);
    UIGraphicsBeginImageContextWithOptions(CGSizeMake(2, 2), false, 2);
    CGContextRef outer = UIGraphicsGetCurrentContext();
    ASSERT_NE(outer, nullptr);
    // 2 points at scale 2 are 4 pixels.
    EXPECT_EQ(CGBitmapContextGetWidth(outer), 4u);
    CGContextSetRGBFillColor(outer, 1, 0, 0, 1);
    CGContextFillRect(outer, CGRectMake(0, 0, 1, 1));  // top-left point = top-left 2 × 2 pixels

    UIGraphicsBeginImageContextWithOptions(CGSizeMake(1, 1), true, 1);
    EXPECT_NE(UIGraphicsGetCurrentContext(), outer);
    UIGraphicsEndImageContext();
    EXPECT_EQ(UIGraphicsGetCurrentContext(), outer);

    // Has to come before the matching end, which takes the context off the stack.
    auto image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    EXPECT_EQ(UIGraphicsGetCurrentContext(), nullptr);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->scale(), 2);
    EXPECT_EQ(image->size(), CGSizeMake(2, 2));
    // The filled point covers pixels 0 and 1 each way, so (1, 1) is its last red pixel and (2, 2)
    // the first untouched one, transparent because the context is not opaque.
    EXPECT_EQ(pixel(image, 1, 1), (Bytes{255, 0, 0, 255}));
    EXPECT_EQ(pixel(image, 2, 2), (Bytes{0, 0, 0, 0}));

    // A pushed context becomes current; image calls do not pop it.
    auto other =
        CGBitmapContextCreate(nullptr, 1, 1, 8, 0, CGColorSpaceCreateDeviceRGB(), kCGImageAlphaPremultipliedLast);
    // From here the image functions must leave this context alone: reading an image gives null,
    // ending does nothing, and only the pop removes it.
    UIGraphicsPushContext(other);
    EXPECT_EQ(UIGraphicsGetCurrentContext(), other);
    EXPECT_EQ(UIGraphicsGetImageFromCurrentImageContext(), nullptr);
    UIGraphicsEndImageContext();
    EXPECT_EQ(UIGraphicsGetCurrentContext(), other);
    UIGraphicsPopContext();
    EXPECT_EQ(UIGraphicsGetCurrentContext(), nullptr);

    // A failed begin still pairs with its end: the outer context survives.
    UIGraphicsBeginImageContextWithOptions(CGSizeMake(1, 1), false, 1);
    CGContextRef kept = UIGraphicsGetCurrentContext();
    // No bitmap can be made with a width of 0, yet the begin still takes a place on the stack. The
    // current context is therefore null instead of `kept`, and the end below removes just that
    // place.
    UIGraphicsBeginImageContextWithOptions(CGSizeMake(0, 5), false, 1);
    EXPECT_EQ(UIGraphicsGetCurrentContext(), nullptr);
    EXPECT_EQ(UIGraphicsGetImageFromCurrentImageContext(), nullptr);
    UIGraphicsEndImageContext();
    EXPECT_EQ(UIGraphicsGetCurrentContext(), kept);
    UIGraphicsEndImageContext();

    // A pattern colour of a 2x image fills a 2x context tile pixel for pixel.
    auto tile = UIImage::imageWithCGImage(sixColours(), 2);
    // The context has 6 × 4 pixels and the tile 3 × 2, so exactly two tiles fit each way.
    UIGraphicsBeginImageContextWithOptions(CGSizeMake(3, 2), true, 2);
    CGContextSetFillColorWithColor(UIGraphicsGetCurrentContext(), UIColor::colorWithPatternImage(tile)->CGColor());
    CGContextFillRect(UIGraphicsGetCurrentContext(), CGRectMake(0, 0, 3, 2));
    auto tiled = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    EXPECT_EQ(pixel(tiled, 0, 0), (Bytes{255, 0, 0, 255}));
    EXPECT_EQ(pixel(tiled, 2, 1), (Bytes{255, 255, 0, 255}));
    EXPECT_EQ(pixel(tiled, 3, 0), (Bytes{255, 0, 0, 255}));  // the next tile
    // (4, 3) falls on tile pixel (4 mod 3, 3 mod 2) = (1, 1), the black one.
    EXPECT_EQ(pixel(tiled, 4, 3), (Bytes{0, 0, 0, 255}));
    CGFloat r, g, b, a;
    // A pattern has no red, green and blue to report.
    EXPECT_FALSE(UIColor::colorWithPatternImage(tile)->getRed(&r, &g, &b, &a));

    UIGraphicsImageRenderer renderer(CGSizeMake(3, 1));
    auto rendered = renderer.imageWithActions([](UIGraphicsImageRendererContext& ctx) {
        CGContextSetRGBFillColor(ctx.CGContext(), 0, 0, 1, 1);
        CGContextFillRect(ctx.CGContext(), CGRectMake(2, 0, 1, 1));
    });
    ASSERT_NE(rendered, nullptr);
    EXPECT_EQ(pixel(rendered, 2, 0), (Bytes{0, 0, 255, 255}));
    // The renderer takes its own context off the stack again.
    EXPECT_EQ(UIGraphicsGetCurrentContext(), nullptr);
    // An empty size gives no image and, as the next line checks, leaves no context behind.
    EXPECT_EQ(UIGraphicsImageRenderer(CGSizeMake(0, 0)).imageWithActions(nullptr), nullptr);
    EXPECT_EQ(UIGraphicsGetCurrentContext(), nullptr);
}

TEST(UIColor, HSBRoundTripAndComponents) {
    // Hue, saturation and brightness followed by the red, green and blue they must give. In the
    // last row hue 0.5 is cyan, and red falls to 0.8 * (1 - 0.5) = 0.4 while green and blue stay
    // at 0.8.
    struct Case {
        CGFloat h, s, b, r, g, bl;
    } cases[] = {{0, 1, 1, 1, 0, 0},
                 {1.0 / 3, 1, 1, 0, 1, 0},
                 {2.0 / 3, 1, 0.5, 0, 0, 0.5},
                 {0.125, 0, 0.975, 0.975, 0.975, 0.975},
                 {0.5, 0.5, 0.8, 0.4, 0.8, 0.8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.h << "," << c.s << "," << c.b);
        auto color = UIColor::colorWithHue(c.h, c.s, c.b, 0.5);
        CGFloat r, g, b, a;
        ASSERT_TRUE(color->getRed(&r, &g, &b, &a));
        // Thirds have no exact binary form, hence a tolerance instead of equality.
        EXPECT_NEAR(r, c.r, 1e-9);
        EXPECT_NEAR(g, c.g, 1e-9);
        EXPECT_NEAR(b, c.bl, 1e-9);
        EXPECT_DOUBLE_EQ(a, 0.5);
        CGFloat h, s, v;
        ASSERT_TRUE(color->getHue(&h, &s, &v, &a));
        // A grey has no hue, so the 0.125 put in cannot be expected back.
        if (c.s > 0) {
            EXPECT_NEAR(h, c.h, 1e-9);
        }
        EXPECT_NEAR(s, c.s, 1e-9);
        EXPECT_NEAR(v, c.b, 1e-9);
    }
    CGFloat w, a;
    EXPECT_TRUE(UIColor::colorWithWhite(0.25, 1)->getWhite(&w, &a));
    EXPECT_DOUBLE_EQ(w, 0.25);
    // Red is no grey, so there is no white value to give.
    EXPECT_FALSE(UIColor::redColor()->getWhite(&w, &a));
    EXPECT_TRUE(UIColor::redColor()->isEqual(UIColor::colorWithRed(1, 0, 0, 1)));
    // Looking the same is not enough to be equal: this white and the one made from red, green and
    // blue count as different colours.
    EXPECT_FALSE(UIColor::whiteColor()->isEqual(UIColor::colorWithRed(1, 1, 1, 1)));
    EXPECT_DOUBLE_EQ(UIColor::redColor()->colorWithAlphaComponent(0.3)->alpha(), 0.3);
    // Clear is held as a grey: white and alpha, two components.
    EXPECT_EQ(CGColorGetNumberOfComponents(UIColor::clearColor()->CGColor()), 2u);
    CGFloat r, g, b;
    UIColor::systemTealColor()->getRed(&r, &g, &b, &a);
    EXPECT_NEAR(r * 255, 48, 1e-9);
    UIColor::secondaryLabelColor()->getRed(&r, &g, &b, &a);
    EXPECT_DOUBLE_EQ(a, 0.6);
    auto cg = CGColorCreateGenericGray(0.5, 1);
    // The very same CGColor comes back, not an equal one.
    EXPECT_EQ(UIColor::colorWithCGColor(cg)->CGColor(), cg);
    EXPECT_EQ(UIColor::colorWithCGColor(nullptr), nullptr);
}

}  // namespace

namespace {

TEST(UIColor, NamedColoursFromTheAssetCatalogue) {
    fs::path dir = fs::temp_directory_path() / ("wemble-uicolor-" + std::to_string(::getpid()));
    auto write = [&](const std::string& name, const std::string& json) {
        fs::create_directories(dir / "Assets.xcassets" / (name + ".colorset"));
        std::ofstream(dir / "Assets.xcassets" / (name + ".colorset") / "Contents.json") << json;
    };
    // Mixes the notations a catalogue may use: "0xFF" and "128" are out of 255, while "0.250" is
    // already a fraction. The second entry is for dark appearance and must not be the one chosen
    // here.
    write("BrandColor", R"({"colors":[{"idiom":"universal","color":{"color-space":"srgb",
        "components":{"red":"0xFF","green":"128","blue":"0.250","alpha":"1.000"}}},
        {"idiom":"universal","appearances":[{"appearance":"luminosity","value":"dark"}],
        "color":{"color-space":"srgb","components":{"red":"0","green":"0","blue":"0","alpha":"1"}}}]})");
    write("SettingsBG", R"({"colors":[{"idiom":"universal","color":{"color-space":"gray-gamma-22",
        "components":{"white":"0.900","alpha":"0.500"}}}]})");
    // "x" is not a number and the other components are absent, so the lookup must give null rather
    // than a colour with guessed parts.
    write("Broken", R"({"colors":[{"idiom":"universal","color":{"components":{"red":"x"}}}]})");
    auto bundle = NSBundle::bundleWithPath(dir.string());
    ASSERT_NE(bundle, nullptr);

    auto brand = UIColor::colorNamed("BrandColor", bundle);
    ASSERT_NE(brand, nullptr);
    CGFloat r, g, b, a;
    ASSERT_TRUE(brand->getRed(&r, &g, &b, &a));
    EXPECT_DOUBLE_EQ(r, 1);
    EXPECT_DOUBLE_EQ(g, 128 / 255.0);
    EXPECT_DOUBLE_EQ(b, 0.25);
    EXPECT_DOUBLE_EQ(a, 1);
    auto settings = UIColor::colorNamed("SettingsBG", bundle);
    ASSERT_NE(settings, nullptr);
    CGFloat w;
    // The grey entry has to stay a grey colour for its white value to be read back exactly.
    ASSERT_TRUE(settings->getWhite(&w, &a));
    EXPECT_DOUBLE_EQ(w, 0.9);
    EXPECT_DOUBLE_EQ(a, 0.5);
    EXPECT_EQ(UIColor::colorNamed("Broken", bundle), nullptr);
    // No colour set of this name was written, which gives null just as the broken one does.
    EXPECT_EQ(UIColor::colorNamed("ButtonBGTransparency01", bundle), nullptr);
    fs::remove_all(dir);
}

}  // namespace
