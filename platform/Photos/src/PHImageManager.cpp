// Image, image-data and movie requests: local originals are read at once;
// originals in the cloud are downloaded first when network access is allowed.

#include "ImageBridge.h"
#include "LibraryInternal.h"
#include "LibraryPaths.h"

#include <Foundation/NSException.h>
#include <Photos/PHImageManager.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <map>
#include <set>
#include <tuple>

namespace fs = std::filesystem;

namespace {

// One counter serves all managers in the process, so two managers never hand out the same ID at
// the same time. It starts at 1, which leaves 0 for a Request that has not begun.
std::atomic<PHImageRequestID> gNextRequestID{1};

using CacheKey = std::tuple<std::string, int, int, int>;  // identifier, width, height, content mode

NSErrorPtr photosError(PHPhotosError code, const std::string& text) {
    return NSError::make(PHPhotosErrorDomain, long(code), text);
}

/// The pixel size a request needs for an image of w × h.
std::pair<int, int> neededSize(int w, int h, CGSize target, PHImageContentMode mode,
                               PHImageRequestOptionsResizeMode resize) {
    // The full size stands for "no scaling": it is the answer when resizing is off and when a side
    // of the target or the image is zero or negative, which also keeps the divisions below from
    // dividing by zero.
    if (resize == PHImageRequestOptionsResizeMode::none || target.width <= 0 || target.height <= 0 || w <= 0 || h <= 0)
        return {w, h};
    double sx = target.width / w, sy = target.height / h;
    // For 4000 × 3000 into 400 × 400 the factors are 0.1 and 0.133. Fitting takes the smaller and
    // gives 400 × 300; filling takes the larger and gives 533 × 400. The cap at 1.0 means an image
    // is never enlarged.
    double s = std::min(1.0, mode == PHImageContentMode::aspectFill ? std::max(sx, sy) : std::min(sx, sy));
    // A very long image could round to nothing: 10000 × 10 at factor 0.01 has a height of 0.1,
    // which becomes 1.
    return {std::max(1, int(std::lround(w * s))), std::max(1, int(std::lround(h * s)))};
}

/// The largest decoder reduction that still gives at least `need` pixels.
int reductionFor(long w, long h, std::pair<int, int> need) {
    // The largest is tried first, and both sides must suffice. For 4000 × 3000 and a need of 400 ×
    // 300, 8 gives 500 × 375 and is taken; for 533 × 400 it is too narrow, so 4 is taken.
    for (int r : {8, 4, 2})
        if (w / r >= need.first && h / r >= need.second) return r;
    return 1;
}

}  // namespace

// Shared by the plain and the caching manager. A request passes through begin, run and end. The
// one mutex guards live, cache and wanted, and is held for short lookups only, never while a file
// is read or a handler is called.
struct PHImageManager::Impl {
    std::mutex mutex;
    // The flag is shared with the running job, so it outlives its entry here. A cancel for an ID
    // that has ended finds nothing.
    std::map<PHImageRequestID, std::shared_ptr<std::atomic<bool>>> live;
    std::map<CacheKey, std::shared_ptr<UIImage>> cache;
    std::set<CacheKey> wanted;  // asked to be cached and not stopped since

    /// A running request: its cancellation flag and what it reports.
    struct Request {
        PHImageRequestID id = 0;
        std::shared_ptr<std::atomic<bool>> cancelled;
        bool network = false;
        PHAssetImageProgressHandler progress;
        // A fresh record with nothing but the ID set. It is also used to drop flags and errors
        // gathered before a cancel.
        PHImageResultInfo info() const {
            PHImageResultInfo i;
            i.requestID = id;
            return i;
        }
    };

    // Runs on the caller's thread before the job is posted, so the returned ID can already be
    // cancelled while the job waits in the queue.
    Request begin(bool network, PHAssetImageProgressHandler progress) {
        Request r;
        r.id = gNextRequestID++;
        r.cancelled = std::make_shared<std::atomic<bool>>(false);
        r.network = network;
        r.progress = std::move(progress);
        std::lock_guard lock(mutex);
        live[r.id] = r.cancelled;
        return r;
    }
    // Each way out of a request's job must call this, or its entry stays in live.
    void end(const Request& r) {
        std::lock_guard lock(mutex);
        live.erase(r.id);
    }
    // Synchronous work runs on the calling thread, so the result handler has been called before
    // the request method returns its ID.
    void run(bool synchronous, std::function<void()> work) {
        if (synchronous)
            work();
        else
            queue.post(std::move(work));
    }

