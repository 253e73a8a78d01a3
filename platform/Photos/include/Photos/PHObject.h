#pragma once
// The base of everything the library stores: an object with a local
// identifier. Objects are immutable snapshots of the library at fetch time;
// fetch again (or follow change details) to see later changes.

#include <memory>
#include <string>

class PHPhotoLibrary;

class PHObject {
public:
    virtual ~PHObject() = default;
    const std::string& localIdentifier() const { return localIdentifier_; }
    /// The library the object belongs to.
    const std::shared_ptr<PHPhotoLibrary>& photoLibrary() const { return library_; }

protected:
    PHObject(std::string localIdentifier, std::shared_ptr<PHPhotoLibrary> library)
        : localIdentifier_(std::move(localIdentifier)), library_(std::move(library)) {}

private:
    std::string localIdentifier_;
    std::shared_ptr<PHPhotoLibrary> library_;
};

/// Stands for an asset or album that a change block creates; its identifier
/// is the one the object has once the change is committed.
class PHObjectPlaceholder : public PHObject {
public:
    PHObjectPlaceholder(std::string localIdentifier, std::shared_ptr<PHPhotoLibrary> library)
        : PHObject(std::move(localIdentifier), std::move(library)) {}
};

using PHObjectRef = std::shared_ptr<PHObject>;
using PHObjectPlaceholderRef = std::shared_ptr<PHObjectPlaceholder>;
