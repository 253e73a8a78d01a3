#pragma once
// The photo library: a SQLite store ("Photos.sqlite") and the original files
// ("originals"; "cloud" holds originals of assets that are not on this
// machine) in one folder, by default <data dir>/PhotoLibrary.
//
// Changes happen only inside change blocks. A block runs on the library's
// change queue; the requests it makes are applied in one transaction when it
// returns: files are put into the library first and taken out again when the
// transaction fails, so a failed change leaves neither rows nor files
// behind. After each commit the change observers are told, on a background
// queue.

#include <Foundation/NSError.h>
#include <Photos/PHChange.h>
#include <Photos/PhotosTypes.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class PHPhotoLibraryChangeObserver {
public:
    virtual ~PHPhotoLibraryChangeObserver() = default;
    virtual void photoLibraryDidChange(const PHChangeRef& changeInstance) = 0;
};

class PHPhotoLibrary : public std::enable_shared_from_this<PHPhotoLibrary> {
public:
    struct Impl;

    /// The library at defaultLibraryPath(), opened on first use. When its store
    /// cannot be opened the library still exists: fetches come back empty and
    /// change blocks fail with the reason (openError()).
    static std::shared_ptr<PHPhotoLibrary> sharedPhotoLibrary();
    /// Makes `library` the shared one (tests point it at a temporary folder);
    /// nullptr goes back to the default library on next use.
    static void setSharedPhotoLibrary(std::shared_ptr<PHPhotoLibrary> library);
    /// <data dir>/PhotoLibrary.
    static std::string defaultLibraryPath();

    /// Opens the library in `folder`, creating it when absent. nullptr and an
    /// error when the store is damaged, of a newer schema, or cannot be created,
    /// and when its database is missing or empty while original files are
    /// there (it is never made anew over them: see rebuildLibraryAtPath).
    /// Opening undoes the changes that never finished, as their journals name.
    static std::shared_ptr<PHPhotoLibrary> openLibraryAtPath(const std::string& folder, NSErrorPtr* error = nullptr);
    /// Makes the library's database anew from its original files: every asset
    /// folder with a readable photo or movie becomes an asset again under its
    /// own identifier, with its size, duration, date and place from the files.
    /// The old database is kept beside as "Photos.sqlite.damaged-N"; no file is
    /// removed. Albums, favourites and hidden flags lived only in the database.
    static std::shared_ptr<PHPhotoLibrary> rebuildLibraryAtPath(const std::string& folder, NSErrorPtr* error = nullptr);

    ~PHPhotoLibrary();

    // Authorisation, kept in the library per access level.
    static PHAuthorizationStatus authorizationStatus();
    static PHAuthorizationStatus authorizationStatusForAccessLevel(PHAccessLevel level);
    /// Asks (when not determined) and calls the handler on a background queue.
    static void requestAuthorization(std::function<void(PHAuthorizationStatus)> handler);
    static void requestAuthorizationForAccessLevel(PHAccessLevel level,
                                                   std::function<void(PHAuthorizationStatus)> handler);
    PHAuthorizationStatus statusForAccessLevel(PHAccessLevel level) const;
    void requestAccessLevel(PHAccessLevel level, std::function<void(PHAuthorizationStatus)> handler);
    /// What the user answers when asked (authorized unless set).
    void setAuthorizationPromptAnswer(PHAuthorizationStatus answer);
    /// Sets the stored status, as the system settings would.
    void setAuthorizationStatus(PHAccessLevel level, PHAuthorizationStatus status);

    /// Runs the block on the change queue and commits its requests; the
    /// completion (optional) runs on a background queue.
    void performChanges(std::function<void()> changeBlock,
                        std::function<void(bool success, NSErrorPtr error)> completionHandler);
    /// The same, waiting for the commit. Must not be called on the change queue.
    bool performChangesAndWait(std::function<void()> changeBlock, NSErrorPtr* error = nullptr);

    /// The assets a limited library (read-write status limited) shows, as the
    /// limited-library picker stores them; assets the app creates under
    /// limited access join it. Observers are told of the change.
    bool setLimitedLibrarySelection(const std::vector<std::string>& localIdentifiers, NSErrorPtr* error = nullptr);
    /// The identifiers of the limited library's assets, in library order.
    std::vector<std::string> limitedLibrarySelection() const;
    /// What the system's limited-library screen lists: every asset of the
    /// library, whatever the limited selection (the screen is where the user
    /// changes it). Empty when reading is not allowed at all.
    std::vector<std::shared_ptr<class PHAsset>> assetsForLimitedLibraryScreen(const struct PHFetchOptions& options);

    /// Observers are held weakly.
    void registerChangeObserver(const std::shared_ptr<PHPhotoLibraryChangeObserver>& observer);
    void unregisterChangeObserver(const std::shared_ptr<PHPhotoLibraryChangeObserver>& observer);

    const std::string& path() const;
    /// Why the store could not be opened (shared library only), else nullptr.
    NSErrorPtr openError() const;
    /// Where access to this library is set on this computer, as a sentence for a person: no
    /// settings page holds it; the library is its folder, which this user must be able to read
    /// and write (why it could not be opened is told when it could not).
    std::string accessExplanation() const;
    /// Asset folders found at opening that hold files but have no row (after a
    /// crash lost the last commits): "originals/<UUID>" or "cloud/<UUID>",
    /// left as they are until recoverOriginals() (or a rebuild) makes them
    /// assets again.
    std::vector<std::string> recoverableOriginals() const;
    /// Makes every recoverable folder with a readable photo or movie an asset
    /// again, under its own identifier, beside the assets the library has (none
    /// of theirs changes). Returns the new assets' identifiers; folders without
    /// readable media stay listed and untouched. Observers are told.
    std::vector<std::string> recoverOriginals(NSErrorPtr* error = nullptr);
    /// Assets none of whose files was found at opening (the originals folder
    /// gone, or a stored path that leads nowhere and no file in the asset's own
    /// folder to point it at). Their rows are kept as they are (favourite,
    /// albums, dates) until the person removes them; requests for their
    /// pictures fail with a missing-resource error.
    std::vector<std::string> assetsWithMissingOriginals() const;

    /// How long a write waits for another connection's lock before failing.
    void setBusyTimeoutMilliseconds(int milliseconds);

    // Assets that are not on this machine. Their originals move to the
    // library's "cloud" folder; requests without network access then fail,
    // and with it they are downloaded in chunks with progress.
    bool setAssetLocallyAvailable(const std::string& localIdentifier, bool available, NSErrorPtr* error = nullptr);
    /// Downloads fail with a network error once this fraction is reached
    /// (nullopt: they succeed).
    void setSimulatedDownloadFailure(std::optional<double> atFraction);
    /// Number of equal chunks a download reports progress in (at least 1).
    void setSimulatedDownloadChunkCount(int chunks);
    /// Real time each chunk takes (0 by default), for demonstrations of slow networks.
    void setSimulatedDownloadChunkSeconds(double seconds);

    Impl& impl() const { return *impl_; }

private:
    explicit PHPhotoLibrary(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

using PHPhotoLibraryRef = std::shared_ptr<PHPhotoLibrary>;
