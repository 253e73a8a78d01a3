#include <CoreGraphics/CGImageLimits.h>
#include <ImageIO/ImageIO.h>

#include <gtest/gtest.h>

#include "../src/Codecs.h"
#include "../src/HeifSizes.h"
#include "../src/JpegCoefficientStore.h"
#include "../src/JpegScans.h"
#include "WembleTestPhotos.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>
#include <zlib.h>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
constexpr uint8_t kSOS[] = {0xFF, 0xDA};

// w × h straight RGBA with distinct, smoothly varying colours (JPEG- and HEVC-friendly).
CGImageRef gradientImage(size_t w, size_t h, bool alpha = false) {
    Bytes rgba;
    for (size_t y = 0; y < h; ++y)
        for (size_t x = 0; x < w; ++x)
            rgba.insert(rgba.end(),
                        {uint8_t(x * 255 / std::max<size_t>(w - 1, 1)), uint8_t(y * 255 / std::max<size_t>(h - 1, 1)),
                         96, uint8_t(alpha ? (x % 2 ? 255 : 64) : 255)});
    return CGImageCreateWithRGBA(w, h, rgba, !alpha);
}

CGImageRef solidImage(size_t w, size_t h, Bytes rgbaPixel) {
    Bytes rgba;
    for (size_t i = 0; i < w * h; ++i) rgba.insert(rgba.end(), rgbaPixel.begin(), rgbaPixel.end());
    return CGImageCreateWithRGBA(w, h, rgba, rgbaPixel[3] == 255);
}

NSData encode(const char* type, const std::vector<CGImageRef>& images, const std::vector<Plist>& props,
              const Plist& fileProps = Plist()) {
    auto data = std::make_shared<NSData>();
    auto dest = CGImageDestinationCreateWithData(data, type, images.size());
    EXPECT_NE(dest, nullptr);
    if (!fileProps.isNull()) CGImageDestinationSetProperties(dest, fileProps);
    for (size_t i = 0; i < images.size(); ++i)
        CGImageDestinationAddImage(dest, images[i], i < props.size() ? props[i] : Plist());
    EXPECT_TRUE(CGImageDestinationFinalize(dest));
    return *data;
}

int maxDifference(const Bytes& a, const Bytes& b) {
    if (a.size() != b.size()) return 1000;
    int worst = 0;
    for (size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
    return worst;
}

Plist metadataFixture() {
    return Plist::dictionary({
        {kCGImagePropertyExifDictionary,
         Plist::dictionary({{kCGImagePropertyExifUserComment, "Wemble 1.0\nA drawing"}})},
        {kCGImagePropertyTIFFDictionary,
         Plist::dictionary({{kCGImagePropertyTIFFMake, "Wemble"}, {kCGImagePropertyTIFFSoftware, "Wemble 1.0"}})},
        {kCGImagePropertyGPSDictionary, Plist::dictionary({{kCGImagePropertyGPSLatitude, 48.8583},
                                                           {kCGImagePropertyGPSLatitudeRef, "N"},
                                                           {kCGImagePropertyGPSLongitude, 2.2945},
                                                           {kCGImagePropertyGPSLongitudeRef, "E"},
                                                           {kCGImagePropertyGPSAltitude, 35.5}})},
        {kCGImagePropertyIPTCDictionary,
         Plist::dictionary({{kCGImagePropertyIPTCObjectName, "Sketch"},
                            {kCGImagePropertyIPTCKeywords, Plist::array({"pen", "ink"})}})},
        {kCGImagePropertyMakerAppleDictionary, Plist::dictionary({{"17", "5B1D-AF00"}})},
    });
}

void expectMetadataFixture(const Plist& p) {
    EXPECT_EQ(p[kCGImagePropertyExifDictionary][kCGImagePropertyExifUserComment].stringValue(),
              "Wemble 1.0\nA drawing");
    EXPECT_EQ(p[kCGImagePropertyTIFFDictionary][kCGImagePropertyTIFFMake].stringValue(), "Wemble");
    const Plist& gps = p[kCGImagePropertyGPSDictionary];
    EXPECT_NEAR(gps[kCGImagePropertyGPSLatitude].doubleValue(), 48.8583, 1e-6);
    EXPECT_EQ(gps[kCGImagePropertyGPSLatitudeRef].stringValue(), "N");
    EXPECT_NEAR(gps[kCGImagePropertyGPSLongitude].doubleValue(), 2.2945, 1e-6);
    EXPECT_NEAR(gps[kCGImagePropertyGPSAltitude].doubleValue(), 35.5, 1e-6);
    EXPECT_EQ(p[kCGImagePropertyIPTCDictionary][kCGImagePropertyIPTCObjectName].stringValue(), "Sketch");
    EXPECT_EQ(p[kCGImagePropertyIPTCDictionary][kCGImagePropertyIPTCKeywords], Plist::array({"pen", "ink"}));
    EXPECT_EQ(p[kCGImagePropertyMakerAppleDictionary]["17"].stringValue(), "5B1D-AF00");
}

TEST(ImageIO, PNGRoundTripKeepsPixelsTextAndMetadata) {
    auto image = gradientImage(5, 3, true);
    Plist props = metadataFixture();
    props.setObject(
        Plist::dictionary({{kCGImagePropertyPNGTitle, "Sketch"}, {kCGImagePropertyPNGDescription, "A drawing"}}),
        kCGImagePropertyPNGDictionary);
    NSData data = encode(kUTTypePNG, {image}, {props});
    auto source = CGImageSourceCreateWithData(data);
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(CGImageSourceGetType(source), "public.png");
    EXPECT_EQ(CGImageSourceGetCount(source), 1u);
    auto decoded = CGImageSourceCreateImageAtIndex(source, 0);
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(CGImageCopyRGBA(decoded), CGImageCopyRGBA(image));
    Plist p = CGImageSourceCopyPropertiesAtIndex(source, 0);
    EXPECT_EQ(p[kCGImagePropertyPixelWidth].integerValue(), 5);
    EXPECT_EQ(p[kCGImagePropertyPixelHeight].integerValue(), 3);
    EXPECT_TRUE(p[kCGImagePropertyHasAlpha].boolValue());
    EXPECT_EQ(p[kCGImagePropertyPNGDictionary][kCGImagePropertyPNGTitle].stringValue(), "Sketch");
    EXPECT_EQ(p[kCGImagePropertyPNGDictionary][kCGImagePropertyPNGDescription].stringValue(), "A drawing");
    expectMetadataFixture(p);
}

TEST(ImageIO, JPEGRoundTripWithQualityOrientationAndMetadata) {
    auto image = gradientImage(40, 20);
    Plist props = metadataFixture();
    props.setObject(Plist(0.95), kCGImageDestinationLossyCompressionQuality);
    props.setObject(Plist(6), kCGImageDestinationOrientation);
    NSData best = encode(kUTTypeJPEG, {image}, {props});
    props.setObject(Plist(0.1), kCGImageDestinationLossyCompressionQuality);
    NSData worst = encode(kUTTypeJPEG, {image}, {props});
    EXPECT_LT(worst.size(), best.size());

    auto source = CGImageSourceCreateWithData(best);
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(CGImageSourceGetType(source), "public.jpeg");
    Plist p = CGImageSourceCopyPropertiesAtIndex(source, 0);
    EXPECT_EQ(p[kCGImagePropertyOrientation].integerValue(), 6);
    EXPECT_EQ(p[kCGImagePropertyTIFFDictionary][kCGImagePropertyTIFFOrientation].integerValue(), 6);
    expectMetadataFixture(p);
    // Pixels come back as stored (not rotated) and close to the original.
    auto decoded = CGImageSourceCreateImageAtIndex(source, 0);
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(CGImageGetWidth(decoded), 40u);
    EXPECT_LE(maxDifference(CGImageCopyRGBA(decoded), CGImageCopyRGBA(image)), 12);
}

// A source over shared bytes reads as one over a copy, in every format, and
// keeps the bytes while it lives: the caller may let go of them at once.
TEST(ImageIO, SourceOverSharedBytesReadsAsOverACopyAndKeepsThem) {
    Plist props = metadataFixture();
    props.setObject(Plist(6), kCGImageDestinationOrientation);
    for (const char* type : {kUTTypeJPEG, kUTTypePNG, "public.heic"}) {
        const NSData bytes = encode(type, {gradientImage(40, 20)}, {props});
        auto copied = CGImageSourceCreateWithData(bytes);
        auto held = std::make_shared<const NSData>(bytes);
        auto shared = CGImageSourceCreateWithData(held);
        held.reset();
        ASSERT_NE(copied, nullptr) << type;
        ASSERT_NE(shared, nullptr) << type;
        EXPECT_EQ(CGImageSourceGetType(shared), CGImageSourceGetType(copied));
        EXPECT_EQ(CGImageSourceCopyPropertiesAtIndex(shared, 0), CGImageSourceCopyPropertiesAtIndex(copied, 0));
        EXPECT_EQ(CGImageSourceCopyProperties(shared), CGImageSourceCopyProperties(copied));
        auto a = CGImageSourceCreateImageAtIndex(copied, 0), b = CGImageSourceCreateImageAtIndex(shared, 0);
        ASSERT_NE(b, nullptr) << type;
        EXPECT_EQ(CGImageCopyRGBA(b), CGImageCopyRGBA(a)) << type;
    }
    EXPECT_EQ(CGImageSourceCreateWithData(std::shared_ptr<const NSData>()), nullptr);
    EXPECT_EQ(CGImageSourceCreateWithData(std::make_shared<const NSData>(NSData{1, 2, 3})), nullptr);
}

TEST(ImageIO, ThumbnailsLimitSizeAndApplyOrientation) {
    // 40 × 20, left half red, right half blue; orientation 6 (rotate 90° clockwise to display).
    Bytes rgba;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x)
            rgba.insert(rgba.end(), {uint8_t(x < 20 ? 255 : 0), 0, uint8_t(x < 20 ? 0 : 255), 255});
    auto image = CGImageCreateWithRGBA(40, 20, rgba, true);
    NSData data = encode(
        kUTTypeJPEG, {image},
        {Plist::dictionary({{kCGImagePropertyOrientation, 6}, {kCGImageDestinationLossyCompressionQuality, 1.0}})});
    auto source = CGImageSourceCreateWithData(data);

    auto plain =
        CGImageSourceCreateThumbnailAtIndex(source, 0,
                                            Plist::dictionary({{kCGImageSourceCreateThumbnailFromImageAlways, true},
                                                               {kCGImageSourceThumbnailMaxPixelSize, 10.0}}));
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(CGImageGetWidth(plain), 10u);
    EXPECT_EQ(CGImageGetHeight(plain), 5u);

    auto turned =
        CGImageSourceCreateThumbnailAtIndex(source, 0,
                                            Plist::dictionary({{kCGImageSourceCreateThumbnailFromImageAlways, true},
                                                               {kCGImageSourceThumbnailMaxPixelSize, 10.0},
                                                               {kCGImageSourceCreateThumbnailWithTransform, true}}));
    ASSERT_NE(turned, nullptr);
    ASSERT_EQ(CGImageGetWidth(turned), 5u);
    ASSERT_EQ(CGImageGetHeight(turned), 10u);
    // After a clockwise turn the stored left (red) half is on top.
    auto px = CGImageCopyRGBA(turned);
    EXPECT_GT(px[2 * 4], 200);                // top row: red
    EXPECT_GT(px[(9 * 5 + 2) * 4 + 2], 200);  // bottom row: blue

    // Never enlarged; without the "always"/"if absent" options only embedded thumbnails are returned.
    auto big =
        CGImageSourceCreateThumbnailAtIndex(source, 0,
                                            Plist::dictionary({{kCGImageSourceCreateThumbnailFromImageIfAbsent, true},
                                                               {kCGImageSourceThumbnailMaxPixelSize, 1000}}));
    EXPECT_EQ(CGImageGetWidth(big), 40u);
    EXPECT_EQ(CGImageSourceCreateThumbnailAtIndex(source, 0, Plist::dictionary()), nullptr);
}

