#pragma once
// A photo library of the picker's tests: a real store in the test's private
// folder (the shared one while the test runs), read-write access granted,
// and helpers that put the shared photographs, favourites, albums, movies at
// a chosen frame rate and RAW pairs into it.

#include "CommonUITestSupport.h"
#include "TestMovies.h"
#include "WembleTestPhotos.h"

#include <Foundation/NSURL.h>
#include <Photos/PHAsset.h>
#include <Photos/PHAssetChangeRequest.h>
#include <Photos/PHAssetCollection.h>
#include <Photos/PHPhotoLibrary.h>

#include <filesystem>
#include <string>
#include <vector>

class PickerTest : public CommonUITest {
protected:
    void SetUp() override {
        CommonUITest::SetUp();
        NSErrorPtr error;
        library = PHPhotoLibrary::openLibraryAtPath(dir + "/library", &error);
        ASSERT_TRUE(library) << (error ? error->localizedDescription : "");
        PHPhotoLibrary::setSharedPhotoLibrary(library);
        library->setAuthorizationStatus(PHAccessLevel::readWrite, PHAuthorizationStatus::authorized);
        library->setAuthorizationStatus(PHAccessLevel::addOnly, PHAuthorizationStatus::authorized);
    }
    void TearDown() override {
        NSRunLoop::mainRunLoop()->runUntilIdle();
        PHPhotoLibrary::setSharedPhotoLibrary(nullptr);
        library.reset();
        CommonUITest::TearDown();
    }

    PHAssetRef fetch(const std::string& id) {
        return id.empty() ? nullptr : PHAsset::fetchAssetsWithLocalIdentifiers({id}, {}, library)->firstObject();
    }
    /// One of the shared photographs (or any file path), optionally a favourite, at a creation date.
    PHAssetRef addPhoto(const std::string& nameOrPath, bool favorite = false, std::optional<double> date = {}) {
        const std::string path =
            nameOrPath.find('/') == std::string::npos ? wembletest::photoPath(nameOrPath) : nameOrPath;
        std::string id;
        library->performChangesAndWait([&] {
            auto r = PHAssetChangeRequest::creationRequestForAssetFromImageAtFileURL(NSURL::fileURLWithPath(path));
            if (!r) return;
            if (favorite) r->setFavorite(true);
            if (date) r->setCreationDate(*date);
            id = r->placeholderForCreatedAsset()->localIdentifier();
        });
        return fetch(id);
    }
    PHAssetRef addMovie(const std::string& path, std::optional<double> date = {}) {
        std::string id;
        library->performChangesAndWait([&] {
            auto r = PHAssetChangeRequest::creationRequestForAssetFromVideoAtFileURL(NSURL::fileURLWithPath(path));
            if (!r) return;
            if (date) r->setCreationDate(*date);
            id = r->placeholderForCreatedAsset()->localIdentifier();
        });
        return fetch(id);
    }
    /// A short movie written at `fps` (120 makes a slow-motion asset).
    std::string writeMovie(const std::string& name, int fps, int frames = 24) {
        TestMovie recipe;
        recipe.fps = fps;
        recipe.frames = frames;
        const std::string path = dir + "/" + name;
        writeTestMovie(path, recipe);
        return path;
    }
    /// A still with its RAW original beside it: the JPEG as photo, `raw` bytes as DNG.
    PHAssetRef addRawPair(const std::string& jpegName, size_t rawBytes) {
        const std::string rawPath = dir + "/IMG_0001.dng";
        {
            std::vector<uint8_t> bytes(rawBytes, 0x5a);
            FILE* f = std::fopen(rawPath.c_str(), "wb");
            std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
        std::string id;
        library->performChangesAndWait([&] {
            auto r = PHAssetCreationRequest::creationRequestForAsset();
            r->addResourceWithType(PHAssetResourceType::photo, NSURL::fileURLWithPath(wembletest::photoPath(jpegName)));
            r->addResourceWithType(PHAssetResourceType::alternatePhoto, NSURL::fileURLWithPath(rawPath));
            id = r->placeholderForCreatedAsset()->localIdentifier();
        });
        return fetch(id);
    }
    PHAssetCollectionRef addAlbum(const std::string& title, const std::vector<PHAssetRef>& assets) {
        std::string id;
        library->performChangesAndWait([&] {
            auto r = PHAssetCollectionChangeRequest::creationRequestForAssetCollectionWithTitle(title);
            r->addAssets(assets);
            id = r->placeholderForCreatedAssetCollection()->localIdentifier();
        });
        return PHAssetCollection::fetchAssetCollectionsWithLocalIdentifiers({id}, {}, library)->firstObject();
    }
    std::vector<PHAssetCollectionRef> userAlbums() {
        return PHAssetCollection::fetchAssetCollectionsWithType(PHAssetCollectionType::album,
                                                                PHAssetCollectionSubtype::albumRegular, {}, library)
            ->objects();
    }

    std::shared_ptr<PHPhotoLibrary> library;
};
