/*
 * Holds what is known of one stored photo or movie and reads its bytes from the file on request.
 * ALAsset pairs an identifier and URL with a representation, which carries the path and the local
 * flag that getBytes() checks before it opens the file. The file is opened anew for each read, so
 * no position is kept between calls.
 */
#include <AssetsLibrary/ALAsset.h>
#include <AssetsLibrary/ALAssetsLibrary.h>

#include <algorithm>
#include <fstream>

ALAssetRepresentation::ALAssetRepresentation(std::string path, std::string filename, std::string uti, long long size,
                                             bool local, NSURL url)
    : path_(std::move(path)),
      filename_(std::move(filename)),
      uti_(std::move(uti)),
      size_(size),
      local_(local),
      url_(std::move(url)) {}

size_t ALAssetRepresentation::getBytes(uint8_t* buffer, long long offset, size_t length, NSErrorPtr* error) const {
    auto failed = [error](ALAssetsLibraryError code, const std::string& what) -> size_t {
        if (error) *error = NSError::make(ALAssetsLibraryErrorDomain, long(code), what);
        return 0;
    };
    if (error) *error = nullptr;
    if (!buffer || offset < 0) return failed(ALAssetsLibraryUnknownError, "Nothing to read into.");
    if (!local_) return failed(ALAssetsLibraryDataUnavailableError, "The photo is not on this machine.");
    std::ifstream in(path_, std::ios::binary);
    if (!in) return failed(ALAssetsLibraryDataUnavailableError, "The photo's file cannot be read.");
    in.seekg(0, std::ios::end);
    const auto end = static_cast<long long>(in.tellg());
    // Reading at or past the end is no error: the result is 0 and the error stays null.
    if (offset >= end) return 0;
    in.seekg(offset);
    // Cut to what is left: in a file of 1000 bytes, offset 900 with length 4096 reads 100.
    in.read(reinterpret_cast<char*>(buffer), std::streamsize(std::min<long long>(end - offset, (long long)length)));
    const auto got = static_cast<size_t>(in.gcount());
    if (got == 0) return failed(ALAssetsLibraryDataUnavailableError, "The photo's file cannot be read.");
    return got;
}

ALAsset::ALAsset(std::string localIdentifier, NSURL url, std::shared_ptr<ALAssetRepresentation> representation)
    : localIdentifier_(std::move(localIdentifier)), url_(std::move(url)), representation_(std::move(representation)) {}
