// Change requests and the transaction that applies them.

#include "ChangeJournal.h"
#include "LibraryInternal.h"
#include "LibraryPaths.h"
#include "MediaFiles.h"

#include <Foundation/NSException.h>
#include <Foundation/ProcessClock.h>
#include <Photos/PHAssetChangeRequest.h>

#include <sys/statvfs.h>

#include <algorithm>
#include <filesystem>
#include <set>

namespace fs = std::filesystem;

/// The requests of the change block running on this thread.
struct PhotoChangeSession {
    // Shared ownership keeps the library alive while the session runs. Placeholders made by the
    // block are handed it too.
    std::shared_ptr<PHPhotoLibrary> library;
    // Creations and changes share this list in call order. apply splits them by creation_,
    // handling all creations first and the changes to existing assets after them.
    std::vector<std::shared_ptr<PHAssetChangeRequest>> assetRequests;
    std::vector<std::shared_ptr<PHAssetCollectionChangeRequest>> collectionRequests;
    std::vector<std::string> deletedAssets;       // uuids
    std::vector<std::string> deletedCollections;  // uuids
    std::set<std::string> touched;                // local identifiers

    // Returns the session of the block running on the calling thread and throws when there is
    // none. The reference must not outlive the block, because the session is a local of runChange.
    static PhotoChangeSession& current(const char* what);
    /// Makes the request a creation with a new identifier and placeholder.
    template <class R>
    std::shared_ptr<R> addCreation(std::shared_ptr<R> request) {
        request->creation_ = true;
        request->uuid_ = makeUUID();
        // The uuid chosen here becomes the row's uuid in apply, so the placeholder's identifier
        // already names the asset before any row exists. That lets the same block put a new asset
        // into an album.
        request->placeholder_ =
            std::make_shared<PHObjectPlaceholder>(PhotoStore::assetIdentifier(request->uuid_), library);
        assetRequests.push_back(request);
        return request;
    }

    std::pair<bool, NSErrorPtr> apply();

    // Files put into the library by this change, undone on failure.
    struct Staged {
        std::string path;                      // in the library
        std::optional<std::string> movedFrom;  // the caller's file, when moved
    };
    std::vector<Staged> staged;
    // Relative to the library folder, unlike the paths in staged.
    std::vector<std::string> stagedFolders;
    // Caller files that were to be moved but had to be copied. They are deleted only after the
    // commit, so a failed change leaves them where they were.
    std::vector<std::string> removeAfterCommit;
    std::vector<std::string> removedAssets;  // uuids whose rows this change deleted
    /// Names the files this change puts in or takes out, until it is done.
    std::unique_ptr<ChangeJournal> journal;

    // Copies, moves or writes one creation's resources into its own folder, fills record from the
    // primary resource and adds one entry to out per resource. On failure it sets error and
    // returns false without cleaning up; the caller has to call unstage.
    bool stage(PHAssetChangeRequest& request, PHAssetRecord& record, std::vector<PHAssetResource::Record>& out,
               NSErrorPtr* error);
    void unstage();
    void finishStaging();
};