    /// Finds the asset's file of the wanted kind, downloading originals first
    /// when needed and allowed. On failure fills info (error, in cloud,
    /// cancelled) and returns "".
    std::string localFile(const PHAssetRef& asset, bool wantMovie, const Request& r, PHImageResultInfo& info) {
        auto lib = libraryOrShared(asset->photoLibrary());
        auto& impl = lib->impl();
        if (!impl.store) {
            info.error = impl.openError;
            return "";
        }
        auto uuid = PhotoStore::uuidOfIdentifier(asset->localIdentifier());
        auto record = impl.store->existingAsset(uuid, &info.error);
        if (!record) return "";
        if (!record->local) {
            // No error is set here: the cloud flag alone tells the caller that the same request
            // with network access could succeed.
            if (!r.network) {
                info.resultIsInCloud = true;
                return "";
            }
            double last = 0;
            // The handler's stop flag and cancelImageRequest both end in the same atomic flag.
            // Returning false asks the download to stop, so a cancel from another thread takes
            // effect at the next progress report.
            auto error = downloadAssetOriginals(lib, uuid, [&](double p) {
                last = p;
                bool stop = false;
                if (r.progress) r.progress(p, nullptr, &stop, r.info());
                if (stop) *r.cancelled = true;
                return !*r.cancelled;
            });
            if (error) {
                // A download stopped on request also comes back as an error. Testing the flag
                // first reports it as a cancel, without an error and without a further progress
                // call.
                if (*r.cancelled) {
                    info.cancelled = true;
                    return "";
                }
                // A real failure is told twice: to the progress handler, with the last fraction
                // reached, and in info for the result handler. The stop answer is not read, as
                // nothing is left to stop.
                bool stop = false;
                if (r.progress) r.progress(last, error, &stop, r.info());
                info.error = error;
                info.resultIsInCloud = true;
                return "";
            }
        }
        // Read after the download, because making an asset local can change its stored paths from
        // cloud/ to originals/. The first resource of the wanted kind decides. A paired video
        // counts as a movie, so an asset with a photo and a paired video can answer both kinds of
        // request.
        for (auto& res : impl.store->resources(uuid)) {
            bool movie = res.type == PHAssetResourceType::video || res.type == PHAssetResourceType::pairedVideo;
            if (movie != wantMovie) continue;
            auto stored = impl.storedPath(res.relativePath);
            if (!stored) {
                info.error =
                    photosError(PHPhotosError::invalidResource, "The asset's stored file lies outside the library.");
                return "";
            }
            const std::string& path = *stored;
            // Asked before any decoding, so that a file that cannot be read is reported as that
            // and not as a picture that cannot be decoded.
            if (NSErrorPtr unreadable = storedFileReadError(path, res.originalFilename)) {
                info.error = unreadable;
                return "";
            }
            return path;
        }
        info.error = photosError(PHPhotosError::requestNotSupportedForAsset,
                                 wantMovie ? "The asset has no movie." : "The asset has no photo.");
        return "";
    }

