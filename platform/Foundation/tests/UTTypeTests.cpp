/*
 * Checks the table that ties type identifiers to MIME types and filename extensions, and the tree
 * of which type conforms to which. The same facts are asked through the UTType class and through
 * the older C-style functions, which must agree. Lookups in the class return an empty optional
 * when nothing matches, while the C-style functions return an empty string.
 */
#include <Foundation/UTType.h>

#include <gtest/gtest.h>

namespace {

TEST(UTType, MIMETypesAndExtensionsMapBothWays) {
    // The first two fields are the tags looked up, the other three what must come back. Several
    // tags may lead to one type, but each type has a single preferred tag of each class: image/jpg
    // and jpe both find the JPEG type, which answers with image/jpeg and jpeg. Letter case in the
    // input does not matter.
    struct Case {
        const char* mime;
        const char* extension;
        const char* identifier;
        const char* preferredMIME;
        const char* preferredExtension;
    };
    const Case cases[] = {
        {"image/jpeg", "JPG", kUTTypeJPEG, "image/jpeg", "jpeg"},
        {"image/jpg", "jpe", kUTTypeJPEG, "image/jpeg", "jpeg"},
        {"IMAGE/PNG", "png", kUTTypePNG, "image/png", "png"},
        {"image/heic", "heic", kUTTypeHEIC, "image/heic", "heic"},
        {"image/gif", "gif", kUTTypeGIF, "image/gif", "gif"},
        {"application/pdf", "pdf", kUTTypePDF, "application/pdf", "pdf"},
        {"video/quicktime", "mov", kUTTypeQuickTimeMovie, "video/quicktime", "mov"},
        {"message/rfc822", "eml", "com.apple.mail.email", "message/rfc822", "eml"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mime);
        const auto byMIME = UTType::typeWithMIMEType(c.mime);
        ASSERT_TRUE(byMIME);
        EXPECT_EQ(byMIME->identifier(), c.identifier);
        EXPECT_EQ(byMIME->preferredMIMEType(), c.preferredMIME);
        EXPECT_EQ(byMIME->preferredFilenameExtension(), c.preferredExtension);
        const auto byExtension = UTType::typeWithFilenameExtension(c.extension);
        ASSERT_TRUE(byExtension);
        EXPECT_EQ(byExtension->identifier(), c.identifier);
        // The last argument restricts the answer to types that conform to it. Data is broad enough
        // to let every row through, including the mail message.
        EXPECT_EQ(UTTypeCreatePreferredIdentifierForTag(kUTTagClassMIMEType, c.mime, kUTTypeData), c.identifier);
        EXPECT_EQ(UTTypeCopyPreferredTagWithClass(c.identifier, kUTTagClassMIMEType), c.preferredMIME);
        EXPECT_EQ(UTTypeCopyPreferredTagWithClass(c.identifier, kUTTagClassFilenameExtension), c.preferredExtension);
    }
}

TEST(UTType, UnknownTagsAndAbstractTypesGiveNothing) {
    EXPECT_FALSE(UTType::typeWithMIMEType("image/x-nothing"));
    EXPECT_FALSE(UTType::typeWithFilenameExtension(""));
    EXPECT_FALSE(UTType::typeWithIdentifier("com.example.unknown"));
    // An unknown tag class is answered like an unknown tag, even though image/png itself is a
    // known MIME type.
    EXPECT_EQ(UTTypeCreatePreferredIdentifierForTag("no-such-class", "image/png"), "");
    // "image/jpg" conforms to public.image; asked for a movie it has no type.
    EXPECT_EQ(UTTypeCreatePreferredIdentifierForTag(kUTTagClassMIMEType, "image/jpg", kUTTypeImage), kUTTypeJPEG);
    EXPECT_EQ(UTTypeCreatePreferredIdentifierForTag(kUTTagClassMIMEType, "image/jpg", kUTTypeMovie), "");
    // Abstract types have no tags.
    EXPECT_EQ(UTTypeCopyPreferredTagWithClass(kUTTypeImage, kUTTagClassMIMEType), "");
    EXPECT_EQ(UTTypeCopyPreferredTagWithClass("com.example.unknown", kUTTagClassFilenameExtension), "");
}

TEST(UTType, ConformanceFollowsTheTreeCaseInsensitively) {
    EXPECT_TRUE(UTTypeConformsTo(kUTTypeJPEG, kUTTypeImage));
    // Conformance reaches past the direct parent: JPEG is an image and also data. The lookup
    // ignores case.
    EXPECT_TRUE(UTTypeConformsTo("PUBLIC.JPEG", kUTTypeData));
    EXPECT_TRUE(UTTypeConformsTo(kUTTypeHEIC, kUTTypeImage));
    EXPECT_TRUE(UTTypeConformsTo(kUTTypeQuickTimeMovie, kUTTypeAudiovisualContent));
    // The relation runs one way only, from the special type to the general one.
    EXPECT_FALSE(UTTypeConformsTo(kUTTypeImage, kUTTypeJPEG));
    EXPECT_FALSE(UTTypeConformsTo(kUTTypePNG, kUTTypeMovie));
    // An identifier outside the table conforms to itself and is not assumed to be data.
    EXPECT_TRUE(UTTypeConformsTo("com.example.unknown", "com.example.unknown"));
    EXPECT_FALSE(UTTypeConformsTo("com.example.unknown", kUTTypeData));
    EXPECT_TRUE(UTTypeEqual("public.PNG", kUTTypePNG));
    const auto image = UTType::typeWithIdentifier(kUTTypeImage);
    const auto png = UTType::typeWithIdentifier(kUTTypePNG);
    // Both lookups must succeed before the pointers are followed below. The two calls then ask the
    // same question from either end of the relation.
    ASSERT_TRUE(image && png);
    EXPECT_TRUE(png->conformsToType(*image));
    EXPECT_TRUE(image->isSupertypeOfType(*png));
}

}  // namespace
