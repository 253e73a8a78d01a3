// Photo-library stores from outside (a damaged or forged Photos.sqlite beside
// the user's originals): the library is opened, read and, when it cannot be
// opened, rebuilt. Whatever the database holds, the original file and a file
// outside the library behind a link must be there, unchanged, afterwards:
// the target aborts (a finding) when either is lost.

#include <Photos/PHAsset.h>
#include <Photos/PHAssetResource.h>
#include <Photos/PHPhotoLibrary.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>

namespace fs = std::filesystem;

namespace {

// The asset folder of the seed database (fuzz/corpus/photolibrary).
const char* kAsset = "0A1B2C3D-0000-4000-8000-0000000000AA";
const std::string kOriginal = "the user's photograph";
const std::string kOutside = "a file outside the library";

std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeAll(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

void mustHold(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "photo library lost data: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const fs::path root = fs::temp_directory_path() / ("wemble-fuzz-library-" + std::to_string(getpid()));
    std::error_code ec;
    fs::remove_all(root, ec);
    const fs::path lib = root / "Library", outside = root / "Elsewhere";
    const fs::path original = lib / "originals" / kAsset / "0_photo.jpg";
    writeAll(original, kOriginal);
    writeAll(outside / kAsset / "0_kept.jpg", kOutside);
    fs::create_directories(lib / "cloud");
    fs::create_directory_symlink(outside, lib / "cloud" / "link");
    {
        std::ofstream db(lib / "Photos.sqlite", std::ios::binary);
        db.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    {
        NSErrorPtr error;
        auto library = PHPhotoLibrary::openLibraryAtPath(lib.string(), &error);
        if (!library) library = PHPhotoLibrary::rebuildLibraryAtPath(lib.string(), &error);
        if (library) {
            auto assets = PHAsset::fetchAssetsWithOptions({}, library);
            for (size_t i = 0; i < std::min<size_t>(assets->count(), 4); ++i)
                for (const auto& resource : PHAssetResource::assetResourcesForAsset(assets->objectAtIndex(i))) {
                    std::promise<void> done;
                    PHAssetResourceManager::defaultManager().requestDataForAssetResource(
                        resource, {}, [](const NSData&) {}, [&](NSErrorPtr) { done.set_value(); });
                    done.get_future().wait();
                }
        }
    }
    mustHold(readAll(original) == kOriginal, "the original file");
    mustHold(readAll(outside / kAsset / "0_kept.jpg") == kOutside, "a file behind a link out of the library");
    return 0;
}