    /// The small upright picture kept on this machine for an asset: made when the asset went to the cloud,
    /// or the first time its original was decoded. `local` tells whether the original is on this machine.
    struct Preview {
        CGImageRef image;
        bool local = true;
    };
    // No value means "carry on with the original", whatever the cause: no store, no row, no file,
    // a stale picture or one that fails to decode. None of these is reported as an error.
    std::optional<Preview> previewOf(const PHAssetRef& asset) {
        auto lib = libraryOrShared(asset->photoLibrary());
        auto& impl = lib->impl();
        if (!impl.store) return std::nullopt;
        auto uuid = PhotoStore::uuidOfIdentifier(asset->localIdentifier());
        auto record = impl.store->asset(uuid);
        if (!record) return std::nullopt;
        std::error_code ec;
        const std::string path = impl.previewPath(uuid);
        if (!fs::exists(path, ec)) return std::nullopt;
        // An asset in the cloud has no original here to compare dates with, so its preview is used
        // as it is.
        if (record->local) {
            // A preview older than an original on this machine was made of what the file held before: the
            // file was replaced or damaged since. It is dropped, and the original is read anew.
            const auto made = fs::last_write_time(path, ec);
            if (ec) return std::nullopt;
            for (auto& res : impl.store->resources(uuid)) {
                auto stored = impl.storedPath(res.relativePath);
                std::error_code statError;
                // A file whose time cannot be read sets statError and does not count as newer, so
                // a missing original does not cost the asset its preview.
                if (stored && fs::last_write_time(*stored, statError) > made && !statError) {
                    fs::remove(path, ec);
                    return std::nullopt;
                }
            }
        }
        auto image = decodeImageFile(path);
        if (!image) return std::nullopt;
        return Preview{image, record->local};
    }

    /// Keeps a preview of a decoded original (at most the preview side long), so that later small
    /// requests need not decode the original again. Best effort.
    void keepPreview(const PHAssetRef& asset, const CGImageRef& decoded) {
        auto lib = libraryOrShared(asset->photoLibrary());
        auto& impl = lib->impl();
        if (!impl.store || !decoded) return;
        const std::string path = impl.previewPath(PhotoStore::uuidOfIdentifier(asset->localIdentifier()));
        std::error_code ec;
        // A file already there is left alone. A stale one was removed by previewOf earlier in the
        // same request, so what remains may have been written by another request meanwhile.
        if (fs::exists(path, ec)) return;
        const double w = double(CGImageGetWidth(decoded)), h = double(CGImageGetHeight(decoded));
        // The longer side is brought down to kPreviewSide and the other follows in proportion. A
        // picture already within that size keeps its own.
        const double s = std::min(1.0, double(PHPhotoLibrary::Impl::kPreviewSide) / std::max(w, h));
        auto small = resizeImage(decoded, std::max(1, int(w * s + 0.5)), std::max(1, int(h * s + 0.5)));
        fs::create_directories(fs::path(path).parent_path(), ec);
        writeJpegFile(small, path);
    }

    // Last, so that it stops (running what is queued) before the rest goes.
    WorkQueue queue{2};
};

// A local static is built once, even when several threads call first together. It is held by a
// shared_ptr, which lets running jobs keep the manager alive through weak_from_this.
std::shared_ptr<PHImageManager> PHImageManager::defaultManager() {
    static auto manager = std::make_shared<PHImageManager>();
    return manager;
}

PHImageManager::PHImageManager() : impl_(std::make_unique<Impl>()) {}
// Defined here, where Impl is complete; unique_ptr cannot delete a type that is only declared.
PHImageManager::~PHImageManager() = default;

// Only raises the flag. The job looks at it between steps and still calls its handler, with
// cancelled set and no picture. An unknown or finished ID is ignored.
void PHImageManager::cancelImageRequest(PHImageRequestID requestID) {
    std::lock_guard lock(impl_->mutex);
    auto it = impl_->live.find(requestID);
    if (it != impl_->live.end()) *it->second = true;
}