namespace {

// Set only while runChange executes the block. Being per thread, it does not let another thread
// started by the block add requests to this session.
thread_local PhotoChangeSession* tCurrent = nullptr;

// stage names its out parameter err rather than error so that this helper stays callable inside
// it.
NSErrorPtr error(PHPhotosError code, const std::string& text, const std::string& reason = {}) {
    return NSError::make(PHPhotosErrorDomain, long(code), text, reason);
}

/// The last path component, without anything that could leave the folder.
std::string safeFilename(const std::string& name, const std::string& fallback) {
    // "a/b.jpg" gives "b.jpg", a name without a slash is kept whole, and "a/" gives an empty
    // string that ends in the fallback below. The cast in the loop matters where char is signed:
    // without it the bytes of non-ASCII UTF-8 letters would be negative and dropped as control
    // characters.
    std::string base = name.substr(name.find_last_of('/') == std::string::npos ? 0 : name.find_last_of('/') + 1);
    std::string out;
    for (char c : base)
        if (c != '\\' && static_cast<unsigned char>(c) >= 0x20) out += c;
    if (out.empty() || out == "." || out == "..") return fallback;
    return out;
}

/// Whether a failed change failed for want of space: the error says so, or
/// the disk holding the library has (next to) nothing left.
bool writeFailedForSpace(const std::string& folder, const NSErrorPtr& failure) {
    // Errors from other domains use their own numbering, so their codes must not be read as
    // PHPhotosError.
    if (!failure || failure->domain != PHPhotosErrorDomain) return false;
    const auto code = PHPhotosError(failure->code);
    if (code == PHPhotosError::notEnoughSpace) return true;
    if (code != PHPhotosError::internalError) return false;  // refusals and missing items are not about space
    struct statvfs disk {};
    // When the disk cannot be queried the original error stands.
    if (::statvfs(folder.c_str(), &disk) != 0) return false;
    constexpr unsigned long long kNearlyFull = 1 << 20;
    // f_bavail counts the blocks open to unprivileged users, and the cast makes the product 64
    // bits wide before it can overflow. With 4096-byte blocks, 200 free blocks are 819,200 bytes,
    // below the limit of 1,048,576, while 300 blocks are 1,228,800 and do not count as full.
    return (unsigned long long)disk.f_bavail * disk.f_frsize < kNearlyFull;
}

// The resource that decides the asset's media type, size and duration. supportsAssetResourceTypes
// lets exactly one through per asset.
bool isPrimary(PHAssetResourceType t) { return t == PHAssetResourceType::photo || t == PHAssetResourceType::video; }

}  // namespace

PhotoChangeSession& PhotoChangeSession::current(const char* what) {
    if (!tCurrent)
        throw NSException(NSInternalInconsistencyException,
                          std::string(what) + " can only be called from within a photo library change block");
    return *tCurrent;
}

// ---- Asset requests ----

std::shared_ptr<PHAssetCreationRequest> PHAssetCreationRequest::creationRequestForAsset() {
    auto& session = PhotoChangeSession::current("creationRequestForAsset");
    // The request starts without resources, and nothing checks that until stage runs. If the block
    // never adds a photo or video, the whole change fails with invalidResource.
    return session.addCreation(std::make_shared<PHAssetCreationRequest>());
}

// Counts each kind and accepts exactly one photo or video. Photo, pairedVideo and alternatePhoto
// together pass; two photos fail, and so does a video with a pairedVideo, since extras need a
// still. A type outside these four rejects the list at once, and an empty list fails because there
// is no primary.
bool PHAssetCreationRequest::supportsAssetResourceTypes(const std::vector<PHAssetResourceType>& types) {
    int photo = 0, video = 0, paired = 0, alternate = 0;
    for (auto t : types) {
        if (t == PHAssetResourceType::photo)
            ++photo;
        else if (t == PHAssetResourceType::video)
            ++video;
        else if (t == PHAssetResourceType::pairedVideo)
            ++paired;
        else if (t == PHAssetResourceType::alternatePhoto)
            ++alternate;
        else
            return false;
    }
    if (photo + video != 1 || photo + video + paired + alternate != int(types.size())) return false;
    // A still may carry one paired movie and one alternate (a RAW original beside its JPEG).
    return (paired == 0 || (photo == 1 && paired == 1)) && (alternate == 0 || (photo == 1 && alternate == 1));
}

void PHAssetCreationRequest::addResourceWithType(PHAssetResourceType type, const NSURL& fileURL,
                                                 const PHAssetResourceCreationOptions& options) {
    if (!fileURL.isFileURL()) throw NSException(NSInvalidArgumentException, "resource URL must be a file URL");
    // Only the path is kept. The file is read when the change is applied, so it has to stay in
    // place until then.
    resources_.push_back({type, fileURL.path(), {}, options});
}

void PHAssetCreationRequest::addResourceWithType(PHAssetResourceType type, const NSData& data,
                                                 const PHAssetResourceCreationOptions& options) {
    // The missing path is what tells stage to write the bytes from memory instead of copying a
    // file.
    resources_.push_back({type, std::nullopt, data, options});
}

