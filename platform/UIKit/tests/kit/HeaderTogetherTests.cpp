// The view system, Core Image and ImageIO in one file: their headers share the
// type-identifier constants instead of each declaring its own.
#include <CoreImage/CoreImage.h>
#include <ImageIO/ImageIO.h>
#include <UIKit/UIKit.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

TEST(Headers, UIKitCoreImageAndImageIOIncludeTogether) {
    EXPECT_EQ(std::string(kUTTypeImage), "public.image");
    EXPECT_EQ(std::string(kUTTypeMovie), "public.movie");
    const auto types =
        UIImagePickerController::availableMediaTypesForSourceType(UIImagePickerControllerSourceTypePhotoLibrary);
    ASSERT_EQ(types.size(), 2u);
    EXPECT_EQ(types[0], kUTTypeImage);
    // ImageIO writes the types the picker and the pasteboard name.
    const auto writable = CGImageDestinationCopyTypeIdentifiers();
    EXPECT_NE(std::find(writable.begin(), writable.end(), std::string(kUTTypeJPEG)), writable.end());
}

}  // namespace