// The job tries the cheapest source first: the cache, then the kept preview, then the original.
// The handler is called once, or twice when an opportunistic asynchronous request gets a degraded
// picture first.
PHImageRequestID PHImageManager::requestImageForAsset(const PHAssetRef& asset, CGSize targetSize,
                                                      PHImageContentMode contentMode,
                                                      const PHImageRequestOptions& options,
                                                      ImageResultHandler resultHandler) {
    if (!asset) throw NSException(NSInvalidArgumentException, "requestImageForAsset: no asset");
    auto request = impl_->begin(options.networkAccessAllowed, options.progressHandler);
    // A synchronous caller gets a single result even in opportunistic mode.
    bool twoResults = options.deliveryMode == PHImageRequestOptionsDeliveryMode::opportunistic && !options.synchronous;
    auto impl = impl_.get();
    // The job uses a raw Impl pointer, so it carries this reference to keep the manager alive.
    // Naming it inside the lambda is what makes [=] capture it. For a manager not owned by a
    // shared_ptr it is null, and the queue's shutdown runs the remaining jobs while Impl still
    // exists.
    auto keepAlive = weak_from_this().lock();
    impl_->run(options.synchronous, [=] {
        (void)keepAlive;
        // The last check before the handler: a cancel that arrives during a decode still turns the
        // result into a cancelled one, with the picture, error and other flags dropped.
        auto deliver = [&](std::shared_ptr<UIImage> image, PHImageResultInfo info) {
            if (*request.cancelled) {
                info = request.info();
                info.cancelled = true;
                image = nullptr;
            }
            if (resultHandler) resultHandler(image, info);
        };
        PHImageResultInfo info = request.info();
        std::shared_ptr<UIImage> cached;
        {
            std::lock_guard lock(impl->mutex);
            // Sizes are cut to whole numbers here and when caching starts, so a target of 100.9
            // finds the entry made for 100.2.
            auto it = impl->cache.find(
                CacheKey{asset->localIdentifier(), int(targetSize.width), int(targetSize.height), int(contentMode)});
            if (it != impl->cache.end()) cached = it->second;
        }
        if (cached) {
            deliver(cached, info);
            impl->end(request);
            return;
        }
        bool movie = asset->mediaType() == PHAssetMediaType::video;
        long w = asset->pixelWidth(), h = asset->pixelHeight();
        // With resizing off this is the full size, so a preview satisfies the test below only if
        // the original was no larger than the preview.
        auto need = neededSize(int(w), int(h), targetSize, contentMode, options.resizeMode);
        bool exact = options.resizeMode == PHImageRequestOptionsResizeMode::exact;
        bool degradedDelivered = false;
        const auto preview = impl->previewOf(asset);
        if (preview) {
            const CGImageRef& small = preview->image;
            if (int(CGImageGetWidth(small)) >= need.first && int(CGImageGetHeight(small)) >= need.second) {
                // The kept preview is large enough: no original to read or download.
                deliver(makeUIImage(exact ? resizeImage(small, need.first, need.second) : small), info);
                impl->end(request);
                return;
            }
            if (twoResults) {
                // Something to show while the original comes (or does not).
                PHImageResultInfo degraded = info;
                degraded.resultIsDegraded = true;
                degraded.resultIsInCloud = !preview->local;
                deliver(makeUIImage(small), degraded);
                degradedDelivered = true;
                // The handler may have cancelled on seeing the first picture. It has had its
                // result, so the job ends without a second call.
                if (*request.cancelled) {
                    impl->end(request);
                    return;
                }
            }
        }
        // A cancelled request looks up no file and starts no download; the empty path leads to
        // deliver, which fills in the cancel.
        auto path = *request.cancelled ? std::string() : impl->localFile(asset, movie, request, info);
        if (path.empty()) {
            deliver(nullptr, info);
            impl->end(request);
            return;
        }
        // The reduction applies to photos. A movie frame is decoded whole and scaled afterwards.
        auto decode = [&](int reduction) { return movie ? decodeVideoFrame(path) : decodeImageFile(path, reduction); };
        const int reduction =
            options.resizeMode == PHImageRequestOptionsResizeMode::none ? 1 : reductionFor(w, h, need);
        CGImageRef decoded;  // the quick picture, when it is already the one the final result needs
        if (twoResults && !degradedDelivered) {
            // A picture that costs as much to decode small as whole (a progressive JPEG) is decoded
            // once, at the size the final result needs, and the quick result is made from it.
            const bool once = !movie && reduction != 8 && reducedDecodeCostsWhole(path);
            // For 4000 × 3000 and a need of 1000 × 750 the final reduction is 4. An ordinary photo
            // is decoded at 8 now and at 4 later; a progressive one is decoded at 4 now and
            // reused. If this decode fails there is no quick result, and the decode below reports
            // the error.
            if (auto quick = decode(once ? reduction : 8)) {
                if (once || reduction == 8 || movie) decoded = quick;
                // The quick picture has a quarter of the needed sides: 1000 × 750 becomes 250 ×
                // 187.
                int qw = std::max(1, need.first / 4), qh = std::max(1, need.second / 4);
                PHImageResultInfo degraded = info;
                degraded.resultIsDegraded = true;
                deliver(makeUIImage(resizeImage(quick, qw, qh)), degraded);
                if (*request.cancelled) {
                    impl->end(request);
                    return;
                }
            }
        }
        auto image = decoded ? decoded : decode(reduction);
        if (!image) {
            // A photo over the pixel limit is said to be too large, not unreadable.
            const auto size = movie ? std::nullopt : declaredImageSize(path);
            // An empty text means that the size is not what stopped the decode, and the general
            // message is used.
            const std::string large = size ? tooLargeText(size->first, size->second) : "";
            info.error =
                photosError(PHPhotosError::invalidResource, large.empty() ? "The asset's file cannot be decoded."
                                                                          : "The photo is " + large + " megapixels.");
            deliver(nullptr, info);
        } else {
            // Only when no usable preview was found, so later small requests can end at the
            // preview test above.
            if (!preview) impl->keepPreview(asset, image);
            // A photo in a non-exact mode may come out larger than needed, such as 500 × 375 for
            // 400 × 300, since the decoder has already reduced it. A movie frame has had no
            // reduction, so it is scaled unless resizing is off.
            exact = exact || (movie && options.resizeMode != PHImageRequestOptionsResizeMode::none);
            deliver(makeUIImage(exact ? resizeImage(image, need.first, need.second) : image), info);
        }
        impl->end(request);
    });
    return request.id;
}