namespace {

/// A creation request over one file, or nullptr when the file is not of the kind.
std::shared_ptr<PHAssetChangeRequest> creationFromFile(const char* what, const NSURL& fileURL, bool video) {
    // Looked up before the file is checked, so a call outside a change block throws even when the
    // file is unusable.
    auto& session = PhotoChangeSession::current(what);
    if (!fileURL.isFileURL()) return nullptr;
    // An early check that lets the caller get nullptr inside the block. stage probes the stored
    // file again, since the source may change before the change is applied.
    if (!(video ? probeVideoFile(fileURL.path()) : probeImageFile(fileURL.path()))) return nullptr;
    auto request = std::make_shared<PHAssetCreationRequest>();
    request->addResourceWithType(video ? PHAssetResourceType::video : PHAssetResourceType::photo, fileURL);
    return session.addCreation(request);
}

}  // namespace

// Needs no session, so it can be called outside a change block. The error_code overload turns a
// file system error into "not a file" instead of an exception.
std::string PHAssetFileRefusal(const NSURL& fileURL, bool video) {
    std::error_code ec;
    if (!fileURL.isFileURL() || !fs::is_regular_file(fileURL.path(), ec)) return "not a file";
    return video ? movieRefusal(fileURL.path()) : stillRefusal(fileURL.path());
}

std::shared_ptr<PHAssetChangeRequest> creationRequestFromData(const char* what, const std::optional<NSData>& jpeg) {
    auto& session = PhotoChangeSession::current(what);
    if (!jpeg || jpeg->empty()) return nullptr;
    auto request = std::make_shared<PHAssetCreationRequest>();
    PHAssetResourceCreationOptions options;
    // In-memory data has no file name to derive a type from, so the type is stated here. stage
    // also uses it to choose the extension of the generated name.
    options.uniformTypeIdentifier = "public.jpeg";
    request->addResourceWithType(PHAssetResourceType::photo, *jpeg, options);
    return session.addCreation(request);
}

std::shared_ptr<PHAssetChangeRequest> PHAssetChangeRequest::creationRequestForAssetFromImageAtFileURL(
    const NSURL& fileURL) {
    return creationFromFile("creationRequestForAssetFromImageAtFileURL", fileURL, false);
}

std::shared_ptr<PHAssetChangeRequest> PHAssetChangeRequest::creationRequestForAssetFromVideoAtFileURL(
    const NSURL& fileURL) {
    return creationFromFile("creationRequestForAssetFromVideoAtFileURL", fileURL, true);
}

std::shared_ptr<PHAssetChangeRequest> PHAssetChangeRequest::changeRequestForAsset(const PHAssetRef& asset) {
    auto& session = PhotoChangeSession::current("changeRequestForAsset");
    if (!asset) throw NSException(NSInvalidArgumentException, "changeRequestForAsset: no asset");
    auto request = std::shared_ptr<PHAssetChangeRequest>(new PHAssetChangeRequest());
    request->uuid_ = PhotoStore::uuidOfIdentifier(asset->localIdentifier());
    // Queued without addCreation: the request carries the existing asset's uuid and gets no
    // placeholder.
    session.assetRequests.push_back(request);
    return request;
}

// Only queues the uuids and skips null entries. Rows go late in apply, and files go only after the
// commit.
void PHAssetChangeRequest::deleteAssets(const std::vector<PHAssetRef>& assets) {
    auto& session = PhotoChangeSession::current("deleteAssets");
    for (auto& a : assets)
        if (a) session.deletedAssets.push_back(PhotoStore::uuidOfIdentifier(a->localIdentifier()));
}

// ---- Album requests ----

std::shared_ptr<PHAssetCollectionChangeRequest>
PHAssetCollectionChangeRequest::creationRequestForAssetCollectionWithTitle(const std::string& title) {
    auto& session = PhotoChangeSession::current("creationRequestForAssetCollectionWithTitle");
    auto request = std::shared_ptr<PHAssetCollectionChangeRequest>(new PHAssetCollectionChangeRequest());
    request->creation_ = true;
    request->uuid_ = makeUUID();
    request->title_ = title;
    request->placeholder_ =
        std::make_shared<PHObjectPlaceholder>(PhotoStore::collectionIdentifier(request->uuid_), session.library);
    session.collectionRequests.push_back(request);
    return request;
}