// An opaque picture made smaller averages the area each pixel covers: of three
// columns 0, 90, 180 the first of two takes column 0 whole and half of column 1.
TEST(ImageIO, OpaqueThumbnailsAverageTheAreaEachPixelCovers) {
    Bytes rgba;
    for (int y = 0; y < 3; ++y)
        for (uint8_t v : {0, 90, 180}) rgba.insert(rgba.end(), {v, uint8_t(255 - v), 40, 255});
    auto source = CGImageSourceCreateWithData(encode(kUTTypePNG, {CGImageCreateWithRGBA(3, 3, rgba, true)}, {}));
    auto small =
        CGImageSourceCreateThumbnailAtIndex(source, 0,
                                            Plist::dictionary({{kCGImageSourceCreateThumbnailFromImageAlways, true},
                                                               {kCGImageSourceThumbnailMaxPixelSize, 2.0}}));
    ASSERT_NE(small, nullptr);
    ASSERT_EQ(CGImageGetWidth(small), 2u);
    ASSERT_EQ(CGImageGetHeight(small), 2u);
    const Bytes px = CGImageCopyRGBA(small);
    for (int y = 0; y < 2; ++y) {
        const uint8_t* row = &px[size_t(y) * 2 * 4];
        EXPECT_EQ(row[0], 30);  // (0 + 90 / 2) / 1.5
        EXPECT_EQ(row[1], 225);
        EXPECT_EQ(row[2], 40);
        EXPECT_EQ(row[3], 255);
        EXPECT_EQ(row[4], 150);  // (90 / 2 + 180) / 1.5
        EXPECT_EQ(row[5], 105);
    }
}

// A JPEG thumbnail is decoded at a reduced size; it must show what a thumbnail
// of the whole picture shows, at exactly the asked size, for limits that
// fall on and between the decoder's steps.
TEST(ImageIO, JPEGThumbnailsFromReducedDecodingMatchTheWholePicture) {
    auto image = gradientImage(1000, 700);
    auto jpeg = CGImageSourceCreateWithData(
        encode(kUTTypeJPEG, {image}, {Plist::dictionary({{kCGImageDestinationLossyCompressionQuality, 1.0}})}));
    auto png = CGImageSourceCreateWithData(encode(kUTTypePNG, {image}, {}));
    struct Case {
        double limit;
        size_t width, height;
    };
    for (const Case& c : {Case{125, 125, 88}, Case{200, 200, 140}, Case{300, 300, 210}, Case{999, 999, 699}}) {
        SCOPED_TRACE(c.limit);
        const Plist options = Plist::dictionary(
            {{kCGImageSourceCreateThumbnailFromImageAlways, true}, {kCGImageSourceThumbnailMaxPixelSize, c.limit}});
        auto reduced = CGImageSourceCreateThumbnailAtIndex(jpeg, 0, options);
        auto whole = CGImageSourceCreateThumbnailAtIndex(png, 0, options);
        ASSERT_NE(reduced, nullptr);
        ASSERT_NE(whole, nullptr);
        EXPECT_EQ(CGImageGetWidth(reduced), c.width);
        EXPECT_EQ(CGImageGetHeight(reduced), c.height);
        EXPECT_LE(maxDifference(CGImageCopyRGBA(reduced), CGImageCopyRGBA(whole)), 12);
    }
}

