#pragma once
// Test support: pictures put into a photo library as a camera's import puts them.
//
//   const std::string id = wembletest::addPhotoFile(*library, wembletest::photoPath("orange.jpg"), 1000);

#include <Foundation/NSURL.h>
#include <Photos/PHAssetChangeRequest.h>
#include <Photos/PHPhotoLibrary.h>

#include <gtest/gtest.h>

#include <string>

namespace wembletest {

/// Adds the picture file at `path` to the library, created at `date`; answers the new asset's
/// identifier (the test fails when the change does).
inline std::string addPhotoFile(PHPhotoLibrary& library, const std::string& path, double date) {
    std::string id;
    EXPECT_TRUE(library.performChangesAndWait([&] {
        auto r = PHAssetChangeRequest::creationRequestForAssetFromImageAtFileURL(NSURL::fileURLWithPath(path));
        r->setCreationDate(date);
        id = r->placeholderForCreatedAsset()->localIdentifier();
    }));
    return id;
}

}  // namespace wembletest