std::shared_ptr<PHAssetCollectionChangeRequest> PHAssetCollectionChangeRequest::changeRequestForAssetCollection(
    const PHAssetCollectionRef& collection) {
    auto& session = PhotoChangeSession::current("changeRequestForAssetCollection");
    // Only user albums can be edited. Unlike changeRequestForAsset, which throws on a null asset,
    // this returns nullptr, so callers must check the result.
    if (!collection || collection->assetCollectionType() != PHAssetCollectionType::album) return nullptr;
    auto request = std::shared_ptr<PHAssetCollectionChangeRequest>(new PHAssetCollectionChangeRequest());
    request->uuid_ = PhotoStore::uuidOfIdentifier(collection->localIdentifier());
    // The current title is only a starting value. apply writes it back for an existing album only
    // when titleSet_ is true.
    request->title_ = collection->localizedTitle();
    session.collectionRequests.push_back(request);
    return request;
}

// Collections that are not albums are skipped without an error, as are null entries.
void PHAssetCollectionChangeRequest::deleteAssetCollections(const std::vector<PHAssetCollectionRef>& collections) {
    auto& session = PhotoChangeSession::current("deleteAssetCollections");
    for (auto& c : collections)
        if (c && c->assetCollectionType() == PHAssetCollectionType::album)
            session.deletedCollections.push_back(PhotoStore::uuidOfIdentifier(c->localIdentifier()));
}

// Additions and removals go into one list in call order, true meaning add, so adding an asset and
// then removing it leaves it out. Taking PHObjectRef lets placeholders of assets created in the
// same block be passed as well.
void PHAssetCollectionChangeRequest::addAssets(const std::vector<PHObjectRef>& assets) {
    for (auto& a : assets)
        if (a) edits_.emplace_back(true, a->localIdentifier());
}

void PHAssetCollectionChangeRequest::removeAssets(const std::vector<PHObjectRef>& assets) {
    for (auto& a : assets)
        if (a) edits_.emplace_back(false, a->localIdentifier());
}

// ---- Applying ----