// Hands over the file's bytes undecoded, so previews, target sizes and the cache play no part. It
// asks for the photo resource: an asset that has just a movie ends with the "has no photo" error.
PHImageRequestID PHImageManager::requestImageDataAndOrientationForAsset(const PHAssetRef& asset,
                                                                        const PHImageRequestOptions& options,
                                                                        DataResultHandler resultHandler) {
    if (!asset) throw NSException(NSInvalidArgumentException, "requestImageDataForAsset: no asset");
    auto request = impl_->begin(options.networkAccessAllowed, options.progressHandler);
    auto impl = impl_.get();
    auto keepAlive = weak_from_this().lock();
    impl_->run(options.synchronous, [=] {
        (void)keepAlive;
        PHImageResultInfo info = request.info();
        std::optional<NSData> data;
        std::string uti;
        int orientation = 1;
        auto path = *request.cancelled ? std::string() : impl->localFile(asset, false, request, info);
        if (!path.empty()) {
            data = NSDataContentsOfFile(path);
            if (!data) info.error = photosError(PHPhotosError::missingResource, "The asset's file cannot be read.");
            uti = uniformTypeForFilename(path);
            orientation = imageFileOrientation(path);
        }
        // Checked again after the read, so a cancel during a download or a long read still
        // withholds the data.
        if (*request.cancelled) {
            info.cancelled = true;
            data.reset();
        }
        // The type is given only along with data; without data the handler gets an empty one. The
        // orientation stays 1 when no file was found.
        if (resultHandler) resultHandler(data, data ? uti : std::string(), orientation, info);
        impl->end(request);
    });
    return request.id;
}

PHImageRequestID PHImageManager::requestImageDataForAsset(const PHAssetRef& asset, const PHImageRequestOptions& options,
                                                          DataResultHandler resultHandler) {
    return requestImageDataAndOrientationForAsset(asset, options, std::move(resultHandler));
}