// The library's own RGB rows, decoded (the reference for our decoder, which
// takes RGBA rows straight from it).
// At 1/`denom` of the size; with `store`, keeping a progressive picture's coefficients there.
Bytes libraryRGB(const NSData& jpeg, size_t& w, size_t& h, unsigned denom = 1,
                 imageio::JpegCoefficientStore* store = nullptr) {
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr err{};
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    if (store) store->install(&cinfo);
    jpeg_mem_src(&cinfo, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = JCS_RGB;
    cinfo.scale_num = 1;
    cinfo.scale_denom = denom;
    jpeg_start_decompress(&cinfo);
    w = cinfo.output_width, h = cinfo.output_height;
    Bytes rgb(w * h * 3);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = &rgb[size_t(cinfo.output_scanline) * w * 3];
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return rgb;
}

// The same pixels encoded by the library from RGB rows, with our settings
// (or as a progressive file of the library's usual ten scans; `subsampled`: its
// usual half-size chroma rather than ours at full size).
NSData libraryJPEG(const Bytes& rgba, size_t w, size_t h, int quality, bool progressive = false,
                   bool subsampled = false) {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr err{};
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = JDIMENSION(w);
    cinfo.image_height = JDIMENSION(h);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    for (int i = 0; i < cinfo.num_components && !subsampled; ++i)
        cinfo.comp_info[i].h_samp_factor = cinfo.comp_info[i].v_samp_factor = 1;
    if (progressive) jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    Bytes row(w * 3);
    while (cinfo.next_scanline < cinfo.image_height) {
        for (size_t x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) row[x * 3 + c] = rgba[(size_t(cinfo.next_scanline) * w + x) * 4 + size_t(c)];
        JSAMPROW rp = row.data();
        jpeg_write_scanlines(&cinfo, &rp, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    NSData out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

// Colour JPEG rows cross between the library and our RGBA pixels without a
// copy of their own: decoding must give exactly the library's RGB, and
// encoding exactly what the library writes from RGB rows, at full size and at
// a reduced decoding size.
TEST(ImageIO, JPEGRowsTakenStraightMatchTheLibrarysRGB) {
    Bytes rgba;
    const size_t w = 67, h = 45;  // not a multiple of the 8 × 8 blocks
    for (size_t y = 0; y < h; ++y)
        for (size_t x = 0; x < w; ++x)
            rgba.insert(rgba.end(), {uint8_t(x * 3), uint8_t(200 - y * 4), uint8_t((x * y) % 251), 255});
    auto image = CGImageCreateWithRGBA(w, h, rgba, true);
    const NSData ours =
        encode(kUTTypeJPEG, {image}, {Plist::dictionary({{kCGImageDestinationLossyCompressionQuality, 0.92}})});
    size_t lw = 0, lh = 0, ow = 0, oh = 0;
    const Bytes fromOurs = libraryRGB(ours, ow, oh);
    EXPECT_EQ(fromOurs, libraryRGB(libraryJPEG(rgba, w, h, 92), lw, lh));
    ASSERT_EQ(ow, w);
    ASSERT_EQ(oh, h);

    auto decoded = CGImageSourceCreateImageAtIndex(CGImageSourceCreateWithData(ours), 0);
    ASSERT_NE(decoded, nullptr);
    const Bytes px = CGImageCopyRGBA(decoded);
    ASSERT_EQ(px.size(), w * h * 4);
    int worst = 0;
    for (size_t i = 0; i < w * h; ++i) {
        for (int c = 0; c < 3; ++c)
            worst = std::max(worst, std::abs(int(px[i * 4 + size_t(c)]) - int(fromOurs[i * 3 + size_t(c)])));
        EXPECT_EQ(px[i * 4 + 3], 255);
    }
    EXPECT_EQ(worst, 0);
}

// A progressive picture's coefficients are kept compact while it decodes (a byte for most, the
// others beside their row, a row with many of them whole): the picture must be exactly the library's
// own, at full size and at each reduced size, for a smooth picture and for noise at the highest
// quality (coefficients far outside a byte's range), with half-size chroma and without; and the
// coefficients held must be fewer bytes than the library's two a coefficient.
TEST(ImageIO, ProgressiveJPEGsDecodeExactlyAsTheLibraryDecodesThem) {
    struct Case {
        const char* name;
        int quality;
        bool noise, subsampled;
    };
    const size_t w = 203, h = 141;  // not a multiple of the blocks
    for (const Case& c :
         {Case{"smooth, 4:2:0", 85, false, true}, Case{"smooth, 4:4:4", 92, false, false},
          Case{"noise at 100, 4:2:0", 100, true, true}, Case{"noise at 100, 4:4:4", 100, true, false}}) {
        SCOPED_TRACE(c.name);
        Bytes rgba;
        uint32_t seed = 20261217;
        for (size_t y = 0; y < h; ++y)
            for (size_t x = 0; x < w; ++x)
                for (int k = 0; k < 4; ++k) {
                    seed = seed * 1664525u + 1013904223u;
                    rgba.push_back(k == 3    ? 255
                                   : c.noise ? uint8_t(seed >> 24)
                                             : uint8_t((x * (k + 1) + y * (3 - k)) % 256));
                }
        const NSData jpeg = libraryJPEG(rgba, w, h, c.quality, true, c.subsampled);
        for (unsigned denom : {1u, 2u, 4u, 8u}) {
            SCOPED_TRACE(denom);
            size_t lw = 0, lh = 0, sw = 0, sh = 0;
            const Bytes expected = libraryRGB(jpeg, lw, lh, denom);
            imageio::JpegCoefficientStore store;
            EXPECT_EQ(libraryRGB(jpeg, sw, sh, denom, &store), expected);
            EXPECT_EQ(store.arrays(), 3u);

            if (denom == 8) continue;  // read from the DC scans alone (below)
            imageio::Raster ours;
            ASSERT_TRUE(imageio::decodeJPEG(jpeg, ours, denom == 1 ? 0 : (std::max(w, h) + denom - 1) / denom));
            ASSERT_EQ(ours.width, lw);
            ASSERT_EQ(ours.height, lh);
            Bytes rgb;
            for (size_t i = 0; i < lw * lh; ++i) rgb.insert(rgb.end(), &ours.rgba[i * 4], &ours.rgba[i * 4 + 3]);
            EXPECT_EQ(rgb, expected);
        }
    }
    // A photograph-like picture the size of a screen: well under the library's bytes (about half, with the
    // windows handed out).
    const size_t W = 1024, H = 768;
    Bytes smooth;
    for (size_t y = 0; y < H; ++y)
        for (size_t x = 0; x < W; ++x)
            smooth.insert(smooth.end(),
                          {uint8_t(x * 255 / W), uint8_t(y * 255 / H), uint8_t((x + y) * 255 / (W + H)), 255});
    imageio::JpegCoefficientStore store;
    size_t sw = 0, sh = 0;
    libraryRGB(libraryJPEG(smooth, W, H, 90, true, true), sw, sh, 4, &store);
    const size_t libraryBytes = (W / 8) * (H / 8) * 3 / 2 * 64 * sizeof(JCOEF);
    EXPECT_LT(store.bytesHeld(), libraryBytes * 2 / 3);
}

// A progressive picture asked for at 1/8 of its size (a thumbnail) is read from its DC scans alone,
// the AC scans' data skipped: a block's luma at that size is its DC coefficient alone, so the picture
// is the library's own at 1/8 but for the half-size chroma, which is then even across each block. A photograph, and the file's markers broken at each place: the DC scans are
// taken only from a file that reads cleanly, and a broken file is refused as before.
TEST(ImageIO, ProgressiveJPEGThumbnailsAreReadFromTheDCScans) {
    WEMBLE_REQUIRE_PHOTOS("leuvenB.jpg");
    auto photo = NSDataContentsOfFile(wembletest::photoPath("leuvenB.jpg"));
    ASSERT_TRUE(photo);
    size_t w = 0, h = 0;
    const Bytes rgb = libraryRGB(*photo, w, h);
    Bytes rgba;
    for (size_t i = 0; i < w * h; ++i) rgba.insert(rgba.end(), {rgb[i * 3], rgb[i * 3 + 1], rgb[i * 3 + 2], 255});
    const NSData jpeg = libraryJPEG(rgba, w, h, 90, true, true);
    const auto dc = imageio::jpegWithDCScansOnly(jpeg);
    ASSERT_TRUE(dc);
    EXPECT_LT(dc->size(), jpeg.size() / 3);

    size_t lw = 0, lh = 0;
    const Bytes expected = libraryRGB(jpeg, lw, lh, 8);
    imageio::Raster ours;
    ASSERT_TRUE(imageio::decodeJPEG(jpeg, ours, (std::max(w, h) + 7) / 8));
    ASSERT_EQ(ours.width, lw);
    ASSERT_EQ(ours.height, lh);
    // Luma within a step of rounding; colour within a small difference (the library's decode at 1/8
    // draws half-size chroma from each block's lowest AC coefficients, here left out).
    double sum = 0;
    int worst = 0, worstLuma = 0;
    auto luma = [](const uint8_t* p) { return 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2]; };
    for (size_t i = 0; i < lw * lh; ++i) {
        for (size_t c = 0; c < 3; ++c) {
            const int d = std::abs(int(ours.rgba[i * 4 + c]) - int(expected[i * 3 + c]));
            sum += d, worst = std::max(worst, d);
        }
        worstLuma = std::max(worstLuma, int(std::lround(std::fabs(luma(&ours.rgba[i * 4]) - luma(&expected[i * 3])))));
    }
    EXPECT_LE(worstLuma, 1);
    EXPECT_LT(sum / double(lw * lh * 3), 1.5);
    EXPECT_LE(worst, 24);

    // Cut short inside a scan, inside a segment's header, and a byte that is no marker between segments.
    const size_t firstScan =
        size_t(std::search(jpeg.begin(), jpeg.end(), std::begin(kSOS), std::end(kSOS)) - jpeg.begin());
    ASSERT_LT(firstScan, jpeg.size());
    for (size_t cut : {jpeg.size() / 2, firstScan + 3, size_t(3)}) {
        SCOPED_TRACE(cut);
        const NSData shortened(jpeg.begin(), jpeg.begin() + long(cut));
        EXPECT_FALSE(imageio::jpegWithDCScansOnly(shortened));
        imageio::Raster r;
        EXPECT_FALSE(imageio::decodeJPEG(shortened, r, (std::max(w, h) + 7) / 8));
    }
    NSData garbage = jpeg;
    garbage.insert(garbage.begin() + long(firstScan), 0x42);
    EXPECT_FALSE(imageio::jpegWithDCScansOnly(garbage));
}

// A JPEG is encoded from an opaque image's own bytes, whatever their order:
// each layout (padded rows, junk in the unused byte) encodes like the
// library's RGB rows of the same picture.
TEST(ImageIO, JPEGFromEachOpaqueLayoutMatchesTheLibrarysRGB) {
    const size_t w = 37, h = 21, stride = w * 4 + 12;
    Bytes rgba;
    for (size_t y = 0; y < h; ++y)
        for (size_t x = 0; x < w; ++x)
            rgba.insert(rgba.end(), {uint8_t(x * 6), uint8_t(250 - y * 9), uint8_t((x * y * 5) % 253), 255});
    size_t lw = 0, lh = 0;
    const Bytes expected = libraryRGB(libraryJPEG(rgba, w, h, 92), lw, lh);
    struct Layout {
        CGBitmapInfo info;
        int r, g, b, skip;  // byte of each channel in a stored pixel
    };
    const Layout layouts[] = {
        {kCGImageAlphaNoneSkipLast, 0, 1, 2, 3},
        {kCGImageAlphaNoneSkipLast | kCGBitmapByteOrder32Big, 0, 1, 2, 3},
        {kCGImageAlphaNoneSkipFirst, 1, 2, 3, 0},
        {kCGImageAlphaNoneSkipFirst | kCGBitmapByteOrder32Little, 2, 1, 0, 3},
        {kCGImageAlphaNoneSkipLast | kCGBitmapByteOrder32Little, 3, 2, 1, 0},
    };
    for (const Layout& l : layouts) {
        SCOPED_TRACE(l.info);
        Bytes stored(stride * h, 0x5A);
        for (size_t y = 0; y < h; ++y)
            for (size_t x = 0; x < w; ++x) {
                uint8_t* d = &stored[y * stride + x * 4];
                const uint8_t* s = &rgba[(y * w + x) * 4];
                d[l.r] = s[0], d[l.g] = s[1], d[l.b] = s[2], d[l.skip] = uint8_t(x * 13 + y);
            }
        auto image = CGImageCreate(w, h, 8, 32, stride, CGColorSpaceCreateDeviceRGB(), l.info,
                                   CGDataProviderCreateWithCFData(stored), nullptr, true, kCGRenderingIntentDefault);
        ASSERT_NE(image, nullptr);
        const NSData ours =
            encode(kUTTypeJPEG, {image}, {Plist::dictionary({{kCGImageDestinationLossyCompressionQuality, 0.92}})});
        size_t ow = 0, oh = 0;
        EXPECT_EQ(libraryRGB(ours, ow, oh), expected);
        EXPECT_EQ(ow, w);
        EXPECT_EQ(oh, h);
    }
}

// Large pictures are made smaller in bands of rows on several threads (PNG),
// or while they decode, a band shrinking while the next decodes (JPEG); the
// bands must meet without a seam: every pixel is the plain area average of
// the picture the decoder gives.
TEST(ImageIO, ShrinkingInBandsGivesThePlainAreaAverage) {
    const size_t w = 1500, h = 900;
    Bytes rgba(w * h * 4);
    for (size_t i = 0; i < w * h; ++i) {
        const size_t x = i % w, y = i / w;
        rgba[i * 4] = uint8_t((x * 7 + y * 3) % 256);
        rgba[i * 4 + 1] = uint8_t((x ^ y) & 0xFF);
        rgba[i * 4 + 2] = uint8_t(y % 97 * 2);
        rgba[i * 4 + 3] = 255;
    }
    const NSData jpeg = libraryJPEG(rgba, w, h, 95);
    size_t jw = 0, jh = 0;
    struct Case {
        const char* name;
        NSData encoded;
        Bytes pixels;  // what the decoder gives at full size
        size_t channels;
        size_t tw, th;  // above half the size for the JPEG, which then decodes whole
    };
    const Case cases[] = {
        {"png", encode(kUTTypePNG, {CGImageCreateWithRGBA(w, h, rgba, true)}, {}), rgba, 4, 700, 420},
        {"jpeg", jpeg, libraryRGB(jpeg, jw, jh), 3, 900, 540},
    };
    // Each output pixel covers [x·w/tw, (x+1)·w/tw) × [y·h/th, (y+1)·h/th).
    auto cover = [](size_t i, size_t from, size_t to, size_t k) {
        const double a = double(i) * double(from) / double(to), b = double(i + 1) * double(from) / double(to);
        return std::max(0.0, std::min(b, double(k + 1)) - std::max(a, double(k)));
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        const size_t tw = t.tw, th = t.th;
        auto small =
            CGImageSourceCreateThumbnailAtIndex(CGImageSourceCreateWithData(t.encoded), 0,
                                                Plist::dictionary({{kCGImageSourceCreateThumbnailFromImageAlways, true},
                                                                   {kCGImageSourceThumbnailMaxPixelSize, double(tw)}}));
        ASSERT_NE(small, nullptr);
        ASSERT_EQ(CGImageGetWidth(small), tw);
        ASSERT_EQ(CGImageGetHeight(small), th);
        const Bytes px = CGImageCopyRGBA(small);
        int worst = 0;
        for (size_t y = 0; y < th; y += 7)
            for (size_t x = 0; x < tw; ++x)
                for (int c = 0; c < 3; ++c) {
                    double sum = 0, area = 0;
                    for (size_t sy = y * h / th; sy < std::min(h, (y + 1) * h / th + 1); ++sy)
                        for (size_t sx = x * w / tw; sx < std::min(w, (x + 1) * w / tw + 1); ++sx) {
                            const double a = cover(y, h, th, sy) * cover(x, w, tw, sx);
                            sum += a * t.pixels[(sy * w + sx) * t.channels + size_t(c)];
                            area += a;
                        }
                    worst =
                        std::max(worst, std::abs(int(std::lround(sum / area)) - int(px[(y * tw + x) * 4 + size_t(c)])));
                }
        EXPECT_LE(worst, 1);
    }
    // A JPEG cut short fails while it shrinks: no picture, and the shrinking stops.
    const NSData cut(jpeg.begin(), jpeg.begin() + ptrdiff_t(jpeg.size() / 2));
    EXPECT_EQ(
        CGImageSourceCreateThumbnailAtIndex(CGImageSourceCreateWithData(cut), 0,
                                            Plist::dictionary({{kCGImageSourceCreateThumbnailFromImageAlways, true},
                                                               {kCGImageSourceThumbnailMaxPixelSize, 900.0}})),
        nullptr);
}

TEST(ImageIO, AnimatedGIFKeepsFramesDelaysAndLoopCount) {
    auto red = solidImage(4, 3, {255, 0, 0, 255});
    auto green = solidImage(4, 3, {0, 255, 0, 255});
    auto clear = solidImage(4, 3, {0, 0, 0, 0});
    auto gifProps = [](double delay) {
        return Plist::dictionary(
            {{kCGImagePropertyGIFDictionary, Plist::dictionary({{kCGImagePropertyGIFDelayTime, delay}})}});
    };
    Plist fileProps =
        Plist::dictionary({{kCGImagePropertyGIFDictionary, Plist::dictionary({{kCGImagePropertyGIFLoopCount, 0}})}});
    NSData data = encode(kUTTypeGIF, {red, green, clear}, {gifProps(0.1), gifProps(0.25), gifProps(0.0)}, fileProps);

    auto source = CGImageSourceCreateWithData(data);
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(CGImageSourceGetType(source), "com.compuserve.gif");
    ASSERT_EQ(CGImageSourceGetCount(source), 3u);
    EXPECT_EQ(
        CGImageSourceCopyProperties(source)[kCGImagePropertyGIFDictionary][kCGImagePropertyGIFLoopCount].integerValue(),
        0);
    EXPECT_NE(
        CGImageSourceCopyProperties(source)[kCGImagePropertyGIFDictionary].objectForKey(kCGImagePropertyGIFLoopCount),
        nullptr);
    struct Expect {
        Bytes pixel;
        double delay, unclamped;
    } expected[] = {{{255, 0, 0, 255}, 0.1, 0.1}, {{0, 255, 0, 255}, 0.25, 0.25}, {{0, 0, 0, 0}, 0.1, 0.0}};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        auto frame = CGImageSourceCreateImageAtIndex(source, i);
        ASSERT_NE(frame, nullptr);
        auto rgba = CGImageCopyRGBA(frame);
        EXPECT_EQ(Bytes(rgba.begin(), rgba.begin() + 4), expected[i].pixel);
        Plist gif = CGImageSourceCopyPropertiesAtIndex(source, i)[kCGImagePropertyGIFDictionary];
        EXPECT_NEAR(gif[kCGImagePropertyGIFDelayTime].doubleValue(), expected[i].delay, 1e-9);
        EXPECT_NEAR(gif[kCGImagePropertyGIFUnclampedDelayTime].doubleValue(), expected[i].unclamped, 1e-9);
    }

    // Without a loop count the file plays once: no loop extension, no LoopCount.
    NSData once = encode(kUTTypeGIF, {red}, {gifProps(0.5)});
    auto onceSource = CGImageSourceCreateWithData(once);
    EXPECT_EQ(CGImageSourceCopyProperties(onceSource)[kCGImagePropertyGIFDictionary].objectForKey(
                  kCGImagePropertyGIFLoopCount),
              nullptr);
}

TEST(ImageIO, AnimatedGIFOfManyFramesKeepsTheirOrder) {
    // Frames are reduced to palettes several at a time: more frames than processors, each its
    // own colour and delay, come back in the order they were added.
    constexpr size_t kFrames = 40;
    std::vector<CGImageRef> images;
    std::vector<Plist> props;
    for (size_t i = 0; i < kFrames; ++i) {
        images.push_back(solidImage(5, 4, {uint8_t(i * 6), uint8_t(255 - i * 6), uint8_t(i % 2 * 255), 255}));
        props.push_back(Plist::dictionary(
            {{kCGImagePropertyGIFDictionary, Plist::dictionary({{kCGImagePropertyGIFDelayTime, 0.1 + 0.01 * i}})}}));
    }
    auto source = CGImageSourceCreateWithData(encode(kUTTypeGIF, images, props));
    ASSERT_NE(source, nullptr);
    ASSERT_EQ(CGImageSourceGetCount(source), kFrames);
    for (size_t i = 0; i < kFrames; ++i) {
        SCOPED_TRACE(i);
        auto rgba = CGImageCopyRGBA(CGImageSourceCreateImageAtIndex(source, i));
        EXPECT_EQ(Bytes(rgba.begin(), rgba.begin() + 4),
                  (Bytes{uint8_t(i * 6), uint8_t(255 - i * 6), uint8_t(i % 2 * 255), 255}));
        EXPECT_NEAR(
            CGImageSourceCopyPropertiesAtIndex(source, i)[kCGImagePropertyGIFDictionary][kCGImagePropertyGIFDelayTime]
                .doubleValue(),
            0.1 + 0.01 * double(i), 1e-9);
    }
}

TEST(ImageIO, GIFQuantisesManyColoursToAPalette) {
    auto image = gradientImage(64, 64);  // 4096 colours
    NSData data = encode(kUTTypeGIF, {image}, {});
    auto decoded = CGImageSourceCreateImageAtIndex(CGImageSourceCreateWithData(data), 0);
    ASSERT_NE(decoded, nullptr);
    EXPECT_LE(maxDifference(CGImageCopyRGBA(decoded), CGImageCopyRGBA(image)), 24);
}

TEST(ImageIO, HEICRoundTripWithOrientationAndMetadata) {
    auto image = gradientImage(64, 48);
    Plist props = metadataFixture();
    props.setObject(Plist(8), kCGImagePropertyOrientation);
    props.setObject(Plist(0.9), kCGImageDestinationLossyCompressionQuality);
    NSData data = encode(kUTTypeHEIC, {image}, {props});
    auto source = CGImageSourceCreateWithData(data);
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(CGImageSourceGetType(source), "public.heic");
    Plist p = CGImageSourceCopyPropertiesAtIndex(source, 0);
    EXPECT_EQ(p[kCGImagePropertyPixelWidth].integerValue(), 64);
    EXPECT_EQ(p[kCGImagePropertyOrientation].integerValue(), 8);
    expectMetadataFixture(p);
    auto decoded = CGImageSourceCreateImageAtIndex(source, 0);
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(CGImageGetWidth(decoded), 64u);
    EXPECT_EQ(CGImageGetHeight(decoded), 48u);
    EXPECT_LE(maxDifference(CGImageCopyRGBA(decoded), CGImageCopyRGBA(image)), 16);
}

// Peak signal-to-noise ratio of b against a over red, green and blue, in dB.
double psnrRGB(const Bytes& a, const Bytes& b) {
    if (a.size() != b.size() || a.empty()) return 0;
    double sum = 0;
    size_t n = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        if (i % 4 == 3) continue;
        const double d = double(a[i]) - double(b[i]);
        sum += d * d;
        ++n;
    }
    return sum == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * double(n) / sum);
}