bool PhotoChangeSession::stage(PHAssetChangeRequest& request, PHAssetRecord& record,
                               std::vector<PHAssetResource::Record>& out, NSErrorPtr* err) {
    std::vector<PHAssetResourceType> types;
    for (auto& r : request.resources_) types.push_back(r.type);
    if (!PHAssetCreationRequest::supportsAssetResourceTypes(types)) {
        *err = error(PHPhotosError::invalidResource, "The asset's resources are not a supported combination.");
        return false;
    }
    auto& impl = library->impl();
    std::string folderRel = "originals/" + record.uuid;
    std::error_code ec;
    // An empty result means the path would lead outside the library, and the change stops before
    // anything is written.
    auto folder = impl.storedPath(folderRel);
    if (!folder) {
        *err = error(PHPhotosError::internalError, "The library folder cannot be written.",
                     "the originals folder leads outside the library");
        return false;
    }
    // Must come before the folder is created, so that no folder exists on disk without being named
    // in the journal.
    if (!journal->recordNewAssetFolder(record.uuid, folderRel, err)) return false;
    fs::create_directories(*folder, ec);
    if (ec) {
        *err = error(PHPhotosError::internalError, "The library folder cannot be written.", ec.message());
        return false;
    }
    // Listed before the first file goes in, so a failure anywhere in the loop below still lets
    // unstage remove the folder.
    stagedFolders.push_back(folderRel);
    for (size_t i = 0; i < request.resources_.size(); ++i) {
        auto& res = request.resources_[i];
        std::string uti = res.options.uniformTypeIdentifier;
        std::string fallbackName = "IMG_" + record.uuid.substr(0, 8);
        std::string name = res.options.originalFilename;
        // The name comes from the caller's option, then from the source path, and otherwise from
        // the fallback. The type is then derived from the name unless it was given.
        if (name.empty() && res.filePath) name = fs::path(*res.filePath).filename().string();
        if (uti.empty()) uti = uniformTypeForFilename(name);
        // A photo given as bytes whose type is still the generic one is taken to be a JPEG. Files
        // and other kinds of resource keep the generic type.
        if (uti == "public.data" && !res.filePath) uti = res.type == PHAssetResourceType::photo ? "public.jpeg" : uti;
        std::string ext = extensionForUniformType(uti);
        // For a uuid starting with 1A2B3C4D and the extension jpg, a nameless resource becomes
        // IMG_1A2B3C4D.jpg. With no known extension the dot is left out too.
        name = safeFilename(name, fallbackName + (ext.empty() ? "" : "." + ext));
        // Distinct stored names even when two resources share a file name.
        std::string storedRel = folderRel + "/" + std::to_string(i) + "_" + name;
        std::string stored = impl.absolutePath(storedRel);
        if (res.filePath) {
            if (!fs::is_regular_file(*res.filePath, ec)) {
                *err = error(PHPhotosError::missingResource, "A resource file is missing.", *res.filePath);
                return false;
            }
            bool moved = false;
            // A rename avoids copying the data but fails across file systems. That failure is not
            // reported; it leads into the copy below.
            if (res.options.shouldMoveFile) {
                fs::rename(*res.filePath, stored, ec);
                moved = !ec;
            }
            if (!moved) {
                fs::copy_file(*res.filePath, stored, fs::copy_options::overwrite_existing, ec);
                if (ec) {
                    *err = error(PHPhotosError::internalError, "A resource file cannot be copied.", ec.message());
                    return false;
                }
                // A move across file systems: the caller's file goes once the change is committed.
                if (res.options.shouldMoveFile) removeAfterCommit.push_back(*res.filePath);
            }
            // Recorded only once the file is in place. A set movedFrom tells unstage to move the
            // file back to the caller; an empty one tells it to delete the library's copy.
            staged.push_back({stored, moved ? std::optional<std::string>(*res.filePath) : std::nullopt});
        } else {
            if (!NSDataWriteToFile(res.data, stored)) {
                *err = error(PHPhotosError::internalError, "A resource cannot be written.", stored);
                return false;
            }
            staged.push_back({stored, std::nullopt});
        }
        if (isPrimary(res.type)) {
            // Probes the stored file rather than the source, so the record describes what the
            // library really holds.
            auto info = res.type == PHAssetResourceType::video ? probeVideoFile(stored) : probeImageFile(stored);
            if (!info) {
                *err = error(PHPhotosError::invalidResource, "A resource is not a readable photo or movie.", name);
                return false;
            }
            record.mediaType =
                res.type == PHAssetResourceType::video ? PHAssetMediaType::video : PHAssetMediaType::image;
            if (res.type == PHAssetResourceType::photo) {
                // The still's own date and place, unless the request sets them.
                auto meta = readStillMetadata(stored);
                // apply has already filled in the current time as the creation date, and the
                // still's own date replaces it here unless the request set one.
                if (!request.creationDateSet_ && meta.creationDate) record.creationDate = meta.creationDate;
                // A place needs both coordinates. A missing altitude is stored as 0.
                if (!request.locationSet_ && meta.latitude && meta.longitude)
                    record.location = CLLocation(*meta.latitude, *meta.longitude, meta.altitude.value_or(0));
            }
            record.pixelWidth = info->width;
            record.pixelHeight = info->height;
            // A movie cut short keeps the length it plays, not the one its header claims.
            record.duration =
                res.type == PHAssetResourceType::video ? playableMovieDuration(stored, info->duration) : info->duration;
            // A movie at 120 frames per second gets the flag, one at 60 does not. Subtypes are
            // combined with |= so that this flag and the live photo flag can be set independently
            // of resource order.
            if (info->frameRate >= 100) record.mediaSubtypes |= PHAssetMediaSubtype::videoHighFrameRate;
        } else if (res.type == PHAssetResourceType::pairedVideo && !probeVideoFile(stored)) {
            *err = error(PHPhotosError::invalidResource, "The paired movie is not readable.", name);
            return false;
        }
        if (res.type == PHAssetResourceType::pairedVideo) record.mediaSubtypes |= PHAssetMediaSubtype::photoLive;
        PHAssetResource::Record r;
        r.type = res.type;
        r.uniformTypeIdentifier = uti;
        // The cleaned name without the index prefix; only relativePath carries the prefix.
        r.originalFilename = name;
        r.fileSize = uint64_t(fs::file_size(stored, ec));
        r.relativePath = storedRel;
        // The position in out matches the index used in the stored name, and apply passes the same
        // index to insertResource.
        out.push_back(std::move(r));
    }
    return true;
}

