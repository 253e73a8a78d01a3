#pragma once
// A library in a temporary folder, the shared test photos, and an observer
// that waits for changes.

#include <Photos/PHAsset.h>
#include <Photos/PHAssetChangeRequest.h>
#include <Photos/PHPhotoLibrary.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "WembleTestPhotos.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <random>
#include <string>
#include <vector>

namespace phototest {

namespace fs = std::filesystem;

using wembletest::photoPath;

/// Makes a fresh temporary folder, removed at the end of the test.
class TempFolder {
public:
    TempFolder() {
        std::random_device rd;
        path_ = fs::temp_directory_path() / ("wemble-photos-" + std::to_string(rd()) + std::to_string(rd()));
        fs::create_directories(path_);
    }
    ~TempFolder() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    std::string path(const std::string& name = "") const {
        return name.empty() ? path_.string() : (path_ / name).string();
    }
    /// A copy of one of the shared test photos (or the clip) in the folder.
    std::string copyOf(const std::string& sharedName, const std::string& as = "") const {
        auto to = path(as.empty() ? sharedName : as);
        fs::copy_file(photoPath(sharedName), to, fs::copy_options::overwrite_existing);
        return to;
    }

private:
    fs::path path_;
};

/// Collects the changes the library reports.
class RecordingObserver : public PHPhotoLibraryChangeObserver {
public:
    void photoLibraryDidChange(const PHChangeRef& change) override {
        std::lock_guard lock(mutex_);
        changes_.push_back(change);
        cv_.notify_all();
    }
    /// Waits (up to 10 s) until `count` changes arrived; the last one.
    PHChangeRef waitFor(size_t count = 1) {
        std::unique_lock lock(mutex_);
        cv_.wait_for(lock, std::chrono::seconds(10), [&] { return changes_.size() >= count; });
        return changes_.size() >= count ? changes_[count - 1] : nullptr;
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<PHChangeRef> changes_;
};

/// Each test gets its own library, which is also the shared one.
class LibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        NSErrorPtr error;
        library = PHPhotoLibrary::openLibraryAtPath(folder.path("Library"), &error);
        ASSERT_TRUE(library) << (error ? error->localizedDescription : "");
        PHPhotoLibrary::setSharedPhotoLibrary(library);
    }
    void TearDown() override { PHPhotoLibrary::setSharedPhotoLibrary(nullptr); }

    /// Adds the still (or movie) at `path` in its own change; the asset, or nullptr.
    std::shared_ptr<PHAsset> addStill(const std::string& path, bool movie = false) {
        std::string id;
        bool ok = library->performChangesAndWait([&] {
            auto url = NSURL::fileURLWithPath(path);
            auto r = movie ? PHAssetChangeRequest::creationRequestForAssetFromVideoAtFileURL(url)
                           : PHAssetChangeRequest::creationRequestForAssetFromImageAtFileURL(url);
            if (r) id = r->placeholderForCreatedAsset()->localIdentifier();
        });
        return ok && !id.empty() ? PHAsset::fetchAssetsWithLocalIdentifiers({id}, {}, library)->firstObject() : nullptr;
    }
    std::shared_ptr<PHAsset> addMovie(const std::string& path) { return addStill(path, true); }

    size_t filesUnder(const std::string& sub) const {
        size_t n = 0;
        for (auto& e : fs::recursive_directory_iterator(folder.path("Library/" + sub)))
            if (e.is_regular_file()) ++n;
        return n;
    }

    TempFolder folder;
    std::shared_ptr<PHPhotoLibrary> library;
};

}  // namespace phototest