// Opaque pictures go to the encoder as 4:2:0 samples converted here. A picture whose colour changes
// only at even coordinates loses nothing to the halved colour planes, so every pixel must come back
// close to its own colour, above all an odd size's last column and row (alone in their samples).
// A translucent picture keeps its alpha.
TEST(ImageIO, HEICOfOddSizesAndTranslucentPicturesKeepsTheirColours) {
    auto edged = [](size_t w, size_t h) {
        Bytes rgba;
        for (size_t y = 0; y < h; ++y)
            for (size_t x = 0; x < w; ++x) {
                const bool lastColumn = w % 2 == 1 && x == w - 1, lastRow = h % 2 == 1 && y == h - 1;
                const Bytes pixel = lastColumn && lastRow ? Bytes{240, 220, 40, 255}
                                    : lastColumn          ? Bytes{40, 200, 70, 255}
                                    : lastRow             ? Bytes{210, 50, 190, 255}
                                                          : Bytes{50, 90, 200, 255};
                rgba.insert(rgba.end(), pixel.begin(), pixel.end());
            }
        return CGImageCreateWithRGBA(w, h, rgba, true);
    };
    struct Case {
        size_t w, h;
        CGImageRef image;
    };
    for (auto c : {Case{33, 17, edged(33, 17)}, Case{2, 3, edged(2, 3)}, Case{3, 2, edged(3, 2)},
                   Case{1, 1, edged(1, 1)}, Case{65, 64, edged(65, 64)}, Case{63, 65, edged(63, 65)},
                   Case{33, 17, gradientImage(33, 17)}, Case{33, 17, gradientImage(33, 17, true)}}) {
        NSData data =
            encode(kUTTypeHEIC, {c.image}, {Plist::dictionary({{kCGImageDestinationLossyCompressionQuality, 0.9}})});
        auto decoded = CGImageSourceCreateImageAtIndex(CGImageSourceCreateWithData(data), 0);
        ASSERT_NE(decoded, nullptr) << c.w << " × " << c.h;
        EXPECT_EQ(CGImageGetWidth(decoded), c.w);
        EXPECT_EQ(CGImageGetHeight(decoded), c.h);
        EXPECT_LE(maxDifference(CGImageCopyRGBA(decoded), CGImageCopyRGBA(c.image)), 16) << c.w << " × " << c.h;
    }
}