// Undoes stage for every creation of the change, newest file first. Files of assets queued for
// deletion need no undoing, because they are touched only in finishStaging.
void PhotoChangeSession::unstage() {
    std::error_code ec;
    // Files have to be handled before the folders below. Removing a folder first would take along
    // the caller's moved originals that are still in it.
    for (auto it = staged.rbegin(); it != staged.rend(); ++it) {
        // Errors land in ec and are not acted on, so one file that cannot be restored does not
        // stop the rest of the undo.
        if (it->movedFrom)
            fs::rename(it->path, *it->movedFrom, ec);
        else
            fs::remove(it->path, ec);
    }
    for (auto& f : stagedFolders) removeInLibrary(library->impl().folder, f);
    staged.clear();
    stagedFolders.clear();
    // The caller's files in this list were only copied, so forgetting them leaves them in place.
    removeAfterCommit.clear();
    // Comes last, so the journal still names the files while they are being removed. It is null
    // when the change involved no files.
    if (journal) journal->finish();
}

// Runs only after a successful commit, because these deletions cannot be undone. Before that point
// a rollback would bring back rows whose files were gone.
void PhotoChangeSession::finishStaging() {
    std::error_code ec;
    for (auto& f : removeAfterCommit) fs::remove(f, ec);
    auto& folder = library->impl().folder;
    // Holds only uuids that passed isLibraryUuid and whose rows were deleted in apply, so a queued
    // deletion that found no asset removes no files.
    for (auto& uuid : removedAssets) {
        removeInLibrary(folder, "originals/" + uuid);
        removeInLibrary(folder, "cloud/" + uuid);
        removeInLibrary(folder, "previews/" + uuid + ".jpg");
    }
    if (journal) journal->finish();
}

