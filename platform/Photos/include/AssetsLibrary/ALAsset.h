#pragma once
// Assets as the older saved-photos interface hands them out: an asset of the
// photo library found by its asset URL, and its default representation (the
// original photo file), whose bytes are read in pieces.

#include <Foundation/NSError.h>
#include <Foundation/NSURL.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class PHPhotoLibrary;

class ALAssetRepresentation {
public:
    ALAssetRepresentation(std::string path, std::string filename, std::string uti, long long size, bool local,
                          NSURL url);

    /// The original file's size in bytes.
    long long size() const { return size_; }
    /// The file name the photo had when it entered the library.
    const std::string& filename() const { return filename_; }
    /// Its type identifier ("public.jpeg", …).
    const std::string& UTI() const { return uti_; }
    const NSURL& url() const { return url_; }
    /// Copies up to `length` bytes from `offset` into `buffer`; returns how many. 0, with an
    /// error in ALAssetsLibraryErrorDomain, when the file cannot be read (or is not on this
    /// machine); 0 without an error at the end of the file.
    size_t getBytes(uint8_t* buffer, long long offset, size_t length, NSErrorPtr* error) const;

private:
    std::string path_, filename_, uti_;
    long long size_ = 0;
    bool local_ = true;
    NSURL url_;
};

class ALAsset {
public:
    ALAsset(std::string localIdentifier, NSURL url, std::shared_ptr<ALAssetRepresentation> representation);

    /// The photo's original file; nullptr for an asset without one.
    std::shared_ptr<ALAssetRepresentation> defaultRepresentation() const { return representation_; }
    const NSURL& assetURL() const { return url_; }
    const std::string& localIdentifier() const { return localIdentifier_; }

private:
    std::string localIdentifier_;
    NSURL url_;
    std::shared_ptr<ALAssetRepresentation> representation_;
};

using ALAssetRef = std::shared_ptr<ALAsset>;