// This request is always posted, so its handler never runs inside this call.
PHImageRequestID PHImageManager::requestAVAssetForVideo(const PHAssetRef& asset, const PHVideoRequestOptions& options,
                                                        VideoResultHandler resultHandler) {
    if (!asset) throw NSException(NSInvalidArgumentException, "requestAVAssetForVideo: no asset");
    auto request = impl_->begin(options.networkAccessAllowed, options.progressHandler);
    auto impl = impl_.get();
    auto keepAlive = weak_from_this().lock();
    impl_->run(false, [=] {
        (void)keepAlive;
        PHImageResultInfo info = request.info();
        auto path = *request.cancelled ? std::string() : impl->localFile(asset, true, request, info);
        std::shared_ptr<AVAsset> movie;
        // The subtypes are bit flags, so a movie may be high frame rate and something else as
        // well.
        bool slowMotion = asset->mediaSubtypes() & PHAssetMediaSubtype::videoHighFrameRate;
        if (!path.empty()) movie = makeMovieAsset(NSURL::fileURLWithPath(path), slowMotion);
        if (*request.cancelled) {
            info.cancelled = true;
            movie = nullptr;
        }
        if (resultHandler) resultHandler(movie, info);
        impl->end(request);
    });
    return request.id;
}

// ---- Caching ----

void PHCachingImageManager::startCachingImagesForAssets(const std::vector<PHAssetRef>& assets, CGSize targetSize,
                                                        PHImageContentMode contentMode,
                                                        const PHImageRequestOptions& options) {
    PHImageRequestOptions o = options;
    // The jobs below already run on the queue, so the request inside must finish there and then.
    // Posted once more, it would call its handler after the variables that handler holds by
    // reference were gone.
    o.synchronous = true;
    o.deliveryMode = highQuality_ ? PHImageRequestOptionsDeliveryMode::highQualityFormat
                                  : PHImageRequestOptionsDeliveryMode::fastFormat;
    o.progressHandler = nullptr;
    // shared_from_this throws when no shared_ptr owns the manager, so caching needs a manager held
    // by one. The reference also keeps it alive for the waiting jobs.
    auto self = std::static_pointer_cast<PHCachingImageManager>(shared_from_this());
    for (auto& asset : assets) {
        if (!asset) continue;
        CacheKey key{asset->localIdentifier(), int(targetSize.width), int(targetSize.height), int(contentMode)};
        {
            std::lock_guard lock(impl_->mutex);
            // insert reports false for a key already wanted, whether its picture is waiting, being
            // decoded or cached, so asking twice costs no second decode.
            if (!impl_->wanted.insert(key).second) continue;
        }
        impl_->queue.post([self, asset, targetSize, contentMode, o, key] {
            {
                // Stopped while it waited (a fast scroll passed it): no decode for a picture nobody wants.
                std::lock_guard lock(self->impl_->mutex);
                if (!self->impl_->wanted.count(key)) return;
            }
            // Called with the mutex free, because the request locks that same mutex in begin, in
            // the cache lookup and in end. Holding it here would deadlock.
            self->requestImageForAsset(asset, targetSize, contentMode, o,
                                       [&](const std::shared_ptr<UIImage>& image, const PHImageResultInfo&) {
                                           if (!image) return;
                                           std::lock_guard lock(self->impl_->mutex);
                                           // Caching may have been stopped during the decode.
                                           // Storing the picture then would leave an entry that
                                           // the stop was meant to remove.
                                           if (self->impl_->wanted.count(key)) self->impl_->cache[key] = image;
                                       });
        });
    }
}

// The size and mode must be those given at the start, as they are part of the key; the same asset
// cached at another size stays. The options play no part.
void PHCachingImageManager::stopCachingImagesForAssets(const std::vector<PHAssetRef>& assets, CGSize targetSize,
                                                       PHImageContentMode contentMode, const PHImageRequestOptions&) {
    std::lock_guard lock(impl_->mutex);
    for (auto& asset : assets)
        if (asset) {
            CacheKey key{asset->localIdentifier(), int(targetSize.width), int(targetSize.height), int(contentMode)};
            impl_->cache.erase(key);
            impl_->wanted.erase(key);
        }
}

// Jobs still in the queue find their keys gone from wanted and end without decoding.
void PHCachingImageManager::stopCachingImagesForAllAssets() {
    std::lock_guard lock(impl_->mutex);
    impl_->cache.clear();
    impl_->wanted.clear();
}

// Counts finished pictures, not those still waiting or being decoded.
size_t PHCachingImageManager::cachedImageCount() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->cache.size();
}