// A photograph at the export screen's default HEIC quality (0.6), decoded back: colours as the
// source has them (43 dB; read through another colour matrix it falls to 35).
TEST(ImageIO, HEICOfAPhotographDecodesCloseToTheSource) {
    WEMBLE_REQUIRE_PHOTOS("orange.jpg");
    std::ifstream file(wembletest::photoPath("orange.jpg"), std::ios::binary);
    NSData jpeg((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    auto photo = CGImageSourceCreateImageAtIndex(CGImageSourceCreateWithData(jpeg), 0);
    ASSERT_NE(photo, nullptr);
    NSData data =
        encode(kUTTypeHEIC, {photo}, {Plist::dictionary({{kCGImageDestinationLossyCompressionQuality, 0.6}})});
    auto decoded = CGImageSourceCreateImageAtIndex(CGImageSourceCreateWithData(data), 0);
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(CGImageGetWidth(decoded), CGImageGetWidth(photo));
    EXPECT_EQ(CGImageGetHeight(decoded), CGImageGetHeight(photo));
    EXPECT_GE(psnrRGB(CGImageCopyRGBA(photo), CGImageCopyRGBA(decoded)), 40.0);
}

TEST(ImageIO, AddingFromASourceMergesPropertiesAndNullDeletes) {
    NSData original = encode(kUTTypeJPEG, {gradientImage(8, 8)}, {metadataFixture()});
    auto source = CGImageSourceCreateWithData(original);
    auto out = std::make_shared<NSData>();
    auto dest = CGImageDestinationCreateWithData(out, kUTTypeJPEG, 1);
    CGImageDestinationAddImageFromSource(
        dest, source, 0,
        Plist::dictionary(
            {{kCGImagePropertyGPSDictionary, Plist()},
             {kCGImagePropertyExifDictionary, Plist::dictionary({{kCGImagePropertyExifUserComment, Plist()}})},
             {kCGImagePropertyMakerAppleDictionary, Plist::dictionary({{"17", "NEW-ID"}})}}));
    ASSERT_TRUE(CGImageDestinationFinalize(dest));
    Plist p = CGImageSourceCopyPropertiesAtIndex(CGImageSourceCreateWithData(*out), 0);
    EXPECT_EQ(p.objectForKey(kCGImagePropertyGPSDictionary), nullptr);
    EXPECT_EQ(p[kCGImagePropertyExifDictionary].objectForKey(kCGImagePropertyExifUserComment), nullptr);
    EXPECT_EQ(p[kCGImagePropertyTIFFDictionary][kCGImagePropertyTIFFMake].stringValue(), "Wemble");
    EXPECT_EQ(p[kCGImagePropertyMakerAppleDictionary].count(), 1u);
    EXPECT_EQ(p[kCGImagePropertyMakerAppleDictionary]["17"].stringValue(), "NEW-ID");
}

// Refused quietly: what a person is told about a damaged file is the caller's, not a decoder
// library's lines on standard error.
TEST(ImageIO, CorruptAndTruncatedFilesFailCleanly) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(CGImageSourceCreateWithData(NSData()), nullptr);
    EXPECT_EQ(CGImageSourceCreateWithData(NSData{'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'}), nullptr);
    auto image = gradientImage(32, 24);
    for (const char* type : {kUTTypePNG, kUTTypeJPEG, kUTTypeGIF, kUTTypeHEIC}) {
        SCOPED_TRACE(type);
        NSData whole = encode(type, {image}, {});
        for (size_t keep : {whole.size() / 2, size_t(20)}) {
            NSData cut(whole.begin(), whole.begin() + long(keep));
            auto source = CGImageSourceCreateWithData(cut);
            if (!source) continue;  // too short to recognise
            EXPECT_EQ(CGImageSourceCreateImageAtIndex(source, 0), nullptr);
            EXPECT_EQ(CGImageSourceCreateThumbnailAtIndex(
                          source, 0, Plist::dictionary({{kCGImageSourceCreateThumbnailFromImageAlways, true}})),
                      nullptr);
        }
        // Bytes flipped in the middle of the compressed data.
        NSData damaged = whole;
        for (size_t i = damaged.size() / 3; i < damaged.size() * 2 / 3; ++i) damaged[i] ^= 0x5A;
        auto source = CGImageSourceCreateWithData(damaged);
        if (source) {
            auto decoded = CGImageSourceCreateImageAtIndex(source, 0);  // may decode to garbage, must not crash
            if (decoded) {
                EXPECT_EQ(CGImageGetWidth(decoded), 32u);
            }
        }
    }
    EXPECT_EQ(CGImageSourceCreateWithURL(NSURL::fileURLWithPath("/nonexistent/file.png")), nullptr);

    // A PNG header that claims 30000 × 30000 pixels is refused before any allocation.
    NSData png = encode(kUTTypePNG, {image}, {});
    for (int i = 16; i < 24; i += 4) {  // IHDR width and height, big-endian
        png[size_t(i)] = 0, png[size_t(i) + 1] = 0, png[size_t(i) + 2] = 0x75, png[size_t(i) + 3] = 0x30;
    }
    uint32_t crc = 0xFFFFFFFFu;  // the chunk's CRC-32 over type and data, so only the size is wrong
    for (size_t i = 12; i < 29; ++i) {
        crc ^= png[i];
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    crc ^= 0xFFFFFFFFu;
    for (int k = 0; k < 4; ++k) png[29 + size_t(k)] = uint8_t(crc >> (24 - 8 * k));
    auto huge = CGImageSourceCreateWithData(png);
    ASSERT_NE(huge, nullptr);
    EXPECT_EQ(CGImageSourceGetCount(huge), 0u);
    EXPECT_EQ(CGImageSourceCreateImageAtIndex(huge, 0), nullptr);
    EXPECT_TRUE(CGImageSourceCopyPropertiesAtIndex(huge, 0).isNull());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

NSData fixture(const std::string& folder, const std::string& name) {
    std::ifstream in(fs::path(WEMBLE_TEST_SOURCE_DIR) / "fuzz" / folder / "images" / name, std::ios::binary);
    return NSData(std::istreambuf_iterator<char>(in), {});
}

// Small files whose headers or chunks ask for gigabytes: each is refused from
// what it declares, before the decoder allocates or decodes it.
TEST(ImageIO, FilesThatAskForMoreThanTheLimitAreRefusedBeforeDecoding) {
    for (const char* name : {"png-text-chunk-declares-2gb.png", "png-text-after-image-data-declares-2gb.png",
                             "heic-stream-larger-than-its-header.heic", "heic-grid-larger-than-its-header.heic",
                             "heic-parameter-set-in-an-array-of-another-type.heic",
                             "gif-frame-larger-than-its-screen.gif", "gif-frames-together-too-large.gif",
                             "heic-overlay-canvas-larger-than-its-header.heic", "heic-grid-of-10000-tiles.heic",
                             "heic-grid-16384-references-to-one-tile.heic", "jpeg-5000-empty-progressive-scans.jpg"}) {
        SCOPED_TRACE(name);
        NSData bytes = fixture("regressions", name);
        ASSERT_GT(bytes.size(), 0u);
        ASSERT_LT(bytes.size(), 64u * 1024);
        auto source = CGImageSourceCreateWithData(bytes);
        ASSERT_NE(source, nullptr);
        EXPECT_EQ(CGImageSourceCreateImageAtIndex(source, 0), nullptr);
        EXPECT_EQ(CGImageSourceCreateThumbnailAtIndex(
                      source, 0, Plist::dictionary({{kCGImageSourceCreateThumbnailFromImageAlways, true}})),
                  nullptr);
    }
    // The checks let through what is within the limits: a 2 × 2 grid of 64-pixel tiles
    // cropped to 100 × 100, and a PNG with 40 compressed texts of 4 MB each.
    auto grid = CGImageSourceCreateWithData(fixture("corpus", "grid-2x2.heic"));
    auto gridImage = CGImageSourceCreateImageAtIndex(grid, 0);
    ASSERT_NE(gridImage, nullptr);
    EXPECT_EQ(CGImageGetWidth(gridImage), 100u);
    EXPECT_EQ(CGImageGetHeight(gridImage), 100u);
    // An overlay of four 64-pixel layers on a 128 × 128 canvas, and a
    // progressive JPEG of the library's ten scans.
    auto overlay =
        CGImageSourceCreateImageAtIndex(CGImageSourceCreateWithData(fixture("corpus", "overlay-2x2.heic")), 0);
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(CGImageGetWidth(overlay), 128u);
    EXPECT_EQ(CGImageGetHeight(overlay), 128u);
    auto pixels = CGImageCopyRGBA(gradientImage(64, 48));
    NSData progressive = libraryJPEG(Bytes(pixels.begin(), pixels.end()), 64, 48, 90, true);
    size_t w = 0, h = 0;
    const Bytes reference = libraryRGB(progressive, w, h);
    auto decoded = CGImageSourceCreateImageAtIndex(CGImageSourceCreateWithData(progressive), 0);
    ASSERT_NE(decoded, nullptr);
    auto rgba = CGImageCopyRGBA(decoded);
    ASSERT_EQ(rgba.size(), w * h * 4);
    for (size_t i = 0; i < w * h; ++i)
        ASSERT_EQ(Bytes(rgba.begin() + long(i * 4), rgba.begin() + long(i * 4 + 3)),
                  Bytes(reference.begin() + long(i * 3), reference.begin() + long(i * 3 + 3)))
            << "pixel " << i;
}

// A HEIC picture is measured by what its coded stream asks the decoder for, an AV1
// stream (its sequence header, in the configuration or the data) as an HEVC one; a
// coded picture whose stream size cannot be read (or whose coding is unknown) is not
// decoded at all, and a grid's references count at their tiles' coded size.
TEST(ImageIO, HEICPicturesAreMeasuredByTheirCodedStreams) {
    using imageio::HeifSizeCheck;
    struct Case {
        const char* folder;
        const char* name;
        HeifSizeCheck verdict;
    } cases[] = {
        {"regressions", "heic-av1-picture-larger-than-its-header.heic", HeifSizeCheck::TooLarge},
        {"regressions", "heic-av1-grid-of-1024-tiles-coded-larger-than-their-header.heic", HeifSizeCheck::TooLarge},
        {"regressions", "heic-av1-without-a-sequence-header.heic", HeifSizeCheck::TooLarge},
        {"regressions", "heic-stream-larger-than-its-header.heic", HeifSizeCheck::TooLarge},
        {"regressions", "heic-overlay-of-an-item-without-its-info.heic", HeifSizeCheck::TooLarge},
        {"corpus", "tiny-av1.heic", HeifSizeCheck::WithinLimit},
        {"corpus", "tiny.heic", HeifSizeCheck::WithinLimit},
        {"corpus", "grid-2x2.heic", HeifSizeCheck::WithinLimit},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const NSData bytes = fixture(c.folder, c.name);
        ASSERT_GT(bytes.size(), 0u);
        EXPECT_EQ(imageio::checkHeifDeclaredSizes(bytes, kCGImageMaxPixels), c.verdict);
    }
    // A real AV1 picture within the limits decodes at its size.
    auto image = CGImageSourceCreateImageAtIndex(CGImageSourceCreateWithData(fixture("corpus", "tiny-av1.heic")), 0);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(CGImageGetWidth(image), 64u);
    EXPECT_EQ(CGImageGetHeight(image), 48u);
}

// Texts and colour profiles are kept up to a size and a count; past those the
// image still decodes, without them.
TEST(ImageIO, PNGTextChunksAreBoundedButTheImageDecodes) {
    auto image = gradientImage(8, 8);
    NSData plain = encode(kUTTypePNG, {image}, {});
    // Chunks go right after IHDR (8 + 25 bytes).
    auto chunk = [](const std::string& type, const Bytes& body) {
        Bytes out;
        out.reserve(body.size() + 12);
        for (int k = 0; k < 4; ++k) out.push_back(uint8_t(body.size() >> (24 - 8 * k)));
        for (char c : type) out.push_back(uint8_t(c));
        for (uint8_t b : body) out.push_back(b);
        uint32_t crc = 0xFFFFFFFFu;
        for (size_t i = 4; i < out.size(); ++i) {
            crc ^= out[i];
            for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
        crc ^= 0xFFFFFFFFu;
        for (int k = 0; k < 4; ++k) out.push_back(uint8_t(crc >> (24 - 8 * k)));
        return out;
    };
    auto withChunks = [&](const std::vector<Bytes>& chunks) {
        NSData out(plain.begin(), plain.begin() + 33);
        for (const Bytes& c : chunks) out.insert(out.end(), c.begin(), c.end());
        out.insert(out.end(), plain.begin() + 33, plain.end());
        return out;
    };
    auto text = [&](const std::string& key, size_t length) {
        Bytes body(key.begin(), key.end());
        body.push_back(0);
        body.insert(body.end(), length, 'x');
        return chunk("tEXt", body);
    };
    // A compressed text that inflates to 5 MB.
    auto compressedText = [&](size_t inflated) {
        Bytes body{'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 0};
        Bytes plainText(inflated, 'y');
        uLongf length = compressBound(uLong(plainText.size()));
        Bytes packed(length);
        compress2(packed.data(), &length, plainText.data(), uLong(plainText.size()), 9);
        body.insert(body.end(), packed.begin(), packed.begin() + long(length));
        return chunk("zTXt", body);
    };
    std::vector<Bytes> many;
    for (int i = 0; i < 100; ++i) many.push_back(text("Key" + std::to_string(i), 10));
    struct Case {
        const char* what;
        std::vector<Bytes> chunks;
        size_t keysKept;
    } cases[] = {
        {"one short text", {text("Comment", 100)}, 1},
        {"a compressed text that inflates past the limit", {compressedText(5u << 20)}, 0},
        {"a compressed text within the limit", {compressedText(1u << 20)}, 1},
        {"more texts than are kept", many, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto source = CGImageSourceCreateWithData(withChunks(c.chunks));
        ASSERT_NE(source, nullptr);
        auto decoded = CGImageSourceCreateImageAtIndex(source, 0);
        ASSERT_NE(decoded, nullptr);
        EXPECT_EQ(CGImageGetWidth(decoded), 8u);
        const Plist png = CGImageSourceCopyPropertiesAtIndex(source, 0)[kCGImagePropertyPNGDictionary];
        size_t keys = 0;
        if (png.isDictionary())
            for (const auto& [key, value] : png.entries()) keys += key.rfind("Key", 0) == 0 || key == "Comment";
        if (c.keysKept > 1) {
            EXPECT_GT(keys, 0u);
            EXPECT_LE(keys, c.keysKept);
        } else {
            EXPECT_EQ(keys, c.keysKept);
        }
    }
}

TEST(ImageIO, DestinationFailuresWriteNothing) {
    fs::path dir = fs::temp_directory_path() / ("wemble-imageio-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    auto image = gradientImage(4, 4);

    EXPECT_EQ(CGImageDestinationCreateWithURL(NSURL::fileURLWithPath((dir / "a.bmp").string()), "com.microsoft.bmp", 1),
              nullptr);
    EXPECT_EQ(CGImageDestinationCreateWithData(std::make_shared<NSData>(), kUTTypePNG, 0), nullptr);

    auto tooMany = CGImageDestinationCreateWithURL(NSURL::fileURLWithPath((dir / "b.png").string()), kUTTypePNG, 1);
    CGImageDestinationAddImage(tooMany, image);
    CGImageDestinationAddImage(tooMany, image);
    EXPECT_FALSE(CGImageDestinationFinalize(tooMany));

    auto none = CGImageDestinationCreateWithURL(NSURL::fileURLWithPath((dir / "c.png").string()), kUTTypePNG, 1);
    EXPECT_FALSE(CGImageDestinationFinalize(none));

    auto nullImage = CGImageDestinationCreateWithURL(NSURL::fileURLWithPath((dir / "d.png").string()), kUTTypePNG, 1);
    CGImageDestinationAddImage(nullImage, nullptr);
    EXPECT_FALSE(CGImageDestinationFinalize(nullImage));

    auto noFolder =
        CGImageDestinationCreateWithURL(NSURL::fileURLWithPath((dir / "missing" / "e.png").string()), kUTTypePNG, 1);
    CGImageDestinationAddImage(noFolder, image);
    EXPECT_FALSE(CGImageDestinationFinalize(noFolder));

    auto good = CGImageDestinationCreateWithURL(NSURL::fileURLWithPath((dir / "f.jpg").string()), kUTTypeJPEG, 1);
    CGImageDestinationAddImage(good, image);
    EXPECT_TRUE(CGImageDestinationFinalize(good));
    EXPECT_FALSE(CGImageDestinationFinalize(good));  // only once

    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(dir)) files.push_back(entry.path().filename().string());
    EXPECT_EQ(files, std::vector<std::string>{"f.jpg"});
    auto back = CGImageSourceCreateWithURL(NSURL::fileURLWithPath((dir / "f.jpg").string()));
    EXPECT_EQ(CGImageGetWidth(CGImageSourceCreateImageAtIndex(back, 0)), 4u);
    fs::remove_all(dir);
}

TEST(ImageIO, ReadsRealPhotographs) {
    WEMBLE_REQUIRE_PHOTOS("orange.jpg", "basketball1.png");
    for (const char* name : {"orange.jpg", "basketball1.png"}) {
        SCOPED_TRACE(name);
        auto source = CGImageSourceCreateWithURL(NSURL::fileURLWithPath(wembletest::photoPath(name)));
        ASSERT_NE(source, nullptr);
        Plist p = CGImageSourceCopyPropertiesAtIndex(source, 0);
        auto image = CGImageSourceCreateImageAtIndex(source, 0);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(size_t(p[kCGImagePropertyPixelWidth].integerValue()), CGImageGetWidth(image));
        EXPECT_EQ(size_t(p[kCGImagePropertyPixelHeight].integerValue()), CGImageGetHeight(image));
    }
}

}  // namespace

#include <gif_lib.h>

#include <tuple>

namespace {

// A GIF 89a writer that appends to `out`.
GifFileType* openGifInto(NSData& out) {
    int error = 0;
    GifFileType* gif = EGifOpen(
        &out,
        [](GifFileType* g, const GifByteType* b, int n) {
            static_cast<NSData*>(g->UserData)->insert(static_cast<NSData*>(g->UserData)->end(), b, b + n);
            return n;
        },
        &error);
    EGifSetGifVersion(gif, true);
    return gif;
}

// A GIF written by hand: 4 × 4 screen; frame 1 all red; frame 2 a 2 × 2 green
// patch at (1, 1) disposed to "previous"; frame 3 a 2 × 1 strip at (0, 0) of
// blue and a transparent pixel, disposed to the background; frame 4 an
// interlaced 1 × 4 column at (3, 0) (rows stored in the order 0, 2, 1, 3).
// With a scale, every pixel is a square of that side (and nothing interlaced).
NSData handWrittenGif(int scale = 1) {
    NSData out;
    int error = 0;
    GifFileType* gif = openGifInto(out);
    GifColorType colors[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {0, 0, 0}};
    ColorMapObject* map = GifMakeMapObject(4, colors);
    EGifPutScreenDesc(gif, 4 * scale, 4 * scale, 8, 3, map);
    auto frame = [&](int left, int top, int w, int h, bool interlace, int disposal, int transparent,
                     std::vector<GifPixelType> rows) {
        GraphicsControlBlock gcb{disposal, false, 10, transparent};
        GifByteType ext[4];
        EGifGCBToExtension(&gcb, ext);
        EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, ext);
        if (scale == 1) {
            EGifPutImageDesc(gif, left, top, w, h, interlace, nullptr);
            for (int y = 0; y < h; ++y) EGifPutLine(gif, &rows[size_t(y * w)], w);
            return;
        }
        if (interlace) std::swap_ranges(rows.begin() + w, rows.begin() + 2 * w, rows.begin() + 2 * w);
        EGifPutImageDesc(gif, left * scale, top * scale, w * scale, h * scale, false, nullptr);
        std::vector<GifPixelType> line(size_t(w * scale));
        for (int y = 0; y < h * scale; ++y) {
            for (int x = 0; x < w * scale; ++x) line[size_t(x)] = rows[size_t(y / scale * w + x / scale)];
            EGifPutLine(gif, line.data(), w * scale);
        }
    };
    frame(0, 0, 4, 4, false, DISPOSE_DO_NOT, NO_TRANSPARENT_COLOR, std::vector<GifPixelType>(16, 0));
    frame(1, 1, 2, 2, false, DISPOSE_PREVIOUS, NO_TRANSPARENT_COLOR, {1, 1, 1, 1});
    frame(0, 0, 2, 1, false, DISPOSE_BACKGROUND, 3, {2, 3});
    frame(3, 0, 1, 4, true, DISPOSE_DO_NOT, NO_TRANSPARENT_COLOR, {1, 0, 2, 3});
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
    return out;
}

// A side × side screen with `frames` one-pixel frames down its diagonal, each
// disposed as given: a file of a few hundred bytes.
NSData tinyFramesGif(int side, int frames, int disposal) {
    NSData out;
    int error = 0;
    GifFileType* gif = openGifInto(out);
    GifColorType colors[2] = {{0, 0, 0}, {255, 255, 255}};
    ColorMapObject* map = GifMakeMapObject(2, colors);
    EGifPutScreenDesc(gif, side, side, 1, 0, map);
    for (int f = 0; f < frames; ++f) {
        GraphicsControlBlock gcb{disposal, false, 10, NO_TRANSPARENT_COLOR};
        GifByteType ext[4];
        EGifGCBToExtension(&gcb, ext);
        EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, ext);
        EGifPutImageDesc(gif, f, f, 1, 1, false, nullptr);
        GifPixelType pixel = 1;
        EGifPutLine(gif, &pixel, 1);
    }
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
    return out;
}

TEST(ImageIO, GIFFramesAreCompositedWithTheirDisposal) {
    auto source = CGImageSourceCreateWithData(handWrittenGif());
    ASSERT_NE(source, nullptr);
    ASSERT_EQ(CGImageSourceGetCount(source), 4u);
    auto at = [&](size_t frame, size_t x, size_t y) {
        auto rgba = CGImageCopyRGBA(CGImageSourceCreateImageAtIndex(source, frame));
        size_t i = (y * 4 + x) * 4;
        return Bytes(rgba.begin() + long(i), rgba.begin() + long(i) + 4);
    };
    const Bytes red{255, 0, 0, 255}, green{0, 255, 0, 255}, blue{0, 0, 255, 255};
    EXPECT_EQ(at(0, 3, 3), red);
    EXPECT_EQ(at(1, 1, 1), green);
    EXPECT_EQ(at(1, 2, 2), green);
    EXPECT_EQ(at(1, 0, 0), red);
    // Frame 2 was disposed to what lay before it; the transparent pixel shows what is below.
    EXPECT_EQ(at(2, 0, 0), blue);
    EXPECT_EQ(at(2, 1, 0), red);
    EXPECT_EQ(at(2, 1, 1), red);
    EXPECT_NEAR(
        CGImageSourceCopyPropertiesAtIndex(source, 2)[kCGImagePropertyGIFDictionary][kCGImagePropertyGIFDelayTime]
            .doubleValue(),
        0.1, 1e-9);
    EXPECT_FALSE(CGImageSourceCopyPropertiesAtIndex(source, 0)[kCGImagePropertyHasAlpha].boolValue());
    // Frame 3's strip went back to transparent; the interlaced column is in display order.
    EXPECT_EQ(at(3, 0, 0), (Bytes{0, 0, 0, 0}));
    EXPECT_EQ(at(3, 3, 0), green);
    EXPECT_EQ(at(3, 3, 1), blue);
    EXPECT_EQ(at(3, 3, 2), red);
    EXPECT_EQ(at(3, 3, 3), (Bytes{0, 0, 0, 255}));
    EXPECT_TRUE(CGImageSourceCopyPropertiesAtIndex(source, 4).isNull());
}

// A thumbnail of a picture with transparent parts averages each area weighed by
// coverage: a transparent pixel's colour adds nothing, a pixel nothing covers
// stays clear.
TEST(ImageIO, ThumbnailsOfPicturesWithAlphaAverageWhatCoversEachArea) {
    struct Case {
        const char* name;
        size_t w, h;
        Bytes pixels;    // RGBA rows
        Bytes expected;  // the 1 × 1 or 2 × 1 thumbnail
    };
    const std::vector<Case> cases = {
        {"opaque beside clear white", 2, 1, {0, 200, 0, 255, 255, 255, 255, 0}, {0, 200, 0, 128}},
        {"half covered", 2, 2, {10, 20, 250, 255, 9, 9, 9, 0, 10, 20, 250, 255, 9, 9, 9, 0}, {10, 20, 250, 128}},
        {"clear left, opaque right",
         4,
         2,
         {5, 5, 5, 0, 5, 5, 5, 0, 200, 0, 0, 255, 200, 0, 0, 255,
          5, 5, 5, 0, 5, 5, 5, 0, 200, 0, 0, 255, 200, 0, 0, 255},
         {0, 0, 0, 0, 200, 0, 0, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto source =
            CGImageSourceCreateWithData(encode(kUTTypePNG, {CGImageCreateWithRGBA(c.w, c.h, c.pixels, false)}, {}));
        auto thumbnail = CGImageSourceCreateThumbnailAtIndex(
            source, 0,
            Plist::dictionary({{kCGImageSourceCreateThumbnailFromImageAlways, true},
                               {kCGImageSourceThumbnailMaxPixelSize, double(c.w / 2)}}));
        ASSERT_NE(thumbnail, nullptr);
        EXPECT_EQ(CGImageGetWidth(thumbnail), c.w / 2);
        EXPECT_LE(maxDifference(CGImageCopyRGBA(thumbnail), c.expected), 1);
    }
}

// A frame is composited near the size asked for, not at the screen's: the
// hand-written GIF at 16 times its size, made into 4-pixel thumbnails, shows
// each frame as the 4-pixel one does whole (up to the reduction's rounding).
// An 8192 × 8192 screen with two one-pixel frames, and a 4096 × 4096 one with
// eight frames disposed to what lay before them, cost what their thumbnails
// need (they composited a whole screen for every frame).
TEST(ImageIO, GIFFramesAreCompositedAtTheSizeAsked) {
    const Plist options = Plist::dictionary(
        {{kCGImageSourceCreateThumbnailFromImageAlways, true}, {kCGImageSourceThumbnailMaxPixelSize, 4}});
    auto small = CGImageSourceCreateWithData(handWrittenGif());
    auto large = CGImageSourceCreateWithData(handWrittenGif(16));
    ASSERT_EQ(CGImageSourceGetCount(large), 4u);
    for (size_t i : {0, 1, 2, 3, 1, 3}) {  // out of order too
        SCOPED_TRACE(i);
        auto thumbnail = CGImageSourceCreateThumbnailAtIndex(large, i, options);
        ASSERT_NE(thumbnail, nullptr);
        EXPECT_EQ(CGImageGetWidth(thumbnail), 4u);
        // Alike up to the reduction's rounding, weighed by coverage (a pixel
        // next to an opaque one keeps a trace of it).
        auto premultiplied = [](const CGImageRef& image) {
            auto rgba = CGImageCopyRGBA(image);
            Bytes out;
            for (size_t k = 0; k < rgba.size(); k += 4)
                for (size_t c = 0; c < 4; ++c) out.push_back(uint8_t(rgba[k + c] * (c == 3 ? 255 : rgba[k + 3]) / 255));
            return out;
        };
        EXPECT_LE(maxDifference(premultiplied(thumbnail), premultiplied(CGImageSourceCreateImageAtIndex(small, i))), 3);
        EXPECT_EQ(CGImageSourceCopyPropertiesAtIndex(large, i)[kCGImagePropertyHasAlpha].boolValue(),
                  CGImageSourceCopyPropertiesAtIndex(small, i)[kCGImagePropertyHasAlpha].boolValue());
    }
    for (auto [side, frames, disposal] : {std::tuple{8192, 2, DISPOSE_DO_NOT}, std::tuple{4096, 8, DISPOSE_PREVIOUS}}) {
        SCOPED_TRACE(side);
        NSData bytes = tinyFramesGif(side, frames, disposal);
        ASSERT_LT(bytes.size(), 256u);
        auto source = CGImageSourceCreateWithData(bytes);
        ASSERT_EQ(CGImageSourceGetCount(source), size_t(frames));
        for (size_t i = 0; i < size_t(frames); ++i) {
            EXPECT_TRUE(CGImageSourceCopyPropertiesAtIndex(source, i)[kCGImagePropertyHasAlpha].boolValue());
            auto thumbnail = CGImageSourceCreateThumbnailAtIndex(
                source, i,
                Plist::dictionary(
                    {{kCGImageSourceCreateThumbnailFromImageAlways, true}, {kCGImageSourceThumbnailMaxPixelSize, 64}}));
            ASSERT_NE(thumbnail, nullptr);
            EXPECT_EQ(CGImageGetWidth(thumbnail), 64u);
        }
    }
}

}  // namespace

#include <thread>

namespace {

TEST(ImageIO, MetadataRoundTripsFromSeveralThreads) {
    std::vector<std::thread> threads;
    std::vector<int> good(4, 0);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t, &good] {
            for (int i = 0; i < 3; ++i) {
                const char* type = (t + i) % 2 ? kUTTypeJPEG : kUTTypePNG;
                NSData data = encode(type, {gradientImage(8, 8)}, {metadataFixture()});
                Plist p = CGImageSourceCopyPropertiesAtIndex(CGImageSourceCreateWithData(data), 0);
                if (p[kCGImagePropertyMakerAppleDictionary]["17"].stringValue() == "5B1D-AF00" &&
                    p[kCGImagePropertyIPTCDictionary][kCGImagePropertyIPTCObjectName].stringValue() == "Sketch")
                    ++good[size_t(t)];
            }
        });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(good, std::vector<int>(4, 3));
}

}  // namespace