// Stages the files, then makes all row changes in one transaction, and removes old files after the
// commit. Rows are handled in a fixed order: new assets, changed assets, albums, deleted albums,
// deleted assets. Each early return after the journal is opened goes through unstage, so a new one
// must do the same, and inside the transaction it must use failed.
std::pair<bool, NSErrorPtr> PhotoChangeSession::apply() {
    auto& store = *library->impl().store;
    NSErrorPtr err;
    // Read once, so all rows written by this change carry the same time.
    double now = ProcessClock::absoluteTime();
    std::set<std::string> createdAssets;

    // Files first, outside the transaction, named in the journal before they exist.
    bool filesChange = !deletedAssets.empty() ||
                       std::any_of(assetRequests.begin(), assetRequests.end(), [](auto& r) { return r->creation_; });
    // Album edits and changes to an asset's properties involve no files and run without a journal,
    // which is why unstage and finishStaging test for null. Nothing has been staged yet, so a
    // failure here needs no undo.
    if (filesChange && !(journal = ChangeJournal::begin(library->impl().folder, &err))) return {false, err};
    std::vector<std::pair<PHAssetRecord, std::vector<PHAssetResource::Record>>> creations;
    for (auto& request : assetRequests) {
        if (!request->creation_) continue;
        PHAssetRecord record;
        record.uuid = request->uuid_;
        record.creationDate = request->creationDateSet_ ? request->creationDate_ : std::optional<double>(now);
        record.modificationDate = now;
        record.addedDate = now;
        record.location = request->location_;
        record.favorite = request->favorite_.value_or(false);
        record.hidden = request->hidden_.value_or(false);
        std::vector<PHAssetResource::Record> resources;
        // A failure in the third creation also undoes the files of the first two, since the change
        // succeeds or fails as a whole.
        if (!stage(*request, record, resources, &err)) {
            unstage();
            return {false, err};
        }
        createdAssets.insert(record.uuid);
        creations.emplace_back(std::move(record), std::move(resources));
    }

    // No transaction is open when begin fails, so only the files are undone and failed is not
    // used.
    if (!store.begin(&err)) {
        unstage();
        return {false, err};
    }
    NSErrorPtr lookupError;
    // The exit for errors between begin and commit: it rolls back the rows, undoes the files and
    // passes the error on.
    auto failed = [&](NSErrorPtr e) -> std::pair<bool, NSErrorPtr> {
        store.rollback();
        unstage();
        return {false, e};
    };
    // A lookup that fails is an error, never "no such asset".
    auto assetExists = [&](const std::string& uuid) {
        // Assets created by this change are answered from the set without a query. For others,
        // false can also mean that the lookup failed, so the caller must test lookupError before
        // trusting the answer.
        return createdAssets.count(uuid) || store.asset(uuid, &lookupError).has_value();
    };

    // Under limited access the app sees what it adds itself.
    bool limited = library->impl().limited();
    // New assets are inserted before album edits are replayed, so members that the block named
    // through placeholders already have their rows.
    for (auto& [record, resources] : creations) {
        if (!store.insertAsset(record, &err)) return failed(err);
        if (limited && !store.addToSelection(record.uuid, &err)) return failed(err);
        for (size_t i = 0; i < resources.size(); ++i)
            if (!store.insertResource(record.uuid, int(i), resources[i], &err)) return failed(err);
        touched.insert(PhotoStore::assetIdentifier(record.uuid));
    }
    for (auto& request : assetRequests) {
        if (request->creation_) continue;
        // Read inside the transaction, so a second request on the same asset builds on what the
        // first wrote. Only fields the request set are replaced.
        auto record = store.asset(request->uuid_, &lookupError);
        // Tested before the empty record, because a failed query also returns no record and would
        // be reported as a missing asset.
        if (lookupError) return failed(lookupError);
        if (!record) return failed(error(PHPhotosError::identifierNotFound, "The asset to change does not exist."));
        if (request->creationDateSet_) record->creationDate = request->creationDate_;
        if (request->locationSet_) record->location = request->location_;
        if (request->favorite_) record->favorite = *request->favorite_;
        if (request->hidden_) record->hidden = *request->hidden_;
        record->modificationDate = now;
        if (!store.updateAsset(*record, &err)) return failed(err);
        touched.insert(PhotoStore::assetIdentifier(record->uuid));
    }
    for (auto& request : collectionRequests) {
        if (request->creation_) {
            PHAssetCollectionRecord c;
            c.uuid = request->uuid_;
            c.title = request->title_;
            c.creationDate = now;
            if (!store.insertCollection(c, &err)) return failed(err);
        } else {
            // Looked up again because the album may have been deleted after the caller fetched it.
            auto c = store.collection(request->uuid_);
            if (!c || c->type != PHAssetCollectionType::album)
                return failed(error(PHPhotosError::identifierNotFound, "The album to change does not exist."));
            if (request->titleSet_ && !store.updateCollection(request->uuid_, request->title_, &err))
                return failed(err);
        }
        // Replayed in call order. Removals need an existing asset just as additions do, so an
        // unknown identifier fails the change in both cases.
        for (auto& [add, identifier] : request->edits_) {
            auto assetUuid = PhotoStore::uuidOfIdentifier(identifier);
            bool exists = assetExists(assetUuid);
            if (lookupError) return failed(lookupError);
            if (!exists)
                return failed(error(PHPhotosError::identifierNotFound, "An asset to add does not exist.", identifier));
            bool ok = add ? store.addMember(request->uuid_, assetUuid, &err)
                          : store.removeMember(request->uuid_, assetUuid, &err);
            if (!ok) return failed(err);
        }
        touched.insert(PhotoStore::collectionIdentifier(request->uuid_));
    }
    // Comes after the edits, so an album both edited and deleted in one block is still there for
    // its edits and ends up deleted.
    for (auto& uuid : deletedCollections) {
        if (!store.deleteCollection(uuid, &err)) return failed(err);
        touched.insert(PhotoStore::collectionIdentifier(uuid));
    }
    for (auto& uuid : deletedAssets) {
        // The uuid becomes part of the paths that are journalled below and removed after the
        // commit, so it is checked before any path is built from it.
        if (!isLibraryUuid(uuid))
            return failed(error(PHPhotosError::identifierNotFound, "The asset to delete does not exist."));
        bool exists = store.asset(uuid, &lookupError).has_value();
        if (lookupError) return failed(lookupError);
        // Also covers a uuid queued twice: the first pass deletes the row and the second finds
        // nothing. Deleting a missing asset is no error, while changing one is.
        if (!exists) continue;  // deleted already
        // Asked before the row is deleted, while the asset's albums can still be looked up. Their
        // observers need to hear of the change too.
        for (auto& album : store.albumsOfAsset(uuid)) touched.insert(PhotoStore::collectionIdentifier(album));
        // The files stay on disk for now. Naming them before the commit means the journal already
        // lists what finishStaging is going to remove.
        for (auto rel : {"originals/" + uuid, "cloud/" + uuid, "previews/" + uuid + ".jpg"})
            if (!journal->recordAssetPath(uuid, rel, &err)) return failed(err);
        if (!store.deleteAsset(uuid, &err)) return failed(err);
        removedAssets.push_back(uuid);
        touched.insert(PhotoStore::assetIdentifier(uuid));
    }
    // Smart albums follow their rules: any asset change may change them.
    bool assetsTouched = !creations.empty() || !deletedAssets.empty();
    // Creations and deletions were covered above, so this adds requests on existing assets. A
    // change that only edits albums leaves the smart albums out of the notification.
    for (auto& request : assetRequests) assetsTouched = assetsTouched || !request->creation_;
    if (assetsTouched)
        for (auto& c : store.queryCollections(CollectionQuery::ofType(PHAssetCollectionType::smartAlbum)))
            touched.insert(PhotoStore::collectionIdentifier(c.uuid));

    if (!store.commit(&err)) {
        unstage();
        return {false, err};
    }
    // Safe to discard old files only from here on, since the rows that referred to them are now
    // gone for good.
    finishStaging();
    return {true, nullptr};
}

std::pair<bool, NSErrorPtr> PHPhotoLibrary::Impl::runChange(const std::function<void()>& block,
                                                            const std::shared_ptr<PHPhotoLibrary>& self) {
    // Checked before the block runs, so on a refusal none of the caller's code is executed.
    if (auto refusal = writeRefusal()) return {false, refusal};
    PhotoChangeSession session;
    session.library = self;
    tCurrent = &session;
    try {
        if (block) block();
    } catch (const std::exception& e) {
        // The session is about to be destroyed, so the pointer must not outlive it. The requests
        // so far were only queued, so there is nothing to undo in the library.
        tCurrent = nullptr;
        return {false, error(PHPhotosError::internalError, "The change failed.", e.what())};
    }
    // Cleared before apply, so requests can be made only while the block itself is running.
    tCurrent = nullptr;
    auto result = session.apply();
    // A write that failed on a full disk (whatever the call said: a full disk can come back as an
    // input/output error) is told as what it is; the change was undone, so nothing was lost.
    if (!result.first && writeFailedForSpace(folder, result.second))
        result.second = error(
            PHPhotosError::notEnoughSpace,
            "The disk is full. Nothing in the library was lost: free some space and try again.",
            result.second ? result.second->localizedDescription + " " + result.second->failureReason : std::string());
    // Observers are told only after a successful commit, and not at all when nothing was touched.
    // The set is moved out, so touched must not be used after this.
    if (result.first && !session.touched.empty()) notify(self, std::move(session.touched));
    return result;
}
